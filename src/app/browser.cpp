/*
 * Opens web addresses through a replaceable opener and builds the route map address.
 * OpenBrowserWindow uses the opener that was set, or the desktop's when it is empty.
 */
#include "app/browser.h"

#include "app/net.h"
#include "app/services.h"

#include <QDesktopServices>

namespace hv {
namespace {

BrowserOpener &opener()
{
    // Created on first use, so it does not depend on the initialisation order of other static
    // objects.
    static BrowserOpener current;
    return current;
}

} // namespace

void SetBrowserOpener(BrowserOpener value)
{
    opener() = std::move(value);
}

void OpenBrowserWindow(const QString &address)
{
    const QUrl url(address);
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

QString FormEncodeValue(const QString &text)
{
    // EncodeQueryValue writes a blank as "%20" and a "+" as "%2b", so this is exact.
    return EncodeQueryValue(text).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

QString RouteMapUrl(const QString &ownerX, const QString &ownerY, const QString &x, const QString &y,
                    const QString &ownerAddress, const QString &address)
{
    // One arg call fills all six places in a single pass, so percent signs in the encoded
    // addresses are not taken for place marks.
    return services().MapHost +
           QStringLiteral(
               "/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=%1&sY=%2&eX=%3&eY=%4"
               "&sName=%5&eName=%6")
               .arg(ownerX, ownerY, x, y, FormEncodeValue(ownerAddress), FormEncodeValue(address));
}

} // namespace hv
