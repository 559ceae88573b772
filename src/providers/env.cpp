#include "providers/env.h"

#include "addressbook/data.h"
#include "app/PhoneEdit.h"
#include "app/autostart.h"
#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/resources.h"
#include "app/services.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "providers/common.h"
#include "providers/smsobj.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>

namespace hv::providers {

namespace {

// The order must match the header labels and the widths set in the constructor. ColCount is the
// column of remaining messages, not the number of columns, which is 7.
enum Column { ColMark = 0, ColServer, ColId, ColPassword, ColCount, ColConnect, ColSite };
// Holds the real password on the item whose visible text is only asterisks. Qt::UserRole itself is
// used for the image name in the connect column.
constexpr int PasswordRole = Qt::UserRole + 1;

// Gives one asterisk per CP949 byte, not per character: "ab" gives two, and a single Hangul
// syllable also gives two.
QString masked(const QString &password)
{
    return QString(text::toCp949(password).size(), u'*');
}

// A row whose id and password the operator cleared holds no account any more: it shows nothing to
// connect or visit, and is not saved.
bool emptied(const TAccountRec &account)
{
    return account.id.isEmpty() && account.password.isEmpty();
}

// Column 1 picks one of the providers; column 3 edits the real password behind its mask.
class TCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() == ColServer) {
            auto *box = new QComboBox(parent);
            box->addItems(ProviderNames());
            // Picking a provider is an edit at once.
            connect(box, &QComboBox::activated, box, [this, box] {
                // createEditor is const but emitting commitData is not, hence the cast. The box is
                // the context of the connection, so the connection ends with the editor.
                auto *self = const_cast<TCellDelegate *>(this);
                emit self->commitData(box);
            });
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // An empty cell stays empty until a provider is picked.
            box->setCurrentIndex(ProviderNames().indexOf(index.data().toString()));
            return;
        }
        // Loads the password from PasswordRole, because the item's text is the mask. The cast
        // relies on the base class making a line edit for this column.
        if (index.column() == ColPassword) {
            static_cast<QLineEdit *>(editor)->setText(index.data(PasswordRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // A box with nothing picked has index -1 and writes nothing, so closing it untouched
            // raises no itemChanged.
            if (box->currentIndex() >= 0)
                model->setData(index, box->currentText());
            return;
        }
        // A typed password goes in as plain cell text. The itemChanged that follows leads to
        // HygSMSCellEdited, which stores it and has FillRow put the mask back.
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

TFrmSMSEnv::TFrmSMSEnv(const TSMSEnvContext &context, QWidget *parent, TSettings &settings)
    : TFrameWindow(parent, CloseButton), FContext(context), FSettings(settings)
{
    setWindowTitle(QStringLiteral("환경설정"));
    setModal(true);
    SetFrameColours(ColorFromNumber(AddressFrameColourNumber), ColorFromNumber(AddressClientColourNumber));
    resize(520, 400);

    MDTabSet = new QTabBar(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    const char *images[] = {"IMAGE_PERSON", "IMAGE_SMS_OUT", "IMAGE_GOOGLE"};
    const QString titles[] = {QStringLiteral("내정보"), QStringLiteral("무료문자 계정"),
                              QStringLiteral("구글 계정")};
    for (int i = 0; i < 3; ++i) {
        QIcon icon;
        LoadResourceImage(i == 2 ? KindIco : KindPng, QLatin1String(images[i]), icon);
        MDTabSet->addTab(icon, titles[i]);
    }
    MDTabSet->setGeometry(10, TitleBandHeight + 6, 500, 26);
    Pages = new QStackedWidget(this);
    Pages->setGeometry(10, TitleBandHeight + 34, 500, 290);

    // Own details.
    PnlMyInfo = new QWidget;
    auto label = [](QWidget *parent, const QString &text, int y) {
        auto *l = new QLabel(text, parent);
        l->setGeometry(10, y, 90, 22);
    };
    label(PnlMyInfo, QStringLiteral("전화번호"), 14);
    EdMyPhone = new TPhoneEdit(PnlMyInfo);
    EdMyPhone->setObjectName(QStringLiteral("EdMyPhone"));
    EdMyPhone->setGeometry(100, 14, 160, 22);
    label(PnlMyInfo, QStringLiteral("휴대폰"), 44);
    EdCell = new TPhoneEdit(PnlMyInfo);
    EdCell->setObjectName(QStringLiteral("EdCell"));
    EdCell->setGeometry(100, 44, 160, 22);
    label(PnlMyInfo, QStringLiteral("주소"), 74);
    EdAddress = new QLineEdit(PnlMyInfo);
    EdAddress->setObjectName(QStringLiteral("EdAddress"));
    EdAddress->setGeometry(100, 74, 300, 22);
    BtnMap = new QPushButton(QStringLiteral("약도"), PnlMyInfo);
    BtnMap->setObjectName(QStringLiteral("BtnMap"));
    BtnMap->setGeometry(406, 73, 70, 24);
    ChkWindow = new QCheckBox(QStringLiteral("컴퓨터를 시작할 때 자동실행"), PnlMyInfo);
    ChkWindow->setObjectName(QStringLiteral("ChkWindow"));
    ChkWindow->setGeometry(100, 108, 300, 22);
    Pages->addWidget(PnlMyInfo);

    // Accounts.
    PnlSMS = new QWidget;
    CheckAll = new QCheckBox(PnlSMS);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->setGeometry(10, 4, 20, 22);
    BtnDel = new QPushButton(QStringLiteral("삭제"), PnlSMS);
    BtnDel->setObjectName(QStringLiteral("BtnDel"));
    BtnDel->setGeometry(340, 2, 70, 24);
    BtnAdd = new QPushButton(QStringLiteral("행추가"), PnlSMS);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnAdd->setGeometry(420, 2, 70, 24);
    HygSMS = new QTableWidget(PnlSMS);
    HygSMS->setObjectName(QStringLiteral("HygSMS"));
    HygSMS->setGeometry(0, 30, 500, 230);
    HygSMS->setColumnCount(7);
    HygSMS->setHorizontalHeaderLabels({QString(), QStringLiteral("서버"), QStringLiteral("아이디"),
                                       QStringLiteral("비밀번호"), QStringLiteral("남은문자"),
                                       QStringLiteral("접속"), QStringLiteral("사이트")});
    HygSMS->verticalHeader()->hide();
    HygSMS->verticalHeader()->setDefaultSectionSize(25);
    HygSMS->horizontalHeader()->setFixedHeight(28);
    const int widths[] = {29, 137, 80, 80, 60, 50, 50};
    for (int c = 0; c < 7; ++c)
        HygSMS->setColumnWidth(c, widths[c]);
    HygSMS->setItemDelegate(new TCellDelegate(HygSMS));
    auto *marks = new TMarkDelegate(HygSMS);
    HygSMS->setItemDelegateForColumn(ColMark, marks);
    HygSMS->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    HygSMS->setSelectionMode(QAbstractItemView::SingleSelection);
    HygSMS->installEventFilter(this);
    HygSMS->viewport()->installEventFilter(this);
    HygSMS->viewport()->setMouseTracking(true);
    StatusBar = new QLabel(PnlSMS);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setGeometry(0, 264, 500, 22);
    Pages->addWidget(PnlSMS);

    // Google account.
    PnlGoogle = new QWidget;
    label(PnlGoogle, QStringLiteral("아이디"), 14);
    EdGoogle = new QLineEdit(PnlGoogle);
    EdGoogle->setObjectName(QStringLiteral("EdGoogle"));
    EdGoogle->setGeometry(100, 14, 200, 22);
    label(PnlGoogle, QStringLiteral("비밀번호"), 44);
    EdGooglePw = new QLineEdit(PnlGoogle);
    EdGooglePw->setObjectName(QStringLiteral("EdGooglePw"));
    EdGooglePw->setEchoMode(QLineEdit::Password);
    EdGooglePw->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"

    EdGooglePw->setGeometry(100, 44, 200, 22);
    Pages->addWidget(PnlGoogle);

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(435, 365, 75, 25);
    QIcon ok;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_OK"), ok))
        BtnOk->setIcon(ok);

    Timer = new QTimer(this);
    Timer->setInterval(1000);

    // Fields from the shared settings.
    if (!FSettings.MyPhone.isEmpty())
        EdMyPhone->setText(FormatPhoneNumber(FSettings.MyPhone));
    if (!FSettings.CellPhone.isEmpty())
        EdCell->setText(FormatPhoneNumber(FSettings.CellPhone));
    EdAddress->setText(FSettings.Address);
    BtnMap->setEnabled(!FSettings.Address.isEmpty());
    ChkWindow->setChecked(FSettings.AutoExe);
    EdGoogle->setText(FSettings.GoogleId);
    EdGooglePw->setText(FSettings.GooglePw);
    InstallFocusColours({EdMyPhone, EdAddress, EdGoogle, EdGooglePw});
    EdCell->installEventFilter(this);

    for (const TAccountRec &account : FSettings.Accounts)
        FAccounts.append({false, account});
    FillGrid();

    for (TSMSObj *session : FContext.Sessions) {
        FHandlers << connect(session, &TSMSObj::OnAlarm, this, &TFrmSMSEnv::AccountAlarm)
                  << connect(session, &TSMSObj::OnClose, this, &TFrmSMSEnv::AccountClose)
                  << connect(session, &TSMSObj::OnStatus, this, &TFrmSMSEnv::AccountStatus)
                  << connect(session, &TSMSObj::OnError, this, &TFrmSMSEnv::AccountError);
    }

    connect(MDTabSet, &QTabBar::currentChanged, this, &TFrmSMSEnv::MDTabSetTabSelected);
    connect(HygSMS, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!FFilling)
            HygSMSCellEdited(item->row() + 1, item->column());
    });
    connect(HygSMS, &QTableWidget::cellClicked, this,
            [this](int row, int column) { HygSMSSelectCell(row + 1, column); });
    connect(marks, &TMarkDelegate::markToggled, this, [this](int, bool marked) {
        if (!marked) {
            const QSignalBlocker block(CheckAll);
            CheckAll->setChecked(false);
        }
    });
    connect(CheckAll, &QCheckBox::clicked, this, &TFrmSMSEnv::CheckAllClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TFrmSMSEnv::BtnAddClick);
    connect(BtnDel, &QPushButton::clicked, this, &TFrmSMSEnv::BtnDelClick);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmSMSEnv::BtnOkClick);
    connect(BtnMap, &QPushButton::clicked, this, &TFrmSMSEnv::BtnMapClick);
    connect(EdAddress, &QLineEdit::textChanged, this, &TFrmSMSEnv::EdAddressChange);
    connect(Timer, &QTimer::timeout, this, &TFrmSMSEnv::TimerTimer);
    SelectTab(0);
}

// Cuts the session connections while the fields and widgets that the Account slots use still
// exist.
TFrmSMSEnv::~TFrmSMSEnv()
{
    for (const QMetaObject::Connection &c : std::as_const(FHandlers))
        disconnect(c);
}

// Setting the tab that is already current emits no currentChanged, as with tab 0 at the end of the
// constructor, so the handler is also called directly. On a real change it runs twice with the
// same result.
void TFrmSMSEnv::SelectTab(int index)
{
    MDTabSet->setCurrentIndex(index);
    MDTabSetTabSelected(index);
}

void TFrmSMSEnv::MDTabSetTabSelected(int index)
{
    Pages->setCurrentIndex(index);
    // Hangul input is asked for only on the first tab, where the address is typed; the other two
    // take ids and passwords.
    SetHangulInput(this, index == 0);
}

// Redraws the whole grid from FAccounts. The grid can have more rows than there are accounts, and
// those are cleared, so text typed into a row that never became an account is lost here. FFilling
// is simply false at the end, so do not call this from inside another fill.
void TFrmSMSEnv::FillGrid()
{
    FFilling = true;
    SetGridRowCount(HygSMS, 2, FAccounts.size());
    for (int gridRow = 1; gridRow <= HygSMS->rowCount(); ++gridRow) {
        if (gridRow <= FAccounts.size())
            FillRow(gridRow);
        else
            ClearGridRow(HygSMS, gridRow);
    }
    // FillRow has done this for account rows; this pass also covers the items in the empty rows.
    for (int row = 0; row < HygSMS->rowCount(); ++row)
        for (int c : {ColMark, ColCount, ColConnect, ColSite})
            if (QTableWidgetItem *item = HygSMS->item(row, c))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    HygSMS->setCurrentCell(0, ColServer);
    BtnDel->setEnabled(!FAccounts.isEmpty());
    CheckAll->setEnabled(!FAccounts.isEmpty());
    FitGridColumn(HygSMS, 6, ColServer, 137);
    FFilling = false;
}

void TFrmSMSEnv::FillRow(int gridRow)
{
    const bool filling = FFilling;
    FFilling = true;
    const TEntry &entry = FAccounts.at(gridRow - 1);
    const int row = gridRow - 1;
    auto cell = [this, row](int column) {
        QTableWidgetItem *item = HygSMS->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            HygSMS->setItem(row, column, item);
        }
        return item;
    };
    cell(ColServer)->setText(ProviderNameOf(entry.Account.type));
    cell(ColId)->setText(entry.Account.id);
    cell(ColPassword)->setText(masked(entry.Account.password));
    cell(ColPassword)->setData(PasswordRole, entry.Account.password);
    TSMSObj *session = entry.Account.session;
    const int available = session ? session->iAvailable() : 0;
    const bool connected = entry.Account.state == TAccountState::Connected;
    const bool empty = emptied(entry.Account);
    cell(ColCount)->setText(!empty && (connected || (available > 0 && !entry.Account.id.isEmpty()))
                                ? QString::number(available)
                                : QStringLiteral("-"));
    if (empty) {
        for (int c : {ColConnect, ColSite}) {
            cell(c)->setData(Qt::DecorationRole, QVariant());
            cell(c)->setData(Qt::UserRole, QVariant());
        }
    } else {
        const QString image = connected          ? QStringLiteral("IMAGE_CONNECT")
                              : entry.Connecting ? QStringLiteral("IMAGE_CONNECTING")
                                                 : QStringLiteral("IMAGE_DISCONNECT");
        QPixmap picture;
        LoadResourceImage(KindPng, image, picture);
        cell(ColConnect)->setData(Qt::DecorationRole, picture);
        cell(ColConnect)->setData(Qt::UserRole, image);
        QPixmap site;
        LoadResourceImage(KindPng, QStringLiteral("IMAGE_VISIT_SITE"), site);
        cell(ColSite)->setData(Qt::DecorationRole, site);
    }
    cell(ColMark);
    for (int c : {ColMark, ColCount, ColConnect, ColSite})
        cell(c)->setFlags(cell(c)->flags() & ~Qt::ItemIsEditable);
    FFilling = filling;
}

void TFrmSMSEnv::HygSMSCellEdited(int gridRow, int column)
{
    const int row = gridRow - 1;
    const auto text = [this, row](int c) {
        const QTableWidgetItem *item = HygSMS->item(row, c);
        return item ? item->text().trimmed() : QString();
    };
    const QString value = text(column);
    // Clearing the id or the password of an account empties it; other empty cells change nothing.
    const bool clears = gridRow <= FAccounts.size() && (column == ColId || column == ColPassword);
    if (value.isEmpty() && !clears)
        return;
    if (gridRow > FAccounts.size()) {
        const int type = ProviderNames().indexOf(text(ColServer));
        if (type < 0)
            return;
        for (const TEntry &entry : std::as_const(FAccounts))
            if (entry.Account.type == type) {
                // One account per provider: the typed row goes with the next fill.
                FillGrid();
                return;
            }
        TEntry entry;
        entry.Account.type = type;
        entry.Account.id = text::cutToBytes(text(ColId), 30);
        entry.Account.password = text::cutToBytes(text(ColPassword), 30);
        entry.Account.session = FContext.SessionForType ? FContext.SessionForType(type) : nullptr;
        FAccounts.append(entry);
        FillGrid();
        return;
    }
    TAccountRec &account = FAccounts[row].Account;
    switch (column) {
    case ColServer: {
        const int type = ProviderNames().indexOf(value);
        if (type >= 0) {
            account.type = type;
            account.session = FContext.SessionForType ? FContext.SessionForType(type) : nullptr;
        }
        break;
    }
    case ColId:
        account.id = text::cutToBytes(value, 30);
        break;
    case ColPassword:
        if (!value.startsWith(u'*'))
            account.password = text::cutToBytes(value, 30);
        break;
    default:
        return;
    }
    FillRow(gridRow);
}

// Pushes the text of an open cell editor into the model. That raises itemChanged at once, so
// HygSMSCellEdited has updated FAccounts before this returns. Without it, OK could save the list
// without the edit still in progress.
void TFrmSMSEnv::CommitCurrentCell()
{
    QWidget *editor = HygSMS->indexWidget(HygSMS->currentIndex());
    if (!editor)
        editor = HygSMS->focusWidget() != HygSMS ? HygSMS->focusWidget() : nullptr;
    if (editor && HygSMS->isAncestorOf(editor)) {
        HygSMS->itemDelegate()->setModelData(editor, HygSMS->model(), HygSMS->currentIndex());
        HygSMS->closePersistentEditor(HygSMS->currentItem());
        HygSMS->setFocus();
    }
}

void TFrmSMSEnv::HygSMSSelectCell(int gridRow, int column)
{
    if (gridRow > FAccounts.size())
        return;
    TEntry &entry = FAccounts[gridRow - 1];
    if (emptied(entry.Account))
        return; // nothing shows there to connect or visit
    if (column == ColConnect && entry.Account.state != TAccountState::Connected) {
        if (FConnectBusy && FConnectingProvider) {
            MessageBox::warning(
                this,
                QStringLiteral("현재 '%1' 사이트 접속중입니다.\r\n잠시후 접속시도해주시기 바랍니다.")
                    .arg(FConnectingProvider->ProviderName()),
                windowTitle());
            raise();
            return;
        }
        entry.Connecting = true;
        FillRow(gridRow);
        FFilling = true;
        HygSMS->item(gridRow - 1, ColCount)->setText(QStringLiteral("0"));
        FFilling = false;
        FConnectBusy = true;
        FConnectingProvider = entry.Account.session;
        if (FContext.StopCurrentConnection)
            FContext.StopCurrentConnection();
        if (!entry.Account.id.isEmpty() && entry.Account.session) {
            if (FContext.TestConnecting)
                FContext.TestConnecting(entry.Account.session);
            entry.Account.session->Connect(entry.Account.id, entry.Account.password);
        }
        return;
    }
    if (column == ColSite && FContext.Host)
        OpenBrowserWindow(FContext.Host, FSignUpBrowser, SignUpPage(entry.Account.type), true, false);
}

// The type is an index into ProviderNames. Types other than 0, 1 and 2 have no page here and give
// an empty string.
QString TFrmSMSEnv::SignUpPage(int type) const
{
    const Services &s = services();
    switch (type) {
    case 0:
        return QStringLiteral(
                   "https://%1/normal.do?serviceId=S_CERT0001&viewId=V_CERT0000&UP_CD=INIT&SiteCd=est")
            .arg(s.SktWebZoneHost);
    case 1:
        return QStringLiteral("https://%1/wamui/MemSelectMemberType.do?domainNameCd=2").arg(s.KtLoginHost);
    case 2:
        return QStringLiteral("http://%1/chol_sms_new.php?returl=cash").arg(s.ChollianMemberHost);
    }
    return {};
}

void TFrmSMSEnv::BtnAddClick()
{
    // The commit comes first because it may refill the grid, which sets the row count anew and
    // could take the added row away. The new row has no entry in FAccounts yet.
    CommitCurrentCell();
    AppendGridRow(HygSMS, ColServer);
}

void TFrmSMSEnv::CheckAllClick(bool on)
{
    // Marks account rows only; the empty rows below have nothing to delete.
    for (int gridRow = 1; gridRow <= FAccounts.size(); ++gridRow)
        SetRowMarked(HygSMS, gridRow, on);
    HygSMS->viewport()->update();
}

// Deletes the marked accounts, or the current one if none is marked. Marks on rows without an
// account do not count. The saved settings change only with OK.
void TFrmSMSEnv::BtnDelClick()
{
    QList<int> marked;
    for (int gridRow : MarkedRows(HygSMS))
        if (gridRow <= FAccounts.size())
            marked.append(gridRow);
    if (marked.isEmpty()) {
        const int current = HygSMS->currentRow() + 1;
        if (current < 1 || current > FAccounts.size())
            return;
        // Marks the row so that the user can see which account the question is about.
        SetRowMarked(HygSMS, current, true);
        marked.append(current);
    }
    const QString question = marked.size() == 1
                                 ? QStringLiteral("'%1 계정'을 삭제하시겠습니까?")
                                       .arg(HygSMS->item(marked.first() - 1, ColServer)->text())
                                 : QStringLiteral("'%1개 계정'을 삭제하시겠습니까?").arg(marked.size());
    if (MessageBox::ask(this, question, windowTitle(),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes) {
        // Goes from the last marked row to the first, so that a removal does not shift the rows
        // still to come. For rows 1 and 3, index 2 goes first and then index 0; the other way
        // round, the old row 3 would have moved to index 1.
        for (int i = marked.size() - 1; i >= 0; --i) {
            const int index = marked.at(i) - 1;
            if (TSMSObj *session = FAccounts.at(index).Account.session)
                session->Disconnect();
            FAccounts.removeAt(index);
        }
    }
    // Marks belong to grid rows, not to accounts, so they are cleared after any answer; otherwise
    // one could end up on an account that moved up.
    for (int gridRow = 1; gridRow <= HygSMS->rowCount(); ++gridRow)
        SetRowMarked(HygSMS, gridRow, false);
    CheckAll->setChecked(false);
    FillGrid();
}

// Accepts an empty field, or a number that starts with 01 and has at least nine digits. "0101234"
// is too short, and "021234567" has nine digits but the wrong start. A refused number brings the
// focus back to the field.
void TFrmSMSEnv::EdCellExit()
{
    const QString digits = addressbook::DigitsOnly(EdCell->text());
    if (EdCell->text().isEmpty() || (digits.startsWith(QStringLiteral("01")) && digits.size() >= 9)) {
        EdCell->setStyleSheet(QString());
        return;
    }
    MessageBox::warning(this, QStringLiteral("전화 번호 입력 오류입니다."), windowTitle());
    EdCell->setFocus();
}

void TFrmSMSEnv::EdAddressChange()
{
    BtnMap->setEnabled(!EdAddress->text().isEmpty());
    const QString word = QStringLiteral("직할시");
    if (EdAddress->text().contains(word)) {
        const int cursor = EdAddress->cursorPosition();
        QString text = EdAddress->text();
        // setText moves the cursor to the end, so its place is worked out first from the removed
        // words in front of it. In "부산직할시" with the cursor at 5, one word of 3 characters goes,
        // which leaves 2. The setText also calls this handler again, now with the word gone.
        const int before = text.left(cursor).count(word);
        text.remove(word);
        EdAddress->setText(text);
        EdAddress->setCursorPosition(qMax(0, cursor - before * word.size()));
    }
}

void TFrmSMSEnv::BtnMapClick()
{
    if (!FContext.Host)
        return;
    // Allows one new timer start for this request, also when the map window is already open and
    // its connections are reused.
    FMapStarted = false;
    const bool hadWindow = !FMapBrowser.isNull();
    OpenBrowserWindow(
        FContext.Host, FMapBrowser,
        QStringLiteral("http://%1/examples/maps/MissA/step1.php").arg(services().MapExampleHost), true,
        false);
    // Connects only when the window is new; a second connection to the same window would run the
    // handlers twice. DocumentComplete may come more than once per load, and FMapStarted lets only
    // the first start the timer.
    if (!hadWindow && FMapBrowser) {
        connect(FMapBrowser, &IBrowserWindow::DocumentComplete, this, [this] {
            if (!FMapStarted) {
                FMapStarted = true;
                Timer->start();
            }
        });
        connect(FMapBrowser, &IBrowserWindow::Quitted, this, [this] { FMapBrowser = nullptr; });
    }
}

void TFrmSMSEnv::TimerTimer()
{
    if (!FMapBrowser || FMapBrowser->Closed())
        return;
    // Stopped first so that the work is not repeated every second; it is started again below only
    // if the page did not take the address.
    Timer->stop();
    QString address = EdAddress->text().trimmed();
    const GeoPosition position = FContext.Geocode ? FContext.Geocode(address) : GeoPosition();
    // Changes the shared settings in memory without waiting for OK. A place that is not found
    // leaves the earlier coordinates standing.
    if (position.found()) {
        FSettings.Longitude = position.Longitude;
        FSettings.Latitude = position.Latitude;
        FSettings.X = position.X;
        FSettings.Y = position.Y;
    }
    const TDocument page = TopDocument(FMapBrowser);
    // The search script runs only once the address has been written into the page's field.
    if (!WriteValueById(page, QStringLiteral("q"), address) ||
        !RunPageScript(page, QStringLiteral("searchPosition('q');")).ok)
        Timer->start(); // the page is not ready yet: once more a second later
}

bool TFrmSMSEnv::CellEditorOpen() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus != HygSMS && HygSMS->isAncestorOf(focus);
}

void TFrmSMSEnv::BtnOkClick()
{
    // While an account cell is being edited, OK counts only when the pointer is on the button:
    // the button's Alt+O or Enter must not end the edit by saving everything. The last row's
    // password cell is exempt, as typing it is how an operator finishes.
    if (Pages->currentWidget() == PnlSMS && CellEditorOpen() &&
        !(HygSMS->currentColumn() == ColPassword && HygSMS->currentRow() == HygSMS->rowCount() - 1) &&
        !BtnOk->rect().contains(BtnOk->mapFromGlobal(QCursor::pos())))
        return;
    CommitCurrentCell();
    if (!EdMyPhone->text().isEmpty())
        FSettings.MyPhone = EdMyPhone->text();
    if (!EdCell->text().isEmpty())
        FSettings.CellPhone = EdCell->text();
    SettingsParts parts = SettingsPart::AutoExe | SettingsPart::Accounts | SettingsPart::GoogleAccount;
    if (!EdMyPhone->text().isEmpty())
        parts |= SettingsPart::MyPhone;
    if (!EdCell->text().isEmpty())
        parts |= SettingsPart::CellPhone;
    if (!EdAddress->text().isEmpty()) {
        FSettings.Address = EdAddress->text();
        const GeoPosition position = FContext.Geocode ? FContext.Geocode(FSettings.Address) : GeoPosition();
        FSettings.Longitude = position.Longitude;
        FSettings.Latitude = position.Latitude;
        FSettings.X = position.X;
        FSettings.Y = position.Y;
        parts |= SettingsPart::MyAddress;
    }
    FSettings.AutoExe = ChkWindow->isChecked();
    FSettings.Accounts.clear();
    for (const TEntry &entry : std::as_const(FAccounts))
        if (!entry.Account.id.isEmpty() && !entry.Account.password.isEmpty())
            FSettings.Accounts.append(entry.Account);
    FSettings.GoogleId = WithGoogleMailSuffix(EdGoogle->text());
    FSettings.GooglePw = EdGooglePw->text();

    QString error;
    if (!TSettingsFile(FContext.ProgramFolder).write(FSettings, parts, &error)) {
        MessageBox::warning(this, error, windowTitle());
        return;
    }
    SetAutostart(FSettings.AutoExe, FContext.ExecutablePath, FContext.AutostartConfigHome);
    try {
        addressbook::ReloadPersons(FContext.ProgramFolder, addressbook::Persons(), FSettings);
    } catch (const addressbook::StoreError &storeError) {
        MessageBox::warning(this, storeError.message(), windowTitle());
        addressbook::PersonFileDamageShown(FContext.ProgramFolder);
    }
    if (FContext.CheckCurrentConnection)
        FContext.CheckCurrentConnection();
    try {
        addressbook::EnsureOwnRecord(addressbook::PersonFilePath(FContext.ProgramFolder), FSettings.GoogleId,
                                     FSettings);
    } catch (const addressbook::StoreError &storeError) {
        MessageBox::warning(this, storeError.message(), windowTitle());
    }
    accept();
}

// Finds the row of a session as a list index from 0, or -1 if no account uses it. Callers add 1
// for FillRow.
int TFrmSMSEnv::EntryOf(TSMSObj *session) const
{
    for (int i = 0; i < FAccounts.size(); ++i)
        if (FAccounts.at(i).Account.session == session)
            return i;
    return -1;
}

void TFrmSMSEnv::AccountAlarm(TSMSObj *sender, int count)
{
    FConnectBusy = false;
    const int index = EntryOf(sender);
    if (index < 0)
        return;
    FAccounts[index].Account.state = TAccountState::Connected;
    FAccounts[index].Connecting = false;
    FillRow(index + 1);
    FFilling = true;
    HygSMS->item(index, ColCount)->setText(QString::number(count));
    FFilling = false;
    int total = 0;
    for (TSMSObj *session : FContext.Sessions)
        total += session->iAvailable();
    StatusBar->setText(QStringLiteral("전체 남은 문자: %1").arg(total));
}

void TFrmSMSEnv::AccountClose(TSMSObj *sender)
{
    // An ended session (the message window's, ended before a test connection) is connected no
    // more: its row can be tested again.
    const int index = EntryOf(sender);
    if (index >= 0 && FAccounts[index].Account.state == TAccountState::Connected) {
        FAccounts[index].Account.state = TAccountState::Closed;
        FillRow(index + 1);
    }
}

void TFrmSMSEnv::AccountStatus(TSMSObj *, const QString &text)
{
    StatusBar->setText(text.simplified()); // one line high: a reason of two lines shows on one
}

void TFrmSMSEnv::AccountError(TSMSObj *sender, const QString &text)
{
    // The box has an event loop of its own: it opens once the session's handler has returned.
    // Once it was shown, the failed session ends as the message window's own failures end (its
    // browser, the failure's page, goes while the operator corrects the row).
    QPointer<TFrmSMSEnv> self(this);
    QPointer<TSMSObj> failed(sender);
    QMetaObject::invokeMethod(
        this,
        [self, text, failed] {
            if (!self)
                return;
            MessageBox::warning(self, text, self->windowTitle());
            if (self && self->FContext.EndFailedConnection)
                self->FContext.EndFailedConnection(failed, text);
            if (self)
                self->raise();
        },
        Qt::QueuedConnection);
    StatusBar->setText(text.simplified());
    FConnectBusy = false;
    const int index = EntryOf(sender);
    if (index >= 0) {
        FAccounts[index].Connecting = false;
        // A failed session is connected no more.
        if (FAccounts[index].Account.state == TAccountState::Connected)
            FAccounts[index].Account.state = TAccountState::Closed;
        FillRow(index + 1);
    }
}

bool TFrmSMSEnv::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdCell && event->type() == QEvent::FocusOut)
        EdCellExit();
    if (watched == HygSMS && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const int row = HygSMS->currentRow(), column = HygSMS->currentColumn();
            if (column == ColServer)
                HygSMS->setCurrentCell(row, ColId);
            else if (row + 1 < HygSMS->rowCount())
                HygSMS->setCurrentCell(row + 1, ColServer);
            return true;
        }
    }
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    if (watched == HygSMS->viewport() && mouseEvent) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const int row = HygSMS->rowAt(mouse->position().toPoint().y());
            FDragRow = row >= 0 && row < FAccounts.size() ? row : -1;
            FPressPos = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            const int column = HygSMS->columnAt(mouse->position().toPoint().x());
            const int row = HygSMS->rowAt(mouse->position().toPoint().y());
            HygSMS->viewport()->setCursor((column == ColConnect || column == ColSite) && row >= 0 &&
                                                  row < FAccounts.size() && !emptied(FAccounts.at(row).Account)
                                              ? Qt::PointingHandCursor
                                              : Qt::ArrowCursor);
            break;
        }
        case QEvent::MouseButtonRelease: {
            const int row = HygSMS->rowAt(mouse->position().toPoint().y());
            const bool dragged = (mouse->position().toPoint() - FPressPos).manhattanLength() > 4;
            if (dragged && FDragRow >= 0 && row >= 0 && row < FAccounts.size() && row != FDragRow) {
                FAccounts.swapItemsAt(FDragRow, row);
                FDragRow = -1;
                FillGrid();
                return true;
            }
            FDragRow = -1;
            break;
        }
        default:
            break;
        }
    }
    return TFrameWindow::eventFilter(watched, event);
}

} // namespace hv::providers
