#pragma once
// Settings of the implementation: the outside services' addresses and credentials, fixed texts the
// program sends, and network limits. Built-in defaults, overridden by an optional services.ini in
// the program folder. They never go into hostvigil.ini, whose full rewrites would drop them.
//
// services.ini (every key optional):
//   [Geocoder]  Host=https://...  ApiKey=<40 hex digits>
//   [Map]       Host=https://...
//   [Links]     Exchange=  Weather=  Dictionary=  PostOffice=   (https bases of the side menu's pages)
//   [Download]  UserAgent=<5 ASCII letters>  TemplateWorkbookUrl=https://...
//   [Cipher]    KeyText=<5 ASCII letters>
//   [Address]   Default=<address>  X=<map x>  Y=<map y>
//   [Google]    MailDomain=  AccountsHost=  AuthUrl=  TokenUrl=  ContactsHost=  ClientId=  ClientSecret=
//   [Carriers]  SktPortalHost=  SktMessageHost=  SktWebZoneHost=  SktDomain=  KtPortalHost=
//               KtLoginHost=  KtZoneHost=  KtMobileMmsHost=  KtZoneMmsHost=  KtPortalDomain=
//               ChollianMobileHost=  ChollianMemberHost=  MapExampleHost=   (host[:port] each)
//   [Network]   TrustedCertificate=<PEM file, relative to the program folder or absolute>
//               TimeoutMs=<request timeout in milliseconds>
//   [Monitor]   ProbeTimeoutMs=<wait for each echo reply in milliseconds>

#include <QString>

namespace hv {

struct Services {
    // Local address API of the geocoder (https base, no trailing slash) and its 40-hex-digit key.
    QString GeocoderHost;
    QString GeocoderApiKey;
    // Map pages opened in a browser (route links).
    QString MapHost;
    // Pages of the compose window's side menu.
    QString ExchangeHost;
    QString WeatherHost;
    QString DictionaryHost;
    QString PostOfficeHost;
    // The user-agent text of DownloadToFile (five ASCII letters).
    QString DownloadUserAgent;
    // Where the contact import fetches its template workbook from; empty: nowhere.
    QString TemplateWorkbookUrl;
    // Key text of the settings file cipher (five ASCII letters). Changing it makes the enciphered
    // values of an existing hostvigil.ini unreadable.
    QString CipherKeyText;
    // Address, and its map coordinates, used while the settings hold none.
    QString DefaultAddress;
    QString DefaultX;
    QString DefaultY;
    // Google: the mail domain of account names, the sign-in and token endpoints, the contacts host,
    // and the OAuth client of an installed application.
    QString GoogleMailDomain;
    QString GoogleAccountsHost;
    QString GoogleAuthUrl;
    QString GoogleTokenUrl;
    QString GoogleContactsHost;
    QString GoogleClientId;
    QString GoogleClientSecret;
    // The carriers' text message sites, their sign-up pages, and the map search page: a host name,
    // optionally with a port. The domains only serve the pop-up allow list and substring tests.
    QString SktPortalHost;
    QString SktMessageHost;
    QString SktWebZoneHost;
    QString SktDomain;
    QString KtPortalHost;
    QString KtLoginHost;
    QString KtZoneHost;
    QString KtMobileMmsHost;
    QString KtZoneMmsHost;
    QString KtPortalDomain;
    QString ChollianMobileHost;
    QString ChollianMemberHost;
    QString MapExampleHost;
    // A PEM file of certificates trusted in addition to the system's (absolute path; empty: none).
    QString TrustedCertificateFile;
    // Upper bound of one web request.
    int RequestTimeoutMs = 30000;
    // How long a probe waits for each of its two echo replies.
    int ProbeTimeoutMs = 30000;

    static Services builtIn();
    // The built-in values with those of <programFolder>/services.ini laid over them. Values that do
    // not have their required form are ignored (a warning names the key, never the value).
    static Services load(const QString &programFolder);
};

// Name of the override file in the program folder.
QString ServicesFilePath(const QString &programFolder);

// The process-wide settings: the built-in values until LoadServices or SetServices runs.
const Services &services();
void LoadServices(const QString &programFolder);
void SetServices(const Services &values);

} // namespace hv
