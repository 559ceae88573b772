/*
 * Blocking web requests, and the two-step address look-up built on them. FetchText and
 * DownloadToFile both go through httpGet, which checks the address, sends one GET and hands the
 * reply to WaitForReply; that runs a nested event loop until the reply has finished, then copies
 * out the outcome. Text answers are normalised in a fixed order: line ends, trimming, reduction to
 * the local code page, end markers. Geocode chains two FetchText calls, feeding the longitude and
 * latitude of the first answer into the second request.
 */
#include "app/net.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace hv {

namespace {

Q_LOGGING_CATEGORY(lcNet, "hv.net")

// Whitespace and control characters, the way the program trims everywhere.
QString trimControls(const QString &text)
{
    // Strips U+0000 to U+0020 only, so NUL and other control characters go while wide Unicode
    // blanks stay. For an all-blank text begin reaches the end and the result is empty.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) <= QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) <= QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// The body as lines (CR LF, LF or CR end a line), each followed by CR LF.
QByteArray joinLinesCrLf(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + body.size() / 16);
    qsizetype start = 0;
    const qsizetype n = body.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && body.at(end) != '\r' && body.at(end) != '\n')
            ++end;
        out.append(body.constData() + start, end - start);
        out.append("\r\n");
        // Steps over the CR of a CR LF pair, so that start lands behind the LF. Without this each
        // pair would count as two line ends and add an empty line.
        if (end < n && body.at(end) == '\r' && end + 1 < n && body.at(end + 1) == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

// One blocking GET. True, with the body, for a 2xx answer within the size limit and the timeout.
bool httpGet(const QString &address, const Services &settings, const QByteArray &userAgent, qint64 maxBytes,
             QByteArray &body)
{
    body.clear();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;

    // The manager must outlive the reply it creates; WaitForReply has deleted the reply before
    // this goes out of scope.
    QNetworkAccessManager manager;
    // Redirects are followed only while they stay on https.
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(10);
    request.setSslConfiguration(ServiceTlsConfiguration(settings));
    if (!userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);

    // Idle mode stays off, so the timeout covers the whole transfer, however steadily bytes
    // arrive.
    const TBlockingAnswer answer = WaitForReply(manager.get(request), maxBytes, settings.RequestTimeoutMs);
    body = answer.body;
    const bool ok = answer.ok();
    if (!ok) {
        // The address may carry a key; only the host is named.
        qCDebug(lcNet) << "request to" << url.host() << "failed:" << answer.status << answer.error
                       << (answer.tooLarge ? "too large" : "") << (answer.timedOut ? "timed out" : "");
        // An error page or a partly received body must not reach the caller as an answer.
        body.clear();
    }
    return ok;
}

// Accepts "127" and "-0.5"; refuses empty text, "+3", ".5" and exponents such as "1e5".
bool isDecimal(const QString &value)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return decimal.match(value).hasMatch();
}

// A JSON member holding a number, or a number written as text; empty otherwise.
QString decimalText(const QJsonValue &value)
{
    QString text;
    // Format 'f' never writes an exponent: 0.00001 stays "0.00001", where 'g' would give "1e-05",
    // which isDecimal refuses.
    if (value.isDouble())
        text = QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    else if (value.isString())
        text = value.toString().trimmed();
    return isDecimal(text) ? text : QString();
}

// Takes the count as a number or as text, 3 or "3". A missing member or unreadable text gives 0,
// which Geocode treats as nothing found.
qint64 integerOf(const QJsonValue &value)
{
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    return 0;
}

// The text after `key` up to the next blank (or the end).
QString valueAfter(const QString &text, const QString &key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype begin = at + key.size();
    const qsizetype blank = text.indexOf(QLatin1Char(' '), begin);
    // A length of -1 makes mid() take everything to the end. With key "x=", the text "x=500
    // y=1100" gives "500".
    return text.mid(begin, blank < 0 ? -1 : blank - begin);
}

// The target is assigned only when the whole text parses and its top level is an object; an array
// is refused.
bool parseObject(const QString &answer, QJsonObject &object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

} // namespace

TBlockingAnswer WaitForReply(QNetworkReply *reply, qint64 maxBytes, int timeoutMs, bool idle)
{
    TBlockingAnswer answer;
    QEventLoop loop;
    QTimer deadline;
    if (idle) {
        // Starting a running timer begins its interval again. With 30000 ms and progress every 10
        // s the deadline never fires, whereas without idle the same transfer is cut after 30 s.
        auto alive = [&deadline, timeoutMs] { deadline.start(timeoutMs); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, &deadline, alive);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &deadline, alive);
    }
    // Reading while data arrives lets the limit stop a transfer midway. Exactly maxBytes is still
    // accepted. The flag is set before abort(), so that later signals add nothing to the body.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (answer.tooLarge)
            return;
        answer.body += reply->readAll();
        if (answer.body.size() > maxBytes) {
            answer.tooLarge = true;
            reply->abort();
        }
    });
    // Normal completion, network errors and both aborts leave the loop this way, because abort()
    // also emits finished().
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.setSingleShot(true);
    // An aborted reply reports a cancelled operation whatever the cause, so the flag is what tells
    // a timeout apart.
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        answer.timedOut = true;
        reply->abort();
    });
    deadline.start(timeoutMs);
    // The caller waits, as it would for a synchronous request; clicks and keys wait with it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    // A reply that had finished before the call never entered the loop, so its bytes are still
    // buffered here. An aborted reply is closed and must not be read. This read bypasses the
    // handler above, hence the second size check.
    if (!answer.tooLarge && reply->isOpen())
        answer.body += reply->readAll();
    answer.tooLarge = answer.tooLarge || answer.body.size() > maxBytes;
    // Without an HTTP response the attribute is empty and the status becomes 0, which ok() counts
    // as a failure.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.error = reply->error();
    // Status, reason and error have to be read before this. Deleting the reply also drops the
    // handlers that refer to the local variables.
    delete reply;
    return answer;
}

QSslConfiguration ServiceTlsConfiguration(const Services &settings)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.TrustedCertificateFile.isEmpty()) {
        // Setting CAs stops the on-demand loading of the system's, so they are listed explicitly.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // fromPath gives an empty list when the file yields no certificate, which leaves just the
        // system's.
        tls.setCaCertificates(system + QSslCertificate::fromPath(settings.TrustedCertificateFile, QSsl::Pem));
    }
    return tls;
}

QString EncodeQueryValue(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    static const QByteArray kept = QByteArrayLiteral("*@._-$!'()");
    QString out;
    // Works on UTF-8 bytes, not characters: "가" becomes "%ea%b0%80". The unsigned byte matters,
    // since a negative char would index outside hex. A literal "+" becomes "%2b" and so stays
    // distinct from a blank.
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kept.contains(c)) {
            out += QLatin1Char(c);
        } else if (byte == ' ') {
            // Form encoding gives "+", which then becomes "%20".
            out += QLatin1String("%20");
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 15]);
        }
    }
    return out;
}

QString CleanResponseText(const QByteArray &bytes)
{
    const QString trimmed = trimControls(QString::fromUtf8(bytes));
    // What the local code page cannot hold becomes "?"; a byte order mark thus leads with one.
    QString local = text::fromCp949(text::toCp949(trimmed));
    // At most one character goes at each end, and trimming is not repeated: "?abc |" ends as "abc
    // " with its blank.
    if (local.startsWith(QLatin1Char('?')))
        local.remove(0, 1);
    if (local.endsWith(QLatin1Char('|')))
        local.chop(1);
    return local;
}

QString FetchText(const QString &url, const Services &settings)
{
    QByteArray body;
    if (!httpGet(url, settings, QByteArray(), MaxTextAnswerBytes, body))
        return QString();
    // The CR LF added after the last line is trimmed off again, so "a\nb\n" ends as "a", CR LF,
    // "b".
    return CleanResponseText(joinLinesCrLf(body));
}

bool DownloadToFile(const QString &url, const QString &fileName, const Services &settings)
{
    QByteArray body;
    if (!httpGet(url, settings, settings.DownloadUserAgent.toLatin1(), MaxDownloadBytes, body))
        return false;
    // The file is touched only once the complete body is in memory.
    return files::writeAtomic(fileName, body);
}

GeoPosition Geocode(const QString &address, const Services &settings)
{
    const QString apiKey = QStringLiteral("apikey=") + settings.GeocoderApiKey;
    QString text = trimControls(address);
    // Each blank counts: "A B C D" is tried first, then "A B C"; "A B" has one blank left and ends
    // the loop. An address with fewer than two blanks is never requested. Each retry is another
    // blocking request.
    while (text.count(QLatin1Char(' ')) >= 2) {
        const QString found =
            FetchText(settings.GeocoderHost + QStringLiteral("/local/geo/addr2coord?") + apiKey +
                          QStringLiteral("&q=") + EncodeQueryValue(text) + QStringLiteral("&output=json"),
                      settings);
        // A failed fetch gives empty text and ends the look-up here; only a well-formed answer
        // with a count of 0 leads to a shorter address.
        if (!found.contains(QLatin1String("channel")))
            return {};
        QJsonObject answer;
        if (!parseObject(found, answer) || !answer.value(QLatin1String("channel")).isObject())
            return {};
        const QJsonObject channel = answer.value(QLatin1String("channel")).toObject();
        if (integerOf(channel.value(QLatin1String("totalCount"))) <= 0) {
            text.truncate(text.lastIndexOf(QLatin1Char(' ')));
            continue;
        }

        const QJsonArray items = channel.value(QLatin1String("item")).toArray();
        if (items.isEmpty())
            return {};
        const QJsonObject first = items.first().toObject();
        // decimalText also accepts numbers written as text, and its check lets both values go into
        // the next address without encoding.
        const QString longitude = decimalText(first.value(QLatin1String("lng")));
        const QString latitude = decimalText(first.value(QLatin1String("lat")));
        if (longitude.isEmpty() || latitude.isEmpty())
            return {};

        QString coordinates =
            FetchText(settings.GeocoderHost + QStringLiteral("/local/geo/transcoord?") + apiKey +
                          QStringLiteral("&x=") + longitude + QStringLiteral("&y=") + latitude +
                          QStringLiteral("&fromCoord=WGS84&toCoord=congnamul"),
                      settings);
        QString x, y;
        // The second answer may be JSON or markup. An empty text from a failed fetch has no "<",
        // so it takes this branch and fails to parse.
        if (!coordinates.contains(QLatin1Char('<'))) {
            QJsonObject planar;
            if (!parseObject(coordinates, planar))
                return {};
            x = decimalText(planar.value(QLatin1String("x")));
            y = decimalText(planar.value(QLatin1String("y")));
        } else {
            // Removing the quotes first lets valueAfter return bare numbers: "<p x='500' y='1100'
            // />" gives "500" and "1100".
            coordinates.remove(QLatin1Char('\''));
            x = valueAfter(coordinates, QStringLiteral("x="));
            y = valueAfter(coordinates, QStringLiteral("y="));
        }
        // The coordinates end up in stored records and in map addresses: numbers only.
        if (!isDecimal(x) || !isDecimal(y))
            return {};
        return {longitude, latitude, x, y};
    }
    return {};
}

} // namespace hv
