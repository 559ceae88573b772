/*
 * Shows the addresses of one store at one hour with their stored answers, and checks them again on
 * request. CbGroup, CbStore and CbTime choose what CbTimeChange takes from the model into
 * FEntries, which the list model reads by reference. BtnIPClick fills FRechecks and sends probes,
 * for one address or for the whole store paced by TmrChk; answers come back through DetailResult,
 * which puts them into the model. FRunning marks a re-check under way. The destructor and done()
 * call abandonRechecks, which drops open probes and hands unanswered addresses to AbandonRecheck.
 */
#include "monitor/detail.h"

#include "monitor/figures.h"
#include "monitor/model.h"
#include "monitor/probeset.h"

#include "app/clock.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "app/uiutils.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace hv::monitor {

namespace {

const QString Caption = QStringLiteral("아이피 현황");
constexpr int ClientWidth = 262;
constexpr int ClientHeight = 510;
const QColor TitleColour(88, 0, 176);
// The first probe of a whole store goes out at once, the others one per tick: 50 addresses take
// about 490 ms to send.
constexpr int DispatchIntervalMs = 10;

// Shared by every instance of the window, as the sort state always was.
TDetailSort &sharedSort()
{
    static TDetailSort sort;
    return sort;
}

// The row images: a dark disc for an address that is off, a lit green one for one in use.
QIcon rowImage(bool inUse)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inUse ? QColor(0, 110, 0) : QColor(90, 90, 90), 1));
    QRadialGradient glow(QPointF(6, 6), 8);
    glow.setColorAt(0, inUse ? QColor(170, 255, 150) : QColor(220, 220, 220));
    glow.setColorAt(1, inUse ? QColor(20, 170, 20) : QColor(130, 130, 130));
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return QIcon(pixmap);
}

} // namespace

// The list view's rows are drawn from the window's entries; it keeps nothing of its own.
class TDetailListModel final : public QAbstractTableModel {
public:
    // Both icons are drawn once here, so painting a row costs no new pixmap. The entries are held
    // by reference: after changing them the window has to call reset() or rowsChanged().
    TDetailListModel(const TDetailEntries &entries, QObject *parent)
        : QAbstractTableModel(parent), FEntries(entries), FOff(rowImage(false)), FOn(rowImage(true))
    {
    }

    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowsChanged() { emit dataChanged(index(0, 0), index(rowCount() - 1, 1)); }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A tree view asks for the children of rows as well; 0 keeps the list flat.
        return parent.isValid() ? 0 : static_cast<int>(FEntries.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex &index, int role) const override // LVIPData
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const TDetailEntry &entry = FEntries[static_cast<size_t>(index.row())];
        // Every status other than StatusAnswered is shown as off, including that of an address
        // still being checked.
        const bool inUse = entry.status == StatusAnswered;
        if (index.column() == 0) {
            if (role == Qt::DisplayRole)
                return inUse ? QStringLiteral("사용중") : QStringLiteral("꺼짐");
            if (role == Qt::DecorationRole)
                return inUse ? FOn : FOff;
        } else if (role == Qt::DisplayRole) {
            return entry.address;
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("    활성") : QStringLiteral("           IP 주소");
        if (role == Qt::ToolTipRole)
            return hv::SortHintText;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const TDetailEntries &FEntries;
    QIcon FOff;
    QIcon FOn;
};

TFrmDetail::TFrmDetail(TNetworkModel &model, const hv::Clock &clock, IcmpLayer &icmp, int probeTimeoutMs,
                       QWidget *parent)
    : TFrameWindow(parent, CloseButton), FModel(model), FClock(clock), FIcmp(icmp),
      FProbeTimeoutMs(probeTimeoutMs)
{
    setObjectName(QStringLiteral("FrmDetail"));
    setWindowTitle(Caption);
    SetFrameColours(TitleColour, palette().color(QPalette::Window));
    setFixedSize(ClientWidth, ClientHeight);

    CbGroup = new QComboBox(this);
    CbGroup->setObjectName(QStringLiteral("CbGroup"));
    CbGroup->setGeometry(10, 37, 119, 22);
    CbStore = new QComboBox(this);
    CbStore->setObjectName(QStringLiteral("CbStore"));
    CbStore->setGeometry(132, 37, 119, 22);

    BtnStart = new QPushButton(QStringLiteral("전체재검"), this);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    BtnStart->setGeometry(10, 63, 60, 23);
    BtnStart->setAutoDefault(false);

    guageBar = new QProgressBar(this);
    guageBar->setObjectName(QStringLiteral("guageBar"));
    guageBar->setGeometry(73, 63, 116, 23);
    guageBar->setRange(0, 100);
    guageBar->hide();

    CbTime = new QComboBox(this);
    CbTime->setObjectName(QStringLiteral("CbTime"));
    CbTime->setGeometry(192, 63, 59, 22);
    for (int s = 0; s < SlotCount; ++s)
        CbTime->addItem(SlotLabel(s));

    LblResult = new QLabel(this);
    LblResult->setObjectName(QStringLiteral("LblResult"));
    LblResult->setGeometry(12, 95, 160, 17);

    BtnIP = new QPushButton(QStringLiteral("IP재검사(&R)"), this);
    BtnIP->setObjectName(QStringLiteral("BtnIP"));
    BtnIP->setGeometry(175, 92, 75, 23);
    BtnIP->setAutoDefault(false);

    LVIP = new QTreeView(this);
    LVIP->setObjectName(QStringLiteral("LVIP"));
    LVIP->setGeometry(10, 117, 240, 351);
    LVIP->setRootIsDecorated(false);
    LVIP->setUniformRowHeights(true);
    LVIP->setItemsExpandable(false);
    LVIP->setSelectionBehavior(QAbstractItemView::SelectRows);
    LVIP->setSelectionMode(QAbstractItemView::SingleSelection);
    LVIP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting is done on FEntries in LVIPColumnClick, not by the view; the header must still be
    // clickable to report the click.
    LVIP->setSortingEnabled(false);
    FListModel = new TDetailListModel(FEntries, this);
    LVIP->setModel(FListModel);
    LVIP->header()->setSectionsClickable(true);
    LVIP->header()->setStretchLastSection(false);
    LVIP->header()->resizeSection(0, 68);
    LVIP->header()->resizeSection(1, 144);

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(99, 475, 74, 25);
    BtnOk->setAutoDefault(false);
    QIcon ok;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_OK"), ok))
        BtnOk->setIcon(ok);

    TmrChk = new QTimer(this);
    TmrChk->setObjectName(QStringLiteral("TmrChk"));
    TmrChk->setInterval(DispatchIntervalMs);
    FProbes = new TProbeSet(FIcmp, FProbeTimeoutMs, TProbeSet::DefaultReleaseDelayMs, this);

    InstallFocusColours({LVIP});

    // activated comes from the user's choice alone, not from clear(), addItem() or
    // setCurrentIndex(). Filling the boxes therefore starts no reload, and FormShow and
    // CbGroupChange call the next handler themselves.
    connect(CbGroup, &QComboBox::activated, this, &TFrmDetail::CbGroupChange);
    connect(CbStore, &QComboBox::activated, this, &TFrmDetail::CbTimeChange);
    connect(CbTime, &QComboBox::activated, this, &TFrmDetail::CbTimeChange);
    connect(BtnStart, &QPushButton::clicked, this, &TFrmDetail::BtnStartClick);
    connect(BtnIP, &QPushButton::clicked, this, &TFrmDetail::BtnIPClick);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmDetail::BtnOkClick);
    connect(LVIP, &QTreeView::doubleClicked, this, &TFrmDetail::BtnIPClick);
    connect(LVIP->header(), &QHeaderView::sectionClicked, this, &TFrmDetail::LVIPColumnClick);
    connect(TmrChk, &QTimer::timeout, this, &TFrmDetail::TmrChkTimer);
}

TFrmDetail::~TFrmDetail()
{
    abandonRechecks();
}

void TFrmDetail::FormShow()
{
    CbTime->setCurrentIndex(std::clamp(FClock.now().time().hour(), 0, SlotCount - 1));
    CbGroup->clear();
    // Entities 1 up to FirstStore - 1 are the groups, so item i is entity i + 1; CbGroupChange
    // adds the 1 again.
    for (int g = 1; g < FModel.FirstStore && g < static_cast<int>(FModel.Entities.size()); ++g)
        CbGroup->addItem(FModel.Entities[g].name);
    hv::FitDropDownToItems(CbGroup);
    CbGroup->setCurrentIndex(CbGroup->count() > 0 ? 0 : -1);
    CbGroupChange();
}

void TFrmDetail::CbGroupChange()
{
    // FStores runs parallel to the items of CbStore: item i shows entity FStores[i]. Both must be
    // refilled together, as CbTimeChange indexes one with the other's position.
    CbStore->clear();
    FStores.clear();
    if (CbGroup->currentIndex() >= 0)
        FStores = FModel.StoresOfGroup(CbGroup->currentIndex() + 1);
    for (int store : FStores)
        CbStore->addItem(FModel.Entities[store].name);
    hv::FitDropDownToItems(CbStore);
    FFirstStore = FStores.isEmpty() ? 0 : FStores.front();
    CbStore->setCurrentIndex(FStores.isEmpty() ? -1 : 0);
    CbTimeChange();
}

int TFrmDetail::selectedSlot() const
{
    return std::max(CbTime->currentIndex(), 0);
}

bool TFrmDetail::slotIsCurrentHour() const
{
    return selectedSlot() == FClock.now().time().hour();
}

void TFrmDetail::updateRecheckButton()
{
    // One re-check at a time: a second one over the same addresses would count their answers twice.
    BtnIP->setEnabled(slotIsCurrentHour() && !FRunning && !FCheckRunning);
}

int TFrmDetail::outstandingProbes() const
{
    return FProbes->outstanding();
}

void TFrmDetail::setRunning(bool running)
{
    // Signals real changes alone, so abandonRechecks may be called when nothing runs without
    // disturbing listeners. FRunning is set before the signal, so they see the new state.
    if (FRunning == running)
        return;
    FRunning = running;
    emit recheckRunningChanged(running);
}

void TFrmDetail::SetCheckRunning(bool running)
{
    FCheckRunning = running;
    if (running)
        updateRecheckButton();
    else
        CbTimeChange(); // the check's results
}

void TFrmDetail::ModelRebuilt()
{
    // The lists and the entries point into the old model; a re-check cannot be running (the main
    // window holds its checks and rebuilds meanwhile).
    abandonRechecks();
    FormShow();
}

void TFrmDetail::CbTimeChange()
{
    // The order counts: entries first, then the sort state and the list model's reset, then the
    // selection, which needs the new rows. Without a chosen store the list ends up empty.
    FEntries.clear();
    const int item = CbStore->currentIndex();
    if (item >= 0 && item < FStores.size())
        FEntries = ListStoreEntries(FModel, FStores[item], selectedSlot());
    sharedSort().reset(FEntries);
    FListModel->reset();
    showCount();
    selectFirstRow();
    updateRecheckButton();
}

void TFrmDetail::showCount()
{
    if (CbStore->currentIndex() >= 0)
        LblResult->setText(
            QStringLiteral("사용중 IP 갯수: %1/%2").arg(CountInUse(FEntries)).arg(FEntries.size()));
    else
        LblResult->clear();
}

void TFrmDetail::selectFirstRow()
{
    LVIP->clearSelection();
    LVIP->scrollToTop();
    if (FListModel->rowCount() > 0) {
        const QModelIndex first = FListModel->index(0, 0);
        LVIP->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    }
    LVIP->setFocus();
}

void TFrmDetail::LVIPColumnClick(int column)
{
    sharedSort().sortBy(FEntries, column);
    FListModel->rowsChanged();
    selectFirstRow();
    LVIP->viewport()->update();
}

void TFrmDetail::BtnIPClick()
{
    // A double click in the list arrives here as well and passes by the button, so its state is
    // tested again.
    if (!BtnIP->isEnabled())
        return;
    FWholeStore = true;
    // Stays -1 when no row is selected; FWholeStore then stays true and the index is not used. Yes
    // checks the one address, No the whole store, Cancel or a closed question nothing.
    int selected = -1;
    const QModelIndexList rows = LVIP->selectionModel()->selectedRows();
    if (!rows.isEmpty() && rows.front().row() < static_cast<int>(FEntries.size())) {
        selected = rows.front().row();
        const auto answer = hv::MessageBox::ask(
            this, QStringLiteral("이 '%1' IP만 검사하시겠습니까?").arg(FEntries[selected].address), Caption,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Information);
        if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton)
            return;
        FWholeStore = answer != QMessageBox::Yes;
    }

    setRunning(true);
    BtnIP->setEnabled(false);
    LblResult->setText(QStringLiteral("사용중 IP 갯수:"));
    // Results go to the slot chosen at the start, even if CbTime is changed while answers are
    // awaited.
    FSlot = selectedSlot();
    FRechecks.clear();
    if (FWholeStore) {
        for (const TDetailEntry &entry : FEntries)
            FRechecks.push_back({entry});
    } else {
        FRechecks.push_back({FEntries[selected]});
    }
    // All addresses are prepared before the first probe goes out. Each one later ends either in
    // ApplyRecheck with its answer or in AbandonRecheck without one.
    for (const TRecheck &r : FRechecks)
        PrepareRecheck(FModel, r.entry, FSlot);

    if (!FWholeStore) {
        // A silent address keeps the answer back for the probe's whole wait: say what is waited for.
        guageBar->setRange(0, 0);
        // The range from 0 to 0 turns the bar into a busy indicator, as a single probe has no
        // steps; DetailResult sets it back to 0 to 100.
        guageBar->show();
        LblResult->setText(QStringLiteral("'%1' 응답 기다리는 중").arg(FRechecks.front().entry.address));
        startProbe(0);
        return;
    }
    guageBar->setRange(0, 100);
    guageBar->setValue(0);
    guageBar->show();
    // FPending counts the answers still missing, FTag is the position of the next probe to send;
    // both have to be set before the first probe can answer.
    FPending = static_cast<int>(FRechecks.size());
    FTag = 0;
    if (FPending == 0) { // a store without addresses has nothing to wait for
        finishWholeStore();
        return;
    }
    showWaiting();
    TmrChkTimer();
}

void TFrmDetail::showWaiting()
{
    // The bar and the label follow the answers, not the requests sent: silent addresses are
    // waited for long after the last request went out.
    const int count = static_cast<int>(FRechecks.size());
    // Of 8 addresses with 6 still open, the bar shows (8 - 6) * 100 / 8 = 25.
    guageBar->setValue(count > 0 ? qRound((count - FPending) * 100.0 / count) : 100);
    LblResult->setText(QStringLiteral("응답 기다리는 IP: %1개").arg(FPending));
}

void TFrmDetail::TmrChkTimer()
{
    const int count = static_cast<int>(FRechecks.size());
    if (!FRunning || !FWholeStore || FTag >= count) {
        TmrChk->stop();
        return;
    }
    startProbe(FTag);
    ++FTag;
    // With three addresses the direct call from BtnIPClick sends 0 and starts the timer, and two
    // ticks send 1 and 2, the second one stopping it.
    if (FTag < count) {
        if (!TmrChk->isActive())
            TmrChk->start();
    } else {
        TmrChk->stop();
    }
}

void TFrmDetail::startProbe(int position)
{
    // The position identifies the address when the answer returns, so FRechecks keeps its order
    // and size until all have answered or dropAll has run.
    const TRecheck &r = FRechecks[static_cast<size_t>(position)];
    FProbes->start(r.entry.address, position,
                   [this](int index, bool answered) { DetailResult(index, answered); });
}

void TFrmDetail::DetailResult(int index, bool answered)
{
    // An answer that comes when nothing runs, or a second one for the same address, is ignored;
    // counting it twice would end a whole-store run too early.
    if (!FRunning || index < 0 || index >= static_cast<int>(FRechecks.size()) || FRechecks[index].settled)
        return;
    TRecheck &r = FRechecks[static_cast<size_t>(index)];
    // Set before the answer is applied: abandonRechecks, which can run while the message box below
    // is open, must not give up an address that is already settled.
    r.settled = true;
    const quint8 old = r.entry.status;
    const quint8 now = ApplyRecheck(FModel, r.entry, FSlot, answered);
    if (FWholeStore) {
        // The grid must show a whole-store re-check's changes as well.
        if (now != old)
            FChanged = true;
        if (--FPending == 0)
            finishWholeStore();
        else
            showWaiting();
        return;
    }
    guageBar->hide();
    guageBar->setRange(0, 100);
    // Copied because the message box runs its own event loop, in which abandonRechecks may clear
    // FRechecks and leave r without its object.
    const QString address = r.entry.address;
    if (!answered)
        hv::MessageBox::information(this, QStringLiteral("%1 IP는 응답이 없습니다.").arg(address), Caption);
    if (!FChanged)
        FChanged = now != old;
    if (FChanged)
        CbTimeChange();
    else // the list is unchanged, but the count must not stay blank
        showCount();
    FRechecks.clear();
    setRunning(false);
    // CbTimeChange ran while FRunning was still true and left BtnIP disabled, so the button is
    // worked out again after setRunning(false).
    updateRecheckButton();
}

void TFrmDetail::finishWholeStore()
{
    FRechecks.clear();
    setRunning(false);
    guageBar->setValue(100);
    guageBar->hide();
    CbTimeChange(); // also enables BtnIP again
}

void TFrmDetail::abandonRechecks()
{
    // The timer goes first, so that no further probe starts once the open ones are dropped.
    TmrChk->stop();
    // Dropping a probe drops a result it has not delivered yet and ends its request.
    FProbes->dropAll();
    if (FRunning) {
        // Answers already applied stay in the model; the open ones alone are given up.
        for (TRecheck &r : FRechecks)
            if (!r.settled)
                AbandonRecheck(FModel, r.entry, FSlot);
    }
    FRechecks.clear();
    FPending = 0;
    guageBar->hide();
    guageBar->setRange(0, 100);
    setRunning(false);
}

void TFrmDetail::BtnStartClick()
{
    // Starts no check itself: the flag tells this way of closing the window from BtnOk, which ends
    // in the same accept().
    FRecheckAsked = true;
    accept();
}

void TFrmDetail::BtnOkClick()
{
    accept();
}

void TFrmDetail::done(int result)
{
    // Both buttons get here through accept(). An open re-check is given up before the base class
    // closes the window.
    abandonRechecks();
    TFrameWindow::done(result);
}

} // namespace hv::monitor
