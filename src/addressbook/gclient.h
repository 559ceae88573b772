#pragma once
// The Google account connection without its window: the OAuth 2.0 tokens of an installed
// application, the contacts API requests with their headers, the download of the account's groups
// and contacts into the scratch folder, and the upload of the batch files written there.
//
// Requests block the caller (user input held back meanwhile). A request error ends the running
// operation: it is reported through TGoogleHooks::error and nothing is retried. Tokens never
// appear in messages or logs.

#include "app/clock.h"
#include "app/data.h"
#include "app/services.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace hv::addressbook {

using TFormPairs = QList<QPair<QString, QString>>;

// A failed request or token answer; message() is the text the user is shown.
class GoogleError : public std::runtime_error {
public:
    // refused: the server answered with an error status, so it did not take the request.
    explicit GoogleError(const QString &message, bool refused = false);
    QString message() const { return FMessage; }
    bool refused() const { return FRefused; }

private:
    QString FMessage;
    bool FRefused;
};

// The longest token lifetime taken from the token answer (a day); Google's are an hour.
inline constexpr double MaxTokenLifetimeSeconds = 86400;

// The redirect address of an installed application that reads the code from the approval page.
inline const QString GoogleRedirectUri = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");

// Files of the scratch folder.
inline const QString GroupTextFile = QStringLiteral("group.txt");
inline const QString MemberTextFile = QStringLiteral("member.txt");
inline const QString MemberIndexFile = QStringLiteral("member.dat");
inline const QString GroupMapFile = QStringLiteral("group.org");
inline const QString GroupMembershipFile = QStringLiteral("group.inf");
inline const QString MergedPersonFile = QStringLiteral("person.dat");
inline const QString GroupBatchFile = QStringLiteral("group.dat");
inline const QString ContactBatchFile = QStringLiteral("contacts.dat");
// The contact entries as the feed had them, one "google id=entry XML" line each (UTF-8), so that
// an update sends back what the program does not model.
inline const QString MemberEntryFile = QStringLiteral("member.xml");

struct XNode;
// An entry (its children) as a line of member.xml.
QString EntryXml(const XNode &entry);

// One entry of a batch answer.
struct TBatchResult {
    QString batchId;  // the entry's batch:id as sent
    int code = 0;     // batch:status code; 0 when the answer gave none
    QString reason;
    QString googleId; // the entry's id (an insert's new id)
    QString entryXml; // the entry as the account now holds it
    bool ok() const { return code >= 200 && code < 300; }
};
struct TBatchAnswer {
    QList<TBatchResult> entries;
    bool interrupted = false; // <batch:interrupted>: the account stopped part-way
    int parsed = -1;
    QString interruptReason;
    bool unreadable = false;
};
// The answer of a batch of that kind's feed; ids without the feed's id prefix.
TBatchAnswer ParseBatchAnswer(const QByteArray &answer, const QString &idPrefix);

// True for a Google id that may name a file of the scratch folder and sit in its "=" and "|"
// separated lines: letters, digits, "_", "-" and inner dots, at most 128 characters.
bool IsSafeGoogleId(const QString &id);

// The answer bytes as lines: cut after every ">", each piece cleaned like every web answer
// (UTF-8 decoded, trimmed, reduced to code page 949, one leading "?" and one trailing "|" gone).
QStringList SplitResponseLines(const QByteArray &bytes);

// "user%40example.com": the account as Google writes it inside ids and batch entries.
QString EscapedAccount(const QString &account);
// The id prefix of a feed kind ("groups" or "contacts") on the plain address of the contacts host.
QString GoogleIdPrefix(const QString &contactsHost, const QString &kind, const QString &account);
// True for the page that hands over the authorization code: "oauth2/approval" in an https address
// of the accounts host (scheme, host and port as configured).
bool IsApprovalPage(const QString &location, const QString &accountsHost);
// The OAuth scope of the contacts API.
QString GoogleContactsScope(const QString &contactsHost);

// What the connection needs of its window.
struct TGoogleHooks {
    // EnsureSignedIn without a code: show the sign-in (the window empties the code itself).
    std::function<void()> showSignIn;
    // Before every feed request (the window leaves its forced front position).
    std::function<void()> beforeFeedRequest;
    // The download's files are complete (post 5184, close the window).
    std::function<void()> downloadComplete;
    // A batch has been sent, with what the account answered for its entries.
    std::function<void(const TBatchAnswer &)> groupBatchSent;
    std::function<void(const TBatchAnswer &)> contactBatchSent;
    // A request of a write (a batch, the token before it, the group feed after) failed; without
    // it such errors go to error.
    std::function<void(const QString &message)> uploadFailed;
    // The group feed was read again after the group uploads.
    std::function<void()> groupsReloaded;
    // Progress step 2 or 3 of the upload.
    std::function<void(int step)> showProgress;
    // How far a download is: a text, and a position out of a maximum (0: no count).
    std::function<void(const QString &text, int position, int maximum)> downloadProgress;
    // The download is over, complete or not.
    std::function<void()> downloadEnded;
    // A request error that ended the operation, or a notice (skipped ids).
    std::function<void(const QString &message)> error;
    std::function<void(const QString &message)> notice;
};

class TGoogleConnection {
public:
    enum Pending {
        PendingNone = 0,
        PendingDownload = 1,
        PendingGroupUpload = 2,
        PendingContactUpload = 3,
        PendingGroupReload = 4
    };
    enum class Mode { Get, Post };

    // The scratch folder must exist; settings give the account (GoogleId).
    TGoogleConnection(QString scratchFolder, const TSettings &settings, const Services &services,
                      const Clock &clock, TGoogleHooks hooks);
    ~TGoogleConnection();
    TGoogleConnection(const TGoogleConnection &) = delete;
    TGoogleConnection &operator=(const TGoogleConnection &) = delete;

    const QString &scratchFolder() const { return FFolder; }
    QString scratchFile(const QString &name) const;

    // --- the sign-in's code and the tokens ---
    const QString &authorizationCode() const { return FCode; }
    void setAuthorizationCode(const QString &code) { FCode = code; }
    Pending pending() const { return FPending; }

    // Records the pending operation; true when a code exists, otherwise the sign-in is shown.
    bool EnsureSignedIn(Pending pending);
    // The token steps, each continuing the pending operation. Errors are reported, not thrown.
    void ExchangeCode();
    void RefreshAccessToken();

    // --- operations (errors reported through the hooks) ---
    void StartDownload();
    void UploadGroupBatch();
    void UploadContactBatch();
    // The group feed once more (group.txt), then groupsReloaded.
    void ReloadGroups();

    // --- answers apart from their requests: what a request does with what comes back ---
    // A feed answer of the download's stage (0 groups, 1 contacts), kept and parsed into the
    // scratch files as the download does. Throws GoogleError.
    void TakeFeedAnswer(int stage, const QByteArray &answer);
    // A token endpoint answer. Throws GoogleError when it lacks what the step needs.
    void TakeTokenAnswer(const QString &answer, bool withRefreshToken) { takeTokenAnswer(answer, withRefreshToken); }

    // --- requests (throw GoogleError) ---
    QString PostForm(const QString &url, const TFormPairs &pairs);
    // The answer, post-processed, is saved as member.txt (stage 1) or group.txt.
    void SendFeedRequest(Mode mode, const QString &url, const QByteArray &body, const TFormPairs &pairs);
    // The largest answer taken (Google's feeds of a large account run to tens of megabytes).
    void setAnswerLimit(qint64 bytes) { FAnswerLimit = bytes; }

private:
    QByteArray request(Mode mode, const QString &url, const QByteArray &body, const QByteArray &contentType,
                       bool feed);
    void takeTokenAnswer(const QString &answer, bool withRefreshToken);
    void tokenStep(const TFormPairs &pairs, bool exchange);
    void continuePending();
    bool refreshWhenExpired(Pending pending);
    void run(const std::function<void()> &step);
    void requestGroupFeed();
    void requestContactFeed();
    void parseGroupFeed();
    void parseContactFeed();
    TBatchAnswer upload(const QString &kind, const QString &batchFile);
    void uploadStep(Pending pending, const QString &kind, const QString &batchFile,
                    const std::function<void(const TBatchAnswer &)> &sent);
    void fail(const QString &message);
    void progress(const QString &text, int position, int maximum) const;
    QString feedUrl(const QString &kind, const QString &suffix) const;
    void writeScratch(const QString &name, const QStringList &lines) const;
    void keepAnswer(const QByteArray &answer);

    QString FFolder;
    const TSettings &FSettings;
    const Services &FServices;
    const Clock &FClock;
    TGoogleHooks FHooks;
    std::unique_ptr<QNetworkAccessManager> FHttp;

    QString FCode;
    QString FAccessToken;
    QString FRefreshToken;
    QDateTime FValidUntil;
    Pending FPending = PendingNone;
    int FStage = 0;
    bool FRefreshing = false;
    QStringList FResponse;
    QByteArray FRawAnswer;
    qint64 FAnswerLimit = 256 * 1024 * 1024;
};

} // namespace hv::addressbook
