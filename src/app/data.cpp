#include "app/data.h"

#include "app/cipher.h"
#include "app/fileio.h"
#include "app/ini.h"
#include "app/services.h"
#include "app/text.h"
#include "app/utils.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace hv {
namespace {

const QString Login = QStringLiteral("Login");
const QString Environment = QStringLiteral("Environment");
const QString Sms = QStringLiteral("SMS");
const QString Group = QStringLiteral("Group");
const QString Count = QStringLiteral("Count");

// Names made for every group and store of a network of a hundred thousand: joined, not formatted.
QString numbered(QLatin1String prefix, int n)
{
    return prefix + QString::number(n);
}

QString memberSection(int group)
{
    return numbered(QLatin1String("Member"), group);
}

QString storeSection(int store)
{
    return numbered(QLatin1String("Store"), store);
}

QString unitKey(int store)
{
    return numbered(QLatin1String("Unit"), store);
}

QString accountKey(int index)
{
    return numbered(QLatin1String("Account"), index);
}

// Personal values that are not valid Base64 read as empty.
QString decodeOrEmpty(const IniFile &ini, const QString &section, const QString &key)
{
    try {
        return DecodeSetting(ini.value(section, key));
    } catch (const Base64Error &) {
        return {};
    }
}

// False for text that is not a decimal number within 32 bits; blanks around it are allowed.
bool parseWholeNumber(const QString &text, qint32 &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// A count read from the file, bounded; `damaged` is set when it lay past the bound.
int boundedCount(const IniFile &ini, const QString &section, int limit, bool &damaged)
{
    const int count = ini.intValue(section, Count, 0);
    // With a limit of 5, a count of 8 gives 5 and sets damaged; a count of -2 gives 0 and leaves
    // it alone. The flag is never cleared here, so one variable can collect several checks.
    if (count > limit)
        damaged = true;
    return std::clamp(count, 0, limit);
}

bool refuseUnreadable(const IniFile &ini, QString *error)
{
    // True means the caller must stop: saving now would replace contents that were never taken in.
    if (ini.isReadable())
        return false;
    if (error)
        *error =
            QStringLiteral("%1 파일을 읽을 수 없어 저장하지 않았습니다: %2").arg(ini.path(), ini.readError());
    return true;
}

void putAddress(IniFile &ini, const TSettings &s)
{
    // The order must match the splitting in readSharedFrom. Even an empty address leaves the marks
    // in the value, which is how the reader tells a saved address from none.
    const QStringList parts{s.Address, s.Longitude, s.Latitude, s.X, s.Y};
    ini.setValue(Environment, QStringLiteral("MyAddress"), EncodeSetting(parts.join(u'|')));
}

void putAccounts(IniFile &ini, const TSettings &s)
{
    // The old count has to be read before it is overwritten, as it tells which keys to remove:
    // going from 3 accounts to 1 removes Account1 and Account2.
    const int previous = std::clamp(ini.intValue(Sms, Count, 0), 0, MaxSettingsAccounts);
    const int count = static_cast<int>(s.Accounts.size());
    ini.setInt(Sms, Count, count);
    for (int i = 0; i < count; ++i) {
        const TAccountRec &a = s.Accounts[i];
        ini.setValue(Sms, accountKey(i),
                     EncodeSetting(QString::number(a.type) + u'|' + a.id + u'|' + a.password));
    }
    // A removed account's password must not stay behind in the file.
    for (int i = count; i < previous; ++i)
        ini.removeKey(Sms, accountKey(i));
}

// Touches only the keys of the flagged parts, so write() can save one setting without disturbing
// others in the file.
void putParts(IniFile &ini, const TSettings &s, SettingsParts parts)
{
    if (parts & SettingsPart::GoogleAccount) {
        ini.setValue(Login, QStringLiteral("GoogleId"), EncodeSetting(s.GoogleId));
        ini.setValue(Login, QStringLiteral("GooglePw"), EncodeSetting(s.GooglePw));
    }
    if (parts & SettingsPart::AutoExe)
        ini.setBool(Environment, QStringLiteral("AutoExe"), s.AutoExe);
    if (parts & SettingsPart::CellPhone)
        ini.setValue(Environment, QStringLiteral("CellPhone"), EncodeSetting(s.CellPhone));
    if (parts & SettingsPart::MyPhone)
        ini.setValue(Environment, QStringLiteral("MyPhone"), EncodeSetting(s.MyPhone));
    if (parts & SettingsPart::MyAddress)
        putAddress(ini, s);
    if (parts & SettingsPart::Accounts)
        putAccounts(ini, s);
}

void readSharedFrom(const IniFile &ini, TSettings &s)
{
    const Services &svc = services();
    s.GoogleId = WithGoogleMailSuffix(decodeOrEmpty(ini, Login, QStringLiteral("GoogleId")));
    s.GooglePw = decodeOrEmpty(ini, Login, QStringLiteral("GooglePw"));

    s.AutoExe = ini.boolValue(Environment, QStringLiteral("AutoExe"), true);
    s.CellPhone = decodeOrEmpty(ini, Environment, QStringLiteral("CellPhone"));
    s.MyPhone = decodeOrEmpty(ini, Environment, QStringLiteral("MyPhone"));

    QString address = decodeOrEmpty(ini, Environment, QStringLiteral("MyAddress"));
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

    bool damaged = false; // a count past the bound only loses accounts that cannot exist
    const int count = boundedCount(ini, Sms, MaxSettingsAccounts, damaged);
    for (int i = 0; i < count; ++i) {
        QString value = decodeOrEmpty(ini, Sms, accountKey(i));
        if (value.isEmpty())
            continue;
        TAccountRec account;
        QString field;
        SplitFirst(QStringLiteral("|"), value, field);
        if (!parseWholeNumber(field, account.type))
            continue;
        SplitFirst(QStringLiteral("|"), value, field);
        account.id = text::cutToBytes(field, 30);
        // Cut, the password may end in blanks that the next reading would drop: it drops them now.
        account.password = TrimControls(text::cutToBytes(value, 30));
        s.Accounts.append(account);
    }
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

QString WithGoogleMailSuffix(const QString &googleId)
{
    const QString suffix = u'@' + services().GoogleMailDomain;
    // An empty id stays empty, so that a missing account does not turn into a bare mail domain.
    if (googleId.isEmpty() || googleId.contains(suffix, Qt::CaseInsensitive))
        return googleId;
    return googleId + suffix;
}

TSettingsFile::TSettingsFile(const QString &programFolder) : FFolder(programFolder) {}

QString TSettingsFile::path() const
{
    return SettingsFilePath(FFolder);
}

QString TSettingsFile::previousPath() const
{
    return PreviousSettingsPath(FFolder);
}

bool TSettingsFile::readShared(TSettings &settings, QString *error) const
{
    // Starting from fresh settings matters because readSharedFrom appends accounts; a second read
    // would otherwise double them.
    settings = TSettings();
    settings.SettingsPath = path();
    const IniFile ini(path());
    // An unreadable file gives the defaults, as a missing one does; the caller tells the user.
    readSharedFrom(ini.isReadable() ? ini : IniFile(), settings);
    if (!ini.isReadable() && error)
        *error = QStringLiteral("%1: %2").arg(path(), ini.readError());
    return ini.isReadable();
}

TNetworkSettings TSettingsFile::readNetwork() const
{
    TNetworkSettings net;
    const IniFile ini(path());
    net.damaged = !ini.isReadable();
    const int groupCount = boundedCount(ini, Group, MaxSettingsGroups, net.damaged);
    int storeNumber = 0;
    for (int i = 0; i < groupCount; ++i) {
        TGroupSettings group;
        const QString member = memberSection(i);
        group.name = ini.value(Group, member);
        const int storeCount = boundedCount(ini, member, MaxSettingsStores - storeNumber, net.damaged);
        for (int j = 0; j < storeCount; ++j, ++storeNumber) {
            const QString section = storeSection(storeNumber);
            group.stores.append({ini.value(member, unitKey(j)),
                                 ini.value(section, QStringLiteral("Start")),
                                 ini.value(section, QStringLiteral("End"))});
        }
        net.groups.append(group);
    }
    return net;
}

bool TSettingsFile::rewrite(const TSettings &s, const TNetworkSettings &net, QString *error) const
{
    IniFile ini(path());
    if (refuseUnreadable(ini, error))
        return false;
    ini.clear();
    SettingsParts parts = SettingsPart::GoogleAccount | SettingsPart::AutoExe | SettingsPart::CellPhone |
                          SettingsPart::MyPhone | SettingsPart::Accounts;
    if (!s.Address.isEmpty())
        parts |= SettingsPart::MyAddress;
    putParts(ini, s, parts); // creates the sections in the file's order

    int storeNumber = 0;
    for (int i = 0; i < net.groups.size(); ++i) {
        const TGroupSettings &group = net.groups[i];
        const QString member = memberSection(i);
        ini.setValue(Group, member, group.name);
        ini.setInt(member, Count, int(group.stores.size()));
        for (int j = 0; j < group.stores.size(); ++j, ++storeNumber) {
            const TStoreSettings &store = group.stores[j];
            ini.setValue(member, unitKey(j), store.name);
            ini.setValue(storeSection(storeNumber), QStringLiteral("Start"), store.start);
            ini.setValue(storeSection(storeNumber), QStringLiteral("End"), store.end);
        }
    }
    ini.setInt(Group, Count, int(net.groups.size()));
    return ini.save(error, files::Access::Private);
}

bool TSettingsFile::write(const TSettings &settings, SettingsParts parts, QString *error) const
{
    IniFile ini(path());
    if (refuseUnreadable(ini, error))
        return false;
    putParts(ini, settings, parts);
    return ini.save(error, files::Access::Private);
}

bool TSettingsFile::keepPrevious(QString *error) const
{
    return files::copyOver(path(), previousPath(), error, files::Access::Private);
}

bool TSettingsFile::restorePreviousCopy(QString *error) const
{
    if (!QFileInfo::exists(previousPath())) {
        if (error)
            *error = QStringLiteral("%1 파일이 없습니다").arg(previousPath());
        return false;
    }
    return files::copyOver(previousPath(), path(), error, files::Access::Private);
}

bool IsNetworkSection(const QString &section)
{
    static const QRegularExpression network(QStringLiteral("^(group|member\\d+|store\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return network.match(section).hasMatch();
}

bool TSettingsFile::restorePrevious(QString *error) const
{
    if (!QFileInfo::exists(previousPath())) {
        if (error)
            *error = QStringLiteral("%1 파일이 없습니다").arg(previousPath());
        return false;
    }
    const IniFile previous(previousPath());
    if (!previous.isReadable()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(previousPath(), previous.readError());
        return false;
    }
    // Only the network comes back: the copy is as old as the last opening of the network
    // dialog, and the accounts, numbers and address saved since must stay.
    IniFile ini(path());
    if (refuseUnreadable(ini, error))
        return false;
    for (const QString &section : ini.sections())
        if (IsNetworkSection(section))
            ini.removeSection(section);
    for (const QString &section : previous.sections())
        if (IsNetworkSection(section))
            for (const QString &key : previous.keys(section))
                ini.setValue(section, key, previous.value(section, key));
    return ini.save(error, files::Access::Private);
}

bool LoadSettings(const QString &programFolder, TSettings &settings, TProviderSessionSource *sessions,
                  QString *error)
{
    const bool read = TSettingsFile(programFolder).readShared(settings, error);
    // Sessions are created before any is asked for. Without a source the accounts are loaded but
    // get no session here.
    if (sessions) {
        sessions->CreateSessions();
        for (TAccountRec &account : settings.Accounts)
            account.session = sessions->SessionForType(account.type);
    }
    return read;
}

TSettings &Settings()
{
    // Holds default values until a caller fills it, for instance by passing it to LoadSettings,
    // which writes only to the object it is given.
    static TSettings shared;
    return shared;
}

} // namespace hv
