/*
 * Checks the picture transitions and the splash window that plays them. paintAt() renders one
 * style at one percentage into an image, which the pixel tests compare with the plain background
 * or picture. The window tests run a whole TSplashForm without delays and then inspect the state
 * its view is left in.
 */
#include "app/resources.h"
#include "app/splash.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QtTest>

using namespace hv;

namespace {

// The image starts with undefined pixels, so a style has to paint the whole area, background
// included; any spot it misses would break the exact comparisons at 0 and 100 per cent.
QImage paintAt(int style, int percent, const QPixmap &background, const QPixmap &picture)
{
    QImage image(background.size(), QImage::Format_ARGB32);
    QPainter painter(&image);
    TTransitionView::PaintTransition(painter, image.rect(), background, picture, style, percent);
    return image;
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }

    void everyStyleGoesFromBackgroundToPicture_data()
    {
        QTest::addColumn<int>("style");
        // Also guarantees that the fixed styles 3 and 5 used further down exist.
        QVERIFY(TTransitionView::StyleCount() >= 8);
        for (int s = 0; s < TTransitionView::StyleCount(); ++s)
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void everyStyleGoesFromBackgroundToPicture()
    {
        QFETCH(int, style);
        QPixmap background(120, 80);
        background.fill(QColor(10, 200, 30));
        QPixmap picture(120, 80);
        picture.fill(QColor(200, 20, 90));
        // Brought to the format paintAt() uses, because images of different formats do not compare
        // as equal.
        const QImage behind = background.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage whole = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(paintAt(style, 0, background, picture), behind);
        QCOMPARE(paintAt(style, 100, background, picture), whole);
        const QImage half = paintAt(style, 50, background, picture);
        // Halfway must differ from both ends, which catches a style that just switches over at
        // some point without showing anything in between only if it has switched to neither
        // picture completely.
        QVERIFY(half != behind);
        QVERIFY(half != whole);
    }
    void pictureIsCentred()
    {
        QPixmap background(100, 100);
        background.fill(Qt::white);
        // 20 by 10 in 100 by 100 leaves (100-20)/2 = 40 at the left and (100-10)/2 = 45 at the
        // top. The picture covers x 40 to 59 and y 45 to 54; the checks take two opposite corners
        // and the pixels just outside.
        QPixmap picture(20, 10);
        picture.fill(Qt::black);
        const QImage image = paintAt(0, 100, background, picture);
        QCOMPARE(image.pixelColor(40, 45), QColor(Qt::black));
        QCOMPARE(image.pixelColor(59, 54), QColor(Qt::black));
        QCOMPARE(image.pixelColor(39, 45), QColor(Qt::white));
        QCOMPARE(image.pixelColor(40, 55), QColor(Qt::white));
    }

    void splashRunsForwardThenBack()
    {
        TSplashOptions options;
        options.stepDelayMs = 0;
        options.pauseMs = 0;
        options.firstStyle = 3;
        options.secondStyle = 5;
        TSplashForm splash(options);
        QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash.size(), QSize(400, 250));
        QCOMPARE(splash.PicShow->picture().size(), QSize(400, 250));
        // offscreen there is no screen to copy: a plain background of the window's size stands in
        QCOMPARE(splash.ImgBack->pixmap().size(), QSize(400, 250));
        QList<int> reported;
        // Connected before Execute(), which runs the whole sequence before it returns.
        connect(splash.PicShow, &TTransitionView::progress, this, [&](int p) { reported << p; });
        splash.Execute();
        // Progress is reported once, when the picture is complete; neither the steps before it nor
        // the way back report anything.
        QCOMPARE(reported, QList<int>{100});
        QCOMPARE(splash.firstStyle(), 3);
        QCOMPARE(splash.secondStyle(), 5);
        // The view keeps the state of the second pass: its style, running in reverse, and back at
        // 0 per cent.
        QCOMPARE(splash.PicShow->style(), 5);
        QVERIFY(splash.PicShow->reverse());
        QCOMPARE(splash.PicShow->percent(), 0);
    }
    void stylesAreChosenAtRandom()
    {
        TSplashOptions options;
        options.stepDelayMs = 0;
        options.pauseMs = 0;
        // No styles are set here, which leaves the choice to the form. The coarse step keeps forty
        // complete runs short.
        options.step = 50;
        QSet<int> seen;
        for (int run = 0; run < 40; ++run) {
            TSplashForm splash(options);
            splash.Execute();
            QVERIFY(splash.firstStyle() >= 0 && splash.firstStyle() < TTransitionView::StyleCount());
            QVERIFY(splash.secondStyle() >= 0 && splash.secondStyle() < TTransitionView::StyleCount());
            seen << splash.firstStyle();
        }
        // With at least eight styles drawn evenly, forty equal draws in a row are practically
        // impossible, so a failure points to a fixed choice.
        QVERIFY(seen.size() > 1);
    }
};

QTEST_MAIN(TestSplash)
#include "test_splash.moc"
