#include "monitor/checkcycle.h"

#include "app/clock.h"
#include "app/data.h"
#include "app/fileio.h"
#include "monitor/dayfiles.h"
#include "monitor/icmp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>

#include <algorithm>

namespace hv::monitor {
namespace {

constexpr Commands AllCommands = Commands(Command::TabStrip) | Command::View | Command::Check |
                                 Command::Save | Command::Env | Command::Chart;

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString DayLabel(const QDate &day)
{
    return QStringLiteral("   %1년 %2월 %3일  ").arg(day.year()).arg(day.month()).arg(day.day());
}

TCheckCycle::TCheckCycle(const QString &programFolder, const hv::Clock &clock, IcmpLayer &icmp,
                         TCheckCycleHost &host, TCycleTiming timing, QObject *parent)
    : QObject(parent), FProgramFolder(programFolder), FClock(clock), FIcmp(icmp), FHost(host),
      FTiming(timing), FProbeSet(icmp, timing.probeTimeoutMs, timing.releaseDelayMs)
{
    FTmrWork.setInterval(FTiming.workIntervalMs);
    connect(&FTmrWork, &QTimer::timeout, this, &TCheckCycle::TmrWorkTimer);
    // Single shots re-armed to the next absolute deadline, so that dispatching never drifts.
    connect(&FTmrChk, &TDeadlineTimer::timeout, this, &TCheckCycle::TmrChkTimer);
    FWaitTimer.setSingleShot(true);
    connect(&FWaitTimer, &QTimer::timeout, this, &TCheckCycle::showWaiting);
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
    FHost.SetTodayLabel(DayLabel(FDay.date()));
    const TBuildResult result = rebuild();
    if (!result.ok)
        return false;
    FReportSaved = true;
    FHost.SelectTab(0);
    FStarted = true;
    FTmrWork.start();
    serveRequestedCheck();
    return true;
}

TBuildResult TCheckCycle::rebuild()
{
    TProgress progress;
    progress.show = [this](const QString &text, int position, int maximum) {
        FHost.ShowProgress(text, position, maximum);
    };
    progress.close = [this] { FHost.CloseProgress(); };
    const TBuildResult result = monitor::BuildModel(FModel, FProgramFolder, progress);
    FAveragesStale = false;
    FUnsaved = false; // the model holds what the files hold
    FHost.ModelBuilt(result);
    emit modelRebuilt();
    if (result.askRestore && FHost.AskRestorePrevious() && copyPrevious())
        return restoreCopied();
    return result;
}

bool TCheckCycle::copyPrevious()
{
    // The owner says why a restore could not be made (no copy, unreadable, disk full).
    QString error;
    if (!TSettingsFile(FProgramFolder).restorePrevious(&error)) {
        FHost.RestoreFailed(error);
        return false;
    }
    return true;
}

TBuildResult TCheckCycle::restoreCopied()
{
    // The year file was written for the other settings' columns: it is made anew from the day files.
    dropYearFile();
    const TBuildResult result = rebuild();
    FHost.SelectTab(0);
    FHost.PreviousRestored();
    return result;
}

bool TCheckCycle::MenuPrevClick()
{
    if (FShutDown || !copyPrevious())
        return false;
    const TInterrupted interrupted = endRunningCheck();
    savePending();
    restoreCopied();
    resumeAfterRebuild(interrupted);
    return true;
}

void TCheckCycle::NetworkConfigured()
{
    const TInterrupted interrupted = endRunningCheck();
    savePending();
    dropYearFile();
    rebuild();
    FHost.SelectTab(0);
    resumeAfterRebuild(interrupted);
}

void TCheckCycle::dropYearFile()
{
    const QString yearPath = YearFilePath(FProgramFolder, FModel.CurYear);
    files::setReadOnly(yearPath, false);
    QFile::remove(yearPath);
}

TCheckCycle::TInterrupted TCheckCycle::endRunningCheck()
{
    TInterrupted interrupted;
    if (!FCheckRunning)
        return interrupted;
    interrupted = {true, FSlot, FManualCheck};
    ++FGeneration;
    FTmrChk.stop();
    FProbeSet.dropAll();
    // The slot goes back to what it held before the check, counts included.
    for (int a = 0; a < FModel.addressCount() && a < static_cast<int>(FSlotBefore.size()); ++a) {
        quint8 &status = FModel.Addresses[a].status[FSlot];
        if (status == StatusAnswered)
            FModel.UntallySlot(a, FSlot);
        status = FSlotBefore[a];
        FModel.TallySlot(a, FSlot);
    }
    FModel.RecomputeAverages();
    FAveragesStale = false;
    FCheckRunning = false;
    FManualCheck = false;
    FHost.CloseProgress();
    FHost.EnableCommands(AllCommands, true);
    emit checkEnded();
    return interrupted;
}

void TCheckCycle::resumeAfterRebuild(const TInterrupted &interrupted)
{
    if (FShutDown || !FStarted || FCheckRunning)
        return;
    FTmrWork.start();
    const QDateTime now = FClock.now();
    if (interrupted.any && interrupted.slot == now.time().hour() && now.date() == FModel.day()) {
        FManualCheck = interrupted.manual;
        StartCheck(interrupted.slot);
    }
}

void TCheckCycle::TmrWorkTimer()
{
    if (FShutDown || FCheckRunning)
        return;
    const QDateTime now = FClock.now();
    if (FHolds > 0) {
        // A re-check is counting into the model: remember a half-past that falls due meanwhile.
        if (now.time().minute() == 30 && now.time().hour() != FLastHour)
            FDueHour = now.time().hour();
        return;
    }
    if (now.date() != FModel.day()) {
        changeDay();
        return;
    }
    if (FCommandDue) {
        serveRequestedCheck();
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

void TCheckCycle::HoldChecks()
{
    ++FHolds;
}

void TCheckCycle::ReleaseChecks()
{
    if (FHolds == 0 || --FHolds > 0)
        return;
    // Not from inside the caller's own handler: the re-check finishes its steps first.
    QMetaObject::invokeMethod(this, &TCheckCycle::startDueCheck, Qt::QueuedConnection);
}

void TCheckCycle::startDueCheck()
{
    serveRequestedCheck();
    const int due = FDueHour;
    if (FHolds > 0 || due < 0)
        return;
    FDueHour = -1;
    const QDateTime now = FClock.now();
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

void TCheckCycle::RequestCheck(bool scheduled)
{
    if (FShutDown || FCheckRunning)
        return; // the running check serves it
    // Of several waiting requests, one that is not scheduled makes the check run.
    FCommandScheduled = (FCommandDue ? FCommandScheduled : true) && scheduled;
    FCommandDue = true;
    serveRequestedCheck();
}

void TCheckCycle::serveRequestedCheck()
{
    if (!FCommandDue || FShutDown || !FStarted || FCheckRunning || FHolds > 0)
        return;
    const QDateTime now = FClock.now();
    if (now.date() != FModel.day())
        return; // the next tick moves to the new day first
    FCommandDue = false;
    if (FCommandScheduled && now.time().hour() == FLastHour) {
        emit checkSkipped();
        return;
    }
    StartCheck(now.time().hour());
}

void TCheckCycle::TBChartClick()
{
    if (FShutDown || FCheckRunning)
        return;
    changeDay();
}

void TCheckCycle::changeDay()
{
    savePending(); // into the old day's own file, before the new day's model replaces it
    const QDate oldDay = FModel.day();
    FHost.SaveDayReport(ReportFilePath(FProgramFolder, oldDay), oldDay);
    FDay = FClock.now();
    FModel.setDay(FDay.date());
    FHost.SetTodayLabel(DayLabel(FDay.date()));
    rebuild();
    FHost.SelectTab(0);
    resumeAfterRebuild({});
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
    FWaitShown.invalidate();
    FWaitTimer.stop();
    FUnanswered = 0;
    FHint = FIcmp.unavailableReason(); // also starts the layer
    FSlotBefore.resize(FModel.Addresses.size());
    for (int a = 0; a < FModel.addressCount(); ++a) {
        quint8 &status = FModel.Addresses[a].status[slot];
        FSlotBefore[a] = status;
        if (status == StatusAnswered)
            FModel.UntallySlot(a, slot);
        status = StatusChecking;
    }
    FModel.RecomputeAverages();
    FChkTag = 0;
    FTextGroup = FTextStore = -1; // names may have changed since the last check
    FDispatchStartNs = TDeadlineTimer::nowNs();
    emit checkStarted();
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
    FProbeSet.collect(); // the results that the ICMP layer holds for us
    if (!FCheckRunning)
        return;
    const int count = FModel.addressCount();
    // Probe k's first request goes out at check start + k × interval, sent by the ICMP layer at
    // that moment. The probes are handed to it up to two ticks ahead, a tick's worth at a time,
    // so that the check wakes a few times a second rather than for every probe; a late tick
    // starts the probes whose time has passed at once.
    const qint64 tickNs = qint64(std::max(FTiming.handOverMs, 1)) * 1000000;
    const qint64 until = TDeadlineTimer::nowNs() + 2 * tickNs;
    while (FCheckRunning && FChkTag < count && deadlineNs(FChkTag) <= until) {
        dispatchProbe(FChkTag);
        ++FChkTag;
    }
    if (FCheckRunning && FChkTag < count)
        FTmrChk.startAt(deadlineNs(FChkTag) - tickNs);
}

void TCheckCycle::dispatchProbe(int index)
{
    const int count = FModel.addressCount();
    const int group = FModel.GroupIndexOf(index);
    const int store = FModel.StoreIndexOf(index);
    if (group != FTextGroup || store != FTextStore) { // the texts change with the store only
        FTextGroup = group;
        FTextStore = store;
        const QString &groupName = FModel.Entities[group].name;
        const QString &storeName = FModel.Entities[store].name;
        FStatusPrefix = QStringLiteral("[%1] %2의 '").arg(groupName, storeName);
        FProgressText = QStringLiteral("[%1] %2 ").arg(groupName, storeName);
        FCountText = QString::number(count);
    }
    const QString &address = FModel.Addresses[index].address;
    FHost.SetStatusText(FStatusPrefix % address % u"' IP를 검사합니다...(" % QString::number(index + 1) %
                        u'/' % FCountText % u')');
    if (index < count - 1)
        FHost.ShowProgress(FProgressText, index + 1, count);

    FProbeSet.start(
        address, index, [this](int i, bool answered) { PingResult(i, answered); }, deadlineNs(index));
    emit probeDispatched(index);
    if (index == count - 1)
        showWaiting();
}

void TCheckCycle::showWaiting()
{
    // Once every request has gone out, the progress follows the answers: silent hosts are waited
    // for long after the last request, and a full bar would say nothing. Shown a few times a
    // second at most, so that a large network's answers do not each repaint it.
    const int count = FModel.addressCount();
    const int settled = FAnswered + FUnanswered;
    if (!FCheckRunning || FCheckDone)
        return;
    if (settled < count && FWaitShown.isValid() && !FWaitShown.hasExpired(WaitShownIntervalMs)) {
        if (!FWaitTimer.isActive()) // the answers held back now are shown a moment later
            FWaitTimer.start(int(WaitShownIntervalMs - FWaitShown.elapsed()));
        return;
    }
    FWaitTimer.stop();
    FWaitShown.start();
    FHost.ShowProgress(QStringLiteral("%1시 30분 검사 분석중... 응답 기다리는 IP %2개")
                           .arg(twoDigits(FSlot))
                           .arg(count - settled),
                       settled, count);
}

void TCheckCycle::PingResult(int index, bool answered)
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
    if (FChkTag >= FModel.addressCount() && FAnswered + FUnanswered < FModel.addressCount())
        showWaiting();
    // Completion follows the last answer at once; releasing the probes does not hold it up. It
    // runs after this callback has returned, so that the outcomes delivered with this one are not
    // held up while the window reacts (the detail window is modal, a failed save shows a box).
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
    // The check is the check of its own slot, however long it took: one that ran past the full
    // hour must not take the new hour's half-past check with it.
    QString status = QStringLiteral("%1시 30분 검사를 완료하였습니다.").arg(twoDigits(FSlot));
    if (!FHint.isEmpty())
        status += QStringLiteral("  ") + FHint;
    FHost.SetStatusText(status);
    FReportSaved = false;
    FLastHour = static_cast<quint16>(FSlot);
    FTmrWork.start();
    // A half-past of a later hour that went by while this check ran is started as soon as the
    // completion steps are done.
    const QDateTime now = FClock.now();
    if (now.date() == FModel.day() && now.time().hour() != FSlot && now.time().minute() >= 30) {
        FDueHour = now.time().hour();
        QMetaObject::invokeMethod(this, &TCheckCycle::startDueCheck, Qt::QueuedConnection);
    }
    FHost.EnableCommands(Commands(Command::Save) | Command::Env | Command::Chart, true);
    FUnsaved = true;
    QString failedPath, reason;
    const bool saved = SaveDayFile(&failedPath, &reason);
    FSaveFailedPath = saved ? QString() : failedPath;
    FSaveFailure = saved ? QString() : reason;
    const bool manual = FManualCheck;
    FManualCheck = false;
    FHost.SelectTab(manual && FModel.groupCount() >= 1 ? 1 : 0);
    if (!saved) // over the grid that shows the results kept in memory
        FHost.SaveFailed(failedPath, reason);
    if (manual)
        FHost.OpenDetailWindow();
    // The detail window may run its own event loop, in which the next check can begin.
    if (!FCheckRunning && !FShutDown)
        FHost.EnableCommands(Commands(Command::View) | Command::Check, true);
    emit checkEnded();
    emit checkCompleted();
}

bool TCheckCycle::SaveDayFile(QString *failedPath, QString *reason)
{
    refreshAverages(); // also when closing interrupts a check
    if (!monitor::SaveDayFile(FModel, FProgramFolder, reason, failedPath))
        return false; // the model keeps the results; the next save writes them
    FUnsaved = false;
    return true;
}

bool TCheckCycle::saveAndReport()
{
    QString path, reason;
    if (SaveDayFile(&path, &reason))
        return true;
    FHost.SaveFailed(path, reason);
    return false;
}

void TCheckCycle::savePending()
{
    if (FStarted && FUnsaved)
        saveAndReport();
}

void TCheckCycle::refreshAverages()
{
    if (FAveragesStale) {
        FModel.RecomputeAverages();
        FAveragesStale = false;
    }
}

void TCheckCycle::shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    FTmrWork.stop();
    ++FGeneration;
    FTmrChk.stop();
    FProbeSet.dropAll();
    FCheckRunning = false;
}

} // namespace hv::monitor
