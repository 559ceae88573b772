#include "messaging/addresspanel.h"

#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/resources.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "app/utils.h"
#include "messaging/pickwindow.h"

#include <QCheckBox>
#include <QDrag>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace hv::messaging {

using addressbook::TPersonRec;

namespace {

// Set on group nodes but not on the root, where it reads back as an empty string; FillMembers and
// MenuAddClick take that as everyone.
constexpr int GroupIdRole = Qt::UserRole + 1;
constexpr int ContactRole = Qt::UserRole + 2;
constexpr int DragDistance = 4;
// The number picker's rows: check box N at y = 20 N + 48 of the picker's own frame.
constexpr int PickerTop = 40;

QIcon resourceIcon(const QString &name, int kind = KindPng)
{
    QIcon icon;
    LoadResourceImage(kind, name, icon);
    return icon;
}

// Members of a group from its committed member file, read once.
QSet<QString> membersOf(const QString &programFolder, const QString &groupId)
{
    QStringList lines;
    text::readLines(addressbook::MemberFilePath(programFolder, groupId, addressbook::MemberFile::Committed),
                    lines);
    // Trimming lets the lines compare equal to person ids, and the set absorbs duplicates.
    QSet<QString> ids;
    for (const QString &line : lines)
        ids.insert(line.trimmed());
    return ids;
}

} // namespace

TAddressPanel::TAddressPanel(const QString &programFolder, addressbook::TPersonList &persons,
                             addressbook::TGroupList &groups, TComposeHost &host, QWidget *searchListParent,
                             addressbook::TEditContact editContact, addressbook::TGeocoder geocoder,
                             const Clock &clock, QWidget *parent)
    : QFrame(parent), FProgramFolder(programFolder), FPersons(persons), FGroups(groups), FHost(host),
      FEditContact(std::move(editContact)), FGeocoder(std::move(geocoder)), FClock(clock)
{
    setObjectName(QStringLiteral("PnlAddress"));

    NameTabSet = new QTabBar(this);
    NameTabSet->setObjectName(QStringLiteral("NameTabSet"));
    // Clear of the side menu button at the window's right edge.
    NameTabSet->setGeometry(4, 2, 430, 26);
    NameTabSet->setUsesScrollButtons(true);
    NameTabSet->setExpanding(false);
    NameTabSet->setDrawBase(false);
    for (const char *name :
         {"전체", "가", "나", "다", "라", "마", "바", "사", "아", "자", "차", "카", "타", "파", "하", "A"})
        NameTabSet->addTab(QString::fromUtf8(name));
    connect(NameTabSet, &QTabBar::currentChanged, this, [this](int tab) {
        if (!FQuiet)
            FillMembers(FKey, tab);
    });

    TVGroup = new QTreeWidget(this);
    TVGroup->setObjectName(QStringLiteral("TVGroup"));
    TVGroup->setGeometry(4, 32, 88, 290);
    TVGroup->setHeaderHidden(true);
    TVGroup->setIndentation(12);
    TVGroup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TVGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TVGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    TVGroup->viewport()->installEventFilter(this);
    connect(TVGroup, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!FQuiet && !TVGroup->selectedItems().isEmpty())
            TVGroupClick();
    });
    PopupTree = new QMenu(this);
    PopupTree->setObjectName(QStringLiteral("PopupTree"));
    QAction *menuAdd = PopupTree->addAction(QStringLiteral("그룹전체추가(&C)"));
    menuAdd->setObjectName(QStringLiteral("MenuAdd"));
    connect(menuAdd, &QAction::triggered, this, &TAddressPanel::MenuAddClick);
    connect(TVGroup, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupTree->popup(TVGroup->viewport()->mapToGlobal(pos)); });

    HygMember = new QTableWidget(this);
    HygMember->setObjectName(QStringLiteral("HygMember"));
    HygMember->setGeometry(96, 32, 372, 150);
    SetupListGrid(HygMember,
                  {QStringLiteral("이름"), QStringLiteral("핸드폰"), QStringLiteral("전화번호1"),
                   QStringLiteral("전화번호2")},
                  {80, 100, 96, 96}, 28, 25); // whole formatted numbers in this font
    HygMember->setSelectionBehavior(QAbstractItemView::SelectRows);
    HygMember->viewport()->installEventFilter(this);
    InstallSortHint(HygMember, {0});
    connect(HygMember->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column != 0 || FSelection.empty())
            return;
        SortSelection();
        FillGrid();
    });
    connect(HygMember, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!FQuiet)
            ShowNumbers(row);
    });
    connect(HygMember, &QTableWidget::cellDoubleClicked, this, [this] { BtnAddrAddClick(); });

    auto *picker = new QFrame(this);
    picker->setObjectName(QStringLiteral("PnlNumbers"));
    picker->setGeometry(96, 186, 250, 110);
    LblName = new QLabel(picker);
    LblName->setObjectName(QStringLiteral("LblName"));
    LblName->setGeometry(4, 4, 240, 20);
    for (int n = 0; n < 3; ++n) {
        CheckNum[n] = new QCheckBox(picker);
        CheckNum[n]->setObjectName(QStringLiteral("CheckNum%1").arg(n + 1));
        LblNum[n] = new QLabel(picker);
        LblNum[n]->setObjectName(QStringLiteral("LblNum%1").arg(n + 1));
        CheckNum[n]->hide();
    }

    BtnAddrAdd = new QPushButton(QStringLiteral("추가(&A)"), this);
    BtnAddrAdd->setObjectName(QStringLiteral("BtnAddrAdd"));
    BtnAddrAdd->setGeometry(356, 192, 112, 30);
    BtnAddrAdd->setIcon(resourceIcon(QStringLiteral("IMAGE_ADD")));
    connect(BtnAddrAdd, &QPushButton::clicked, this, &TAddressPanel::BtnAddrAddClick);
    BtnAddress = new QPushButton(QStringLiteral("주소록관리(&B)"), this);
    BtnAddress->setObjectName(QStringLiteral("BtnAddress"));
    BtnAddress->setGeometry(356, 230, 112, 30);
    BtnAddress->setFlat(true);
    BtnAddress->setIcon(resourceIcon(QStringLiteral("IMAGE_ADDRBOOK")));

    EdPeople = new QLineEdit(this);
    EdPeople->setObjectName(QStringLiteral("EdPeople"));
    EdPeople->setGeometry(96, 300, 220, 24);
    EdPeople->installEventFilter(this);
    BtnFind = new QToolButton(this);
    BtnFind->setObjectName(QStringLiteral("BtnFind"));
    BtnFind->setGeometry(318, 300, 26, 24);
    BtnFind->setAutoRaise(true);
    BtnFind->setToolTip(QStringLiteral("사람 찾기"));
    BtnFind->setIcon(resourceIcon(QStringLiteral("IMAGE_SEARCH")));
    connect(BtnFind, &QToolButton::clicked, this, &TAddressPanel::BtnFindClick);

    LbSuggest = new QListWidget(searchListParent ? searchListParent : this);
    LbSuggest->setObjectName(QStringLiteral("LbSuggest"));
    LbSuggest->hide();
    LbSuggest->installEventFilter(this);
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, &TAddressPanel::ChooseSuggestion);
    InstallFocusColours({EdPeople, LbSuggest, TVGroup}, Qt::white);
    ShowNumbers(-1);
}

void TAddressPanel::FillGroupTree()
{
    // Selecting the root would otherwise run the filter from the signal handler; it runs once,
    // explicitly, at the end.
    FQuiet = true;
    TVGroup->clear();
    auto *root = new QTreeWidgetItem(TVGroup, {QStringLiteral("전체")});
    root->setIcon(0, resourceIcon(QStringLiteral("IMAGE_GROUP")));
    const QIcon member = resourceIcon(QStringLiteral("IMAGE_MEMBER"), KindGif);
    for (const addressbook::TGroupRec &group : FGroups) {
        auto *node = new QTreeWidgetItem(root, {group.name});
        node->setIcon(0, member);
        node->setData(0, GroupIdRole, group.id);
    }
    TVGroup->expandAll();
    root->setSelected(true);
    TVGroup->setCurrentItem(root);
    // FQuiet is a plain flag, not a counter: FillMembers switches it off itself, so it must be
    // lifted before that call rather than be expected to survive it.
    FQuiet = false;
    TVGroupClick();
}

void TAddressPanel::TVGroupClick()
{
    const QList<QTreeWidgetItem *> selected = TVGroup->selectedItems();
    if (selected.isEmpty())
        return;
    FillMembers(selected.first()->data(0, GroupIdRole).toString(), NameTabSet->currentIndex());
}

// The key selects the source: one containing "gr" is a group id, exactly "g" searches names for
// the text in EdPeople and ignores the tab, and anything else, such as the root's empty key, means
// everyone on the tab. A group without a committed member file gives an empty selection.
void TAddressPanel::FillMembers(const QString &key, int tab)
{
    FQuiet = true;
    UnselectTree(TVGroup);
    FQuiet = false;
    // Callers often pass FKey itself as `key`, so FKey must not be cleared before `key` has been
    // used. The stored key lets a later tab change or address book update repeat the filter.
    FKey = key;
    // Both hold pointers into the person list, which may have grown since the last fill; they are
    // dropped without being read.
    FSelection.clear();
    FPressed = nullptr;
    const auto passesTab = [tab](const TPersonRec &person) {
        return tab == 0 || InitialSoundTab(person.name) == tab;
    };
    if (!key.contains(QStringLiteral("gr"))) {
        // An empty search text is contained in every name and therefore lists everyone.
        const QString wanted = EdPeople->text();
        for (const TPersonRec &person : FPersons)
            if (key == QStringLiteral("g") ? person.name.contains(wanted) : passesTab(person))
                FSelection.push_back(&person);
    } else if (QFile::exists(
                   addressbook::MemberFilePath(FProgramFolder, key, addressbook::MemberFile::Committed))) {
        const QSet<QString> members = membersOf(FProgramFolder, key);
        for (const TPersonRec &person : FPersons)
            if (members.contains(person.id) && passesTab(person))
                FSelection.push_back(&person);
    }
    SelectNodeFor(key);
    if (FSelection.empty()) {
        FillGrid();
        ShowNumbers(-1);
        return;
    }
    // Each new filter starts ascending. SortSelection then leaves -1 here, so the first click on
    // the header sorts descending.
    FDirection = 1;
    SortSelection();
    FillGrid();
    // FillGrid makes row 0 current with the signals muted, so the picker has to be loaded by hand.
    ShowNumbers(0);
}

void TAddressPanel::SelectNodeFor(const QString &key)
{
    QTreeWidgetItem *root = TVGroup->topLevelItem(0);
    if (!root)
        return;
    // The root is the fallback for the empty key, for a name search and for a group id no longer
    // in the tree.
    QTreeWidgetItem *node = root;
    if (key.contains(QStringLiteral("gr")))
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, GroupIdRole).toString() == key)
                node = root->child(i);
    if (!node->isSelected()) {
        FQuiet = true;
        node->setSelected(true);
        FQuiet = false;
    }
}

void TAddressPanel::SortSelection()
{
    // Each name is turned into its bytes once, not at every comparison.
    std::vector<std::pair<QByteArray, const TPersonRec *>> keyed;
    keyed.reserve(FSelection.size());
    for (const TPersonRec *person : FSelection)
        keyed.emplace_back(text::toCp949(person->name), person);
    const int direction = FDirection;
    // The sign of the comparison is flipped by direction: with -1, a result of 1 becomes -1 and
    // puts a first. Equal names yield 0, so neither precedes the other and the stable sort keeps
    // their present order.
    std::stable_sort(keyed.begin(), keyed.end(), [direction](const auto &a, const auto &b) {
        return text::compareBytesNoCase(a.first, b.first) * direction < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        FSelection[i] = keyed[i].second;
    // Set for the next call; the indicator below still shows the direction just used.
    FDirection = -direction;
    HygMember->horizontalHeader()->setSortIndicatorShown(true);
    HygMember->horizontalHeader()->setSortIndicator(0,
                                                    direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TAddressPanel::FillGrid()
{
    // Changing the row count and the current cell emits currentCellChanged, which would reload the
    // picker in the middle of the fill.
    FQuiet = true;
    HygMember->setUpdatesEnabled(false);
    HygMember->clearContents();
    // An empty selection still shows one blank row. Code that maps a row to a contact must
    // therefore check it against FSelection.size(), not against the row count.
    HygMember->setRowCount(std::max<int>(1, int(FSelection.size())));
    for (int row = 0; row < int(FSelection.size()); ++row) {
        const TPersonRec &person = *FSelection[size_t(row)];
        HygMember->setItem(row, 0, new QTableWidgetItem(person.name));
        HygMember->setItem(row, 1, new QTableWidgetItem(FormatPhoneNumber(person.mobile)));
        if (!person.phone1.isEmpty())
            HygMember->setItem(row, 2, new QTableWidgetItem(FormatPhoneNumber(person.phone1)));
        if (!person.phone2.isEmpty())
            HygMember->setItem(row, 3, new QTableWidgetItem(FormatPhoneNumber(person.phone2)));
    }
    if (!FSelection.empty())
        HygMember->setCurrentCell(0, 0);
    HygMember->setUpdatesEnabled(true);
    FQuiet = false;
}

void TAddressPanel::ShowNumbers(int index)
{
    LblName->clear();
    // Rows return to y = 28, 48 and 68 on every call, because a previous contact with a single
    // number may have moved one of them. Clearing here also makes index -1 an empty picker.
    for (int n = 0; n < 3; ++n) {
        CheckNum[n]->move(4, 20 * (n + 1) + 48 - PickerTop);
        LblNum[n]->setGeometry(26, 20 * (n + 1) + 49 - PickerTop, 200, 18);
        CheckNum[n]->hide();
        LblNum[n]->clear();
        CheckNum[n]->setChecked(false);
    }
    // Also catches row 0 of an empty grid, which is just the blank placeholder.
    if (index < 0 || index >= int(FSelection.size()))
        return;
    const TPersonRec &person = *FSelection[size_t(index)];
    LblName->setText(person.name);
    int shown = 0;
    int last = -1;
    const QString numbers[3] = {person.mobile, person.phone1, person.phone2};
    for (int n = 0; n < 3; ++n) {
        if (numbers[n].isEmpty())
            continue;
        CheckNum[n]->show();
        // With several numbers the mobile one alone is preselected; a contact with just phone1 and
        // phone2 starts with nothing ticked.
        CheckNum[n]->setChecked(n == 0);
        LblNum[n]->setText(FormatPhoneNumber(numbers[n]));
        ++shown;
        last = n;
    }
    // A lone number goes to the top row and is ticked whatever its kind: if it is phone2, its box
    // moves from y = 68 to 28.
    if (shown == 1) {
        CheckNum[last]->move(4, 68 - PickerTop);
        LblNum[last]->move(26, 69 - PickerTop);
        CheckNum[last]->setChecked(true);
    }
}

void TAddressPanel::BtnAddrAddClick()
{
    // isVisible is false while the panel or one of its parents is hidden, so nothing is added
    // then. The host receives the formatted label text here, whereas MenuAddClick passes the
    // stored mobile number.
    for (int n = 0; n < 3; ++n)
        if (CheckNum[n]->isVisible() && CheckNum[n]->isChecked())
            FHost.AddRecipient(LblName->text(), LblNum[n]->text());
    FHost.RefreshRecipients();
}

const TPersonRec *TAddressPanel::DraggedContact() const
{
    // Stays set after the button is released; the next left press in the grid or a new filter
    // replaces it.
    return FPressed;
}

void TAddressPanel::MenuAddClick()
{
    const QList<QTreeWidgetItem *> selected = TVGroup->selectedItems();
    if (selected.isEmpty())
        return;
    const QString groupId = selected.first()->data(0, GroupIdRole).toString();
    const bool all = groupId.isEmpty();
    const QSet<QString> members = all ? QSet<QString>() : membersOf(FProgramFolder, groupId);
    // Goes through the whole person list, not FSelection, so the initial tab and a name search do
    // not limit what is added. Contacts without a mobile number are passed over.
    for (const TPersonRec &person : FPersons)
        if ((all || members.contains(person.id)) && !person.mobile.isEmpty())
            FHost.AddRecipient(person.name, person.mobile);
    FHost.RefreshRecipients();
}

void TAddressPanel::EdPeopleKeyUp(int key)
{
    const TSearchList::Key kind = TSearchList::KeyUp(key, LbSuggest);
    if (kind == TSearchList::Enter)
        BtnFindClick();
    if (kind != TSearchList::Text)
        return;
    const QString wanted = EdPeople->text();
    if (wanted.isEmpty())
        return;
    LbSuggest->setUpdatesEnabled(false);
    LbSuggest->clear();
    for (qsizetype i = 0; i < FPersons.size(); ++i) {
        const TPersonRec &person = FPersons.at(i);
        if (!person.name.contains(wanted))
            continue;
        auto *item = new QListWidgetItem(person.name, LbSuggest);
        item->setData(ContactRole, QVariant::fromValue(static_cast<qlonglong>(i)));
    }
    LbSuggest->setUpdatesEnabled(true);
    TSearchList::Place(LbSuggest, EdPeople, EdPeople->width());
}

void TAddressPanel::ChooseSuggestion()
{
    if (QListWidgetItem *item = LbSuggest->currentItem()) {
        // The name is searched as a substring, so choosing "Ann" also lists "Anna". Setting the
        // text produces no key release, so the suggestions do not open again.
        EdPeople->setText(item->text());
        BtnFindClick();
    }
}

void TAddressPanel::BtnFindClick()
{
    LbSuggest->hide();
    // Must be set before the tab moves, since the tab handler filters by FKey.
    FKey = QStringLiteral("g");
    // Setting the index a tab bar already has emits no signal, so on tab 0 the filter has to be
    // called directly.
    if (NameTabSet->currentIndex() == 0)
        FillMembers(FKey, 0);
    else
        NameTabSet->setCurrentIndex(0); // refilters through the tab change
    // Not earlier: FillMembers reads the search text from this edit.
    EdPeople->clear();
    // FillMembers has marked the root; the mark moves to the first group holding the first match,
    // or disappears if there is none. Unmuted, selecting that group would replace the search
    // result with its members.
    FQuiet = true;
    UnselectTree(TVGroup);
    if (!FSelection.empty()) {
        const QString id = FSelection.front()->id;
        QTreeWidgetItem *root = TVGroup->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) {
            const QString groupId = root->child(i)->data(0, GroupIdRole).toString();
            if (addressbook::IsMember(FProgramFolder, groupId, id, addressbook::MemberFile::Committed)) {
                root->child(i)->setSelected(true);
                break;
            }
        }
    }
    FQuiet = false;
}

bool TAddressPanel::CloseSuggestions()
{
    if (!LbSuggest->isVisible())
        return false;
    EdPeople->clear();
    LbSuggest->hide();
    return true;
}

bool TAddressPanel::AddToAddressBook(const QString &number, QString &name)
{
    using namespace addressbook;
    if (!FEditContact)
        return false;
    const TPersonRec *found = FindPersonByPhone(number, FPersons);
    TPersonRec person;
    QStringList groupIds;
    if (found) {
        person = *found;
        groupIds = GroupsOf(FProgramFolder, FGroups, found->id, MemberFile::Committed);
    } else {
        (number.contains(QStringLiteral("01")) ? person.mobile : person.phone1) = DigitsOrEmpty(number);
    }
    TContactEntry entry;
    if (!FEditContact(window(), FGroups, person, groupIds, entry))
        return false;
    if (const auto taken = ApplyContactEntry(person, entry, FPersons, FGeocoder)) {
        MessageBox::warning(this,
                            QStringLiteral("'%1' 전화번호는 이미 존재합니다.").arg(FormatPhoneNumber(*taken)),
                            FHost.Caption());
        return false;
    }
    TPersonRec *record = nullptr;
    if (found) {
        record = FPersons.item(FPersons.indexOf(found));
    } else {
        try {
            int counter = 1;
            const TPersonRec fresh = NewContact(FPersons, counter, FClock.now());
            person.id = fresh.id;
            person.created = fresh.created;
        } catch (const StoreError &error) {
            MessageBox::warning(this, error.message(), FHost.Caption());
            return false;
        }
        record = FPersons.append(TPersonRec{});
    }
    if (entry.groupsChanged)
        SetMemberships(FProgramFolder, FGroups, entry.groupIds, person.id);
    *record = person;
    FPersons.changed();
    name = record->name;
    // The grid may point at the record that changed or into a list that grew.
    FillMembers(FKey, NameTabSet->currentIndex());
    return true;
}

void TAddressPanel::StartDrag(QWidget *source)
{
    auto *drag = new QDrag(source);
    auto *data = new QMimeData;
    // The data names only the kind of source, not the contact or group. The drag object takes
    // ownership of it.
    data->setData(RecipientDragFormat, (source == TVGroup ? DragFromGroup : DragFromContact).toUtf8());
    drag->setMimeData(data);
    // Does not return until the drag has ended, so state that matters during the drop must be set
    // before this call.
    drag->exec(Qt::CopyAction);
}

bool TAddressPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Acting on the release means the edit already contains the typed character when the
    // suggestions are built.
    if (watched == EdPeople && event->type() == QEvent::KeyRelease) {
        EdPeopleKeyUp(static_cast<QKeyEvent *>(event)->key());
    } else if (watched == LbSuggest && event->type() == QEvent::KeyPress) {
        if (TSearchList::ListKey(LbSuggest, static_cast<QKeyEvent *>(event), [this] { ChooseSuggestion(); }))
            return true;
    } else if ((watched == HygMember->viewport() || watched == TVGroup->viewport()) &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool grid = watched == HygMember->viewport();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            FPressPos = mouse->position().toPoint();
            if (grid) {
                const QModelIndex index = HygMember->indexAt(FPressPos);
                // The blank row of an empty grid also has a valid index, hence the comparison with
                // the selection size.
                FPressed = index.isValid() && index.row() < int(FSelection.size())
                               ? FSelection[size_t(index.row())]
                               : nullptr;
            } else {
                // The filter runs before the tree handles the press, so this tells whether a node
                // was selected beforehand. A press that makes the first selection does not start a
                // drag.
                FTreePressed = !TVGroup->selectedItems().isEmpty();
            }
        } else if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) &&
                   (mouse->position().toPoint() - FPressPos).manhattanLength() >= DragDistance) {
            // Contacts without a mobile number cannot be dragged. FPressed stays set, as
            // DraggedContact must still return it during the drop.
            if (grid && FPressed && !FPressed->mobile.isEmpty()) {
                StartDrag(HygMember);
                return true;
            }
            if (!grid && FTreePressed) {
                // Cleared before the drag, because the button release may go to the drag instead
                // of this filter and a later move would then start another one.
                FTreePressed = false;
                StartDrag(TVGroup);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            FTreePressed = false;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace hv::messaging
