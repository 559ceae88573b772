/*
 * Checks the program's own painted window frame: conversion between colour numbers and QColor, the
 * pixels DrawWindowFrame produces, and how a TFrameWindow drags, resizes, closes and changes its
 * title buttons. initTestCase names the resource library first, since the button pictures come
 * from it. Window tests get a shown window from openWindow, act on it with synthetic events and
 * read back framePixmap, the label pictures or the geometry. The title font size and the Escape
 * hook are shared by the windows of the process, so a test has to leave both as it found them.
 */
#include "app/frame.h"
#include "app/resources.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTextEdit>
#include <QtTest>

#include "mouseevents.h"

#include <memory>

using namespace hv;
using hv::test::sendMouse;

namespace {

// Both picture helpers convert to ARGB32, so comparing a button with its resource compares pixels
// and does not fail on a difference in storage format.
QImage resourceImage(const QString &name)
{
    QImage image;
    LoadResourceImage(KindPng, name, image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage shown(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The caller owns the window, which stays alive after it is closed, so tests can still ask
// isVisible(). The 320 by 200 size is what the geometry checks below start from.
std::unique_ptr<TFrameWindow> openWindow(const QString &caption,
                                         TFrameWindow::TitleButtons buttons = TFrameWindow::CloseButton)
{
    auto window = std::make_unique<TFrameWindow>(nullptr, buttons);
    window->setWindowTitle(caption);
    window->setGeometry(100, 100, 320, 200);
    window->show();
    return window;
}

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }

    void colourNumbers_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QColor>("colour");
        // Red is the lowest byte, then green, then blue: 143 * 65536 + 254 * 256 + 223 = 9436895.
        QTest::newRow("focus") << 9436895 << QColor(223, 254, 143);
        QTest::newRow("address frame") << 11534424 << QColor(88, 0, 176);
        QTest::newRow("address client") << 15921906 << QColor(242, 242, 242);
        QTest::newRow("left colour") << 15269882 << QColor(250, 255, 232);
        QTest::newRow("red") << 255 << QColor(255, 0, 0);
        QTest::newRow("blue") << 65536 * 255 << QColor(0, 0, 255);
    }
    void colourNumbers()
    {
        QFETCH(int, number);
        QFETCH(QColor, colour);
        QCOMPARE(ColorFromNumber(number), colour);
        QCOMPARE(ColorToNumber(colour), number);
    }

    void frameIsPaintedInItsParts()
    {
        const QColor frame = ColorFromNumber(AddressFrameColourNumber);
        const QColor client = ColorFromNumber(AddressClientColourNumber);
        QPixmap pixmap;
        DrawWindowFrame(pixmap, QStringLiteral("주소록"), 300, frame, client, 200);
        const QImage image = pixmap.toImage();
        QCOMPARE(image.size(), QSize(300, 200));
        // border and title band in the frame colour, client area in the client colour
        for (QPoint p : {QPoint(0, 0), QPoint(1, 100), QPoint(299, 199), QPoint(150, 29), QPoint(298, 100),
                         QPoint(150, 198), QPoint(5, 2)})
            QCOMPARE(image.pixelColor(p), frame);
        // The inner corners fix the measures: a border of 2 pixels at the sides and bottom and a
        // band of 30 at the top leave x 2 to 297 and y 30 to 197 of a 300 by 200 frame.
        for (QPoint p : {QPoint(2, 30), QPoint(297, 30), QPoint(2, 197), QPoint(297, 197), QPoint(150, 100)})
            QCOMPARE(image.pixelColor(p), client);
        // the program icon at 9,7 and white caption text from x 32 in the band
        bool iconDrawn = false;
        // Searches the 16 by 16 square at 9,7; one pixel unlike the frame is enough, so the test
        // does not depend on the picture itself.
        for (int y = 7; y < 23; ++y)
            for (int x = 9; x < 25; ++x)
                iconDrawn |= image.pixelColor(x, y) != frame;
        QVERIFY(iconDrawn);
        int white = 0;
        for (int y = 6; y < 28; ++y)
            for (int x = 32; x < 120; ++x)
                white += image.pixelColor(x, y) == QColor(Qt::white);
        // Counts pure white only, leaving out smoothed edges, and asks for a low number so that
        // the result does not hang on one font.
        QVERIFY(white > 10);
        QCOMPARE(image.pixelColor(31, 15), frame); // nothing between the icon and the caption
    }
    void frameIntoLabelSizesIt()
    {
        QLabel label;
        DrawWindowFrame(&label, QStringLiteral("x"), 120, Qt::blue, Qt::white, 80);
        QCOMPARE(label.size(), QSize(120, 80));
        QCOMPARE(label.pixmap().size(), QSize(120, 80));
    }
    void titleFontSizeIsShared()
    {
        QCOMPARE(TitleFontSize(), 9);
        QPixmap small, large;
        DrawWindowFrame(small, QStringLiteral("핑살피미"), 300, Qt::black, Qt::white, 60);
        SetTitleFontSize(14);
        DrawWindowFrame(large, QStringLiteral("핑살피미"), 300, Qt::black, Qt::white, 60);
        // Put back before the check, because a failing QVERIFY returns at once and later tests
        // would then paint with size 14.
        SetTitleFontSize(9);
        // Finds the furthest white pixel right of the icon, or 0 if there is none. The scan stops
        // above row 30, where the client area begins: that is white here too and would give the
        // same edge for both sizes.
        const auto rightmostWhite = [](const QImage &image) {
            int right = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 32; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == QColor(Qt::white))
                        right = qMax(right, x);
            return right;
        };
        QVERIFY(rightmostWhite(large.toImage()) > rightmostWhite(small.toImage()));
    }

    void windowIsBorderlessAndRedrawsAfterResize()
    {
        auto window = openWindow(QStringLiteral("창"));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window->framePixmap().size(), QSize(320, 200));
        // The button keeps within 20 pixels of the right edge, both at width 320 and after growing
        // to 500.
        QVERIFY(window->BtnClose->geometry().right() < 320);
        QVERIFY(window->BtnClose->geometry().right() > 300);
        window->resize(500, 300);
        QCOMPARE(window->framePixmap().size(), QSize(500, 300));
        QVERIFY(window->BtnClose->geometry().right() > 480);
        // 500 less two borders of 2 gives 496; 300 less the 30 band and the lower border of 2
        // gives 268.
        QCOMPARE(window->clientRect(), QRect(2, 30, 496, 268));
        const QImage image = window->grab().toImage();
        QCOMPARE(image.pixelColor(250, 200), window->clientColour());
        QCOMPARE(image.pixelColor(250, 299), window->frameColour());
    }
    void coloursAndCaptionRedraw()
    {
        auto window = openWindow(QStringLiteral("a"));
        window->SetFrameColours(QColor(0, 0, 128), QColor(242, 242, 242));
        QCOMPARE(window->framePixmap().toImage().pixelColor(0, 0), QColor(0, 0, 128));
        QCOMPARE(window->framePixmap().toImage().pixelColor(100, 100), QColor(242, 242, 242));
        const QImage before = window->framePixmap().toImage();
        window->setWindowTitle(QStringLiteral("긴 제목의 창입니다"));
        QVERIFY(window->framePixmap().toImage() != before);
    }

    void backgroundDragsTheWindow()
    {
        auto window = openWindow(QStringLiteral("drag"));
        const QPoint start = window->pos();
        sendMouse(window.get(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
        // A move names no changed button but reports the left one as held. The pointer goes from
        // 100,100 to 130,140, so the window must shift by 30,40.
        sendMouse(window.get(), QEvent::MouseMove, QPoint(130, 140), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(window->pos(), start + QPoint(30, 40));
        sendMouse(window.get(), QEvent::MouseButtonRelease, QPoint(130, 140), Qt::LeftButton, Qt::NoButton);
        // With the button up the drag is over; a move that still counted would carry the window
        // away from its place.
        sendMouse(window.get(), QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
        QCOMPARE(window->pos(), start + QPoint(30, 40));
        QVERIFY(window->isVisible());
    }

    void closeButtonChangesUnderTheMouse()
    {
        auto window = openWindow(QStringLiteral("close"));
        TTitleButton *close = window->BtnClose;
        QCOMPARE(close->toolTip(), QStringLiteral("닫기"));
        QCOMPARE(shown(close), resourceImage("IMAGE_CLOSE"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(close->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(close, &enter);
        QCOMPARE(shown(close), resourceImage("IMAGE_CLOSE_ON"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(close, &leave);
        QCOMPARE(shown(close), resourceImage("IMAGE_CLOSE"));
        // pressing the button does not start a drag; clicking it closes the window
        const QPoint start = window->pos();
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(window->pos(), start);
        QVERIFY(!window->isVisible());
    }

    void titleButtons()
    {
        auto window =
            openWindow(QStringLiteral("t"), TFrameWindow::CloseButton | TFrameWindow::MinimizeButton |
                                                TFrameWindow::MaximizeButton);
        QVERIFY(window->BtnMinimize && window->BtnMaximize);
        QCOMPARE(shown(window->BtnMinimize), resourceImage("IMAGE_MINIMIZE"));
        QCOMPARE(shown(window->BtnMaximize), resourceImage("IMAGE_MAXMIZE"));
        QCOMPARE(window->BtnMaximize->toolTip(), QStringLiteral("최대화"));
        // left to right: minimise, maximise, close
        QVERIFY(window->BtnMinimize->x() < window->BtnMaximize->x());
        QVERIFY(window->BtnMaximize->x() < window->BtnClose->x());
        QTest::mouseClick(window->BtnMaximize, Qt::LeftButton, {}, QPoint(4, 4));
        // The window system carries out the state change on its own time, so the test waits for it
        // before looking at picture and frame.
        QTRY_VERIFY(window->isMaximized());
        QCOMPARE(shown(window->BtnMaximize), resourceImage("IMAGE_NORMAL"));
        QCOMPARE(window->BtnMaximize->toolTip(), QStringLiteral("원래 화면크기로"));
        QCOMPARE(window->framePixmap().size(), window->size());
        QTest::mouseClick(window->BtnMaximize, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!window->isMaximized());
        QCOMPARE(shown(window->BtnMaximize), resourceImage("IMAGE_MAXMIZE"));
        auto plain = openWindow(QStringLiteral("p"));
        // Buttons that were not asked for are null, so code using these pointers must check them.
        QVERIFY(!plain->BtnMinimize && !plain->BtnMaximize);
    }

    // Each window takes the Escape hook when it opens and passes it to the one before when it
    // closes, so three presses close 3, 2, 1 and leave no owner.
    void escapeClosesTheNewestWindowFirst()
    {
        auto first = openWindow(QStringLiteral("1"));
        auto second = openWindow(QStringLiteral("2"));
        auto third = openWindow(QStringLiteral("3"));
        QCOMPARE(TFrameWindow::hookOwner(), third.get());
        // the key goes to the first window, yet the newest one closes
        QTest::keyClick(first.get(), Qt::Key_Escape);
        QVERIFY(!third->isVisible());
        QVERIFY(second->isVisible() && first->isVisible());
        QTest::keyClick(first.get(), Qt::Key_Escape);
        QVERIFY(!second->isVisible());
        QVERIFY(first->isVisible());
        QTest::keyClick(first.get(), Qt::Key_Escape);
        QVERIFY(!first->isVisible());
        QCOMPARE(TFrameWindow::hookOwner(), nullptr);
    }
    void destroyedWindowGivesTheHookBack()
    {
        auto older = openWindow(QStringLiteral("older"));
        auto newer = openWindow(QStringLiteral("newer"));
        // Goes through the destructor without a close() call; the hook must pass on there too, or
        // the owner would point at a destroyed window.
        newer.reset();
        QCOMPARE(TFrameWindow::hookOwner(), older.get());
        QLineEdit other;
        other.show();
        // The key goes to an unrelated widget and still closes the frame window, since the hook
        // sees the keys of the whole application.
        QTest::keyClick(&other, Qt::Key_Escape);
        QVERIFY(!older->isVisible());
    }
    void otherKeysPassThrough()
    {
        auto window = openWindow(QStringLiteral("keys"));
        auto *edit = new QLineEdit(window.get());
        edit->show();
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        QVERIFY(window->isVisible());
    }

    void focusColours_data()
    {
        QTest::addColumn<QColor>("left");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("window's own") << ColorFromNumber(15269882);
    }
    void focusColours()
    {
        QFETCH(QColor, left);
        auto window = openWindow(QStringLiteral("focus"));
        auto *edit = new QLineEdit(window.get());
        auto *list = new QListWidget(window.get());
        auto *memo = new QTextEdit(window.get());
        edit->setGeometry(10, 40, 100, 24);
        list->setGeometry(10, 70, 100, 50);
        memo->setGeometry(120, 40, 100, 80);
        for (QWidget *w :
             {static_cast<QWidget *>(edit), static_cast<QWidget *>(list), static_cast<QWidget *>(memo)})
            w->show();
        window->activateWindow();
        // Widgets receive focus events only in an active window, so without this wait setFocus()
        // below would change no colours.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        InstallFocusColours({edit, list, memo}, left);
        const QColor focus = ColorFromNumber(FocusColourNumber);
        const auto base = [](QWidget *w) { return w->palette().color(QPalette::Base); };
        // a widget that already has the focus shows the colour at once
        QCOMPARE(base(edit), edit->hasFocus() ? focus : left);
        QCOMPARE(base(memo), left);
        list->setFocus();
        QTRY_COMPARE(base(list), focus);
        QCOMPARE(base(edit), left);
        edit->setFocus();
        QTRY_COMPARE(base(edit), focus);
        QCOMPARE(base(list), left);
        // A second round over the same pair shows that the first one left the resting colour
        // intact, so it can be restored again.
        list->setFocus();
        QTRY_COMPARE(base(list), focus);
        QCOMPARE(base(edit), left);
        memo->setFocus();
        QTRY_COMPARE(base(memo), focus);
        QCOMPARE(base(list), left);
    }
};

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
