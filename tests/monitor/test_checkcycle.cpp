#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/checkcycle.h"
#include "monitor/dayfiles.h"
#include "monitor/icmp.h"
#include "networkfixture.h"
#include "testsupport.h"

#include "app/data.h"
#include "app/text.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hv::monitor;
using hv::test::GroupSpec;

namespace {

const QDate Day(2026, 3, 5);

QDateTime at(int hour, int minute, int second = 0, QDate day = Day)
{
    return QDateTime(day, QTime(hour, minute, second));
}

// Records what the main window would show.
class Host final : public TCheckCycleHost {
public:
    QStringList statuses;
    QStringList events; // commands and windows, in order
    Commands enabled = Commands(0x3f);
    QList<int> tabs;
    QStringList reports;
    QString todayLabel;
    int builds = 0;
    int restores = 0;
    int progressShown = 0;
    int progressClosed = 0;
    bool restoreAnswer = false;
    QStringList groupNames;

    void SetStatusText(const QString &text) override { statuses << text; }
    void ShowProgress(const QString &, int, int) override { ++progressShown; }
    void CloseProgress() override { ++progressClosed; }
    void EnableCommands(Commands c, bool on) override
    {
        enabled = on ? (enabled | c) : (enabled & ~c);
        events << QStringLiteral("%1:%2").arg(on ? "on" : "off").arg(int(c), 0, 16);
    }
    void SelectTab(int index) override { tabs << index; }
    void ModelBuilt(const TBuildResult &r) override
    {
        ++builds;
        groupNames = r.groupNames;
    }
    bool AskRestorePrevious() override { return restoreAnswer && restores++ < 3; }
    void OpenDetailWindow() override { events << QStringLiteral("detail"); }
    void SaveDayReport(const QString &path, const QDate &) override { reports << path; }
    void SetTodayLabel(const QString &text) override { todayLabel = text; }
};

const Commands AllCommands = Commands(0x3f);

} // namespace

class TestCheckCycle : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    hv::test::FakeClock clock;
    std::unique_ptr<hv::test::FakeIcmp> fake;
    Host host;
    std::unique_ptr<TCheckCycle> cycle;

    static QList<GroupSpec> network()
    {
        return {{"G1", {{"S1", "127.0.0.1", "127.0.0.3"}}}, {"G2", {{"S2", "127.0.1.1", "127.0.1.2"}}}};
    }

    void start(const QList<GroupSpec> &groups, QDateTime when, TCycleTiming timing = fastTiming())
    {
        hv::test::writeNetwork(dir->path(), groups);
        clock.set(when);
        cycle = std::make_unique<TCheckCycle>(dir->path(), clock, *fake, host, timing);
        QVERIFY(cycle->Begin());
    }

    static TCycleTiming fastTiming()
    {
        TCycleTiming t;
        t.probeTimeoutMs = 200;
        t.releaseDelayMs = 5;
        t.dispatchIntervalMs = 1;
        return t;
    }

    QList<int> slotStatuses(int slot) const
    {
        QList<int> out;
        for (const TAddressRec &a : cycle->model().Addresses)
            out << a.status[slot];
        return out;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        host = Host();
        fake = std::make_unique<hv::test::FakeIcmp>();
        fake->setAnswering({"127.0.0.1", "127.0.0.3", "127.0.1.2"});
    }
    void cleanup()
    {
        cycle.reset();
        fake.reset();
    }

    // The automatic check runs at minute 30 of an hour not yet checked, once.
    void halfPastCheck()
    {
        start(network(), at(14, 10));
        QVERIFY(cycle->workTimerActive());
        QCOMPARE(cycle->lastHour(), quint16(99));
        clock.set(at(14, 29, 59));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());

        clock.set(at(14, 30));
        cycle->TmrWorkTimer();
        QVERIFY(cycle->checkRunning());
        QVERIFY(!cycle->workTimerActive());
        QCOMPARE(host.enabled, Commands());
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->lastHour(), quint16(14));
        QCOMPARE(host.statuses.last(), QStringLiteral("14시 30분 검사를 완료하였습니다."));
        QVERIFY(host.statuses.contains(QStringLiteral("[G1] S1의 '127.0.0.1' IP를 검사합니다...(1/5)")));
        QCOMPARE(host.enabled, AllCommands);
        QVERIFY(cycle->workTimerActive());
        QCOMPARE(host.tabs.last(), 0);
        QCOMPARE(slotStatuses(14), (QList<int>{1, 2, 1, 2, 1}));
        const TNetworkModel &m = cycle->model();
        QCOMPARE(m.Entities[0].answered[14], 3);
        QCOMPARE(m.Entities[1].answered[14], 2);
        QCOMPARE(m.Entities[4].answered[14], 1);
        QVERIFY(!cycle->reportSaved());
        // The day file holds the slot.
        QVERIFY(hv::test::readFile(DayFilePath(dir->path(), Day))
                    .startsWith("127.0.0.1=2|2|2|2|2|2|2|2|2|2|2|2|2|2|1|2|2|2|2|2|2|2|2|2\r\n"));
        QVERIFY(QFileInfo::exists(YearFilePath(dir->path(), 2026)));
        // Unanswered addresses were asked twice, answered ones once.
        QCOMPARE(fake->requestCount("127.0.0.1"), 1);
        QCOMPARE(fake->requestCount("127.0.0.2"), 2);
        QTRY_COMPARE(cycle->outstandingProbes(), 0);

        const int requests = fake->requestCount();
        clock.set(at(14, 30, 40));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
        QCOMPARE(fake->requestCount(), requests);
    }

    // While a monitoring window is open the half-past waits; it starts when the window goes, if
    // that is still within the hour, and never twice.
    void pausedWorkKeepsTheHalfPast_data()
    {
        QTest::addColumn<QTime>("resumeAt");
        QTest::addColumn<bool>("starts");
        QTest::newRow("same hour") << QTime(14, 45) << true;
        QTest::newRow("next hour") << QTime(15, 5) << false;
    }
    void pausedWorkKeepsTheHalfPast()
    {
        QFETCH(QTime, resumeAt);
        QFETCH(bool, starts);
        start(network(), at(14, 10));
        cycle->PauseWork();
        clock.set(at(14, 30));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
        clock.set(QDateTime(Day, resumeAt));
        cycle->ResumeWork();
        QCOMPARE(cycle->checkRunning(), starts);
        if (starts) {
            QTRY_VERIFY(cycle->checkDone());
            QCOMPARE(cycle->lastHour(), quint16(14));
        }
    }

    // A check started by hand at 14:10 fills slot 14, opens the detail window on the first
    // group, and the 14:30 check of that day does not run.
    void manualCheckFillsCurrentHour()
    {
        start(network(), at(14, 10));
        cycle->BtnCheckClick();
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->slot(), 14);
        QCOMPARE(cycle->lastHour(), quint16(14));
        QCOMPARE(host.tabs.last(), 1);
        QVERIFY(!cycle->manualCheck());
        // Commands come back in two steps, the detail window between them.
        const int detail = host.events.indexOf("detail");
        QVERIFY(detail > 0);
        QCOMPARE(host.events[detail + 1], QStringLiteral("on:6"));
        QCOMPARE(host.events[detail - 1], QStringLiteral("on:38"));

        const int requests = fake->requestCount();
        clock.set(at(14, 30));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
        QCOMPARE(fake->requestCount(), requests);
    }

    // A check that completes after the full hour takes the new hour as its last.
    void lateCompletionSkipsNextHour()
    {
        start(network(), at(14, 30));
        fake->setHold(true);
        cycle->TmrWorkTimer();
        QTRY_COMPARE(fake->waiting(), 5);
        clock.set(at(15, 0, 5));
        fake->setHold(false);
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->slot(), 14);
        QCOMPARE(cycle->lastHour(), quint16(15));
        QCOMPARE(host.statuses.last(), QStringLiteral("15시 30분 검사를 완료하였습니다."));
        clock.set(at(15, 30));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
    }

    // An address that answered earlier and is silent on the re-check loses its answer.
    void recheckDropsLostAnswer()
    {
        start(network(), at(9, 5));
        cycle->BtnCheckClick();
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->model().Entities[0].answered[9], 3);
        fake->setAnswers("127.0.0.3", false);
        QTRY_COMPARE(cycle->outstandingProbes(), 0);
        cycle->BtnCheckClick();
        QCOMPARE(slotStatuses(9), (QList<int>{0, 0, 0, 0, 0})); // cleared while checking
        QCOMPARE(cycle->model().Entities[0].answered[9], 0);
        QTRY_VERIFY(cycle->checkDone());
        const TNetworkModel &m = cycle->model();
        QCOMPARE(m.Addresses[2].status[9], quint8(StatusNotAnswered));
        QCOMPARE(m.Entities[0].answered[9], 2);
        QCOMPARE(m.Entities[1].answered[9], 1);
        QCOMPARE(m.Entities[3].answered[9], 1);
        QCOMPARE(cycle->answered(), 2);
        QCOMPARE(cycle->unanswered(), 3);
    }

    void emptyNetworkCompletesAtOnce_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("automatic") << false;
        QTest::newRow("manual") << true;
    }
    void emptyNetworkCompletesAtOnce()
    {
        QFETCH(bool, manual);
        start({}, at(8, 30));
        if (manual)
            cycle->BtnCheckClick();
        else
            cycle->TmrWorkTimer();
        QVERIFY(cycle->checkDone());
        QVERIFY(!cycle->checkRunning());
        QCOMPARE(host.enabled, AllCommands);
        QCOMPARE(cycle->lastHour(), quint16(8));
        QCOMPARE(host.statuses.last(), QStringLiteral("08시 30분 검사를 완료하였습니다."));
        QCOMPARE(host.tabs.last(), 0);
        QCOMPARE(fake->requestCount(), 0);
    }

    // A new day: the old day's report, a fresh model with every status 2, nothing else in
    // that tick; the last checked hour stays.
    void dayChange()
    {
        start(network(), at(23, 30));
        cycle->TmrWorkTimer();
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->model().Entities[0].answered[23], 3);
        QTRY_COMPARE(cycle->outstandingProbes(), 0);
        const int builds = host.builds;

        const QDate next = Day.addDays(1);
        clock.set(at(0, 30, 0, next));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
        QCOMPARE(host.reports, QStringList{ReportFilePath(dir->path(), Day)});
        QCOMPARE(host.builds, builds + 1);
        QCOMPARE(cycle->model().day(), next);
        QCOMPARE(cycle->day().date(), next);
        QCOMPARE(host.todayLabel, QStringLiteral("   2026년 3월 6일  "));
        QCOMPARE(host.tabs.last(), 0);
        QCOMPARE(cycle->model().Entities[0].answered[23], 0);
        for (const TAddressRec &a : cycle->model().Addresses)
            for (quint8 s : a.status)
                QCOMPARE(s, quint8(StatusNotAnswered));
        QCOMPARE(cycle->lastHour(), quint16(23));
        // The old day's file keeps its last check; the next tick checks the new day.
        QVERIFY(hv::test::readFile(DayFilePath(dir->path(), Day)).contains("|1\r\n"));
        cycle->TmrWorkTimer();
        QVERIFY(cycle->checkRunning());
        QTRY_VERIFY(cycle->checkDone());
    }

    // Closing while probes are out: nothing arrives afterwards, nothing is left running.
    void shutdownWithOutstandingProbes_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("shutdown") << false;
        QTest::newRow("destroy") << true;
    }
    void shutdownWithOutstandingProbes()
    {
        QFETCH(bool, destroy);
        start(network(), at(10, 30), [] {
            TCycleTiming t = fastTiming();
            t.probeTimeoutMs = 30000;
            return t;
        }());
        fake->setHold(true);
        cycle->TmrWorkTimer();
        QTRY_COMPARE(fake->waiting(), 5);
        if (destroy) {
            cycle.reset();
        } else {
            cycle->shutdown();
            QCOMPARE(cycle->outstandingProbes(), 0);
        }
        QCOMPARE(fake->waiting(), 0); // the requests were aborted, not waited out
        fake->setHold(false);
        QTest::qWait(20);
        if (!destroy) {
            QCOMPARE(slotStatuses(10), (QList<int>{0, 0, 0, 0, 0}));
            QVERIFY(!cycle->checkDone());
            cycle->TmrWorkTimer();
            cycle->BtnCheckClick();
            QVERIFY(!cycle->checkRunning());
        }
    }

    // Probes released late belong to their own check: a new check's probes in the same
    // slots stay until they are done.
    void releaseKeepsNewerProbes()
    {
        TCycleTiming t = fastTiming();
        t.releaseDelayMs = 150;
        start(network(), at(11, 0), t);
        cycle->BtnCheckClick();
        QTRY_VERIFY(cycle->checkDone());
        QVERIFY(cycle->outstandingProbes() > 0);
        fake->setHold(true);
        cycle->BtnCheckClick();
        QTRY_COMPARE(fake->waiting(), 5);
        QTRY_COMPARE(cycle->outstandingProbes(), 5); // the old ones went with their timers
        fake->setHold(false);
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->model().Entities[0].answered[11], 3);
        QTRY_COMPARE(cycle->outstandingProbes(), 0);
    }

    // When the ICMP layer cannot probe (no permission, no socket or thread to be had), the check
    // still ends, every address counts as not answering, and the operator learns why.
    void layerCannotProbe_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("not permitted") << QString();
        QTest::newRow("cannot start")
            << QStringLiteral("핑을 보낼 수 없어 모든 주소가 응답 없음으로 기록됩니다: ICMP "
                              "소켓을 열 수 없습니다 (Too many open files).");
    }
    void layerCannotProbe()
    {
        QFETCH(QString, reason);
        if (reason.isEmpty())
            fake->setPermitted(false);
        else
            fake->setUnavailable(reason);
        start(network(), at(12, 0));
        cycle->BtnCheckClick();
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(slotStatuses(12), (QList<int>{2, 2, 2, 2, 2}));
        QCOMPARE(cycle->model().Entities[0].answered[12], 0);
        QVERIFY(cycle->workTimerActive());
        QVERIFY(host.statuses.last().startsWith(QStringLiteral("12시 30분 검사를 완료하였습니다.")));
        QVERIFY(host.statuses.last().endsWith(reason.isEmpty() ? icmpPermissionHint() : reason));
        QCOMPARE(fake->requestCount(), 0);
        QTRY_COMPARE(cycle->outstandingProbes(), 0);
    }

    // Damaged settings ask for the previous ones; a good copy gives a working model.
    void restoreQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void restoreQuestion()
    {
        QFETCH(bool, answer);
        hv::test::writeNetwork(dir->path(), network());
        QFile::copy(hv::SettingsFilePath(dir->path()), hv::PreviousSettingsPath(dir->path()));
        QStringList broken = hv::test::networkLines(network());
        broken.replace(broken.indexOf("Start=127.0.1.1"), "Start=");
        hv::text::writeLines(hv::SettingsFilePath(dir->path()), broken);
        host.restoreAnswer = answer;
        clock.set(at(10, 0));
        cycle = std::make_unique<TCheckCycle>(dir->path(), clock, *fake, host, fastTiming());
        QCOMPARE(cycle->Begin(), answer);
        QCOMPARE(host.restores, answer ? 1 : 0);
        if (answer) {
            QCOMPARE(cycle->model().addressCount(), 5);
            QCOMPARE(host.groupNames, (QStringList{"G1", "G2"}));
            QVERIFY(cycle->workTimerActive());
        } else {
            QVERIFY(!cycle->workTimerActive());
        }
    }

    // After the network dialog the year file is made anew for the new columns.
    void networkConfiguredDropsYearFile()
    {
        start(network(), at(10, 0));
        QVERIFY(cycle->SaveDayFile());
        QList<GroupSpec> bigger = network();
        bigger.append({"G3", {{"S3", "127.0.2.1", "127.0.2.1"}}});
        hv::test::writeNetwork(dir->path(), bigger);
        cycle->NetworkConfigured();
        QCOMPARE(host.groupNames.size(), 3);
        QCOMPARE(cycle->model().YearTable.columns(), 6);
        QVERIFY(cycle->SaveDayFile());
        const QByteArray year = hv::test::readFile(YearFilePath(dir->path(), 2026));
        QCOMPARE(year.left(year.indexOf('\r')), QByteArray("0|0|0|0|0|0"));
    }
};

QTEST_GUILESS_MAIN(TestCheckCycle)
#include "test_checkcycle.moc"
