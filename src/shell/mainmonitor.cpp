// The monitoring half of the main window: first show, close, the check commands, the tab strip
// and grid, and what the check cycle asks of the window.
#include "shell/main.h"

#include "app/data.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "monitor/dayfiles.h"
#include "monitor/detail.h"
#include "monitor/figures.h"
#include "monitor/grid.h"
#include "monitor/report.h"
#include "monitor/setup.h"
#include "monitor/view.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace hv {

using monitor::Command;

void TFrmMain::FormShow()
{
    HygData->WriteRowLabels();
    if (!FCycle->Begin()) {
        MessageBox::warning(this, QStringLiteral("환경 파일에 오류가 있습니다."), windowTitle());
        BtnExitClick();
    }
}

bool TFrmMain::FormClose()
{
    // Saved before the cycle stops, so that a close given up leaves monitoring running.
    QString failedPath, reason;
    if (!FCycle->SaveDayFile(&failedPath, &reason)) {
        FSaveFailureShown = true; // a check ending under these boxes must not add its own
        showSaveFailure(failedPath, reason);
        const auto answer = MessageBox::ask(
            this, QStringLiteral("오늘 검사 결과를 저장하지 못하였습니다.\n저장하지 않고 종료하시겠습니까?"),
            windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning);
        FSaveFailureShown = false;
        if (answer != QMessageBox::Yes)
            return false;
    }
    FCycle->shutdown(); // results still on their way are dropped; the model stays as it is
    if (!FCycle->reportSaved()) {
        const auto answer = MessageBox::ask(
            this, QStringLiteral("이내용을 엑셀로 저장하시겠습니까?"), windowTitle(),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Information);
        if (answer == QMessageBox::Yes)
            SaveDayReport(monitor::ReportFilePath(FContext.ProgramFolder, FCycle->model().day()),
                          FCycle->model().day());
    }
    hv::CloseProgress();
    return true;
}

void TFrmMain::showSaveFailure(const QString &path, const QString &reason)
{
    // As an error that nothing handled: the program's caption, the error icon, the file and why.
    MessageBox::critical(
        this,
        QStringLiteral("%1 파일을 저장하지 못하였습니다.\n%2").arg(QDir::toNativeSeparators(path), reason),
        windowTitle());
}

void TFrmMain::SaveFailed(const QString &path, const QString &reason)
{
    if (FSaveFailureShown)
        return;
    FSaveFailureShown = true;
    showSaveFailure(path, reason);
    FSaveFailureShown = false;
}

void TFrmMain::RestoreFailed(const QString &reason)
{
    MessageBox::warning(this, QStringLiteral("이전환경으로 복구하지 못하였습니다.\n%1").arg(reason),
                        windowTitle());
}

void TFrmMain::MenuPrevClick()
{
    if (MessageBox::ask(this,
                        QStringLiteral("마지막 환경파일의 IP 설정(그룹, 매장, IP 범위)으로 복구하시겠습니까?\n"
                                       "문자 계정, 전화번호와 주소는 지금 그대로 둡니다."),
                        windowTitle(), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    FCycle->MenuPrevClick();
}

void TFrmMain::BtnCheckClick()
{
    FCycle->BtnCheckClick();
}

void TFrmMain::TBChartClick()
{
    FCycle->TBChartClick();
}

void TFrmMain::BtnSaveClick()
{
    SaveDayReport(monitor::ReportFilePath(FContext.ProgramFolder, FCycle->model().day()),
                  FCycle->model().day());
}

void TFrmMain::SelectTab(int index)
{
    if (index < 0 || index >= MDTabSet->count())
        index = 0;
    if (MDTabSet->currentIndex() != index)
        MDTabSet->setCurrentIndex(index); // refills through the tab strip's change signal
    else
        MDTabSetTabSelected(index);
}

void TFrmMain::MDTabSetTabSelected(int index)
{
    FSelectedTab = index;
    monitor::TNetworkModel &model = FCycle->model();
    HygData->ResetColumns();
    if (index >= static_cast<int>(model.Entities.size()))
        return;
    model.SelectTabColumns(index);
    const QList<int> &columns = model.TabColumns;
    for (int k = 1; k < columns.size(); ++k)
        HygData->AddColumnPair(model.Entities[columns[k]].name);
    for (int k = 0; k < columns.size(); ++k) {
        const int c = k == 0 ? 1 : 2 * k + 1;
        const monitor::TPairTexts texts = monitor::PairTexts(model.Entities[columns[k]]);
        for (int row = 0; row < monitor::THygData::DataRows; ++row) {
            HygData->SetCellText(row + 1, c, texts.counts[row]);
            HygData->SetCellText(row + 1, c + 1, texts.rates[row]);
        }
    }
    HygData->SelectRow(1);
}

void TFrmMain::ShowProgress(const QString &text, int position, int maximum)
{
    hv::ShowProgress(this, text, position, maximum);
}

void TFrmMain::CloseProgress()
{
    hv::CloseProgress();
}

void TFrmMain::EnableCommands(monitor::Commands commands, bool on)
{
    if (commands & Command::TabStrip)
        MDTabSet->setEnabled(on && MDTabSet->count() > 1);
    const struct {
        Command command;
        QToolButton *button;
        QAction *action;
    } groups[] = {{Command::View, BtnView, MenuView},
                  {Command::Check, BtnCheck, MenuCheck},
                  {Command::Save, BtnSave, MenuSave},
                  {Command::Env, BtnEnv, MenuIp},
                  {Command::Chart, BtnChart, MenuChart}};
    for (const auto &g : groups) {
        if (commands & g.command) {
            g.button->setEnabled(on);
            g.action->setEnabled(on);
        }
    }
    if (commands & Command::Env)
        MenuEnv->setEnabled(on);
}

void TFrmMain::ModelBuilt(const monitor::TBuildResult &result)
{
    // The tabs change with the model; the grid is refilled when a tab is selected afterwards.
    const QSignalBlocker quiet(MDTabSet);
    while (MDTabSet->count() > 1)
        MDTabSet->removeTab(MDTabSet->count() - 1);
    for (const QString &name : result.groupNames)
        AddGroupTab(name);
    MDTabSet->setEnabled(!result.groupNames.isEmpty());
    for (const auto &[path, reason] : result.unreadable)
        MessageBox::warning(this,
                            QStringLiteral("%1 파일을 읽을 수 없습니다.\n%2\n이 파일은 덮어쓰지 않으며, "
                                           "읽을 수 있게 되면 다음 시작 때 다시 읽습니다.")
                                .arg(QDir::toNativeSeparators(path), reason),
                            windowTitle());
}

bool TFrmMain::AskRestorePrevious()
{
    return MessageBox::ask(this, QStringLiteral("예전 환경으로 복귀하시겠습니까??"), windowTitle(),
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                           QMessageBox::Information) == QMessageBox::Yes;
}

void TFrmMain::PreviousRestored()
{
    MessageBox::information(this, QStringLiteral("이전환경으로 복구완료하였습니다."), windowTitle());
}

void TFrmMain::SetTodayLabel(const QString &text)
{
    LblToday->setText(text);
}

void TFrmMain::OpenDetailWindow()
{
    QTimer::singleShot(0, this, &TFrmMain::BtnViewClick);
}

void TFrmMain::BtnViewClick()
{
    FCycle->setRecheckAsked(false);
    bool holding = false; // outlives the window, whose last signals may still arrive
    monitor::TFrmDetail detail(FCycle->model(), *FContext.clock, *FContext.icmp, FContext.probeTimeoutMs,
                               this);
    // Half-past checks go on under the window; a re-check and a check never count at once.
    detail.SetCheckRunning(FCycle->checkRunning());
    monitor::TCheckCycle *cycle = FCycle.get();
    connect(cycle, &monitor::TCheckCycle::checkStarted, &detail, [&detail] { detail.SetCheckRunning(true); });
    connect(cycle, &monitor::TCheckCycle::checkEnded, &detail, [&detail] { detail.SetCheckRunning(false); });
    connect(cycle, &monitor::TCheckCycle::modelRebuilt, &detail, &monitor::TFrmDetail::ModelRebuilt);
    connect(&detail, &monitor::TFrmDetail::recheckRunningChanged, &detail, [cycle, &holding](bool running) {
        if (running == holding)
            return;
        holding = running;
        if (running)
            cycle->HoldChecks();
        else
            cycle->ReleaseChecks();
    });
    detail.exec();
    if (holding)
        FCycle->ReleaseChecks();
    holding = false;
    if (detail.changed())
        FCycle->NoteModelChanged();
    if (detail.recheckAsked())
        FCycle->setRecheckAsked(true); // served by the next TmrWork tick
    else if (detail.changed())
        SelectTab(FSelectedTab);
}

void TFrmMain::BtnChartClick()
{
    monitor::TFrmView view(FCycle->model(), FContext.ProgramFolder, this);
    // A check that runs under the window shows in it when it ends.
    connect(FCycle.get(), &monitor::TCheckCycle::checkEnded, &view, &monitor::TFrmView::Refresh);
    connect(FCycle.get(), &monitor::TCheckCycle::modelRebuilt, &view, &monitor::TFrmView::Refresh);
    view.exec();
}

void TFrmMain::BtnEnvClick()
{
    monitor::TFrmEnv dialog(FContext.ProgramFolder, Settings(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A check that ran under the dialog ends; one of the new network takes its place.
    FCycle->NetworkConfigured();
    if (FCycle->checkRunning())
        return;
    const auto answer =
        MessageBox::ask(this, QStringLiteral("지금 아이피 검사 시작하시겠습니까??"), dialog.windowTitle(),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Information);
    if (answer == QMessageBox::Yes)
        BtnCheckClick();
}

void TFrmMain::SaveDayReport(const QString &path, const QDate &day)
{
    // At a day change this runs before the label moves on, so it names the day written.
    Q_UNUSED(day);
    QString error;
    if (!monitor::WriteDayReport(FCycle->model(), todayLabel(), path, &error)) {
        MessageBox::warning(this, error, windowTitle());
        return;
    }
    FCycle->setReportSaved(true);
    FOpenFile = path;
    QTimer::singleShot(100, this, [this] {
        if (FContext.openWithShell)
            FContext.openWithShell(FOpenFile);
    });
}

} // namespace hv
