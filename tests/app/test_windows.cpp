// The shared windows in real windows under a window manager (Xvfb with openbox), driven with the
// real pointer: framed windows follow a drag, the progress window closes on a click, message
// boxes open centred on their owner, above the progress window, and take clicks.

#include "app/frame.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "xsession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace hv;

namespace {

QMessageBox *shownBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

QPoint globalCentre(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

    static void showAt(QWidget &w, const QPoint &at)
    {
        w.move(at);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Placed by the window manager: a framed window once its frame is known, a frameless one
        // where it was put.
        const bool framed = !(w.windowFlags() & Qt::FramelessWindowHint);
        QTRY_VERIFY(framed ? w.frameGeometry().topLeft() != w.geometry().topLeft()
                           : w.frameGeometry().topLeft() == at);
    }

private slots:
    void initTestCase()
    {
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
    }
    void init()
    {
        MessageBox::reset();
        MessageBox::setNeverShow(false);
    }

    void framedWindowFollowsTheDrag()
    {
        TFrameWindow w;
        w.resize(262, 300);
        showAt(w, QPoint(300, 200));
        const QPoint before = w.frameGeometry().topLeft();
        const QPoint from = w.mapToGlobal(QPoint(100, 150));
        test::pointerDrag(from.x(), from.y(), from.x() + 120, from.y() + 80, 12);
        QTRY_COMPARE(w.frameGeometry().topLeft(), before + QPoint(120, 80));
    }

    void progressClosesOnAClickAndMovesOnADrag()
    {
        QWidget owner;
        owner.resize(600, 400);
        showAt(owner, QPoint(100, 100));
        ShowProgress(&owner, QStringLiteral("검사"), 1, 10);
        QVERIFY(QTest::qWaitForWindowExposed(ProgressWindow()));
        TFrmProgress *progress = ProgressWindow();
        // The window manager has it above its owner, so the pointer finds it.
        QTRY_VERIFY(test::stackingOrder().indexOf(quint64(progress->winId())) >
                    test::stackingOrder().indexOf(quint64(owner.winId())));
        const QPoint before = progress->frameGeometry().topLeft();
        const QPoint from = globalCentre(progress);
        test::pointerDrag(from.x(), from.y(), from.x() + 60, from.y() + 40, 8);
        QTRY_COMPARE(progress->frameGeometry().topLeft(), before + QPoint(60, 40));
        QVERIFY(ProgressWindow()); // a drag is no click
        const QPoint at = globalCentre(progress);
        test::pointerClick(at.x(), at.y());
        QTRY_VERIFY(!ProgressWindow());
    }

    void boxesCentreOnTheirOwnerAboveTheProgress()
    {
        QWidget owner;
        owner.resize(700, 500);
        showAt(owner, QPoint(250, 150));
        ShowProgress(&owner, QStringLiteral("검사"), 1, 10);
        QVERIFY(QTest::qWaitForWindowExposed(ProgressWindow()));
        QPoint boxCentre;
        bool progressAfterClick = false;
        QTimer watcher;
        int waited = 0;
        connect(&watcher, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBox();
            if (!box || ++waited < 3)
                return;
            watcher.stop();
            QTimer::singleShot(5000, box, [box] { box->done(QMessageBox::Cancel); }); // never hang
            boxCentre = box->geometry().center();
            // A click in the middle of the box lands on the box, not on the progress window.
            const QPoint middle = globalCentre(box);
            test::pointerClick(middle.x(), middle.y());
            progressAfterClick = ProgressWindow() != nullptr;
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            const QPoint at = globalCentre(yes);
            test::pointerClick(at.x(), at.y());
        });
        watcher.start(100);
        const auto answer = MessageBox::ask(&owner, QStringLiteral("이내용을 엑셀로 저장하시겠습니까?"),
                                            QStringLiteral("핑살피미"),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(answer, QMessageBox::Yes);
        QVERIFY(progressAfterClick);
        // Within the height of a title bar: frames differ between the box and its owner.
        const QPoint ownerCentre = owner.geometry().center();
        QVERIFY2(qAbs(boxCentre.x() - ownerCentre.x()) <= 3 && qAbs(boxCentre.y() - ownerCentre.y()) <= 25,
                 qPrintable(QStringLiteral("box centre %1,%2, owner centre %3,%4")
                                .arg(boxCentre.x())
                                .arg(boxCentre.y())
                                .arg(ownerCentre.x())
                                .arg(ownerCentre.y())));
        CloseProgress();
    }
};

HV_X11_TEST_MAIN(TestWindows)
#include "test_windows.moc"
