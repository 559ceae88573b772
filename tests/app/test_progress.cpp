/*
 * Checks the one progress window the program shares: ShowProgress makes it or updates the one
 * already there, ProgressWindow returns it or null, and CloseProgress or a click on it ends it. As
 * the window outlasts the call that made it, cleanup closes it after every test and data row so
 * that the next starts without one. A window closed by a click is deleted later from the event
 * queue, which the tests have to run themselves.
 */
#include "app/progress.h"
#include "app/resources.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QtTest>

#include "mouseevents.h"

using namespace hv;
using hv::test::sendMouse;

namespace {

int progressWindows()
{
    int n = 0;
    // Hidden windows are in this list as well, so a leftover one would be counted; the comparison
    // adds 1 for a match.
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<TFrmProgress *>(w) != nullptr;
    return n;
}

} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so the path is set before the first window needs its background
    // picture.
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    void cleanup()
    {
        CloseProgress();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void percentRoundsHalvesToEven_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("percent");
        // Exact halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and
        // gives 38. Other fractions round to the nearest.
        QTest::newRow("12.5 down") << 1 << 8 << 12;
        QTest::newRow("37.5 up") << 3 << 8 << 38;
        QTest::newRow("62.5 down") << 5 << 8 << 62;
        QTest::newRow("87.5 up") << 7 << 8 << 88;
        QTest::newRow("0.5 down") << 1 << 200 << 0;
        QTest::newRow("1.5 up") << 3 << 200 << 2;
        QTest::newRow("a third") << 1 << 3 << 33;
        QTest::newRow("two thirds") << 2 << 3 << 67;
        QTest::newRow("start") << 0 << 5 << 0;
        QTest::newRow("full") << 7 << 7 << 100;
        // Position times 100 goes far beyond 32 bits here, so that product can't be formed in an
        // int.
        QTest::newRow("large numbers") << 2000000000 << 2000000000 << 100;
        QTest::newRow("past the end stays full") << 9 << 8 << 100;
        QTest::newRow("before the start stays empty") << -1 << 8 << 0;
    }
    void percentRoundsHalvesToEven()
    {
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(int, percent);
        QCOMPARE(ProgressPercent(position, maximum), percent);
    }

    void windowLooksAsDesigned()
    {
        ShowProgress(nullptr, QStringLiteral("검사"), 1, 4);
        TFrmProgress *window = ProgressWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window->size(), QSize(236, 90));
        QCOMPARE(window->ImgBack->pixmap().size(), QSize(236, 90));
        QCOMPARE(window->ProgressBar->geometry(), QRect(18, 58, 200, 16));
        QCOMPARE(window->ProgressBar->minimum(), 0);
        QCOMPARE(window->ProgressBar->maximum(), 100);
        QVERIFY(window->LblText->font().bold());
    }

    void labelAndBar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("bar");
        QTest::newRow("counted") << "192.168.0.7" << 3 << 10 << "192.168.0.7(3/10)" << 30;
        QTest::newRow("position = maximum is full") << "주소록" << 25 << 25 << "주소록(25/25)" << 100;
        QTest::newRow("rounded") << "x" << 1 << 8 << "x(1/8)" << 12;
        // The name has its own %1 and %2, which must come through as text; filling a template with
        // chained arg calls could replace them.
        QTest::newRow("a name with percent signs") << "친%1구%2" << 1 << 4 << "친%1구%2(1/4)" << 25;
        // Without a maximum above 0 there is no percentage: the counter is left out and the bar
        // stays at the 50 set by the test's first call.
        QTest::newRow("maximum 0: text alone, bar left") << "연결 중" << 4 << 0 << "연결 중" << 50;
        QTest::newRow("negative maximum: text alone") << "대기" << 1 << -3 << "대기" << 50;
    }
    void labelAndBar()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(QString, label);
        QFETCH(int, bar);
        ShowProgress(nullptr, QStringLiteral("준비"), 1, 2); // bar at 50 beforehand
        ShowProgress(nullptr, text, position, maximum);
        TFrmProgress *window = ProgressWindow();
        QCOMPARE(window->LblText->text(), label);
        QCOMPARE(window->ProgressBar->value(), bar);
    }

    void labelIsCentred_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "a";
        QTest::newRow("long") << "주소록을 내려받는 중입니다";
    }
    void labelIsCentred()
    {
        QFETCH(QString, text);
        // Maximum 0 keeps the counter out of the label, so its width can be measured against the
        // bare text.
        ShowProgress(nullptr, text, 0, 0);
        TFrmProgress *window = ProgressWindow();
        QLabel *label = window->LblText;
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
        QCOMPARE(label->x(), (window->width() - label->width()) / 2);
    }

    void secondCallReusesTheWindow()
    {
        ShowProgress(nullptr, QStringLiteral("하나"), 1, 3);
        QPointer<TFrmProgress> first = ProgressWindow();
        const QPoint at = first->pos();
        ShowProgress(nullptr, QStringLiteral("둘"), 2, 3);
        QCOMPARE(ProgressWindow(), first.data());
        QCOMPARE(progressWindows(), 1);
        // An update must not move the window, or one dragged aside would jump back at the next
        // step.
        QCOMPARE(first->pos(), at);
        QCOMPARE(first->LblText->text(), QStringLiteral("둘(2/3)"));
        QCOMPARE(first->ProgressBar->value(), 67);
    }

    void closeReleasesTheWindow()
    {
        ShowProgress(nullptr, QStringLiteral("x"), 1, 2);
        QPointer<TFrmProgress> window = ProgressWindow();
        CloseProgress();
        // The pointer is null with no event loop run in between, so CloseProgress deletes the
        // window at once, unlike a click.
        QVERIFY(window.isNull());
        QCOMPARE(ProgressWindow(), nullptr);
        CloseProgress(); // nothing to release
        ShowProgress(nullptr, QStringLiteral("y"), 0, 0);
        QVERIFY(ProgressWindow());
        QCOMPARE(ProgressWindow()->ProgressBar->value(), 0); // a new window starts empty
    }

    void centredOnItsOwner()
    {
        QWidget owner;
        owner.setGeometry(200, 150, 600, 400);
        owner.show();
        ShowProgress(&owner, QStringLiteral("x"), 1, 2);
        TFrmProgress *window = ProgressWindow();
        QCOMPARE(window->parentWidget(), &owner);
        QVERIFY((window->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2);
        // The window is a child of owner, a local that is destroyed before cleanup runs, so it is
        // closed while owner is still there.
        CloseProgress();
    }

    void clickClosesAndDragMoves()
    {
        ShowProgress(nullptr, QStringLiteral("x"), 1, 2);
        QPointer<TFrmProgress> window = ProgressWindow();
        const QPoint start = window->pos();
        sendMouse(window, QEvent::MouseButtonPress, QPoint(50, 20), Qt::LeftButton, Qt::LeftButton);
        sendMouse(window, QEvent::MouseMove, QPoint(90, 50), Qt::NoButton, Qt::LeftButton);
        sendMouse(window, QEvent::MouseButtonRelease, QPoint(90, 50), Qt::LeftButton, Qt::NoButton);
        // The pointer went from (50, 20) to (90, 50) while pressed, so the window moves by 40 and
        // 30.
        QCOMPARE(window->pos(), start + QPoint(40, 30));
        QVERIFY(window->isVisible()); // a drag is no click
        // presses on the bar and the label reach the window too
        QTest::mouseClick(window->ProgressBar, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QCOMPARE(ProgressWindow(), nullptr);
        // After a click the shared pointer must have been cleared, or this call would use the
        // deleted window.
        ShowProgress(nullptr, QStringLiteral("again"), 0, 0);
        QVERIFY(ProgressWindow());
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
