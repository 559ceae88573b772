#pragma once
// Separate browser windows for web pages the windows link to (home pages, route maps, sign-up
// pages). The desktop's browser shows them; tests replace the opener so nothing is launched.

#include <QString>
#include <QUrl>

class QWidget;

#include <functional>

namespace hv {

// Opens an address in a browser; the default hands it to the desktop. False when nothing could
// show it (no desktop browser).
using BrowserOpener = std::function<bool(const QUrl &)>;
void SetBrowserOpener(BrowserOpener opener); // empty: back to the desktop
bool OpenBrowserWindow(const QString &address);
// Opens the page of a link button; when no browser can show it, a box with the window's caption
// says so and names the address, so the user can open it by hand.
void OpenLink(QWidget *window, const QString &address);
extern const char *const NoBrowserText;
// Whether the desktop has a program that shows pages of the scheme: the handler xdg-mime names,
// $BROWSER, or Debian's x-www-browser. Without one, xdg-open still starts and fails unseen.
bool DesktopShowsWebPages(const QString &scheme);

// Form encoding of a query value: UTF-8, letters, digits and * @ . _ - $ ! ' ( ) kept, a blank as
// "+", every other byte as "%" and two lowercase hex digits.
QString FormEncodeValue(const QString &text);

// The route map from the owner's place to a contact's place on the map host of the service
// settings. Coordinates are passed as the caller wants them written.
QString RouteMapUrl(const QString &ownerX, const QString &ownerY, const QString &x, const QString &y,
                    const QString &ownerAddress, const QString &address);

} // namespace hv
