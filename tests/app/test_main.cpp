/*
 * Works the main window TFrmMain through its buttons and tabs as a user would, and checks the
 * grid, message boxes and files that result. makeWindow writes the settings to a temporary folder
 * and hands the window a TMainContext that puts a fixed clock, faked pings, and recorders for
 * opening files and quitting in place of the real ones. The settings have to be on disk before a
 * window is made, and the tests show the window before they look at tabs or grid, because the
 * first show builds these.
 */
#include "app/main.h"
#include "app/messagebox.h"
#include "app/text.h"
#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/dayfiles.h"
#include "monitor/grid.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace hv;

namespace {

// Two groups, three stores: 127.0.1.1-3, 127.0.2.1-2 (group 0) and 127.0.3.1-4 (group 1).
const QByteArray Network = "[Group]\r\nMember0=강남\r\nMember1=부산\r\nCount=2\r\n"
                           "[Member0]\r\nCount=2\r\nUnit0=역삼\r\nUnit1=삼성\r\n"
                           "[Member1]\r\nCount=1\r\nUnit0=서면\r\n"
                           "[Store0]\r\nStart=127.0.1.1\r\nEnd=127.0.1.3\r\n"
                           "[Store1]\r\nStart=127.0.2.1\r\nEnd=127.0.2.2\r\n"
                           "[Store2]\r\nStart=127.0.3.1\r\nEnd=127.0.3.4\r\n";

} // namespace

class TestMain : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // 14:10 falls to the half-hour mark 14:30, which is the time the manual check reports; the
    // date goes into the day file and report paths.
    test::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    test::FakeIcmp icmp;
    QStringList opened;
    int quits = 0;

    // Settings are UTF-8 in the source and CP949 on disk, hence the conversion. The window gets
    // plain pointers to clock and icmp and callbacks that use this object, so it must not outlive
    // the test object; the tests hold it in a local variable.
    std::unique_ptr<TFrmMain> makeWindow(const QByteArray &settings = Network)
    {
        test::writeFile(dir->filePath("hostvigil.ini"), text::toCp949(QString::fromUtf8(settings)));
        TMainContext context;
        context.ProgramFolder = dir->path();
        context.clock = &clock;
        context.icmp = &icmp;
        context.probeTimeoutMs = 50;
        context.openWithShell = [this](const QString &f) { opened << f; };
        context.quitApplication = [this] { ++quits; };
        return std::make_unique<TFrmMain>(context);
    }
    // Callers mostly use the result without testing it, so the names asked for must match the
    // object names in the window; a wrong one is printed before null is returned.
    template <typename T> static T *find(QWidget *w, const char *name)
    {
        T *found = w->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning() << "missing" << name;
        return found;
    }

private slots:
    // QtTest calls this before each test and each data row. The fake ping is not reset here, so
    // answers set by one test are not cleared for the next.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        opened.clear();
        quits = 0;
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
        // Turns the toolbar into one line of text with | for a separator, so a moved button or
        // lost separator shows in a single comparison.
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
        // The slots checked in this file fit row = hour + 3: 23:30 is in row 26 and 14:30 in row
        // 17.
        QCOMPARE(g->CellText(26, 0), QStringLiteral("23:30"));
        // 3 + 2 + 4 addresses from the store ranges, both ends counted. Groups then take a column
        // pair for count and rate: 5 in column 3 and 4 in column 5.
        QCOMPARE(g->CellText(1, 1), QStringLiteral("9"));  // all addresses
        QCOMPARE(g->HeadingOf(3), QStringLiteral("강남")); // a pair per group on tab 0
        QCOMPARE(g->CellText(1, 3), QStringLiteral("5"));
        QCOMPARE(g->CellText(1, 5), QStringLiteral("4"));
        QCOMPARE(g->CellText(1, 2), QString()); // the count row has no rate
        QCOMPARE(w->todayLabel(), QStringLiteral("   2026년 3월 5일  "));
        QVERIFY(QDir(dir->filePath("xls")).exists());
        w->SelectTab(1);
        // One column for the times, a leading pair and a pair for each of the two stores make 1 +
        // 2 + 4, so the second store starts at column 5.
        QCOMPARE(g->columnCount(), 7); // two stores of the first group
        QCOMPARE(g->HeadingOf(5), QStringLiteral("삼성"));
    }
    void manualCheckFillsTheSlotAndClosingSavesAndAsks()
    {
        // Three of nine addresses answer, which gives the 33% in the total columns below; two of
        // them are among the first group's five.
        icmp.setAnswering({"127.0.1.1", "127.0.1.2", "127.0.3.4"});
        auto w = makeWindow();
        w->show();
        // A manual check ends by opening the detail window modally: close it when it shows.
        QStringList modalCaptions;
        QTimer closer;
        // A modal window holds up the code that opened it until it is closed, so the closing has
        // to come from a timer served by the event loop. modalCaptions is caught by reference and
        // declared before closer, so it outlives the timer.
        connect(&closer, &QTimer::timeout, this, [&modalCaptions] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modalCaptions << modal->windowTitle();
                modal->close();
            }
        });
        closer.start(20);
        find<QToolButton>(w.get(), "BtnCheck")->click();
        QVERIFY(!find<QToolButton>(w.get(), "BtnEnv")->isEnabled()); // commands off while it runs
        // The check goes on after click returns; this runs the event loop until the button is
        // enabled again, which marks the end of the check.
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
        // Slots are counted from 0: fourteen 2s for times without a check, then at index 14 the 1
        // of an address that answered at 14:30.
        QVERIFY(test::readFile(dayFile).startsWith("127.0.1.1=2|2|2|2|2|2|2|2|2|2|2|2|2|2|1|2"));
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
        // Both windows share folder and date and so the report path; the good report has to go, or
        // the last check would find it. The slash is what spoils the name, as spreadsheet sheet
        // names may not contain one.
        QFile::remove(report);
        bad->show();
        find<QToolButton>(bad.get(), "BtnSave")->click();
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("부/산")));
        QVERIFY(!QFile::exists(report));
    }
    void exitSkipsTheCloseSteps()
    {
        auto w = makeWindow();
        w->show();
        find<QToolButton>(w.get(), "BtnExit")->click();
        // The fake just counts, so the window is still there and can be closed to show that after
        // Exit it asks nothing and saves no day file.
        QCOMPARE(quits, 1);
        w->close();
        QCOMPARE(MessageBox::shownCount(), 0);
        QVERIFY(!QFile::exists(monitor::DayFilePath(dir->path(), QDate(2026, 3, 5))));
    }
    void damagedSettingsEndTheProgram()
    {
        // One store is named but has no [Store0] section giving its address range.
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
        // Looks through the whole application's top-level windows by object name on each call, so
        // a second message window would be found even if it were hidden.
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
