#pragma once
// The main window: the IP monitor's status window, with the toolbar and menus that open every
// other tool, the tab strip of groups, the status grid and the status line.

#include "monitor/checkcycle.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTabBar;
class QToolButton;

namespace hv {
class Clock;
class TSingleInstance;
namespace providers {
class IBrowserHost;
}
namespace monitor {
class IcmpLayer;
class TCheckRequests;
class THygData;
} // namespace monitor

// What the main window is built on; tests hand it a temporary folder, a fake clock and ICMP.
struct TMainContext {
    QString ProgramFolder;
    Clock *clock = nullptr;
    monitor::IcmpLayer *icmp = nullptr;
    int probeTimeoutMs = 30000;
    int workIntervalMs = 1000; // TmrWork
    // The browser instances of the provider sessions (the account settings window's tests).
    providers::IBrowserHost *browserHost = nullptr;
    // Opens a file with the desktop's default program.
    std::function<void(const QString &)> openWithShell;
    // Ends the application at once (BtnExit, and a settings file that cannot be used).
    std::function<void()> quitApplication;
    // The single-instance guard of the process: the window serves the command line's checks.
    TSingleInstance *instance = nullptr;
};

class TFrmMain : public QMainWindow, private monitor::TCheckCycleHost {
    Q_OBJECT
public:
    explicit TFrmMain(TMainContext context, QWidget *parent = nullptr);
    ~TFrmMain() override; // FormDestroy

    // Commands (toolbar buttons and menu items share these handlers).
    void BtnOpenClick();
    void MenuPrevClick();
    void BtnCheckClick();
    void BtnViewClick();
    void BtnChartClick();
    void BtnSaveClick();
    void BtnExitClick();
    void BtnEnvClick();
    void BtnSMSClick();
    void TBChartClick();

    // Grid and tabs.
    void SelectTab(int index) override;
    void MDTabSetTabSelected(int index);
    void AddGroupTab(const QString &name);

    // Writes the spreadsheet report of the shown day (or of `day`) and opens it 100 ms later.
    void SaveDayReport(const QString &path, const QDate &day) override;

    monitor::THygData *grid() const { return HygData; }
    QTabBar *tabs() const { return MDTabSet; }
    QString statusText() const;
    QString statusToolTip() const;
    QString todayLabel() const; // the hidden LblToday's text
    // Commands of the command line waiting for the window's check.
    int waitingCommands() const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void FormShow();
    bool FormClose(); // false: the window stays open
    void showSaveFailure(const QString &path, const QString &reason);
    void createCommands();
    void createMenus();
    void createToolBar();

    // What the check cycle asks of the window.
    void SetStatusText(const QString &text) override;
    void ShowProgress(const QString &text, int position, int maximum) override;
    void CloseProgress() override;
    void EnableCommands(monitor::Commands commands, bool on) override;
    void ModelBuilt(const monitor::TBuildResult &result) override;
    bool AskRestorePrevious() override;
    void PreviousRestored() override;
    void RestoreFailed(const QString &reason) override;
    void SaveFailed(const QString &path, const QString &reason) override;
    // Queued, so the modal window never runs inside the check cycle's own handler.
    void OpenDetailWindow() override;
    void SetTodayLabel(const QString &text) override;

    TMainContext FContext;
    bool FShown = false;
    bool FClosing = false;
    bool FClosed = false; // the close went through: the window is gone for the message window
    bool FExiting = false;
    bool FSaveFailureShown = false;
    bool FIcmpHintShown = false;
    QString FOpenFile;
    QPointer<QWidget> FSmsWindow;

    std::unique_ptr<monitor::TCheckCycle> FCycle;
    std::unique_ptr<monitor::TCheckRequests> FCheckRequests; // from the command line
    int FSelectedTab = 0;

    // Components
    QToolButton *BtnOpen, *BtnRepair, *BtnCheck, *BtnView, *BtnChart, *BtnSave, *BtnExit, *BtnEnv, *BtnSMS,
        *TBChart;
    QAction *MenuOpen, *MenuPrev, *MenuCheck, *MenuView, *MenuChart, *MenuSave, *MenuExit, *MenuIp;
    QMenu *MenuFile, *MenuEnv;
    QTabBar *MDTabSet;
    monitor::THygData *HygData;
    QLabel *StatusText;
    QLabel *LblToday;
};

} // namespace hv
