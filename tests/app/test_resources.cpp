/*
 * Checks that pictures, icons, movies and text templates load from a resource library by kind and
 * name, and that a failed load leaves its target as it was. LoadResourceImage is called with a
 * different target type for each use: QPixmap, QImage, QIcon, QMovie or QStringList. The library
 * path is process-wide state, so init() points it back at the program's own library before each
 * test and single tests may switch it freely. The name tables drive the data-driven tests, while a
 * small fixture library supplies known text and a broken picture.
 */
#include "app/resources.h"

#include <QIcon>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QtTest>

using namespace hv;

namespace {

// The folder and the fixture path come in as build macros, so the tests do not depend on the
// working directory.
const QString Library = QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc");
const QString Fixture = QStringLiteral(HV_FIXTURE_RCC);

// Feeds everyPictureLoads() and, through the names ending in "_ON",
// hoverImagesMatchTheirButtons(). A new name ending that way therefore also needs a plain picture
// of the same size.
const char *const PngNames[] = {
    "IMAGE_ADD",      "IMAGE_ADDRBOOK",    "IMAGE_BUSY",          "IMAGE_CANCEL",      "IMAGE_CAR",
    "IMAGE_CHECK",    "IMAGE_CHECKCLICK",  "IMAGE_CLOSE",         "IMAGE_CLOSE_ON",    "IMAGE_CONFIGURE",
    "IMAGE_CONNECT",  "IMAGE_CONNECTING",  "IMAGE_CONNECTSERVER", "IMAGE_DISCONNECT",  "IMAGE_DOWN",
    "IMAGE_DOWNED",   "IMAGE_EDIT",        "IMAGE_FILE",          "IMAGE_GROUP",       "IMAGE_HELLO",
    "IMAGE_LIST",     "IMAGE_MAP",         "IMAGE_MAXMIZE",       "IMAGE_MAXMIZE_ON",  "IMAGE_MENU",
    "IMAGE_MENUOFF",  "IMAGE_MENUOFF_ON",  "IMAGE_MENU_BACK",     "IMAGE_MENU_NORMAL", "IMAGE_MENU_ON",
    "IMAGE_MINIMIZE", "IMAGE_MINIMIZE_ON", "IMAGE_NORMAL",        "IMAGE_NORMAL_ON",   "IMAGE_OK",
    "IMAGE_PERSON",   "IMAGE_PROGRESS",    "IMAGE_SEARCH",        "IMAGE_SMS",         "IMAGE_SMS_OUT",
    "IMAGE_TRASH",    "IMAGE_VISIT_SITE",  "TOOL_OPEN",           "TOOL_CHECK",        "TOOL_VIEW",
    "TOOL_CHART",     "TOOL_SAVE",         "TOOL_EXIT",           "TOOL_ENV",          "TOOL_GROUP",
    "TOOL_SMS",       "TOOL_REPAIR",       "TREE_GROUP",          "TREE_STORE"};
// Each of these must hold a 16x16 and a 32x32 image, as iconsCarryTheirSmallAndLargeSizes()
// demands.
const char *const IcoNames[] = {"IMAGE_GOOGLE", "IMAGE_PING"};
const char *const GifNames[] = {"IMAGE_CHEER", "IMAGE_EXCEL", "IMAGE_MEMBER", "IMAGE_MENU_NIGHT"};
const char *const TxtNames[] = {"GOOGLE_BATCH", "GOOGLE_ADD",   "GOOGLE_EDIT",
                                "GOOGLE_DEL",   "GOOGLE_INDEX", "GOOGLE_FIELD"};

// A filled pixmap to stand as the old content of a target. Being non-null, it shows the difference
// between a target left alone and one that was cleared.
QPixmap marker()
{
    QPixmap p(3, 3);
    p.fill(Qt::red);
    return p;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, so a test that switches to the fixture or to a
    // missing path need not switch back, even when it fails halfway.
    void init() { SetResourceLibraryPath(Library); }
    void cleanupTestCase() { SetResourceLibraryPath(QString()); }

    void defaultLibraryIsBesideTheProgram()
    {
        // A null path selects the default, which is worked out from the folder of the running
        // executable.
        SetResourceLibraryPath(QString());
        QCOMPARE(ResourceLibraryPath(), QCoreApplication::applicationDirPath() + "/rscdata.rcc");
    }

    void everyPictureLoads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        for (const char *n : PngNames)
            QTest::newRow(n) << int(KindPng) << QString::fromLatin1(n);
        for (const char *n : IcoNames)
            QTest::newRow(n) << int(KindIco) << QString::fromLatin1(n);
        for (const char *n : GifNames)
            QTest::newRow(n) << int(KindGif) << QString::fromLatin1(n);
    }
    void everyPictureLoads()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QString error;
        QPixmap pixmap;
        QVERIFY2(LoadResourceImage(kind, name, pixmap, &error), qPrintable(error));
        QVERIFY(!pixmap.isNull());
        // A successful load must leave the error text empty, not just return true.
        QVERIFY(error.isEmpty());
        QImage image;
        QVERIFY(LoadResourceImage(kind, name, image));
        QCOMPARE(image.size(), pixmap.size());
        // A picture of our own is never blank.
        QVERIFY(image.convertToFormat(QImage::Format_ARGB32) != QImage(image.size(), QImage::Format_ARGB32));
        QIcon icon;
        QVERIFY(LoadResourceImage(kind, name, icon));
        QVERIFY(!icon.isNull());
        // LoadResourcePng is the short form for PNGs and must give the same pixels as the call
        // with an explicit kind.
        if (kind == KindPng) {
            QImage png;
            QVERIFY(LoadResourcePng(name, png));
            QCOMPARE(png, image);
        }
    }

    void iconsCarryTheirSmallAndLargeSizes_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : IcoNames)
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void iconsCarryTheirSmallAndLargeSizes()
    {
        QFETCH(QString, name);
        QIcon icon;
        QVERIFY(LoadResourceImage(KindIco, name, icon));
        // A QIcon keeps all the sizes stored in the resource, so both must be listed here rather
        // than one being scaled on demand.
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
        // A pixmap holds a single size, and for an icon resource that has to be the 16x16 one, not
        // the larger.
        QPixmap first;
        QVERIFY(LoadResourceImage(KindIco, name, first));
        QCOMPARE(first.size(), QSize(16, 16));
    }

    void gifsPlayAsMovies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("animated");
        QTest::newRow("cheer") << "IMAGE_CHEER" << true;
        QTest::newRow("night") << "IMAGE_MENU_NIGHT" << true;
        QTest::newRow("excel") << "IMAGE_EXCEL" << false;
        QTest::newRow("member") << "IMAGE_MEMBER" << false;
    }
    void gifsPlayAsMovies()
    {
        QFETCH(QString, name);
        QFETCH(bool, animated);
        QMovie movie;
        QVERIFY(LoadResourceImage(KindGif, name, movie));
        QVERIFY(movie.isValid());
        // A frame must be available at once, so a label showing the movie is not blank until the
        // first timer tick.
        QVERIFY(!movie.currentPixmap().isNull());
        // A still GIF has one frame and an animated one has more, so the comparison checks both
        // directions: IMAGE_EXCEL fails if it gains a second frame.
        QCOMPARE(movie.frameCount() > 1, animated);
        // The test never calls start(), so a running state shows that loading starts an animation
        // by itself. For still pictures the state is left unchecked.
        if (animated)
            QCOMPARE(movie.state(), QMovie::Running);
        // Loading again replaces the movie's data without leaking the old one.
        QVERIFY(LoadResourceImage(KindGif, name, movie));
        QVERIFY(movie.isValid());
    }

    // The limits are inclusive and apply to one side, since the pictures must also be square.
    // Equal limits, as for IMAGE_LIST, fix the size exactly at 16x16.
    void picturesHaveTheirDesignedSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minSide");
        QTest::addColumn<int>("maxSide");
        QTest::newRow("close") << "IMAGE_CLOSE" << 16 << 20;
        QTest::newRow("close on") << "IMAGE_CLOSE_ON" << 16 << 20;
        QTest::newRow("maximise") << "IMAGE_MAXMIZE" << 16 << 20;
        QTest::newRow("list") << "IMAGE_LIST" << 16 << 16;
        QTest::newRow("check") << "IMAGE_CHECK" << 12 << 16;
        for (const char *n : {"TOOL_OPEN", "TOOL_GROUP", "TOOL_REPAIR"})
            QTest::newRow(n) << n << 24 << 32;
    }
    void picturesHaveTheirDesignedSizes()
    {
        QFETCH(QString, name);
        QFETCH(int, minSide);
        QFETCH(int, maxSide);
        QImage image;
        QVERIFY(LoadResourceImage(KindPng, name, image));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.width() >= minSide && image.width() <= maxSide);
    }
    void splashAndProgressBackgrounds()
    {
        QImage hello, progress;
        QVERIFY(LoadResourceImage(KindPng, "IMAGE_HELLO", hello));
        QCOMPARE(hello.size(), QSize(400, 250));
        QVERIFY(LoadResourceImage(KindPng, "IMAGE_PROGRESS", progress));
        // The same 236x90 that the progress window has in its own test; the two must change
        // together.
        QCOMPARE(progress.size(), QSize(236, 90));
    }
    void hoverImagesMatchTheirButtons_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : PngNames)
            if (QByteArray(n).endsWith("_ON"))
                QTest::newRow(n) << QString::fromLatin1(n);
    }
    void hoverImagesMatchTheirButtons()
    {
        QFETCH(QString, name);
        QImage hover, plain;
        QVERIFY(LoadResourceImage(KindPng, name, hover));
        // the side menu's handle is "IMAGE_MENU_NORMAL" with "IMAGE_MENU_ON" as its hover picture
        const QString plainName =
            name == "IMAGE_MENU_ON" ? QStringLiteral("IMAGE_MENU_NORMAL") : name.chopped(3);
        QVERIFY(LoadResourceImage(KindPng, plainName, plain));
        // Equal sizes keep a button from jumping when the pictures are swapped, and differing
        // pixels make the hover visible.
        QCOMPARE(hover.size(), plain.size());
        QVERIFY(hover != plain);
    }

    void everyTextTemplateLoads_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : TxtNames)
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void everyTextTemplateLoads()
    {
        QFETCH(QString, name);
        QStringList lines;
        QVERIFY(LoadResourceImage(KindTxt, name, lines));
        QVERIFY(!lines.isEmpty());
    }

    void textIsReadAsCp949Lines()
    {
        SetResourceLibraryPath(Fixture);
        // The old line has to vanish: loading replaces the list and does not append to it.
        QStringList lines{"old"};
        QVERIFY(LoadResourceImage(KindTxt, "GREETING", lines));
        QCOMPARE(lines, QStringList({QStringLiteral("핑살피미"), QStringLiteral("둘째 줄")}));
    }

    void missingLibraryLeavesTargetsAlone()
    {
        // The folder does not exist, so the library cannot be opened at all. That case is quiet,
        // whereas a missing name in an existing library gives a warning.
        SetResourceLibraryPath(QDir::tempPath() + "/no-such-folder/rscdata.rcc");
        // Any warning from here on fails the test, which is how the silence is checked.
        QTest::failOnWarning(QRegularExpression(".*"));
        const QPixmap before = marker();
        QPixmap pixmap = before;
        QImage image = before.toImage();
        QIcon icon(before);
        // Icons have no comparison operator, so the cache key stands in for their content; it
        // changes when another icon is assigned.
        const qint64 iconKey = icon.cacheKey();
        QStringList lines{"keep"};
        QMovie movie;
        QString error = "untouched";
        QVERIFY(!LoadResourceImage(KindPng, "IMAGE_OK", pixmap, &error));
        // The text was set to "untouched" beforehand, so an empty one proves it was cleared. False
        // with an empty error thus means no library, and false with a text means a failed
        // resource.
        QVERIFY(error.isEmpty());
        QVERIFY(!LoadResourceImage(KindPng, "IMAGE_OK", image));
        QVERIFY(!LoadResourceImage(KindIco, "IMAGE_PING", icon));
        QVERIFY(!LoadResourceImage(KindTxt, "GOOGLE_ADD", lines));
        QVERIFY(!LoadResourceImage(KindGif, "IMAGE_CHEER", movie));
        // A copy of a pixmap shares its key until one of them is changed, so equal keys mean
        // nothing was written to the target.
        QCOMPARE(pixmap.cacheKey(), before.cacheKey());
        QCOMPARE(image, before.toImage());
        QCOMPARE(icon.cacheKey(), iconKey);
        QCOMPARE(lines, QStringList{"keep"});
        QVERIFY(!movie.isValid());
    }

    void missingNameIsAnError_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown png") << int(KindPng) << "IMAGE_NOTHING";
        // IMAGE_OK exists as a PNG, but the kind is part of the lookup, so asking for it as a GIF
        // finds nothing.
        QTest::newRow("png asked as gif") << int(KindGif) << "IMAGE_OK";
        QTest::newRow("jpg kind, none stored") << int(KindJpg) << "IMAGE_HELLO";
        QTest::newRow("empty name") << int(KindPng) << "";
    }
    void missingNameIsAnError()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        // Must be registered before the call that warns. It also makes the warning compulsory,
        // since the test fails if no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not found"));
        QPixmap pixmap = marker();
        const qint64 key = pixmap.cacheKey();
        QString error;
        QVERIFY(!LoadResourceImage(kind, name, pixmap, &error));
        QCOMPARE(error, QStringLiteral("Resource %1 not found").arg(name));
        QCOMPARE(pixmap.cacheKey(), key);
    }
    void missingTextIsAnError()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not found"));
        QStringList lines{"keep"};
        QString error;
        QVERIFY(!LoadResourceImage(KindTxt, "GOOGLE_NOTHING", lines, &error));
        QVERIFY(error.contains("GOOGLE_NOTHING"));
        QCOMPARE(lines, QStringList{"keep"});
    }
    void wrongKindsAreErrors()
    {
        // One expected warning for each call below: a text kind into a pixmap, a picture kind into
        // a string list, and kind 7, which is not a known kind.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is a text"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a text"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown"));
        QPixmap pixmap;
        QStringList lines;
        QString error;
        QVERIFY(!LoadResourceImage(KindTxt, "GOOGLE_ADD", pixmap, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!LoadResourceImage(KindPng, "IMAGE_OK", lines, &error));
        QVERIFY(!LoadResourceImage(7, "IMAGE_OK", pixmap, &error));
        QVERIFY(pixmap.isNull());
        QVERIFY(lines.isEmpty());
    }
    void unreadablePictureIsAnError()
    {
        // BROKEN is found in the fixture but cannot be decoded, so the failure comes after the
        // lookup and has a message of its own instead of "not found".
        SetResourceLibraryPath(Fixture);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a readable PNG"));
        QImage image;
        QString error;
        QVERIFY(!LoadResourceImage(KindPng, "BROKEN", image, &error));
        QVERIFY(error.contains("BROKEN"));
        QVERIFY(image.isNull());
    }
};

// QPixmap and QIcon need a GUI application object, and applicationDirPath() needs one as well.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
