// The monitor's windows in real windows under a window manager (Xvfb with openbox): typing into
// the address edit, moving windows with the pointer, where pop-ups and message boxes open, and
// Esc closing what is open inside a window before the window itself.

#include "app/messagebox.h"
#include "app/resources.h"
#include "fakeclock.h"
#include "fakeicmp.h"
#include "modelfixture.h"
#include "monitor/detail.h"
#include "monitor/ipedit.h"
#include "monitor/setup.h"
#include "monitor/view.h"
#include "testsupport.h"
#include "xsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace hv;
using namespace hv::monitor;

namespace {

const QByteArray OneStore = "[Group]\r\nMember0=G0\r\nCount=1\r\n[Member0]\r\nCount=1\r\nUnit0=A\r\n"
                            "[Store0]\r\nStart=111.111.111.1\r\nEnd=111.111.111.255\r\n";

// xdotool types into whatever window has the focus on the display, so a caller must have made its
// window active first. execute() blocks until xdotool has exited.
void typeKeys(const QString &keys)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys});
    QGuiApplication::sync(); // the keys have arrived and been handled
}

// Each entry is one key or chord, such as "Tab" or "ctrl+v", pressed in list order.
void pressKeys(const QStringList &keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")};
    QProcess::execute(QStringLiteral("xdotool"), arguments + keys);
    QGuiApplication::sync(); // the keys have arrived and been handled
}

// Works from the program's own idea of where the window is, so the result is right only once the
// window manager's placement has reached it. Callers therefore wait for the window to be active or
// in place first.
QPoint globalCentre(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// The newest visible message box.
QMessageBox *shownBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    // Null means that no box is up yet; the polling caller simply tries again at its next tick.
    return nullptr;
}

} // namespace

// The slots share one temporary directory, one model, one fixed clock and one fake ICMP.
// initTestCase() fills the model once, init() runs before each test and data row, and every window
// is local to its test, so it is gone before the members it was given.
class TestMonitorWindows : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TNetworkModel model;
    // Fixed at the date for which initTestCase() builds the model, so the results don't depend on
    // the day the tests run.
    test::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    test::FakeIcmp icmp;

    // Writes the settings file before constructing the dialog on the same directory, then returns
    // the dialog shown, with the caller as owner. Problems are only warned about because QVERIFY
    // returns without a value, which a function returning a pointer can't do.
    std::unique_ptr<TFrmEnv> openNetworkDialog(const TSettings &settings)
    {
        if (!test::writeFile(SettingsFilePath(dir.path()), OneStore))
            qWarning("settings not written");
        auto dialog = std::make_unique<TFrmEnv>(dir.path(), settings);
        dialog->move(300, 200);
        dialog->show();
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog.get()))
            qWarning("dialog not active");
        // Lets the window manager's placement arrive, as callers go on to turn button positions
        // into screen coordinates.
        QGuiApplication::sync();
        return dialog;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests, since nearly all of them send real keys or
        // pointer moves.
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(test::buildModel(model, dir.path(), test::twoGroups(), QDate(2026, 3, 5)));
    }
    void init()
    {
        // The message box state is static and would carry over from one test to the next.
        // setNeverShow(false) comes after the reset so that it holds whatever the reset does;
        // noAnswerBoxOpensOnTheDetailWindow needs a real box on the screen.
        MessageBox::reset();
        MessageBox::setNeverShow(false);
    }

    void addressTyping_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        // Five Backspaces, then "7.9" typed.
        QTest::addColumn<QString>("backspaced");
        QTest::addColumn<QString>("retyped");
        // Five Backspaces take 0, 2, the dot, 1 and the next dot, leaving the caret after 168 and
        // two empty fields that read as 0. As 168 is already full, the 7 goes on into the third
        // field and ".9" into the fourth.
        QTest::newRow("blank, full fields") << ""
                                            << "192.168.1.20"
                                            << "192.168.1.20"
                                            << "192.168.0.0"
                                            << "192.168.7.9";
        // Here the five keys take 1, a dot, 0, a dot and 0, so the caret ends in the emptied
        // second field. 7 lands there, 9 in the third field, and the last one stays empty and
        // reads as 0.
        QTest::newRow("blank, short fields") << ""
                                             << "127.0.0.1"
                                             << "127.0.0.1"
                                             << "127.0.0.0"
                                             << "127.7.9.0";
        // Each old number must give way as its field is entered: 192 replaces 111, and 20 replaces
        // the last 1 instead of being added to it.
        QTest::newRow("over a shown address") << "111.111.111.1"
                                              << "192.168.1.20"
                                              << "192.168.1.20"
                                              << "192.168.0.0"
                                              << "192.168.7.9";
        QTest::newRow("over a shown address, short") << "10.20.30.40"
                                                     << "127.0.0.1"
                                                     << "127.0.0.1"
                                                     << "127.0.0.0"
                                                     << "127.7.9.0";
        // A third digit moves on to the next field by itself, and leading zeros don't count: 001
        // reads as 1 and 020 as 20. The first row shows the other side: a dot typed after a full
        // field must not skip one.
        QTest::newRow("three digits each, no dots") << ""
                                                    << "192168001020"
                                                    << "192.168.1.20"
                                                    << "192.168.0.0"
                                                    << "192.168.7.9";
    }
    void addressTyping()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QString, backspaced);
        QFETCH(QString, retyped);
        QWidget window;
        // Created before the address edit because Tab follows the order of creation; the Tab below
        // then enters the edit from outside, as a user would.
        auto *previous = new QLineEdit(&window);
        previous->setGeometry(10, 10, 80, 24);
        auto *edit = new TIpEdit(&window);
        edit->setGeometry(100, 10, 160, 24);
        edit->setText(before);
        window.resize(300, 50);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        previous->setFocus();
        pressKeys({QStringLiteral("Tab")}); // into the first field, its number selected
        QCOMPARE(QApplication::focusWidget(), edit->field(0));
        typeKeys(typed);
        QCOMPARE(edit->text(), address);

        // Backspace runs back over the fields as over one text, a dot counting as one key.
        pressKeys(QStringList(5, QStringLiteral("BackSpace")));
        QCOMPARE(edit->text(), backspaced);
        typeKeys(QStringLiteral("7.9"));
        QCOMPARE(edit->text(), retyped);
    }

    void pastingAWholeAddress()
    {
        QWidget window;
        auto *edit = new TIpEdit(&window);
        edit->setGeometry(10, 10, 160, 24);
        edit->setText(QStringLiteral("111.111.111.1"));
        window.resize(200, 50);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Set up after setText() so that only changes made by the paste are counted.
        QSignalSpy changes(edit, &TIpEdit::textChanged);
        // Puts the focus in the second field, so the paste starts in the middle and must still
        // replace all four numbers.
        QTest::mouseDClick(edit->field(1), Qt::LeftButton);
        // The blanks around the address must not stop it from being taken.
        QApplication::clipboard()->setText(QStringLiteral(" 192.168.1.20 "));
        pressKeys({QStringLiteral("ctrl+v")});
        QCOMPARE(edit->text(), QStringLiteral("192.168.1.20"));
        // All four fields change, but listeners must hear of it once, not once per field.
        QCOMPARE(changes.size(), 1);
        // Something that is no address leaves the edit as it was.
        QApplication::clipboard()->setText(QStringLiteral("192.168.1.300"));
        // With the first field fully selected, any part of the rejected text that got through
        // would show. 300 is above 255, so the text is no address.
        edit->field(0)->setFocus();
        edit->field(0)->selectAll();
        pressKeys({QStringLiteral("ctrl+v")});
        QCOMPARE(edit->text(), QStringLiteral("192.168.1.20"));
    }

    void detailWindowFollowsASlowDrag()
    {
        TFrmDetail detail(model, clock, icmp, 50);
        detail.move(200, 150);
        detail.show();
        QVERIFY(QTest::qWaitForWindowActive(&detail));
        // The window manager moves windows in its own time, so wait for the position before
        // measuring from it.
        QTRY_COMPARE(detail.frameGeometry().topLeft(), QPoint(200, 150));
        const QPoint before = detail.frameGeometry().topLeft();
        const QPoint from = detail.mapToGlobal(QPoint(150, 20)); // the title band
        test::pointerDrag(from.x(), from.y(), from.x() + 200, from.y() + 100, 40);
        // From (200, 150) the window must end at (400, 250): it has to cover the pointer's whole
        // path without lagging or overshooting.
        QTRY_COMPARE(detail.frameGeometry().topLeft(), before + QPoint(200, 100));
    }

    void noAnswerBoxOpensOnTheDetailWindow()
    {
        // No address answers from here on. init() doesn't set this back, so a later test that
        // needs answers must set its own.
        icmp.setAnswering({});
        TFrmDetail detail(model, clock, icmp, 50);
        detail.move(900, 500); // away from the screen's centre
        detail.show();
        QVERIFY(QTest::qWaitForWindowActive(&detail));
        QTRY_COMPARE(detail.frameGeometry().topLeft(), QPoint(900, 500));
        QRect boxGeometry;
        QString boxText;
        QTimer watcher;
        // The click below may not return until the box is closed, so the box is examined and
        // closed from a timer, which also fires inside the box's own event loop.
        connect(&watcher, &QTimer::timeout, this, [&] {
            QMessageBox *box = shownBox();
            // Placed by the window manager: active, and its frame known.
            if (!box || !box->isActiveWindow() || box->frameGeometry().topLeft() == box->geometry().topLeft())
                return;
            watcher.stop();
            // Copied before done(), since the box may be gone once it is closed.
            boxGeometry = box->geometry();
            boxText = box->text();
            box->done(QMessageBox::Ok);
        });
        // Must be running before the click, or nothing would close the box.
        watcher.start(50);
        MessageBox::setNextAnswer(QMessageBox::Yes); // only the selected address
        QTest::mouseClick(detail.BtnIP, Qt::LeftButton);
        // The watcher fills in the text only after it has found a placed box, so an empty text
        // means none has been handled yet.
        QTRY_VERIFY(!boxText.isEmpty());
        QCOMPARE(boxText, QStringLiteral("127.0.0.1 IP는 응답이 없습니다."));
        const QPoint centre = detail.geometry().center();
        // geometry() leaves out the window manager's frame, and a title bar above the box can
        // shift its centre downwards, so more is allowed vertically (25) than horizontally (3).
        QVERIFY2(qAbs(boxGeometry.center().x() - centre.x()) <= 3 &&
                     qAbs(boxGeometry.center().y() - centre.y()) <= 25,
                 qPrintable(QStringLiteral("box at %1,%2 %3x%4, detail at %5,%6 %7x%8")
                                .arg(boxGeometry.x())
                                .arg(boxGeometry.y())
                                .arg(boxGeometry.width())
                                .arg(boxGeometry.height())
                                .arg(detail.x())
                                .arg(detail.y())
                                .arg(detail.width())
                                .arg(detail.height())));
    }

    void menuOpensAtItsButton()
    {
        TSettings settings;
        auto dialog = openNetworkDialog(settings);
        const QPoint at = globalCentre(dialog->BtnMenu);
        test::pointerClick(at.x(), at.y());
        QTRY_VERIFY(dialog->PopupMenu->isVisible());
        // The menu's top left corner belongs 15 to the right of the button's left edge and 120
        // above its top. An offset of (1, 1) still passes below, (2, 1) doesn't.
        const QPoint expected = dialog->BtnMenu->mapToGlobal(QPoint(15, -120));
        QVERIFY2((dialog->PopupMenu->geometry().topLeft() - expected).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2, button's point %3,%4")
                                .arg(dialog->PopupMenu->x())
                                .arg(dialog->PopupMenu->y())
                                .arg(expected.x())
                                .arg(expected.y())));
        pressKeys({QStringLiteral("Escape")});
        QTRY_VERIFY(!dialog->PopupMenu->isVisible());
        QVERIFY(dialog->isVisible()); // Esc closed the menu only
    }

    // Windows as the window manager places them (not moved by the test), their lists and menus
    // opened with the pointer at once, with no drag before: each pop-up opens at its control.
    void popupsOpenAtTheirControl_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control"); // a drop-down list's name; the menu button
        // How far from its control the pop-up may open.
        QTest::addColumn<int>("reach");
        QTest::newRow("detail window's group list") << "detail"
                                                    << "CbGroup" << 10;
        QTest::newRow("detail window's store list") << "detail"
                                                    << "CbStore" << 10;
        QTest::newRow("detail window's time list") << "detail"
                                                   << "CbTime" << 10;
        QTest::newRow("chart's month list") << "chart"
                                            << "CbMonth" << 10;
        QTest::newRow("chart's day list") << "chart"
                                          << "CbDay" << 10;
        // The menu starts 120 above the button, as menuOpensAtItsButton checks, so the reach is
        // that plus the 10 the lists get. The control name isn't looked up in this row.
        QTest::newRow("network dialog's menu") << "network"
                                               << "BtnMenu" << 130; // opens above it
    }
    void popupsOpenAtTheirControl()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, reach);
        TSettings settings;
        QVERIFY(test::writeFile(SettingsFilePath(dir.path()), OneStore));
        // Whether the program sees a window the window manager has just framed in its place
        // depends on the turn of events: a few openings show it either way.
        for (int opening = 0; opening < 4; ++opening) {
            // A fresh window for each opening, destroyed at the end of the pass, so that every
            // round goes through placement by the window manager again.
            std::unique_ptr<TFrameWindow> shown;
            if (window == "detail")
                shown = std::make_unique<TFrmDetail>(model, clock, icmp, 50);
            else if (window == "chart")
                shown = std::make_unique<TFrmView>(model, dir.path());
            else
                shown = std::make_unique<TFrmEnv>(dir.path(), settings);
            QWidget *button = nullptr;
            QWidget *popup = nullptr;
            if (auto *dialog = qobject_cast<TFrmEnv *>(shown.get())) {
                button = dialog->BtnMenu;
                popup = dialog->PopupMenu;
            } else {
                // Found by object name, so the names in the data rows must match those of the
                // combo boxes.
                auto *combo = shown->findChild<QComboBox *>(control);
                QVERIFY(combo);
                button = combo;
                // The list view sits inside a separate pop-up window; that window is the one whose
                // place on the screen counts.
                popup = combo->view()->window();
            }
            shown->show();
            QVERIFY(QTest::qWaitForWindowActive(shown.get()));
            // Asks the X server instead of using mapToGlobal(), because the program's own idea of
            // the window's place may be out of date, and that is what this test is about.
            const QRect at = test::serverRect(button);
            QVERIFY(!at.isEmpty());
            test::pointerClick(at.center().x(), at.center().y());
            QTRY_VERIFY(popup->isVisible());
            const QRect opened = test::serverGeometry(popup->winId());
            // A list opening right below its control only touches it. With a control down to y 423
            // and a list from y 424, they overlap only because the reach of 10 widens the control
            // to 433.
            QVERIFY2(opened.intersects(at.adjusted(-reach, -reach, reach, reach)),
                     qPrintable(QStringLiteral("opening %1: pop-up at %2, control at %3 (window at %4 to the "
                                               "program, %5 to the X server)")
                                    .arg(opening)
                                    .arg(test::describeRect(opened), test::describeRect(at),
                                         test::describeRect(shown->windowHandle()->geometry()),
                                         test::describeRect(test::serverGeometry(shown->winId())))));
            pressKeys({QStringLiteral("Escape")});
            QTRY_VERIFY(!popup->isVisible());
        }
    }

    void escClosesWhatIsOpenFirst_data()
    {
        QTest::addColumn<QString>("open");
        QTest::newRow("drop-down") << "drop-down";
        QTest::newRow("menu") << "menu";
        QTest::newRow("name edit") << "name edit";
    }
    // Each branch opens one thing and sets isOpen to tell whether it is still there; the steps
    // after the branches are the same for all three.
    void escClosesWhatIsOpenFirst()
    {
        QFETCH(QString, open);
        TSettings settings;
        auto dialog = openNetworkDialog(settings);
        TFrmDetail detail(model, clock, icmp, 50);
        QWidget *window = dialog.get();
        std::function<bool()> isOpen;
        if (open == "drop-down") {
            // The dialog was opened for all cases; hidden here, it can't take the keys meant for
            // the detail window.
            dialog->hide();
            window = &detail;
            detail.move(300, 200);
            detail.show();
            QVERIFY(QTest::qWaitForWindowActive(&detail));
            QTRY_COMPARE(detail.frameGeometry().topLeft(), QPoint(300, 200));
            const QPoint at = globalCentre(detail.CbTime);
            test::pointerClick(at.x(), at.y());
            isOpen = [&detail] { return detail.CbTime->view()->isVisible(); };
        } else if (open == "menu") {
            const QPoint at = globalCentre(dialog->BtnMenu);
            test::pointerClick(at.x(), at.y());
            isOpen = [&dialog] { return dialog->PopupMenu->isVisible(); };
        } else {
            QTreeWidgetItem *group = dialog->TreeView->topLevelItem(0);
            // visualItemRect() is in the viewport's coordinates, so the viewport, not the tree,
            // must map it to the screen.
            const QRect r = dialog->TreeView->visualItemRect(group);
            const QPoint at = dialog->TreeView->viewport()->mapToGlobal(r.center());
            test::pointerClick(at.x(), at.y());
            pressKeys({QStringLiteral("ctrl+e")}); // 수정
            // Looks for the editor anew at each call, because the tree creates it for the edit and
            // removes it afterwards; a kept pointer could dangle.
            isOpen = [&dialog] {
                for (QLineEdit *e : dialog->TreeView->viewport()->findChildren<QLineEdit *>())
                    if (e->isVisible())
                        return true;
                return false;
            };
        }
        // Must be open before the first Esc is sent, or that Esc would close the window itself.
        QTRY_VERIFY(isOpen());
        pressKeys({QStringLiteral("Escape")});
        QTRY_VERIFY(!isOpen());
        QGuiApplication::sync(); // whatever else that Esc did has been handled
        // Checked only after the sync: had the same Esc also reached the window, it would be
        // closed by now.
        QVERIFY(window->isVisible());
        pressKeys({QStringLiteral("Escape")}); // nothing open now: the window goes
        QTRY_VERIFY(!window->isVisible());
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it, as done
// below.
HV_X11_TEST_MAIN(TestMonitorWindows)
#include "test_monitorwindows.moc"
