#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/checkcycle.h"
#include "monitor/dayfiles.h"
#include "monitor/icmp.h"
#include "networkfixture.h"
#include "testsupport.h"
#include "unreadable.h"

#include "app/data.h"
#include "app/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>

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
    int restored = 0;
    QStringList restoreFailures;
    QStringList saveFailures; // the files named
    int progressShown = 0;
    int progressClosed = 0;
    bool restoreAnswer = false;
    QStringList groupNames;
    QStringList unreadable; // the files named at a build

    void SetStatusText(const QString &text) override { statuses << text; }
    QString progressText; // the last shown, with its position and maximum
    int progressPosition = 0;
    int progressMaximum = 0;
    void ShowProgress(const QString &text, int position, int maximum) override
    {
        ++progressShown;
        progressText = text;
        progressPosition = position;
        progressMaximum = maximum;
    }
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
        for (const auto &[path, reason] : r.unreadable) {
            QVERIFY(!reason.isEmpty());
            unreadable << path;
        }
    }
    bool AskRestorePrevious() override { return restoreAnswer && restores++ < 3; }
    void OpenDetailWindow() override { events << QStringLiteral("detail"); }
    void SaveDayReport(const QString &path, const QDate &) override { reports << path; }
    void SetTodayLabel(const QString &text) override { todayLabel = text; }
    void PreviousRestored() override { ++restored; }
    void RestoreFailed(const QString &reason) override { restoreFailures << reason; }
    void SaveFailed(const QString &path, const QString &reason) override
    {
        QVERIFY(!reason.isEmpty());
        saveFailures << path;
    }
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

    // The probes are handed to the ICMP layer ahead of their moment, a batch at a time, yet no
    // request goes out before check start + k × interval, and the statuses name every address.
    void pacingHoldsWhileProbesGoAhead()
    {
        TCycleTiming t = fastTiming();
        t.dispatchIntervalMs = 40;
        t.handOverMs = 100;
        start({{"G1", {{"S1", "127.0.0.1", "127.0.0.12"}}}}, at(9, 0), t);
        QElapsedTimer clock;
        clock.start();
        cycle->BtnCheckClick();
        int seen = 0;
        while (!cycle->checkDone() && clock.elapsed() < 10000) {
            const int requests = fake->requestCount(); // first requests: only 127.0.0.1 and .3 answer
            const qint64 elapsed = clock.elapsed();
            QVERIFY2(requests <= 2 * (elapsed / t.dispatchIntervalMs + 1),
                     qPrintable(QStringLiteral("%1 requests after %2 ms").arg(requests).arg(elapsed)));
            seen = std::max(seen, requests);
            QTest::qWait(5);
        }
        QVERIFY(cycle->checkDone());
        QVERIFY(clock.elapsed() >= 11 * t.dispatchIntervalMs);
        QCOMPARE(cycle->answered() + cycle->unanswered(), 12);
        for (int i = 1; i <= 12; ++i)
            QVERIFY(host.statuses.contains(
                QStringLiteral("[G1] S1의 '127.0.0.%1' IP를 검사합니다...(%1/12)").arg(i)));
    }

    // While a re-check holds the checks the half-past waits; it starts when the hold goes, if
    // that is still within the hour, and never twice.
    void heldHalfPastStartsWhenTheHoldGoes_data()
    {
        QTest::addColumn<QTime>("releaseAt");
        QTest::addColumn<bool>("starts");
        QTest::newRow("same hour") << QTime(14, 45) << true;
        QTest::newRow("next hour") << QTime(15, 5) << false;
    }
    void heldHalfPastStartsWhenTheHoldGoes()
    {
        QFETCH(QTime, releaseAt);
        QFETCH(bool, starts);
        start(network(), at(14, 10));
        cycle->HoldChecks();
        clock.set(at(14, 30));
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->checkRunning());
        clock.set(QDateTime(Day, releaseAt));
        cycle->ReleaseChecks();
        QVERIFY(!cycle->checkRunning()); // not inside the re-check's own handler
        QCoreApplication::sendPostedEvents(cycle.get(), QEvent::MetaCall); // the queued start
        QCOMPARE(cycle->checkRunning() || cycle->checkDone(), starts);
        if (starts) {
            QTRY_VERIFY(cycle->checkDone());
            QCOMPARE(cycle->lastHour(), quint16(14));
            QCOMPARE(fake->requestCount("127.0.0.1"), 1);
        }
        cycle->TmrWorkTimer(); // no second check of the slot
        QVERIFY(!cycle->checkRunning());
    }

    // A working day from 9:10 to 17:40 with everything that used to cost a half-past: a
    // re-check holding the 11:30 check, the network dialog's OK in the middle of the 12:30
    // check, a restore of the previous settings in the middle of the 13:30 check. Every slot is
    // checked once, on the network of its time, and nothing is counted twice.
    void everyHalfPastOverADay()
    {
        QFile::remove(hv::PreviousSettingsPath(dir->path()));
        start(network(), at(9, 10));
        QVERIFY(QFile::copy(hv::SettingsFilePath(dir->path()), hv::PreviousSettingsPath(dir->path())));
        QList<GroupSpec> bigger = network();
        bigger.append({"G3", {{"S3", "127.0.2.1", "127.0.2.2"}}});
        fake->setAnswers("127.0.2.2", true);
        int completed = 0;
        connect(cycle.get(), &TCheckCycle::checkCompleted, this, [&completed] { ++completed; });
        const auto tickAt = [this](int hour, int minute) {
            clock.set(at(hour, minute));
            cycle->TmrWorkTimer();
        };
        const auto finish = [this] {
            fake->setHold(false);
            QTRY_VERIFY(!cycle->checkRunning());
            QVERIFY(cycle->workTimerActive());
        };
        for (int hour = 9; hour <= 17; ++hour) {
            if (hour == 11) {
                cycle->HoldChecks(); // a detail re-check from 11:29 to 11:31
                tickAt(11, 30);
                QVERIFY(!cycle->checkRunning());
                clock.set(at(11, 31));
                cycle->ReleaseChecks();
                QTRY_VERIFY(cycle->checkRunning() || cycle->lastHour() == 11);
                finish();
            } else if (hour == 12 || hour == 13) {
                fake->setHold(true);
                tickAt(hour, 30);
                QVERIFY(cycle->checkRunning());
                QTRY_VERIFY(fake->waiting() > 0);
                clock.set(at(hour, 31));
                if (hour == 12) {
                    hv::test::writeNetwork(dir->path(), bigger);
                    cycle->NetworkConfigured();
                } else {
                    QVERIFY(cycle->MenuPrevClick());
                }
                // The slot is still open: a check of the new model took the old one's place.
                QVERIFY(cycle->checkRunning());
                QCOMPARE(cycle->slot(), hour);
                finish();
            } else {
                tickAt(hour, 30);
                finish();
            }
            QCOMPARE(cycle->lastHour(), quint16(hour));
            if (hour == 12) { // on the bigger network
                QCOMPARE(cycle->model().Entities[0].answered[12], 4);
                QVERIFY(hv::test::readFile(DayFilePath(dir->path(), Day))
                            .contains("127.0.2.2=2|2|2|2|2|2|2|2|2|2|2|2|1|2|2|2|2|2|2|2|2|2|2|2\r\n"));
            }
            tickAt(hour, 40); // no second check within the hour
            QVERIFY(!cycle->checkRunning());
        }
        QCOMPARE(completed, 9);
        const TNetworkModel &m = cycle->model();
        QCOMPARE(m.addressCount(), 5);         // the restored network
        for (int hour = 9; hour <= 17; ++hour) // 12 from the day file: its 127.0.2.2 is gone
            QCOMPARE(m.Entities[0].answered[hour], 3);
        for (int hour : {0, 8, 18, 23})
            QCOMPARE(m.Entities[0].answered[hour], 0);
    }

    // A rebuild while probes are out ends the check cleanly: no late result reaches the new
    // model, TmrWork runs again, and a check of the new model starts only while the hour lasts.
    void rebuildDuringCheck_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QTime>("rebuildAt");
        QTest::newRow("restore, same hour") << true << QTime(10, 31);
        QTest::newRow("restore, next hour") << true << QTime(11, 0, 30);
        QTest::newRow("network, same hour") << false << QTime(10, 31);
        QTest::newRow("network, next hour") << false << QTime(11, 0, 30);
    }
    void rebuildDuringCheck()
    {
        QFETCH(bool, restore);
        QFETCH(QTime, rebuildAt);
        TCycleTiming t = fastTiming();
        t.probeTimeoutMs = 30000;
        start(network(), at(10, 30), t);
        QVERIFY(QFile::copy(hv::SettingsFilePath(dir->path()), hv::PreviousSettingsPath(dir->path())));
        fake->setHold(true);
        cycle->TmrWorkTimer();
        QTRY_COMPARE(fake->waiting(), 5);
        // Results already on their way to the GUI thread when the rebuild comes: the workers
        // are let go while no event is handled here.
        fake->setHold(false);
        QVERIFY(fake->waitHandedOut());
        fake->setHold(true);
        clock.set(QDateTime(Day, rebuildAt));
        const int requests = fake->requestCount();
        if (restore)
            QVERIFY(cycle->MenuPrevClick());
        else
            cycle->NetworkConfigured();
        const bool sameHour = rebuildAt.hour() == 10;
        QCOMPARE(cycle->checkRunning(), sameHour);
        QCOMPARE(cycle->workTimerActive(), !sameHour);
        QCOMPARE(host.enabled, sameHour ? Commands() : AllCommands);
        QCOMPARE(slotStatuses(10), sameHour ? (QList<int>{0, 0, 0, 0, 0}) : (QList<int>{2, 2, 2, 2, 2}));
        fake->setHold(false);
        if (sameHour) {
            QTRY_VERIFY(cycle->checkDone());
            QVERIFY(fake->requestCount() > requests);
            QCOMPARE(cycle->model().Entities[0].answered[10], 3);
        } else {
            QVERIFY(fake->waitHandedOut());
            QCoreApplication::sendPostedEvents(); // the late outcomes arrive, or find no probe
            QCOMPARE(cycle->model().Entities[0].answered[10], 0); // nothing arrived late
            QCOMPARE(cycle->lastHour(), quint16(99));
            clock.set(at(11, 30));
            cycle->TmrWorkTimer();
            QTRY_VERIFY(cycle->checkDone());
            QCOMPARE(cycle->model().Entities[0].answered[11], 3);
        }
        QVERIFY(cycle->workTimerActive());
        QTRY_COMPARE(cycle->outstandingProbes(), 0);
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

    // Silent hosts are waited for long after the last request went out: the progress then counts
    // the answers in and names how many are still waited for, instead of a full bar.
    void silentHostsShowWhatIsWaitedFor()
    {
        fake->setSilentWaits(true);
        TCycleTiming timing = fastTiming();
        timing.probeTimeoutMs = 1500;
        start(network(), at(14, 10), timing);
        cycle->BtnCheckClick();
        QTRY_COMPARE(host.progressText, QStringLiteral("14시 30분 검사 분석중... 응답 기다리는 IP 2개"));
        QCOMPARE(host.progressPosition, 3);
        QCOMPARE(host.progressMaximum, 5);
        QVERIFY(!cycle->checkDone());
        QTRY_VERIFY_WITH_TIMEOUT(cycle->checkDone(), 15000);
        QCOMPARE(cycle->unanswered(), 2);
    }

    // A check that completes after the full hour is still the check of its own slot: the status
    // line names that slot, and the new hour's half-past check runs, at its time or, when it went
    // by while the check ran, right after it.
    void lateCompletionKeepsItsSlot_data()
    {
        QTest::addColumn<QTime>("completedAt");
        QTest::addColumn<bool>("dueAtOnce");
        QTest::newRow("before the half-past") << QTime(15, 0, 20) << false;
        QTest::newRow("after the half-past") << QTime(15, 31, 0) << true;
    }
    void lateCompletionKeepsItsSlot()
    {
        QFETCH(QTime, completedAt);
        QFETCH(bool, dueAtOnce);
        start(network(), at(14, 59, 30));
        fake->setHold(true);
        cycle->BtnCheckClick();
        QTRY_COMPARE(fake->waiting(), 5);
        clock.set(QDateTime(Day, completedAt));
        fake->setHold(false);
        QTRY_VERIFY(host.statuses.contains(QStringLiteral("14시 30분 검사를 완료하였습니다.")));
        if (!dueAtOnce) {
            QVERIFY(!host.statuses.contains(QStringLiteral("15시 30분 검사를 완료하였습니다.")));
            QTRY_VERIFY(cycle->checkDone());
            QCOMPARE(cycle->slot(), 14);
            QCOMPARE(cycle->lastHour(), quint16(14));
            clock.set(at(15, 30));
            cycle->TmrWorkTimer();
        }
        QTRY_VERIFY(host.statuses.contains(QStringLiteral("15시 30분 검사를 완료하였습니다.")));
        QVERIFY(host.statuses.indexOf(QStringLiteral("14시 30분 검사를 완료하였습니다.")) <
                host.statuses.indexOf(QStringLiteral("15시 30분 검사를 완료하였습니다.")));
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->slot(), 15);
        QCOMPARE(cycle->lastHour(), quint16(15));
        QCOMPARE(slotStatuses(15), (QList<int>{1, 2, 1, 2, 1}));
        QCOMPARE(slotStatuses(14), (QList<int>{1, 2, 1, 2, 1}));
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
        QCoreApplication::sendPostedEvents(); // nothing was on its way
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
        t.probeTimeoutMs = 5000; // the held requests wait while the old probes go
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

    // A save that fails is reported with the file that failed, and the results stay in memory
    // until a save succeeds: here the day change, which writes them into the old day's file.
    void failedSaveIsReportedAndKept_data()
    {
        QTest::addColumn<bool>("dayFile");
        QTest::newRow("day file") << true;
        QTest::newRow("year file") << false;
    }
    void failedSaveIsReportedAndKept()
    {
        QFETCH(bool, dayFile);
        start(network(), at(23, 30));
        const QString dayPath = DayFilePath(dir->path(), Day);
        const QString yearPath = YearFilePath(dir->path(), 2026);
        const QString blocked = dayFile ? dayPath : yearPath;
        QVERIFY(QDir().mkpath(blocked)); // a folder where the file belongs cannot be replaced
        cycle->TmrWorkTimer();
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(host.saveFailures, QStringList{blocked});
        QVERIFY(cycle->unsaved());
        QCOMPARE(cycle->model().Entities[0].answered[23], 3);
        QVERIFY(QDir().rmdir(blocked));

        clock.set(at(0, 5, 0, Day.addDays(1)));
        cycle->TmrWorkTimer();
        QCOMPARE(cycle->model().day(), Day.addDays(1));
        QVERIFY(!cycle->unsaved());
        QCOMPARE(host.saveFailures.size(), 1);
        QVERIFY(hv::test::readFile(dayPath).startsWith(
            "127.0.0.1=2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|1\r\n"));
        const QByteArray year = hv::test::readFile(yearPath);
        const QList<QByteArray> lines = year.split('\n');
        QCOMPARE(lines.size(), 385);
        QVERIFY(lines[2 * 32 + 5].startsWith(FormatRate(2.0 / 3 / 24))); // G1 on 5 March
    }

    // A day or year file that is there but cannot be read is named when the model is built and
    // never written over: the check's results stay in memory, every save says why it did not
    // write, and the file holds its hours and days when it can be read again. A day file that
    // cannot be read while the year is made anew keeps the new year from being written.
    void unreadableFileIsNotWrittenOver_data()
    {
        QTest::addColumn<QString>("unreadable"); // day, year or past day
        QTest::newRow("day file") << "day";
        QTest::newRow("year file") << "year";
        QTest::newRow("past day file, year made anew") << "past";
    }
    void unreadableFileIsNotWrittenOver()
    {
        QFETCH(QString, unreadable);
        const QString dayPath = DayFilePath(dir->path(), Day);
        const QString pastPath = DayFilePath(dir->path(), Day.addDays(-1));
        const QString yearPath = YearFilePath(dir->path(), 2026);
        const QByteArray day = "127.0.0.1=1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\r\n";
        QVERIFY(hv::test::writeFile(dayPath, day));
        QVERIFY(hv::test::writeFile(pastPath, day));
        QByteArray year;
        for (int i = 0; i < 384; ++i)
            year += "0.5|0.5|0.5|0.5\r\n";
        if (unreadable != "past")
            QVERIFY(hv::test::writeFile(yearPath, year));
        const QString blocked = unreadable == "day" ? dayPath : unreadable == "year" ? yearPath : pastPath;
        const QString refused = unreadable == "day" ? dayPath : yearPath;
        const QByteArray before = hv::test::readFile(refused);
        {
            hv::test::TUnreadableFiles guard;
            if (!guard.makeUnreadable(blocked))
                QSKIP("this process can read a file without permissions");
            start(network(), at(9, 10));
            QCOMPARE(host.unreadable, QStringList{refused});
            cycle->BtnCheckClick();
            QTRY_VERIFY(cycle->checkDone());
            QCOMPARE(host.saveFailures, QStringList{refused});
            QCOMPARE(cycle->model().Entities[0].answered[9], 3);
            QVERIFY(cycle->unsaved());
            QString path, reason;
            QVERIFY(!cycle->SaveDayFile(&path, &reason));
            QCOMPARE(path, refused);
            QVERIFY2(reason.contains(QStringLiteral("덮어쓰지 않았습니다")), qPrintable(reason));
        }
        QFile::setPermissions(blocked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (unreadable == "past")
            QVERIFY(!QFileInfo::exists(yearPath));
        else
            QCOMPARE(hv::test::readFile(refused), before);
        // The file that could be read has the check in it.
        const QString other = refused == dayPath ? yearPath : dayPath;
        QVERIFY(hv::test::readFile(other).size() > 0);
    }

    // Restoring the previous settings after the network changed: the year file written for
    // the other network's columns goes, and the year table comes back from the day files.
    void restoreRebuildsYearTable()
    {
        QList<GroupSpec> bigger = network();
        bigger.append({"G3", {{"S3", "127.0.2.1", "127.0.2.1"}}});
        QVERIFY(hv::test::writeFile(DayFilePath(dir->path(), QDate(2026, 3, 2)),
                                    "127.0.0.1=1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\r\n"));
        QVERIFY(
            hv::text::writeLines(hv::PreviousSettingsPath(dir->path()), hv::test::networkLines(network())));
        start(bigger, at(10, 0));
        QVERIFY(cycle->SaveDayFile()); // the year file of the bigger network (6 columns)
        QVERIFY(cycle->MenuPrevClick());
        QCOMPARE(host.restored, 1);
        QCOMPARE(cycle->model().YearTable.columns(), 4);
        QCOMPARE(cycle->model().YearTable.at(2, 2, 0), 1.0 / 3); // G1: one of three addresses
        QCOMPARE(cycle->model().YearTable.at(2, 2, 2), 1.0 / 3); // S1
        QVERIFY(cycle->SaveDayFile());
        const QList<QByteArray> lines = hv::test::readFile(YearFilePath(dir->path(), 2026)).split('\n');
        QCOMPARE(lines[2 * 32 + 2], FormatRate(1.0 / 3) + "|0|" + FormatRate(1.0 / 3) + "|0\r");
    }

    // A restore that cannot be had says why and changes nothing, not even a running check.
    void restoreFailureChangesNothing_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("no copy") << false;
        QTest::newRow("unreadable copy") << true;
    }
    void restoreFailureChangesNothing()
    {
        QFETCH(bool, unreadable);
        start(network(), at(10, 30));
        QVERIFY(cycle->SaveDayFile());
        if (unreadable)
            QVERIFY(QDir().mkpath(hv::PreviousSettingsPath(dir->path())));
        const QByteArray settings = hv::test::readFile(hv::SettingsFilePath(dir->path()));
        const QByteArray year = hv::test::readFile(YearFilePath(dir->path(), 2026));
        const int builds = host.builds;
        fake->setHold(true);
        cycle->TmrWorkTimer();
        QVERIFY(!cycle->MenuPrevClick());
        QCOMPARE(host.restoreFailures.size(), 1);
        QVERIFY(host.restoreFailures[0].contains(QStringLiteral("hostvigil.%ini")));
        QCOMPARE(host.restored, 0);
        QCOMPARE(host.builds, builds);
        QCOMPARE(hv::test::readFile(hv::SettingsFilePath(dir->path())), settings);
        QCOMPARE(hv::test::readFile(YearFilePath(dir->path(), 2026)), year);
        QVERIFY(cycle->checkRunning());
        fake->setHold(false);
        QTRY_VERIFY(cycle->checkDone());
        QCOMPARE(cycle->model().Entities[0].answered[10], 3);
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
