/*
 * Turns a known address into longitude and latitude, and that pair into planar x and y, as two
 * HTTP lookups over one table of places. A test fills the table, and the pair from the first
 * answer is what the second request has to bring. An override, when set, answers for its path
 * ahead of the key check and the table.
 */
#include "mockgeocoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace hv::test {

MockGeocoder::MockGeocoder()
{
    FServer.route(QLatin1String(Addr2CoordPath),
                  [this](const RecordedRequest &request) { return addr2coord(request); });
    FServer.route(QLatin1String(TransCoordPath),
                  [this](const RecordedRequest &request) { return transcoord(request); });
}

void MockGeocoder::addPlace(const QString &address, const Place &place)
{
    FPlaces.insert(address, place);
}

QStringList MockGeocoder::addressQueries() const
{
    QStringList queries;
    // Requests are picked by path and not by outcome, so a query refused with 400 is listed as
    // well.
    for (const RecordedRequest &request : FServer.requestsTo(QLatin1String(Addr2CoordPath)))
        queries.append(request.queryValue(QStringLiteral("q")));
    return queries;
}

MockReply MockGeocoder::addr2coord(const RecordedRequest &request) const
{
    if (FAddr2CoordOverride)
        return *FAddr2CoordOverride;
    if (request.queryValue(QStringLiteral("apikey")) != QLatin1String(ApiKey) ||
        request.queryValue(QStringLiteral("output")) != QLatin1String("json"))
        return MockReply::error(400);
    QJsonObject channel;
    QJsonArray items;
    const auto place = FPlaces.constFind(request.queryValue(QStringLiteral("q")));
    // An unknown address is no error: it gets totalCount 0 and an empty item array.
    if (place != FPlaces.constEnd()) {
        // Numbers as the service writes them: lng/lat as JSON numbers.
        items.append(QJsonObject{{QStringLiteral("title"), place.key()},
                                 {QStringLiteral("lng"), place->longitude.toDouble()},
                                 {QStringLiteral("lat"), place->latitude.toDouble()}});
    }
    channel.insert(QStringLiteral("totalCount"), static_cast<int>(items.size()));
    channel.insert(QStringLiteral("item"), items);
    return MockReply::json(QJsonDocument(QJsonObject{{QStringLiteral("channel"), channel}}).toJson());
}

// The pair is compared as text, although addr2coord sends it as numbers. A place stored with
// longitude "127.10" goes out as 127.1, and a client that sends "127.1" back gets 404, so store
// coordinates without trailing zeros.
MockReply MockGeocoder::transcoord(const RecordedRequest &request) const
{
    if (FTransCoordOverride)
        return *FTransCoordOverride;
    if (request.queryValue(QStringLiteral("apikey")) != QLatin1String(ApiKey) ||
        request.queryValue(QStringLiteral("fromCoord")) != QLatin1String("WGS84") ||
        request.queryValue(QStringLiteral("toCoord")) != QLatin1String("congnamul"))
        return MockReply::error(400);
    const QString x = request.queryValue(QStringLiteral("x"));
    const QString y = request.queryValue(QStringLiteral("y"));
    for (const Place &place : FPlaces) {
        if (place.longitude != x || place.latitude != y)
            continue;
        if (FForm == PlanarForm::Json)
            return MockReply::json(QStringLiteral("{\"x\":%1,\"y\":%2}").arg(place.x, place.y).toUtf8());
        return MockReply::ok(QStringLiteral("<result x='%1' y='%2' />").arg(place.x, place.y).toUtf8(),
                             "text/xml");
    }
    return MockReply::error(404);
}

} // namespace hv::test
