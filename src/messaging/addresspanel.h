#pragma once
// The "주소록" panel of the compose window: the group tree, the name-initial tabs, the contacts
// that pass the filter and the numbers of one of them, and the name search with suggestions.
// Also the compose window's own way of putting a number into the address book.

#include "messaging/composehost.h"

#include "addressbook/addresssession.h"
#include "addressbook/records.h"
#include "app/clock.h"

#include <QFrame>
#include <QPoint>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabBar;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace hv::messaging {

class TAddressPanel : public QFrame {
    Q_OBJECT
public:
    // The contact dialog and the geocoder come from the compose window's context.
    TAddressPanel(const QString &programFolder, addressbook::TPersonList &persons,
                  addressbook::TGroupList &groups, TComposeHost &host, QWidget *searchListParent,
                  addressbook::TEditContact editContact, addressbook::TGeocoder geocoder,
                  const Clock &clock = SystemClock::instance(), QWidget *parent = nullptr);

    void FillGroupTree();
    void FillMembers(const QString &key, int tab);
    void ShowNumbers(int index);
    // The contacts that pass the filter, in grid order.
    const std::vector<const addressbook::TPersonRec *> &Selection() const { return FSelection; }
    QString FilterKey() const { return FKey; }
    // The contact last pressed in the grid (the drag source), or none.
    const addressbook::TPersonRec *DraggedContact() const;

    void BtnAddrAddClick();
    void BtnFindClick();
    void MenuAddClick();
    // Esc: hides a shown suggestion list (clearing the name text); false when none was shown.
    bool CloseSuggestions();
    // Through the contact dialog; true with the contact's name when it was stored in the list.
    bool AddToAddressBook(const QString &number, QString &name);

    // Pressed by the panel's "주소록관리(&B)" button.
    QPushButton *addressBookButton() const { return BtnAddress; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TVGroupClick();
    void SelectNodeFor(const QString &key);
    void FillGrid();
    void SortSelection();
    void EdPeopleKeyUp(int key);
    void ChooseSuggestion();
    void StartDrag(QWidget *source);

    QString FProgramFolder;
    addressbook::TPersonList &FPersons;
    addressbook::TGroupList &FGroups;
    TComposeHost &FHost;
    addressbook::TEditContact FEditContact;
    addressbook::TGeocoder FGeocoder;
    const Clock &FClock;
    QString FKey;
    int FDirection = 1;
    std::vector<const addressbook::TPersonRec *> FSelection;
    const addressbook::TPersonRec *FPressed = nullptr;
    QPoint FPressPos;
    bool FTreePressed = false;
    bool FQuiet = false; // selection changes made by the panel itself

    QLineEdit *EdPeople = nullptr;
    QToolButton *BtnFind = nullptr;
    QListWidget *LbSuggest = nullptr;
    QTreeWidget *TVGroup = nullptr;
    QMenu *PopupTree = nullptr;
    QTableWidget *HygMember = nullptr;
    QLabel *LblName = nullptr;
    QCheckBox *CheckNum[3] = {};
    QLabel *LblNum[3] = {};
    QPushButton *BtnAddrAdd = nullptr;
    QPushButton *BtnAddress = nullptr;
    QTabBar *NameTabSet = nullptr;
};

} // namespace hv::messaging
