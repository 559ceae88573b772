#include "monitor/checkcycle.h"

#include "app/clock.h"
#include "app/data.h"
#include "app/fileio.h"
#include "monitor/dayfiles.h"
#include "monitor/icmp.h"
#include "monitor/pingthread.h"

#include <QFile>

#include <algorithm>

namespace hv::monitor {
namespace {

// How long before a probe's deadline the dispatch timer wakes up.

constexpr Commands AllCommands = Commands(Command::TabStrip) | Command::View | Command::Check |
                                 Command::Save | Command::Env | Command::Chart;

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString todayLabel(const QDate &day)
{
    return QStringLiteral("   %1년 %2월 %3일  ").arg(day.year()).arg(day.month()).arg(day.day());
}

} // namespace

TCheckCycle::TCheckCycle(const QString &programFolder, const hv::Clock &clock, IcmpLayer &icmp,
                         TCheckCycleHost &host, TCycleTiming timing, QObject *parent)
    : QObject(parent), FProgramFolder(programFolder), FClock(clock), FIcmp(icmp), FHost(host), FTiming(timing)
{
    FTmrWork.setInterval(FTiming.workIntervalMs);
    connect(&FTmrWork, &QTimer::timeout, this, &TCheckCycle::TmrWorkTimer);
    // Single shots re-armed to the next absolute deadline, so that dispatching never drifts.
    connect(&FTmrChk, &TDeadlineTimer::timeout, this, &TCheckCycle::TmrChkTimer);
    FModel.setDay(FClock.now().date());
}

TCheckCycle::~TCheckCycle()
{
    shutdown();
}

bool TCheckCycle::Begin()
{
    FLastHour = 99;
    FManualCheck = false;
    FRecheckAsked = false;
    FDay = FClock.now();
    FModel.setDay(FDay.date());
    files::ensureFolder(MonitorFolder(FProgramFolder));
    FHost.SetTodayLabel(todayLabel(FDay.date()));
    const TBuildResult result = BuildModel();
    if (!result.ok)
        return false;
    FReportSaved = true;
    FHost.SelectTab(0);
    FTmrWork.start();
    return true;
}

TBuildResult TCheckCycle::BuildModel()
{
    if (FCheckRunning) {
        // The model the running probes report into is about to go.
        dropProbes();
        FCheckRunning = false;
        FHost.CloseProgress();
        FHost.EnableCommands(AllCommands, true);
    }
    std::fill(FProbes.begin(), FProbes.end(), nullptr);
    TProgress progress;
    progress.show = [this](const QString &text, int position, int maximum) {
        FHost.ShowProgress(text, position, maximum);
    };
    progress.close = [this] { FHost.CloseProgress(); };
    const TBuildResult result = monitor::BuildModel(FModel, FProgramFolder, progress);
    FAveragesStale = false;
    FProbes.assign(FModel.Addresses.size(), nullptr);
    FHost.ModelBuilt(result);
    if (result.askRestore && FHost.AskRestorePrevious())
        return MenuPrevClick();
    return result;
}

TBuildResult TCheckCycle::MenuPrevClick()
{
    TSettingsFile(FProgramFolder).restorePrevious();
    const TBuildResult result = BuildModel();
    FHost.SelectTab(0);
    FHost.PreviousRestored();
    return result;
}

void TCheckCycle::NetworkConfigured()
{
    const QString yearPath = YearFilePath(FProgramFolder, FModel.CurYear);
    files::setReadOnly(yearPath, false);
    QFile::remove(yearPath);
    BuildModel();
    FHost.SelectTab(0);
}

void TCheckCycle::TmrWorkTimer()
{
    if (FShutDown || FCheckRunning)
        return;
    const QDateTime now = FClock.now();
    if (FWorkPaused > 0) {
        // A window that works on the model is open: remember a half-past that falls due meanwhile.
        if (now.time().minute() == 30 && now.time().hour() != FLastHour)
            FDueHour = now.time().hour();
        return;
    }
    if (now.date() != FModel.day()) {
        changeDay();
        return;
    }
    if (FRecheckAsked) {
        FRecheckAsked = false;
        BtnCheckClick();
        return;
    }
    if (now.time().minute() == 30 && now.time().hour() != FLastHour)
        StartCheck(now.time().hour());
}

void TCheckCycle::PauseWork()
{
    ++FWorkPaused;
}

void TCheckCycle::ResumeWork()
{
    if (FWorkPaused == 0 || --FWorkPaused > 0)
        return;
    const QDateTime now = FClock.now();
    const int due = FDueHour;
    FDueHour = -1;
    if (FShutDown || FCheckRunning || now.date() != FModel.day())
        return; // the next tick handles a day change
    if (due == now.time().hour() && due != FLastHour)
        StartCheck(due);
}

void TCheckCycle::BtnCheckClick()
{
    if (FShutDown || FCheckRunning)
        return;
    FManualCheck = true;
    StartCheck(FClock.now().time().hour());
}

void TCheckCycle::TBChartClick()
{
    if (FShutDown || FCheckRunning)
        return;
    changeDay();
}

void TCheckCycle::changeDay()
{
    const QDate oldDay = FModel.day();
    FHost.SaveDayReport(ReportFilePath(FProgramFolder, oldDay), oldDay);
    FDay = FClock.now();
    FModel.setDay(FDay.date());
    FHost.SetTodayLabel(todayLabel(FDay.date()));
    BuildModel();
    FHost.SelectTab(0);
}

void TCheckCycle::StartCheck(int slot)
{
    if (FShutDown || FCheckRunning || slot < 0 || slot >= SlotCount)
        return;
    FCheckRunning = true;
    FCheckDone = false;
    ++FGeneration;
    FReportSaved = false;
    FHost.SelectTab(0);
    FHost.EnableCommands(AllCommands, false);
    FTmrWork.stop();
    FSlot = slot;
    FAnswered = 0;
    FUnanswered = 0;
    FHintDue = !FIcmp.permitted();
    for (int a = 0; a < FModel.addressCount(); ++a) {
        quint8 &status = FModel.Addresses[a].status[slot];
        if (status == StatusAnswered)
            FModel.UntallySlot(a, slot);
        status = StatusChecking;
    }
    FModel.RecomputeAverages();
    FProbes.resize(FModel.Addresses.size(), nullptr);
    FChkTag = 0;
    FDispatchStartNs = TDeadlineTimer::nowNs();
    TmrChkTimer();
    if (FModel.Addresses.empty())
        completeCheck();
}

qint64 TCheckCycle::deadlineNs(int index) const
{
    return FDispatchStartNs + qint64(index) * FTiming.dispatchIntervalMs * 1000000;
}

void TCheckCycle::TmrChkTimer()
{
    FTmrChk.stop();
    if (!FCheckRunning)
        return;
    const int count = FModel.addressCount();
    // Probe k starts at check start + k × interval; a late tick also starts the probes whose
    // time has come meanwhile, an early one only waits on.
    while (FChkTag < count && TDeadlineTimer::nowNs() >= deadlineNs(FChkTag)) {
        dispatchProbe(FChkTag);
        ++FChkTag;
    }
    if (FCheckRunning && FChkTag < count)
        armDispatch();
}

void TCheckCycle::armDispatch()
{
    FTmrChk.startAt(deadlineNs(FChkTag));
}

void TCheckCycle::dispatchProbe(int index)
{
    const int count = FModel.addressCount();
    const int hour = FClock.now().time().hour();
    const QString &group = FModel.Entities[FModel.GroupIndexOf(index)].name;
    const QString &store = FModel.Entities[FModel.StoreIndexOf(index)].name;
    const QString &address = FModel.Addresses[index].address;
    FHost.SetStatusText(QStringLiteral("[%1] %2의 '%3' IP를 검사합니다...(%4/%5)")
                            .arg(group, store, address)
                            .arg(index + 1)
                            .arg(count));
    if (index == count - 1)
        FHost.ShowProgress(QStringLiteral("%1시 30분 검사 분석중...").arg(twoDigits(hour)), count, count);
    else
        FHost.ShowProgress(QStringLiteral("[%1] %2 ").arg(group, store), index + 1, count);

    const quint64 generation = FGeneration;
    auto *probe = new TPingThread(
        address,
        [this, generation](TPingThread *p, int i, bool answered) {
            if (generation == FGeneration)
                PingResult(p, i, answered);
        },
        this, index, FIcmp, FTiming.probeTimeoutMs);
    // The worker cannot end before its result has been handed over here, so this connection
    // is never too late.
    connect(probe, &QThread::finished, this, [this, probe] { PingFinished(probe); });
    // A probe of the previous check that is still waiting for its release stays owned.
    if (FProbes[index] && std::find(FReleasing.begin(), FReleasing.end(), FProbes[index]) == FReleasing.end())
        FReleasing.push_back(FProbes[index]);
    FProbes[index] = probe;
    emit probeDispatched(index, TDeadlineTimer::nowNs() - deadlineNs(index));
}

void TCheckCycle::PingResult(TPingThread *, int index, bool answered)
{
    if (FShutDown || !FCheckRunning || index < 0 || index >= FModel.addressCount())
        return;
    if (answered) {
        ++FAnswered;
        // MarkAnswered without its RecomputeAverages: nothing shows the day figures while the
        // check runs, so they are brought up to date once, when the day file is written.
        FModel.Addresses[index].status[FSlot] = StatusAnswered;
        FModel.TallySlot(index, FSlot);
        FAveragesStale = true;
    } else {
        ++FUnanswered;
        FModel.Addresses[index].status[FSlot] = StatusNotAnswered;
    }
    // Completion follows the last answer at once; releasing the probes does not hold it up. It
    // runs after this callback has returned, so that the probe's worker is not kept waiting
    // while the window reacts (the detail window is modal).
    if (!FCheckDone && FAnswered + FUnanswered == FModel.addressCount()) {
        const quint64 generation = FGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == FGeneration)
                    completeCheck();
            },
            Qt::QueuedConnection);
    }
}

void TCheckCycle::PingFinished(TPingThread *probe)
{
    if (FShutDown)
        return;
    if (std::find(FReleasing.begin(), FReleasing.end(), probe) == FReleasing.end())
        FReleasing.push_back(probe);
    QTimer::singleShot(FTiming.releaseDelayMs, this, [this, probe] { ReleaseProbe(probe); });
}

void TCheckCycle::ReleaseProbe(TPingThread *probe)
{
    const auto it = std::find(FReleasing.begin(), FReleasing.end(), probe);
    if (it == FReleasing.end())
        return; // already gone with shutdown
    FReleasing.erase(it);
    // Only the slot that still holds this very probe; a newer check may have refilled it.
    const int index = probe->index();
    if (index >= 0 && index < static_cast<int>(FProbes.size()) && FProbes[index] == probe)
        FProbes[index] = nullptr;
    delete probe;
    if (FCheckRunning && !FCheckDone && FAnswered + FUnanswered == FModel.addressCount())
        completeCheck();
}

void TCheckCycle::completeCheck()
{
    if (FCheckDone || FShutDown || !FCheckRunning)
        return;
    FCheckDone = true;
    FCheckRunning = false;
    FTmrChk.stop();
    refreshAverages();
    FHost.CloseProgress();
    FHost.EnableCommands(Command::TabStrip, true);
    const int hour = FClock.now().time().hour();
    QString status = QStringLiteral("%1시 30분 검사를 완료하였습니다.").arg(twoDigits(hour));
    if (FHintDue)
        status += QStringLiteral("  ") + icmpPermissionHint();
    FHost.SetStatusText(status);
    FReportSaved = false;
    FLastHour = static_cast<quint16>(hour);
    FTmrWork.start();
    FHost.EnableCommands(Commands(Command::Save) | Command::Env | Command::Chart, true);
    SaveDayFile();
    if (FManualCheck) {
        FHost.SelectTab(FModel.groupCount() >= 1 ? 1 : 0);
        FManualCheck = false;
        FHost.OpenDetailWindow();
    } else {
        FHost.SelectTab(0);
    }
    // The detail window may run its own event loop, in which the next check can begin.
    if (!FCheckRunning && !FShutDown)
        FHost.EnableCommands(Commands(Command::View) | Command::Check, true);
    emit checkCompleted();
}

bool TCheckCycle::SaveDayFile()
{
    refreshAverages(); // also when closing interrupts a check
    return monitor::SaveDayFile(FModel, FProgramFolder);
}

void TCheckCycle::refreshAverages()
{
    if (FAveragesStale) {
        FModel.RecomputeAverages();
        FAveragesStale = false;
    }
}

void TCheckCycle::dropProbes()
{
    ++FGeneration;
    FTmrChk.stop();
    std::vector<TPingThread *> probes = FReleasing;
    for (TPingThread *p : FProbes)
        if (p && std::find(probes.begin(), probes.end(), p) == probes.end())
            probes.push_back(p);
    FReleasing.clear();
    std::fill(FProbes.begin(), FProbes.end(), nullptr);
    // Deleting a probe aborts its request and drops its undelivered result.
    for (TPingThread *p : probes) {
        disconnect(p, nullptr, this, nullptr);
        delete p;
    }
}

void TCheckCycle::shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    FTmrWork.stop();
    dropProbes();
    FCheckRunning = false;
}

int TCheckCycle::outstandingProbes() const
{
    int n = static_cast<int>(FReleasing.size());
    for (TPingThread *p : FProbes)
        if (p && std::find(FReleasing.begin(), FReleasing.end(), p) == FReleasing.end())
            ++n;
    return n;
}

} // namespace hv::monitor
