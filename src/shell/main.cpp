#include "shell/main.h"

#include "addressbook/addname.h"
#include "addressbook/address.h"
#include "addressbook/navigate.h"
#include "app/clock.h"
#include "app/frame.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/uiutils.h"
#include "messaging/sms.h"
#include "app/singleinstance.h"
#include "monitor/checkcycle.h"
#include "monitor/checkrequests.h"
#include "monitor/dayfiles.h"
#include "monitor/grid.h"
#include "monitor/icmp.h"
#include "monitor/model.h"
#include "providers/env.h"
#include "providers/sessions.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace hv {
namespace {

const QString Caption = QStringLiteral("핑살피미");
const QString IcmpStatusNotice = QStringLiteral("핑(ICMP) 권한 없음: 모든 주소가 응답 없음으로 기록됩니다.");

// The toolbar's pictures, in the order of the window's image list.
const char *const ToolImages[] = {"TOOL_OPEN", "TOOL_CHECK", "TOOL_VIEW",  "TOOL_CHART", "TOOL_SAVE",
                                  "TOOL_EXIT", "TOOL_ENV",   "TOOL_GROUP", "TOOL_SMS",   "TOOL_REPAIR"};

QIcon toolIcon(int index)
{
    QPixmap pixmap;
    LoadResourceImage(0, QString::fromLatin1(ToolImages[index]), pixmap);
    return QIcon(pixmap);
}

} // namespace

TFrmMain::TFrmMain(TMainContext context, QWidget *parent) : QMainWindow(parent), FContext(std::move(context))
{
    if (!FContext.clock)
        FContext.clock = &SystemClock::instance();
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    // FormDestroy: the message window is owned here.
    delete FSmsWindow.data();
    if (FContext.instance)
        FContext.instance->setCheckHandler({});
    FCheckRequests.reset(); // waiting commands hear that the window ended
    if (FCycle)
        FCycle->shutdown();
    CloseProgress();
}

void TFrmMain::FormCreate()
{
    setObjectName(QStringLiteral("TFrmMain"));
    setWindowTitle(Caption);
    setMinimumSize(870, 500);
    resize(862, 490);
    QFont f(QStringLiteral("맑은 고딕"), 9);
    setFont(f);
    SetTitleFontSize(9);

    createCommands();
    createMenus();
    createToolBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MDTabSet = new QTabBar(central);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    MDTabSet->setFixedHeight(31);
    MDTabSet->setExpanding(false);
    MDTabSet->setDrawBase(false);
    MDTabSet->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: rgb(242,242,242); border: 1px solid rgb(113,111,100); padding: 4px 12px; "
        "}"
        "QTabBar::tab:selected { background: rgb(59,183,255); color: white; font-weight: bold; }"));
    MDTabSet->addTab(toolIcon(7), QStringLiteral("전체"));
    MDTabSet->setEnabled(false);
    // Every change of the selected tab refills the grid, however it came (click, arrow keys,
    // wheel); a click on the tab already selected refills it too.
    connect(MDTabSet, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            MDTabSetTabSelected(index);
    });
    connect(MDTabSet, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0 && index == MDTabSet->currentIndex())
            MDTabSetTabSelected(index);
    });
    layout->addWidget(MDTabSet);
    HygData = new monitor::THygData(central);
    layout->addWidget(HygData, 1);
    setCentralWidget(central);

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(StatusText, 1);
    LblToday = new QLabel(this);
    LblToday->setObjectName(QStringLiteral("LblToday"));
    LblToday->hide();

    monitor::TCycleTiming timing;
    timing.probeTimeoutMs = FContext.probeTimeoutMs;
    timing.workIntervalMs = FContext.workIntervalMs;
    FCycle = std::make_unique<monitor::TCheckCycle>(FContext.ProgramFolder, *FContext.clock, *FContext.icmp,
                                                    static_cast<monitor::TCheckCycleHost &>(*this), timing);
    // `hostvigil --check` while the window runs: the window checks, as at half past.
    FCheckRequests = std::make_unique<monitor::TCheckRequests>(*FCycle);
    if (FContext.instance)
        FContext.instance->setCheckHandler([this](QLocalSocket *peer, bool scheduled) {
            FCheckRequests->add(peer, scheduled);
        });
}

void TFrmMain::createCommands()
{
    struct Command {
        QToolButton *&button;
        QAction *&action;
        const char *name;
        const char *menuName;
        QString hint;
        QString menuText;
        QKeySequence shortcut;
        int image;
        void (TFrmMain::*handler)();
    };
    QAction *noMenu = nullptr;
    const Command commands[] = {
        {BtnOpen, MenuOpen, "BtnOpen", "MenuOpen", QStringLiteral("열기"), QStringLiteral("열기(&O)..."),
         QKeySequence(QStringLiteral("Ctrl+O")), 0, &TFrmMain::BtnOpenClick},
        {BtnRepair, MenuPrev, "BtnRepair", "MenuPrev", QStringLiteral("마지막 환경파일로 복구"),
         QStringLiteral("이전환경설정(&P)"), QKeySequence(QStringLiteral("Ctrl+P")), 9,
         &TFrmMain::MenuPrevClick},
        {BtnCheck, MenuCheck, "BtnCheck", "MenuCheck", QStringLiteral("지금 검사"),
         QStringLiteral("IP검사 시작"), QKeySequence(QStringLiteral("Ctrl+B")), 1, &TFrmMain::BtnCheckClick},
        {BtnView, MenuView, "BtnView", "MenuView", QStringLiteral("IP검사 보기"),
         QStringLiteral("IP검사 보기"), QKeySequence(QStringLiteral("Alt+V")), 2, &TFrmMain::BtnViewClick},
        {BtnChart, MenuChart, "BtnChart", "MenuChart", QStringLiteral("챠트 보기"), QStringLiteral("챠트"),
         QKeySequence(QStringLiteral("Alt+A")), 3, &TFrmMain::BtnChartClick},
        {BtnSave, MenuSave, "BtnSave", "MenuSave", QStringLiteral("저장"), QStringLiteral("저장(&S)"),
         QKeySequence(QStringLiteral("Ctrl+S")), 4, &TFrmMain::BtnSaveClick},
        {BtnExit, MenuExit, "BtnExit", "MenuExit", QStringLiteral("종료"), QStringLiteral("종료(&X)"),
         QKeySequence(), 5, &TFrmMain::BtnExitClick},
        {BtnEnv, MenuIp, "BtnEnv", "MenuIp", QStringLiteral("IP 설정"), QStringLiteral("IP 설정(&I)..."),
         QKeySequence(), 6, &TFrmMain::BtnEnvClick},
        {BtnSMS, noMenu, "BtnSMS", nullptr, QStringLiteral("문자전송"), QString(), QKeySequence(), 8,
         &TFrmMain::BtnSMSClick},
    };
    for (const Command &c : commands) {
        c.button = new QToolButton(this);
        c.button->setObjectName(QString::fromLatin1(c.name));
        c.button->setToolTip(c.hint);
        c.button->setIcon(toolIcon(c.image));
        c.button->setIconSize(QSize(24, 24));
        c.button->setAutoRaise(true);
        connect(c.button, &QToolButton::clicked, this, c.handler);
        if (c.menuName) {
            c.action = new QAction(c.menuText, this);
            c.action->setObjectName(QString::fromLatin1(c.menuName));
            c.action->setShortcut(c.shortcut);
            c.action->setShortcutContext(Qt::WindowShortcut);
            connect(c.action, &QAction::triggered, this, c.handler);
        }
    }
    // Never shown: forces a day change.
    TBChart = new QToolButton(this);
    TBChart->setObjectName(QStringLiteral("TBChart"));
    TBChart->hide();
    connect(TBChart, &QToolButton::clicked, this, &TFrmMain::TBChartClick);
}

void TFrmMain::createMenus()
{
    MenuFile = menuBar()->addMenu(QStringLiteral("파일(&F)"));
    MenuFile->setObjectName(QStringLiteral("MenuFile"));
    MenuFile->addAction(MenuOpen);
    MenuFile->addAction(MenuPrev);
    MenuFile->addSeparator()->setObjectName(QStringLiteral("MenuSep"));
    for (QAction *a : {MenuCheck, MenuView, MenuChart, MenuSave})
        MenuFile->addAction(a);
    MenuFile->addSeparator()->setObjectName(QStringLiteral("MenuSep2"));
    MenuFile->addAction(MenuExit);
    MenuEnv = menuBar()->addMenu(QStringLiteral("환경설정(&E)"));
    MenuEnv->setObjectName(QStringLiteral("MenuEnv"));
    MenuEnv->addAction(MenuIp);
}

void TFrmMain::createToolBar()
{
    auto *bar = new QToolBar(QStringLiteral("ToolBar"), this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContentsMargins(4, 2, 2, 2);
    const auto add = [bar](QWidget *w) { bar->addWidget(w); };
    add(BtnOpen);
    add(BtnRepair);
    bar->addSeparator();
    for (QToolButton *b : {BtnCheck, BtnView, BtnChart, BtnSave})
        add(b);
    bar->addSeparator();
    add(BtnExit);
    bar->addSeparator();
    add(BtnEnv);
    add(BtnSMS);
    addToolBar(Qt::TopToolBarArea, bar);
}

void TFrmMain::BtnOpenClick()
{
    const QString folder = monitor::MonitorFolder(FContext.ProgramFolder);
    const QString file = GetOpenFileName(this, folder, QStringLiteral("엑셀 파일(*.xls)"));
    if (!file.isEmpty() && FContext.openWithShell)
        FContext.openWithShell(file);
    QDir::setCurrent(FContext.ProgramFolder);
}

void TFrmMain::BtnExitClick()
{
    // Ends at once: the close-time save and question do not run on this path.
    FExiting = true;
    if (FCycle)
        FCycle->shutdown();
    if (FContext.quitApplication)
        FContext.quitApplication();
}

void TFrmMain::BtnSMSClick()
{
    // Created once and kept: closing the message window only hides it.
    if (!FSmsWindow) {
        messaging::TSmsContext context;
        context.ProgramFolder = FContext.ProgramFolder;
        context.clock = FContext.clock;
        if (providers::TProviderSessions *sessions = providers::SharedSessions())
            context.sessions = sessions->All();
        QPointer<TFrmMain> self(this);
        // The main window is gone once its close went through, not while its close-time
        // questions are still open: those run a loop of their own in which this is asked.
        context.mainWindowAlive = [self] { return !self.isNull() && !self->FClosed; };
        context.quitApplication = FContext.quitApplication;
        context.openAccountSettings = [this](int tab) {
            QPointer<messaging::TFrmSMS> sms = qobject_cast<messaging::TFrmSMS *>(FSmsWindow.data());
            providers::TSMSEnvContext env;
            env.ProgramFolder = FContext.ProgramFolder;
            env.Host = FContext.browserHost;
            env.ExecutablePath = QCoreApplication::applicationFilePath();
            if (providers::TProviderSessions *sessions = providers::SharedSessions()) {
                env.Sessions = sessions->All();
                env.SessionForType = [sessions](int type) { return sessions->SessionForType(type); };
            }
            providers::LinkMessageWindow(env, sms.data());
            providers::TFrmSMSEnv window(env, sms);
            window.SelectTab(tab);
            return window.exec() == QDialog::Accepted;
        };
        context.editContact = [folder = FContext.ProgramFolder](
                                  QWidget *owner, const addressbook::TGroupList &groups,
                                  const addressbook::TPersonRec &person, const QStringList &groupIds,
                                  addressbook::TContactEntry &entry) {
            return addressbook::EditContact(folder, owner, groups, person, groupIds, entry);
        };
        context.openAddressBook = [this] {
            QPointer<messaging::TFrmSMS> sms = qobject_cast<messaging::TFrmSMS *>(FSmsWindow.data());
            addressbook::TAddressContext book;
            book.ProgramFolder = FContext.ProgramFolder;
            book.clock = FContext.clock;
            // A double-click on a contact gives the message window its recipient.
            book.handOver = [sms](const QString &name, const QString &mobile, const QString &text) {
                if (sms)
                    sms->HandOver(name, mobile, text);
            };
            addressbook::InstallGoogleSync(book, {});
            addressbook::TFrmAddress window(std::move(book), sms);
            return window.exec() == QDialog::Accepted;
        };
        FSmsWindow = new messaging::TFrmSMS(std::move(context));
    }
    FSmsWindow->show();
    FSmsWindow->raise();
    FSmsWindow->activateWindow();
}

void TFrmMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TFrmMain::closeEvent(QCloseEvent *e)
{
    if (!FExiting && !FClosing) {
        FClosing = true;
        if (!FormClose()) {
            FClosing = false;
            e->ignore();
            return;
        }
    }
    FClosed = true;
    e->accept();
}

QString TFrmMain::statusText() const
{
    return StatusText->text();
}

QString TFrmMain::statusToolTip() const
{
    return StatusText->toolTip();
}

void TFrmMain::SetStatusText(const QString &text)
{
    // The hint on ICMP permissions is far longer than any status line: the line names the
    // problem, its tooltip and a notice once per start give the whole text.
    const QString hint = monitor::icmpPermissionHint();
    const qsizetype at = text.indexOf(hint);
    if (at < 0) {
        StatusText->setText(text);
        StatusText->setToolTip(QString());
        return;
    }
    StatusText->setText(text.left(at).trimmed() + QStringLiteral("  ") + IcmpStatusNotice);
    StatusText->setToolTip(hint);
    if (!FIcmpHintShown) {
        FIcmpHintShown = true;
        MessageBox::notify(this, hint, windowTitle(), QMessageBox::Warning);
    }
}

int TFrmMain::waitingCommands() const
{
    return FCheckRequests ? FCheckRequests->waiting() : 0;
}

QString TFrmMain::todayLabel() const
{
    return LblToday->text();
}

void TFrmMain::AddGroupTab(const QString &name)
{
    MDTabSet->addTab(toolIcon(7), name);
}

} // namespace hv
