#include "app/browser.h"

#include "app/messagebox.h"
#include "app/net.h"
#include "app/services.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace hv {
namespace {

} // namespace

bool DesktopShowsWebPages(const QString &scheme)
{
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    for (const char *name : {"x-www-browser", "gnome-www-browser"})
        if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return true;
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (mime.isEmpty())
        return false;
    QProcess query;
    query.start(mime, {QStringLiteral("query"), QStringLiteral("default"),
                       QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true; // cannot tell: leave it to the desktop
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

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

const char *const NoBrowserText = "웹 페이지를 보여줄 브라우저를 찾지 못하였습니다.\r\n"
                                 "이 주소를 브라우저에서 직접 여십시오:\r\n%1";

bool OpenBrowserWindow(const QString &address)
{
    const QUrl url(address);
    if (opener())
        return opener()(url);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !DesktopShowsWebPages(scheme))
        return false;
    return QDesktopServices::openUrl(url);
}

void OpenLink(QWidget *window, const QString &address)
{
    if (OpenBrowserWindow(address))
        return;
    MessageBox::warning(window, QString::fromUtf8(NoBrowserText).arg(address),
                        window ? window->window()->windowTitle() : QString());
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
