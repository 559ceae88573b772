// The compose window in a real window under a window manager (Xvfb with openbox), driven with the
// real pointer: a press on one of its picture buttons is a click on the button, never a drag of
// the window, even when the pointer drifts a little before the release; the account window it
// opens shows its grid's drop-down list at the cell.

#include "addressbook/records.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "messaging/sms.h"
#include "providers/env.h"
#include "xsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace hv;
using namespace hv::messaging;

namespace {

// Zero-based model column, paired with row 0 to reach the first account's cell.
constexpr int ServerColumn = 1; // of the account grid

} // namespace

// The folder, settings, persons and groups are shared by both tests. Each test builds its own
// TSmsContext pointing at these members and its own window as a local, so the members outlive the
// windows that use them.
class TestSmsWindows : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    TSettings FSettings;
    addressbook::TPersonList FPersons;
    addressbook::TGroupList FGroups;

private slots:
    // Runs once before the tests; a skip here skips the whole class, since both tests need the
    // real pointer.
    void initTestCase()
    {
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        MessageBox::setNeverShow(true);
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(QDir().mkpath(FDir.filePath("bees")));
        QVERIFY(QDir().mkpath(FDir.filePath("smsout")));
        addressbook::TPersonRec person;
        person.id = "me00001";
        person.name = "김철수";
        person.mobile = "01012345678";
        FPersons.append(person);
    }

    void aDriftingPressOnAButtonClicksWithoutMoving()
    {
        TSmsContext context;
        context.ProgramFolder = FDir.path();
        context.settings = &FSettings;
        context.persons = &FPersons;
        context.groups = &FGroups;
        TFrmSMS w(std::move(context));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A window manager applies a move asynchronously, so the position is polled until it
        // holds. Both later position checks count from this known origin.
        w.move(100, 120);
        QTRY_COMPARE(w.geometry().topLeft(), QPoint(100, 120));
        auto *menu = w.findChild<QWidget *>("PnlMenu");
        auto *button = w.findChild<QWidget *>("BtnOpen");
        QVERIFY(menu && button);
        QVERIFY(!menu->isVisible());

        // The press lands 4 pixels inside the button's corner and the release at (11, 11) in
        // button coordinates.
        const QPoint at = button->mapToGlobal(QPoint(4, 4));
        test::pointerDrag(at.x(), at.y(), at.x() + 7, at.y() + 7, 7);
        QTRY_VERIFY(menu->isVisible()); // the button took the click
        QCOMPARE(w.geometry().topLeft(), QPoint(100, 120));

        // The background still drags the window.
        const QPoint background = w.mapToGlobal(QPoint(300, 12));
        // From (100, 120), a drag of 40 across and 30 down must end at (140, 150).
        test::pointerDrag(background.x(), background.y(), background.x() + 40, background.y() + 30, 6);
        QTRY_COMPARE(w.geometry().topLeft(), QPoint(140, 150));
    }

    // The account window opened from 환경설정 as the program opens it (owned by the message
    // window, modal): the 서버 list of an account row opens at its cell.
    void accountServerListOpensAtItsCell()
    {
        // Replaced on each pass of the loop below. The callback captures it by reference, so it
        // runs the steps of the current opening.
        std::function<void(providers::TFrmSMSEnv &)> inside;
        bool done = false;
        // The callback needs the compose window as owner, but that window is built from the
        // context holding the callback. The pointer is therefore captured by reference and filled
        // in once the window exists, before any click can use it.
        TFrmSMS *compose = nullptr;
        TSmsContext context;
        context.ProgramFolder = FDir.path();
        context.settings = &FSettings;
        context.persons = &FPersons;
        context.groups = &FGroups;
        context.openAccountSettings = [&](int tab) {
            providers::TSMSEnvContext env;
            env.ProgramFolder = FDir.path();
            providers::TFrmSMSEnv window(env, compose, FSettings);
            window.SelectTab(tab);
            // exec() blocks, so the steps are queued first and run inside its event loop. Whatever
            // they find, reject() follows and ends exec(); an early return from the steps cannot
            // leave the modal window open.
            QTimer::singleShot(0, &window, [&] {
                inside(window);
                done = true;
                window.reject();
            });
            return window.exec() == QDialog::Accepted;
        };
        TFrmSMS w(std::move(context));
        compose = &w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *configure = w.findChild<QWidget *>("BtnConfigure");
        QVERIFY(configure);
        for (int opening = 0; opening < 4; ++opening) {
            // The steps run in a nested lambda, where a QVERIFY would return only from the lambda.
            // They record their failure here, and the test body checks it after the window has
            // closed.
            QString failure;
            inside = [&](providers::TFrmSMSEnv &window) {
                // The operator clicks once the window manager has shown the window in its place.
                if (!QTest::qWaitFor([&] { return test::activeWindow() == window.winId(); }, 10000)) {
                    failure = QStringLiteral("the window manager did not make the window active");
                    return;
                }
                QTableWidget *grid = window.HygSMS;
                const QModelIndex server = grid->model()->index(0, ServerColumn);
                const QRect band = test::serverRect(grid->viewport());
                // visualRect is relative to the viewport, so adding the viewport's corner on the X
                // server gives the place to click. With the viewport at (300, 200), a cell at (80,
                // 0) is clicked around (380, 200).
                const QRect cell = grid->visualRect(server).translated(band.topLeft());
                test::pointerClick(cell.center().x(), cell.center().y());
                // F2 goes to whatever has the focus, so the key waits until the grid has it and
                // the cell is current.
                if (!QTest::qWaitFor([&] { return grid->hasFocus() && grid->currentIndex() == server; },
                                     5000)) {
                    failure =
                        QStringLiteral("the cell at %1 did not take the click").arg(test::describeRect(cell));
                    return;
                }
                test::keyPress(QStringLiteral("F2"));
                QComboBox *box = nullptr;
                // The editor is created as a child of the viewport only once editing starts; the
                // predicate stores it in box, which is non-null when the wait succeeds.
                if (!QTest::qWaitFor(
                        [&] {
                            return (box = grid->viewport()->findChild<QComboBox *>()) && box->isVisible();
                        },
                        5000)) {
                    failure = QStringLiteral("no list editor");
                    return;
                }
                const QRect at = test::serverRect(box);
                test::pointerClick(at.center().x(), at.center().y());
                QWidget *popup = box->view()->window();
                if (!QTest::qWaitFor([&] { return popup->isVisible(); }, 5000)) {
                    failure = QStringLiteral("list not shown");
                    return;
                }
                // The position is asked of the X server, because Qt's own idea of it may differ
                // from where the list really appears.
                const QRect opened = test::serverGeometry(popup->winId());
                // The list may open beside the box, so touching it within 10 pixels is enough. For
                // a box covering rows 200 to 223, a list starting at row 230 passes and one at 240
                // fails.
                if (!opened.intersects(at.adjusted(-10, -10, 10, 10)))
                    failure = QStringLiteral(
                                  "list at %1, cell at %2 (window at %3 to the program, %4 to the X server)")
                                  .arg(test::describeRect(opened), test::describeRect(at),
                                       test::describeRect(window.windowHandle()->geometry()),
                                       test::describeRect(test::serverGeometry(window.winId())));
                // Sent even after a misplaced list, so the popup is closed before the window is
                // rejected.
                test::keyPress(QStringLiteral("Escape"));
                // An earlier position failure is kept rather than replaced by this one.
                if (!QTest::qWaitFor([&] { return !popup->isVisible(); }, 5000) && failure.isEmpty())
                    failure = QStringLiteral("Esc left the list open");
            };
            // Cleared before the click, so the wait below cannot be satisfied by the previous
            // opening.
            done = false;
            const QRect button = test::serverRect(configure);
            test::pointerClick(button.center().x(), button.center().y());
            QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
            QVERIFY2(failure.isEmpty(),
                     qPrintable(QStringLiteral("opening %1: %2").arg(opening).arg(failure)));
        }
    }
};

HV_X11_TEST_MAIN(TestSmsWindows)
#include "test_smswindows.moc"
