#include "app/services.h"

#include "app/ini.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <utility>

namespace hv {

namespace {

Q_LOGGING_CATEGORY(lcServices, "hv.services")

bool matches(const QString &value, const char *pattern)
{
    // Anchoring makes the pattern cover the whole value; without it, "Vigil2" would pass a test
    // for five letters because part of it matches.
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)))
        .match(value)
        .hasMatch();
}

bool isHttpsUrl(const QString &value)
{
    // Spelled in lower case too: the Google ids and scopes are made from the text of the value.
    const QUrl url(value, QUrl::StrictMode);
    return value.startsWith(QLatin1String("https://")) && url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           !url.hasFragment();
}

// A base that paths are appended to: https, a host, nothing after it but an optional path.
bool isHttpsBase(const QString &value)
{
    // With a query in the base, an appended path would become part of the query instead of the
    // path.
    return isHttpsUrl(value) && !QUrl(value).hasQuery();
}

bool isFiveLetters(const QString &value)
{
    return matches(value, "[A-Za-z]{5}");
}
bool isDecimal(const QString &value)
{
    // Digits are needed on both sides of the point: "-12.5" passes, while "12.", ".5" and "+3" do
    // not.
    return matches(value, "-?[0-9]+(\\.[0-9]+)?");
}
bool isHostAndPort(const QString &value)
{
    return matches(value, "[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?");
}
bool isPrintable(const QString &value)
{
    // Visible ASCII only, so blanks, control characters and an empty value are refused.
    return matches(value, "[\\x21-\\x7e]+");
}

QString withoutTrailingSlash(QString value)
{
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

class Overrides {
public:
    explicit Overrides(const IniFile &ini) : FIni(ini) {}

    // Replaces `target` with the file's value when it is present and passes the check.
    void take(const char *section, const char *key, QString &target,
              const std::function<bool(const QString &)> &valid)
    {
        // An absent key keeps the default silently; a value of the wrong form keeps it too, but
        // with a warning.
        const QString s = QLatin1String(section), k = QLatin1String(key);
        if (!FIni.contains(s, k))
            return;
        const QString value = FIni.value(s, k);
        if (valid(value))
            target = value;
        else
            qCWarning(lcServices, "services.ini: ignoring [%s] %s, which does not have the expected form",
                      section, key);
    }

private:
    // Held by reference, so the IniFile must outlive this object; load declares it first for that
    // reason.
    const IniFile &FIni;
};

Services &current()
{
    // Created on first use, so services() gives the built-in values even before anything has been
    // loaded.
    static Services values = Services::builtIn();
    return values;
}

} // namespace

Services Services::builtIn()
{
    Services s;
    s.GeocoderHost = QStringLiteral("https://apis.daum.net");
    // Placeholder; the operator supplies the real key in services.ini.
    s.GeocoderApiKey = QStringLiteral("0000000000000000000000000000000000000000");
    s.MapHost = QStringLiteral("https://map.daum.net");
    s.ExchangeHost = QStringLiteral("https://finance.daum.net");
    s.WeatherHost = QStringLiteral("https://weather.daum.net");
    s.DictionaryHost = QStringLiteral("https://dic.naver.com");
    s.PostOfficeHost = QStringLiteral("https://www.epost.go.kr");
    s.DownloadUserAgent = QStringLiteral("Vigil");
    s.CipherKeyText = QStringLiteral("HvKey");
    s.DefaultAddress = QStringLiteral("서울특별시 중구 세종대로 110");
    s.DefaultX = QStringLiteral("497656");
    s.DefaultY = QStringLiteral("1130055");
    s.GoogleMailDomain = QStringLiteral("gmail.com");
    s.GoogleAccountsHost = QStringLiteral("https://accounts.google.com");
    s.GoogleAuthUrl = QStringLiteral("https://accounts.google.com/o/oauth2/auth");
    s.GoogleTokenUrl = QStringLiteral("https://accounts.google.com/o/oauth2/token");
    s.GoogleContactsHost = QStringLiteral("https://www.google.com");
    s.SktPortalHost = QStringLiteral("www.tworld.co.kr");
    s.SktMessageHost = QStringLiteral("sms.tworld.co.kr");
    s.SktWebZoneHost = QStringLiteral("www.tworld.co.kr");
    s.SktDomain = QStringLiteral("tworld.co.kr");
    s.KtPortalHost = QStringLiteral("www.olleh.com");
    s.KtLoginHost = QStringLiteral("login.olleh.com");
    s.KtZoneHost = QStringLiteral("zone.olleh.com");
    s.KtMobileMmsHost = QStringLiteral("mms.olleh.com");
    s.KtZoneMmsHost = QStringLiteral("zonemms.olleh.com");
    s.KtPortalDomain = QStringLiteral("olleh.com");
    s.ChollianMobileHost = QStringLiteral("mobile.chol.com");
    s.ChollianMemberHost = QStringLiteral("member.chol.com");
    s.MapExampleHost = QStringLiteral("dna.daum.net");
    // No OAuth client is built in: the operator registers one and puts it in services.ini.
    s.RequestTimeoutMs = 30000;
    return s;
}

Services Services::load(const QString &programFolder)
{
    Services s = builtIn();
    const QString path = ServicesFilePath(programFolder);
    if (!QFileInfo::exists(path))
        return s;
    const IniFile ini(path);
    Overrides o(ini);

    o.take("Geocoder", "Host", s.GeocoderHost, isHttpsBase);
    o.take("Geocoder", "ApiKey", s.GeocoderApiKey,
           [](const QString &v) { return matches(v, "[0-9A-Fa-f]{40}"); });
    o.take("Map", "Host", s.MapHost, isHttpsBase);
    o.take("Links", "Exchange", s.ExchangeHost, isHttpsBase);
    o.take("Links", "Weather", s.WeatherHost, isHttpsBase);
    o.take("Links", "Dictionary", s.DictionaryHost, isHttpsBase);
    o.take("Links", "PostOffice", s.PostOfficeHost, isHttpsBase);
    o.take("Download", "UserAgent", s.DownloadUserAgent, isFiveLetters);
    o.take("Download", "TemplateWorkbookUrl", s.TemplateWorkbookUrl,
           [](const QString &v) { return v.isEmpty() || isHttpsUrl(v); });
    o.take("Cipher", "KeyText", s.CipherKeyText, isFiveLetters);
    o.take("Address", "Default", s.DefaultAddress, [](const QString &v) { return !v.isEmpty(); });
    o.take("Address", "X", s.DefaultX, isDecimal);
    o.take("Address", "Y", s.DefaultY, isDecimal);
    o.take("Google", "MailDomain", s.GoogleMailDomain,
           [](const QString &v) { return matches(v, "[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+"); });
    o.take("Google", "AccountsHost", s.GoogleAccountsHost, isHttpsBase);
    o.take("Google", "AuthUrl", s.GoogleAuthUrl, isHttpsBase);
    o.take("Google", "TokenUrl", s.GoogleTokenUrl, isHttpsBase);
    o.take("Google", "ContactsHost", s.GoogleContactsHost, isHttpsBase);
    o.take("Google", "ClientId", s.GoogleClientId, isPrintable);
    o.take("Google", "ClientSecret", s.GoogleClientSecret, isPrintable);

    const std::pair<const char *, QString Services::*> carriers[] = {
        {"SktPortalHost", &Services::SktPortalHost},
        {"SktMessageHost", &Services::SktMessageHost},
        {"SktWebZoneHost", &Services::SktWebZoneHost},
        {"SktDomain", &Services::SktDomain},
        {"KtPortalHost", &Services::KtPortalHost},
        {"KtLoginHost", &Services::KtLoginHost},
        {"KtZoneHost", &Services::KtZoneHost},
        {"KtMobileMmsHost", &Services::KtMobileMmsHost},
        {"KtZoneMmsHost", &Services::KtZoneMmsHost},
        {"KtPortalDomain", &Services::KtPortalDomain},
        {"ChollianMobileHost", &Services::ChollianMobileHost},
        {"ChollianMemberHost", &Services::ChollianMemberHost},
        {"MapExampleHost", &Services::MapExampleHost},
    };
    for (const auto &[key, member] : carriers)
        o.take("Carriers", key, s.*member, isHostAndPort);

    QString certificate;
    o.take("Network", "TrustedCertificate", certificate, [](const QString &) { return true; });
    if (!certificate.isEmpty())
        s.TrustedCertificateFile = QDir(programFolder).absoluteFilePath(certificate);

    // Positive milliseconds; anything else leaves the built-in value.
    const auto takeMs = [&ini](const char *section, const char *key, int &value) {
        const QString sec = QString::fromLatin1(section), k = QString::fromLatin1(key);
        if (!ini.contains(sec, k))
            return;
        const int ms = ini.intValue(sec, k, value);
        if (ms > 0)
            value = ms;
        else
            qCWarning(lcServices, "services.ini: ignoring [%s] %s, which is not positive", section, key);
    };
    takeMs("Network", "TimeoutMs", s.RequestTimeoutMs);
    takeMs("Monitor", "ProbeTimeoutMs", s.ProbeTimeoutMs);

    s.GeocoderHost = withoutTrailingSlash(s.GeocoderHost);
    s.MapHost = withoutTrailingSlash(s.MapHost);
    for (QString *host : {&s.ExchangeHost, &s.WeatherHost, &s.DictionaryHost, &s.PostOfficeHost})
        *host = withoutTrailingSlash(*host);
    s.GoogleAccountsHost = withoutTrailingSlash(s.GoogleAccountsHost);
    s.GoogleContactsHost = withoutTrailingSlash(s.GoogleContactsHost);
    return s;
}

QString ServicesFilePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("services.ini"));
}

const Services &services()
{
    return current();
}

void LoadServices(const QString &programFolder)
{
    // The loaded value starts from the built-in one, so a second call drops earlier overrides and
    // anything given to SetServices.
    current() = Services::load(programFolder);
}

void SetServices(const Services &values)
{
    // Values are taken as given; the form checks and slash trimming happen only in load.
    current() = values;
}

} // namespace hv
