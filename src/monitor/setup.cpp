#include "monitor/setup.h"

#include "app/data.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "app/uiutils.h"
#include "monitor/ipedit.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>

namespace hv::monitor {
namespace {

const QColor FrameColour(88, 0, 176);
const QColor ClientColour(242, 242, 242);
constexpr int FormWidth = 300;
constexpr int FormHeight = 430;
const QPoint MenuOffset(15, -120); // the pop-up opens above the button

enum { KindGroup = 0, KindStore = 1 };
constexpr int KindRole = Qt::UserRole + 1;

// Hands every accepted name edit to the dialog, also when the text stayed the same.
class TNameDelegate : public QStyledItemDelegate {
public:
    using Committed = std::function<void(const QModelIndex &, const QString &)>;
    TNameDelegate(QObject *parent, Committed committed) : QStyledItemDelegate(parent), FCommitted(committed)
    {
    }

    // QTreeWidget sends no itemChanged when the text is unchanged, so that signal alone would miss
    // an edit confirmed without a change. TreeViewNewText needs that case too, since it also
    // stores a store's range.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The base class writes into the tree first, so a changed text reaches TreeViewChecked
        // before the callback. That slot sees an unchanged check mark and leaves the name alone.
        QStyledItemDelegate::setModelData(editor, model, index);
        FCommitted(index, index.data(Qt::EditRole).toString());
    }

private:
    Committed FCommitted;
};

// The button takes its size from the picture plus 6 pixels each way. Without the picture it shows
// the fallback text at 64 x 28, so callers must place it by its actual size.
QPushButton *imageButton(QWidget *parent, const QString &name, const QString &image, const QString &fallback)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false); // Enter in an edit must not press OK
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPixmap picture;
    if (LoadResourceImage(KindPng, image, picture)) {
        button->setIcon(picture);
        button->setIconSize(picture.size());
        button->resize(picture.size() + QSize(6, 6));
    } else {
        button->setText(fallback);
        button->resize(64, 28);
    }
    button->setToolTip(fallback);
    return button;
}

} // namespace

TFrmEnv::TFrmEnv(const QString &programFolder, const TSettings &settings, QWidget *parent)
    : TFrameWindow(parent, CloseButton), FFolder(programFolder), FSettings(settings)
{
    setObjectName(QStringLiteral("FrmEnv"));
    setWindowTitle(QStringLiteral("IP 설정"));
    SetFrameColours(FrameColour, ClientColour);
    resize(FormWidth, FormHeight);

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setGeometry(10, 40, FormWidth - 20, 262);
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView->setItemDelegate(
        new TNameDelegate(TreeView, [this](const QModelIndex &index, const QString &text) {
            const QModelIndex parent = index.parent();
            TreeViewNewText(
                parent.isValid() ? TNodeRef{parent.row(), index.row()} : TNodeRef{index.row(), -1}, text);
        }));

    auto *lblStart = new QLabel(QStringLiteral("시작 IP"), this);
    lblStart->setGeometry(14, 314, 60, 22);
    EdStart = new TIpEdit(this);
    EdStart->setObjectName(QStringLiteral("EdStart"));
    EdStart->setGeometry(80, 314, 160, 22);
    auto *lblEnd = new QLabel(QStringLiteral("끝 IP"), this);
    lblEnd->setGeometry(14, 342, 60, 22);
    EdEnd = new TIpEdit(this);
    EdEnd->setObjectName(QStringLiteral("EdEnd"));
    EdEnd->setGeometry(80, 342, 160, 22);

    BtnMenu =
        imageButton(this, QStringLiteral("BtnMenu"), QStringLiteral("IMAGE_MENU"), QStringLiteral("메뉴"));
    BtnOk = imageButton(this, QStringLiteral("BtnOk"), QStringLiteral("IMAGE_OK"), QStringLiteral("확인"));
    BtnCancel = imageButton(this, QStringLiteral("BtnCancel"), QStringLiteral("IMAGE_CANCEL"),
                            QStringLiteral("취소"));
    const int buttonTop = FormHeight - 14 - BtnOk->height();
    BtnMenu->move(10, buttonTop);
    BtnCancel->move(FormWidth - 10 - BtnCancel->width(), buttonTop);
    BtnOk->move(BtnCancel->x() - 8 - BtnOk->width(), buttonTop);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto addItem = [this](const QString &name, const QString &text, const QKeySequence &key) {
        QAction *action = PopupMenu->addAction(text);
        action->setObjectName(name);
        action->setShortcut(key);
        return action;
    };
    MenuGroup = addItem(QStringLiteral("MenuGroup"), QStringLiteral("그룹추가(&G)"),
                        QKeySequence(Qt::CTRL | Qt::Key_G));
    MenuStore = addItem(QStringLiteral("MenuStore"), QStringLiteral("상점추가(&S)"),
                        QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuEdit =
        addItem(QStringLiteral("MenuEdit"), QStringLiteral("수정"), QKeySequence(Qt::CTRL | Qt::Key_E));
    MenuDel = addItem(QStringLiteral("MenuDel"), QStringLiteral("삭제"), QKeySequence(Qt::Key_Delete));
    addActions({MenuGroup, MenuStore, MenuEdit});
    // Del acts only while the tree itself has the focus, so it still deletes text in the edits
    // and in a name being edited.
    MenuDel->setShortcutContext(Qt::WidgetShortcut);
    TreeView->addAction(MenuDel);

    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { TreeViewFocusChanged(current); });
    connect(TreeView, &QTreeWidget::itemChanged, this, &TFrmEnv::TreeViewChecked);
    connect(TreeView, &QWidget::customContextMenuRequested, this, &TFrmEnv::TreeViewContextPopup);
    connect(EdStart, &TIpEdit::textChanged, this, &TFrmEnv::EdStartChange);
    connect(EdEnd, &TIpEdit::textChanged, this, &TFrmEnv::EdStartChange);
    connect(BtnMenu, &QPushButton::clicked, this, &TFrmEnv::BtnMenuClick);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmEnv::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmEnv::BtnCancelClick);
    connect(MenuGroup, &QAction::triggered, this, &TFrmEnv::MenuGroupClick);
    connect(MenuStore, &QAction::triggered, this, &TFrmEnv::MenuStoreClick);
    connect(MenuEdit, &QAction::triggered, this, &TFrmEnv::MenuEditClick);
    connect(MenuDel, &QAction::triggered, this, &TFrmEnv::MenuDelClick);

    FormCreate();
}

TFrmEnv::~TFrmEnv() = default;

void TFrmEnv::FormCreate()
{
    InstallFocusColours({TreeView});
    SetHangulInput(this, true);
    // Cancel puts this copy back; without a file to copy there is nothing to put back.
    FCopied = TSettingsFile(FFolder).keepPrevious();
}

void TFrmEnv::FormShow()
{
    FNet = TNetConfig::load(TSettingsFile(FFolder));
    fillTree();
    TreeView->setCurrentItem(TreeView->topLevelItem(0));
    enableMenu();
}

// The inverse of itemOf. The casts are there only because Qt's index lookups take non-const
// pointers; the item is not changed.
TNodeRef TFrmEnv::refOf(const QTreeWidgetItem *item) const
{
    if (!item)
        return {};
    if (QTreeWidgetItem *parent = item->parent())
        return {TreeView->indexOfTopLevelItem(parent),
                parent->indexOfChild(const_cast<QTreeWidgetItem *>(item))};
    return {TreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)), -1};
}

// Gives null for an invalid reference or a row that does not exist, so callers test the result
// before using it.
QTreeWidgetItem *TFrmEnv::itemOf(TNodeRef node) const
{
    QTreeWidgetItem *group = node.isValid() ? TreeView->topLevelItem(node.group) : nullptr;
    if (!group || !node.isStore())
        return group;
    return group->child(node.store);
}

TNodeRef TFrmEnv::focusedNode() const
{
    return refOf(TreeView->currentItem());
}

// The node must already be in FNet, as name and check mark are read from there. The item goes in
// at the end, so its row matches the node only when nodes are added in FNet's order, a group
// before its stores.
QTreeWidgetItem *TFrmEnv::appendItem(TNodeRef node)
{
    auto *item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setText(0, FNet.name(node));
    item->setData(0, KindRole, node.isStore() ? KindStore : KindGroup);
    item->setCheckState(0, FNet.isChecked(node) ? Qt::Checked : Qt::Unchecked);
    QPixmap picture;
    if (LoadResourceImage(
            KindPng, node.isStore() ? QStringLiteral("TREE_STORE") : QStringLiteral("TREE_GROUP"), picture))
        item->setIcon(0, picture);
    // Joining the tree is the last step: an item outside a tree sends no itemChanged, so the setup
    // above needs no FFilling, even when a menu action adds a single node.
    if (node.isStore())
        TreeView->topLevelItem(node.group)->addChild(item);
    else
        TreeView->addTopLevelItem(item);
    return item;
}

void TFrmEnv::fillTree()
{
    FFilling = true;
    TreeView->clear();
    for (int i = 0; i < FNet.groups.size(); ++i) {
        appendItem({i, -1});
        for (int j = 0; j < FNet.groups[i].stores.size(); ++j)
            appendItem({i, j});
    }
    TreeView->expandAll();
    FFilling = false;
}

// Rereads every node, since a change to one may have altered the marks of others in FNet. The
// inner loop starts at -1 to take in the group itself.
void TFrmEnv::syncChecks()
{
    FFilling = true;
    for (int i = 0; i < FNet.groups.size(); ++i) {
        for (int j = -1; j < FNet.groups[i].stores.size(); ++j)
            if (QTreeWidgetItem *item = itemOf({i, j}))
                item->setCheckState(0, FNet.isChecked({i, j}) ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
}

void TFrmEnv::enableMenu()
{
    const bool any = !FNet.isEmpty();
    MenuStore->setEnabled(any);
    MenuEdit->setEnabled(any);
    MenuDel->setEnabled(any);
}

void TFrmEnv::TreeViewFocusChanged(QTreeWidgetItem *current)
{
    // Showing a store's range is no edit of it.
    const bool wasFilling = FFilling;
    // The old value is put back at the end instead of false, so a focus change in the middle of a
    // fill does not end that fill's guard. Both edits are emptied first and stay blank for a group
    // or when nothing is focused.
    FFilling = true;
    EdStart->setText(QString());
    EdEnd->setText(QString());
    const TNodeRef node = refOf(current);
    if (node.isStore() && FNet.contains(node)) {
        EdStart->setText(FNet.startText(node));
        EdEnd->setText(FNet.endText(node));
    }
    FFilling = wasFilling;
}

// itemChanged does not tell what changed, so the item's mark is compared with FNet's to find out.
void TFrmEnv::TreeViewChecked(QTreeWidgetItem *item, int column)
{
    if (FFilling || column != 0)
        return;
    const TNodeRef node = refOf(item);
    const bool checked = item->checkState(0) == Qt::Checked;
    if (!FNet.contains(node) || checked == FNet.isChecked(node))
        return; // a name change; TreeViewNewText takes it
    FNet.setChecked(node, checked);
    syncChecks();
}

void TFrmEnv::TreeViewNewText(TNodeRef node, const QString &text)
{
    if (!FNet.contains(node))
        return;
    FNet.rename(node, text);
    // The edits show the focused store, so the range stored here is right only while the renamed
    // store is the current item; startEditing sees to that.
    if (node.isStore())
        FNet.setRange(node, EdStart->text(), EdEnd->text());
    // FNet has the last word on the name: if it holds something other than the typed text, the
    // tree shows FNet's version.
    if (QTreeWidgetItem *item = itemOf(node); item && item->text(0) != FNet.name(node)) {
        FFilling = true;
        item->setText(0, FNet.name(node));
        FFilling = false;
    }
}

void TFrmEnv::EdStartChange()
{
    if (FFilling)
        return;
    const TAddressChange change = AddressEditRule(EdStart->text(), EdEnd->text());
    if (!change.apply)
        return;
    // The adjusted end goes into the edit first, because the range is read back from both edits
    // below. FFilling keeps this write from running the slot again.
    if (change.adjustEnd) {
        FFilling = true;
        EdEnd->setText(change.end);
        FFilling = false;
    }
    const TNodeRef node = focusedNode();
    if (node.isStore())
        FNet.setRange(node, EdStart->text(), EdEnd->text());
}

void TFrmEnv::BtnMenuClick()
{
    PopupMenu->popup(BtnMenu->mapToGlobal(MenuOffset));
}

void TFrmEnv::TreeViewContextPopup(const QPoint &pos)
{
    // The position of a context menu request on a scrolling view is relative to its viewport, not
    // to the outer widget.
    PopupMenu->popup(TreeView->viewport()->mapToGlobal(pos));
}

void TFrmEnv::startEditing(TNodeRef node)
{
    QTreeWidgetItem *item = itemOf(node);
    if (!item)
        return;
    // Making the item current loads its range into the edits, which TreeViewNewText stores with
    // the name. Otherwise a store could receive the range of the one focused before.
    TreeView->setCurrentItem(item);
    TreeView->scrollToItem(item);
    // The focus moves before the editor opens; taking it afterwards would close the editor.
    TreeView->setFocus();
    TreeView->editItem(item, 0);
}

void TFrmEnv::MenuGroupClick()
{
    const TNodeRef node = FNet.addGroup(QStringLiteral("새그룹 이름"));
    appendItem(node);
    enableMenu();
    startEditing(node);
}

void TFrmEnv::MenuStoreClick()
{
    const TNodeRef focused = focusedNode();
    if (!FNet.contains(focused)) {
        MessageBox::warning(this, QStringLiteral("그룹을 선택한 후 상점을 추가하세요."), windowTitle());
        return;
    }
    // Only the group part of the focus counts: with store {1, 2} focused, the new store joins
    // group 1.
    const TNodeRef node = FNet.addStore(focused.group, QStringLiteral("새멤버 이름"),
                                        QStringLiteral("111.111.111.1"), QStringLiteral("111.111.111.255"));
    appendItem(node);
    itemOf({node.group, -1})->setExpanded(true);
    startEditing(node);
}

void TFrmEnv::MenuEditClick()
{
    TNodeRef node = focusedNode();
    if (!FNet.contains(node))
        node = FNet.firstNode();
    startEditing(node);
}

void TFrmEnv::MenuDelClick()
{
    // An empty question means there is nothing to delete. The call may change check marks, so the
    // tree is synced before asking, and the operator sees what Yes would remove. After any other
    // answer the marks stay as they are.
    const QString question = FNet.prepareDelete(focusedNode());
    if (question.isEmpty())
        return;
    syncChecks();
    if (MessageBox::ask(this, question, windowTitle(),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        QMessageBox::Information) != QMessageBox::Yes)
        return;
    FNet.deleteChecked();
    // Rows move up after a deletion, for example group 1 becomes group 0, so the tree is rebuilt
    // from FNet.
    fillTree();
    TreeView->setCurrentItem(TreeView->topLevelItem(0));
    // Called directly because an emptied tree has no item to make current, and the edits would
    // otherwise keep showing a deleted store's range.
    TreeViewFocusChanged(TreeView->currentItem());
    enableMenu();
}

void TFrmEnv::BtnOkClick()
{
    // Takes over the edits as they stand, including text for which EdStartChange stored nothing.
    const TNodeRef node = focusedNode();
    if (node.isStore())
        FNet.setRange(node, EdStart->text(), EdEnd->text());
    QString error;
    if (!TSettingsFile(FFolder).rewrite(FSettings, FNet.toSettings(), &error)) {
        // The old file is still in place; the operator may try again or cancel.
        MessageBox::warning(this, QStringLiteral("설정 파일을 저장하지 못했습니다.\n%1").arg(error),
                            windowTitle());
        return;
    }
    accept();
}

void TFrmEnv::restorePrevious()
{
    if (FCopied)
        TSettingsFile(FFolder).restorePreviousCopy();
}

void TFrmEnv::BtnCancelClick()
{
    restorePrevious();
    reject();
}

// The frame's close button counts as Cancel.
void TFrmEnv::BtnCloseClick()
{
    restorePrevious();
    reject();
}

} // namespace hv::monitor
