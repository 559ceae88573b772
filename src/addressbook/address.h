#pragma once
// TFrmAddress ("주소록"): browsing, searching and editing contacts, groups and memberships on private
// copies; BtnOk writes everything at once, any other close leaves the address book files as they
// were. Also the spreadsheet import and export, and the Google read and write buttons.
//
// Other windows find it by object name "TFrmAddress" and caption "주소록" and post it the events
// 5184 to 5188 of the Google synchronisation (see FindAddressWindow).

#include "addressbook/addresssession.h"
#include "app/frame.h"

#include <QEvent>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace hv::addressbook {

class TMemberModel;
class TMemberDelegate;
class TGroupTree;
class TMemberGrid;

// What the window needs from its surroundings; everything has a working default except the windows
// of other parts, which the caller hands in.
struct TAddressContext {
    QString ProgramFolder;
    const Clock *clock = nullptr;   // default: the system clock
    TSettings *settings = nullptr;  // default: the shared settings
    TPersonList *persons = nullptr; // default: the shared contact list
    TGroupList *groups = nullptr;   // default: the shared group list
    TGeocoder geocoder;             // default: the web geocoder
    QString documentsFolder;        // default: the user's documents folder
    // Opens a saved workbook with its program (default: the desktop's handler).
    std::function<void(const QString &file)> openWithShell;
    // Opens a web page in a separate browser window; route says whether it is the route window
    // (reused for every route link while it stays open).
    std::function<void(const QUrl &url, bool route)> openBrowser;
    // The import file choice (OpenDialog), starting in the folder; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &folder)> chooseImportFile;
    // Fetches the template workbook (default: DownloadToFile).
    std::function<bool(const QString &url, const QString &file)> download;

    // The contact dialog (default: TFrmAddName), given the contact's groups in the working copies.
    TEditContact editContact;
    // The group choice (default: TFrmSetGroup), its top-left corner at topLeft (screen); true on OK
    // with chosen replaced.
    std::function<bool(QWidget *owner, const QPoint &topLeft, QStringList &chosen, const TGroupList &groups)>
        chooseGroups;
    // The message window's hand-over of one recipient.
    std::function<void(const QString &name, const QString &mobile, const QString &text)> handOver;
    // The Google connection: read, write, and the sync events 5184 to 5187.
    std::function<void(class TFrmAddress &window)> googleRead;
    std::function<void(class TFrmAddress &window)> googleWrite;
    std::function<void(class TFrmAddress &window, int message)> googleMessage;

    int openResultDelayMs = 100;    // export: until the saved workbook opens
    int openTemplateDelayMs = 1000; // import: until the template workbook opens
};

class TFrmAddress final : public hv::TFrameWindow {
    Q_OBJECT
public:
    // Events the Google connection window posts (QEvent types of the same numbers).
    enum SyncMessage {
        WM_CONTACTS_READY = 5184,
        WM_GROUP_STEP = 5185,
        WM_GROUPS_DONE = 5186,
        WM_CONTACT_STEP = 5187,
        WM_UPLOAD_DONE = 5188,
    };
    static const QString Caption;

    explicit TFrmAddress(TAddressContext context, QWidget *parent = nullptr);
    ~TFrmAddress() override;

    // False when the opening failed (the reason was shown); exec() then returns Rejected at once.
    bool opened() const { return FOpened; }
    int exec() override;

    TAddressSession &session() { return *FSession; }
    // View position of the contact whose profile is shown, -1 when none.
    int profileRow() const { return FProfileRow; }

    // --- components ---
    QPushButton *BtnGroupAdd = nullptr;
    QPushButton *BtnGroupModify = nullptr;
    QPushButton *BtnGroupDel = nullptr;
    QPushButton *BtnRead = nullptr;
    QPushButton *BtnExcel = nullptr;
    QPushButton *BtnReadGoogle = nullptr;
    QPushButton *BtnWriteGoogle = nullptr;
    QPushButton *BtnGroup = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnEdit = nullptr;
    QPushButton *BtnDel = nullptr;
    QLineEdit *EdPeople = nullptr;
    QPushButton *BtnFind = nullptr;
    QListWidget *LbSuggest = nullptr;
    QTreeWidget *TreeView = nullptr;
    QTabBar *MDTabSet = nullptr;
    QTableView *HygMember = nullptr;
    QCheckBox *CheckAll = nullptr;
    QPlainTextEdit *MmProfile = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QLabel *StatusPanel2 = nullptr;
    QPushButton *BtnOk = nullptr;

    // --- handlers ---
    void BtnGroupAddClick();
    void BtnGroupModifyClick();
    void BtnGroupDelClick();
    void BtnReadClick();
    void BtnExcelClick();
    void BtnReadGoogleClick();
    void BtnWriteGoogleClick();
    void BtnGroupClick();
    void BtnAddClick();
    void BtnEditClick();
    void BtnDelClick();
    void BtnFindClick();
    void BtnOkClick();
    void MDTabSetChange(int tab);
    void CheckAllClick();
    // Imports one workbook into the window's lists.
    void ImportContacts(const QString &fileName);
    // The first dropped file that ends in ".xls".
    void DragCntlDropFile(const QStringList &files);

    // After a Google download was merged: new groups join the tree, the all view is shown, and only
    // the write stays possible.
    void GoogleMerged();

    // Grid data rows (0-based) whose mark is on.
    QList<int> MarkedRows() const;
    // The grid's cell editor, when one is open, is committed.
    void CommitCurrentCell();

protected:
    bool HookKeyPress(QKeyEvent *event) override;
    void BtnCloseClick() override;
    void BtnMinimizeClick() override;
    void BtnMaximizeClick() override;
    void PlaceTitleButtons() override;
    Qt::Edges ResizeEdgesAt(const QPoint &pos) const override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void layoutControls();
    void ShowView(const QString &filter, int tab, const QString &searchText = QString());
    void RefreshGrid(bool withProfile);
    void ShowProfile(int row);
    void HygMemberCellEdited(int row, int column, const QString &text);
    void HygMemberClick(const QModelIndex &index);
    void HygMemberDblClick(const QModelIndex &index);
    void HygMemberCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void HygMemberMarkToggled(int gridRow, bool marked);
    bool HygMemberLinkClick(const QModelIndex &index);
    void TreeViewClick(QTreeWidgetItem *item);
    void TreeViewEdited(QTreeWidgetItem *item, int column);
    void TreeViewDrop(QTreeWidgetItem *item);
    void EdPeopleKeyUp(QKeyEvent *event);
    void FillSuggestions();
    void LbSuggestChoose();
    void HideSuggestions(bool clearText);
    void CommitGroupEdit();
    void SaveAll(bool checkNumbers);
    void ShowStatus2(const QString &text);
    QTreeWidgetItem *groupItem(const QString &groupId) const;
    QString groupIdOf(const QTreeWidgetItem *item) const;
    QList<QTreeWidgetItem *> selectedGroupItems() const;
    void fitStatusPanels();
    void openLater(const QString &file, int delayMs);

    TAddressContext FContext;
    std::unique_ptr<TAddressSession> FSession;
    bool FOpened = false;
    int FProfileRow = -1;
    TMemberModel *FModel = nullptr;
    TMemberDelegate *FDelegate = nullptr;
    QTreeWidgetItem *FRoot = nullptr;
    bool FTreeFilling = false;
    QString FEditingGroupId;
    QString FEditingGroupName;
};

// The open address book window, found by object name and caption; null when none is open.
TFrmAddress *FindAddressWindow();

} // namespace hv::addressbook
