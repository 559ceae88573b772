#pragma once
// Web routines shared by the windows: query value encoding, text fetching, downloads and the
// address geocoder. Requests block the caller (user input is held back meanwhile) and fail
// silently: an empty text, no file, nothing found. Only https addresses are requested, and
// certificates are always verified (the system's CAs plus the configured extra certificate).

#include "app/services.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QString>

namespace hv {

// Largest answer FetchText accepts; a larger one counts as a failure.
inline constexpr qint64 MaxTextAnswerBytes = 4 * 1024 * 1024;
// Largest file DownloadToFile accepts.
inline constexpr qint64 MaxDownloadBytes = 64 * 1024 * 1024;

// What a request that the caller waited for brought back.
struct TBlockingAnswer {
    QByteArray body;
    int status = 0;
    QString reason; // the status line's text
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool tooLarge = false;
    bool timedOut = false;

    bool ok() const
    {
        return !tooLarge && !timedOut && error == QNetworkReply::NoError && status >= 200 && status < 300;
    }
};
// Waits for the reply (user input held back meanwhile), aborting it past maxBytes or timeoutMs,
// and deletes it. With idle, timeoutMs is the longest time without a byte in either direction, so
// a long answer that keeps coming is never cut.
TBlockingAnswer WaitForReply(QNetworkReply *reply, qint64 maxBytes, int timeoutMs, bool idle = false);

// Certificates verified against the system's CAs plus the configured extra certificate.
QSslConfiguration ServiceTlsConfiguration(const Services &settings = services());

// UTF-8, then form encoding (letters, digits and * @ . _ - $ ! ' ( ) kept, a blank as "+", every
// other byte as "%" and two lowercase hex digits), then every "+" as "%20".
QString EncodeQueryValue(const QString &text);

// UTF-8 answer bytes: decoded, trimmed, reduced to what code page 949 can hold, one leading "?"
// (what a byte order mark turns into) and one trailing "|" removed.
QString CleanResponseText(const QByteArray &bytes);

// One GET; the answer's lines joined by CR LF, then CleanResponseText. Empty on any failure.
QString FetchText(const QString &url, const Services &settings = services());

// One GET with the configured user-agent; on success the answer's bytes replace the file
// (atomically). Returns false, and leaves the file alone, on any failure.
bool DownloadToFile(const QString &url, const QString &fileName, const Services &settings = services());

// What Geocode finds; every member is empty when the address was not found (callers test Latitude).
struct GeoPosition {
    QString Longitude;
    QString Latitude;
    QString X;
    QString Y;

    bool found() const { return !Latitude.isEmpty(); }
};

// Longitude and latitude of an address from the geocoder, and its planar map coordinates. While the
// geocoder knows nothing of the address its last word is dropped, as long as two blanks remain.
GeoPosition Geocode(const QString &address, const Services &settings = services());

} // namespace hv
