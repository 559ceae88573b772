/*
 * Talks to the Google contacts feeds over https: it gets access tokens, downloads the group and
 * contact feeds into scratch files, posts prepared batches and reads the answers to them. An
 * operation first records itself in FPending and checks the token; an expired token is renewed and
 * the operation then starts again from its beginning through continuePending. A feed answer is
 * held in FRawAnswer, from which the parse step or the batch reader works, while FStage picks the
 * scratch file its lines go to. Failures travel as GoogleError up to run, which passes them to the
 * hook that fits FPending.
 */
#include "addressbook/gclient.h"

#include "addressbook/data.h"
#include "addressbook/gscratch.h"
#include "addressbook/gxml.h"
#include "app/net.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

namespace hv::addressbook {

namespace {

Q_LOGGING_CATEGORY(lcGoogle, "hv.google")

const QString UnknownError = QStringLiteral("알 수 없는 오류가 발생하였습니다.");

// A value that goes on one "key=value" line of the scratch files.
QString oneLine(const QString &text)
{
    // CRLF is replaced before the single characters, so that a Windows line end becomes one space
    // and not two: "a\r\nb" gives "a b".
    QString out = text.trimmed();
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    return out;
}

// Cuts the first occurrence of prefix wherever it stands in the text. A text without it comes back
// whole, so an id address with another prefix keeps its slashes and is then turned down by
// IsSafeGoogleId.
QString withoutFirst(QString text, const QString &prefix)
{
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

// Turns an https host into its http form, because the ids inside the feeds are compared in that
// form although the requests themselves go over https. Any other text is returned unchanged.
QString plainHost(const QString &host)
{
    QString out = host;
    if (out.startsWith(QLatin1String("https://")))
        out.replace(0, 8, QStringLiteral("http://"));
    return out;
}

} // namespace

// refused is true only where the server answered with an error status; upload relies on it to tell
// a batch that was turned down from one whose fate is unknown. The QString copy keeps the message
// for display without converting it back from what().
GoogleError::GoogleError(const QString &message, bool refused)
    : std::runtime_error(message.toStdString()), FMessage(message), FRefused(refused)
{
}

// Accepts 1 to 128 characters: one at each end and up to 126 between them. Dots may stand only
// inside, so "a.b" passes while "..", ".a" and an empty id fail. Slashes and "=" are refused too,
// which matters because an id becomes part of a file name and the key of a "key=value" line.
bool IsSafeGoogleId(const QString &id)
{
    static const QRegularExpression safe(
        QStringLiteral("^[A-Za-z0-9_-](?:[A-Za-z0-9_.-]{0,126}[A-Za-z0-9_-])?$"));
    return safe.match(id).hasMatch();
}

// Cuts the answer after each ">", so "<a>x</a>" gives "<a>" and "x</a>"; a rest without ">"
// becomes the last line. Cutting the raw bytes cannot split a UTF-8 character, since the byte of
// ">" never occurs inside a multi-byte sequence.
QStringList SplitResponseLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype close = bytes.indexOf('>', start);
        const qsizetype end = close < 0 ? bytes.size() : close + 1;
        lines << CleanResponseText(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

// Only the at sign is escaped, as this form is for comparing with ids in the feeds. The request
// address is built differently, in feedUrl, where the at sign stays.
QString EscapedAccount(const QString &account)
{
    QString out = account;
    return out.replace(u'@', QStringLiteral("%40"));
}

// The result must match the start of the feed's id addresses character for character, or
// withoutFirst finds nothing to cut and the entry is skipped. kind is "groups" or "contacts".
QString GoogleIdPrefix(const QString &contactsHost, const QString &kind, const QString &account)
{
    return plainHost(contactsHost) + QStringLiteral("/m8/feeds/") + kind + u'/' + EscapedAccount(account) +
           QStringLiteral("/base/");
}

// Builds a self-contained entry: the namespaces are declared again on the new element, because the
// children were taken out of a document whose root may have declared them. Attributes of the entry
// element itself are not carried over.
QString EntryXml(const XNode &entry)
{
    QString out = QStringLiteral("<entry ") + EntryNamespaces() + u'>';
    for (const XNode &c : entry.children)
        out += c.toXml();
    return out + QStringLiteral("</entry>");
}

// Does not throw on a broken answer but sets unreadable, since the batch has been sent by then and
// the caller must still decide what to do about its entries. idPrefix has to be of the same kind
// as the batch.
TBatchAnswer ParseBatchAnswer(const QByteArray &answer, const QString &idPrefix)
{
    TBatchAnswer out;
    XNode root;
    if (!ParseXmlTree(answer, root)) {
        out.unreadable = true;
        return out;
    }
    for (const XNode &c : root.children) {
        // An interrupted element can stand beside ordinary entries, so reading goes on after it
        // and the results already given are kept. A missing or non-numeric "parsed" gives 0.
        if (c.is(NsBatch, "interrupted")) {
            out.interrupted = true;
            out.parsed = c.attribute(QStringLiteral("parsed")).toInt();
            out.interruptReason = c.attribute(QStringLiteral("reason"));
            continue;
        }
        if (!c.is(NsAtom, "entry"))
            continue;
        TBatchResult r;
        if (const XNode *id = c.child(NsBatch, QStringLiteral("id")))
            r.batchId = id->text.trimmed();
        if (const XNode *status = c.child(NsBatch, QStringLiteral("status"))) {
            r.code = status->attribute(QStringLiteral("code")).toInt();
            r.reason = status->attribute(QStringLiteral("reason"));
        }
        if (const XNode *id = c.child(NsAtom, QStringLiteral("id")))
            r.googleId = withoutFirst(id->text.trimmed(), idPrefix);
        // An id of unexpected form is emptied rather than dropping the result, so that the status
        // code and batch id still reach the caller.
        if (!IsSafeGoogleId(r.googleId))
            r.googleId.clear();
        r.entryXml = EntryXml(c);
        out.entries << r;
    }
    return out;
}

// The path text alone is not enough: scheme, host and port must agree with the accounts host as
// well. A port left out counts as 443, so an address with ":443" matches one without it. The test
// for an empty host keeps two addresses without a host from counting as equal.
bool IsApprovalPage(const QString &location, const QString &accountsHost)
{
    const QUrl page(location), home(accountsHost);
    return location.contains(QLatin1String("oauth2/approval")) && page.scheme() == QLatin1String("https") &&
           home.scheme() == QLatin1String("https") && !page.host().isEmpty() &&
           page.host().compare(home.host(), Qt::CaseInsensitive) == 0 && page.port(443) == home.port(443);
}

// The counterpart of plainHost: the scope is named with https even when the host is configured
// with http.
QString GoogleContactsScope(const QString &contactsHost)
{
    QString host = contactsHost;
    if (host.startsWith(QLatin1String("http://")))
        host.replace(0, 7, QStringLiteral("https://"));
    return host + QStringLiteral("/m8/feeds");
}

TGoogleConnection::TGoogleConnection(QString scratchFolder, const TSettings &settings,
                                     const Services &services, const Clock &clock, TGoogleHooks hooks)
    : FFolder(std::move(scratchFolder)), FSettings(settings), FServices(services), FClock(clock),
      FHooks(std::move(hooks)), FHttp(std::make_unique<QNetworkAccessManager>())
{
    // Every request carries a token, the code or the client secret: redirects only within the
    // same scheme, host and port, so that none of them is handed to another server.
    FHttp->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // The manager takes ownership of the jar. Its cookies are held in memory and end with this
    // connection.
    FHttp->setCookieJar(new QNetworkCookieJar(FHttp.get()));
}

// Defined here because destroying the owned QNetworkAccessManager needs its complete type.
TGoogleConnection::~TGoogleConnection() = default;

QString TGoogleConnection::scratchFile(const QString &name) const
{
    return QDir(FFolder).filePath(name);
}

// Turns a failed write into a GoogleError, so that inside run it is reported like a failed
// request. The two-argument arg() fills both places in one pass; a "%2" within the path is
// therefore left alone.
void TGoogleConnection::writeScratch(const QString &name, const QStringList &lines) const
{
    QString error;
    if (!WriteScratchLines(scratchFile(name), lines, &error))
        throw GoogleError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(scratchFile(name), error));
}

// --- requests ---------------------------------------------------------------------------------

QByteArray TGoogleConnection::request(Mode mode, const QString &address, const QByteArray &body,
                                      const QByteArray &contentType, bool feed)
{
    // Strict parsing refuses a malformed address instead of repairing it. Together with the https
    // test this ends the request before a token or secret is sent anywhere.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw GoogleError(UnknownError);

    QNetworkRequest req(url);
    req.setMaximumRedirectsAllowed(30);
    req.setSslConfiguration(ServiceTlsConfiguration(FServices));
    req.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    req.setRawHeader("Connection", "keep-alive");
    // Only feed requests carry the access token; the token requests go out without it, as they are
    // what obtains it.
    if (feed) {
        req.setRawHeader("Authorization", "Bearer " + FAccessToken.toUtf8());
        req.setRawHeader("GData-Version", "3.0");
    }
    if (mode == Mode::Post) {
        // "*" matches whatever version of the resource the server holds, so the post does not
        // depend on a version tag from an earlier download.
        if (feed)
            req.setRawHeader("If-Match", "*");
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }

    // The limit is on silence, not on the whole request: a large feed keeps coming for longer.
    const TBlockingAnswer answer = WaitForReply(mode == Mode::Post ? FHttp->post(req, body) : FHttp->get(req),
                                                FAnswerLimit, FServices.RequestTimeoutMs, true);
    // Adding 999 rounds up to whole seconds: 1500 ms is shown as 2 and 30000 ms as 30.
    if (answer.timedOut)
        throw GoogleError(QStringLiteral("구글 서버가 %1초 동안 응답하지 않아 요청을 멈추었습니다.")
                              .arg((FServices.RequestTimeoutMs + 999) / 1000));
    // Shown with three significant digits: a limit of 1572864 bytes reads as 1.5 MB.
    if (answer.tooLarge)
        throw GoogleError(QStringLiteral("구글 서버의 응답이 너무 큽니다 (%1 MB 넘음).")
                              .arg(QString::number(double(FAnswerLimit) / (1024 * 1024), 'g', 3)));
    // Tested before ok(), so that an error status is shown with its code and reason and marked as
    // refused, instead of ending as the unknown error below.
    if (answer.status >= 400) {
        // The address never carries a secret; the host and path are enough to find the step.
        qCDebug(lcGoogle) << "request to" << url.host() << url.path() << "answered" << answer.status;
        throw GoogleError(QStringLiteral("서버 요청 실패: %1 - %2").arg(answer.status).arg(answer.reason), true);
    }
    if (!answer.ok()) {
        qCDebug(lcGoogle) << "request to" << url.host() << url.path() << "failed:" << answer.error;
        throw GoogleError(UnknownError);
    }
    return answer.body;
}

// Sends the pairs in the order given. Names go out as they are, so they must be plain words; a
// value such as "4/a+b" is sent as "4%2Fa%2Bb", since a bare "+" would be read as a space.
QString TGoogleConnection::PostForm(const QString &url, const TFormPairs &pairs)
{
    QStringList fields;
    for (const auto &[name, value] : pairs)
        // Codes and tokens come from outside: each value is form-encoded so it stays one value.
        fields << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    const QByteArray answer =
        request(Mode::Post, url, fields.join(u'&').toUtf8(), "application/x-www-form-urlencoded", false);
    return QString::fromUtf8(answer);
}

// pairs count only for a get and body only for a post. The pairs are added without encoding, so
// callers must pass values that need none. When the request throws, FRawAnswer still holds the
// previous answer and must not be parsed.
void TGoogleConnection::SendFeedRequest(Mode mode, const QString &url, const QByteArray &body,
                                        const TFormPairs &pairs)
{
    if (FHooks.beforeFeedRequest)
        FHooks.beforeFeedRequest();
    QString address = url;
    if (mode == Mode::Get) {
        QStringList fields;
        for (const auto &[name, value] : pairs)
            fields << name + u'=' + value;
        address += u'?' + fields.join(u'&');
    }
    keepAnswer(request(mode, address, body, "application/atom+xml; charset=utf-8", true));
}

// FStage has to be set before the request, as it decides the file here. For a download these raw
// lines are temporary: the parse step overwrites the same file with its "key=value" lines.
void TGoogleConnection::keepAnswer(const QByteArray &answer)
{
    FRawAnswer = answer;
    FResponse = SplitResponseLines(FRawAnswer);
    writeScratch(FStage == 1 ? MemberTextFile : GroupTextFile, FResponse);
}

// Handles an answer that is already at hand, in the same way as a downloaded one. It does not go
// through run, so a GoogleError reaches the caller.
void TGoogleConnection::TakeFeedAnswer(int stage, const QByteArray &answer)
{
    FStage = stage;
    keepAnswer(answer);
    if (stage == 1)
        parseContactFeed();
    else
        parseGroupFeed();
}

// --- tokens -----------------------------------------------------------------------------------

void TGoogleConnection::takeTokenAnswer(const QString &answer, bool withRefreshToken)
{
    // Text that is no JSON object gives an empty object, whose missing values then fail the check
    // below. The members are assigned only after every check, so a bad answer leaves the former
    // tokens in place.
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    const QJsonObject object = document.object();
    const QJsonValue expires = object.value(QLatin1String("expires_in"));
    const QString access = object.value(QLatin1String("access_token")).toString();
    const QString refresh = object.value(QLatin1String("refresh_token")).toString();
    if (!document.isObject() || !expires.isDouble() || access.isEmpty() ||
        (withRefreshToken && refresh.isEmpty()))
        throw GoogleError(UnknownError);
    // A lifetime of nothing, less or beyond reason would make every request refresh first.
    const double seconds = expires.toDouble();
    if (!(seconds >= 1 && seconds <= MaxTokenLifetimeSeconds))
        throw GoogleError(QStringLiteral("구글 인증 서버가 알려 온 토큰 유효 시간이 잘못되었습니다 (%1초).")
                              .arg(expires.toVariant().toString()));
    // The lifetime counts from the moment the answer is handled; fractions of a second are
    // dropped.
    FValidUntil = FClock.now().addSecs(static_cast<qint64>(seconds));
    FAccessToken = access;
    // The answer to a refresh need not bring a new refresh token, so the one from the code
    // exchange stays in use.
    if (withRefreshToken)
        FRefreshToken = refresh;
}

// Catches GoogleError and nothing else. Runs may nest, as when the group step starts the contact
// step: the inner one reports its own failure and the outer one goes on as if the step had worked,
// so a failure is shown once.
void TGoogleConnection::run(const std::function<void()> &step)
{
    try {
        step();
    } catch (const GoogleError &e) {
        fail(e.message());
    }
}

void TGoogleConnection::fail(const QString &message)
{
    // FPending still names the operation at this point, which is why each operation sets it before
    // its first request. Without an uploadFailed hook an upload's failure goes to the general
    // error hook.
    const bool uploading = FPending == PendingGroupUpload || FPending == PendingContactUpload ||
                           FPending == PendingGroupReload;
    if (uploading && FHooks.uploadFailed)
        FHooks.uploadFailed(message);
    else if (FHooks.error)
        FHooks.error(message);
}

void TGoogleConnection::tokenStep(const TFormPairs &pairs, bool exchange)
{
    bool answered = false;
    run([&] {
        takeTokenAnswer(PostForm(FServices.GoogleTokenUrl, pairs), exchange);
        answered = true;
    });
    // The pending operation is continued outside run, after the token step is over. Its own
    // failure therefore cannot be mistaken for a refused code and clear FCode.
    if (answered)
        continuePending();
    else if (exchange)
        FCode.clear(); // a refused code never works again: the next operation signs in anew
}

// Passes true, so an answer without a refresh token is a failure: RefreshAccessToken could not
// work later without it.
void TGoogleConnection::ExchangeCode()
{
    tokenStep({{QStringLiteral("code"), FCode},
               {QStringLiteral("client_id"), FServices.GoogleClientId},
               {QStringLiteral("client_secret"), FServices.GoogleClientSecret},
               {QStringLiteral("redirect_uri"), GoogleRedirectUri},
               {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}},
              true);
}

// Passes false: a failed refresh leaves FCode alone, and the user is not sent back to the sign-in
// because of, say, a timeout.
void TGoogleConnection::RefreshAccessToken()
{
    tokenStep({{QStringLiteral("client_id"), FServices.GoogleClientId},
               {QStringLiteral("client_secret"), FServices.GoogleClientSecret},
               {QStringLiteral("refresh_token"), FRefreshToken},
               {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
              false);
}

// Starts the operation from its beginning, so its token check runs again, now against the new
// FValidUntil.
void TGoogleConnection::continuePending()
{
    switch (FPending) {
    case PendingDownload:
        StartDownload();
        break;
    case PendingGroupUpload:
        UploadGroupBatch();
        break;
    case PendingContactUpload:
        UploadContactBatch();
        break;
    case PendingGroupReload:
        ReloadGroups();
        break;
    case PendingNone:
        break;
    }
}

bool TGoogleConnection::EnsureSignedIn(Pending pending)
{
    FPending = pending;
    // A code that is present stands for being signed in and is kept after its exchange. When it is
    // missing, the sign-in is shown and the caller must stop; FPending remembers what to resume
    // once the code has been exchanged.
    if (!FCode.isEmpty())
        return true;
    if (FHooks.showSignIn)
        FHooks.showSignIn();
    return false;
}

// True when the token was out of date: the refresh then continues the pending operation.
bool TGoogleConnection::refreshWhenExpired(Pending pending)
{
    FPending = pending;
    // At exactly FValidUntil the token already counts as expired.
    if (FClock.now() < FValidUntil)
        return false;
    if (FRefreshing) {
        // One refresh per step: a token that is out of date as soon as it came ends the step.
        fail(QStringLiteral("구글 인증 토큰을 새로 받았으나 이미 유효 시간이 지났습니다."));
        return true;
    }
    // The refresh is not a background task: RefreshAccessToken runs the pending operation to its
    // end within this call. The flag must stay set for that time, or a token that arrives expired
    // would refresh without end. The caller has to return on true, otherwise the operation would
    // run twice.
    FRefreshing = true;
    RefreshAccessToken();
    FRefreshing = false;
    return true;
}

// --- download ---------------------------------------------------------------------------------

QString TGoogleConnection::feedUrl(const QString &kind, const QString &suffix) const
{
    // The account stays as typed, its at sign included; characters that would change the address
    // are encoded.
    const QString account = QString::fromUtf8(QUrl::toPercentEncoding(FSettings.GoogleId, "@+"));
    return FServices.GoogleContactsHost + QStringLiteral("/m8/feeds/") + kind + u'/' + account +
           QStringLiteral("/full") + suffix;
}

// Runs once for each stage: with FStage other than 1 it fetches the groups, and that step sets
// FStage to 1 and calls back here for the contacts.
void TGoogleConnection::StartDownload()
{
    if (!EnsureSignedIn(PendingDownload))
        return;
    if (refreshWhenExpired(PendingDownload))
        return;
    run([this] {
        if (FStage == 1)
            requestContactFeed();
        else
            requestGroupFeed();
    });
    // Told after the request whether it worked or not, unlike downloadComplete. As the contact
    // stage runs inside the group stage, a full download reaches this line once for each of them,
    // so the hook must bear being called again.
    if (FHooks.downloadEnded)
        FHooks.downloadEnded();
}

void TGoogleConnection::ReloadGroups()
{
    if (refreshWhenExpired(PendingGroupReload))
        return;
    // Stage 0 sends the answer to the group file, and stage 1 is restored before the hook runs.
    // The hook comes after the parse, because what it reads is the rewritten file of "id=title"
    // lines.
    run([this] {
        FStage = 0;
        SendFeedRequest(Mode::Get, feedUrl(QStringLiteral("groups"), QString()), {},
                        {{QStringLiteral("max-results"), QStringLiteral("999999")}});
        parseGroupFeed();
        FStage = 1;
        if (FHooks.groupsReloaded)
            FHooks.groupsReloaded();
    });
}

void TGoogleConnection::progress(const QString &text, int position, int maximum) const
{
    if (FHooks.downloadProgress)
        FHooks.downloadProgress(text, position, maximum);
}

void TGoogleConnection::requestGroupFeed()
{
    progress(QStringLiteral("구글 그룹 읽는중..."), 0, 0);
    FStage = 0;
    SendFeedRequest(Mode::Get, feedUrl(QStringLiteral("groups"), QString()), {},
                    {{QStringLiteral("max-results"), QStringLiteral("999999")}});
    // The group file is complete before the contacts are asked for. Going through StartDownload
    // repeats the token check, since the token may have run out during the first request.
    parseGroupFeed();
    FStage = 1;
    StartDownload();
}

void TGoogleConnection::requestContactFeed()
{
    progress(QStringLiteral("구글 주소록 받는중..."), 0, 0);
    SendFeedRequest(Mode::Get, feedUrl(QStringLiteral("contacts"), QString()), {},
                    {{QStringLiteral("max-results"), QStringLiteral("999999")}});
    // If parsing throws, downloadComplete is not called, so nobody is told to merge files that are
    // only partly written.
    parseContactFeed();
    if (FHooks.downloadComplete)
        FHooks.downloadComplete();
}

void TGoogleConnection::parseGroupFeed()
{
    XNode root;
    if (!ParseXmlTree(FRawAnswer, root))
        throw GoogleError(UnknownError);
    const QString prefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("groups"), FSettings.GoogleId);
    QStringList lines, skipped;
    // Groups marked as system groups are left out without a word, while those with an unusable id
    // are counted for the notice. A group without a title is still written, as "id=".
    for (const XNode &entry : root.children) {
        if (entry.ns != NsAtom || entry.name != QLatin1String("entry") ||
            entry.child(NsContact, QStringLiteral("systemGroup")))
            continue;
        const XNode *id = entry.child(NsAtom, QStringLiteral("id"));
        const XNode *title = entry.child(NsAtom, QStringLiteral("title"));
        const QString groupId = withoutFirst(id ? id->text.trimmed() : QString(), prefix);
        if (!IsSafeGoogleId(groupId)) {
            skipped << groupId;
            continue;
        }
        lines << groupId + u'=' + oneLine(title ? title->text : QString());
    }
    writeScratch(GroupTextFile, lines);
    if (!skipped.isEmpty() && FHooks.notice)
        FHooks.notice(
            QStringLiteral("아이디가 올바르지 않은 구글 그룹 %1개를 건너뛰었습니다.").arg(skipped.size()));
}

void TGoogleConnection::parseContactFeed()
{
    XNode root;
    if (!ParseXmlTree(FRawAnswer, root))
        throw GoogleError(UnknownError);
    const QString contactPrefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("contacts"), FSettings.GoogleId);
    const QString groupPrefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("groups"), FSettings.GoogleId);
    QStringList members, index;
    QByteArray entries;
    int skipped = 0;
    // Counts the root's children of every sort, entries or not. done counts them the same way,
    // before the test for an entry, so position and maximum fit together.
    const int total = int(root.children.size());
    int done = 0;
    for (const XNode &entry : root.children) {
        // A large account takes a while: the progress window shows how far.
        if (++done % 2000 == 0)
            progress(QStringLiteral("구글 주소록 정리중..."), done, total);
        if (entry.ns != NsAtom || entry.name != QLatin1String("entry"))
            continue;
        const XNode *idNode = entry.child(NsAtom, QStringLiteral("id"));
        const QString id = withoutFirst(idNode ? idNode->text.trimmed() : QString(), contactPrefix);
        // Must come before anything is recorded for the contact, because the id names the notes
        // file and is the key in the index and entry files.
        if (!IsSafeGoogleId(id)) {
            ++skipped;
            continue;
        }
        // Records where the contact's lines begin in the member file, before they are added. If
        // the first contact yields name, mobile and email, it gets 0 and the second gets 3. A line
        // added to members ahead of this one would shift the start.
        index << id + u'=' + QString::number(members.size());
        entries += (id + u'=' + EntryXml(entry)).toUtf8() + '\n';
        if (const XNode *name = entry.child(NsGd, QStringLiteral("name"))) {
            const XNode *full = name->child(NsGd, QStringLiteral("fullName"));
            members << QStringLiteral("name=") + oneLine(full ? full->text : QString());
        }
        if (const XNode *postal = entry.child(NsGd, QStringLiteral("structuredPostalAddress")))
            if (const XNode *formatted = postal->child(NsGd, QStringLiteral("formattedAddress")))
                members << QStringLiteral("address=") + oneLine(formatted->text);
        if (const XNode *organization = entry.child(NsGd, QStringLiteral("organization"))) {
            if (const XNode *office = organization->child(NsGd, QStringLiteral("orgName")))
                members << QStringLiteral("office=") + oneLine(office->text);
            if (const XNode *title = organization->child(NsGd, QStringLiteral("orgTitle")))
                members << QStringLiteral("title=") + oneLine(title->text);
        }
        for (const XNode &c : entry.children) {
            if (c.ns == NsGd && c.name == QLatin1String("phoneNumber")) {
                // Mobile is tested first, so a form with both marks is a mobile number. "fax" may
                // stand anywhere in the form, and what has neither mark becomes a phone.
                const QString form = c.writtenForm();
                const QString key = form.contains(QLatin1String("#mobile")) ? QStringLiteral("mobile=")
                                    : form.contains(QLatin1String("fax"))   ? QStringLiteral("fax=")
                                                                            : QStringLiteral("phone=");
                members << key + DigitsOnly(oneLine(c.text));
            } else if (c.ns == NsGd && c.name == QLatin1String("email")) {
                members << QStringLiteral("email=") + oneLine(c.attribute(QStringLiteral("address")));
            } else if (c.ns == NsContact && c.name == QLatin1String("website")) {
                const QString href = oneLine(c.attribute(QStringLiteral("href")));
                // An address without a dot is not taken for a homepage and is left out.
                if (href.contains(u'.'))
                    members << QStringLiteral("homepage=") + href;
            } else if (c.ns == NsContact && c.name == QLatin1String("groupMembershipInfo")) {
                const QString group = withoutFirst(oneLine(c.attribute(QStringLiteral("href"))), groupPrefix);
                // A link outside this account's groups keeps its slashes and fails the id check.
                // Ids of three characters or fewer are left out too: "abc" is dropped, "abcd"
                // kept.
                if (group.size() > 3 && IsSafeGoogleId(group))
                    members << QStringLiteral("group=") + group;
            }
        }
        if (const XNode *content = entry.child(NsAtom, QStringLiteral("content"))) {
            // The reader has turned every line end into LF already.
            QString error;
            // Empty content still gives a file, with one empty line, whereas a contact without a
            // content element gets none written here. A failed write ends the parse before the
            // member files below are written.
            if (!WriteScratchLines(NotesFile(FFolder, id), content->text.trimmed().split(u'\n'), &error))
                throw GoogleError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(NotesFile(FFolder, id), error));
        }
    }
    // The index holds line numbers of this very member file, so the two must come from the same
    // pass and be written together.
    writeScratch(MemberTextFile, members);
    writeScratch(MemberIndexFile, index);
    QString error;
    if (!WriteScratchFile(scratchFile(MemberEntryFile), entries, &error))
        throw GoogleError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(scratchFile(MemberEntryFile), error));
    if (skipped > 0 && FHooks.notice)
        FHooks.notice(
            QStringLiteral("아이디가 올바르지 않은 구글 연락처 %1개를 건너뛰었습니다.").arg(skipped));
}

// --- upload -----------------------------------------------------------------------------------

TBatchAnswer TGoogleConnection::upload(const QString &kind, const QString &batchFile)
{
    // Opened outside the try block: if the batch file cannot be read nothing has been sent, and
    // the warning about an unknown outcome must not appear.
    QFile file(scratchFile(batchFile));
    if (!file.open(QIODevice::ReadOnly))
        throw GoogleError(QStringLiteral("%1 파일을 읽을 수 없습니다.").arg(file.fileName()));
    const QByteArray body = file.readAll();
    try {
        SendFeedRequest(Mode::Post, feedUrl(kind, QStringLiteral("/batch")), body, {});
    } catch (const GoogleError &e) {
        // A refusal is passed on unchanged, as the server has said that it did not take the
        // request.
        if (e.refused())
            throw;
        // Sent, but no answer: the account may have taken the batch.
        throw GoogleError(e.message() + QStringLiteral("\r\n보낸 묶음이 구글 계정에 반영되었는지 알 수 없습니다. "
                                                       "다시 보내기 전에 구글 계정에서 확인하시기 바랍니다."));
    }
    return ParseBatchAnswer(FRawAnswer, GoogleIdPrefix(FServices.GoogleContactsHost, kind, FSettings.GoogleId));
}

void TGoogleConnection::uploadStep(Pending pending, const QString &kind, const QString &batchFile,
                                   const std::function<void(const TBatchAnswer &)> &sent)
{
    if (FHooks.showProgress)
        FHooks.showProgress(pending == PendingGroupUpload ? 2 : 3);
    // On true the refresh has already run this whole step again, including the call of sent, or
    // has reported its failure.
    if (refreshWhenExpired(pending))
        return;
    std::optional<TBatchAnswer> answer;
    run([&] { answer = upload(kind, batchFile); });
    // answer stays empty when run caught an error, which fail has then reported. sent is called
    // outside run, so a GoogleError thrown by the receiver is not reported as a failed upload.
    if (answer && sent)
        sent(*answer);
}

void TGoogleConnection::UploadGroupBatch()
{
    uploadStep(PendingGroupUpload, QStringLiteral("groups"), GroupBatchFile, FHooks.groupBatchSent);
}

void TGoogleConnection::UploadContactBatch()
{
    uploadStep(PendingContactUpload, QStringLiteral("contacts"), ContactBatchFile, FHooks.contactBatchSent);
}

} // namespace hv::addressbook
