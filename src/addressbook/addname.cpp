/*
 * Shows one contact for entry or change: a one-row grid for the group, name, numbers, title and
 * office, and four edit lines below it. A caller runs Prepare, then Fill for an existing person,
 * then exec, and takes the result with ReadEntry, as EditContact does. Cell edits reach
 * ApplyCellEdit either through the grid's change signal or through ApplyCurrentCell for the Enter
 * key and the OK button. FApplying is the flag both paths share: while it is set, changes made by
 * the code itself are not taken for typing.
 */
#include "addressbook/addname.h"

#include "addressbook/data.h"
#include "addressbook/setgroup.h"
#include "app/browser.h"
#include "app/data.h"
#include "app/messagebox.h"
#include "app/net.h"
#include "app/phoneformat.h"
#include "app/resources.h"
#include "app/text.h"
#include "app/uiutils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace hv::addressbook {

namespace {

const QString Caption = QStringLiteral("주소록 추가");
constexpr int EditLeftColour = 15269882;
constexpr int EditMaxLength = 80;
// The number columns are wide enough for a whole formatted mobile number in this font.
constexpr int ColumnWidths[TFrmAddName::ColumnCount] = {92, 105, 100, 100, 100, 100, 68, 80};
const char *const ColumnTitles[TFrmAddName::ColumnCount] = {"그룹",      "이름",     "핸드폰", "전화번호1",
                                                            "전화번호2", "팩스번호", "직위",   "회사"};

QLabel *makeLabel(const QString &text, const QString &name, const QRect &geometry, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

// With hangul false the field only hints at Latin input; it does not refuse other characters.
QLineEdit *makeEdit(const QString &name, const QRect &geometry, bool hangul, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    // The limit also holds for setText, so a longer text passed in by Fill is cut to its first 80
    // characters.
    edit->setMaxLength(EditMaxLength);
    if (!hangul)
        edit->setInputMethodHints(Qt::ImhPreferLatin);
    return edit;
}

QPushButton *makeButton(const QString &text, const QString &name, const QString &image, const QRect &geometry,
                        QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    QIcon icon;
    // If the image cannot be loaded, the button stays usable with its text alone.
    if (LoadResourceImage(KindPng, image, icon))
        button->setIcon(icon);
    return button;
}

} // namespace

TFrmAddName::TFrmAddName(const QString &programFolder, QWidget *parent)
    : TFrameWindow(parent, CloseButton), FProgramFolder(programFolder)
{
    setObjectName(QStringLiteral("FrmAddName"));
    setWindowTitle(Caption);
    SetFrameColours(ColorFromNumber(AddressFrameColourNumber), ColorFromNumber(AddressClientColourNumber));
    // The grid's columns are 745 pixels wide together; the dialog is wide enough to show them whole.
    setFixedSize(771, 314);

    LblPhone = makeLabel(QStringLiteral("전화번호 :"), QStringLiteral("LblPhone"), {12, 40, 120, 18}, this);

    HygMember = new TEditTable(1, ColumnCount, this);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setGeometry(12, 60, 747, 50);
    HygMember->verticalHeader()->hide();
    HygMember->horizontalHeader()->setFixedHeight(24);
    HygMember->horizontalHeader()->setSectionsClickable(false);
    HygMember->verticalHeader()->setDefaultSectionSize(24);
    HygMember->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMember->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HygMember->setSelectionMode(QAbstractItemView::SingleSelection);
    HygMember->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (int column = 0; column < ColumnCount; ++column) {
        HygMember->setHorizontalHeaderItem(column,
                                           new QTableWidgetItem(QString::fromUtf8(ColumnTitles[column])));
        HygMember->setColumnWidth(column, ColumnWidths[column]);
        // Every column gets an item here because SetCell uses the item without a null check.
        auto *item = new QTableWidgetItem;
        // The group is changed only through its button, so this cell lacks the editable flag. Its
        // item stays empty; the text is in LblGroup.
        if (column == ColGroup)
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        HygMember->setItem(0, column, item);
    }
    // The group cell: its label and the ellipsis button that opens the group choice.
    auto *groupCell = new QWidget;
    auto *groupLayout = new QHBoxLayout(groupCell);
    groupLayout->setContentsMargins(2, 0, 0, 0);
    groupLayout->setSpacing(0);
    LblGroup = new QLabel(groupCell);
    LblGroup->setObjectName(QStringLiteral("LblGroup"));
    LblGroup->setAlignment(Qt::AlignCenter);
    BtnGroup = new QToolButton(groupCell);
    BtnGroup->setObjectName(QStringLiteral("BtnGroup"));
    BtnGroup->setText(QStringLiteral("…"));
    BtnGroup->setFixedSize(18, 20);
    groupLayout->addWidget(LblGroup, 1);
    groupLayout->addWidget(BtnGroup);
    HygMember->setCellWidget(0, ColGroup, groupCell);
    HygMember->setCurrentCell(0, ColName);

    LblUrl = makeLabel(QStringLiteral("홈페이지:"), QStringLiteral("LblUrl"), {12, 128, 80, 20}, this);
    EdUrl = makeEdit(QStringLiteral("EdUrl"), {92, 126, 530, 24}, false, this);
    BtnUrl = makeButton(QStringLiteral("열기(&O)"), QStringLiteral("BtnUrl"),
                        QStringLiteral("IMAGE_VISIT_SITE"), {636, 124, 123, 28}, this);
    LblAddress = makeLabel(QStringLiteral("주소 :"), QStringLiteral("LblAddress"), {12, 162, 80, 20}, this);
    EdAddress = makeEdit(QStringLiteral("EdAddress"), {92, 160, 530, 24}, true, this);
    BtnMap = makeButton(QStringLiteral("길찾기(&R)"), QStringLiteral("BtnMap"), QStringLiteral("IMAGE_MAP"),
                        {636, 158, 123, 28}, this);
    LblEmail = makeLabel(QStringLiteral("  이메일:"), QStringLiteral("LblEmail"), {12, 196, 80, 20}, this);
    EdEmail = makeEdit(QStringLiteral("EdEmail"), {92, 194, 530, 24}, false, this);
    LblComment =
        makeLabel(QStringLiteral("(s)He is :"), QStringLiteral("LblComment"), {12, 230, 80, 20}, this);
    EdComment = makeEdit(QStringLiteral("EdComment"), {92, 228, 530, 24}, true, this);
    BtnOk = makeButton(QStringLiteral("확인(&O)"), QStringLiteral("BtnOk"), QStringLiteral("IMAGE_OK"),
                       {334, 268, 103, 32}, this);
    // Fill or the first cell edit turns OK on. Typing in the four lines below the grid does not.
    BtnOk->setEnabled(false);
    BtnUrl->setEnabled(false);
    BtnMap->setEnabled(false);
    BtnClose->setToolTip(QStringLiteral("닫기"));
    InstallFocusColours({EdUrl, EdAddress, EdEmail, EdComment}, ColorFromNumber(EditLeftColour));
    setTabOrder(HygMember, EdUrl);
    setTabOrder(EdUrl, EdAddress);
    setTabOrder(EdAddress, EdEmail);
    setTabOrder(EdEmail, EdComment);
    setTabOrder(EdComment, BtnOk);

    connect(BtnOk, &QPushButton::clicked, this, &TFrmAddName::BtnOkClick);
    connect(BtnGroup, &QToolButton::clicked, this, &TFrmAddName::BtnGroupClick);
    connect(BtnUrl, &QPushButton::clicked, this, &TFrmAddName::BtnUrlClick);
    connect(BtnMap, &QPushButton::clicked, this, &TFrmAddName::BtnMapClick);
    connect(EdAddress, &QLineEdit::textChanged, this, &TFrmAddName::EdAddressChange);
    connect(EdUrl, &QLineEdit::textChanged, this, [this] { BtnUrl->setEnabled(!EdUrl->text().isEmpty()); });
    // The signal also comes when the code sets a text. Without the flag, the formatted number that
    // ApplyCellEdit writes back would call ApplyCellEdit again.
    connect(HygMember, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!FApplying && item->row() == 0)
            ApplyCellEdit(item->column());
    });
    connect(HygMember, &QTableWidget::currentCellChanged, this, [this] { SetHangulInput(this, true); });
    RenewGroupLabel();
}

TFrmAddName::~TFrmAddName() = default;

// An empty contact id stands for a contact with no stored memberships: the look-up is skipped and
// no group is chosen.
void TFrmAddName::Prepare(const TGroupList &groups, const QString &contactId, MemberFile which)
{
    Prepare(groups, contactId.isEmpty() ? QStringList() : GroupsOf(FProgramFolder, groups, contactId, which));
}

// Both lists are set before the label is renewed, because GroupLabel looks up the first chosen id
// in FGroups.
void TFrmAddName::Prepare(const TGroupList &groups, const QStringList &chosenGroupIds)
{
    FGroups = groups;
    FChosen = chosenGroupIds;
    RenewGroupLabel();
}

// SetCell keeps the cells from being checked, so a stored mobile number that ApplyCellEdit would
// refuse is still shown. The edit lines do send their change signals, which sets the state of the
// link and map buttons and shortens the address as typing would.
void TFrmAddName::Fill(const TPersonRec &person)
{
    SetCell(ColName, person.name);
    SetCell(ColMobile, FormatPhoneNumber(person.mobile));
    SetCell(ColPhone1, FormatPhoneNumber(person.phone1));
    SetCell(ColPhone2, FormatPhoneNumber(person.phone2));
    SetCell(ColFax, FormatPhoneNumber(person.fax));
    SetCell(ColTitle, person.title);
    SetCell(ColOffice, person.office);
    EdUrl->setText(person.homepage);
    EdAddress->setText(person.address);
    EdEmail->setText(person.email);
    EdComment->setText(person.info);
    // OK is enabled even though nothing was typed, so an unchanged contact can be confirmed.
    BtnOk->setEnabled(true);
}

QString TFrmAddName::CellText(int column) const
{
    if (column == ColGroup)
        return LblGroup->text();
    const QTableWidgetItem *item = HygMember->item(0, column);
    return item ? item->text() : QString();
}

QString TFrmAddName::Homepage() const
{
    return EdUrl->text();
}
QString TFrmAddName::Address() const
{
    return EdAddress->text();
}
QString TFrmAddName::Email() const
{
    return EdEmail->text();
}
QString TFrmAddName::Info() const
{
    return EdComment->text();
}

// Takes the texts as the widgets show them, so numbers leave in their formatted form. An open cell
// editor is not read; BtnOkClick commits it before the dialog is accepted.
void TFrmAddName::ReadEntry(TContactEntry &entry) const
{
    entry.name = CellText(ColName);
    entry.mobile = CellText(ColMobile);
    entry.phone1 = CellText(ColPhone1);
    entry.phone2 = CellText(ColPhone2);
    entry.fax = CellText(ColFax);
    entry.title = CellText(ColTitle);
    entry.office = CellText(ColOffice);
    entry.homepage = Homepage();
    entry.address = Address();
    entry.email = Email();
    entry.info = Info();
    entry.groupsChanged = GroupsChanged();
    entry.groupIds = ChosenGroupIds();
    entry.x = X();
    entry.y = Y();
}

// Blocks until the dialog closes. When it returns false, entry has not been touched.
bool EditContact(const QString &programFolder, QWidget *owner, const TGroupList &groups,
                 const TPersonRec &person, const QStringList &groupIds, TContactEntry &entry)
{
    TFrmAddName dialog(programFolder, owner);
    dialog.Prepare(groups, groupIds);
    dialog.Fill(person);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.ReadEntry(entry);
    return true;
}

QString TFrmAddName::GroupLabel() const
{
    if (FChosen.isEmpty())
        return QStringLiteral("그룹 미지정");
    QString name;
    // An id that is not in FGroups gives an empty name. With groups A and B chosen in that order
    // the label is A followed by the suffix; with A alone it is just A.
    if (const TGroupRec *group = FGroups.find(FChosen.first()))
        name = group->name;
    return FChosen.size() == 1 ? name : name + QStringLiteral("외");
}

void TFrmAddName::RenewGroupLabel()
{
    LblGroup->setText(GroupLabel());
}

// Clears the flag at the end instead of restoring its former value, so it must not be called
// inside a stretch that still needs FApplying set.
void TFrmAddName::SetCell(int column, const QString &text)
{
    FApplying = true;
    HygMember->item(0, column)->setText(text);
    FApplying = false;
}

// Returns false only for a refused mobile number, which tells the callers to stay on the cell. The
// other number columns are formatted without a check, and columns outside the number range are
// accepted as typed.
bool TFrmAddName::ApplyCellEdit(int column)
{
    BtnOk->setEnabled(true);
    if (column < ColMobile || column > ColFax)
        return true;
    const QString typed = CellText(column).trimmed();
    // An empty mobile number is allowed and goes on to the common formatting below.
    if (column == ColMobile && !typed.isEmpty()) {
        const QString digits = DigitsOnly(typed);
        // Counts digits only, so separators do not matter: 010-1234-5678 has eleven and passes,
        // 010-12345 has eight and is refused, and 02-1234-5678 is refused for its start.
        if (!digits.startsWith(QStringLiteral("01")) || digits.size() < 9) {
            MessageBox::warning(this,
                                QStringLiteral("전화 번호 길이 오류입니다. 빠진 번호가 없는지 확인해주세요."),
                                windowTitle());
            // Makes the refused cell current again, so that the next Enter or OK checks this same
            // number once more.
            HygMember->setCurrentCell(0, ColMobile);
            HygMember->setFocus();
            return false;
        }
        SetCell(column, FormatPhoneNumber(digits));
        return true;
    }
    SetCell(column, FormatPhoneNumber(typed));
    return true;
}

// The cell may still be open for editing when OK is pressed, so it is committed and checked first.
// A refused number keeps the dialog open.
void TFrmAddName::BtnOkClick()
{
    if (!ApplyCurrentCell())
        return;
    accept();
}

void TFrmAddName::BtnGroupClick()
{
    // The position is relative to the grid's top left corner: with that corner at 100, 200 on the
    // screen, the group choice is asked for at 57, 255.
    const QPoint corner = HygMember->mapToGlobal(QPoint(0, 0)) + QPoint(-43, 55);
    // The flag and the label change only when the choice returns true. ReadEntry passes the flag
    // on, so a caller can tell whether the groups were changed.
    if (ChooseGroups(this, corner.x(), corner.y(), FChosen, FGroups)) {
        FGroupsChanged = true;
        RenewGroupLabel();
    }
}

void TFrmAddName::BtnUrlClick()
{
    if (!EdUrl->text().isEmpty())
        OpenLink(this, EdUrl->text());
}

void TFrmAddName::BtnMapClick()
{
    const QString address = EdAddress->text();
    const GeoPosition found = Geocode(address);
    // A failed look-up leaves before FX and FY are written, so an earlier position is kept.
    if (!found.found()) {
        MessageBox::information(this, QStringLiteral("'%1' 주소는 지도상에 존재하지 않습니다.").arg(address),
                                windowTitle());
        return;
    }
    FX = found.X.toDouble();
    FY = found.Y.toDouble();
    const TSettings &owner = Settings();
    // The route runs from the address in the user's own settings to the contact's. The coordinates
    // go in as the texts they came in; the numbers made from them are only for FX and FY.
    OpenLink(this, RouteMapUrl(owner.X, owner.Y, found.X, found.Y, owner.Address, address));
}

// Runs on every change of the address, including the one made by Fill, and takes out the first
// occurrence of the three-letter word.
void TFrmAddName::EdAddressChange()
{
    QString text = EdAddress->text();
    const qsizetype at = text.indexOf(QStringLiteral("직할시"));
    if (at >= 0) {
        const int caret = EdAddress->cursorPosition();
        text.remove(at, 3);
        // Setting the text would otherwise call this method again from inside itself. The button
        // is updated below from the local text, so the blocked signal is not missed.
        const QSignalBlocker block(EdAddress);
        EdAddress->setText(text);
        // setText moves the caret to the end, so it is put back. With the word at 2, a caret at 8
        // goes to 5, one at 4 inside the word goes to 2, and one at 1 stays.
        EdAddress->setCursorPosition(caret > at ? std::max<int>(int(at), caret - 3) : caret);
    }
    BtnMap->setEnabled(!text.isEmpty());
}

// Applies the current cell even when no editor was open, so a stored mobile number is checked too
// if its cell is current. With no current cell the column is -1, which passes without a check.
bool TFrmAddName::ApplyCurrentCell()
{
    const int column = HygMember->currentColumn();
    // The commit's own change notice is skipped: the cell is applied once, here.
    FApplying = true;
    HygMember->FinishEdit();
    FApplying = false;
    return ApplyCellEdit(column);
}

// Enter moves one cell to the right, and from the last column on to the address, passing over the
// homepage line. A refused number ends the move, and the selection stays on the mobile cell.
void TFrmAddName::HygMemberKeyEnter()
{
    const int column = HygMember->currentColumn();
    if (!ApplyCurrentCell())
        return;
    if (column >= ColOffice)
        EdAddress->setFocus();
    else
        HygMember->setCurrentCell(0, column + 1);
}

bool TFrmAddName::HookKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return TFrameWindow::HookKeyPress(event);
    QWidget *focus = QApplication::focusWidget();
    // While a cell is being edited the focus is on the editor, a child of the grid, hence the
    // ancestor test. The group button lies inside the grid as well, so Enter on it moves on like
    // in a cell.
    if (focus && (focus == HygMember || HygMember->isAncestorOf(focus)))
        HygMemberKeyEnter();
    else if (focus == EdUrl)
        EdAddress->setFocus();
    else if (focus == EdAddress)
        EdEmail->setFocus();
    else if (focus == EdEmail)
        EdComment->setFocus();
    else if (focus == EdComment) {
        // With OK disabled, Enter in the last line does nothing but still counts as handled. Enter
        // on any other widget, such as a button, is reported as not handled.
        if (BtnOk->isEnabled())
            BtnOkClick();
    } else
        return false;
    return true;
}

} // namespace hv::addressbook
