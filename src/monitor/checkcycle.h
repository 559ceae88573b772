#pragma once
// The hourly check: at half past every hour (and on demand) every address of the model is probed
// once, 10 ms apart; the answers fill the hour's slot, the counts follow, and the day and year
// files are written when the last answer is in. The main window supplies the host below and
// otherwise only routes its commands here.

#include "monitor/deadlinetimer.h"
#include "monitor/model.h"
#include "monitor/probeset.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFlags>
#include <QObject>
#include <QTimer>

#include <vector>

namespace hv {
class Clock;
}

namespace hv::monitor {

class IcmpLayer;

// Command groups that a running check switches off.
enum class Command {
    TabStrip = 0x01,
    View = 0x02,  // BtnView, MenuView
    Check = 0x04, // BtnCheck, MenuCheck
    Save = 0x08,  // BtnSave, MenuSave
    Env = 0x10,   // BtnEnv, MenuEnv
    Chart = 0x20, // BtnChart, MenuChart
};
Q_DECLARE_FLAGS(Commands, Command)
Q_DECLARE_OPERATORS_FOR_FLAGS(Commands)

// What the check needs from the main window. Every call runs on the GUI thread.
class TCheckCycleHost {
public:
    virtual ~TCheckCycleHost() = default;
    virtual void SetStatusText(const QString &) {}
    virtual void ShowProgress(const QString &, int, int) {}
    virtual void CloseProgress() {}
    virtual void EnableCommands(Commands, bool) {}
    virtual void SelectTab(int) {}
    // The model was rebuilt: the tab strip keeps "전체", gets one tab per group name, and is
    // enabled when there is a group.
    virtual void ModelBuilt(const TBuildResult &) {}
    // "예전 환경으로 복귀하시겠습니까??"; true for Yes.
    virtual bool AskRestorePrevious() { return false; }
    // The previous settings were restored ("이전환경으로 복구완료하였습니다.").
    virtual void PreviousRestored() {}
    // The previous settings could not be restored; nothing was changed.
    virtual void RestoreFailed(const QString & /*reason*/) {}
    // A day or year file could not be written; the results stay in memory for the next save.
    virtual void SaveFailed(const QString & /*path*/, const QString & /*reason*/) {}
    // After a manual check (as BtnViewClick).
    virtual void OpenDetailWindow() {}
    // The old day's spreadsheet report at a day change.
    virtual void SaveDayReport(const QString &, const QDate &) {}
    // The hidden day label ("   yyyy년 m월 d일  ").
    virtual void SetTodayLabel(const QString &) {}
};

// The hidden day label's text of a day ("   yyyy년 m월 d일  "), the day report's title.
QString DayLabel(const QDate &day);

struct TCycleTiming {
    int probeTimeoutMs = 30000;
    int releaseDelayMs = 100;
    int dispatchIntervalMs = 10;
    // How often a running check hands the next probes to the ICMP layer and takes in results.
    int handOverMs = 250;
    int workIntervalMs = 1000;
};

class TCheckCycle final : public QObject {
    Q_OBJECT
public:
    TCheckCycle(const QString &programFolder, const hv::Clock &clock, IcmpLayer &icmp, TCheckCycleHost &host,
                TCycleTiming timing = {}, QObject *parent = nullptr);
    ~TCheckCycle() override;

    TNetworkModel &model() { return FModel; }
    const TNetworkModel &model() const { return FModel; }

    // First show of the main window: the shown day is today, the model is built and, on
    // success, TmrWork runs. False when the settings are damaged.
    bool Begin();
    // A rebuild (restore, network dialog, day change) ends a running check first; when the
    // check's hour is still the current one, a check of the new model takes its place.

    // Previous settings over the settings file, then a rebuild with the year table made anew
    // from the day files, tab 0. False, with nothing changed, when the copy cannot be had.
    bool MenuPrevClick();
    // The network dialog was confirmed: the year file goes (it is rebuilt for the new columns).
    void NetworkConfigured();

    void TmrWorkTimer();
    // While a detail re-check runs, a half-past that falls due waits; it starts as soon as
    // the last hold goes, when that is still within its hour.
    void HoldChecks();
    void ReleaseChecks();
    void TmrChkTimer();
    void BtnCheckClick();
    void TBChartClick();
    // A check asked for from outside the window (the command line): one of the current hour's
    // slot as soon as nothing else counts into the model (once the model is built, after a
    // re-check), without the detail window; a running check serves it. A scheduled request
    // keeps the half-past rule: when this hour's slot was checked already, checkSkipped()
    // comes instead.
    void RequestCheck(bool scheduled);
    bool checkRequested() const { return FCommandDue; }
    void StartCheck(int slot);
    void PingResult(int index, bool answered);

    // The shown day's day file and the year file. On failure, failedPath and reason say what.
    bool SaveDayFile(QString *failedPath = nullptr, QString *reason = nullptr);
    // Statuses changed outside a check (detail re-checks): written at the next save.
    void NoteModelChanged() { FUnsaved = true; }
    // Results in memory that the day file does not hold yet.
    bool unsaved() const { return FUnsaved; }
    // The main window closes: timers stop, outstanding probes are dropped without their
    // results, and nothing here touches the model afterwards.
    void shutdown();

    QDateTime day() const { return FDay; }
    quint16 lastHour() const { return FLastHour; }
    bool reportSaved() const { return FReportSaved; }
    void setReportSaved(bool saved) { FReportSaved = saved; }
    bool recheckAsked() const { return FRecheckAsked; }
    void setRecheckAsked(bool asked) { FRecheckAsked = asked; }
    bool manualCheck() const { return FManualCheck; }
    bool checkDone() const { return FCheckDone; }
    bool checkRunning() const { return FCheckRunning; }
    bool started() const { return FStarted; }
    // Of the last check: why every address counted as not answering (empty when the probes
    // ran), and the file its save could not write with the reason (empty when it was saved).
    const QString &icmpHint() const { return FHint; }
    const QString &saveFailedPath() const { return FSaveFailedPath; }
    const QString &saveFailure() const { return FSaveFailure; }
    int slot() const { return FSlot; }
    int answered() const { return FAnswered; }
    int unanswered() const { return FUnanswered; }
    bool workTimerActive() const { return FTmrWork.isActive(); }
    // Probes started and not yet released.
    int outstandingProbes() const { return FProbeSet.outstanding(); }

signals:
    void checkStarted();
    // A check completed, or was ended by a rebuild.
    void checkEnded();
    // The model was built anew; windows that list it must list it again.
    void modelRebuilt();
    // Probe `index` was handed to the ICMP layer, which sends its first request at check start +
    // index × 10 ms.
    void probeDispatched(int index);
    void checkCompleted();
    // A scheduled request found this hour's slot checked already.
    void checkSkipped();

private:
    struct TInterrupted {
        bool any = false;
        int slot = 0;
        bool manual = false;
    };

    TBuildResult rebuild();
    bool copyPrevious();
    TBuildResult restoreCopied();
    void dropYearFile();
    TInterrupted endRunningCheck();
    void resumeAfterRebuild(const TInterrupted &interrupted);
    void startDueCheck();
    void serveRequestedCheck();
    bool saveAndReport();
    void savePending();
    void changeDay();
    void completeCheck();
    void refreshAverages();
    void dispatchProbe(int index);
    qint64 deadlineNs(int index) const;

    QString FProgramFolder;
    const hv::Clock &FClock;
    IcmpLayer &FIcmp;
    TCheckCycleHost &FHost;
    TCycleTiming FTiming;
    TNetworkModel FModel;

    QDateTime FDay;
    quint16 FLastHour = 99;
    bool FReportSaved = true;
    bool FManualCheck = false;
    bool FRecheckAsked = false;
    bool FCheckDone = false;
    bool FCheckRunning = false;
    bool FStarted = false; // Begin succeeded
    bool FShutDown = false;
    bool FUnsaved = false;
    QString FHint; // why every address counts as not answering, when the ICMP layer cannot probe
    int FSlot = 0;
    int FAnswered = 0;
    int FUnanswered = 0;
    // The progress while the last answers are waited for, and when it was last shown.
    void showWaiting();
    static constexpr int WaitShownIntervalMs = 200;
    QElapsedTimer FWaitShown;
    QTimer FWaitTimer;
    int FHolds = 0;
    bool FAveragesStale = false; // answers of the running check not yet in the day figures
    int FDueHour = -1;
    bool FCommandDue = false;       // a requested check waits for its turn
    bool FCommandScheduled = false; // ... and keeps the half-past rule
    QString FSaveFailedPath;
    QString FSaveFailure;
    std::vector<quint8> FSlotBefore; // the running check's slot as it was, for ending it early
    quint64 FGeneration = 0;         // a queued completion of an ended check is dropped
    TProbeSet FProbeSet;

    QTimer FTmrWork;
    TDeadlineTimer FTmrChk;      // armed for the next hand-over
    int FChkTag = 0;             // next address to probe
    qint64 FDispatchStartNs = 0; // monotonic start of the running check
    // The status and progress texts of the store being dispatched.
    int FTextGroup = -1;
    int FTextStore = -1;
    QString FStatusPrefix;
    QString FProgressText;
    QString FCountText;
};

} // namespace hv::monitor
