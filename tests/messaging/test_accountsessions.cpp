// The compose window's account sessions without the window: each row plays what the window asks
// and what the carriers' sessions report, and checks what the window is told, what the sessions
// are asked to do, where every account stands and which session is current.
#include "messaging/accountsessions.h"

#include "providers/smsobj.h"

#include <QtTest>

#include <map>
#include <memory>

using namespace hv;
using namespace hv::messaging;
using hv::providers::TSMSObj;

namespace {

// A session that records its connections; the test plays the carrier.
class TFakeSession final : public TSMSObj {
public:
    // The trace is held by reference and shared with the host, so it must outlive the session.
    TFakeSession(const QString &name, int code, QStringList &trace)
        : TSMSObj(nullptr), FName(name), FTrace(trace)
    {
        FProviderCode = code;
    }
    // Connecting reports nothing back. A log-in, a failure or a close comes from a later step of
    // the script, which is why a row can stop while a connection is still open.
    void Connect(const QString &id, const QString &password) override
    {
        FTrace << QStringLiteral("connect %1 %2/%3").arg(FName, id, password);
        SetUserId(id);
        SetUserPasswd(password);
    }
    // Plain assignment that notifies nobody; the step that uses it calls the unit itself
    // afterwards.
    void SetState(providers::TSMSState state) { FState = state; }
    QString Name() const { return FName; }

private:
    QString FName;
    QStringList &FTrace;
};

// Writes into the same trace as the sessions, so a row also fixes the order between what the
// window is told and what the sessions are asked to do.
class TFakeHost final : public TAccountSessionsHost {
public:
    explicit TFakeHost(QStringList &trace) : FTrace(trace) {}
    // The answer to SendWaiting. The "waiting" step turns it on and nothing turns it off again, so
    // it holds for the rest of the row.
    bool Waiting = false;

    void ConnectionStarting(TSMSObj *session) override { FTrace << "starting " + name(session); }
    void SendFinished(TSMSObj *session) override { FTrace << "sendfinished " + name(session); }
    void LoggedIn(TSMSObj *session, int count) override
    {
        FTrace << QStringLiteral("loggedin %1 %2").arg(name(session)).arg(count);
    }
    void NothingLeft(TSMSObj *session) override { FTrace << "nothingleft " + name(session); }
    bool SendWaiting() const override { return Waiting; }
    void PressSend() override { FTrace << QStringLiteral("press"); }
    void NoAccountLeft() override { FTrace << QStringLiteral("noaccountleft"); }
    void BringToFront() override { FTrace << QStringLiteral("front"); }
    void AskForAccount() override { FTrace << QStringLiteral("ask"); }

private:
    // The cast holds because the sessions handed to the unit in these tests are all TFakeSession
    // objects.
    static QString name(TSMSObj *session) { return static_cast<TFakeSession *>(session)->Name(); }
    QStringList &FTrace;
};

QString stateName(TAccountState state)
{
    switch (state) {
    case TAccountState::Untried:
        return QStringLiteral("Untried");
    case TAccountState::Connected:
        return QStringLiteral("Connected");
    case TAccountState::Closed:
        return QStringLiteral("Closed");
    case TAccountState::SendPending:
        return QStringLiteral("SendPending");
    }
    // Reached only by a value outside the four states; the switch has no default, so a compiler
    // can warn when a state is added.
    return QStringLiteral("?");
}

} // namespace

class TestAccountSessions : public QObject {
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void sessionGoneWhileCurrent();
};

void TestAccountSessions::transitions_data()
{
    QTest::addColumn<QString>("accounts"); // session:id, in list order
    // A step is a verb and its arguments, separated by spaces. Accounts are given by their index
    // in the list, sessions by name.
    QTest::addColumn<QString>("script");   // steps separated by ';'
    QTest::addColumn<QString>("trace");    // what the window and the sessions were told
    QTest::addColumn<QString>("states");
    // "-" stands for no current session, or for one that is not among the fakes.
    QTest::addColumn<QString>("current");

    const QString two = QStringLiteral("skt:one kt:two");
    // "Connecting" is the value prepare returned, written after the calls it made. The account
    // stays Untried, as a connection under way is not yet a log-in.
    QTest::newRow("first request connects the first account")
        << two << "prepare"
        << "starting skt | connect skt one/pw | Connecting"
        << "Untried Untried"
        << "-";
    QTest::newRow("its log-in makes it current")
        << two << "prepare; count skt 30"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30"
        << "Connected Untried"
        << "skt";
    // The second request returns Ready although no log-in has arrived: Ready does not promise a
    // connected account.
    QTest::newRow("later requests find it started")
        << two << "prepare; prepare"
        << "starting skt | connect skt one/pw | Connecting | Ready"
        << "Untried Untried"
        << "-";
    // "avail" stores a count without reporting it. The request finds the 5 on kt and takes that
    // session, so skt is not started although it comes first in the list.
    QTest::newRow("a count known before the first request is taken") << two << "avail kt 5; prepare"
                                                                     << "loggedin kt 5 | Ready"
                                                                     << "Untried Connected"
                                                                     << "kt";
    QTest::newRow("no account asks for one") << ""
                                             << "prepare; next; over"
                                             << "ask | NoAccount | ask | ask"
                                             << ""
                                             << "-";
    QTest::newRow("an account without id shows the progress but does not connect")
        << "skt:"
        << "prepare"
        << "starting skt | Connecting"
        << "Untried"
        << "-";
    // The failure itself leaves no line in the trace, and skt stays current. That is how "await"
    // knows which account to log in again; it returns true, and the account is SendPending until
    // the log-in comes.
    QTest::newRow("a failure closes the account and a send logs in again")
        << two << "prepare; count skt 30; fail skt; await"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | starting skt | "
           "connect skt one/pw | waits"
        << "SendPending Untried"
        << "skt";
    // Waiting is false in this row, so the press comes from the SendPending state that "await"
    // left, not from SendWaiting.
    QTest::newRow("the waiting send goes with the log-in")
        << two << "prepare; count skt 30; close skt; await; count skt 28"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | closed skt | starting skt | "
           "connect skt one/pw | waits | loggedin skt 28 | press"
        << "Connected Untried"
        << "skt";
    QTest::newRow("a pending text is sent with the log-in")
        << two << "waiting; prepare; count skt 30"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | press"
        << "Connected Untried"
        << "skt";
    // The count of 0 still makes the account Connected and current, but nothingleft takes the
    // place of the press.
    QTest::newRow("a log-in with nothing left keeps the send waiting")
        << two << "waiting; prepare; count skt 0"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 0 | nothingleft skt"
        << "Connected Untried"
        << "skt";
    QTest::newRow("a send through a connected account goes at once")
        << two << "prepare; count skt 30; await"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | sends"
        << "Connected Untried"
        << "skt";
    // The unit ends the session itself here: the closed line comes from the close notification,
    // not from a step. The session stays current though its account is Closed.
    QTest::newRow("a finished send ends the session")
        << two << "prepare; count skt 30; sent skt"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | sendfinished skt | closed skt"
        << "Closed Untried"
        << "skt";
    // skt is already Connected, so the first untried account is kt. It is started, yet stray stays
    // current because kt has not logged in.
    QTest::newRow("a session outside the list goes on with the first untried account")
        << two << "prepare; count skt 30; count stray 9"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | loggedin stray 9 | "
           "starting kt | connect kt two/pw | front"
        << "Connected Untried"
        << "stray";
    // With nothing left to start, the stray session is not kept as current, and neither is skt,
    // although its account still reads Connected.
    QTest::newRow("a session outside the list with no untried account left")
        << "skt:one"
        << "prepare; count skt 30; count stray 9"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | loggedin stray 9 | "
           "noaccountleft | front"
        << "Connected"
        << "-";
    // The button goes on from the current session's account: none gives skt, kt gives cho, and
    // cho, the last, wraps round to skt. skt stays Untried because its log-ins are never reported.
    QTest::newRow("the connect button goes round the accounts")
        << "skt:one kt:two cho:three"
        << "next; count kt 5; next; count cho 7; next"
        << "starting skt | connect skt one/pw | loggedin kt 5 | starting cho | connect cho three/pw | "
           "loggedin cho 7 | starting skt | connect skt one/pw"
        << "Untried Connected Connected"
        << "cho";
    // "connect 0" leaves no line; the second start and connect come from "force 0". The account
    // keeps its Connected state meanwhile.
    QTest::newRow("the connected current account is not connected again unless forced")
        << two << "prepare; count skt 30; connect 0; force 0"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | starting skt | "
           "connect skt one/pw"
        << "Connected Untried"
        << "skt";
    QTest::newRow("an edited account connects again")
        << two << "prepare; count skt 30; edit 0 new; connect 0"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | starting skt | "
           "connect skt one/new"
        << "Connected Untried"
        << "skt";
    // The second "end" finds no current session and does nothing, hence a single closed line.
    QTest::newRow("the account window ends the current session")
        << two << "prepare; count skt 30; end; end"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | closed skt"
        << "Closed Untried"
        << "-";
    QTest::newRow("saved as it was: the session stays")
        << two << "prepare; count skt 30; check"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30"
        << "Connected Untried"
        << "skt";
    QTest::newRow("saved with another password: the session ends")
        << two << "prepare; count skt 30; edit 0 new; check"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | closed skt"
        << "Closed Untried"
        << "-";
    // The one state left is that of kt, which moved up to index 0 when skt was dropped.
    QTest::newRow("saved without its account: the session ends")
        << two << "prepare; count skt 30; drop 0; check"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | closed skt"
        << "Untried"
        << "-";
    // skt was already asked to connect but never reported, so it is still Untried and is started a
    // second time.
    QTest::newRow("a send with no current session starts over")
        << two << "prepare; count kt 5; end; over"
        << "starting skt | connect skt one/pw | Connecting | loggedin kt 5 | closed kt | starting skt | "
           "connect skt one/pw"
        << "Untried Closed"
        << "-";
    QTest::newRow("starting over with no account asks for one")
        << "skt:one"
        << "prepare; drop 0; over"
        << "starting skt | connect skt one/pw | Connecting | ask"
        << ""
        << "-";
    // The account window's test connections ("test": it ends the current session and connects;
    // "closewindow": the window closes).
    QTest::newRow("a typed row's test log-in is the account window's")
        << "skt:one"
        << "prepare; count skt 30; test stray new; count stray 9"
        << "starting skt | connect skt one/pw | Connecting | loggedin skt 30 | closed skt | "
           "connect stray new/pw"
        << "Closed"
        << "-";
    // The count of 5 reaches the unit but gives no loggedin line and no current session while the
    // account window is open.
    QTest::newRow("a saved account's test log-in leaves the accounts as they were")
        << two << "test kt two; count kt 5"
        << "connect kt two/pw"
        << "Untried Untried"
        << "-";
    QTest::newRow("a failed test leaves the accounts as they were")
        << two << "test kt two; fail kt"
        << "connect kt two/pw"
        << "Untried Untried"
        << "-";
    QTest::newRow("a tested session's end still closes its account")
        << two << "test kt two; close kt"
        << "connect kt two/pw | closed kt"
        << "Untried Closed"
        << "-";
    // Only the session named as tested is held back; skt, started earlier by the request, still
    // logs in as usual.
    QTest::newRow("a session not tested there still reports here")
        << two << "prepare; test kt two; count skt 30"
        << "starting skt | connect skt one/pw | Connecting | connect kt two/pw | loggedin skt 30"
        << "Connected Untried"
        << "skt";
    // The report was held back during the test, but the session kept its count of 5, which the
    // request finds once the window is closed.
    QTest::newRow("after the account window a tested count is taken by the first request")
        << two << "test kt two; count kt 5; closewindow; prepare"
        << "connect kt two/pw | loggedin kt 5 | Ready"
        << "Untried Connected"
        << "kt";
    // Once the window is closed, stray is treated as any session outside the list: it becomes
    // current and the untried skt is started.
    QTest::newRow("after the account window a tested session reports here again")
        << "skt:one"
        << "test stray new; closewindow; count stray 9"
        << "connect stray new/pw | loggedin stray 9 | starting skt | connect skt one/pw | front"
        << "Untried"
        << "stray";
    // "endfailed kt" leaves no line because kt has not failed; only a session in the failed state
    // is ended.
    QTest::newRow("a failed session's browser goes once its failure was shown")
        << two << "prepare; fail skt; endfailed skt; endfailed kt"
        << "starting skt | connect skt one/pw | Connecting | closed skt"
        << "Closed Untried"
        << "-";
}

void TestAccountSessions::transitions()
{
    QFETCH(QString, accounts);
    QFETCH(QString, script);

    // Declared first so that it is destroyed last: the sessions, the host and the close handlers
    // below hold references to it.
    QStringList trace;
    std::map<QString, std::unique_ptr<TFakeSession>> sessions;
    // stray has the same provider code as kt, so a match by code instead of by session would mark
    // kt Connected when stray reports.
    const std::pair<const char *, int> kinds[] = {
        {"skt", providers::ProviderSkt},
        {"kt", providers::ProviderKtMobile},
        {"cho", providers::ProviderChollian},
        {"stray", providers::ProviderKtMobile}, // serves no account of the list
    };
    for (const auto &[name, code] : kinds)
        sessions[QLatin1String(name)] = std::make_unique<TFakeSession>(QLatin1String(name), code, trace);
    // at() throws on an unknown name, where operator[] would quietly add a null session.
    const auto session = [&](const QString &name) { return sessions.at(name).get(); };

    // The unit works on this very list: "edit" and "drop" change it under the unit, and the states
    // are read from it at the end.
    QList<TAccountRec> list;
    for (const QString &entry : accounts.split(u' ', Qt::SkipEmptyParts)) {
        TAccountRec account;
        account.session = session(entry.section(u':', 0, 0));
        account.type = account.session->ProviderCode();
        // Everything after the first colon, so "skt:" gives an account with an empty id.
        account.id = entry.section(u':', 1);
        account.password = QStringLiteral("pw");
        list << account;
    }
    TFakeHost host(trace);
    TAccountSessions unit(list, host);
    // As the window forwards it: a session's end reports through its close notification.
    for (auto &[name, fake] : sessions)
        connect(fake.get(), &TSMSObj::OnClose, fake.get(), [&unit, &trace, name = name](TSMSObj *sender) {
            // Written before the unit is told, so whatever the unit does in answer follows it in
            // the trace. The name is copied into the handler, which runs long after the loop.
            trace << "closed " + name;
            unit.closed(sender);
        });

    // Indexed by the number of the enumerator, so the order here must match that of Readiness.
    const QString readiness[] = {QStringLiteral("Ready"), QStringLiteral("Connecting"),
                                 QStringLiteral("NoAccount")};
    for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
        // Steps after the first begin with the space that followed the semicolon; skipping empty
        // parts drops it. A step of blanks alone would leave no verb to read.
        const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
        const QString &verb = words.at(0);
        if (verb == "prepare") {
            trace << readiness[int(unit.prepare())];
        } else if (verb == "count") {
            // The count is stored before it is reported, and stays on the session even when the
            // unit passes the report over.
            session(words.at(1))->SetiAvailable(words.at(2).toInt());
            unit.countReported(session(words.at(1)), words.at(2).toInt());
        } else if (verb == "avail") {
            session(words.at(1))->SetiAvailable(words.at(2).toInt());
        } else if (verb == "sent") {
            // The same report as for a log-in; the Sending state is what makes the unit take it as
            // the end of a send.
            session(words.at(1))->SetState(providers::TSMSState::Sending);
            unit.countReported(session(words.at(1)), session(words.at(1))->iAvailable());
        } else if (verb == "close") {
            // Does not call the unit directly: the session's close notification does, through the
            // handler connected above.
            session(words.at(1))->Disconnect();
        } else if (verb == "fail") {
            session(words.at(1))->SetState(providers::TSMSState::Failed);
            unit.failed(session(words.at(1)));
        } else if (verb == "endfailed") {
            unit.endFailed(session(words.at(1)));
        } else if (verb == "next") {
            unit.connectNext();
        } else if (verb == "connect" || verb == "force") {
            unit.connectAccount(words.at(1).toInt(), verb == "force");
        } else if (verb == "over") {
            unit.startOver();
        } else if (verb == "await") {
            trace << (unit.awaitLogIn() ? QStringLiteral("waits") : QStringLiteral("sends"));
        } else if (verb == "end") {
            unit.endCurrent();
        } else if (verb == "test") {
            // The current session ends first, then the unit learns which session is under test,
            // and only then does that session connect. The last word of the step is the id; the
            // password is always "pw".
            unit.endCurrent();
            unit.testConnecting(session(words.at(1)));
            session(words.at(1))->Connect(words.at(2), QStringLiteral("pw"));
        } else if (verb == "closewindow") {
            unit.accountWindowClosed();
        } else if (verb == "check") {
            unit.checkCurrent();
        } else if (verb == "edit") {
            // The unit is not told of the change; it has to notice it at the next "connect" or
            // "check".
            list[words.at(1).toInt()].password = words.at(2);
        } else if (verb == "drop") {
            list.removeAt(words.at(1).toInt());
        } else if (verb == "waiting") {
            host.Waiting = true;
        } else {
            // Returns from the test at once, so a mistyped verb fails the row instead of being
            // skipped.
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    QStringList states;
    for (const TAccountRec &account : std::as_const(list))
        states << stateName(account.state);
    QString current = QStringLiteral("-");
    for (auto &[name, fake] : sessions)
        if (unit.current() == fake.get())
            current = name;
    // The first mismatch ends the test, so the trace, which shows where a row went wrong, is
    // compared before the states and the current session.
    QTEST(trace.join(QStringLiteral(" | ")), "trace");
    QTEST(states.join(u' '), "states");
    QTEST(current, "current");
}

void TestAccountSessions::sessionGoneWhileCurrent()
{
    // The current session is only looked at, never owned: one that goes leaves no session
    // current, and the account window's end of it has nothing left to end.
    QStringList trace;
    auto session = std::make_unique<TFakeSession>(QStringLiteral("skt"), providers::ProviderSkt, trace);
    QList<TAccountRec> list{{TAccountState::Untried, providers::ProviderSkt, "one", "pw", session.get()}};
    TFakeHost host(trace);
    TAccountSessions unit(list, host);
    QCOMPARE(unit.prepare(), TAccountSessions::Readiness::Connecting);
    unit.countReported(session.get(), 3);
    QCOMPARE(unit.current(), session.get());
    // The account's pointer is cleared before the session is deleted, so the list never holds a
    // dangling one.
    list[0].session = nullptr;
    session.reset();
    // No call told the unit that the session went; current() has to find out by itself.
    QCOMPARE(unit.current(), nullptr);
    unit.endCurrent();
    unit.checkCurrent();
    // With no current session there is no log-in to wait for.
    QCOMPARE(unit.awaitLogIn(), false);
    // Losing the session does not touch the account: it keeps the state its last report gave it.
    QCOMPARE(list[0].state, TAccountState::Connected);
}

QTEST_GUILESS_MAIN(TestAccountSessions)
#include "test_accountsessions.moc"
