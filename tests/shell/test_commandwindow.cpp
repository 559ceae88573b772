// `hostvigil --check` while the window runs: the real program, without a display, asks the
// window (which holds the single-instance lock) to check, and prints the window's result. The
// window checks as at half past; a check it is running already serves the command; the half-past
// rule holds for the timer's scheduled check.
#include "app/messagebox.h"
#include "app/singleinstance.h"
#include "app/text.h"
#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/dayfiles.h"
#include "programrun.h"
#include "shell/main.h"
#include "mainnetwork.h"
#include "testsupport.h"

#include <QApplication>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

using namespace hv;
using test::TProgramFolder;
using test::TRun;

namespace {

const QByteArray &Network = test::MainNetwork;
const QStringList Answering{"127.0.1.1", "127.0.1.2", "127.0.3.4"};
const QString Figures = QStringLiteral("전체\t3/9\t33%\n"
                                       "강남\t2/5\t40%\n"
                                       "[강남] 역삼\t2/3\t67%\n"
                                       "[강남] 삼성\t0/2\t0%\n"
                                       "부산\t1/4\t25%\n"
                                       "[부산] 서면\t1/4\t25%\n");
constexpr int OneCheck = 3 + 6 * 2; // a silent address gets a second request

} // namespace

class TestCommandWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> windowFolder;
    std::unique_ptr<TProgramFolder> program; // the command's own folder: it must stay untouched
    std::unique_ptr<TSingleInstance> instance;
    test::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    std::unique_ptr<test::FakeIcmp> fake; // counts afresh in every test

    std::unique_ptr<TFrmMain> makeWindow(int probeTimeoutMs)
    {
        test::writeFile(windowFolder->filePath("hostvigil.ini"), text::toCp949(QString::fromUtf8(Network)));
        TMainContext context;
        context.ProgramFolder = windowFolder->path();
        context.clock = &clock;
        context.icmp = fake.get();
        context.probeTimeoutMs = probeTimeoutMs;
        context.workIntervalMs = 20;
        context.openWithShell = [](const QString &) {};
        context.quitApplication = [] {};
        context.instance = instance.get();
        auto w = std::make_unique<TFrmMain>(context);
        w->show();
        return w;
    }
    // Runs the command while the event loop serves the window.
    TRun command(QProcess &process, int waitMs = 20000)
    {
        // Bounded: a command that never ends is killed and reads as not finished.
        (void)QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, waitMs);
        return TProgramFolder::finish(process, 0);
    }
    bool programFolderUntouched() const
    {
        return QDir(monitor::MonitorFolder(program->path())).entryList(QDir::Files).isEmpty() &&
               !QFile::exists(program->filePath(QStringLiteral("hostvigil.ini")));
    }

private slots:
    void init()
    {
        windowFolder = std::make_unique<QTemporaryDir>();
        program = std::make_unique<TProgramFolder>();
        QVERIFY(program->isValid());
        instance = std::make_unique<TSingleInstance>(program->runtimeFolder());
        QVERIFY(instance->acquire());
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 10)));
        fake = std::make_unique<test::FakeIcmp>();
        fake->setAnswering(Answering);
    }
    void cleanup() { instance.reset(); }

    // The window checks as at half past (no detail window) and the command prints its figures.
    void commandAsksTheWindow()
    {
        auto w = makeWindow(50);
        QTRY_VERIFY(w->tabs()->isEnabled());
        QProcess process;
        program->start(process, {QStringLiteral("--check")});
        const TRun run = command(process);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("14시 30분 검사를 완료하였습니다.\n") + Figures);
        QCOMPARE(fake->requestCount(), OneCheck);
        QCOMPARE(w->statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(w->tabs()->currentIndex(), 0);
        QVERIFY(QFile::exists(monitor::DayFilePath(windowFolder->path(), QDate(2026, 3, 5))));
        QVERIFY(programFolderUntouched());
    }

    // A check the window is running serves the command: one check, its result printed.
    void commandWaitsForTheRunningCheck()
    {
        auto w = makeWindow(5000);
        QTRY_VERIFY(w->tabs()->isEnabled());
        fake->setHold(true);
        QTimer closer; // the manual check ends with the detail window
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(20);
        QToolButton *check = w->findChild<QToolButton *>(QStringLiteral("BtnCheck"));
        check->click();
        QVERIFY(!check->isEnabled());
        QProcess process;
        program->start(process, {QStringLiteral("--check")});
        QTRY_COMPARE_WITH_TIMEOUT(w->waitingCommands(), 1, 10000);
        fake->setHold(false);
        const TRun run = command(process);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("14시 30분 검사를 완료하였습니다.\n") + Figures);
        QCOMPARE(fake->requestCount(), OneCheck);
        QVERIFY(programFolderUntouched());
    }

    // The timer's scheduled check after the window's own half-past check: no second check of the
    // slot. A plain --check checks again, as "지금 검사" does.
    void scheduledCheckKeepsTheHalfPastRule()
    {
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        auto w = makeWindow(50);
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."), 10000);
        QCOMPARE(fake->requestCount(), OneCheck);

        QProcess scheduled;
        program->start(scheduled, {QStringLiteral("--check"), QStringLiteral("--scheduled")});
        TRun run = command(scheduled);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("14시 30분 검사는 이미 끝났습니다.\n") + Figures);
        QCOMPARE(fake->requestCount(), OneCheck);

        QProcess now;
        program->start(now, {QStringLiteral("--check")});
        run = command(now);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("14시 30분 검사를 완료하였습니다.\n") + Figures);
        QCOMPARE(fake->requestCount(), 2 * OneCheck);
        QVERIFY(programFolderUntouched());
    }

    // The window goes while the command waits: the command says so and ends with exit 1.
    void windowEndsUnderTheCommand()
    {
        auto w = makeWindow(5000);
        QTRY_VERIFY(w->tabs()->isEnabled());
        fake->setHold(true);
        QProcess process;
        program->start(process, {QStringLiteral("--check")});
        QTRY_COMPARE_WITH_TIMEOUT(w->waitingCommands(), 1, 10000);
        w.reset();
        fake->setHold(false);
        const TRun run = command(process);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("hostvigil: ")) && run.err.count(u'\n') == 1, qPrintable(run.err));
        QVERIFY(programFolderUntouched());
    }
};

QTEST_MAIN(TestCommandWindow)
#include "test_commandwindow.moc"
