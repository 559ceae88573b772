#include "mockgoogle.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace hv::test {

namespace {

// Batch elements are told apart by these namespace URIs, so a client may choose its own prefixes.
const QString NsAtom = QStringLiteral("http://www.w3.org/2005/Atom");
const QString NsGd = QStringLiteral("http://schemas.google.com/g/2005");
const QString NsContact = QStringLiteral("http://schemas.google.com/contact/2008");
const QString NsBatch = QStringLiteral("http://schemas.google.com/gdata/batch");

QString lastPart(const QString &id)
{
    return id.mid(id.lastIndexOf(u'/') + 1);
}

// Splits at the first '=' and decodes the value only, so "code=4%2Fcode1" gives "4/code1". A '+'
// stays a plus, a pair without a name or without '=' is dropped, and the last of several equal
// names wins.
QHash<QString, QString> formOf(const QByteArray &body)
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromUtf8(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return out;
}

MockReply xml(const QByteArray &body)
{
    return MockReply::ok(body, "application/atom+xml; charset=UTF-8");
}

const QString FeedNamespaces = QStringLiteral("xmlns='http://www.w3.org/2005/Atom' "
                                              "xmlns:gContact='http://schemas.google.com/contact/2008' "
                                              "xmlns:batch='http://schemas.google.com/gdata/batch' "
                                              "xmlns:gd='http://schemas.google.com/g/2005'");

// The entry's own XML without what only the batch needs (its batch elements and its id) and what
// the feed writes itself (the title).
QString storedInner(QString inner)
{
    static const QRegularExpression batchOnly(
        QStringLiteral("<batch:[a-z]+[^>]*/>|<batch:id>[^<]*</batch:id>|<id>[^<]*</id>|<title[^>]*/>|"
                       "<title[^>]*>[^<]*</title>"));
    return inner.remove(batchOnly).trimmed();
}

} // namespace

MockGoogle::MockGoogle(QString account) : FAccount(std::move(account))
{
    signedInAccount = FAccount;
    const QString escaped = QString(FAccount).replace(u'@', QStringLiteral("%40"));
    FServer.route(QStringLiteral("/o/oauth2/auth"), [this](const RecordedRequest &) {
        return MockReply::ok(
            "<html><body><form id=\"approve\" method=\"get\" action=\"/o/oauth2/approval\">"
            "<button id=\"submit_approve_access\" type=\"submit\" autofocus "
            "style=\"position:fixed;left:0;top:0;width:100%;height:100%\">Allow</button></form>"
            "</body></html>",
            "text/html; charset=utf-8");
    });
    FServer.route(QStringLiteral("/o/oauth2/approval"), [this](const RecordedRequest &) {
        const QString page =
            QStringLiteral("<html><head><title>Success code=%1</title></head><body><p>%2</p>"
                           "<input id=\"code\" type=\"text\" readonly value=\"%1\"></body></html>")
                .arg(issueCode(), signedInAccount.toHtmlEscaped());
        return MockReply::ok(page.toUtf8(), "text/html; charset=utf-8");
    });
    FServer.route(QStringLiteral("/o/oauth2/token"), [this](const RecordedRequest &r) { return token(r); });
    FServer.route(QStringLiteral("/m8/feeds/groups/%1/full").arg(FAccount),
                  [this](const RecordedRequest &r) { return feed(r, false); });
    FServer.route(QStringLiteral("/m8/feeds/contacts/%1/full").arg(FAccount),
                  [this](const RecordedRequest &r) { return feed(r, true); });
    FServer.route(QStringLiteral("/m8/feeds/groups/%1/full/batch").arg(FAccount),
                  [this](const RecordedRequest &r) { return batch(r, false); });
    FServer.route(QStringLiteral("/m8/feeds/contacts/%1/full/batch").arg(FAccount),
                  [this](const RecordedRequest &r) { return batch(r, true); });
    Q_UNUSED(escaped);
}

hv::Services MockGoogle::services() const
{
    hv::Services s = hv::Services::builtIn();
    s.GoogleAccountsHost = baseUrl();
    s.GoogleAuthUrl = baseUrl() + QStringLiteral("/o/oauth2/auth");
    s.GoogleTokenUrl = baseUrl() + QStringLiteral("/o/oauth2/token");
    s.GoogleContactsHost = baseUrl();
    s.GoogleClientId = clientId();
    s.GoogleClientSecret = clientSecret();
    s.TrustedCertificateFile = MockServer::caCertificatePath();
    return s;
}

// Differs from the feed's own path in three ways: http for https, "%40" for '@', and "base" for
// "full". Account "a@b" with kind "groups" and id "6" ends in "/m8/feeds/groups/a%40b/base/6".
QString MockGoogle::feedId(const QString &kind, const QString &id) const
{
    QString base = baseUrl();
    base.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    return base + QStringLiteral("/m8/feeds/") + kind + u'/' +
           QString(FAccount).replace(u'@', QStringLiteral("%40")) + QStringLiteral("/base/") + id;
}

// Codes, refresh tokens and access tokens share one counter, so no value comes twice. A first
// sign-in gives code1, refresh2 and access3, and the next renewal gives access4.
QString MockGoogle::issueCode()
{
    const QString code = QStringLiteral("4/code%1").arg(++FIssued);
    FCodes.insert(code);
    return code;
}

// Counts what was asked, refused requests included, because it reads the recorded bodies and not
// the answers.
int MockGoogle::tokenGrants(const QString &grantType) const
{
    int n = 0;
    for (const RecordedRequest &r : FServer.requestsTo(QStringLiteral("/o/oauth2/token")))
        if (formOf(r.body).value(QStringLiteral("grant_type")) == grantType)
            ++n;
    return n;
}

MockReply MockGoogle::token(const RecordedRequest &r)
{
    const QHash<QString, QString> form = formOf(r.body);
    if (r.method != "POST" || form.value(QStringLiteral("client_id")) != clientId() ||
        form.value(QStringLiteral("client_secret")) != clientSecret())
        return MockReply::error(401);
    const QString grant = form.value(QStringLiteral("grant_type"));
    QJsonObject answer;
    if (grant == QLatin1String("authorization_code")) {
        // The code is removed before the redirect address is compared, so a request with a wrong
        // address uses it up too.
        if (!FCodes.remove(form.value(QStringLiteral("code"))) ||
            form.value(QStringLiteral("redirect_uri")) != QLatin1String("urn:ietf:wg:oauth:2.0:oob"))
            return MockReply::error(400);
        FRefresh = QStringLiteral("1/refresh%1").arg(++FIssued);
        answer.insert(QStringLiteral("refresh_token"), FRefresh);
    } else if (grant == QLatin1String("refresh_token")) {
        // Before the first sign-in FRefresh is empty and would equal the value of a missing field,
        // hence the check for empty.
        if (FRefresh.isEmpty() || form.value(QStringLiteral("refresh_token")) != FRefresh)
            return MockReply::error(400);
    } else {
        return MockReply::error(400);
    }
    // Older access tokens stay valid beside the new one. expires_in is only told to the client;
    // tokens stop working when expireAccessTokens() clears the set.
    FLastAccess = QStringLiteral("ya29.access%1").arg(++FIssued);
    FAccessTokens.insert(FLastAccess);
    answer.insert(QStringLiteral("access_token"), FLastAccess);
    answer.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    answer.insert(QStringLiteral("expires_in"), expiresIn);
    return MockReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

bool MockGoogle::authorised(const RecordedRequest &r) const
{
    // Header names are looked up in lower case. The 7 skips "Bearer ", and a missing version
    // header is refused just like a bad token.
    const QByteArray auth = r.headers.value("authorization");
    return auth.startsWith("Bearer ") && FAccessTokens.contains(QString::fromUtf8(auth.mid(7))) &&
           r.headers.value("gdata-version") == "3.0";
}

MockReply MockGoogle::feed(const RecordedRequest &r, bool contactsFeed)
{
    if (!authorised(r))
        return MockReply::error(401);
    if (contactsFeed && contactFeedStatus)
        return MockReply::error(contactFeedStatus);
    QString out = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><feed %2>"
                                 "<id>%1</id><title type='text'>feed</title>")
                      .arg(FAccount, FeedNamespaces);
    if (contactsFeed) {
        for (const Contact &c : contacts)
            out += QStringLiteral("<entry><id>%1</id><title type='text'></title>%2</entry>")
                       .arg(feedId(QStringLiteral("contacts"), c.id), c.inner);
    } else {
        for (const Group &g : groups)
            out += QStringLiteral("<entry><id>%1</id><title type='text'>%2</title>%3</entry>")
                       .arg(feedId(QStringLiteral("groups"), g.id), g.title.toHtmlEscaped(),
                            g.system ? QStringLiteral("<gContact:systemGroup id='Contacts'/>") : QString());
    }
    out += QStringLiteral("</feed>");
    MockReply reply = xml(out.toUtf8());
    lastFeedBytes = reply.body.size();
    reply.trickleMs = trickleMs;
    reply.trickleBytes = trickleBytes;
    return reply;
}

MockReply MockGoogle::batch(const RecordedRequest &r, bool contactsBatch)
{
    if (!authorised(r) || r.method != "POST" || r.headers.value("if-match") != "*" ||
        !r.headers.value("content-type").startsWith("application/atom+xml"))
        return MockReply::error(401);
    batchBodies << r.body;
    if (contactsBatch && failContactBatch == contactBatches.size()) {
        contactBatches << Batch();
        return MockReply::error(failStatus);
    }
    const QString document = QString::fromUtf8(r.body);
    Batch entries;
    QStringList inners;
    QXmlStreamReader xml(document);
    BatchEntry *e = nullptr;
    qint64 innerStart = 0;
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (e && depth == 1 && xml.name() == QLatin1String("entry")) {
                const qint64 end = xml.characterOffset() - qint64(xml.qualifiedName().size()) - 3;
                inners << document.mid(innerStart, end - innerStart);
                e = nullptr;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView ns = xml.namespaceUri(), name = xml.name();
        if (ns == NsAtom && name == QLatin1String("entry") && depth == 2) {
            entries << BatchEntry();
            e = &entries.last();
            innerStart = xml.characterOffset();
        } else if (!e) {
            continue;
        } else if (ns == NsBatch && name == QLatin1String("operation")) {
            e->operation = xml.attributes().value(QStringLiteral("type")).toString();
        } else if (ns == NsBatch && name == QLatin1String("id")) {
            e->batchId = xml.readElementText();
            --depth;
        } else if (ns == NsAtom && name == QLatin1String("id")) {
            e->id = lastPart(xml.readElementText());
            --depth;
        } else if (ns == NsAtom && name == QLatin1String("title")) {
            e->title = xml.readElementText();
            --depth;
        } else if (ns == NsAtom && name == QLatin1String("content")) {
            e->content = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("fullName")) {
            e->fullName = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("givenName")) {
            e->givenName = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("familyName")) {
            e->familyName = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("phoneNumber")) {
            e->phones << xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("orgName")) {
            e->orgName = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("orgTitle")) {
            e->orgTitle = xml.readElementText();
            --depth;
        } else if (ns == NsGd && name == QLatin1String("email")) {
            if (e->email.isEmpty())
                e->email = xml.attributes().value(QStringLiteral("address")).toString();
        } else if (ns == NsContact && name == QLatin1String("groupMembershipInfo")) {
            e->groups << lastPart(xml.attributes().value(QStringLiteral("href")).toString());
        }
    }
    if (xml.hasError() || inners.size() != entries.size())
        return MockReply::error(400);
    const int batchNumber = int((contactsBatch ? contactBatches : groupBatches).size());
    (contactsBatch ? contactBatches : groupBatches) << entries;
    const int stopAt = contactsBatch && interruptContactBatch == batchNumber ? interruptAfter : -1;
    const QString kind = contactsBatch ? QStringLiteral("contacts") : QStringLiteral("groups");

    // One answer entry per entry handled, with its status, as the batch feed answers.
    QString answer = QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><feed %1>").arg(FeedNamespaces);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (stopAt >= 0 && i >= stopAt) {
            answer += QStringLiteral("<batch:interrupted reason='Timed out' success='%1' failures='0' parsed='%1'/>")
                          .arg(stopAt);
            break;
        }
        const BatchEntry &b = entries[i];
        const bool refused = rejectedIds.contains(b.id);
        QString id = b.id;
        if (!refused) {
            // The account as Google keeps it.
            if (contactsBatch) {
                auto at = std::find_if(contacts.begin(), contacts.end(), [&](const Contact &c) { return c.id == b.id; });
                if (b.operation == QLatin1String("insert")) {
                    id = QStringLiteral("new%1").arg(++FNewIds);
                    contacts << Contact{id, storedInner(inners[i])};
                } else if (b.operation == QLatin1String("update") && at != contacts.end()) {
                    at->inner = storedInner(inners[i]);
                } else if (b.operation == QLatin1String("delete") && at != contacts.end()) {
                    contacts.erase(at);
                }
            } else {
                auto at = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.id == b.id; });
                if (b.operation == QLatin1String("insert")) {
                    id = QStringLiteral("newgroup%1").arg(++FNewIds);
                    groups << Group{id, b.title, false};
                } else if (b.operation == QLatin1String("update") && at != groups.end()) {
                    at->title = b.title;
                } else if (b.operation == QLatin1String("delete") && at != groups.end()) {
                    groups.erase(at);
                }
            }
        }
        answer += QStringLiteral("<entry><batch:id>%1</batch:id><batch:operation type='%2'/>"
                                 "<batch:status code='%3' reason='%4'/>%5</entry>")
                      .arg(b.batchId.toHtmlEscaped(), b.operation,
                           refused ? QStringLiteral("404") : QStringLiteral("200"),
                           refused ? QStringLiteral("Not Found") : QStringLiteral("Success"),
                           id.isEmpty() || refused ? QString()
                                                   : QStringLiteral("<id>%1</id>").arg(feedId(kind, id)));
    }
    answer += QStringLiteral("</feed>");
    return MockReply::ok(answer.toUtf8(), "application/atom+xml; charset=UTF-8");
}

QStringList MockGoogle::facts(const Contact &contact)
{
    QStringList out;
    QXmlStreamReader xml(QStringLiteral("<entry %1>%2</entry>").arg(FeedNamespaces, contact.inner));
    QStringList path;
    QString text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QStringList attributes;
            for (const QXmlStreamAttribute &a : xml.attributes())
                attributes << a.name().toString() + u'=' + a.value().toString();
            attributes.sort();
            path << xml.name().toString() + u'[' + attributes.join(u',') + u']';
            text.clear();
        } else if (token == QXmlStreamReader::Characters) {
            text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.size() > 1)
                out << path.mid(1).join(u'/') + QStringLiteral(" = ") + text.trimmed();
            path.removeLast();
            text.clear();
        }
    }
    out.sort();
    return out;
}

QHash<QString, QStringList> MockGoogle::accountFacts() const
{
    QHash<QString, QStringList> out;
    for (const Contact &c : contacts)
        out.insert(c.id, facts(c));
    return out;
}

} // namespace hv::test
