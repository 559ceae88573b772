#pragma once
// TFrmEnv, the network configuration dialog "IP 설정": a tree of groups and their stores with check
// marks and in-place names, the start and end address of the chosen store, and a pop-up menu to
// add, rename and delete nodes. OK rewrites the settings file; Cancel and the close button put
// back the copy taken when the dialog opened.

#include "app/frame.h"
#include "monitor/netconfig.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace hv {
struct TSettings;
}

namespace hv::monitor {

class TIpEdit;

class TFrmEnv : public TFrameWindow {
    Q_OBJECT
public:
    // programFolder holds hostvigil.ini; settings are the shared settings the rewrite starts from.
    // exec() gives Accepted only when OK wrote the file.
    TFrmEnv(const QString &programFolder, const TSettings &settings, QWidget *parent = nullptr);
    ~TFrmEnv() override;

    const TNetConfig &network() const { return FNet; }

    QTreeWidget *TreeView = nullptr;
    TIpEdit *EdStart = nullptr;
    TIpEdit *EdEnd = nullptr;
    QPushButton *BtnMenu = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *MenuGroup = nullptr;
    QAction *MenuStore = nullptr;
    QAction *MenuEdit = nullptr;
    QAction *MenuDel = nullptr;

protected:
    void BtnCloseClick() override;
    // Reads the network from the settings file into the tree; the window base runs it once, at
    // the first show.
    void FormShow() override;

private:
    void FormCreate();

    void TreeViewFocusChanged(QTreeWidgetItem *current);
    void TreeViewChecked(QTreeWidgetItem *item, int column);
    void TreeViewNewText(TNodeRef node, const QString &text);
    void EdStartChange();
    void BtnMenuClick();
    void TreeViewContextPopup(const QPoint &pos);
    void MenuGroupClick();
    void MenuStoreClick();
    void MenuEditClick();
    void MenuDelClick();
    void BtnOkClick();
    void BtnCancelClick();

    // The tree widget mirrors FNet: top-level item i is group i, its child j store j.
    TNodeRef refOf(const QTreeWidgetItem *item) const;
    QTreeWidgetItem *itemOf(TNodeRef node) const;
    TNodeRef focusedNode() const;
    QTreeWidgetItem *appendItem(TNodeRef node);
    void fillTree();
    void syncChecks();
    void enableMenu();
    void startEditing(TNodeRef node);
    // The copy taken at creation back over the settings file.
    void restorePrevious();

    QString FFolder;
    const TSettings &FSettings;
    TNetConfig FNet;
    bool FCopied = false;  // the previous-settings copy was taken by this dialog
    bool FFilling = false; // edits or check marks are being set by the program
};

} // namespace hv::monitor
