#pragma once
// The route map page of a contact's address: from the owner's address to the contact's, by car.

#include <QString>
#include <QUrl>

namespace hv::addressbook {

// Form encoding of the code page 949 bytes: letters, digits and * @ . _ - $ ! ' ( ) kept, a blank
// as "+", every other byte as "%" and two lowercase hexadecimal digits.
QString FormEncode(const QString &text);

// "<map host>/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=..&sY=..&eX=..&eY=..
// &sName=..&eName=.." with the end point given as already written.
QUrl RouteMapUrl(const QString &mapHost, const QString &ownerX, const QString &ownerY, const QString &endX,
                 const QString &endY, const QString &ownerAddress, const QString &address);

} // namespace hv::addressbook
