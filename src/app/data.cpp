#include "app/data.h"

#include "app/cipher.h"
#include "app/ini.h"
#include "app/services.h"
#include "app/text.h"
#include "app/utils.h"

namespace hv {
namespace {

// Personal values that are not valid Base64 read as empty.
QString decodeOrEmpty(const IniFile &ini, const QString &section, const QString &key)
{
    try {
        return DecodeSetting(ini.value(section, key));
    } catch (const Base64Error &) {
        return {};
    }
}

bool parseWholeNumber(const QString &text, qint32 &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

QString SettingsFilePath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/hostvigil.ini");
}

QString PreviousSettingsPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/hostvigil.%ini");
}

void LoadSettings(const QString &programFolder, TSettings &s, TProviderSessionSource *sessions)
{
    const Services &svc = services();
    s = TSettings();
    s.SettingsPath = SettingsFilePath(programFolder);
    const IniFile ini(s.SettingsPath);

    s.GoogleId = decodeOrEmpty(ini, QStringLiteral("Login"), QStringLiteral("GoogleId"));
    const QString suffix = u'@' + svc.GoogleMailDomain;
    if (!s.GoogleId.isEmpty() && !s.GoogleId.contains(suffix, Qt::CaseInsensitive))
        s.GoogleId += suffix;
    s.GooglePw = decodeOrEmpty(ini, QStringLiteral("Login"), QStringLiteral("GooglePw"));

    s.AutoExe = ini.boolValue(QStringLiteral("Environment"), QStringLiteral("AutoExe"), true);
    s.CellPhone = decodeOrEmpty(ini, QStringLiteral("Environment"), QStringLiteral("CellPhone"));
    s.MyPhone = decodeOrEmpty(ini, QStringLiteral("Environment"), QStringLiteral("MyPhone"));

    QString address = decodeOrEmpty(ini, QStringLiteral("Environment"), QStringLiteral("MyAddress"));
    if (!address.contains(u'|')) {
        s.Address = svc.DefaultAddress;
        s.X = svc.DefaultX;
        s.Y = svc.DefaultY;
    } else {
        SplitFirst(QStringLiteral("|"), address, s.Address);
        SplitFirst(QStringLiteral("|"), address, s.Longitude);
        SplitFirst(QStringLiteral("|"), address, s.Latitude);
        SplitFirst(QStringLiteral("|"), address, s.X);
        s.Y = address;
    }

    if (sessions)
        sessions->CreateSessions();

    const int count = ini.intValue(QStringLiteral("SMS"), QStringLiteral("Count"), 0);
    for (int i = 0; i < count; ++i) {
        QString value = decodeOrEmpty(ini, QStringLiteral("SMS"), QStringLiteral("Account%1").arg(i));
        if (value.isEmpty())
            continue;
        TAccountRec account;
        QString field;
        SplitFirst(QStringLiteral("|"), value, field);
        if (!parseWholeNumber(field, account.type))
            continue;
        SplitFirst(QStringLiteral("|"), value, field);
        account.id = text::cutToBytes(field, 30);
        account.password = text::cutToBytes(value, 30);
        if (sessions)
            account.session = sessions->SessionForType(account.type);
        s.Accounts.append(account);
    }
}

bool WriteEnvironmentSetting(const TSettings &settings, const QString &key, const QString &plain)
{
    return IniFile::writeValue(settings.SettingsPath, QStringLiteral("Environment"), key,
                               EncodeSetting(plain));
}

TSettings &Settings()
{
    static TSettings shared;
    return shared;
}

} // namespace hv
