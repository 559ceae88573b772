#pragma once
// A local geocoder: addr2coord knows the addresses it is given, transcoord answers in JSON or in the
// attribute text form. Both check the API key and record every request.

#include "mockserver.h"

#include <QHash>
#include <QString>

#include <optional>

namespace hv::test {

class MockGeocoder {
public:
    enum class PlanarForm { Json, Text };
    struct Place {
        QString longitude;
        QString latitude;
        QString x;
        QString y;
    };

    static constexpr const char *ApiKey = "0123456789abcdef0123456789abcdef01234567";
    static constexpr const char *Addr2CoordPath = "/local/geo/addr2coord";
    static constexpr const char *TransCoordPath = "/local/geo/transcoord";

    MockGeocoder();

    bool start() { return FServer.start(); }
    MockServer &server() { return FServer; }
    QString baseUrl() const { return FServer.baseUrl(); }

    // An address the geocoder knows (matched exactly, as decoded from the query).
    void addPlace(const QString &address, const Place &place);
    void setPlanarForm(PlanarForm form) { FForm = form; }
    // Every addr2coord request gets this answer instead (empty, not JSON, huge, ...).
    void overrideAddr2Coord(const MockReply &reply) { FAddr2CoordOverride = reply; }
    void overrideTransCoord(const MockReply &reply) { FTransCoordOverride = reply; }

    // The decoded q values of the addr2coord requests, in order.
    QStringList addressQueries() const;

private:
    MockReply addr2coord(const RecordedRequest &request) const;
    MockReply transcoord(const RecordedRequest &request) const;

    MockServer FServer;
    QHash<QString, Place> FPlaces;
    PlanarForm FForm = PlanarForm::Json;
    std::optional<MockReply> FAddr2CoordOverride;
    std::optional<MockReply> FTransCoordOverride;
};

} // namespace hv::test
