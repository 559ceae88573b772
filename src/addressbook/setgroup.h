#pragma once
// TFrmSetGroup: the check list of groups from which one or more are picked.

#include "addressbook/records.h"
#include "app/frame.h"

#include <QStringList>

class QListWidget;
class QPushButton;

namespace hv::addressbook {

class TFrmSetGroup : public TFrameWindow {
    Q_OBJECT
public:
    explicit TFrmSetGroup(QWidget *parent = nullptr);

    // Lists the groups in list order with those of chosenIds checked.
    void Fill(const TGroupList &groups, const QStringList &chosenIds);
    // Ids of the checked groups in list order.
    QStringList CheckedIds() const;

    void BtnOkClick();

protected:
    bool HookKeyPress(QKeyEvent *event) override;

private:
    QStringList FIds;
    QListWidget *ChkGroup = nullptr;
    QPushButton *BtnOk = nullptr;
};

// Shows the dialog modally with its top-left corner at (left, top) of the screen. On OK the chosen
// ids become those checked and the answer is true; any other close leaves them and answers false.
bool ChooseGroups(QWidget *owner, int left, int top, QStringList &chosenIds, const TGroupList &groups);

} // namespace hv::addressbook
