#pragma once
// The shared settings: what the start-up loader reads from hostvigil.ini and every window uses.

#include <QList>
#include <QString>

namespace hv {

namespace providers {
class TSMSObj; // provider session, created by the provider layer
}

// One free text message account.
struct TAccountRec {
    qint32 state = 0; // 0 when loaded; later values belong to the message window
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

// Step 7 of the loader: the provider layer makes its sessions, and names the one serving a type.
class TProviderSessionSource {
public:
    virtual ~TProviderSessionSource() = default;
    virtual void CreateSessions() = 0;
    virtual providers::TSMSObj *SessionForType(int type) const = 0;
};

// Names of the program's files inside its folder (the folder ends without a slash).
QString SettingsFilePath(const QString &programFolder);
QString PreviousSettingsPath(const QString &programFolder); // "hostvigil.%ini"

// Reads hostvigil.ini of the program folder into `settings` (every missing key takes its default).
// With sessions, the provider sessions are made before the accounts are read, and every account
// refers to the session of its type.
void LoadSettings(const QString &programFolder, TSettings &settings,
                  TProviderSessionSource *sessions = nullptr);

// Writes one personal value of section "Environment" (enciphered) in place, keeping every other
// line of the file; false when the file cannot be written.
bool WriteEnvironmentSetting(const TSettings &settings, const QString &key, const QString &plain);

// The process-wide shared settings, filled once at start-up.
TSettings &Settings();

} // namespace hv
