#pragma once
// A provider session: logs one portal account into a carrier's free text message page in a browser
// window that stays hidden unless the user must act, reads the free message count, fills the send
// form, and reports every step through its four signals. One object per carrier class lives for
// the whole run; the message window and the account settings window drive it.

#include "providers/browserapi.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace hv::providers {

enum class TSMSState : quint8 { Idle, Failed, Login, Authenticating, Ready, Sending };

// A session that cannot reach its carrier's page.
inline const QString PageUnreachableText = QStringLiteral("페이지에 접속할 수 없습니다");
// A send whose result the carrier's page never showed.
inline const QString SendFailedText = QStringLiteral("문자를 발송하지 못하였습니다.");

// Provider codes and their names.
enum TProviderCode : qint32 { ProviderSkt = 0, ProviderKtMobile = 1, ProviderChollian = 2 };
QString ProviderNameOf(int code);
// "SK 텔레콤", "KT 올레 모바일", "천리안" in code order.
QStringList ProviderNames();

// The periods and budgets of every wait of a session. The defaults are the product's; tests pass
// short ones.
struct TSMSTiming {
    int CaptchaFirstMs = 5000; // first tick of the security-text wait
    int CaptchaMs = 10000;     // every later tick
    int CaptchaTicks = 30;     // ticks of the security-text wait
    int PostSendMs = 5000;     // each of the two steps after a send
    int TypeKeyMs = 200;       // between simulated key strokes
    int OffAlertMs = 1000;     // between the pop-up closer's passes
    int OffAlertPasses = 10;   // passes of the pop-up closer
    int FindDialogMs = 2000;   // between the dialog answerer's searches
    int FindDialogTries = 10;  // searches of the dialog answerer
    int LoginLimitMs = 90000;  // from Connect until the login form or the message page shows
    int RetryReadMs = 5000;    // between re-reads of a zero count (KT, Chollian)
    int PollMs = 5000;         // KT security-text wait and authentication poll; Chollian poll
    int EmptyPageMs = 6000;    // Chollian poll once a page had no body
    int TypeMonitorMs = 100;   // KT: checks whether a login field has been typed
    int KtCaptchaTicks = 5;    // ticks of the KT security-text wait
    int PollTicks = 60;        // bound of the KT authentication poll and the Chollian poll
    int PopupTicks = 24;       // bound of the look for the pop-up or the result after a send
    int AlertWatchMs = 500;    // KT: looks for a page alert while the login is confirmed
};

class TSMSObj : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString UserId READ UserId WRITE SetUserId)
    Q_PROPERTY(QString UserPasswd READ UserPasswd WRITE SetUserPasswd)
    Q_PROPERTY(int iAvailable READ iAvailable WRITE SetiAvailable)
    Q_PROPERTY(QString SendPhoneNum READ SendPhoneNum WRITE SetSendPhoneNum)

public:
    explicit TSMSObj(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);
    ~TSMSObj() override;

    // Starts a connection and returns at once; progress arrives through the signals. Callers pass
    // a non-empty id.
    virtual void Connect(const QString &id, const QString &password);
    // KT: fills and sends the form. Others: only marks the session as sending.
    virtual void Send(const QStringList &numbers, const QString &message);
    // SK Telecom and Chollian fill and send their page with a callback number; does nothing unless
    // the session is Ready, and nothing at all for the other carriers.
    virtual void SendFrom(const QStringList &numbers, const QString &callbackNumber, const QString &message);
    // Idle; the browser closed; OnClose.
    void Disconnect();
    // True (and Ready) when a finished send was waiting to be taken; false and unchanged otherwise.
    bool TakeSent();
    QString ProviderName() const;

    TSMSState State() const { return FState; }
    // Polls still going; none once a session has ended its work (nothing more will be reported).
    int RunningPolls() const;
    QString DisplayName() const { return FDisplayName; }
    int ProviderCode() const { return FProviderCode; }
    // The browser window of the session, none while idle.
    IBrowserWindow *Browser() const { return FBrowser.data(); }

    QString UserId() const { return FUserId; }
    void SetUserId(const QString &value) { FUserId = value; }
    QString UserPasswd() const { return FUserPasswd; }
    void SetUserPasswd(const QString &value) { FUserPasswd = value; }
    int iAvailable() const { return FiAvailable; }
    void SetiAvailable(int value) { FiAvailable = value; }
    QString SendPhoneNum() const { return FSendPhoneNum; }
    void SetSendPhoneNum(const QString &value) { FSendPhoneNum = value; }

    // The key strokes TypeText injects for a text: Windows virtual-key codes with 0 (press) or 2
    // (release), Shift around characters that need it, Ctrl+Alt around those that need both.
    struct TKeyStroke {
        quint16 code;
        quint16 flags;
        bool operator==(const TKeyStroke &) const = default;
    };
    static QList<TKeyStroke> KeyStrokes(const QString &text, bool pressEnter);

signals:
    void OnAlarm(hv::providers::TSMSObj *sender, int NewAvailable);
    void OnClose(hv::providers::TSMSObj *sender);
    void OnStatus(hv::providers::TSMSObj *sender, const QString &StatusText);
    void OnError(hv::providers::TSMSObj *sender, const QString &StatusText);

protected:
    // Each class sets its code, name and budgets; constructors call their own.
    virtual void Reset();
    // Page-load handler; every override calls this first.
    virtual void DocumentComplete(const QString &url);

    void Prepare(const QString &id, const QString &password, const QString &startUrl, const QString &homeUrl,
                 const QString &allowDomain0, const QString &allowDomain1);
    void StartLogin(const QString &id, const QString &password);
    void ConnectBrowser();
    void Fail(const QString &text);
    void Finish();
    void CloseBrowser();
    void BrowserQuit();
    bool WindowCaptionMatches(int code, IBrowserWindow *window) const;
    void TypeText(const QString &text, IBrowserWindow *browser, const QString &formName,
                  const QString &fieldName, bool pressEnter);
    bool LogOutOtherKtAccount(IBrowserWindow *window);
    void BodyHtml(const TDocument &document, QString &html) const;
    TDocument Document() const;
    // The account goes only to the configured login page: the origin of the start page.
    QString LoginOrigin() const;
    // The top document, for page operations that act only while it shows the login page's origin.
    TDocument LoginDocument() const;
    // True when the document is of the login page's origin. A page of any other origin fails the
    // login (and nothing of the account goes to it); false without a word when the page does not
    // answer.
    bool OnLoginPage(const TDocument &document);

    // Page events (load completion and quit) of the browser window.
    void ConnectEvents();
    void DisconnectEvents();
    bool EventsConnected() const { return static_cast<bool>(FLoadConnection); }

    // A poll: a single-shot timer that the handler restarts to go on and that ends with the poll.
    QTimer *StartPoll(int intervalMs, std::function<void(QTimer *)> tick);
    // Ends a poll. A poll whose tick is running (a handler of a signal it emitted may have opened
    // a window with an event loop of its own, and a connection made there ends every poll) is
    // only stopped; its timer goes once the tick has returned.
    void EndPoll(QTimer *poll);
    // The user closed the browser, or a wait ran out: Idle, and the cancel notice while no count
    // has been read.
    void CancelWait(QTimer *poll);
    // The common start of a security-text poll tick: the status, then the shown browser's
    // caption. False when there is nothing to do: the object goes, or the user closed the browser
    // (the wait is cancelled).
    bool CaptchaTickStart(QTimer *poll, QString &caption);
    void Status(const QString &text);
    // "%s: '%s' <suffix>" with the name and the id.
    QString Named(const QString &suffix) const;
    // After a send, every PostSendMs: look for the carrier's pop-up (Found once it confirmed the
    // send, Failed once it ended the session); the tick after it was found finishes the send. A
    // pop-up that never shows fails the send, so no caller waits for ever.
    enum class TPopupLook { Missing, Found, Failed };
    void StartPopupPoll(std::function<TPopupLook()> look);
    // The engine may answer the first script of a new page late: a page load whose body could not
    // be read is handled again shortly, a few times, while the page is still there.
    // The common start of a provider's page-load handler: the status of the state, then the
    // page's body. False when there is nothing to act on: a failed session, no browser, or a body
    // the engine does not give yet (looked at again shortly).
    bool ReadLoadedPage(const QString &url, TDocument &document, QString &html);
    void LookAgainLater(const QString &url);
    // A failure text followed by what went wrong.
    static QString WithReason(const QString &text, const QString &reason);
    // When the browser shows the engine's error page for a failed load: the session fails with
    // the engine's reason, and true.
    bool FailedLoad();

    IBrowserHost *FHost;
    TSMSTiming FTiming;

    TSMSState FState = TSMSState::Idle;
    QString FDisplayName;
    QString FUserId;
    QString FUserPasswd;
    QString FStartUrl;
    QString FHomeUrl;
    QString FSendPhoneNum;
    QString FTypeFormName;
    QString FTypeFieldName;
    QString FTypeTextValue;
    QString FAllowDomains[2];
    qint32 FProviderCode = 0;
    qint32 FiAvailable = 0;
    qint32 FRetryCount = 0;
    bool FDestroying = false;
    bool FKtInternet = false;
    bool FCountReported = false;
    bool FTypingDone = false;
    QPointer<IBrowserWindow> FBrowser;
    qint32 FKeyIndex = 0;
    qint32 FLoginStage = 0;
    QList<TKeyStroke> FKeys;
    // The provider's text for a failure it cannot name more precisely.
    QString FFailureText;

private:
    void LoginLimitTick(QTimer *poll);
    void StopPolls();
    void TypeTick(QTimer *poll);
    void StartTyping(bool pressEnter);
    void PageLoaded(const QString &url);

    QMetaObject::Connection FLoadConnection;
    QMetaObject::Connection FQuitConnection;
    QPointer<QTimer> FTypeTimer;
    QPointer<QTimer> FLoginLimit;
    QList<QPointer<QTimer>> FPolls;
    QList<QTimer *> FRunningPolls;
    QList<QTimer *> FEndedPolls;
    int FTypeRetries = 0;
    bool FInPageEvent = false;
    QString FUnreadUrl;
    int FUnreadLoads = 0;
    QString FPendingUrl;
};

} // namespace hv::providers
