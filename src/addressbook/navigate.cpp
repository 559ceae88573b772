#include "addressbook/navigate.h"

#include "addressbook/data.h"
#include "addressbook/gscratch.h"
#include "addressbook/signinpage.h"
#include "app/messagebox.h"
#include "app/net.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace hv::addressbook {

const QString TFrmNavigate::Caption = QStringLiteral("구글 연결");

namespace {

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &at)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(at);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, const QRect &at)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(at);
    // Account names are Latin text.
    edit->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QString &image,
                        const QRect &at)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(at);
    QIcon icon;
    // An image that cannot be loaded leaves the button with its text alone.
    if (LoadResourceImage(KindPng, image, icon))
        button->setIcon(icon);
    return button;
}

} // namespace

// Two of the caller's hooks are overwritten here, so beforeFeedRequest and showSignIn act on this
// window whatever was passed in. The settings, services and clock pointers of the context are
// dereferenced and must be set by now; InstallGoogleSync sees to that.
TFrmNavigate::TFrmNavigate(TNavigateContext context, TGoogleHooks hooks, QWidget *parent)
    : TFrameWindow(parent), FContext(std::move(context))
{
    setObjectName(QStringLiteral("TFrmNavigate"));
    setWindowTitle(Caption);
    // The size has to be set before clientRect() is read, since the controls are placed once from
    // that rectangle.
    resize(611, 416);
    hooks.beforeFeedRequest = [this] { LeaveTopmost(); };
    hooks.showSignIn = [this] { ShowForSignIn(); };
    FConnection = std::make_unique<TGoogleConnection>(FContext.ScratchFolder, *FContext.settings,
                                                      *FContext.services, *FContext.clock, std::move(hooks));

    const QRect client = clientRect();
    const int top = client.top() + 8, left = client.left() + 8;
    LblGoogle = makeLabel(this, "LblGoogle", QStringLiteral("구글 아이디:"), {left, top + 3, 80, 20});
    EdGoogle = makeEdit(this, "EdGoogle", {left + 82, top, 170, 24});
    LblGooglePw = makeLabel(this, "LblGooglePw", QStringLiteral("비밀번호:"), {left + 262, top + 3, 64, 20});
    EdGooglePw = makeEdit(this, "EdGooglePw", {left + 328, top, 130, 24});
    EdGooglePw->setEchoMode(QLineEdit::Password);
    BtnConnect = makeButton(this, "BtnConnect", QStringLiteral("연결(&C)"), QStringLiteral("IMAGE_BUSY"),
                            {left + 468, top, 110, 26});
    if (FContext.makePage)
        FPage = FContext.makePage(this);
    // WebBrowser is non-null even without a page, so FPage is the pointer to test before talking
    // to the browser.
    WebBrowser = FPage ? FPage->widget() : new QWidget(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->setParent(this);
    // The panel starts 42 pixels below the client top (8 + 34) and is 86 shorter than the client
    // area, which leaves 44 below it. BtnOk begins 37 pixels above the lower edge, so 7 stay free
    // between the two.
    WebBrowser->setGeometry(left, top + 34, client.width() - 16, client.height() - 86);
    BtnOk = makeButton(this, "BtnOk", QStringLiteral("확인"), QStringLiteral("IMAGE_OK"),
                       {client.right() - 100, client.bottom() - 36, 90, 28});

    TmrToken = new QTimer(this);
    TmrToken->setObjectName(QStringLiteral("TmrToken"));
    TmrToken->setInterval(FContext.tokenIntervalMs);

    connect(BtnConnect, &QPushButton::clicked, this, &TFrmNavigate::BtnConnectClick);
    connect(BtnOk, &QPushButton::clicked, this, &QWidget::hide);
    connect(TmrToken, &QTimer::timeout, this, &TFrmNavigate::TmrTokenTimer);
    for (QLineEdit *edit : {EdGoogle, EdGooglePw})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (!EdGoogle->text().isEmpty() && !EdGooglePw->text().isEmpty())
                BtnConnectClick();
        });
    if (FPage)
        connect(FPage, &ISignInPage::DocumentComplete, this, &TFrmNavigate::WebBrowserDocumentComplete);
}

TFrmNavigate::~TFrmNavigate() = default;

// Changing a window flag hides a widget that is on screen, so show() must come after the flag is
// set.
void TFrmNavigate::ShowForSignIn()
{
    FTopmost = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
}

// Does nothing unless ShowForSignIn put the window on top. Visibility is read first because the
// flag change itself hides the window; one that was already hidden stays hidden.
void TFrmNavigate::LeaveTopmost()
{
    if (!FTopmost)
        return;
    FTopmost = false;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (visible)
        show();
}

// Dropping the old code puts TmrTokenTimer back to watching the page, and enabling BtnConnect
// lifts the guard in BtnConnectClick.
void TFrmNavigate::FormShow()
{
    FConnection->setAuthorizationCode(QString());
    EdGoogle->setText(FContext.settings->GoogleId);
    EdGooglePw->setText(FContext.settings->GooglePw);
    EdGoogle->setEnabled(true);
    EdGooglePw->setEnabled(true);
    BtnConnect->setEnabled(true);
    // With both fields filled from the settings the sign-in starts without a click. The zero delay
    // lets this handler return to the event loop first.
    if (!EdGoogle->text().isEmpty() && !EdGooglePw->text().isEmpty())
        QTimer::singleShot(0, this, &TFrmNavigate::BtnConnectClick);
}

// A disabled BtnConnect marks a sign-in under way, so a further click, Enter or deferred call ends
// at once. FormShow and the two failure paths of approvalPage enable it again.
void TFrmNavigate::BtnConnectClick()
{
    if (!BtnConnect->isEnabled())
        return;
    BtnConnect->setEnabled(false);
    // The completed address is written back to the field because approvalPage searches the page
    // for exactly this text.
    EdGoogle->setText(WithGoogleMailSuffix(EdGoogle->text().trimmed()));
    if (!FPage)
        return;
    WebBrowser->show();
    const Services &s = *FContext.services;
    const QString body =
        QStringLiteral("client_id=%1&redirect_uri=%2&scope=%3&response_type=code")
            .arg(s.GoogleClientId, GoogleRedirectUri, GoogleContactsScope(s.GoogleContactsHost));
    FPage->NavigatePost(QUrl(s.GoogleAuthUrl), body.toUtf8(),
                        QByteArrayLiteral("Content-type: application/x-www-form-urlencoded\r\n"));
    // What the user does next happens on the page.
    WebBrowser->setFocus();
}

// Starting a running QTimer restarts its interval, so the page is examined a full interval after
// the latest load. Once a code is held, further loads leave the timer alone.
void TFrmNavigate::WebBrowserDocumentComplete()
{
    FPage->ScrollToBottom();
    if (FConnection->authorizationCode().isEmpty())
        TmrToken->start();
}

void TFrmNavigate::TmrTokenTimer()
{
    TmrToken->stop();
    if (!FConnection->authorizationCode().isEmpty()) {
        FConnection->ExchangeCode();
        return;
    }
    // Only the accounts host's own approval page may hand over a code.
    if (!FPage || !IsApprovalPage(FPage->LocationUrl(), FContext.services->GoogleAccountsHost)) {
        TmrToken->start();
        return;
    }
    approvalPage();
}

void TFrmNavigate::approvalPage()
{
    WebBrowser->hide();
    // A page that does not mention the account in EdGoogle belongs to another sign-in. The timer
    // stays stopped here; the next document to finish loading starts it again.
    if (!FPage->BodyHtml().contains(EdGoogle->text())) {
        LeaveTopmost();
        MessageBox::warning(
            this, QStringLiteral("등록된 구글아이디와 다른 아이디입니다.\r\n다시 접속하시기 바랍니다."),
            Caption);
        BtnConnect->setEnabled(true);
        return;
    }
    QString code;
    // Without a usable code the timer goes on polling the same page, while the enabled button lets
    // the user begin again.
    if (!FPage->ElementValue(QStringLiteral("code"), code) || code.trimmed().isEmpty()) {
        FConnection->setAuthorizationCode(QString());
        BtnConnect->setEnabled(true);
        TmrToken->start();
        return;
    }
    FConnection->setAuthorizationCode(code.trimmed());
    TSettings &settings = *FContext.settings;
    const QString account = WithGoogleMailSuffix(EdGoogle->text().trimmed());
    // The file is written only when the account or password differs from the settings. If writing
    // fails the user is warned, but the settings in memory keep the new values and the sign-in
    // goes on.
    if (account != settings.GoogleId || EdGooglePw->text() != settings.GooglePw) {
        settings.GoogleId = account;
        settings.GooglePw = EdGooglePw->text();
        QString error;
        if (!TSettingsFile(FContext.ProgramFolder).write(settings, SettingsPart::GoogleAccount, &error))
            MessageBox::warning(this, error, Caption);
    }
    EdGoogle->setEnabled(false);
    EdGooglePw->setEnabled(false);
    BtnConnect->setEnabled(false);
    // The next tick finds the code set and calls ExchangeCode.
    TmrToken->start();
}

// --- the address book window's Google handling -----------------------------------------------

namespace {

// Looked up as step - 1, so the steps reported to showProgress must lie between 1 and 3.
const QString ProgressTexts[] = {QStringLiteral("주소록 구글형식 전환중..."),
                                 QStringLiteral("주소록 그룹 전송중... "),
                                 QStringLiteral("주소록 계정 전송중... ")};

// A resource that fails to load still adds its entry, which keeps the later texts at the positions
// that names() gives them.
TGoogleTemplates resourceTemplates()
{
    QStringList texts;
    for (const QString &name : TGoogleTemplates::names()) {
        QStringList lines;
        LoadResourceImage(KindTxt, name, lines);
        texts << lines.join(u'\n');
    }
    TGoogleTemplates t;
    t.setTexts(texts);
    return t;
}

class TGoogleSync final : public QObject {
public:
    TGoogleSync(TFrmAddress &window, TNavigateContext context, TGeocoder geocoder)
        : QObject(&window), FWindow(window), FGeocoder(std::move(geocoder)), FClock(context.clock),
          FScratch(context.ScratchBase)
    {
        setObjectName(QStringLiteral("TGoogleSync"));
        FFolder = FScratch.path();
        context.ScratchFolder = FFolder;

        TGoogleHooks hooks;
        hooks.downloadComplete = [this] {
            QCoreApplication::postEvent(&FWindow, new QEvent(QEvent::Type(TFrmAddress::WM_CONTACTS_READY)));
            FNavigate->hide();
        };
        hooks.groupBatchSent = [this](const TBatchAnswer &a) { FChain->groupBatchSent(a); };
        hooks.groupsReloaded = [this] { FChain->groupsReloaded(); };
        hooks.contactBatchSent = [this](const TBatchAnswer &a) { FChain->contactBatchSent(a); };
        hooks.uploadFailed = [this](const QString &m) { FChain->failed(m); };
        hooks.showProgress = [this](int step) { ShowProgress(&FWindow, ProgressTexts[step - 1], step, 3); };
        hooks.downloadProgress = [this](const QString &text, int position, int maximum) {
            ShowProgress(&FWindow, text, position, maximum);
        };
        hooks.downloadEnded = [] { CloseProgress(); };
        hooks.error = [this](const QString &m) {
            MessageBox::warning(FNavigate->isVisible() ? static_cast<QWidget *>(FNavigate.get()) : &FWindow,
                                m, TFrmNavigate::Caption);
        };
        hooks.notice = [this](const QString &m) {
            MessageBox::information(&FWindow, m, TFrmNavigate::Caption);
        };
        // A window of the address book window's own: while that runs modally, only its own
        // windows take input.
        FNavigate = std::make_unique<TFrmNavigate>(context, hooks, &FWindow);
        FWriter = std::make_unique<TGoogleBatchWriter>(FFolder, window.session(), resourceTemplates(),
                                                       context.settings->GoogleId,
                                                       context.services->GoogleContactsHost);
        FChain = std::make_unique<TGoogleWriteChain>(
            *FWriter, FNavigate->connection(),
            [this](int m) { QCoreApplication::postEvent(&FWindow, new QEvent(QEvent::Type(m))); },
            [this](const QString &m) {
                // The write stopped: the progress goes, what happened is told, and the write can
                // be pressed again for what is left.
                CloseProgress();
                FWindow.BtnWriteGoogle->setEnabled(true);
                MessageBox::warning(&FWindow, m, TFrmNavigate::Caption);
            });
    }
    ~TGoogleSync() override
    {
        FChain.reset();
        FWriter.reset();
        FNavigate.reset();
        // FScratch goes last, with every file of the download and the upload in it.
    }

    TFrmNavigate &navigate() { return *FNavigate; }

    void read()
    {
        if (!FScratch.isValid()) {
            MessageBox::warning(&FWindow,
                                QStringLiteral("구글 작업 폴더를 만들 수 없습니다: %1").arg(FScratch.error()),
                                TFrmNavigate::Caption);
            return;
        }
        FNavigate->connection().StartDownload();
    }
    void write()
    {
        TAddressSession &session = FWindow.session();
        if (session.contacts().isEmpty() || session.findBadNumber()) {
            FWindow.BtnWriteGoogle->setEnabled(true);
            if (session.findBadNumber())
                FWindow.BtnOkClick(); // shows the refusal and the bad cell without saving
            return;
        }
        ShowProgress(&FWindow, ProgressTexts[0], 1, 3);
        FChain->start();
    }
    void message(int m)
    {
        if (m == TFrmAddress::WM_CONTACTS_READY) {
            QString error;
            try {
                const bool merged = MergeGoogleDownload(
                    FFolder, FWindow.session(), FGeocoder, *FClock, &error, [this](int done, int total) {
                        ShowProgress(&FWindow, QStringLiteral("구글 주소록 합치는중..."), done, total);
                    });
                CloseProgress();
                if (!merged) {
                    MessageBox::warning(&FWindow, error, TFrmAddress::Caption);
                    return;
                }
            } catch (const StoreError &e) {
                CloseProgress();
                MessageBox::critical(&FWindow, e.message(), TFrmAddress::Caption);
                return;
            }
            FWindow.GoogleMerged();
            return;
        }
        FChain->handle(m);
    }

private:
    TFrmAddress &FWindow;
    TGeocoder FGeocoder;
    const Clock *FClock;
    TScratchFolder FScratch;
    QString FFolder;
    std::unique_ptr<TFrmNavigate> FNavigate;
    std::unique_ptr<TGoogleBatchWriter> FWriter;
    std::unique_ptr<TGoogleWriteChain> FChain;
};

} // namespace

// Values already set in navigate win over the defaults. The callbacks keep copies of its pointers,
// so settings, services and clock must outlive the windows that use them.
void InstallGoogleSync(TAddressContext &context, TNavigateContext navigate)
{
    if (!navigate.clock)
        navigate.clock = &SystemClock::instance();
    if (!navigate.services)
        navigate.services = &services();
    if (!navigate.settings)
        navigate.settings = context.settings ? context.settings : &Settings();
    if (!navigate.makePage)
        navigate.makePage = [](QWidget *parent) { return new TWebSignInPage(parent); };
    if (navigate.ProgramFolder.isEmpty())
        navigate.ProgramFolder = context.ProgramFolder;
    TGeocoder geocoder = context.geocoder;
    if (!geocoder) {
        const Services *s = navigate.services;
        geocoder = [s](const QString &address) { return Geocode(address, *s); };
    }
    auto sync = [navigate, geocoder](TFrmAddress &window) {
        // The cast relies on no other direct child of the window bearing this name.
        if (QObject *existing =
                window.findChild<QObject *>(QStringLiteral("TGoogleSync"), Qt::FindDirectChildrenOnly))
            return static_cast<TGoogleSync *>(existing);
        return new TGoogleSync(window, navigate, geocoder);
    };
    context.googleRead = [sync](TFrmAddress &window) { sync(window)->read(); };
    context.googleWrite = [sync](TFrmAddress &window) { sync(window)->write(); };
    context.googleMessage = [sync](TFrmAddress &window, int message) { sync(window)->message(message); };
}

} // namespace hv::addressbook
