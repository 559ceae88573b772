#pragma once
// TFrmDetail ("아이피 현황"): one store's addresses in one slot of the shown day, with single and
// whole-store re-checks of the current hour's slot and the request for a complete new check.
//
// The main window opens it modally, tells it while a check of its own runs (re-checks wait
// meanwhile, and the list shows the check's results when it ends), and holds its half-past
// checks while a re-check runs. Afterwards it reads recheckAsked() (start a manual check) and
// changed() (refill the selected tab).

#include "app/frame.h"
#include "monitor/detaillist.h"

#include <QList>

#include <vector>

class QComboBox;
class QLabel;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;

namespace hv {
class Clock;
}

namespace hv::monitor {

class IcmpLayer;
class TDetailListModel;
class TNetworkModel;
class TProbeSet;

class TFrmDetail final : public hv::TFrameWindow {
    Q_OBJECT
public:
    static constexpr int DefaultProbeTimeoutMs = 30000;

    TFrmDetail(TNetworkModel &model, const hv::Clock &clock, IcmpLayer &icmp,
               int probeTimeoutMs = DefaultProbeTimeoutMs, QWidget *parent = nullptr);
    ~TFrmDetail() override;

    // "전체재검" was pressed: the main window starts a manual check.
    bool recheckAsked() const { return FRecheckAsked; }
    // A re-check changed a status: the main window refills its selected tab.
    bool changed() const { return FChanged; }
    bool recheckRunning() const { return FRunning; }
    // Probes started and not yet released.
    int outstandingProbes() const;
    const TDetailEntries &entries() const { return FEntries; }

    QComboBox *CbGroup = nullptr;
    QComboBox *CbStore = nullptr;
    QPushButton *BtnStart = nullptr;
    QProgressBar *guageBar = nullptr;
    QComboBox *CbTime = nullptr;
    QLabel *LblResult = nullptr;
    QPushButton *BtnIP = nullptr;
    QTreeView *LVIP = nullptr;
    QPushButton *BtnOk = nullptr;
    QTimer *TmrChk = nullptr;

    void FormShow() override;
    void CbGroupChange();
    void CbTimeChange();
    void LVIPColumnClick(int column);
    void BtnIPClick();
    void BtnStartClick();
    void BtnOkClick();
    void TmrChkTimer();
    void DetailResult(int index, bool answered);

    // A check of the main window runs: no re-check may count into the same slot meanwhile.
    void SetCheckRunning(bool running);
    // The main window's model was built anew (a day change): list it afresh.
    void ModelRebuilt();

    void done(int result) override;

signals:
    void recheckRunningChanged(bool running);

private:
    // One address of the running re-check, as it was listed when the re-check began.
    struct TRecheck {
        TDetailEntry entry;
        bool settled = false;
    };

    int selectedSlot() const;
    bool slotIsCurrentHour() const;
    void updateRecheckButton();
    void selectFirstRow();
    void showCount();
    // The bar and the label while a whole-store re-check waits for answers.
    void showWaiting();
    void startProbe(int position);
    void setRunning(bool running);
    void finishWholeStore();
    // Closing with probes out: their addresses get their listed status back and the probes go.
    void abandonRechecks();

    TNetworkModel &FModel;
    const hv::Clock &FClock;
    IcmpLayer &FIcmp;
    int FProbeTimeoutMs;

    TDetailEntries FEntries;
    QList<int> FStores; // entity indexes of CbStore's items
    int FFirstStore = 0;
    int FPending = 0;
    bool FWholeStore = false;
    bool FRecheckAsked = false;
    bool FChanged = false;
    bool FCheckRunning = false; // the main window's check

    bool FRunning = false;
    int FSlot = 0; // slot of the running re-check
    int FTag = 0;  // next position TmrChk starts
    std::vector<TRecheck> FRechecks;
    TProbeSet *FProbes = nullptr;
    TDetailListModel *FListModel = nullptr;
};

} // namespace hv::monitor
