#pragma once
// The shared settings and the one reader and writer of the settings file, hostvigil.ini.
// Nothing else in the program opens that file: the start-up loader, the network model, the
// network dialog and the windows that store personal values all go through TSettingsFile.

#include <QFlags>
#include <QList>
#include <QString>

namespace hv {

namespace providers {
class TSMSObj; // provider session, created by the provider layer
}

// Where an account's session stands. Not stored: every account is Untried when loaded; the
// message window's account sessions (messaging/accountsessions) move it on.
enum class TAccountState : qint32 {
    Untried = 0,     // not tried since the settings were loaded
    Connected = 1,   // its session reported a log-in
    Closed = 2,      // its session ended: after every send, on a failure, or when replaced
    SendPending = 3, // a send found it not connected and waits for its log-in
};

// One free text message account.
struct TAccountRec {
    TAccountState state = TAccountState::Untried;
    qint32 type = 0;  // 0 SK Telecom, 1 KT olleh mobile, 2 Chollian
    QString id;       // at most 30 bytes
    QString password; // at most 30 bytes
    providers::TSMSObj *session = nullptr;
};

struct TSettings {
    QString GoogleId;
    QString GooglePw;
    bool AutoExe = true;
    QString CellPhone;
    QString MyPhone;
    // MyAddress, in its five parts
    QString Address;
    QString Longitude;
    QString Latitude;
    QString X;
    QString Y;
    QString SettingsPath; // full path of hostvigil.ini
    QList<TAccountRec> Accounts;
};

// The network description as stored: names and the two addresses of every store as texts, in
// file order (stores numbered with one running number over all groups). What the texts mean
// (templates, ranges) belongs to the monitor.
struct TStoreSettings {
    QString name;  // Member<i>/Unit<j>
    QString start; // Store<k>/Start
    QString end;   // Store<k>/End
};
struct TGroupSettings {
    QString name; // Group/Member<i>
    QList<TStoreSettings> stores;
};
struct TNetworkSettings {
    QList<TGroupSettings> groups;
    // The file exists but could not be read, or a count lay past its bound (the lists then stop
    // at the bound). Such a file does not describe a network.
    bool damaged = false;
};

// Bounds past which a stored count cannot be real; the readers stop there instead of walking
// billions of keys.
constexpr int MaxSettingsGroups = 10000;
constexpr int MaxSettingsStores = 100000; // over all groups
constexpr int MaxSettingsAccounts = 1000;

// The keys a partial write stores, from the values of the given TSettings.
enum class SettingsPart {
    GoogleAccount = 0x01, // Login/GoogleId and Login/GooglePw
    AutoExe = 0x02,       // Environment/AutoExe
    CellPhone = 0x04,     // Environment/CellPhone
    MyPhone = 0x08,       // Environment/MyPhone
    MyAddress = 0x10,     // Environment/MyAddress (its five parts)
    Accounts = 0x20,      // SMS/Account0..n-1 and SMS/Count = n; stale Account keys past n go
};
Q_DECLARE_FLAGS(SettingsParts, SettingsPart)
Q_DECLARE_OPERATORS_FOR_FLAGS(SettingsParts)

// Names of the program's files inside its folder (the folder ends without a slash).
QString SettingsFilePath(const QString &programFolder);
QString PreviousSettingsPath(const QString &programFolder); // "hostvigil.%ini"
// The sections of the settings file that describe the network: Group, Member<n>, Store<n>.
bool IsNetworkSection(const QString &section);

// The settings file of one program folder. Every call reads or writes the file anew (the
// network is never kept in memory). Every write refuses, with the reason, a file that exists but
// cannot be read, so that values it holds are never replaced by defaults; writes are atomic, and
// a failed one leaves the file as it was.
class TSettingsFile {
public:
    explicit TSettingsFile(const QString &programFolder);

    QString path() const;         // hostvigil.ini
    QString previousPath() const; // its previous-settings copy, hostvigil.%ini

    // Login, Environment and SMS into `settings` (SettingsPath included); missing keys take their
    // defaults. False, with the reason, when the file exists but cannot be read: `settings` then
    // holds the defaults.
    bool readShared(TSettings &settings, QString *error = nullptr) const;
    // The group, member and store sections.
    TNetworkSettings readNetwork() const;

    // The full rewrite of the network dialog's OK: the file is made anew with every section,
    // Login, Environment and SMS from `settings` (MyAddress only when its address is not empty,
    // one Account key per account) and then the network.
    bool rewrite(const TSettings &settings, const TNetworkSettings &network, QString *error = nullptr) const;
    // Stores only the named keys; every other line of the file stays byte for byte.
    bool write(const TSettings &settings, SettingsParts parts, QString *error = nullptr) const;

    // The previous-settings copy: taken when the network dialog opens, put back by its Cancel and
    // by "이전환경설정". restorePrevious fails (and changes nothing) when there is no copy.
    bool keepPrevious(QString *error = nullptr) const;
    // restorePrevious brings back the network sections of the copy (Group, Member…, Store…) and
    // keeps every other section of the settings file as it is now.
    bool restorePrevious(QString *error = nullptr) const;
    // The whole copy back, byte for byte: the network dialog's Cancel, over the file it copied
    // when it opened.
    bool restorePreviousCopy(QString *error = nullptr) const;

private:
    QString FFolder;
};

// The Google account name as stored in memory: the mail suffix of Google's domain appended when
// the name is not empty and does not hold it anywhere.
QString WithGoogleMailSuffix(const QString &googleId);

// Step 7 of the loader: the provider layer makes its sessions, and names the one serving a type.
class TProviderSessionSource {
public:
    virtual ~TProviderSessionSource() = default;
    virtual void CreateSessions() = 0;
    virtual providers::TSMSObj *SessionForType(int type) const = 0;
};

// The start-up loader: the shared settings of the program folder (TSettingsFile::readShared).
// With sessions, the provider sessions are made before the accounts are filled in, and every
// account refers to the session of its type. False, with the reason, when the file exists but
// cannot be read (the settings then hold the defaults).
bool LoadSettings(const QString &programFolder, TSettings &settings,
                  TProviderSessionSource *sessions = nullptr, QString *error = nullptr);

// The process-wide shared settings, filled once at start-up.
TSettings &Settings();

} // namespace hv
