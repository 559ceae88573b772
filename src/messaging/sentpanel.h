#pragma once
// The "보낸문자" panel of the compose window: the record of sent messages, its search, reuse of
// a message with its recipients, and deleting entries.

#include "messaging/composehost.h"
#include "messaging/history.h"

#include <QFrame>
#include <QPoint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace hv::messaging {

class TSentPanel : public QFrame {
    Q_OBJECT
public:
    // searchListParent: the window that holds the search result list above every panel.
    TSentPanel(const QString &programFolder, const addressbook::TPersonList &persons, TComposeHost &host,
               QWidget *searchListParent, QWidget *parent = nullptr);

    void ReloadHistory();
    const THistoryList &Entries() const { return FEntries; }
    // The recipients of an entry back into the recipient list; how many were added.
    int AddFromHistory(const THistoryEntry &entry);
    // The entry last pressed in the grid (the drag source), or none.
    const THistoryEntry *DraggedEntry() const;

    void BtnCopyClick();
    void BtnDelClick();
    void BtnSearchClick();
    // Esc: hides a shown search list (clearing its text); false when none was shown.
    bool CloseSearchList();
    // While the grid is refreshed from outside, its selection is not a user's selection.
    void SetSelectionHandlerAttached(bool attached);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillGrid();
    void ShowEntryText(int index);
    void HygPhoneSelectCell(int row, int column);
    void HygPhoneTitleClick(int column);
    void HygPhoneMouseDown(const QPoint &pos);
    void EdContentKeyUp(int key);
    void ChooseSearchItem();
    void ClearMarks();

    QString FProgramFolder;
    const addressbook::TPersonList &FPersons;
    TComposeHost &FHost;
    THistoryList FEntries;
    int FDirections[5] = {1, 1, 1, 1, 1};
    int FPressed = -1;
    QPoint FPressPos;
    bool FSelectionAttached = true;

    QTableWidget *HygPhone = nullptr;
    QCheckBox *ChkAllPhone = nullptr;
    QPlainTextEdit *MmText = nullptr;
    QLabel *LblLength = nullptr;
    QLineEdit *EdContent = nullptr;
    QToolButton *BtnSearch = nullptr;
    QListWidget *LbContent = nullptr;
    QPushButton *BtnCopy = nullptr;
    QPushButton *BtnDel = nullptr;
};

} // namespace hv::messaging
