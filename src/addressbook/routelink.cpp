/*
 * Builds the address of a route map page, with its parameters form-encoded by FormEncode from code
 * page 949 bytes.
 */
#include "addressbook/routelink.h"

#include "app/text.h"

namespace hv::addressbook {

QString FormEncode(const QString &value)
{
    static const char hex[] = "0123456789abcdef";
    static const QByteArray kept = QByteArrayLiteral("*@._-$!'()");
    QString out;
    for (const char c : text::toCp949(value)) {
        // Without the unsigned type, bytes from 0x80 up could be negative and index outside hex.
        // Byte 0xB0 gives digits 11 and 0, hence "%b0"; "&" (0x26) gives "%26".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kept.contains(c)) {
            out += QLatin1Char(c);
        } else if (byte == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 15]);
        }
    }
    return out;
}

QUrl RouteMapUrl(const QString &mapHost, const QString &ownerX, const QString &ownerY, const QString &endX,
                 const QString &endY, const QString &ownerAddress, const QString &address)
{
    // One arg call fills the six places in a single pass. Chained calls would mistake encoded text
    // such as "%26" for a placeholder.
    const QString query =
        QStringLiteral(
            "map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=%1&sY=%2&eX=%3&eY=%4&sName=%5&eName=%6")
            .arg(FormEncode(ownerX), FormEncode(ownerY), FormEncode(endX), FormEncode(endY),
                 FormEncode(ownerAddress), FormEncode(address));
    return QUrl(mapHost + QStringLiteral("/map/index.jsp?") + query, QUrl::StrictMode);
}

} // namespace hv::addressbook
