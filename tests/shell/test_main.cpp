#include "shell/main.h"
#include "app/data.h"
#include "app/messagebox.h"
#include "app/text.h"
#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/dayfiles.h"
#include "monitor/detail.h"
#include "monitor/grid.h"
#include "monitor/icmp.h"
#include "monitor/view.h"
#include "mainnetwork.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTreeView>
#include <QLabel>
#include <QLineSeries>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace hv;

namespace {

const QByteArray &Network = test::MainNetwork;

// Runs `step` on every modal window that shows until it returns true or the limit passes; the
// window is closed then, so that a failing test never hangs in a modal loop.
class ModalDriver {
public:
    explicit ModalDriver(std::function<bool(QWidget *)> step, int limitMs = 8000) : FStep(std::move(step))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this, limitMs] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || qobject_cast<QMessageBox *>(modal))
                return;
            if (FStep(modal) || FClock.hasExpired(limitMs)) {
                FDone = FDone || !FClock.hasExpired(limitMs);
                modal->close();
            }
        });
        FClock.start();
        FTimer.start(10);
    }
    bool done() const { return FDone; }

private:
    std::function<bool(QWidget *)> FStep;
    QTimer FTimer;
    QElapsedTimer FClock;
    bool FDone = false;
};

} // namespace

class TestMain : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    test::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    test::FakeIcmp icmp;
    QStringList opened;
    int quits = 0;
    int probeTimeoutMs = 50;

    std::unique_ptr<TFrmMain> makeWindow(const QByteArray &settings = Network)
    {
        test::writeFile(dir->filePath("hostvigil.ini"), text::toCp949(QString::fromUtf8(settings)));
        TMainContext context;
        context.ProgramFolder = dir->path();
        context.clock = &clock;
        context.icmp = &icmp;
        context.probeTimeoutMs = probeTimeoutMs;
        context.workIntervalMs = 20;
        context.openWithShell = [this](const QString &f) { opened << f; };
        context.quitApplication = [this] { ++quits; };
        return std::make_unique<TFrmMain>(context);
    }
    template <typename T> static T *find(QWidget *w, const char *name)
    {
        T *found = w->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning() << "missing" << name;
        return found;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        opened.clear();
        quits = 0;
        probeTimeoutMs = 50;
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 10)));
        icmp.setHold(false);
        icmp.setAnswering({});
    }

    void commandsHintsAndShortcuts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("menuText");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("open") << "BtnOpen"
                              << "열기"
                              << "MenuOpen"
                              << "열기(&O)..."
                              << "Ctrl+O";
        QTest::newRow("repair") << "BtnRepair"
                                << "마지막 환경파일로 복구"
                                << "MenuPrev"
                                << "이전환경설정(&P)"
                                << "Ctrl+P";
        QTest::newRow("check") << "BtnCheck"
                               << "지금 검사"
                               << "MenuCheck"
                               << "IP검사 시작"
                               << "Ctrl+B";
        QTest::newRow("view") << "BtnView"
                              << "IP검사 보기"
                              << "MenuView"
                              << "IP검사 보기"
                              << "Alt+V";
        QTest::newRow("chart") << "BtnChart"
                               << "챠트 보기"
                               << "MenuChart"
                               << "챠트"
                               << "Alt+A";
        QTest::newRow("save") << "BtnSave"
                              << "저장"
                              << "MenuSave"
                              << "저장(&S)"
                              << "Ctrl+S";
        QTest::newRow("exit") << "BtnExit"
                              << "종료"
                              << "MenuExit"
                              << "종료(&X)"
                              << "";
        QTest::newRow("env") << "BtnEnv"
                             << "IP 설정"
                             << "MenuIp"
                             << "IP 설정(&I)..."
                             << "";
        QTest::newRow("sms") << "BtnSMS"
                             << "문자전송"
                             << ""
                             << ""
                             << "";
    }
    void commandsHintsAndShortcuts()
    {
        QFETCH(QString, button);
        QFETCH(QString, hint);
        QFETCH(QString, menu);
        QFETCH(QString, menuText);
        QFETCH(QString, shortcut);
        auto w = makeWindow();
        auto *b = w->findChild<QToolButton *>(button);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), hint);
        if (!menu.isEmpty()) {
            auto *a = w->findChild<QAction *>(menu);
            QVERIFY(a);
            QCOMPARE(a->text(), menuText);
            QCOMPARE(a->shortcut().toString(), shortcut);
        }
    }
    void layoutAndCaptions()
    {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("핑살피미"));
        // Toolbar order with its separators.
        auto *bar = find<QToolBar>(w.get(), "ToolBar");
        QStringList order;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator())
                order << "|";
            else if (QWidget *widget = bar->widgetForAction(a))
                order << widget->objectName();
        }
        QCOMPARE(order.join(' '),
                 QStringLiteral(
                     "BtnOpen BtnRepair | BtnCheck BtnView BtnChart BtnSave | BtnExit | BtnEnv BtnSMS"));
        QStringList menus;
        for (QAction *a : w->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, QStringList({"파일(&F)", "환경설정(&E)"}));
        QVERIFY(!find<QToolButton>(w.get(), "TBChart")->isVisible());
    }
    void firstShowBuildsTabsAndGrid()
    {
        auto w = makeWindow();
        w->show();
        QCOMPARE(w->tabs()->count(), 3);
        QCOMPARE(w->tabs()->tabText(1), QStringLiteral("강남"));
        QVERIFY(w->tabs()->isEnabled());
        monitor::THygData *g = w->grid();
        QCOMPARE(g->CellText(1, 0), QStringLiteral("현황"));
        QCOMPARE(g->CellText(26, 0), QStringLiteral("23:30"));
        QCOMPARE(g->CellText(1, 1), QStringLiteral("9"));  // all addresses
        QCOMPARE(g->HeadingOf(3), QStringLiteral("강남")); // a pair per group on tab 0
        QCOMPARE(g->CellText(1, 3), QStringLiteral("5"));
        QCOMPARE(g->CellText(1, 5), QStringLiteral("4"));
        QCOMPARE(g->CellText(1, 2), QString()); // the count row has no rate
        QCOMPARE(w->todayLabel(), QStringLiteral("   2026년 3월 5일  "));
        QVERIFY(QDir(dir->filePath("xls")).exists());
        w->SelectTab(1);
        QCOMPARE(g->columnCount(), 7); // two stores of the first group
        QCOMPARE(g->HeadingOf(5), QStringLiteral("삼성"));
    }
    void everyTabChangeRefillsTheGrid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("arrow key") << "key";
        QTest::newRow("wheel") << "wheel";
    }
    void everyTabChangeRefillsTheGrid()
    {
        QFETCH(QString, how);
        auto w = makeWindow();
        w->show();
        QTabBar *tabs = w->tabs();
        monitor::THygData *g = w->grid();
        QCOMPARE(g->HeadingOf(3), QStringLiteral("강남"));
        const auto next = [&] {
            if (how == "key") {
                tabs->setFocus();
                QTest::keyClick(tabs, Qt::Key_Right);
            } else {
                const QPointF at = tabs->tabRect(tabs->currentIndex()).center();
                QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(tabs, &wheel);
            }
        };
        next();
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(g->columnCount(), 7); // the two stores of 강남
        QCOMPARE(g->HeadingOf(3), QStringLiteral("역삼"));
        QCOMPARE(g->CellText(1, 1), QStringLiteral("5"));
        next();
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(g->columnCount(), 5);
        QCOMPARE(g->HeadingOf(3), QStringLiteral("서면"));
        QCOMPARE(g->CellText(1, 1), QStringLiteral("4"));
    }
    void manualCheckFillsTheSlotAndClosingSavesAndAsks()
    {
        icmp.setAnswering({"127.0.1.1", "127.0.1.2", "127.0.3.4"});
        auto w = makeWindow();
        w->show();
        // A manual check ends by opening the detail window modally: close it when it shows.
        QStringList modalCaptions;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&modalCaptions] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modalCaptions << modal->windowTitle();
                modal->close();
            }
        });
        closer.start(20);
        find<QToolButton>(w.get(), "BtnCheck")->click();
        QVERIFY(!find<QToolButton>(w.get(), "BtnEnv")->isEnabled()); // commands off while it runs
        QTRY_VERIFY_WITH_TIMEOUT(find<QToolButton>(w.get(), "BtnCheck")->isEnabled(), 5000);
        QCOMPARE(w->statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."));
        QTRY_COMPARE(modalCaptions, QStringList{QStringLiteral("아이피 현황")});
        QCOMPARE(w->tabs()->currentIndex(), 1); // the first group's tab after a manual check
        closer.stop();
        w->SelectTab(0);
        QCOMPARE(w->grid()->CellText(3 + 14, 1), QStringLiteral("3"));
        QCOMPARE(w->grid()->CellText(3 + 14, 2), QStringLiteral("33%"));
        QCOMPARE(w->grid()->CellText(3 + 14, 3), QStringLiteral("2"));
        const QString dayFile = monitor::DayFilePath(dir->path(), QDate(2026, 3, 5));
        QFile::remove(dayFile);
        MessageBox::reset();
        MessageBox::setNextAnswer(QMessageBox::No);
        w->close();
        QCOMPARE(MessageBox::lastText(), QStringLiteral("이내용을 엑셀로 저장하시겠습니까?"));
        QVERIFY(QFile::exists(dayFile)); // saved at close
        QVERIFY(test::readFile(dayFile).startsWith("127.0.1.1=2|2|2|2|2|2|2|2|2|2|2|2|2|2|1|2"));
    }
    void icmpHintShownWhole()
    {
        icmp.setPermitted(false);
        auto w = makeWindow();
        w->show();
        QTimer closer; // the detail window that a manual check opens
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(20);
        auto *check = find<QToolButton>(w.get(), "BtnCheck");
        for (int round = 0; round < 2; ++round) {
            check->click();
            QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 5000);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        closer.stop();
        icmp.setPermitted(true);
        const QString hint = monitor::icmpPermissionHint();
        QVERIFY(w->statusText().startsWith(QStringLiteral("14시 30분 검사를 완료하였습니다.")));
        // The line fits the smallest main window; the tooltip and one notice per start carry it all.
        auto *line = find<QLabel>(w.get(), "StatusBar");
        QVERIFY(line->fontMetrics().horizontalAdvance(w->statusText()) < 860);
        QCOMPARE(w->statusToolTip(), hint);
        QCOMPARE(MessageBox::lastText(), hint);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(MessageBox::shownCount(), 1);
    }
    void saveWritesTheReportAndOpensIt()
    {
        auto w = makeWindow();
        w->show();
        find<QToolButton>(w.get(), "BtnSave")->click();
        const QString report = monitor::ReportFilePath(dir->path(), QDate(2026, 3, 5));
        QVERIFY(QFile::exists(report));
        QVERIFY(opened.isEmpty()); // opened a moment later, not inside the click
        QTRY_COMPARE(opened, QStringList{report});
        // A group name that cannot name a sheet: a message, and no report.
        auto bad = makeWindow(QByteArray(Network).replace("Member1=부산", "Member1=부/산"));
        QFile::remove(report);
        bad->show();
        find<QToolButton>(bad.get(), "BtnSave")->click();
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("부/산")));
        QVERIFY(!QFile::exists(report));
    }
    void openDialogShowsKoreanDates()
    {
        auto w = makeWindow();
        w->show();
        const QString folder = monitor::MonitorFolder(dir->path());
        QVERIFY(QDir().mkpath(folder));
        const QString report = folder + "/20260305.xls";
        QVERIFY(test::writeFile(report, "x"));
        const QDateTime modified(QDate(2026, 3, 5), QTime(14, 10));
        {
            QFile file(report);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QString shown;
        ModalDriver driver([&shown](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *view = dialog ? dialog->findChild<QTreeView *>("treeView") : nullptr;
            if (!view || !view->model())
                return false;
            QAbstractItemModel *files = view->model();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < files->rowCount(root); ++row)
                if (files->index(row, 0, root).data().toString() == "20260305.xls")
                    shown = files->index(row, 3, root).data().toString();
            return !shown.isEmpty();
        });
        QTest::mouseClick(find<QToolButton>(w.get(), "BtnOpen"), Qt::LeftButton);
        QVERIFY(driver.done());
        QCOMPARE(shown, QLocale(QLocale::Korean, QLocale::SouthKorea).toString(modified, QLocale::ShortFormat));
        QVERIFY2(shown.contains("오후"), qPrintable(shown));
        QVERIFY(opened.isEmpty()); // cancelled: nothing opened
    }

    void exitSkipsTheCloseSteps()
    {
        auto w = makeWindow();
        w->show();
        find<QToolButton>(w.get(), "BtnExit")->click();
        QCOMPARE(quits, 1);
        w->close();
        QCOMPARE(MessageBox::shownCount(), 0);
        QVERIFY(!QFile::exists(monitor::DayFilePath(dir->path(), QDate(2026, 3, 5))));
    }
    // A day file that cannot be written: the error box names it after the check, closing asks
    // before the day is lost, and after No the program goes on and writes everything later.
    void failedSavesAreReportedAndCloseAsks()
    {
        icmp.setAnswering({"127.0.1.1"});
        auto w = makeWindow();
        w->show();
        const QString dayFile = monitor::DayFilePath(dir->path(), QDate(2026, 3, 5));
        QVERIFY(QDir().mkpath(dayFile));
        ModalDriver closeDetail([](QWidget *) { return true; });
        find<QToolButton>(w.get(), "BtnCheck")->click();
        QTRY_VERIFY(MessageBox::lastText().contains(QStringLiteral("저장하지 못하였습니다")));
        QVERIFY(MessageBox::lastText().contains(QDir::toNativeSeparators(dayFile)));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Critical);
        QCOMPARE(MessageBox::lastCaption(), QStringLiteral("핑살피미"));
        QTRY_VERIFY(find<QToolButton>(w.get(), "BtnCheck")->isEnabled());

        MessageBox::setNextAnswer(QMessageBox::Ok); // the error box
        MessageBox::setNextAnswer(QMessageBox::No); // "…저장하지 않고 종료하시겠습니까?"
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("저장하지 않고 종료하시겠습니까?")));
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(15, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QStringLiteral("15시 30분 검사를 완료하였습니다."), 5000);

        QVERIFY(QDir().rmdir(dayFile));
        MessageBox::setNextAnswer(QMessageBox::No); // no spreadsheet report
        QVERIFY(w->close());
        QVERIFY(test::readFile(dayFile).startsWith("127.0.1.1=2|2|2|2|2|2|2|2|2|2|2|2|2|2|1|1|2"));
    }

    // The half-past check runs under the chart window, which then shows the new figures.
    void halfPastUnderTheChartWindow()
    {
        icmp.setAnswering({"127.0.1.1"});
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 29, 50)));
        auto w = makeWindow();
        w->show();
        qreal before = -1, after = -1;
        ModalDriver driver([&](QWidget *modal) {
            auto *view = qobject_cast<monitor::TFrmView *>(modal);
            if (!view)
                return false;
            const QList<QPointF> points = view->series().front()->points(); // 강남, day chart
            if (before < 0) {
                before = points.value(14).y();
                clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
                return false;
            }
            if (w->statusText() != QStringLiteral("14시 30분 검사를 완료하였습니다."))
                return false;
            after = points.value(14).y();
            return true;
        });
        find<QToolButton>(w.get(), "BtnChart")->click();
        QVERIFY(driver.done());
        QCOMPARE(before, 0.0);
        QCOMPARE(after, 20.0); // one of the group's five addresses
    }

    // A half-past that falls due while the detail window re-checks a store waits for the
    // re-check and then runs; the address is counted once, and the list shows the check.
    void halfPastWaitsForADetailRecheck()
    {
        icmp.setAnswering({"127.0.1.1", "127.0.1.2"});
        probeTimeoutMs = 5000;
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 29, 50)));
        auto w = makeWindow();
        w->show();
        const int requests = icmp.requestCount("127.0.1.1");
        int step = 0;
        QString listed;
        QElapsedTimer waited;
        ModalDriver driver([&](QWidget *modal) {
            auto *detail = qobject_cast<monitor::TFrmDetail *>(modal);
            if (!detail)
                return false;
            if (step == 0) {
                icmp.setHold(true);
                MessageBox::setNextAnswer(QMessageBox::No); // the whole store
                QTest::mouseClick(detail->BtnIP, Qt::LeftButton);
                step = 1;
            } else if (step == 1 && icmp.waiting() == 3) {
                clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
                waited.start();
                step = 2;
            } else if (step == 2 && waited.hasExpired(200)) {
                if (w->statusText().contains(QStringLiteral("검사합니다"))) // started over the re-check
                    return true;
                clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 31)));
                icmp.setHold(false);
                step = 3;
            } else if (step == 3 && w->statusText() == QStringLiteral("14시 30분 검사를 완료하였습니다.")) {
                listed = detail->LblResult->text();
                return true;
            }
            return false;
        });
        find<QToolButton>(w.get(), "BtnView")->click();
        QVERIFY(driver.done());
        QCOMPARE(step, 3);
        QCOMPARE(listed, QStringLiteral("사용중 IP 갯수: 2/3"));
        QCOMPARE(icmp.requestCount("127.0.1.1"), requests + 2); // the re-check and the check
        w->SelectTab(0);
        QCOMPARE(w->grid()->CellText(3 + 14, 1), QStringLiteral("2"));
    }

    // A half-past check runs under the network dialog; its OK ends that check and one of the
    // new network takes its place, so the dialog's question to start a check is not asked.
    void halfPastUnderTheNetworkDialog()
    {
        icmp.setAnswering({"127.0.1.1", "127.0.3.4"});
        probeTimeoutMs = 5000;
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 29, 50)));
        auto w = makeWindow();
        w->show();
        bool checked = false;
        ModalDriver driver([&](QWidget *modal) {
            if (modal->windowTitle() != QStringLiteral("IP 설정"))
                return false;
            if (!checked) {
                icmp.setHold(true);
                clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
                checked = true;
                return false;
            }
            if (icmp.waiting() < 9)
                return false;
            QTest::mouseClick(modal->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
            return true;
        });
        const int requests = icmp.requestCount("127.0.1.1");
        find<QToolButton>(w.get(), "BtnEnv")->click();
        QVERIFY(driver.done());
        QVERIFY(!find<QToolButton>(w.get(), "BtnCheck")->isEnabled()); // the new check runs
        QVERIFY(MessageBox::lastText() != QStringLiteral("지금 아이피 검사 시작하시겠습니까??"));
        icmp.setHold(false);
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."), 5000);
        QCOMPARE(icmp.requestCount("127.0.1.1"), requests + 2); // the ended check and its successor
        w->SelectTab(0);
        QCOMPARE(w->grid()->CellText(3 + 14, 1), QStringLiteral("2"));
    }

    // The day changes under the detail window: the window lists the new day's model.
    void dayChangeUnderTheDetailWindow()
    {
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 50)));
        auto w = makeWindow();
        w->show();
        QString slotShown;
        ModalDriver driver([&](QWidget *modal) {
            auto *detail = qobject_cast<monitor::TFrmDetail *>(modal);
            if (!detail)
                return false;
            if (clock.now().date() == QDate(2026, 3, 5)) {
                clock.set(QDateTime(QDate(2026, 3, 6), QTime(0, 0, 5)));
                return false;
            }
            if (w->todayLabel() != QStringLiteral("   2026년 3월 6일  "))
                return false;
            slotShown = detail->CbTime->currentText();
            return true;
        });
        find<QToolButton>(w.get(), "BtnView")->click();
        QVERIFY(driver.done());
        QCOMPARE(slotShown, QStringLiteral("00:30"));
        QVERIFY(QFile::exists(monitor::ReportFilePath(dir->path(), QDate(2026, 3, 5))));
    }

    // Ctrl+P in the middle of a check: the check ends cleanly, one on the restored settings
    // takes its place, and the half-past checks go on afterwards.
    void restoreDuringACheck()
    {
        icmp.setAnswering({"127.0.1.1"});
        probeTimeoutMs = 5000;
        auto w = makeWindow();
        QVERIFY(QFile::copy(dir->filePath("hostvigil.ini"), dir->filePath("hostvigil.%ini")));
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        ModalDriver closeDetail([](QWidget *) { return true; });
        icmp.setHold(true);
        find<QToolButton>(w.get(), "BtnCheck")->click();
        QTRY_COMPARE(icmp.waiting(), 9);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("이전환경으로 복구완료하였습니다."));
        icmp.setHold(false);
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."), 5000);
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(15, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QStringLiteral("15시 30분 검사를 완료하였습니다."), 5000);
        w->SelectTab(0);
        QCOMPARE(w->grid()->CellText(3 + 14, 1), QStringLiteral("1"));
        QCOMPARE(w->grid()->CellText(3 + 15, 1), QStringLiteral("1"));
    }

    // Without a previous copy the restore says so and changes nothing.
    void restoreWithoutACopy()
    {
        auto w = makeWindow();
        w->show();
        const QByteArray settings = test::readFile(dir->filePath("hostvigil.ini"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        find<QToolButton>(w.get(), "BtnRepair")->click();
        QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("이전환경으로 복구하지 못하였습니다.")));
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("hostvigil.%ini")));
        QCOMPARE(test::readFile(dir->filePath("hostvigil.ini")), settings);
        QCOMPARE(w->tabs()->count(), 3);
    }

    // Ctrl+P asks first; on Yes the network of the copy comes back and everything saved since
    // (accounts, own numbers, address) stays; on No nothing changes.
    void restoreAsksAndKeepsTheRest_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void restoreAsksAndKeepsTheRest()
    {
        QFETCH(bool, yes);
        auto w = makeWindow();
        QVERIFY(QFile::copy(dir->filePath("hostvigil.ini"), dir->filePath("hostvigil.%ini")));
        // Saved after the copy was taken: an account, the own numbers and address, one more store.
        TSettings saved;
        saved.CellPhone = QStringLiteral("01012345678");
        saved.MyPhone = QStringLiteral("0212345678");
        saved.Address = QStringLiteral("서울 중구 세종대로 110");
        saved.Accounts.append({TAccountState::Untried, 0, QStringLiteral("me"), QStringLiteral("pw"), nullptr});
        TNetworkSettings bigger = TSettingsFile(dir->path()).readNetwork();
        bigger.groups[1].stores.append({QStringLiteral("해운대"), QStringLiteral("127.0.4.1"), QStringLiteral("127.0.4.2")});
        QVERIFY(TSettingsFile(dir->path()).rewrite(saved, bigger));
        const QByteArray before = test::readFile(dir->filePath("hostvigil.ini"));
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        if (!yes) {
            QCOMPARE(MessageBox::shownCount(), 1);
            QCOMPARE(test::readFile(dir->filePath("hostvigil.ini")), before);
            return;
        }
        QCOMPARE(MessageBox::lastText(), QStringLiteral("이전환경으로 복구완료하였습니다."));
        TSettings now;
        QVERIFY(TSettingsFile(dir->path()).readShared(now));
        QCOMPARE(now.CellPhone, saved.CellPhone);
        QCOMPARE(now.MyPhone, saved.MyPhone);
        QCOMPARE(now.Address, saved.Address);
        QCOMPARE(now.Accounts.size(), 1);
        QCOMPARE(now.Accounts[0].id, QStringLiteral("me"));
        const TNetworkSettings net = TSettingsFile(dir->path()).readNetwork();
        QCOMPARE(net.groups.size(), 2);
        QCOMPARE(net.groups[1].stores.size(), 1); // the store added since is gone with the network
        QCOMPARE(net.groups[0].stores[1].name, QStringLiteral("삼성"));
        QVERIFY(!test::readFile(dir->filePath("hostvigil.ini")).contains("[Store3]"));
    }

    void damagedSettingsEndTheProgram()
    {
        auto w = makeWindow("[Group]\r\nMember0=a\r\nCount=1\r\n[Member0]\r\nCount=1\r\nUnit0=b\r\n");
        MessageBox::setNextAnswer(QMessageBox::No); // the restore question
        w->show();
        QCOMPARE(MessageBox::lastText(), QStringLiteral("환경 파일에 오류가 있습니다."));
        QCOMPARE(quits, 1);
    }

    void messageButtonOpensOneMessageWindow()
    {
        auto w = makeWindow();
        w->show();
        const auto messageWindows = [] {
            QList<QWidget *> found;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("FrmSMS"))
                    found << top;
            return found;
        };
        QTest::mouseClick(find<QToolButton>(w.get(), "BtnSMS"), Qt::LeftButton);
        QCOMPARE(messageWindows().size(), 1);
        QWidget *sms = messageWindows().first();
        QVERIFY(sms->isVisible());
        QCOMPARE(sms->windowTitle(), "문자전송");
        sms->close(); // closing only hides it
        QTest::mouseClick(find<QToolButton>(w.get(), "BtnSMS"), Qt::LeftButton);
        QCOMPARE(messageWindows(), QList<QWidget *>{sms});
        QVERIFY(sms->isVisible());
    }
};

QTEST_MAIN(TestMain)
#include "test_main.moc"
