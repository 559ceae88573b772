#include "addressbook/gclient.h"

#include "addressbook/data.h"
#include "addressbook/gscratch.h"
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

#include <vector>

namespace hv::addressbook {

namespace {

Q_LOGGING_CATEGORY(lcGoogle, "hv.google")

const QString NsAtom = QStringLiteral("http://www.w3.org/2005/Atom");
const QString NsGd = QStringLiteral("http://schemas.google.com/g/2005");
const QString NsContact = QStringLiteral("http://schemas.google.com/contact/2008");
const QString NsBatch = QStringLiteral("http://schemas.google.com/gdata/batch");

const QString UnknownError = QStringLiteral("알 수 없는 오류가 발생하였습니다.");

// The feed as a small tree: the contact feed's entries are read by child lookups and in document
// order, which a tree makes plain.
struct XNode {
    QString ns;
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<XNode> children;

    const XNode *child(const QString &nsUri, const QString &local) const
    {
        for (const XNode &c : children)
            if (c.ns == nsUri && c.name == local)
                return &c;
        return nullptr;
    }
    QString attribute(const QString &local) const { return attributes.value(local).toString(); }
    // Attributes and text, as far as the phone kind test needs the element's written form.
    QString writtenForm() const
    {
        QString out = name;
        for (const QXmlStreamAttribute &a : attributes)
            out += u' ' + a.qualifiedName().toString() + QStringLiteral("=\"") + a.value().toString() + u'"';
        return out + u'>' + text;
    }
};

bool parseTree(const QString &document, XNode &root)
{
    QXmlStreamReader xml(document);
    std::vector<XNode *> open;
    bool haveRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            XNode node{xml.namespaceUri().toString(), xml.name().toString(), xml.attributes(), {}, {}};
            if (open.empty()) {
                if (haveRoot)
                    return false;
                root = std::move(node);
                haveRoot = true;
                open.push_back(&root);
            } else {
                open.back()->children.push_back(std::move(node));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->text += xml.text();
            break;
        default:
            break;
        }
    }
    return haveRoot && !xml.hasError();
}

// A value that goes on one "key=value" line of the scratch files.
QString oneLine(const QString &text)
{
    QString out = text.trimmed();
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    return out;
}

QString withoutFirst(QString text, const QString &prefix)
{
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

QString plainHost(const QString &host)
{
    QString out = host;
    if (out.startsWith(QLatin1String("https://")))
        out.replace(0, 8, QStringLiteral("http://"));
    return out;
}

} // namespace

GoogleError::GoogleError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

bool IsSafeGoogleId(const QString &id)
{
    static const QRegularExpression safe(
        QStringLiteral("^[A-Za-z0-9_-](?:[A-Za-z0-9_.-]{0,126}[A-Za-z0-9_-])?$"));
    return safe.match(id).hasMatch();
}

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

QString EscapedAccount(const QString &account)
{
    QString out = account;
    return out.replace(u'@', QStringLiteral("%40"));
}

QString GoogleIdPrefix(const QString &contactsHost, const QString &kind, const QString &account)
{
    return plainHost(contactsHost) + QStringLiteral("/m8/feeds/") + kind + u'/' + EscapedAccount(account) +
           QStringLiteral("/base/");
}

bool IsApprovalPage(const QString &location, const QString &accountsHost)
{
    const QUrl page(location), home(accountsHost);
    return location.contains(QLatin1String("oauth2/approval")) && page.scheme() == QLatin1String("https") &&
           home.scheme() == QLatin1String("https") && !page.host().isEmpty() &&
           page.host().compare(home.host(), Qt::CaseInsensitive) == 0 && page.port(443) == home.port(443);
}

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
    FHttp->setCookieJar(new QNetworkCookieJar(FHttp.get()));
}

TGoogleConnection::~TGoogleConnection() = default;

QString TGoogleConnection::scratchFile(const QString &name) const
{
    return QDir(FFolder).filePath(name);
}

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
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw GoogleError(UnknownError);

    QNetworkRequest req(url);
    req.setMaximumRedirectsAllowed(30);
    req.setSslConfiguration(ServiceTlsConfiguration(FServices));
    req.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    req.setRawHeader("Connection", "keep-alive");
    if (feed) {
        req.setRawHeader("Authorization", "Bearer " + FAccessToken.toUtf8());
        req.setRawHeader("GData-Version", "3.0");
    }
    if (mode == Mode::Post) {
        if (feed)
            req.setRawHeader("If-Match", "*");
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }

    const TBlockingAnswer answer = WaitForReply(mode == Mode::Post ? FHttp->post(req, body) : FHttp->get(req),
                                                MaxDownloadBytes, FServices.RequestTimeoutMs);
    if (!answer.tooLarge && !answer.timedOut && answer.status >= 400) {
        // The address never carries a secret; the host and path are enough to find the step.
        qCDebug(lcGoogle) << "request to" << url.host() << url.path() << "answered" << answer.status;
        throw GoogleError(QStringLiteral("서버 요청 실패: %1 - %2").arg(answer.status).arg(answer.reason));
    }
    if (!answer.ok()) {
        qCDebug(lcGoogle) << "request to" << url.host() << url.path() << "failed:" << answer.error;
        throw GoogleError(UnknownError);
    }
    return answer.body;
}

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
    const QByteArray answer = request(mode, address, body, "application/atom+xml; charset=utf-8", true);
    FResponse = SplitResponseLines(answer);
    writeScratch(FStage == 1 ? MemberTextFile : GroupTextFile, FResponse);
}

// --- tokens -----------------------------------------------------------------------------------

void TGoogleConnection::takeTokenAnswer(const QString &answer, bool withRefreshToken)
{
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
    FValidUntil = FClock.now().addSecs(static_cast<qint64>(seconds));
    FAccessToken = access;
    if (withRefreshToken)
        FRefreshToken = refresh;
}

void TGoogleConnection::run(const std::function<void()> &step)
{
    try {
        step();
    } catch (const GoogleError &e) {
        if (FHooks.error)
            FHooks.error(e.message());
    }
}

void TGoogleConnection::tokenStep(const TFormPairs &pairs, bool exchange)
{
    bool answered = false;
    run([&] {
        takeTokenAnswer(PostForm(FServices.GoogleTokenUrl, pairs), exchange);
        answered = true;
    });
    if (answered)
        continuePending();
    else if (exchange)
        FCode.clear(); // a refused code never works again: the next operation signs in anew
}

void TGoogleConnection::ExchangeCode()
{
    tokenStep({{QStringLiteral("code"), FCode},
               {QStringLiteral("client_id"), FServices.GoogleClientId},
               {QStringLiteral("client_secret"), FServices.GoogleClientSecret},
               {QStringLiteral("redirect_uri"), GoogleRedirectUri},
               {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}},
              true);
}

void TGoogleConnection::RefreshAccessToken()
{
    tokenStep({{QStringLiteral("client_id"), FServices.GoogleClientId},
               {QStringLiteral("client_secret"), FServices.GoogleClientSecret},
               {QStringLiteral("refresh_token"), FRefreshToken},
               {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}},
              false);
}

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
    if (FClock.now() < FValidUntil)
        return false;
    if (FRefreshing) {
        // One refresh per step: a token that is out of date as soon as it came ends the step.
        if (FHooks.error)
            FHooks.error(QStringLiteral("구글 인증 토큰을 새로 받았으나 이미 유효 시간이 지났습니다."));
        return true;
    }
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
}

void TGoogleConnection::ReloadGroups()
{
    if (refreshWhenExpired(PendingGroupReload))
        return;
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

void TGoogleConnection::requestGroupFeed()
{
    FStage = 0;
    SendFeedRequest(Mode::Get, feedUrl(QStringLiteral("groups"), QString()), {},
                    {{QStringLiteral("max-results"), QStringLiteral("999999")}});
    parseGroupFeed();
    FStage = 1;
    StartDownload();
}

void TGoogleConnection::requestContactFeed()
{
    SendFeedRequest(Mode::Get, feedUrl(QStringLiteral("contacts"), QString()), {},
                    {{QStringLiteral("max-results"), QStringLiteral("999999")}});
    parseContactFeed();
    if (FHooks.downloadComplete)
        FHooks.downloadComplete();
}

void TGoogleConnection::parseGroupFeed()
{
    XNode root;
    if (!parseTree(FResponse.join(QStringLiteral("\r\n")), root))
        throw GoogleError(UnknownError);
    const QString prefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("groups"), FSettings.GoogleId);
    QStringList lines, skipped;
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
    if (!parseTree(FResponse.join(QStringLiteral("\r\n")), root))
        throw GoogleError(UnknownError);
    const QString contactPrefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("contacts"), FSettings.GoogleId);
    const QString groupPrefix =
        GoogleIdPrefix(FServices.GoogleContactsHost, QStringLiteral("groups"), FSettings.GoogleId);
    QStringList members, index;
    int skipped = 0;
    for (const XNode &entry : root.children) {
        if (entry.ns != NsAtom || entry.name != QLatin1String("entry"))
            continue;
        const XNode *idNode = entry.child(NsAtom, QStringLiteral("id"));
        const QString id = withoutFirst(idNode ? idNode->text.trimmed() : QString(), contactPrefix);
        if (!IsSafeGoogleId(id)) {
            ++skipped;
            continue;
        }
        index << id + u'=' + QString::number(members.size());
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
                const QString form = c.writtenForm();
                const QString key = form.contains(QLatin1String("#mobile")) ? QStringLiteral("mobile=")
                                    : form.contains(QLatin1String("fax"))   ? QStringLiteral("fax=")
                                                                            : QStringLiteral("phone=");
                members << key + DigitsOnly(oneLine(c.text));
            } else if (c.ns == NsGd && c.name == QLatin1String("email")) {
                members << QStringLiteral("email=") + oneLine(c.attribute(QStringLiteral("address")));
            } else if (c.ns == NsContact && c.name == QLatin1String("website")) {
                const QString href = oneLine(c.attribute(QStringLiteral("href")));
                if (href.contains(u'.'))
                    members << QStringLiteral("homepage=") + href;
            } else if (c.ns == NsContact && c.name == QLatin1String("groupMembershipInfo")) {
                const QString group = withoutFirst(oneLine(c.attribute(QStringLiteral("href"))), groupPrefix);
                if (group.size() > 3 && IsSafeGoogleId(group))
                    members << QStringLiteral("group=") + group;
            }
        }
        if (const XNode *content = entry.child(NsAtom, QStringLiteral("content"))) {
            // The reader has turned every line end into LF already.
            QString error;
            if (!WriteScratchLines(NotesFile(FFolder, id), content->text.trimmed().split(u'\n'), &error))
                throw GoogleError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(NotesFile(FFolder, id), error));
        }
    }
    writeScratch(MemberTextFile, members);
    writeScratch(MemberIndexFile, index);
    if (skipped > 0 && FHooks.notice)
        FHooks.notice(
            QStringLiteral("아이디가 올바르지 않은 구글 연락처 %1개를 건너뛰었습니다.").arg(skipped));
}

// --- upload -----------------------------------------------------------------------------------

void TGoogleConnection::upload(const QString &kind, const QString &batchFile)
{
    QFile file(scratchFile(batchFile));
    if (!file.open(QIODevice::ReadOnly))
        throw GoogleError(QStringLiteral("%1 파일을 읽을 수 없습니다.").arg(file.fileName()));
    const QByteArray body = file.readAll();
    SendFeedRequest(Mode::Post, feedUrl(kind, QStringLiteral("/batch")), body, {});
    // The batch as a whole succeeded; entries the account refused are told, not passed over.
    int refused = 0;
    XNode root;
    if (parseTree(FResponse.join(QStringLiteral("\r\n")), root))
        for (const XNode &entry : root.children)
            if (const XNode *status = entry.child(NsBatch, QStringLiteral("status")))
                if (status->attribute(QStringLiteral("code")).toInt() >= 300)
                    ++refused;
    if (refused > 0 && FHooks.notice)
        FHooks.notice(QStringLiteral("구글 계정에 반영되지 않은 항목이 %1개 있습니다.").arg(refused));
}

void TGoogleConnection::uploadStep(Pending pending, const QString &kind, const QString &batchFile,
                                   const std::function<void()> &sent)
{
    if (FHooks.showProgress)
        FHooks.showProgress(pending == PendingGroupUpload ? 2 : 3);
    if (refreshWhenExpired(pending))
        return;
    run([&] {
        upload(kind, batchFile);
        if (sent)
            sent();
    });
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
