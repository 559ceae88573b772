#pragma once
// Separate browser windows for web pages the windows link to (home pages, route maps, sign-up
// pages). The desktop's browser shows them; tests replace the opener so nothing is launched.

#include <QString>
#include <QUrl>

#include <functional>

namespace hv {

// Opens an address in a browser; the default hands it to the desktop.
using BrowserOpener = std::function<void(const QUrl &)>;
void SetBrowserOpener(BrowserOpener opener); // empty: back to the desktop
void OpenBrowserWindow(const QString &address);

// Form encoding of a query value: UTF-8, letters, digits and * @ . _ - $ ! ' ( ) kept, a blank as
// "+", every other byte as "%" and two lowercase hex digits.
QString FormEncodeValue(const QString &text);

// The route map from the owner's place to a contact's place on the map host of the service
// settings. Coordinates are passed as the caller wants them written.
QString RouteMapUrl(const QString &ownerX, const QString &ownerY, const QString &x, const QString &y,
                    const QString &ownerAddress, const QString &address);

} // namespace hv
