#pragma once
// The compose window's account sessions: which account's provider session is current, where each
// account stands (TAccountState), and what a session's report or a press of the window's buttons
// makes of it. The window shows what this unit tells its host and forwards the sessions' events
// and its button presses here; nothing in this unit needs a window.

#include "app/data.h"

#include <QList>
#include <QPointer>

namespace hv::providers {
class TSMSObj;
}

namespace hv::messaging {

// What the account sessions ask of the window that shows them.
class TAccountSessionsHost {
public:
    virtual ~TAccountSessionsHost() = default;
    // A session reported a count (a log-in or a finished send), before anything else is made of it.
    virtual void CountReported(providers::TSMSObj * /*session*/) {}
    // A connection starts: the status and the progress name the session's provider.
    virtual void ConnectionStarting(providers::TSMSObj * /*session*/) {}
    // The session finished a send (the batch is recorded); the unit ends the session afterwards.
    virtual void SendFinished(providers::TSMSObj * /*session*/) {}
    // A log-in made the session current with this count.
    virtual void LoggedIn(providers::TSMSObj * /*session*/, int /*count*/) {}
    // The account's session logged in with nothing left to send; a waiting send keeps waiting.
    virtual void NothingLeft(providers::TSMSObj * /*session*/) {}
    // A send is waiting for a log-in (the window then presses its send button again).
    virtual bool SendWaiting() const { return false; }
    virtual void PressSend() {}
    // A session outside the account list logged in and no account is left to try.
    virtual void NoAccountLeft() {}
    virtual void BringToFront() {}
    // There is no account to connect: the user is asked for one.
    virtual void AskForAccount() {}
};

class TAccountSessions {
public:
    // The accounts are the shared account list; the account window replaces its entries on OK.
    TAccountSessions(QList<TAccountRec> &accounts, TAccountSessionsHost &host);
    TAccountSessions(const TAccountSessions &) = delete;
    TAccountSessions &operator=(const TAccountSessions &) = delete;

    const QList<TAccountRec> &accounts() const { return FAccounts; }
    // The session messages go through now, none before a log-in and after it ended.
    providers::TSMSObj *current() const { return FCurrent.data(); }
    // Set by the first connection request and never cleared.
    bool started() const { return FStarted; }
    // The first account served by the session, -1 for none.
    int accountOf(const providers::TSMSObj *session) const;
    // The session's account waits for its log-in to send.
    bool sendPendingOn(const providers::TSMSObj *session) const;

    // --- the window's requests ---
    enum class Readiness {
        Ready,      // a session is chosen, or the first request was made before
        Connecting, // the first request connects the first account; its log-in reports
        NoAccount,  // the first request found no account (the user was asked for one)
    };
    // Before the first connection: a session that already has a count (say, tested in the account
    // window) becomes current; otherwise the first account connects.
    Readiness prepare();
    // Connects the account's session; unless forced, not when it is the current session, logged
    // in with the account as it is now.
    void connectAccount(int account, bool force);
    // The connect button: the account after the current session's, wrapping round.
    void connectNext();
    // A send with no current session: connect the first account again.
    void startOver();
    // A send through a current session whose account is not connected waits for a new log-in;
    // true when it does.
    bool awaitLogIn();
    // The account window ends the current session (its account is closed).
    void endCurrent();
    // After the accounts were saved: ends the current session when its account went or changed.
    void checkCurrent();
    // The account window starts a test connection through the session. Until the window closes,
    // the session's log-ins and failures are the account window's: nothing is made of them here
    // (its end still closes its account).
    void testConnecting(providers::TSMSObj *session);
    // The account window closed: the sessions it tested report here again.
    void accountWindowClosed();
    bool testedInAccountWindow(const providers::TSMSObj *session) const;

    // --- the sessions' reports ---
    void countReported(providers::TSMSObj *session, int count);
    void closed(providers::TSMSObj *session);
    void failed(providers::TSMSObj *session);
    // A failed session whose failure was shown: its browser goes before the user corrects the
    // account.
    void endFailed(providers::TSMSObj *session);

private:
    void setState(int account, TAccountState state);

    QList<TAccountRec> &FAccounts;
    TAccountSessionsHost &FHost;
    QPointer<providers::TSMSObj> FCurrent;
    bool FStarted = false;
    QList<QPointer<providers::TSMSObj>> FTested;
};

} // namespace hv::messaging
