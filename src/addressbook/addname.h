#pragma once
// TFrmAddName: one contact in a one-row grid and four edits, its groups and its map place. The
// dialog stores nothing; the caller reads what was entered after OK, checks it and stores it.

#include "addressbook/addresssession.h"
#include "addressbook/members.h"
#include "addressbook/records.h"
#include "app/edittable.h"
#include "app/frame.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace hv::addressbook {

class TFrmAddName : public TFrameWindow {
    Q_OBJECT
public:
    // Grid columns of the data row.
    enum Column {
        ColGroup,
        ColName,
        ColMobile,
        ColPhone1,
        ColPhone2,
        ColFax,
        ColTitle,
        ColOffice,
        ColumnCount
    };

    explicit TFrmAddName(const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmAddName() override;

    // Copies the groups; with a contact id, the groups whose member file (working copies or
    // committed files) lists it become the chosen ones.
    void Prepare(const TGroupList &groups, const QString &contactId, MemberFile which);
    // Copies the groups; the given ones become the chosen ones.
    void Prepare(const TGroupList &groups, const QStringList &chosenGroupIds);
    // Shows the contact's values and enables OK.
    void Fill(const TPersonRec &person);

    // --- what the caller reads after OK ---
    QString CellText(int column) const; // data row, as shown
    QString Homepage() const;
    QString Address() const;
    QString Email() const;
    QString Info() const;
    const QStringList &ChosenGroupIds() const { return FChosen; }
    bool GroupsChanged() const { return FGroupsChanged; }
    // Planar map coordinates found by the map button; -1 while none was found.
    double X() const { return FX; }
    double Y() const { return FY; }
    // What was entered, for ApplyContactEntry.
    void ReadEntry(TContactEntry &entry) const;

    QString GroupLabel() const;

    // Handlers.
    void BtnOkClick();
    void BtnGroupClick();
    void BtnUrlClick();
    void BtnMapClick();
    void EdAddressChange();
    // Applies the finished edit of a cell; false when the mobile number was refused.
    bool ApplyCellEdit(int column);

protected:
    bool HookKeyPress(QKeyEvent *event) override;

private:
    void RenewGroupLabel();
    void HygMemberKeyEnter();
    bool ApplyCurrentCell();
    void SetCell(int column, const QString &text);

    QString FProgramFolder;
    TGroupList FGroups;
    QStringList FChosen;
    bool FGroupsChanged = false;
    double FX = -1;
    double FY = -1;
    bool FApplying = false;

    QLabel *LblPhone = nullptr;
    TEditTable *HygMember = nullptr;
    QLabel *LblGroup = nullptr; // the group cell's text
    QToolButton *BtnGroup = nullptr;
    QLabel *LblUrl = nullptr;
    QLineEdit *EdUrl = nullptr;
    QPushButton *BtnUrl = nullptr;
    QLabel *LblAddress = nullptr;
    QLineEdit *EdAddress = nullptr;
    QPushButton *BtnMap = nullptr;
    QLabel *LblEmail = nullptr;
    QLineEdit *EdEmail = nullptr;
    QLabel *LblComment = nullptr;
    QLineEdit *EdComment = nullptr;
    QPushButton *BtnOk = nullptr;
};

// The dialog on the contact (TEditContact): filled with the contact and its groups, true on OK with
// the entry filled in.
bool EditContact(const QString &programFolder, QWidget *owner, const TGroupList &groups,
                 const TPersonRec &person, const QStringList &groupIds, TContactEntry &entry);

} // namespace hv::addressbook
