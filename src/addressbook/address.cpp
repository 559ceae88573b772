/*
 * Runs the address book window: a group tree, a row of initial-letter tabs, a contact grid with a
 * profile pane, and a search box. One session object holds the data being worked on, and the
 * widgets are refilled from it. A typical handler first commits an open cell editor, then has the
 * session change something or pick another view, and ends in ShowView or RefreshGrid. Session
 * failures arrive as StoreError and become message boxes. SaveAll hands the stores to the
 * session's save and accepts the dialog only when that succeeds. Services missing from the context
 * get defaults in the constructor, before the session and the controls that use them are made.
 */
#include "addressbook/address.h"

#include "addressbook/addname.h"
#include "addressbook/data.h"
#include "addressbook/grouptree.h"
#include "addressbook/membergrid.h"
#include "addressbook/setgroup.h"
#include "addressbook/xlstransfer.h"
#include "app/browser.h"
#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "app/uiutils.h"
#include "app/utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

namespace hv::addressbook {

const QString TFrmAddress::Caption = QStringLiteral("주소록");

namespace {

constexpr int ClientWidth = 1015;
constexpr int ClientHeight = 581;
constexpr int HeaderHeight = 28;
constexpr int RowHeight = 25;
constexpr int EdgeGrip = 5;
constexpr int MoveStripWidth = 45;
constexpr int MoveStripHeight = 17;
constexpr int TreeLeftColour = 15269882;
const QString ImportFilter = QStringLiteral("주소록 XLS 파일 (*.xls)");

// One width per grid column, in the order of the column numbers. The array takes its size from
// MemberColumnCount, so a column added there without a width here starts at 0 and stays invisible
// unless buildControls widens it.
const int ColumnWidths[MemberColumnCount] = {29, 105, 92, 92, 92, 92, 200, 68, 80, 101, 200, 200, 60, 60};
// The position of a label is the tab number handed to the session: 0 is the whole list, 1 to 14
// are the Korean initials and 15 is the Latin letters. Reordering the labels alone would make a
// tab show other contacts than its caption says.
const QString TabNames[TabCount] = {
    QStringLiteral("전체"), QStringLiteral("가"), QStringLiteral("나"), QStringLiteral("다"),
    QStringLiteral("라"),   QStringLiteral("마"), QStringLiteral("바"), QStringLiteral("사"),
    QStringLiteral("아"),   QStringLiteral("자"), QStringLiteral("차"), QStringLiteral("카"),
    QStringLiteral("타"),   QStringLiteral("파"), QStringLiteral("하"), QStringLiteral("A"),
};

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // In a dialog an auto-default button can be pressed by Enter, which here belongs to the cell
    // editors and the search box.
    button->setAutoDefault(false);
    // Tab reaches the button but a mouse click does not move the focus to it. An open cell editor
    // therefore stays open during a click, which is why the click handlers commit it themselves.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// When the image cannot be loaded the button keeps its caption alone.
void setButtonImage(QPushButton *button, int kind, const QString &name)
{
    QIcon icon;
    if (LoadResourceImage(kind, name, icon))
        button->setIcon(icon);
}

} // namespace

// --- the window -------------------------------------------------------------------------------

TFrmAddress::TFrmAddress(TAddressContext context, QWidget *parent)
    : TFrameWindow(parent, CloseButton | MinimizeButton | MaximizeButton), FContext(std::move(context))
{
    // Whatever the caller left out is filled in here, so the rest of the class can use these
    // members without asking. Clock, settings, persons and groups are kept as plain pointers, so
    // objects passed in by the caller have to outlive the window.
    if (!FContext.clock)
        FContext.clock = &SystemClock::instance();
    if (!FContext.settings)
        FContext.settings = &hv::Settings();
    if (!FContext.persons)
        FContext.persons = &Persons();
    if (!FContext.groups)
        FContext.groups = &Groups();
    if (!FContext.geocoder)
        FContext.geocoder = [](const QString &address) { return hv::Geocode(address); };
    if (FContext.documentsFolder.isEmpty())
        FContext.documentsFolder = DocumentsFolder();
    if (!FContext.openWithShell)
        FContext.openWithShell = [](const QString &file) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        };
    // The default ignores the second argument, which HygMemberLinkClick passes as true for a route
    // map and false for a homepage.
    if (!FContext.openBrowser)
        FContext.openBrowser = [this](const QUrl &url, bool) { OpenLink(this, url.toString()); };
    if (!FContext.download)
        FContext.download = [](const QString &url, const QString &file) { return DownloadToFile(url, file); };
    // The program folder is captured by value, so the stored function depends on neither this
    // window nor the context it sits in.
    if (!FContext.editContact)
        FContext.editContact = [folder = FContext.ProgramFolder](
                                   QWidget *owner, const TGroupList &groups, const TPersonRec &person,
                                   const QStringList &groupIds, TContactEntry &entry) {
            return EditContact(folder, owner, groups, person, groupIds, entry);
        };
    if (!FContext.chooseGroups)
        FContext.chooseGroups = [](QWidget *owner, const QPoint &topLeft, QStringList &chosen,
                                   const TGroupList &groups) {
            return ChooseGroups(owner, topLeft.x(), topLeft.y(), chosen, groups);
        };
    if (!FContext.chooseImportFile)
        FContext.chooseImportFile = [](QWidget *owner, const QString &folder) {
            return GetOpenFileName(owner, folder, ImportFilter);
        };

    // FindAddressWindow recognises the window by this object name together with the caption, so a
    // change to either has to be made there as well.
    setObjectName(QStringLiteral("TFrmAddress"));
    setWindowTitle(Caption);
    SetFrameColours(ColorFromNumber(AddressFrameColourNumber), ColorFromNumber(AddressClientColourNumber));
    BtnMinimize->setObjectName(QStringLiteral("BtnMini"));
    BtnMaximize->setObjectName(QStringLiteral("BtnResize"));
    BtnClose->setToolTip(QStringLiteral("종료"));
    setMinimumSize(600, 360);
    resize(ClientWidth, ClientHeight);
    SetResizeGrip(EdgeGrip);
    setAcceptDrops(true);

    // Made before the controls, because the grid's model is built on a reference to the session.
    FSession = std::make_unique<TAddressSession>(FContext.ProgramFolder, *FContext.settings, *FContext.clock,
                                                 FContext.geocoder);
    // Runs before the stores are opened, so the control pointers are set even when opening fails
    // and the constructor returns early.
    buildControls();

    try {
        FSession->open(*FContext.persons, *FContext.groups);
        // Set only once the data is loaded. After a failure it stays false, the tree and the grid
        // are left unfilled, and exec refuses to show the window.
        FOpened = true;
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
        FSession->discard();
        return;
    }
    // Setting the text, icon or flags of a tree item emits itemChanged. The flag makes
    // TreeViewEdited ignore these signals, which it would otherwise treat as a rename by the user.
    FTreeFilling = true;
    QIcon groupIcon;
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_GROUP"), groupIcon);
    QIcon memberIcon;
    LoadResourceImage(KindGif, QStringLiteral("IMAGE_MEMBER"), memberIcon);
    FRoot->setIcon(0, groupIcon);
    for (const TGroupRec &g : FSession->groups()) {
        auto *item = new QTreeWidgetItem(FRoot, {g.name});
        // The id, not the label, identifies a group, since labels can be edited. The root carries
        // no id, and an empty id means the whole address book to ShowView.
        item->setData(0, Qt::UserRole, g.id);
        item->setIcon(0, memberIcon);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    TreeView->expandAll();
    FTreeFilling = false;

    ShowView(QString(), 0);
    // Reading needs an account id in the settings. The write button was disabled in buildControls
    // and is enabled by GoogleMerged.
    BtnReadGoogle->setEnabled(!FContext.settings->GoogleId.isEmpty());

    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmAddress::~TFrmAddress()
{
    CloseProgress();
}

// A constructor cannot return a result, so a failed opening is reported here as Rejected without
// showing the window.
int TFrmAddress::exec()
{
    if (!FOpened)
        return Rejected;
    return TFrameWindow::exec();
}

// The order of creation matters: the grid comes before the tree, which is given the grid, and
// before the check box, which sits in the grid's header. The signals are connected last and the
// first layout ends the method.
void TFrmAddress::buildControls()
{
    BtnGroupAdd = makeButton(this, QStringLiteral("BtnGroupAdd"), QStringLiteral("그룹추가(&G)"));
    BtnGroupModify = makeButton(this, QStringLiteral("BtnGroupModify"), QStringLiteral("그룹수정(&E)"));
    BtnGroupDel = makeButton(this, QStringLiteral("BtnGroupDel"), QStringLiteral("그룹삭제(&R)"));
    BtnRead = makeButton(this, QStringLiteral("BtnRead"), QStringLiteral("엑셀읽기(&I)"));
    BtnExcel = makeButton(this, QStringLiteral("BtnExcel"), QStringLiteral("엑셀저장(&S)"));
    BtnReadGoogle = makeButton(this, QStringLiteral("BtnReadGoogle"), QStringLiteral("구글읽기(&I)"));
    BtnWriteGoogle = makeButton(this, QStringLiteral("BtnWriteGoogle"), QStringLiteral("구글저장(&S)"));
    BtnWriteGoogle->setEnabled(false);
    BtnGroup = makeButton(this, QStringLiteral("BtnGroup"), QStringLiteral("그룹지정"));
    BtnAdd = makeButton(this, QStringLiteral("BtnAdd"), QStringLiteral("행추가(&A)"));
    BtnEdit = makeButton(this, QStringLiteral("BtnEdit"), QStringLiteral("수정(&E)"));
    BtnDel = makeButton(this, QStringLiteral("BtnDel"), QStringLiteral("삭제(&D)"));
    BtnFind = makeButton(this, QStringLiteral("BtnFind"), QString());
    BtnFind->setToolTip(QStringLiteral("사람 찾기"));
    BtnOk = makeButton(this, QStringLiteral("BtnOk"), QStringLiteral("저장"));
    BtnOk->setToolTip(QStringLiteral("완료"));
    setButtonImage(BtnRead, KindGif, QStringLiteral("IMAGE_EXCEL"));
    setButtonImage(BtnExcel, KindGif, QStringLiteral("IMAGE_EXCEL"));
    setButtonImage(BtnGroup, KindGif, QStringLiteral("IMAGE_MEMBER"));
    setButtonImage(BtnAdd, KindPng, QStringLiteral("IMAGE_ADD"));
    setButtonImage(BtnEdit, KindPng, QStringLiteral("IMAGE_EDIT"));
    setButtonImage(BtnDel, KindPng, QStringLiteral("IMAGE_TRASH"));
    setButtonImage(BtnFind, KindPng, QStringLiteral("IMAGE_SEARCH"));
    setButtonImage(BtnOk, KindPng, QStringLiteral("IMAGE_OK"));
    setButtonImage(BtnReadGoogle, KindIco, QStringLiteral("IMAGE_GOOGLE"));
    setButtonImage(BtnWriteGoogle, KindIco, QStringLiteral("IMAGE_GOOGLE"));

    EdPeople = new QLineEdit(this);
    EdPeople->setObjectName(QStringLiteral("EdPeople"));
    EdPeople->installEventFilter(this);
    LbSuggest = new QListWidget(this);
    LbSuggest->setObjectName(QStringLiteral("LbSuggest"));
    LbSuggest->installEventFilter(this);
    LbSuggest->hide();

    auto *grid = new TMemberGrid(this);
    HygMember = grid;
    HygMember->setObjectName(QStringLiteral("HygMember"));
    FModel = new TMemberModel(*FSession, this);
    HygMember->setModel(FModel);
    FDelegate = new TMemberDelegate(this, true);
    HygMember->setItemDelegate(FDelegate);
    HygMember->setSelectionMode(QAbstractItemView::SingleSelection);
    HygMember->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing, the edit key or a click on an already selected cell opens the editor. A double click
    // is left out because it hands the contact over in HygMemberDblClick.
    HygMember->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    HygMember->setDragEnabled(true);
    HygMember->setDragDropMode(QAbstractItemView::DragOnly);
    HygMember->verticalHeader()->hide();
    HygMember->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    HygMember->verticalHeader()->setDefaultSectionSize(RowHeight);
    HygMember->horizontalHeader()->setFixedHeight(HeaderHeight);
    HygMember->horizontalHeader()->setSectionsClickable(true);
    HygMember->horizontalHeader()->setHighlightSections(false);
    HygMember->setWordWrap(false);
    // The designed widths, widened where this system's font would cut a full number or date.
    const QFontMetrics fm = HygMember->fontMetrics();
    for (int c = 0; c < MemberColumnCount; ++c) {
        // For the phone columns the designed width is 92. If the sample number measures 90 pixels
        // the column becomes 90 + 12 = 102; if it measures 75, then 87 is less than 92 and the
        // designed width stays.
        int width = ColumnWidths[c];
        if (c >= ColMobile && c <= ColFax)
            width = std::max(width, fm.horizontalAdvance(QStringLiteral("000-0000-0000")) + 12);
        else if (c == ColCreated)
            width = std::max(width, fm.horizontalAdvance(QStringLiteral("0000.00.00 00:00")) + 12);
        HygMember->setColumnWidth(c, width);
    }
    // Without tracking, Qt reports mouse moves only while a button is held, and the hand cursor
    // would not follow the pointer. The filter sits on the viewport because a scroll area receives
    // its mouse events there and not on the table itself.
    HygMember->viewport()->setMouseTracking(true);
    HygMember->viewport()->installEventFilter(this);
    grid->linkClick = [this](const QModelIndex &index) { return HygMemberLinkClick(index); };

    // A child of the header, so it lies over the heading of the first column. Its top is (28 - 16)
    // / 2 = 6 pixels down, which centres it.
    CheckAll = new QCheckBox(HygMember->horizontalHeader());
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->setGeometry(8, (HeaderHeight - 16) / 2, 16, 16);

    TreeView = new TGroupTree(HygMember, this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    // Several groups can be gathered for deletion. With the edit triggers off, a click or key does
    // not start a rename; BtnGroupModifyClick opens the label editor through editItem.
    TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FRoot = new QTreeWidgetItem(TreeView, {QStringLiteral("전체")});

    MDTabSet = new QTabBar(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    MDTabSet->setShape(QTabBar::RoundedNorth);
    MDTabSet->setExpanding(false);
    MDTabSet->setDrawBase(false);
    for (const QString &name : TabNames)
        MDTabSet->addTab(name);

    MmProfile = new QPlainTextEdit(this);
    MmProfile->setObjectName(QStringLiteral("MmProfile"));
    MmProfile->setReadOnly(true);

    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    for (QLabel *panel : {StatusPanel1, StatusPanel2}) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(4);
    }

    InstallFocusColours({EdPeople, LbSuggest});
    InstallFocusColours({TreeView, MmProfile}, ColorFromNumber(TreeLeftColour));

    // Connected only after the widgets are filled: a tab bar emits currentChanged when its first
    // tab is added, and that would run ShowView on a session that is not open yet.
    connect(BtnGroupAdd, &QPushButton::clicked, this, &TFrmAddress::BtnGroupAddClick);
    connect(BtnGroupModify, &QPushButton::clicked, this, &TFrmAddress::BtnGroupModifyClick);
    connect(BtnGroupDel, &QPushButton::clicked, this, &TFrmAddress::BtnGroupDelClick);
    connect(BtnRead, &QPushButton::clicked, this, &TFrmAddress::BtnReadClick);
    connect(BtnExcel, &QPushButton::clicked, this, &TFrmAddress::BtnExcelClick);
    connect(BtnReadGoogle, &QPushButton::clicked, this, &TFrmAddress::BtnReadGoogleClick);
    connect(BtnWriteGoogle, &QPushButton::clicked, this, &TFrmAddress::BtnWriteGoogleClick);
    connect(BtnGroup, &QPushButton::clicked, this, &TFrmAddress::BtnGroupClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TFrmAddress::BtnAddClick);
    connect(BtnEdit, &QPushButton::clicked, this, &TFrmAddress::BtnEditClick);
    connect(BtnDel, &QPushButton::clicked, this, &TFrmAddress::BtnDelClick);
    connect(BtnFind, &QPushButton::clicked, this, &TFrmAddress::BtnFindClick);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmAddress::BtnOkClick);
    // The clicked signal comes from the user alone, not from setChecked. RefreshGrid and
    // HygMemberMarkToggled can therefore clear the box without CheckAllClick unmarking the rows.
    connect(CheckAll, &QCheckBox::clicked, this, &TFrmAddress::CheckAllClick);
    connect(MDTabSet, &QTabBar::currentChanged, this, &TFrmAddress::MDTabSetChange);
    connect(FModel, &TMemberModel::cellEdited, this, &TFrmAddress::HygMemberCellEdited);
    connect(FDelegate, &TMarkDelegate::markToggled, this, &TFrmAddress::HygMemberMarkToggled);
    connect(HygMember, &QTableView::clicked, this, &TFrmAddress::HygMemberClick);
    connect(HygMember, &QTableView::doubleClicked, this, &TFrmAddress::HygMemberDblClick);
    // The selection model exists only once the grid has its model. Giving the grid another model
    // later would replace it and silently lose this connection.
    connect(HygMember->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFrmAddress::HygMemberCurrentChanged);
    connect(HygMember->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorting moves contacts to other rows, so text still in an editor has to reach its
        // contact before the order changes.
        CommitCurrentCell();
        if (FSession->sortView(column))
            RefreshGrid(true);
    });
    connect(TreeView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { TreeViewClick(item); });
    connect(TreeView, &QTreeWidget::itemChanged, this, &TFrmAddress::TreeViewEdited);
    auto *tree = static_cast<TGroupTree *>(TreeView);
    connect(tree, &TGroupTree::groupDropped, this, &TFrmAddress::TreeViewDrop);
    connect(tree, &TGroupTree::deletePressed, this, &TFrmAddress::BtnGroupDelClick);
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, [this] { LbSuggestChoose(); });

    layoutControls();
}

void TFrmAddress::layoutControls()
{
    // A null grid means the controls have not been built, and there is nothing to place.
    if (!HygMember)
        return;
    const int w = width();
    const int h = height();
    const int top = TitleBandHeight + 6;
    const int left = 8;
    const int buttonHeight = 24;

    // The group buttons over the tree: each as wide as its caption, the tree at least as wide.
    int x = left;
    for (QPushButton *b : {BtnGroupAdd, BtnGroupModify, BtnGroupDel}) {
        const int bw = b->fontMetrics().horizontalAdvance(b->text().remove(u'&')) + 14;
        b->setGeometry(x, top, bw, buttonHeight);
        x += bw + 2;
    }
    // After the loop x lies 2 pixels past the last button. With three buttons 70 wide it is 8 + 3
    // * 72 = 224, and 224 - 2 - 8 = 214 is the width of the whole button row; the tree takes that
    // or 180, whichever is larger.
    const int treeWidth = std::max(180, x - 2 - left);

    x = left + treeWidth + 8;
    for (QPushButton *b :
         {BtnRead, BtnExcel, BtnReadGoogle, BtnWriteGoogle, BtnGroup, BtnAdd, BtnEdit, BtnDel}) {
        const int bw = b->fontMetrics().horizontalAdvance(b->text().remove(u'&')) + 26;
        b->setGeometry(x, top, bw, buttonHeight);
        x += bw + 2;
    }
    const int findWidth = 26;
    // The search box takes what the button row leaves free, within 90 to 180 pixels. At a width of
    // 1015 that is 973 - x: a row ending at 850 leaves 123, and one ending at 750 would leave 223,
    // which is cut to 180.
    const int editWidth = std::clamp(w - 10 - findWidth - 2 - x - 4, 90, 180);
    BtnFind->setGeometry(w - 10 - findWidth, top, findWidth, buttonHeight);
    EdPeople->setGeometry(BtnFind->x() - 2 - editWidth, top + 1, editWidth, buttonHeight - 2);
    LbSuggest->move(EdPeople->x(), EdPeople->y() + EdPeople->height());
    LbSuggest->setFixedWidth(editWidth);
    // The list drops down over the tabs and the grid, which are siblings made later and would
    // otherwise be drawn on top of it.
    LbSuggest->raise();
    const int bodyTop = top + buttonHeight + 6;
    const int okHeight = 28;
    const int statusHeight = 22;
    // The lower edge of tree and profile, counted up from the OK button and the status line. At a
    // height of 581 it is 581 - 8 - 28 - 6 - 22 - 4 = 513, which puts the status line at 517 to
    // 539 and the OK button at 545.
    const int bottom = h - 8 - okHeight - 6 - statusHeight - 4;
    TreeView->setGeometry(left, bodyTop, treeWidth, bottom - bodyTop);

    const int gridLeft = left + treeWidth + 8;
    const int gridWidth = w - gridLeft - 10;
    MDTabSet->setGeometry(gridLeft, bodyTop, gridWidth, 24);
    const int profileHeight = 96;
    const int gridTop = bodyTop + 24;
    HygMember->setGeometry(gridLeft, gridTop, gridWidth, bottom - gridTop - profileHeight - 4);
    MmProfile->setGeometry(gridLeft, bottom - profileHeight, gridWidth, profileHeight);

    const int statusTop = bottom + 4;
    StatusPanel1->move(left, statusTop);
    StatusPanel2->move(left, statusTop);
    StatusPanel1->setFixedHeight(statusHeight);
    StatusPanel2->setFixedHeight(statusHeight);
    fitStatusPanels();

    const int okWidth = 90;
    BtnOk->setGeometry((w - okWidth) / 2, h - 8 - okHeight, okWidth, okHeight);
}

void TFrmAddress::fitStatusPanels()
{
    // Each panel fits its text plus the width of "00".
    const QFontMetrics fm = StatusPanel1->fontMetrics();
    const int extra = fm.horizontalAdvance(QStringLiteral("00")) + 8;
    StatusPanel1->setFixedWidth(fm.horizontalAdvance(StatusPanel1->text()) + extra);
    StatusPanel2->setFixedWidth(fm.horizontalAdvance(StatusPanel2->text()) + extra);
    // The second panel starts where the first one ends, so it can be moved only after the first
    // has its new width. An empty second panel is hidden so that no bare frame shows.
    StatusPanel2->move(StatusPanel1->x() + StatusPanel1->width() + 2, StatusPanel1->y());
    StatusPanel2->setVisible(!StatusPanel2->text().isEmpty());
}

void TFrmAddress::PlaceTitleButtons()
{
    const int w = width();
    // Left edges 61, 41 and 21 pixels from the right: the pictures are 18 pixels wide.
    const std::pair<TTitleButton *, int> places[] = {{BtnMinimize, 61}, {BtnMaximize, 41}, {BtnClose, 21}};
    for (const auto &[button, offset] : places)
        if (button) {
            button->move(w - offset, (TitleBandHeight - button->height()) / 2);
            button->raise();
        }
}

void TFrmAddress::resizeEvent(QResizeEvent *event)
{
    TFrameWindow::resizeEvent(event);
    layoutControls();
}

// At a width of 1015 the strip covers x from 970 and y from 0 to 16. Returning no edges there
// keeps the top and right resize grips from catching the mouse.
Qt::Edges TFrmAddress::ResizeEdgesAt(const QPoint &pos) const
{
    // The top right corner above the title buttons moves the window.
    if (pos.x() >= width() - MoveStripWidth && pos.y() < MoveStripHeight)
        return {};
    return TFrameWindow::ResizeEdgesAt(pos);
}

void TFrmAddress::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 30) {
        BtnMaximizeClick();
        return;
    }
    TFrameWindow::mouseDoubleClickEvent(event);
}

// Esc undoes one layer at a time: first the suggestion list, then an open cell or label editor,
// and only then the window. A return of true ends the handling of the key here, while false lets
// it go on to the editor that has to see it.
bool TFrmAddress::HookKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    if (LbSuggest->isVisible()) {
        HideSuggestions(true);
        return true;
    }
    if (FDelegate->editing() || static_cast<TGroupTree *>(TreeView)->editing()) {
        // Esc first leaves the cell or label editor, as the edit boxes do.
        return false;
    }
    // As the close button: what would be lost is offered for saving first.
    if (FSession->hasChanges())
        BtnCloseClick();
    else
        reject();
    return true;
}

void TFrmAddress::BtnCloseClick()
{
    const auto answer = MessageBox::ask(this, QStringLiteral("바뀐 내용을 저장하시겠습니까?"), Caption,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        BtnOkClick();
    else
        reject();
}

void TFrmAddress::BtnMaximizeClick()
{
    TFrameWindow::BtnMaximizeClick();
}

void TFrmAddress::BtnMinimizeClick()
{
    // The whole application goes: the windows this one is modal over too.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup) &&
            w->windowType() != Qt::ToolTip)
            w->showMinimized();
}

// Sends the text of an open cell editor on to the model, whose cellEdited signal ends in
// HygMemberCellEdited. Code that reads contacts, changes the view or saves calls this first;
// otherwise the last typed cell would be missing from the session.
void TFrmAddress::CommitCurrentCell()
{
    FDelegate->commitOpenEditor();
}

void TFrmAddress::CommitGroupEdit()
{
    if (!static_cast<TGroupTree *>(TreeView)->editing())
        return;
    // The label editor keeps what was typed, as when the user presses Enter.
    const QList<QLineEdit *> editors = TreeView->viewport()->findChildren<QLineEdit *>();
    // The tree gives no access to its open label editor, so it is found as the line edit inside
    // the viewport. The commit has to come before the close, since closing alone would drop the
    // typed text. The commit changes the item and so leads to TreeViewEdited.
    for (QLineEdit *editor : editors) {
        emit TreeView->itemDelegate()->commitData(editor);
        emit TreeView->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// --- views ------------------------------------------------------------------------------------

void TFrmAddress::ShowView(const QString &filter, int tab, const QString &searchText)
{
    // The old selection goes first so that only the node of the new view ends up selected. The
    // session then picks the contacts, and the tree, the status text and the grid are brought into
    // line with it.
    UnselectTree(TreeView);
    FSession->showView(filter, tab, searchText);
    if (FSession->isGroupFilter()) {
        const TGroupRec *g = FSession->group(filter);
        const QString name = g ? g->name : QString();
        const int n = int(FSession->view().size());
        ShowStatus2(
            n > 0 ? QStringLiteral("'%1' 그룹에 등록된 주소는 %2개입니다.").arg(name, QString::number(n))
                  : QStringLiteral("'%1' 그룹에 등록된 주소가 없습니다.").arg(name));
    }
    // A view that is not a group's, a search included, selects the root. BtnFindClick undoes that
    // afterwards to point at a group instead.
    QTreeWidgetItem *node = FSession->isGroupFilter() ? groupItem(filter) : FRoot;
    if (node && !node->isSelected()) {
        node->setSelected(true);
        // The item is already selected, so the current item is moved without touching the
        // selection.
        TreeView->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
    }
    RefreshGrid(true);
}

void TFrmAddress::RefreshGrid(bool withProfile)
{
    if (LbSuggest->isVisible())
        HideSuggestions(true);
    // Row numbers of the previous view mean nothing after the reset, so the profile is either
    // shown for row 0 or cleared along with FProfileRow. ShowProfile(0) also moves the current
    // cell to the first row; callers pass false when that must not happen.
    FModel->reset();
    const bool any = !FSession->view().empty();
    if (withProfile && any)
        ShowProfile(0);
    else {
        MmProfile->clear();
        FProfileRow = -1;
    }
    CheckAll->setChecked(false);
    BtnEdit->setEnabled(any);
    BtnDel->setEnabled(any);
    // Depends on all contacts and not on the rows in view, because BtnExcelClick exports the whole
    // address book even while a group or tab shows none.
    BtnExcel->setEnabled(!FSession->contacts().isEmpty());
    StatusPanel1->setText(QStringLiteral("전체 등록된 주소 %1개").arg(FSession->contacts().size()));
    fitStatusPanels();
}

void TFrmAddress::ShowStatus2(const QString &text)
{
    StatusPanel2->setText(text);
    fitStatusPanels();
}

// Shows the contact of a view row and brings the current cell to that row. A row without a contact
// empties the pane and sets FProfileRow to -1, so that a later drop on the tree finds no stale
// row.
void TFrmAddress::ShowProfile(int row)
{
    const TPersonRec *p = FSession->viewAt(row);
    if (!p) {
        MmProfile->clear();
        FProfileRow = -1;
        return;
    }
    FProfileRow = row;
    MmProfile->setPlainText(FSession->profileText(*p));
    MmProfile->verticalScrollBar()->setValue(0);
    MmProfile->moveCursor(QTextCursor::Start);
    // The cell moves only when the row differs, and it keeps its column: from row 2, column 5,
    // showing row 4 leads to row 4, column 5. Without a current cell the name column is taken.
    const QModelIndex current = HygMember->currentIndex();
    if (current.row() != row)
        HygMember->setCurrentIndex(FModel->index(row, current.isValid() ? current.column() : ColName));
}

void TFrmAddress::MDTabSetChange(int tab)
{
    CommitCurrentCell();
    ShowView(FSession->filter(), tab);
}

void TFrmAddress::TreeViewClick(QTreeWidgetItem *item)
{
    // Ctrl and Shift clicks only gather groups (for deleting several).
    if (!item || (QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        return;
    CommitCurrentCell();
    const QString id = groupIdOf(item);
    ShowView(id, MDTabSet->currentIndex());
}

QTreeWidgetItem *TFrmAddress::groupItem(const QString &groupId) const
{
    for (int i = 0; i < FRoot->childCount(); ++i)
        if (FRoot->child(i)->data(0, Qt::UserRole).toString() == groupId)
            return FRoot->child(i);
    return nullptr;
}

// The root and a null item give an empty string. ShowView reads that as the whole address book,
// while TreeViewDrop reads it as no group at all.
QString TFrmAddress::groupIdOf(const QTreeWidgetItem *item) const
{
    return item && item != FRoot ? item->data(0, Qt::UserRole).toString() : QString();
}

// Goes through the root's children in tree order, so the root itself is never in the result and
// the first entry is the topmost selected group.
QList<QTreeWidgetItem *> TFrmAddress::selectedGroupItems() const
{
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < FRoot->childCount(); ++i)
        if (FRoot->child(i)->isSelected())
            items << FRoot->child(i);
    return items;
}

// --- grid -------------------------------------------------------------------------------------

void TFrmAddress::HygMemberCellEdited(int row, int column, const QString &text)
{
    // The model only reports what was typed; the session decides what it means. A new contact
    // needs a full refill, a changed contact needs its row redrawn, and with a different result
    // the grid stays as it is. After a StoreError nothing is redrawn.
    TAddressSession::EditResult result;
    try {
        result = FSession->applyCellEdit(row, column, text);
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
        return;
    }
    if (result == TAddressSession::EditResult::ContactCreated) {
        // The editor is still closing: refill once it has gone. The new contact is the view's
        // last; typing goes on in its row, at the cell the grid moved to, and its profile shows.
        FModel->allChanged();
        QTimer::singleShot(0, this, [this, row] {
            // Read before RefreshGrid, since resetting the model drops the current cell.
            const QModelIndex at = HygMember->currentIndex();
            RefreshGrid(false);
            // The new contact may land in another row than the one typed into. With 12 contacts in
            // view and blank rows 12 and 13, typing in row 13 makes the view 13 long, so the
            // contact is at row 12 and the cursor follows it there. If the user has moved to a
            // different row, that row is kept.
            const int made = int(FSession->view().size()) - 1;
            if (!at.isValid() || made < 0)
                return;
            const int target = at.row() == row ? made : at.row();
            HygMember->setCurrentIndex(FModel->index(target, at.column()));
            if (target == made)
                ShowProfile(made);
        });
    } else if (result == TAddressSession::EditResult::RowChanged) {
        FModel->rowChanged(row);
        // The profile follows the edit: the contact shown, or the one being typed into.
        if (row == FProfileRow || HygMember->currentIndex().row() == row)
            ShowProfile(row);
    }
}

void TFrmAddress::HygMemberClick(const QModelIndex &index)
{
    if (index.isValid() && FSession->viewAt(index.row()))
        ShowProfile(index.row());
}

void TFrmAddress::HygMemberDblClick(const QModelIndex &index)
{
    const TPersonRec *p = FSession->viewAt(index.row());
    if (!p || p->mobile.isEmpty() || !FContext.handOver)
        return;
    // Copied because p points into the session's data, and the callback is foreign code that
    // should not depend on it.
    const QString name = p->name;
    const QString mobile = p->mobile;
    FContext.handOver(name, mobile, QString());
    reject();
}

void TFrmAddress::HygMemberCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!current.isValid())
        return;
    const int c = current.column();
    // Link cells of a contact are not selected (an empty homepage cell is, to type one in).
    if (const TPersonRec *p = FSession->viewAt(current.row());
        p && (c == ColRoute || (c == ColHomepage && !p->homepage.isEmpty())) && previous.isValid()) {
        // Goes back to the cell the user came from, which calls this handler again for that cell.
        // Without a valid previous cell there is nowhere to return to, so the link cell is
        // accepted.
        HygMember->setCurrentIndex(previous);
        return;
    }
    // Columns holding Korean text switch the input method to Hangul, email and homepage switch it
    // off, and the others leave it as the user had it.
    if (c == ColName || c == ColAddress || c == ColTitle || c == ColOffice || c == ColInfo)
        SetHangulInput(HygMember, true);
    else if (c == ColEmail || c == ColHomepage)
        SetHangulInput(HygMember, false);
}

// The result tells the grid whether the click was used up. An empty homepage cell returns false so
// that it can be selected and typed into.
bool TFrmAddress::HygMemberLinkClick(const QModelIndex &index)
{
    if (!index.isValid() || (index.column() != ColHomepage && index.column() != ColRoute))
        return false;
    const TPersonRec *p = FSession->viewAt(index.row());
    if (!p)
        return false;
    if (index.column() == ColHomepage) {
        if (p->homepage.isEmpty())
            return false;
        // Only a web page: another scheme would hand a file or a program of the machine to the
        // desktop's opener.
        const QUrl url = QUrl::fromUserInput(p->homepage.trimmed());
        // QUrl::fromUserInput gives a bare host name the http scheme, so contacts stored without
        // one still open. A file path becomes a file URL and fails the test below.
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            MessageBox::warning(
                this,
                QStringLiteral("홈페이지는 http 또는 https로 시작하는 웹 주소만 열 수 있습니다.\n%1")
                    .arg(p->homepage),
                windowTitle());
            return true;
        }
        FContext.openBrowser(url, false);
        return true;
    }
    if (HasRoute(*p)) {
        const TSettings &s = *FContext.settings;
        // The coordinates go into the address as whole numbers without an exponent: 1131245.6
        // becomes "1131246".
        FContext.openBrowser(QUrl(RouteMapUrl(s.X, s.Y, QString::asprintf("%.0f", p->x),
                                              QString::asprintf("%.0f", p->y), s.Address, p->address)),
                             true);
    }
    return true; // a route cell of a contact is never selected
}

// A single unmarked row means that no longer all are marked, so the header box is cleared. The
// other rows keep their marks because setChecked does not call CheckAllClick.
void TFrmAddress::HygMemberMarkToggled(int gridRow, bool marked)
{
    if (!marked && CheckAll->isChecked())
        CheckAll->setChecked(false);
    Q_UNUSED(gridRow);
}

QList<int> TFrmAddress::MarkedRows() const
{
    return FModel->markedRows();
}

void TFrmAddress::CheckAllClick()
{
    FModel->setAllMarked(CheckAll->isChecked());
}

// --- search -----------------------------------------------------------------------------------

bool TFrmAddress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdPeople) {
        // The release is used because by then the edit box has taken the key and its text is
        // complete. Text committed by the input method is filtered before the box has inserted it,
        // so there the suggestions wait for the next turn of the event loop.
        if (event->type() == QEvent::KeyRelease)
            EdPeopleKeyUp(static_cast<QKeyEvent *>(event));
        else if (event->type() == QEvent::InputMethod &&
                 !static_cast<QInputMethodEvent *>(event)->commitString().isEmpty())
            QTimer::singleShot(0, this,
                               &TFrmAddress::FillSuggestions); // Hangul typed through the input method
        else if (event->type() == QEvent::KeyPress) {
            // Enter is swallowed here so that it does not travel on to the dialog.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true; // the release runs the search
        }
    } else if (watched == LbSuggest && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LbSuggestChoose();
            return true;
        }
    } else if (HygMember && watched == HygMember->viewport() && event->type() == QEvent::MouseMove) {
        // The cursor turns into a hand over filled phone, homepage and route cells. Subtracting
        // ColMobile turns a grid column into a phone index, with ColMobile itself giving 0, so the
        // columns up to ColFax have to stay side by side in the order phone() uses.
        const QModelIndex index = HygMember->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        const TPersonRec *p = FSession->viewAt(index.row());
        bool hand = false;
        if (p && index.isValid()) {
            const int c = index.column();
            hand = (c >= ColMobile && c <= ColFax && !p->phone(c - ColMobile).isEmpty()) ||
                   (c == ColHomepage && !p->homepage.isEmpty()) || (c == ColRoute && p->x != 0);
        }
        HygMember->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return TFrameWindow::eventFilter(watched, event);
}

void TFrmAddress::EdPeopleKeyUp(QKeyEvent *event)
{
    // An empty box does nothing for any key, so Enter cannot start a search for an empty text from
    // here.
    if (EdPeople->text().isEmpty())
        return;
    switch (event->key()) {
    case Qt::Key_Down:
        if (LbSuggest->count() > 0) {
            LbSuggest->setCurrentRow(0);
            LbSuggest->setFocus();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        BtnFindClick();
        return;
    case Qt::Key_Escape:
        if (LbSuggest->isVisible())
            HideSuggestions(true);
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
        return;
    default:
        FillSuggestions();
    }
}

void TFrmAddress::FillSuggestions()
{
    const QStringList names = FSession->suggestions(EdPeople->text());
    LbSuggest->clear();
    LbSuggest->addItems(names);
    LbSuggest->setVisible(!names.isEmpty());
    if (!names.isEmpty()) {
        // As tall as its names, up to eight of them.
        const int rows = std::min<int>(int(names.size()), 8);
        // With 12 names, rows 18 pixels high and a frame of 1, the list is 8 * 18 + 2 = 146 pixels
        // high, and the other names are reached by scrolling. The floor of 16 keeps it readable
        // when the row hint is smaller.
        LbSuggest->setFixedHeight(rows * std::max(LbSuggest->sizeHintForRow(0), 16) +
                                  2 * LbSuggest->frameWidth());
        LbSuggest->raise();
    }
}

// The chosen name goes through the edit box because BtnFindClick reads its search text there. With
// no current entry the list just closes and the typed text stays.
void TFrmAddress::LbSuggestChoose()
{
    if (QListWidgetItem *item = LbSuggest->currentItem()) {
        EdPeople->setText(item->text());
        BtnFindClick();
    } else {
        HideSuggestions(false);
    }
}

void TFrmAddress::HideSuggestions(bool clearText)
{
    LbSuggest->hide();
    if (clearText)
        EdPeople->clear();
}

void TFrmAddress::BtnFindClick()
{
    CommitCurrentCell();
    // Kept in a local because the box is emptied further down, and RefreshGrid may empty it too
    // when the list is open.
    const QString text = EdPeople->text();
    HideSuggestions(false);
    {
        // Moving the tab would otherwise call MDTabSetChange, which would first build a view with
        // the old filter. The search covers all initials, so the bar has to show tab 0.
        const QSignalBlocker block(MDTabSet);
        MDTabSet->setCurrentIndex(0);
    }
    ShowView(SearchFilter, 0, text);
    EdPeople->clear();
    // ShowView has selected the root. It is replaced by the first group of the first hit, looked
    // up in the committed member lists; without a hit or a group nothing stays selected.
    UnselectTree(TreeView);
    if (const TPersonRec *first = FSession->viewAt(0)) {
        const QStringList groups = FSession->groupsOf(first->id, MemberFile::Committed);
        if (!groups.isEmpty())
            if (QTreeWidgetItem *item = groupItem(groups.first()))
                item->setSelected(true);
    }
}

// --- commands ---------------------------------------------------------------------------------

void TFrmAddress::BtnAddClick()
{
    // The blank row exists only in the grid's model. The session learns of it when a cell is
    // filled in and applyCellEdit reports ContactCreated.
    CommitCurrentCell();
    FModel->appendRow();
    const int row = FModel->rowCount() - 1;
    const QModelIndex index = FModel->index(row, ColName);
    HygMember->setCurrentIndex(index);
    HygMember->scrollTo(index, QAbstractItemView::PositionAtBottom);
    HygMember->setFocus();
    HygMember->edit(index);
}

void TFrmAddress::BtnEditClick()
{
    CommitCurrentCell();
    const QList<int> marked = FModel->markedRows();
    // A marked row takes precedence over the current cell, and with several marks only the first
    // is edited. A row without a contact ends the command at the null check below.
    const int row = marked.isEmpty() ? HygMember->currentIndex().row() : marked.first();
    TPersonRec *p = FSession->viewAt(row);
    if (!p || !FContext.editContact)
        return;
    TAddressSession::TContactEntry entry;
    if (!FContext.editContact(this, FSession->groups(), *p, FSession->groupsOf(p->id), entry))
        return;
    try {
        // The session returns the phone number that is already taken, if there is one. The user
        // then gets a warning and the grid is not refreshed.
        if (const auto taken = FSession->applyEntry(*p, entry)) {
            MessageBox::warning(
                this, QStringLiteral("'%1' 전화번호는 이미 존재합니다.").arg(FormatPhoneNumber(*taken)),
                Caption);
            return;
        }
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
        return;
    }
    RefreshGrid(false);
}

void TFrmAddress::BtnDelClick()
{
    CommitCurrentCell();
    QList<int> rows = FModel->markedRows();
    if (rows.isEmpty()) {
        const int current = HygMember->currentIndex().row();
        if (current >= 0) {
            // With nothing marked the current row is used, and marking it shows the user which
            // contact the question is about.
            FModel->setMarked(current, true);
            rows << current;
        }
    }
    // Contacts are collected as pointers before anything is deleted, because row numbers shift as
    // contacts disappear. Rows without a contact drop out here, so the number in the question
    // counts real contacts only.
    QList<const TPersonRec *> persons;
    for (int r : rows)
        if (const TPersonRec *p = FSession->viewAt(r))
            persons << p;
    if (!persons.isEmpty()) {
        const QString question =
            persons.size() == 1 ? QStringLiteral("'%1' 주소를 삭제하시겠습니까?").arg(persons.first()->name)
                                : QStringLiteral("'주소 %1개'를 삭제하시겠습니까?").arg(persons.size());
        if (MessageBox::ask(this, question, Caption,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes) {
            std::reverse(persons.begin(), persons.end()); // from the last row up
            try {
                FSession->deleteContacts(persons);
            } catch (const StoreError &e) {
                MessageBox::critical(this, e.message(), Caption);
            }
            // Also runs after a failure, so the grid shows whatever the session holds by then.
            RefreshGrid(true);
        }
    }
    // Marks are cleared whatever the answer was, including the one set above for the current row.
    FModel->setAllMarked(false);
    CheckAll->setChecked(false);
}

void TFrmAddress::BtnGroupAddClick()
{
    CommitGroupEdit();
    TGroupRec *g = nullptr;
    try {
        // The group exists in the session before it has a name. The tree item starts blank,
        // BtnGroupModifyClick opens its editor, and the typed name arrives through TreeViewEdited.
        g = FSession->addGroup();
    } catch (const StoreError &e) { // every group number is taken
        MessageBox::warning(this, e.message(), Caption);
        return;
    }
    FTreeFilling = true;
    auto *item = new QTreeWidgetItem(FRoot, {QString()});
    item->setData(0, Qt::UserRole, g->id);
    QIcon memberIcon;
    LoadResourceImage(KindGif, QStringLiteral("IMAGE_MEMBER"), memberIcon);
    item->setIcon(0, memberIcon);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    FTreeFilling = false;
    UnselectTree(TreeView);
    item->setSelected(true);
    TreeView->setCurrentItem(item);
    BtnGroupModifyClick();
}

void TFrmAddress::BtnGroupModifyClick()
{
    QTreeWidgetItem *item = TreeView->currentItem();
    const QList<QTreeWidgetItem *> selected = selectedGroupItems();
    // The current item counts only if it is selected and not the root; otherwise the topmost
    // selected group is taken. With the cursor on the root and two groups selected, the upper one
    // is renamed.
    if (!selected.isEmpty() && (!item || !item->isSelected() || item == FRoot))
        item = selected.first();
    if (!item || item == FRoot)
        return;
    FEditingGroupId = groupIdOf(item);
    FEditingGroupName = item->text(0);
    SetHangulInput(TreeView, true);
    TreeView->setFocus();
    TreeView->editItem(item, 0);
}

void TFrmAddress::TreeViewEdited(QTreeWidgetItem *item, int)
{
    if (FTreeFilling || !item || item == FRoot)
        return;
    const QString id = groupIdOf(item);
    const TGroupRec *g = FSession->group(id);
    if (!g)
        return;
    const QString name = item->text(0).trimmed();
    const QString old = g->name;
    // Setting the label below would emit itemChanged and enter this handler again. The block lasts
    // to the end of the method.
    const QSignalBlocker block(TreeView);
    if (name.isEmpty()) {
        item->setText(0, old);
        return;
    }
    if (!FSession->renameGroup(id, name)) {
        item->setText(0, old);
        MessageBox::warning(this, QStringLiteral("같은 그룹이름이 이미 존재합니다."), Caption);
        return;
    }
    // The label is read back from the session, so the tree shows the name as it was stored and not
    // as it was typed.
    item->setText(0, FSession->group(id)->name);
    FEditingGroupId.clear();
    // The view of the selected node again.
    QTreeWidgetItem *node = TreeView->currentItem();
    // When a group is the current node, its view is built again so that the status line names it
    // by its new name.
    ShowView(groupIdOf(node), MDTabSet->currentIndex());
}

void TFrmAddress::BtnGroupDelClick()
{
    CommitGroupEdit();
    FRoot->setSelected(false);
    const QList<QTreeWidgetItem *> items = selectedGroupItems();
    if (items.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("삭제할 그룹을 선택하세요."), Caption);
        return;
    }
    const QString question = items.size() == 1
                                 ? QStringLiteral("'%1' 그룹을 삭제하시겠습니까?").arg(items.first()->text(0))
                                 : QStringLiteral("'그룹 %1개'를 삭제하시겠습니까?").arg(items.size());
    if (MessageBox::ask(this, question, Caption, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
        QMessageBox::Yes)
        return;
    // The ids are read while the tree items still exist, since they are stored in the items.
    QStringList ids;
    for (QTreeWidgetItem *item : items)
        ids << groupIdOf(item);
    try {
        FSession->deleteGroups(ids);
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
    }
    for (QTreeWidgetItem *item : items)
        delete item;
    UnselectTree(TreeView);
    // The view may have belonged to a deleted group, so it returns to the whole address book under
    // the same tab.
    ShowView(QString(), MDTabSet->currentIndex());
}

void TFrmAddress::BtnGroupClick()
{
    CommitCurrentCell();
    QList<const TPersonRec *> persons;
    for (int r : FModel->markedRows())
        if (const TPersonRec *p = FSession->viewAt(r))
            persons << p;
    // Unlike editing and deleting, this command does not fall back on the current row: without a
    // mark it only warns.
    if (persons.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("그룹지정할 주소를 체크해주시기 바랍니다!"), Caption);
        return;
    }
    CommitGroupEdit();
    QStringList chosen;
    // A single contact opens the chooser with its present groups ticked. Several contacts may
    // differ in theirs, so the chooser starts with none.
    if (persons.size() == 1)
        chosen = FSession->groupsOf(persons.first()->id);
    // With the button at 600, 100 on the screen the chooser opens at 551, 127. The button is 24
    // pixels high, which leaves a gap of 3 below it.
    const QPoint topLeft = BtnGroup->mapToGlobal(QPoint(0, 0)) + QPoint(-49, 27);
    QStringList ids;
    for (const TPersonRec *p : persons)
        ids << p->id;
    if (FContext.chooseGroups && FContext.chooseGroups(this, topLeft, chosen, FSession->groups())) {
        try {
            FSession->assignMembers(chosen, ids);
        } catch (const StoreError &e) {
            MessageBox::critical(this, e.message(), Caption);
        }
        if (!chosen.isEmpty())
            ShowView(chosen.first(), MDTabSet->currentIndex());
    }
    FModel->setAllMarked(false);
    CheckAll->setChecked(false);
}

void TFrmAddress::TreeViewDrop(QTreeWidgetItem *item)
{
    // The contact added is the one whose profile is shown, not something read from the drag. A
    // drop on the root has no group id and does nothing.
    const TPersonRec *p = FSession->viewAt(FProfileRow);
    const QString groupId = groupIdOf(item);
    if (!p || groupId.isEmpty())
        return;
    try {
        FSession->addMember(groupId, p->id);
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
        return;
    }
    {
        // The tab goes to 0 because a letter tab could hide the contact just added. Blocking the
        // signal avoids building a view of the old group in between.
        const QSignalBlocker block(MDTabSet);
        MDTabSet->setCurrentIndex(0);
    }
    ShowView(groupId, 0);
    // Looks the contact up by pointer in the new view, so this relies on p staying valid through
    // addMember and ShowView.
    const int row = FSession->rowOf(p);
    if (row >= 0) {
        HygMember->setCurrentIndex(FModel->index(row, ColName));
        ShowProfile(row);
    }
}

void TFrmAddress::BtnOkClick()
{
    SaveAll(true);
}

// Commits both kinds of editor, checks the phone numbers if asked, writes, and closes the window
// with accept. The OK button asks for the check; the end of an upload in event() does not. A bad
// number or a failed write leaves the window open with the data still in the session.
void TFrmAddress::SaveAll(bool checkNumbers)
{
    CommitCurrentCell();
    CommitGroupEdit();
    if (checkNumbers) {
        if (const auto bad = FSession->findBadNumber()) {
            MessageBox::warning(
                this, QStringLiteral("잘못된 전화번호입니다.\r\n전화번호를 다시 입력하시기 바랍니다."),
                Caption);
            // Leads the user to the faulty cell. The contact may lie outside the current view, and
            // rowOf is then negative; the current row is used instead, or row 0 when there is
            // none.
            const int row = FSession->rowOf(bad->person);
            const QModelIndex current = HygMember->currentIndex();
            HygMember->setCurrentIndex(
                FModel->index(row >= 0 ? row : std::max(0, current.row()), bad->column));
            HygMember->setFocus();
            return;
        }
    }
    try {
        FSession->save(*FContext.persons, *FContext.groups);
    } catch (const StoreError &e) {
        MessageBox::critical(this, e.message(), Caption);
        return;
    }
    accept();
}

// --- spreadsheets -----------------------------------------------------------------------------

void TFrmAddress::openLater(const QString &file, int delayMs)
{
    // The function is copied and the timer is tied to the application, so the file still opens
    // when this window has been closed during the delay. Whether the file exists is checked when
    // the timer fires, not now.
    auto open = FContext.openWithShell;
    QTimer::singleShot(delayMs, qApp, [open, file] {
        if (QFileInfo::exists(file))
            open(file);
    });
}

void TFrmAddress::BtnExcelClick()
{
    CommitCurrentCell();
    // Keeps a second click from starting another export while this one is reporting progress.
    BtnExcel->setEnabled(false);
    const QString path = ContactExportPath(FContext.documentsFolder, FContext.clock->now().date());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    // The message is held back until the progress window is closed and the button works again, so
    // both happen on success and failure alike.
    std::optional<QString> error;
    try {
        ExportContacts(path, FSession->contacts(), [this](int position, int maximum) {
            ShowProgress(this, QStringLiteral("엑셀저장"), position, maximum);
        });
    } catch (const StoreError &e) {
        error = e.message();
    }
    CloseProgress();
    BtnExcel->setEnabled(true);
    if (error) {
        MessageBox::warning(this, *error, Caption);
        return;
    }
    MessageBox::information(
        this, QStringLiteral("'%1' 파일로 저장되었습니다.").arg(QDir::toNativeSeparators(path)), Caption);
    openLater(path, FContext.openResultDelayMs);
}

void TFrmAddress::BtnReadClick()
{
    CommitCurrentCell();
    const QString file = FContext.chooseImportFile(this, FContext.documentsFolder);
    if (!file.isEmpty())
        ImportContacts(file);
}

// Takes the first name ending in .xls, in upper or lower case, and ignores the rest of the drop. A
// name ending in .xlsx does not match.
void TFrmAddress::DragCntlDropFile(const QStringList &files)
{
    for (const QString &file : files)
        if (file.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) {
            ImportContacts(file);
            return;
        }
}

void TFrmAddress::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        for (const QUrl &url : event->mimeData()->urls())
            if (url.isLocalFile() &&
                url.toLocalFile().endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) {
                // Qt delivers the drop only if the drag was accepted on entering, so a single
                // local .xls file among the dragged items is enough to accept it.
                event->acceptProposedAction();
                return;
            }
    event->ignore();
}

void TFrmAddress::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    event->acceptProposedAction();
    DragCntlDropFile(files);
}

void TFrmAddress::ImportContacts(const QString &fileName)
{
    CommitCurrentCell();
    ShowProgress(this, QStringLiteral("엑셀읽기"), 0, 0);
    TImportResult result;
    try {
        // Works on the session's own contact list and counter, which is why the contacts in
        // result.added can be found with rowOf further down.
        result =
            ImportContactFile(fileName, FSession->contacts(), FSession->contactCounter(),
                              FContext.clock->now(), FContext.geocoder, [this](int position, int maximum) {
                                  ShowProgress(this, QStringLiteral("엑셀읽기"), position, maximum);
                              });
    } catch (const StoreError &e) {
        CloseProgress();
        MessageBox::critical(this, e.message(), Caption);
        return;
    }
    CloseProgress();
    if (!result.recognised) {
        if (MessageBox::ask(this,
                            QStringLiteral("이엑셀파일의 형식이어야 추가될 수 있습니다.\r\n"
                                           "이 형식의 빈 주소록 파일(address.xls)을 만들어 열까요?"),
                            Caption, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        // The configured template when it can be fetched, else the export's own layout, empty.
        const QString target = TemplateWorkbookPath(FContext.ProgramFolder);
        const QString url = services().TemplateWorkbookUrl;
        // An empty address skips the download. That and a failed download both end in an export of
        // an empty list to the same target, so the file opened below comes from one way or the
        // other.
        if (url.isEmpty() || !FContext.download(url, target)) {
            try {
                ExportContacts(target, TPersonList());
            } catch (const StoreError &e) {
                MessageBox::warning(
                    this, QStringLiteral("주소록 형식 파일을 만들지 못하였습니다.\r\n%1").arg(e.message()),
                    Caption);
                return;
            }
        }
        openLater(target, FContext.openTemplateDelayMs);
        return;
    }
    if (result.count == 0)
        return;
    MessageBox::information(this, QStringLiteral("'주소 %1개'가 추가(수정)되었습니다.").arg(result.count),
                            Caption);
    // The view is built again before any row is marked, because rowOf counts rows of the current
    // view. The session is called directly instead of ShowView, which leaves the tree selection
    // alone.
    FSession->showView(FSession->filter(), FSession->tab());
    RefreshGrid(true);
    int lastRow = -1;
    for (const TPersonRec *p : result.added) {
        const int row = FSession->rowOf(p);
        // An added contact outside the current group or tab has no row and is skipped. The rest
        // come up marked, ready for BtnGroupClick, with the cursor on the last one found.
        if (row >= 0) {
            FModel->setMarked(row, true);
            lastRow = row;
        }
    }
    if (lastRow >= 0) {
        HygMember->setCurrentIndex(FModel->index(lastRow, ColName));
        ShowProfile(lastRow);
    }
}

// --- Google -----------------------------------------------------------------------------------

void TFrmAddress::BtnReadGoogleClick()
{
    CommitCurrentCell();
    if (FContext.googleRead)
        FContext.googleRead(*this);
}

void TFrmAddress::BtnWriteGoogleClick()
{
    CommitCurrentCell();
    // Disabled before the callback runs, so that a second click cannot start another upload.
    BtnWriteGoogle->setEnabled(false);
    if (FContext.googleWrite)
        FContext.googleWrite(*this);
}

void TFrmAddress::GoogleMerged()
{
    FTreeFilling = true;
    QIcon memberIcon;
    LoadResourceImage(KindGif, QStringLiteral("IMAGE_MEMBER"), memberIcon);
    for (const TGroupRec &g : FSession->groups()) {
        // Groups already in the tree are left out, so only new ones are appended and a repeated
        // call adds no duplicates.
        if (groupItem(g.id))
            continue;
        auto *item = new QTreeWidgetItem(FRoot, {g.name});
        item->setData(0, Qt::UserRole, g.id);
        item->setIcon(0, memberIcon);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    FTreeFilling = false;
    TreeView->clearSelection();
    BtnReadGoogle->setEnabled(false);
    BtnWriteGoogle->setEnabled(true);
    ShowView(QString(), 0);
}

bool TFrmAddress::event(QEvent *event)
{
    const int type = int(event->type());
    // Treats all event numbers from WM_CONTACTS_READY to WM_CONTACT_STEP as one block, so a number
    // placed between them is forwarded too. These events count as handled even when no callback is
    // set.
    if (type >= WM_CONTACTS_READY && type <= WM_CONTACT_STEP) {
        if (FContext.googleMessage)
            FContext.googleMessage(*this, type);
        return true;
    }
    if (type == WM_UPLOAD_DONE) {
        CloseProgress();
        // The end of an upload saves without the phone number check and, if the write succeeds,
        // closes the window.
        SaveAll(false);
        return true;
    }
    return TFrameWindow::event(event);
}

// Searches the application's top-level windows by object name, caption and visibility, and the
// cast then confirms the class. A window that exists but is hidden is not found, and the result is
// null.
TFrmAddress *FindAddressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("TFrmAddress") && w->windowTitle() == TFrmAddress::Caption &&
            w->isVisible())
            return qobject_cast<TFrmAddress *>(w);
    return nullptr;
}

} // namespace hv::addressbook
