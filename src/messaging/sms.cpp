#include "messaging/sms.h"

#include "app/PhoneEdit.h"
#include "app/phoneformat.h"
#include "messaging/addresspanel.h"
#include "messaging/hi.h"
#include "messaging/history.h"
#include "messaging/pickwindow.h"
#include "messaging/sent.h"
#include "messaging/sentpanel.h"
#include "messaging/special.h"

#include "addressbook/data.h"
#include "app/browser.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "providers/smsobj.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace hv::messaging {

using providers::TSMSObj;

namespace {

const QString WindowCaption = QStringLiteral("문자전송");
const QString SentTabCaption = QStringLiteral("보낸문자");
constexpr int ClientWidth = 966;
constexpr int ClientHeight = 455;
enum RecipientColumn { ColMark, ColName, ColNumber, ColDelete };
enum Tab { TabAddress, TabSent };
constexpr int PanelLeft = 490;
constexpr int PanelTop = 62;
constexpr int MenuLeft = 804;

// False for no session as well, so that MessageLimit then gives ShortMessageBytes and the list of
// sender numbers can be opened.
bool isKt(const TSMSObj *session)
{
    return session && session->ProviderCode() == providers::ProviderKtMobile;
}

QToolButton *flatButton(const QString &text, const QString &name, const QString &image, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QIcon icon;
    if (LoadResourceImage(KindPng, image, icon))
        button->setIcon(icon);
    return button;
}

// Flat buttons show their caption white, bold and one point larger under the mouse, on the
// window's title colour so that the white caption stays readable; a disabled button keeps its
// plain look.
class THoverFont : public QObject {
public:
    // The button is the parent, so the filter goes when the button does. The base size is kept
    // because a size read from the button at each Enter could grow step by step; with base 9 it
    // goes to 10 and back to 9.
    THoverFont(QWidget *button, int baseSize) : QObject(button), FBase(baseSize)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = static_cast<QWidget *>(watched);
        const QEvent::Type type = event->type();
        if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::EnabledChange)
            return false;
        const bool over = button->isEnabled() && (type == QEvent::Enter || (type == QEvent::EnabledChange &&
                                                                             button->underMouse()));
        QFont font = button->font();
        font.setBold(over);
        font.setPointSize(FBase + (over ? 1 : 0));
        button->setFont(font);
        QPalette palette = button->parentWidget() ? button->parentWidget()->palette() : QPalette();
        if (over) {
            const QColor band(0, 0, 128); // the window's title colour
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::ButtonText, Qt::white);
                palette.setColor(group, QPalette::Button, band);
                palette.setColor(group, QPalette::Window, band);
            }
        }
        button->setPalette(palette);
        button->setAutoFillBackground(over);
        return false;
    }

private:
    int FBase;
};

} // namespace

TFrmSMS::TFrmSMS(TSmsContext context, QWidget *parent)
    : TFrameWindow(parent, CloseButton), FContext(std::move(context)),
      FPersons(FContext.persons ? *FContext.persons : addressbook::Persons()),
      FGroups(FContext.groups ? *FContext.groups : addressbook::Groups()),
      FClock(FContext.clock ? *FContext.clock : SystemClock::instance()),
      FSessions(settings().Accounts, *this)
{
    FormCreate();
}

// The pop-ups have no parent, so the window has to delete them itself; deleting the null pointer
// of an empty slot does nothing. The sessions come from the context and may live on, so they are
// disconnected before a late signal can reach a window being torn down.
TFrmSMS::~TFrmSMS()
{
    FDestroying = true;
    TmrApp->stop();
    for (TShowData &popup : FPopups)
        delete popup.window.data();
    for (TSMSObj *session : FContext.sessions)
        if (session)
            disconnect(session, nullptr, this, nullptr);
}

TSettings &TFrmSMS::settings() const
{
    return FContext.settings ? *FContext.settings : Settings();
}

void TFrmSMS::FormCreate()
{
    setObjectName(QStringLiteral("FrmSMS"));
    setWindowTitle(WindowCaption);
    SetFrameColours(QColor(0, 0, 128), QColor(242, 242, 242));
    setFixedSize(ClientWidth, ClientHeight);
    QFont base(QStringLiteral("맑은 고딕"), 9);
    setFont(base);
    SetTitleFontSize(base.pointSize());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 10 + 1, area.top() + 10);
    }
    CreateLayout();
    CreateSideMenu();

    const TSettings &s = settings();
    EdSender->setText(FormatPhoneNumber(s.CellPhone.isEmpty() ? s.MyPhone : s.CellPhone));
    InstallSessionHandlers();
    SetStatus(0, QStringLiteral("남은 문자: 0"));

    if (FPersons.isEmpty() && FGroups.isEmpty()) {
        try {
            addressbook::LoadAddressBook(FContext.ProgramFolder, FPersons, FGroups, s, FClock);
        } catch (const addressbook::StoreError &error) {
            MessageBox::warning(this, error.message(), WindowCaption);
            addressbook::PersonFileDamageShown(FContext.ProgramFolder);
        }
    }
    // Selecting the tab loads the sent panel.
    if (MDTabSet->currentIndex() == TabSent)
        SelectTab(TabSent);
    else
        MDTabSet->setCurrentIndex(TabSent);
    PnlAddress->FillGroupTree();
    RefreshRecipients();
    TmrApp->start();
}

void TFrmSMS::CreateLayout()
{
    BtnAddr = flatButton(QStringLiteral("주소록"), QStringLiteral("BtnAddr"),
                         QStringLiteral("IMAGE_ADDRBOOK"), this);
    BtnAddr->setGeometry(8, 33, 80, 28);
    BtnConnect = flatButton(QStringLiteral("무료문자연결"), QStringLiteral("BtnConnect"),
                            QStringLiteral("IMAGE_CONNECTSERVER"), this);
    BtnConnect->setGeometry(90, 33, 118, 28);
    BtnConfigure = flatButton(QStringLiteral("환경설정"), QStringLiteral("BtnConfigure"),
                              QStringLiteral("IMAGE_CONFIGURE"), this);
    BtnConfigure->setGeometry(210, 33, 96, 28);
    for (QWidget *button : {static_cast<QWidget *>(BtnAddr), static_cast<QWidget *>(BtnConnect),
                            static_cast<QWidget *>(BtnConfigure)})
        new THoverFont(button, font().pointSize());
    connect(BtnAddr, &QToolButton::clicked, this, &TFrmSMS::BtnAddrClick);
    connect(BtnConnect, &QToolButton::clicked, this, &TFrmSMS::BtnConnectClick);
    connect(BtnConfigure, &QToolButton::clicked, this, &TFrmSMS::BtnConfigureClick);

    MmContent = new QPlainTextEdit(this);
    MmContent->setObjectName(QStringLiteral("MmContent"));
    MmContent->setGeometry(8, 66, 216, 200);
    connect(MmContent, &QPlainTextEdit::textChanged, this, &TFrmSMS::MmContentChange);
    LblLong = new QLabel(QStringLiteral("0/80 Bytes"), this);
    LblLong->setObjectName(QStringLiteral("LblLong"));
    LblLong->setGeometry(8, 272, 90, 20);
    BtnReset = new QPushButton(QStringLiteral("리셋(&R)"), this);
    BtnReset->setObjectName(QStringLiteral("BtnReset"));
    BtnReset->setGeometry(98, 270, 62, 24);
    connect(BtnReset, &QPushButton::clicked, this, &TFrmSMS::BtnResetClick);
    BtnSpecial = new QPushButton(QStringLiteral("특수문자"), this);
    BtnSpecial->setObjectName(QStringLiteral("BtnSpecial"));
    BtnSpecial->setGeometry(162, 270, 62, 24);
    connect(BtnSpecial, &QPushButton::clicked, this, &TFrmSMS::BtnSpecialClick);

    LblSender = new QLabel(QStringLiteral("보내는 번호:"), this);
    LblSender->setObjectName(QStringLiteral("LblSender"));
    LblSender->setGeometry(8, 302, 120, 20);
    EdSender = new TPhoneEdit(this);
    EdSender->setObjectName(QStringLiteral("EdSender"));
    connect(EdSender, &QLineEdit::textEdited, this, [this] { FSenderChosen = true; });
    EdSender->setGeometry(8, 324, 188, 26);
    BtnSendList = new TTitleButton(this);
    BtnSendList->setObjectName(QStringLiteral("BtnSendList"));
    BtnSendList->SetImages(QStringLiteral("IMAGE_DOWN"), QStringLiteral("IMAGE_DOWNED"));
    BtnSendList->setToolTip(QStringLiteral("보낸 번호 리스트"));
    BtnSendList->move(200, 327);
    connect(BtnSendList, &TTitleButton::clicked, this, &TFrmSMS::BtnSendListClick);
    BtnSend = flatButton(QStringLiteral("보내기(&S)"), QStringLiteral("BtnSend"), QStringLiteral("IMAGE_SMS"),
                         this);
    BtnSend->setGeometry(8, 358, 216, 40);
    BtnSend->setEnabled(false);
    new THoverFont(BtnSend, font().pointSize());
    connect(BtnSend, &QToolButton::clicked, this, &TFrmSMS::BtnSendClick);

    LblCapture = new QLabel(QStringLiteral("받는 사람:"), this);
    LblCapture->setObjectName(QStringLiteral("LblCapture"));
    LblCapture->setGeometry(312, 38, 172, 20);
    LblCapture->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    HygData = new TEditTable(this);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->setGeometry(232, 62, 252, 288);
    SetupListGrid(HygData,
                  {QString(), QStringLiteral("이름"), QStringLiteral("전화번호"), QStringLiteral("삭제")},
                  {29, 80, 106, 33}, 32, 25); // numbers need more room than names in this font
    HygData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    HygData->setItemDelegateForColumn(ColMark, new TMarkDelegate(HygData, false));
    HygData->horizontalHeaderItem(ColName)->setToolTip(SortHintText);
    HygData->horizontalHeaderItem(ColDelete)->setToolTip(
        QStringLiteral("여기를 클릭하면 전체 받는 사람들을 삭제합니다."));
    HygData->viewport()->installEventFilter(this);
    HygData->viewport()->setMouseTracking(true);
    HygData->viewport()->setAcceptDrops(true);
    HygData->setDragDropMode(QAbstractItemView::DropOnly);
    connect(HygData->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFrmSMS::HygDataTitleClick);
    connect(HygData, &QTableWidget::clicked, this, &TFrmSMS::HygDataClick);
    connect(HygData, &QTableWidget::itemChanged, this, &TFrmSMS::HygDataEdited);
    CheckAll = new QCheckBox(HygData);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->setGeometry(9, 8, 18, 18);
    connect(CheckAll, &QCheckBox::toggled, this, [this](bool on) {
        for (int row = 1; row <= int(FRecipients.size()); ++row)
            SetRowMarked(HygData, row, on);
        HygData->viewport()->update();
    });

    BtnTakeDel = new QPushButton(QStringLiteral("삭제(&D)"), this);
    BtnTakeDel->setObjectName(QStringLiteral("BtnTakeDel"));
    BtnTakeDel->setGeometry(232, 356, 70, 26);
    connect(BtnTakeDel, &QPushButton::clicked, this, &TFrmSMS::BtnTakeDelClick);
    LblRows = new QLabel(QStringLiteral("칸수:"), this);
    LblRows->setObjectName(QStringLiteral("LblRows"));
    LblRows->setGeometry(320, 359, 34, 20);
    EdRows = new QLineEdit(QStringLiteral("10"), this);
    EdRows->setObjectName(QStringLiteral("EdRows"));
    EdRows->setGeometry(354, 357, 44, 24);
    EdRows->setAlignment(Qt::AlignRight);
    connect(EdRows, &QLineEdit::returnPressed, this, &TFrmSMS::BtnRowsClick);
    BtnRows = new QPushButton(QStringLiteral("설정(&N)"), this);
    BtnRows->setObjectName(QStringLiteral("BtnRows"));
    BtnRows->setGeometry(402, 356, 82, 26);
    connect(BtnRows, &QPushButton::clicked, this, &TFrmSMS::BtnRowsClick);

    MDTabSet = new QTabBar(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    MDTabSet->setGeometry(PanelLeft, 34, 300, 28);
    MDTabSet->setExpanding(false);
    QIcon addressIcon, smsIcon;
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_ADDRBOOK"), addressIcon);
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_SMS"), smsIcon);
    MDTabSet->addTab(addressIcon, QStringLiteral("주소록"));
    MDTabSet->addTab(smsIcon, SentTabCaption);
    connect(MDTabSet, &QTabBar::currentChanged, this, &TFrmSMS::SelectTab);

    addressbook::TGeocoder geocoder = FContext.geocoder;
    if (!geocoder)
        geocoder = [](const QString &address) { return Geocode(address); };
    PnlAddress = new TAddressPanel(FContext.ProgramFolder, FPersons, FGroups, *this, this,
                                   FContext.editContact, std::move(geocoder), FClock, this);
    PnlAddress->setGeometry(PanelLeft, PanelTop, 472, 364);
    connect(PnlAddress->addressBookButton(), &QPushButton::clicked, this, &TFrmSMS::BtnAddrClick);
    PnlSent = new TSentPanel(FContext.ProgramFolder, FPersons, *this, this, this);
    PnlSent->setGeometry(PanelLeft, PanelTop, 472, 364);
    PnlAddress->setAutoFillBackground(true);
    PnlSent->setAutoFillBackground(true);

    const int widths[3] = {320, 320, 50};
    int left = 2;
    for (int panel = 0; panel < 3; ++panel) {
        StatusPanels[panel] = new QLabel(this);
        StatusPanels[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        StatusPanels[panel]->setFrameShape(QFrame::StyledPanel);
        const int width = panel == 2 ? ClientWidth - 2 - left : widths[panel];
        StatusPanels[panel]->setGeometry(left, ClientHeight - 24, width, 22);
        left += width;
    }

    InstallFocusColours({MmContent, EdSender, EdRows}, Qt::white);

    TmrApp = new QTimer(this);
    TmrApp->setObjectName(QStringLiteral("TmrApp"));
    TmrApp->setInterval(FContext.clockIntervalMs);
    connect(TmrApp, &QTimer::timeout, this, &TFrmSMS::TmrAppTimer);
}

void TFrmSMS::CreateSideMenu()
{
    PnlMenu = new QFrame(this);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlMenu->setGeometry(MenuLeft, 32, 158, ClientHeight - 58);
    PnlMenu->setAutoFillBackground(true);
    static_cast<QFrame *>(PnlMenu)->setFrameShape(QFrame::Box);
    auto *night = new QLabel(PnlMenu);
    QPixmap picture;
    if (LoadResourceImage(KindGif, QStringLiteral("IMAGE_MENU_NIGHT"), picture))
        night->setPixmap(picture);
    night->setGeometry(1, 1, 156, 80);
    const char *const names[] = {"환율정보", "날씨", "영어사전", "길찾기", "우체국", "환경설정"};
    for (int i = 0; i < 6; ++i) {
        auto *button = new QPushButton(QString::fromUtf8(names[i]), PnlMenu);
        button->setObjectName(QStringLiteral("BtnLink%1").arg(i));
        button->setGeometry(14, 90 + i * 36, 130, 30);
        button->setFlat(true);
        if (i < 5)
            connect(button, &QPushButton::clicked, this, [this, i] { OpenLink(i); });
        else
            connect(button, &QPushButton::clicked, this, [this] {
                BtnOpenClick();
                OpenAccountSettings(0);
            });
    }
    auto *close = new TTitleButton(PnlMenu);
    close->setObjectName(QStringLiteral("BtnMenuClose"));
    close->SetImages(QStringLiteral("IMAGE_CLOSE"));
    close->setToolTip(QStringLiteral("닫기"));
    close->move(PnlMenu->width() - close->width() - 4, 4);
    connect(close, &TTitleButton::clicked, this, &TFrmSMS::BtnOpenClick);
    PnlMenu->hide();

    PnlOpen = new QWidget(this);
    PnlOpen->setObjectName(QStringLiteral("PnlOpen"));
    BtnOpen = new TTitleButton(PnlOpen);
    BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
    BtnOpen->SetImages(QStringLiteral("IMAGE_MENU_NORMAL"), QStringLiteral("IMAGE_MENU_ON"));
    BtnOpen->setToolTip(QStringLiteral("생활 정보 안내"));
    PnlOpen->resize(BtnOpen->size());
    connect(BtnOpen, &TTitleButton::clicked, this, &TFrmSMS::BtnOpenClick);
    PnlOpen->move(ClientWidth - 34, 34);
}

// Goes by what is visible now, so the opening tab, the menu's close button and its settings button
// can share this method. The tab is resized after its pictures change and moved only then, since
// its place beside the open menu depends on its width.
void TFrmSMS::BtnOpenClick()
{
    const bool show = !PnlMenu->isVisible();
    PnlMenu->setVisible(show);
    if (show)
        PnlMenu->raise();
    if (show)
        BtnOpen->SetImages(QStringLiteral("IMAGE_MENUOFF"), QStringLiteral("IMAGE_MENUOFF_ON"));
    else
        BtnOpen->SetImages(QStringLiteral("IMAGE_MENU_NORMAL"), QStringLiteral("IMAGE_MENU_ON"));
    PnlOpen->resize(BtnOpen->size());
    PnlOpen->move(show ? PnlMenu->x() - PnlOpen->width() : width() - 34, 34);
    PnlOpen->raise();
}

void TFrmSMS::resizeEvent(QResizeEvent *event)
{
    TFrameWindow::resizeEvent(event);
    // PnlOpen is made after PnlMenu, so testing it alone also covers a resize that comes before
    // the menu exists.
    if (PnlOpen)
        PnlOpen->move(PnlMenu->isVisible() ? PnlMenu->x() - PnlOpen->width() : width() - 34, 34);
}

void TFrmSMS::OpenLink(int slot)
{
    const Services &hosts = services();
    QString address;
    switch (slot) {
    case 0:
        address = hosts.ExchangeHost + QStringLiteral("/exchange/exchangeMain.daum");
        break;
    case 1:
        address = hosts.WeatherHost + QStringLiteral("/?t__nil_bestservice_more=weather");
        break;
    case 2:
        address = hosts.DictionaryHost + QStringLiteral("/");
        break;
    case 3: {
        const TSettings &s = settings();
        address =
            hosts.MapHost + QStringLiteral("/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car");
        if (!s.X.isEmpty() && !s.Y.isEmpty() && !s.Address.isEmpty()) {
            const QString whole = s.Address.trimmed();
            QString shortened = whole;
            if (text::byteLength(whole) > 3 && whole.contains(u' ')) {
                QStringList words = whole.split(u' ', Qt::SkipEmptyParts);
                if (words.size() > 2)
                    shortened = words.mid(0, words.size() - 2).join(u' ');
            }
            address += QStringLiteral("&sX=%1&sY=%2&eX=%3&eY=%4&sName=%5&eName=%6")
                           .arg(s.X, s.Y, QString::number(s.X.toDouble() + 1000, 'f', 6),
                                QString::number(s.Y.toDouble() + 1000, 'f', 6), FormEncodeValue(whole),
                                FormEncodeValue(shortened));
        }
        break;
    }
    default:
        address = hosts.PostOfficeHost + QStringLiteral("/");
        break;
    }
    hv::OpenLink(this, address);
}

// Called again each time the account settings close. UniqueConnection keeps that from adding a
// second connection, which would run SessionAlarm twice for one signal.
void TFrmSMS::InstallSessionHandlers()
{
    for (TSMSObj *session : FContext.sessions) {
        if (!session)
            continue;
        connect(session, &TSMSObj::OnAlarm, this, &TFrmSMS::SessionAlarm, Qt::UniqueConnection);
        connect(session, &TSMSObj::OnClose, this, &TFrmSMS::SessionClose, Qt::UniqueConnection);
        connect(session, &TSMSObj::OnStatus, this, &TFrmSMS::SessionStatus, Qt::UniqueConnection);
        connect(session, &TSMSObj::OnError, this, &TFrmSMS::SessionError, Qt::UniqueConnection);
    }
}

QString TFrmSMS::StatusText(int panel) const
{
    return StatusPanels[panel]->text();
}

void TFrmSMS::SetStatus(int panel, const QString &text)
{
    StatusPanels[panel]->setText(text.simplified()); // one line high: a reason of two lines shows on one
}

int TFrmSMS::MessageLimit() const
{
    return isKt(FSessions.current()) ? KtMessageBytes : ShortMessageBytes;
}

// --- the message ---

void TFrmSMS::MmContentChange()
{
    // The memo is only cut to the limit while it is written; the blanks and breaks at its ends go
    // from what is counted and sent, not from under the caret.
    const QString memo = MmContent->toPlainText();
    const QString limited = LimitMessage(memo, MessageLimit());
    if (limited != memo) {
        // Blocked because setPlainText would call this method again. It also moves the caret to
        // the start, so the caret is put back, or set to the end if its old place was cut off:
        // caret 85 in a text cut to 80 characters goes to 80.
        const QSignalBlocker block(MmContent);
        const int caret = MmContent->textCursor().position();
        MmContent->setPlainText(limited);
        QTextCursor cursor = MmContent->textCursor();
        cursor.setPosition(std::min<int>(caret, int(limited.size())));
        MmContent->setTextCursor(cursor);
    }
    const QString fitted = FitMessage(limited, MessageLimit());
    // Judged by the fitted text, so blanks alone don't enable the button. Recipients count too,
    // which is why changes to FRecipients are followed by a call to this method.
    BtnSend->setEnabled(!fitted.isEmpty() && !FRecipients.empty());
    LblLong->setText(QStringLiteral("%1/%2 Bytes").arg(text::byteLength(fitted)).arg(MessageLimit()));
}

void TFrmSMS::BtnResetClick()
{
    MmContent->clear();
    MmContentChange();
    MmContent->setFocus();
}

// Replaces the whole memo, so a text already typed is lost, and what exceeds the present limit is
// cut by MmContentChange. The stored CR LF becomes the LF that the memo works with.
void TFrmSMS::ReuseMessage(const QString &text)
{
    MmContent->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    MmContentChange();
    MmContent->setFocus();
}

// Number and text are taken independently: an empty one leaves its side of the window as it is.
void TFrmSMS::HandOver(const QString &name, const QString &number, const QString &text)
{
    if (!number.isEmpty()) {
        AddRecipient(name, number);
        RefreshRecipients();
    }
    if (!text.isEmpty())
        ReuseMessage(text);
}

void TFrmSMS::BtnSpecialClick()
{
    const QRect caret = MmContent->cursorRect();
    const QPoint at(MmContent->mapToGlobal(QPoint(0, 0)).x() - 97,
                    MmContent->viewport()->mapToGlobal(caret.bottomLeft()).y() + 15);
    TFrmSpecial picker(this);
    picker.move(at);
    if (picker.exec() != QDialog::Accepted)
        return;
    // Inserted through the cursor, so the text lands at the caret and replaces the selection if
    // there is one.
    QTextCursor cursor = MmContent->textCursor();
    cursor.insertText(picker.ChosenText());
    MmContent->setTextCursor(cursor);
}

void TFrmSMS::BtnSendListClick()
{
    if (isKt(FSessions.current()))
        return;
    const QPoint corner = BtnSend->mapToGlobal(QPoint(0, 0));
    TFrmSent list(FContext.ProgramFolder, addressbook::DigitsOrEmpty(EdSender->text()), settings(), this);
    list.move(corner.x() - 132, corner.y());
    if (list.exec() == QDialog::Accepted) {
        EdSender->setText(list.ChosenText());
        FSenderChosen = true;
    }
}

// --- recipients ---

bool TFrmSMS::AddRecipient(const QString &name, const QString &number)
{
    // The qualified name reaches the free function; the plain one would mean this method. The new
    // recipient is then at the back, and its name is cut to 20 bytes. The grid isn't redrawn here,
    // so a caller can add several and call RefreshRecipients once.
    if (!messaging::AddRecipient(FRecipients, name, number, FPersons))
        return false;
    FRecipients.back().name = text::cutToBytes(FRecipients.back().name, 20);
    MmContentChange();
    return true;
}

// Rebuilds the grid from FRecipients and drops the marks. FRefreshing stays true throughout, or
// HygDataEdited would take the texts set here for user input and change FRecipients.
void TFrmSMS::RefreshRecipients()
{
    FRefreshing = true;
    // toInt gives 0 for an unreadable field, and at least one row is kept. With 3 recipients and
    // 10 in the field there are 10 rows; the 7 blank ones are there for typing in new numbers.
    const int rows = std::max<int>(int(FRecipients.size()), EdRows->text().toInt());
    HygData->clearContents();
    HygData->setRowCount(std::max(rows, 1));
    QIcon remove;
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_CLOSE_ON"), remove);
    for (int row = 0; row < HygData->rowCount(); ++row) {
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem;
            item->setFlags(column == ColNumber ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                               : Qt::ItemIsEnabled);
            HygData->setItem(row, column, item);
        }
        if (row < int(FRecipients.size())) {
            HygData->item(row, ColName)->setText(FRecipients[size_t(row)].name);
            HygData->item(row, ColNumber)->setText(FormatPhoneNumber(FRecipients[size_t(row)].number));
            HygData->item(row, ColDelete)->setIcon(remove);
        }
    }
    {
        const QSignalBlocker block(CheckAll);
        CheckAll->setChecked(false);
    }
    SetRowMarked(HygData, 0, false);
    LblCapture->setText(FRecipients.empty() ? QStringLiteral("받는 사람:")
                                            : QStringLiteral("받는 사람: %1명").arg(FRecipients.size()));
    if (!FRecipients.empty())
        HygData->setCurrentCell(int(FRecipients.size()) - 1, ColNumber);
    HygData->viewport()->update();
    FRefreshing = false;
}

void TFrmSMS::HygDataEdited(QTableWidgetItem *item)
{
    if (FRefreshing || item->column() != ColNumber)
        return;
    const int row = item->row();
    const QString typed = item->text();
    if (row >= int(FRecipients.size())) {
        // The grid is inside its own edit handling: its rows are updated in place, not rebuilt.
        FRefreshing = true;
        // The new recipient goes to the first free row and not to the one typed in: with 3
        // recipients, a number typed in grid row 7 is cleared there and shown in row 3. A refused
        // number just disappears.
        item->setText(QString());
        if (AddRecipient(QString(), typed)) {
            const int at = int(FRecipients.size()) - 1;
            if (at >= HygData->rowCount())
                HygData->setRowCount(at + 1);
            for (int column = 0; column < 4; ++column)
                if (!HygData->item(at, column))
                    HygData->setItem(at, column, new QTableWidgetItem);
            HygData->item(at, ColName)->setText(FRecipients.back().name);
            HygData->item(at, ColNumber)->setText(FormatPhoneNumber(FRecipients.back().number));
            QIcon remove;
            LoadResourceImage(KindPng, QStringLiteral("IMAGE_CLOSE_ON"), remove);
            HygData->item(at, ColDelete)->setIcon(remove);
            LblCapture->setText(QStringLiteral("받는 사람: %1명").arg(FRecipients.size()));
        }
        FRefreshing = false;
        return;
    }
    // The name is looked up anew, as the old one belonged to the old number. The number is kept as
    // typed, cut to 20 bytes; it is checked only when BtnSendClick calls SplitSendNumbers.
    TRecipient &recipient = FRecipients[size_t(row)];
    recipient.number = text::cutToBytes(typed, 20);
    recipient.name = text::cutToBytes(addressbook::NameForPhone(recipient.number, FPersons), 20);
    FRefreshing = true;
    HygData->item(row, ColName)->setText(recipient.name);
    FRefreshing = false;
}

// A number still in the open cell editor isn't in FRecipients yet; finishing the edit passes it
// through HygDataEdited.
void TFrmSMS::CommitRecipientEdit()
{
    HygData->FinishEdit();
}

void TFrmSMS::HygDataClick(const QModelIndex &index)
{
    const int row = index.row();
    if (row < 0 || row >= int(FRecipients.size()))
        return;
    if (index.column() == ColMark) {
        // Marks count from 1, so grid row 0 has mark 1. When a mark goes, the check box is
        // unticked silently, because its handler would clear the other marks too.
        const bool marked = !RowMarked(HygData, row + 1);
        SetRowMarked(HygData, row + 1, marked);
        if (!marked) {
            const QSignalBlocker block(CheckAll);
            CheckAll->setChecked(false);
        }
        HygData->viewport()->update();
    } else if (index.column() == ColDelete) {
        FRecipients.erase(FRecipients.begin() + row);
        // The recipient is gone at once, but the grid is rebuilt only after the click has been
        // dealt with: RefreshRecipients deletes the cells, among them the one just clicked.
        QMetaObject::invokeMethod(
            this,
            [this] {
                RefreshRecipients();
                MmContentChange();
            },
            Qt::QueuedConnection);
    } else if (index.column() == ColName && FRecipients[size_t(row)].name.isEmpty()) {
        const QString number = FRecipients[size_t(row)].number;
        QMetaObject::invokeMethod(
            this,
            [this, number] {
                QString name;
                AddToAddressBook(number, name);
            },
            Qt::QueuedConnection);
    }
}

// The name title sorts FRecipients itself, so rows and indexes stay equal, and flips the direction
// for the next click. The delete title marks the recipients through CheckAll and leaves the
// question to BtnTakeDelClick, so nothing goes without a Yes.
void TFrmSMS::HygDataTitleClick(int column)
{
    if (column == ColName) {
        const int direction = FNameDirection;
        std::stable_sort(FRecipients.begin(), FRecipients.end(),
                         [direction](const TRecipient &a, const TRecipient &b) {
                             return CompareNames(a.name, b.name, direction) < 0;
                         });
        RefreshRecipients();
        FNameDirection = -direction;
    } else if (column == ColDelete) {
        CheckAll->setChecked(true);
        BtnTakeDelClick();
    }
}

void TFrmSMS::BtnTakeDelClick()
{
    const QList<int> rows = RowsToDelete(HygData, int(FRecipients.size()));
    if (rows.isEmpty())
        return;
    const QString question = rows.size() == 1
                                 ? QStringLiteral("'%1' 번호를 삭제하시겠습니까?")
                                       .arg(FormatPhoneNumber(FRecipients[size_t(rows.first() - 1)].number))
                                 : QStringLiteral("'번호 %1개'를 삭제하시겠습니까?").arg(rows.size());
    if (MessageBox::ask(this, question, WindowCaption,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) != QMessageBox::Yes) {
        for (int row = 0; row <= HygData->rowCount(); ++row)
            SetRowMarked(HygData, row, false);
        const QSignalBlocker block(CheckAll);
        CheckAll->setChecked(false);
        HygData->viewport()->update();
        MmContentChange();
        return;
    }
    // Backwards, so that the indexes still to come stay valid: marks 1, 2 and 4 erase 3, 1 and 0.
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        FRecipients.erase(FRecipients.begin() + (rows.at(i) - 1));
    RefreshRecipients();
    MmContentChange();
}

// Settles the number of rows: unreadable input becomes 10, a number below the count of recipients
// is raised to it, and one above MaxBatchNumbers is brought down after a message. With 6
// recipients, "4" becomes 6. RefreshRecipients reads the result from EdRows, so the field has to
// be written before that call.
void TFrmSMS::BtnRowsClick()
{
    bool ok = false;
    int value = EdRows->text().toInt(&ok);
    if (!ok)
        value = 10;
    if (int(FRecipients.size()) >= value) {
        value = int(FRecipients.size());
        EdRows->setText(QString::number(value));
    }
    if (value > MaxBatchNumbers) {
        MessageBox::information(this, QStringLiteral("최대 10개까지 동시전송이 가능합니다."), WindowCaption);
        EdRows->setText(QStringLiteral("10"));
        value = MaxBatchNumbers;
    }
    EdRows->setText(QString::number(value));
    RefreshRecipients();
}

// The drag carries only the name of its source; the entry or contact is asked of the panel it came
// from and used at once. A group is left whole to MenuAddClick. The grid is redrawn only if
// something was added.
void TFrmSMS::HygDataDrop(const QString &source)
{
    if (source == DragFromSent) {
        if (const THistoryEntry *entry = PnlSent->DraggedEntry())
            if (PnlSent->AddFromHistory(*entry) > 0)
                RefreshRecipients();
    } else if (source == DragFromContact) {
        if (const addressbook::TPersonRec *person = PnlAddress->DraggedContact())
            if (AddRecipient(person->name, person->mobile))
                RefreshRecipients();
    } else if (source == DragFromGroup) {
        PnlAddress->MenuAddClick();
    }
}

// --- the address book ---

bool TFrmSMS::AddToAddressBook(const QString &number, QString &name)
{
    // On false the recipients and the file are left alone. Otherwise the new name goes to the
    // recipients with the same digits before the contacts are saved and the window is refreshed.
    if (!PnlAddress->AddToAddressBook(number, name))
        return false;
    for (TRecipient &recipient : FRecipients)
        if (recipient.number == addressbook::DigitsOnly(number))
            recipient.name = text::cutToBytes(name, 20);
    SaveContactsAndRefresh(true);
    return true;
}

// A failed write is only reported; the contacts in memory still give the recipients their names.
// The selection handler is off around SelectTab because reloading the sent panel moves its current
// row, and that mustn't be taken for a click on a nameless entry.
void TFrmSMS::SaveContactsAndRefresh(bool write)
{
    if (write) {
        try {
            addressbook::SavePersonFile(FContext.ProgramFolder, FPersons);
        } catch (const addressbook::StoreError &error) {
            MessageBox::warning(this, error.message(), WindowCaption);
        }
    }
    for (TRecipient &recipient : FRecipients)
        recipient.name = text::cutToBytes(addressbook::NameForPhone(recipient.number, FPersons), 20);
    PnlSent->SetSelectionHandlerAttached(false);
    RefreshRecipients();
    SelectTab(MDTabSet->currentIndex());
    PnlSent->SetSelectionHandlerAttached(true);
}

void TFrmSMS::BtnAddrClick()
{
    // An unset callback or a false result ends it here, with groups and names as they were.
    if (!FContext.openAddressBook || !FContext.openAddressBook())
        return;
    PnlAddress->FillGroupTree();
    SaveContactsAndRefresh(false);
}

// The sent tab rereads its history each time it is selected. The menu and its opening tab are
// raised last: the panels reach from 490 to 962 and the menu begins at 804, so raising a panel
// would otherwise cover them.
void TFrmSMS::SelectTab(int index)
{
    if (index == TabSent) {
        PnlSent->ReloadHistory();
        PnlSent->show();
        PnlSent->raise();
        PnlAddress->hide();
    } else {
        PnlAddress->show();
        PnlAddress->raise();
        PnlSent->hide();
    }
    if (PnlMenu && PnlMenu->isVisible())
        PnlMenu->raise();
    if (PnlOpen)
        PnlOpen->raise();
}

// --- sessions ---

void TFrmSMS::OpenAccountSettings(int tab)
{
    FAccountWindowOpen = true;
    const bool ok = FContext.openAccountSettings && FContext.openAccountSettings(tab);
    FAccountWindowOpen = false;
    FSessions.accountWindowClosed();
    InstallSessionHandlers();
    TSettings &s = settings();
    if (EdSender->text().isEmpty() && !s.CellPhone.isEmpty())
        EdSender->setText(FormatPhoneNumber(s.CellPhone));
    if (ok)
        PnlAddress->FillMembers(PnlAddress->FilterKey(), 0);
}

void TFrmSMS::BtnConfigureClick()
{
    OpenAccountSettings(1);
}

void TFrmSMS::BtnConnectClick()
{
    FSessions.connectNext();
}

void TFrmSMS::ConnectionStarting(TSMSObj *session)
{
    SetStatus(0, QStringLiteral("[%1] 남은 문자: 0").arg(session->ProviderName()));
    ShowProgress(this, QStringLiteral("'%1 서버'에 접속중").arg(session->ProviderName()), 0, 0);
}

void TFrmSMS::AskForAccount()
{
    MessageBox::warning(this, QStringLiteral("무료문자 계정을 입력하세요."), WindowCaption);
    OpenAccountSettings(1);
}

void TFrmSMS::SessionAlarm(TSMSObj *session, int count)
{
    FSessions.countReported(session, count);
}

void TFrmSMS::CountReported(TSMSObj *session)
{
    EdSender->setReadOnly(isKt(session));
    // The account's own number is offered as the sender, except over one the operator typed or
    // chose for a send that this log-in serves (KT always sends with the page's own).
    const bool sendServed = !FPendingText.isEmpty() || session->State() == providers::TSMSState::Sending ||
                            FSessions.sendPendingOn(session);
    const bool keepChosen = FSenderChosen && sendServed && !EdSender->text().isEmpty();
    if (!session->SendPhoneNum().isEmpty() && (isKt(session) || !keepChosen))
        EdSender->setText(FormatPhoneNumber(session->SendPhoneNum()));
}

void TFrmSMS::SendFinished(TSMSObj *session)
{
    SetStatus(0, QStringLiteral("[%1] 남은 문자: %2")
                     .arg(session->ProviderName())
                     .arg(std::max<qsizetype>(0, session->iAvailable() - FBatch.size())));
    SetStatus(1, QStringLiteral("문자 전송 완료(%1)").arg(FClock.now().toString(QStringLiteral("hh:mm"))));
    SendCompleted();
}

void TFrmSMS::LoggedIn(TSMSObj *session, int count)
{
    CloseProgress();
    SetStatus(0, QStringLiteral("[%1] 남은 문자: %2").arg(session->ProviderName()).arg(count));
    SetStatus(1, QStringLiteral("무료 문자 접속 완료"));
    MmContentChange(); // the byte limit follows the session
}

void TFrmSMS::NothingLeft(TSMSObj *session)
{
    // Nothing can be sent through it: the user is told, and a waiting send stays waiting.
    const QString text =
        QStringLiteral("%1: '%2' 남은 무료 문자가 없습니다.").arg(session->DisplayName(), session->UserId());
    SetStatus(1, text);
    if (!FAccountWindowOpen)
        QMetaObject::invokeMethod(
            this, [this, text] { MessageBox::warning(this, text, WindowCaption); }, Qt::QueuedConnection);
}

bool TFrmSMS::SendWaiting() const
{
    return !FPendingText.isEmpty();
}

void TFrmSMS::PressSend()
{
    BtnSendClick();
}

void TFrmSMS::NoAccountLeft()
{
    PopupMessage(QStringLiteral("보낼 수있는 무료 문자 계정이 없습니다."));
}

void TFrmSMS::BringToFront()
{
    raise();
    activateWindow();
}

void TFrmSMS::EndCurrentSession()
{
    FSessions.endCurrent();
}

void TFrmSMS::CheckCurrentSession()
{
    FSessions.checkCurrent();
}

void TFrmSMS::TestConnecting(TSMSObj *session)
{
    FSessions.testConnecting(session);
}

void TFrmSMS::EndFailedSession(TSMSObj *session, const QString &failure)
{
    FSessions.endFailed(session, failure);
}

void TFrmSMS::SessionClose(TSMSObj *session)
{
    FSessions.closed(session);
}

void TFrmSMS::SessionStatus(TSMSObj *session, const QString &text)
{
    if (FSessions.testedInAccountWindow(session))
        return; // the account window's status bar shows it
    if (text.isEmpty() && StatusText(1) == QStringLiteral("무료 문자 접속 완료"))
        return;
    SetStatus(1, text);
}

void TFrmSMS::SessionError(TSMSObj *session, const QString &text)
{
    // A test connection of the open account window fails there only.
    if (FSessions.testedInAccountWindow(session))
        return;
    CloseProgress();
    SessionStatus(session, text);
    FSessions.failed(session);
    // The account window, when open, shows the failure itself: one window, one box.
    if (FAccountWindowOpen)
        return;
    // The box and the account window run event loops of their own: they open once the session's
    // handler has returned, never inside it.
    QPointer<TSMSObj> failed(session);
    QMetaObject::invokeMethod(
        this,
        [this, text, session = failed] {
            if (FDestroying || FAccountWindowOpen)
                return;
            MessageBox::warning(this, text, WindowCaption);
            // The failed session's browser has been read: it goes before the account window
            // opens (the identity check keeps it, since the user acts there).
            if (!FAccountWindowOpen && FSessions.endFailed(session, text)) {
                BringToFront();
                OpenAccountSettings(1);
            }
        },
        Qt::QueuedConnection);
}

void TFrmSMS::BtnSendClick()
{
    FPendingText = MmContent->toPlainText();
    const int press = ++FSendPresses;
    if (FSessions.prepare() != TAccountSessions::Readiness::Ready || FSendPresses != press)
        return; // connecting, or the log-in it found has pressed send itself
    if (!FSessions.current()) {
        // Every account failed or the settings window ended the session: start over.
        FSessions.startOver();
        return;
    }
    if (EdSender->text().isEmpty()) {
        MessageBox::warning(this, QStringLiteral("보내는 번호를 입력하세요."), WindowCaption);
        EdSender->setFocus();
        return;
    }
    CommitRecipientEdit();
    if (FSessions.awaitLogIn())
        return; // the log-in's count sends
    const TSendNumbers numbers = SplitSendNumbers(FRecipients);
    if (numbers.valid.size() > MaxBatchNumbers) {
        MessageBox::information(this, QStringLiteral("최대 10개까지 동시전송이 가능합니다."), WindowCaption);
        return;
    }
    if (!numbers.invalid.isEmpty())
        MessageBox::warning(this,
                            QStringLiteral("'%1' -> 잘못된 전화번호입니다.\r\n다시 확인하시기 바랍니다.")
                                .arg(numbers.invalid.join(QStringLiteral(", "))),
                            WindowCaption);
    if (numbers.valid.isEmpty()) {
        MessageBox::information(this, QStringLiteral("보낼 번호가 없어 문자전송을 취소합니다."),
                                WindowCaption);
        return;
    }
    // Line breaks go as LF: the sessions whose carrier editors take HTML write the text escaped,
    // each line break as "<br>", themselves; a "<br>" written here would arrive as four characters.
    SendBatch(numbers.valid, EdSender->text(), FitMessage(MmContent->toPlainText(), MessageLimit()));
}

void TFrmSMS::SendBatch(const QStringList &numbers, const QString &sender, const QString &text)
{
    FBatch = numbers;
    FPendingSender = addressbook::DigitsOnly(sender);
    FPendingText = text;
    ShowProgress(this, QStringLiteral("문자를 발송합니다..."), 0, 0);
    TSMSObj *session = FSessions.current();
    if (isKt(session))
        session->Send(FBatch, FPendingText);
    else
        session->SendFrom(FBatch, FPendingSender, FPendingText);
}

void TFrmSMS::SendCompleted()
{
    CloseProgress();
    // The record of the message does not depend on the sender list, nor the other way round.
    QStringList failures;
    try {
        WriteHistory(FContext.ProgramFolder, HistoryFolderName, FBatch.value(0), FClock.now(), FPendingText,
                     FBatch);
    } catch (const HistoryError &error) {
        failures << error.message();
    }
    try {
        AddSender(FContext.ProgramFolder, FPendingSender);
    } catch (const HistoryError &error) {
        failures << error.message();
    }
    // The boxes have event loops of their own: they open once the session's handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, failures] {
            if (FDestroying)
                return;
            MessageBox::information(this, QStringLiteral("문자발송이 완료되었습니다."), WindowCaption);
            for (const QString &failure : failures)
                MessageBox::warning(this, failure, WindowCaption);
        },
        Qt::QueuedConnection);
    MDTabSet->setCurrentIndex(TabSent);
    SelectTab(TabSent);
    MmContent->clear();
    FRecipients.clear();
    RefreshRecipients();
    MmContentChange();
    FPendingText.clear();
}

// --- clock, pop-ups and keys ---

void TFrmSMS::TmrAppTimer()
{
    // Stopped during the tick and restarted at its end, so that ticks can't overlap. Once the main
    // window is gone it stays stopped and the application is asked to quit; an unset callback
    // counts as alive.
    TmrApp->stop();
    if (FContext.mainWindowAlive && !FContext.mainWindowAlive()) {
        if (FContext.quitApplication)
            FContext.quitApplication();
        return;
    }
    const QDateTime now = FClock.now();
    const QString shown =
        QLocale(QLocale::Korean, QLocale::SouthKorea).toString(now, QStringLiteral("MM월 dd일 AP hh:mm "));
    if (StatusText(2) != shown)
        SetStatus(2, shown);
    TmrApp->start();
}

void TFrmSMS::PopupMessage(const QString &text)
{
    for (TShowData &slot : FPopups)
        if (slot.window && slot.text == text) {
            slot.window->raise();
            return;
        }
    // The slots are used in rotation, so a new pop-up replaces the oldest: the one with count
    // PopupSlots takes slot 0 again. If that window is already gone the pointer is null, and
    // deleting it does nothing.
    const int slot = FPopupCount % PopupSlots;
    delete FPopups[size_t(slot)].window.data();
    auto *popup = new TFrmHi(nullptr);
    popup->SetOwner(this, slot, &TFrmSMS::HiCloseRequest);
    popup->ShowText(text, true);
    const QRect area = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1024, 768);
    if (FPopupCount == 0) {
        popup->move(area.center() - QPoint(popup->width() / 2, popup->height() / 2));
    } else {
        // bounded(n) gives 0 to n - 1 and needs n above 0, hence the minimum of 1. An area 1000
        // wide and a pop-up of 300 give 0 to 699, so the pop-up stays inside the screen.
        const int spanX = std::max(1, area.width() - popup->width());
        const int spanY = std::max(1, area.height() - popup->height());
        popup->move(area.left() + int(QRandomGenerator::global()->bounded(spanX)),
                    area.top() + int(QRandomGenerator::global()->bounded(spanY)));
    }
    popup->show();
    FPopups[size_t(slot)] = {popup, text};
    ++FPopupCount;
}

void TFrmSMS::HiCloseRequest(qint32 slot)
{
    // Put off because the request comes from the pop-up, which shouldn't be deleted while its own
    // code is running. With the window as context, the call is dropped if the window goes first.
    QTimer::singleShot(FContext.popupCloseDelayMs, this, [this, slot] {
        if (slot < 0 || slot >= PopupSlots)
            return;
        delete FPopups[size_t(slot)].window.data();
        FPopups[size_t(slot)] = {};
    });
}

QList<TFrmHi *> TFrmSMS::Popups() const
{
    QList<TFrmHi *> open;
    for (const TShowData &slot : FPopups)
        if (slot.window)
            open << slot.window.data();
    return open;
}

bool TFrmSMS::HookKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return TFrameWindow::HookKeyPress(event);
    // One Esc closes one thing: the search results, else the suggestions, else the window. The
    // window is only hidden, so its message and recipients are still there when it is shown again.
    if (!PnlSent->CloseSearchList() && !PnlAddress->CloseSuggestions())
        hide();
    return true;
}

bool TFrmSMS::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == HygData->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Moves have to
            // be accepted as well as the entry, or the grid could refuse the drop; returning true
            // keeps its own handling out.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasFormat(RecipientDragFormat)) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->mimeData()->hasFormat(RecipientDragFormat)) {
                drop->acceptProposedAction();
                HygDataDrop(QString::fromUtf8(drop->mimeData()->data(RecipientDragFormat)));
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            const QModelIndex index =
                HygData->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            const bool hand =
                index.isValid() && index.column() == ColDelete && index.row() < int(FRecipients.size());
            HygData->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
            break;
        }
        default:
            break;
        }
    }
    return TFrameWindow::eventFilter(watched, event);
}

} // namespace hv::messaging
