#include "messaging/accountsessions.h"

#include "providers/smsobj.h"

#include <algorithm>

namespace hv::messaging {

using providers::TSMSObj;

TAccountSessions::TAccountSessions(QList<TAccountRec> &accounts, TAccountSessionsHost &host)
    : FAccounts(accounts), FHost(host)
{
}

int TAccountSessions::accountOf(const TSMSObj *session) const
{
    for (int i = 0; session && i < FAccounts.size(); ++i)
        if (FAccounts.at(i).session == session)
            return i;
    return -1;
}

bool TAccountSessions::sendPendingOn(const TSMSObj *session) const
{
    const int account = accountOf(session);
    return account >= 0 && FAccounts.at(account).state == TAccountState::SendPending;
}

void TAccountSessions::setState(int account, TAccountState state)
{
    if (account >= 0 && account < FAccounts.size())
        FAccounts[account].state = state;
}

TAccountSessions::Readiness TAccountSessions::prepare()
{
    if (FStarted)
        return Readiness::Ready;
    FStarted = true;
    TSMSObj *counted = nullptr;
    for (const TAccountRec &account : std::as_const(FAccounts))
        if (account.session && account.session->iAvailable() > 0) {
            counted = account.session;
            break;
        }
    if (counted) {
        FCurrent = counted;
        countReported(counted, counted->iAvailable());
        return Readiness::Ready;
    }
    if (FAccounts.isEmpty()) {
        FHost.AskForAccount();
        return Readiness::NoAccount;
    }
    connectAccount(0, false);
    return Readiness::Connecting;
}

void TAccountSessions::connectAccount(int account, bool force)
{
    if (account < 0 || account >= FAccounts.size())
        return;
    // Copies: the host's windows may change the list.
    const TAccountRec chosen = FAccounts.at(account);
    TSMSObj *session = chosen.session;
    if (!session)
        return;
    if (!force && chosen.state == TAccountState::Connected && session == FCurrent &&
        session->UserId() == chosen.id && session->UserPasswd() == chosen.password)
        return;
    FHost.ConnectionStarting(session);
    if (!chosen.id.isEmpty())
        session->Connect(chosen.id, chosen.password);
}

void TAccountSessions::connectNext()
{
    if (prepare() != Readiness::Ready)
        return;
    const int count = int(FAccounts.size());
    if (count == 0) {
        FHost.AskForAccount();
        return;
    }
    const int current = accountOf(FCurrent);
    connectAccount(current < 0 ? 0 : (current + 1) % count, true);
}

void TAccountSessions::startOver()
{
    if (FAccounts.isEmpty())
        FHost.AskForAccount();
    else
        connectAccount(0, false);
}

bool TAccountSessions::awaitLogIn()
{
    const int account = accountOf(FCurrent);
    if (account < 0 || FAccounts.at(account).state == TAccountState::Connected)
        return false;
    setState(account, TAccountState::SendPending);
    connectAccount(account, false);
    return true;
}

void TAccountSessions::endCurrent()
{
    QPointer<TSMSObj> session = FCurrent;
    FCurrent = nullptr;
    if (!session)
        return;
    setState(accountOf(session), TAccountState::Closed);
    session->Disconnect();
}

void TAccountSessions::checkCurrent()
{
    if (!FCurrent)
        return;
    const int account = accountOf(FCurrent);
    if (account < 0 || FCurrent->UserId() != FAccounts.at(account).id ||
        FCurrent->UserPasswd() != FAccounts.at(account).password)
        endCurrent();
}

void TAccountSessions::testConnecting(TSMSObj *session)
{
    if (session && !testedInAccountWindow(session))
        FTested.append(session);
}

void TAccountSessions::accountWindowClosed()
{
    FTested.clear();
}

bool TAccountSessions::testedInAccountWindow(const TSMSObj *session) const
{
    return session && std::any_of(FTested.cbegin(), FTested.cend(),
                                  [session](const QPointer<TSMSObj> &tested) { return tested.data() == session; });
}

void TAccountSessions::countReported(TSMSObj *session, int count)
{
    if (testedInAccountWindow(session))
        return; // the account window shows the test's count
    FHost.CountReported(session);
    if (session->TakeSent()) {
        FHost.SendFinished(session);
        // Every send ends its session; the next one logs in again.
        session->Disconnect();
        return;
    }
    FCurrent = session;
    FHost.LoggedIn(session, count);
    const int account = accountOf(session);
    if (count == 0 && account >= 0) {
        setState(account, TAccountState::Connected);
        FHost.NothingLeft(session);
        return;
    }
    if (account >= 0) {
        const TAccountState old = FAccounts.at(account).state;
        setState(account, TAccountState::Connected);
        if (old == TAccountState::SendPending || FHost.SendWaiting())
            FHost.PressSend();
        return;
    }
    // A session outside the account list: go on with the first account not tried yet.
    int untried = -1;
    for (int i = 0; i < FAccounts.size() && untried < 0; ++i)
        if (FAccounts.at(i).state == TAccountState::Untried)
            untried = i;
    if (untried < 0) {
        FCurrent = nullptr;
        FHost.NoAccountLeft();
    } else {
        connectAccount(untried, false);
    }
    FHost.BringToFront();
}

void TAccountSessions::closed(TSMSObj *session)
{
    setState(accountOf(session), TAccountState::Closed);
}

void TAccountSessions::failed(TSMSObj *session)
{
    if (testedInAccountWindow(session))
        return; // the account window shows a test's failure; the session's end (closed) is heard here
    // The session has ended: its account is connected no more, and a send waiting on it goes
    // again only through a new log-in.
    setState(accountOf(session), TAccountState::Closed);
}

bool TAccountSessions::endFailed(TSMSObj *session, const QString &failure)
{
    if (failure.contains(QStringLiteral("본인인증")))
        return false;
    if (session && session->State() == providers::TSMSState::Failed)
        session->Disconnect();
    return true;
}

} // namespace hv::messaging
