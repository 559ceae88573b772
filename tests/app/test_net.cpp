/*
 * Checks query encoding, answer cleaning, text fetching, file download and address lookup against
 * local mock servers. A network test starts its mock, sets the replies, writes a services.ini
 * naming the mock's address and loads it, then calls the function and compares both its result and
 * the requests the mock recorded. The loaded services are shared by the whole process, so a test
 * has to load its own before the call. A fresh folder is made before a test or data row runs, and
 * the built-in services are put back at the end.
 */
#include "app/net.h"
#include "app/services.h"

#include "mockgeocoder.h"
#include "mockserver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using hv::test::MockGeocoder;
using hv::test::MockReply;
using hv::test::MockServer;

// QtTest keeps table values as meta-type data, so addColumn and QFETCH need this type declared.
// The macro specializes a Qt template and has to stand outside any namespace.
Q_DECLARE_METATYPE(hv::test::MockReply)

namespace {

// A program folder whose services.ini points every service at the local mocks.
class ProgramFolder {
public:
    // QVERIFY records a failure and leaves with a bare return, so it fits a constructor or a void
    // function but not one that returns a value.
    ProgramFolder() { QVERIFY(FDir.isValid()); }

    // Takes effect for the whole process, not just this folder. The mock must be started first,
    // since its address goes into the file. An empty trustedCertificate still writes the key, with
    // no value; a timeoutMs of 0 leaves the TimeoutMs line out.
    void useServices(const QString &geocoderHost, const QString &trustedCertificate, int timeoutMs = 0)
    {
        // The two-argument arg() fills both places in one pass, so a percent sign followed by a
        // digit in the host text can't be taken for a place to fill.
        QString ini =
            QStringLiteral("[Geocoder]\r\nHost=%1\r\nApiKey=%2\r\n[Download]\r\nUserAgent=Tests\r\n")
                .arg(geocoderHost, QLatin1String(MockGeocoder::ApiKey));
        // This opens the Network section, and the optional timeout line below has to follow it
        // directly to belong to that section.
        ini += QStringLiteral("[Network]\r\nTrustedCertificate=%1\r\n").arg(trustedCertificate);
        if (timeoutMs > 0)
            ini += QStringLiteral("TimeoutMs=%1\r\n").arg(timeoutMs);
        // The file has to be complete on disk before LoadServices reads the folder.
        QVERIFY(hv::test::writeFile(hv::ServicesFilePath(FDir.path()), ini.toUtf8()));
        hv::LoadServices(FDir.path());
    }
    QString path() const { return FDir.path(); }
    QString file(const QString &name) const { return FDir.filePath(name); }

private:
    // Removes the folder with its contents on destruction, so downloaded files and services.ini
    // need no cleaning up.
    QTemporaryDir FDir;
};

// Has four words, which the lookup tests rely on: one word can be dropped and three still remain
// to be asked for.
const QString CityHall = QStringLiteral("서울특별시 중구 세종대로 110");
// Coordinates are kept as text, so the tests can demand the very same digits back, with no
// rounding through a floating-point type.
const MockGeocoder::Place CityHallPlace{QStringLiteral("126.9779"), QStringLiteral("37.5663"),
                                        QStringLiteral("497656.25"), QStringLiteral("1130055.5")};

} // namespace

// QtTest runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name without that ending, and init and cleanupTestCase are called by
// their special names.
class TestNet : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void encodeQueryValue_data();
    void encodeQueryValue();
    void cleanResponseText_data();
    void cleanResponseText();

    void fetchText_data();
    void fetchText();
    void fetchTextCertificate_data();
    void fetchTextCertificate();
    void fetchTextRefusesPlainHttp();
    void fetchTextTimeout();

    void downloadToFile();
    void downloadFailureWritesNothing_data();
    void downloadFailureWritesNothing();

    void geocodeFound_data();
    void geocodeFound();
    void geocodeDropsWords_data();
    void geocodeDropsWords();
    void geocodeBadAnswers_data();
    void geocodeBadAnswers();
    void geocodeBadPlanarAnswers_data();
    void geocodeBadPlanarAnswers();

private:
    // Replaced by init, so a test can count the files in it without seeing those of an earlier
    // row.
    std::unique_ptr<ProgramFolder> FFolder;
};

// QtTest calls this before each test function and again for each data row.
void TestNet::init()
{
    // The new folder is created before the assignment deletes the old one, so the two never share
    // a path.
    FFolder = std::make_unique<ProgramFolder>();
}

// Runs once after the last test, when the loaded services still point at a mock that has gone.
void TestNet::cleanupTestCase()
{
    hv::SetServices(hv::Services::builtIn());
}

// The expected form is UTF-8 bytes as lower-case hex: 서 is U+C11C, bytes EC 84 9C, hence
// %ec%84%9c. A blank becomes %20, never a plus sign.
void TestNet::encodeQueryValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("hangul place with a blank")
        << QStringLiteral("서울 중구") << QStringLiteral("%ec%84%9c%ec%9a%b8%20%ec%a4%91%ea%b5%ac");
    QTest::newRow("kept characters") << QStringLiteral("aZ09*@._-$!'()") << QStringLiteral("aZ09*@._-$!'()");
    // A plus left as it is could be read as a blank by a server that decodes form data, so it has
    // to become %2b.
    QTest::newRow("plus is not a blank") << QStringLiteral("a+b c") << QStringLiteral("a%2bb%20c");
    QTest::newRow("reserved and others")
        << QStringLiteral("&=?/#%~,;:\t") << QStringLiteral("%26%3d%3f%2f%23%25%7e%2c%3b%3a%09");
    QTest::newRow("blanks in a row") << QStringLiteral("  x ") << QStringLiteral("%20%20x%20");
    QTest::newRow("non-ascii letter") << QStringLiteral("é") << QStringLiteral("%c3%a9");
}

void TestNet::encodeQueryValue()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(hv::EncodeQueryValue(text), encoded);
}

void TestNet::cleanResponseText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("plain") << QByteArray("abc") << QStringLiteral("abc");
    QTest::newRow("trimmed") << QByteArray(" \r\n\tabc def \r\n") << QStringLiteral("abc def");
    QTest::newRow("one ? and one | removed") << QByteArray("??abc||") << QStringLiteral("?abc|");
    QTest::newRow("| inside stays") << QByteArray("|a|b") << QStringLiteral("|a|b");
    // The literal is split because a hex escape takes as many hex digits as follow; written as one
    // piece, abc would become part of the last escape.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "abc")
                                     << QStringLiteral("abc");
    QTest::newRow("hangul") << QStringLiteral(" 서울|").toUtf8() << QStringLiteral("서울");
    QTest::newRow("outside the code page") << QStringLiteral("aกb").toUtf8() << QStringLiteral("a?b");
    // The Thai letter turns into ? before the leading ? is removed, so "กb" becomes "?b" and then
    // "b". Swapping these steps would leave the ? in place.
    QTest::newRow("leading character outside the code page")
        << QStringLiteral("กb").toUtf8() << QStringLiteral("b");
    QTest::newRow("removal after trimming") << QByteArray("  ?x|  ") << QStringLiteral("x");
}

void TestNet::cleanResponseText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(hv::CleanResponseText(bytes), text);
}

// FetchText reports failure as an empty string. Successful answers come back with CR LF between
// lines, whatever the line ends were, with none after the last line, and cleaned as by
// CleanResponseText.
void TestNet::fetchText_data()
{
    QTest::addColumn<MockReply>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("lines joined by CR LF") << MockReply::ok("line1\nline2\r\nline3\rline4\n")
                                           << QStringLiteral("line1\r\nline2\r\nline3\r\nline4");
    QTest::newRow("utf-8 with byte order mark")
        << MockReply::ok("\xEF\xBB\xBF" + QStringLiteral("서울 중구|").toUtf8())
        << QStringLiteral("서울 중구");
    QTest::newRow("500 gives nothing") << MockReply::error(500) << QString();
    QTest::newRow("404 gives nothing") << MockReply::error(404) << QString();
    QTest::newRow("slow but in time") << [] {
        MockReply reply = MockReply::ok("late");
        reply.delayMs = 50;
        return reply;
    }() << QStringLiteral("late");
    // The size limit is inclusive: exactly MaxTextAnswerBytes is accepted, and one byte more gives
    // an empty result, not a shortened text.
    QTest::newRow("largest accepted answer")
        << MockReply::huge(hv::MaxTextAnswerBytes) << QString(hv::MaxTextAnswerBytes, QLatin1Char('x'));
    QTest::newRow("one byte too large") << MockReply::huge(hv::MaxTextAnswerBytes + 1) << QString();
    QTest::newRow("huge") << MockReply::huge(16 * 1024 * 1024) << QString();
}

void TestNet::fetchText()
{
    QFETCH(MockReply, reply);
    QFETCH(QString, text);
    MockServer server;
    QVERIFY(server.start());
    server.route(QStringLiteral("/text"), reply);
    FFolder->useServices(server.baseUrl(), MockServer::caCertificatePath());

    QCOMPARE(hv::FetchText(server.baseUrl() + QStringLiteral("/text?a=%20b")), text);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    // The query must arrive with its escape untouched: a second encoding would turn %20 into
    // %2520, and decoding would leave a bare blank.
    QCOMPARE(server.requests().first().query, QStringLiteral("a=%20b"));
}

// Only the row that trusts the mock's own CA gets the page. A certificate file that doesn't exist
// must end like an unrelated CA, with the connection refused.
void TestNet::fetchTextCertificate_data()
{
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QString>("text");
    QTest::newRow("test CA trusted") << MockServer::caCertificatePath() << QStringLiteral("secret page");
    QTest::newRow("no extra certificate") << QString() << QString();
    QTest::newRow("unrelated CA") << MockServer::otherCaCertificatePath() << QString();
    QTest::newRow("missing certificate file") << QStringLiteral("/nonexistent/none.pem") << QString();
}

void TestNet::fetchTextCertificate()
{
    QFETCH(QString, trusted);
    QFETCH(QString, text);
    MockServer server;
    QVERIFY(server.start());
    server.route(QStringLiteral("/page"), MockReply::ok("secret page"));
    FFolder->useServices(server.baseUrl(), trusted);

    QCOMPARE(hv::FetchText(server.baseUrl() + QStringLiteral("/page")), text);
    // An untrusted server never sees the request.
    QCOMPARE(server.requests().size(), text.isEmpty() ? 0 : 1);
}

// The certificate is trusted and the page exists, so neither can explain the empty result. The
// download is checked beside the fetch, as both must refuse the http scheme and leave no file.
void TestNet::fetchTextRefusesPlainHttp()
{
    MockServer server;
    QVERIFY(server.start());
    server.route(QStringLiteral("/page"), MockReply::ok("page"));
    FFolder->useServices(server.baseUrl(), MockServer::caCertificatePath());

    const QString plain = QStringLiteral("http://127.0.0.1:%1/page").arg(server.port());
    QCOMPARE(hv::FetchText(plain), QString());
    QVERIFY(!hv::DownloadToFile(plain, FFolder->file(QStringLiteral("page.txt"))));
    QVERIFY(server.requests().isEmpty());
    QVERIFY(!QFile::exists(FFolder->file(QStringLiteral("page.txt"))));
}

void TestNet::fetchTextTimeout()
{
    MockServer server;
    QVERIFY(server.start());
    server.route(QStringLiteral("/never"), MockReply::hang());
    server.route(QStringLiteral("/page"), MockReply::ok("page"));
    FFolder->useServices(server.baseUrl(), MockServer::caCertificatePath(), 200);
    // Confirms that the short timeout came through the file before the test depends on it.
    QCOMPARE(hv::services().RequestTimeoutMs, 200);

    QCOMPARE(hv::FetchText(server.baseUrl() + QStringLiteral("/never")), QString());
    // One recorded request shows that the server was reached and the wait for its answer ran out,
    // and also that a timed-out request isn't sent again.
    QCOMPARE(server.requestsTo(QStringLiteral("/never")).size(), 1);
    // The next request goes through as usual.
    QCOMPARE(hv::FetchText(server.baseUrl() + QStringLiteral("/page")), QStringLiteral("page"));
}

void TestNet::downloadToFile()
{
    MockServer server;
    QVERIFY(server.start());
    // Bytes as they are: no line joining, no text cleaning.
    static const char bytes[] = "\xD0\xCF\x11\xE0\0\r\n?|\n";
    // The length is given because the data holds a zero byte: measured as a C string it would end
    // after four bytes. Subtracting 1 drops only the terminator of the literal, leaving ten bytes.
    const QByteArray workbook(bytes, sizeof bytes - 1);
    server.route(QStringLiteral("/address.xls"), MockReply::ok(workbook, "application/vnd.ms-excel"));
    FFolder->useServices(server.baseUrl(), MockServer::caCertificatePath());
    const QString target = FFolder->file(QStringLiteral("address.xls"));
    // An existing target has to be replaced completely, with nothing of the longer old content
    // left behind the ten new bytes.
    QVERIFY(hv::test::writeFile(target, "older content"));

    QVERIFY(hv::DownloadToFile(server.baseUrl() + QStringLiteral("/address.xls"), target));
    QCOMPARE(hv::test::readFile(target), workbook);
    QCOMPARE(server.requests().size(), 1);
    // Tests is the UserAgent written by useServices, so this shows that downloads take the header
    // from the loaded services.
    QCOMPARE(server.requests().first().headers.value("user-agent"), QByteArray("Tests"));
}

// Covers failures before, during and instead of an answer. Rows with existing set also need the
// old file to survive, so new data may not touch the target until the download has succeeded.
void TestNet::downloadFailureWritesNothing_data()
{
    QTest::addColumn<MockReply>("reply");
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("timeoutMs"); // 0: the product's
    const QString ca = MockServer::caCertificatePath();
    QTest::newRow("500") << MockReply::error(500) << ca << false << 0;
    QTest::newRow("500 keeps the old file") << MockReply::error(500) << ca << true << 0;
    // The 200 ms limit keeps this row short; with 0 it would wait for the product's own timeout.
    QTest::newRow("never answers") << MockReply::hang() << ca << false << 200;
    QTest::newRow("too large") << MockReply::huge(hv::MaxDownloadBytes + 1) << ca << true << 0;
    QTest::newRow("untrusted server") << MockReply::ok("data") << QString() << false << 0;
}

void TestNet::downloadFailureWritesNothing()
{
    QFETCH(MockReply, reply);
    QFETCH(QString, trusted);
    QFETCH(bool, existing);
    QFETCH(int, timeoutMs);
    MockServer server;
    QVERIFY(server.start());
    server.route(QStringLiteral("/file"), reply);
    FFolder->useServices(server.baseUrl(), trusted, timeoutMs);
    const QString target = FFolder->file(QStringLiteral("file.xls"));
    if (existing)
        QVERIFY(hv::test::writeFile(target, "older content"));

    QVERIFY(!hv::DownloadToFile(server.baseUrl() + QStringLiteral("/file"), target));
    if (existing)
        QCOMPARE(hv::test::readFile(target), QByteArray("older content"));
    else
        QVERIFY(!QFile::exists(target));
    // Hidden files are counted too, so a leftover temporary is noticed even if its name begins
    // with a dot.
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::Files | QDir::Hidden).size(),
             existing ? 2 : 1); // services.ini, and the old file; no temporary left over
}

// The planar answer can come as JSON or as text, and both must give the same position. The form
// travels as an int, a type the table can hold without another meta-type declaration.
void TestNet::geocodeFound_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("address");
    QTest::newRow("json coordinates") << int(MockGeocoder::PlanarForm::Json) << CityHall;
    QTest::newRow("text coordinates") << int(MockGeocoder::PlanarForm::Text) << CityHall;
    QTest::newRow("address trimmed") << int(MockGeocoder::PlanarForm::Json)
                                     << QStringLiteral("  ") + CityHall + " \t";
}

// Follows a lookup through both requests: the address gives longitude and latitude, and these go
// into the second request, which gives X and Y.
void TestNet::geocodeFound()
{
    QFETCH(int, form);
    QFETCH(QString, address);
    MockGeocoder geocoder;
    QVERIFY(geocoder.start());
    geocoder.addPlace(CityHall, CityHallPlace);
    geocoder.setPlanarForm(MockGeocoder::PlanarForm(form));
    FFolder->useServices(geocoder.baseUrl(), MockServer::caCertificatePath());

    const hv::GeoPosition found = hv::Geocode(address);
    QVERIFY(found.found());
    QCOMPARE(found.Longitude, CityHallPlace.longitude);
    QCOMPARE(found.Latitude, CityHallPlace.latitude);
    QCOMPARE(found.X, CityHallPlace.x);
    QCOMPARE(found.Y, CityHallPlace.y);

    const QString key = QLatin1String(MockGeocoder::ApiKey);
    const auto lookups = geocoder.server().requestsTo(QLatin1String(MockGeocoder::Addr2CoordPath));
    QCOMPARE(lookups.size(), 1);
    // The network layer writes percent escapes in upper case; the text is the same.
    QCOMPARE(lookups.first().query.toLower(),
             "apikey=" + key + "&q=" + hv::EncodeQueryValue(CityHall) + "&output=json");
    QCOMPARE(lookups.first().queryValue(QStringLiteral("q")), CityHall);
    const auto transforms = geocoder.server().requestsTo(QLatin1String(MockGeocoder::TransCoordPath));
    QCOMPARE(transforms.size(), 1);
    // The coordinates must be passed on exactly as the first answer gave them, not reformatted.
    QCOMPARE(transforms.first().query,
             "apikey=" + key + "&x=126.9779&y=37.5663&fromCoord=WGS84&toCoord=congnamul");
}

// While nothing is found, the last word is dropped and the rest asked for again, down to three
// words: five words give queries of five, four and three. An address of fewer than three words
// isn't sent at all.
void TestNet::geocodeDropsWords_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<bool>("found");
    QTest::newRow("five unknown words, retried down to three")
        << QStringLiteral("경기도 성남시 분당구 없는로 99")
        << QStringList{QStringLiteral("경기도 성남시 분당구 없는로 99"),
                       QStringLiteral("경기도 성남시 분당구 없는로"), QStringLiteral("경기도 성남시 분당구")}
        << false;
    QTest::newRow("known after one word dropped")
        << CityHall + QStringLiteral(" 시청") << QStringList{CityHall + QStringLiteral(" 시청"), CityHall}
        << true;
    QTest::newRow("one blank: no request") << QStringLiteral("서울 중구") << QStringList() << false;
    QTest::newRow("one word: no request") << QStringLiteral("서울특별시") << QStringList() << false;
    QTest::newRow("empty: no request") << QString() << QStringList() << false;
}

void TestNet::geocodeDropsWords()
{
    QFETCH(QString, address);
    QFETCH(QStringList, queries);
    QFETCH(bool, found);
    MockGeocoder geocoder;
    QVERIFY(geocoder.start());
    geocoder.addPlace(CityHall, CityHallPlace);
    FFolder->useServices(geocoder.baseUrl(), MockServer::caCertificatePath());

    const hv::GeoPosition position = hv::Geocode(address);
    QCOMPARE(position.found(), found);
    QCOMPARE(geocoder.addressQueries(), queries);
    // The planar request is made only once an address has been found, so failed lookups must show
    // none.
    QCOMPARE(geocoder.server().requestsTo(QLatin1String(MockGeocoder::TransCoordPath)).size(), found ? 1 : 0);
    if (!found)
        QVERIFY(position.Longitude.isEmpty() && position.X.isEmpty() && position.Y.isEmpty());
}

// Each reply is unusable in a different way, from an HTTP error to JSON of the wrong shape.
void TestNet::geocodeBadAnswers_data()
{
    QTest::addColumn<MockReply>("reply");
    QTest::newRow("empty") << MockReply::json("");
    QTest::newRow("500") << MockReply::error(500);
    QTest::newRow("no channel") << MockReply::json(R"({"error":{"code":401}})");
    QTest::newRow("channel but not json") << MockReply::ok("channel: none");
    QTest::newRow("channel not an object") << MockReply::json(R"({"channel":[1,2]})");
    QTest::newRow("count without items") << MockReply::json(R"({"channel":{"totalCount":3}})");
    QTest::newRow("item not an object") << MockReply::json(R"({"channel":{"totalCount":1,"item":[7]}})");
    // The value would slip an extra x parameter into the second request if it were pasted in
    // unchecked, so it must be refused as a number first.
    QTest::newRow("lng not a number")
        << MockReply::json(R"({"channel":{"totalCount":1,"item":[{"lng":"1&x=2","lat":"3"}]}})");
    QTest::newRow("lat missing") << MockReply::json(
        R"({"channel":{"totalCount":"1","item":[{"lng":127.0}]}})");
    QTest::newRow("huge") << MockReply::huge(hv::MaxTextAnswerBytes + 1);
}

void TestNet::geocodeBadAnswers()
{
    QFETCH(MockReply, reply);
    MockGeocoder geocoder;
    QVERIFY(geocoder.start());
    geocoder.overrideAddr2Coord(reply);
    FFolder->useServices(geocoder.baseUrl(), MockServer::caCertificatePath());

    QVERIFY(!hv::Geocode(CityHall).found());
    // An answer that cannot be read stops at once; only "nothing found" drops words.
    QCOMPARE(geocoder.addressQueries().size(), 1);
    QVERIFY(geocoder.server().requestsTo(QLatin1String(MockGeocoder::TransCoordPath)).isEmpty());
}

// Here the first request succeeds and only the planar answer is bad, in the JSON or the text form.
void TestNet::geocodeBadPlanarAnswers_data()
{
    QTest::addColumn<MockReply>("reply");
    QTest::newRow("empty") << MockReply::json("");
    QTest::newRow("not json") << MockReply::ok("x=1 y=2");
    QTest::newRow("json without y") << MockReply::json(R"({"x":1.5})");
    QTest::newRow("text without y") << MockReply::ok("<result x='1.5' />");
    QTest::newRow("text value not a number") << MockReply::ok("<result x='1&y=9' y='2' />");
    QTest::newRow("huge") << MockReply::huge(hv::MaxTextAnswerBytes + 1);
}

void TestNet::geocodeBadPlanarAnswers()
{
    QFETCH(MockReply, reply);
    MockGeocoder geocoder;
    QVERIFY(geocoder.start());
    geocoder.addPlace(CityHall, CityHallPlace);
    geocoder.overrideTransCoord(reply);
    FFolder->useServices(geocoder.baseUrl(), MockServer::caCertificatePath());

    const hv::GeoPosition position = hv::Geocode(CityHall);
    QVERIFY(!position.found());
    // Longitude was already known from the first answer, yet must come back empty: a position is
    // returned whole or not at all.
    QVERIFY(position.Longitude.isEmpty());
    QCOMPARE(geocoder.server().requestsTo(QLatin1String(MockGeocoder::TransCoordPath)).size(), 1);
}

// The guiless main creates a QCoreApplication, enough for networking without a display. The moc
// output is included below it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestNet)
#include "test_net.moc"
