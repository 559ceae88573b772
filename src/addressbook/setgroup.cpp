/*
 * Lets the user tick groups in a small modal dialog and returns the ids of the ticked ones.
 * ChooseGroups runs it: Fill builds the rows, exec waits for OK or closing, and CheckedIds turns
 * the ticks back into ids. Rows show only names, so FIds holds the matching ids in the same order.
 */
#include "addressbook/setgroup.h"

#include "app/resources.h"

#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

namespace hv::addressbook {

namespace {
const QString Caption = QStringLiteral("그룹 지정");
}

TFrmSetGroup::TFrmSetGroup(QWidget *parent) : TFrameWindow(parent, CloseButton)
{
    setObjectName(QStringLiteral("FrmSetGroup"));
    setWindowTitle(Caption);
    SetFrameColours(ColorFromNumber(AddressFrameColourNumber), ColorFromNumber(AddressClientColourNumber));
    setFixedSize(179, 246);

    ChkGroup = new QListWidget(this);
    ChkGroup->setObjectName(QStringLiteral("ChkGroup"));
    ChkGroup->setGeometry(8, 38, 163, 162);
    InstallFocusColours({ChkGroup});

    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(44, 207, 91, 30);
    QIcon ok;
    if (LoadResourceImage(KindPng, QStringLiteral("IMAGE_OK"), ok))
        BtnOk->setIcon(ok);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmSetGroup::BtnOkClick);
    BtnClose->setToolTip(QStringLiteral("닫기"));
}

// Both lists are cleared and refilled together, because CheckedIds relies on row i belonging to
// FIds[i]. Chosen ids that match no group get no row.
void TFrmSetGroup::Fill(const TGroupList &groups, const QStringList &chosenIds)
{
    ChkGroup->clear();
    FIds.clear();
    for (const TGroupRec &group : groups) {
        auto *item = new QListWidgetItem(group.name, ChkGroup);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(chosenIds.contains(group.id) ? Qt::Checked : Qt::Unchecked);
        FIds << group.id;
    }
    if (ChkGroup->count() > 0)
        ChkGroup->setCurrentRow(0);
}

// The result follows list order, not the order in which the ids were chosen or ticked.
QStringList TFrmSetGroup::CheckedIds() const
{
    QStringList ids;
    for (int i = 0; i < ChkGroup->count(); ++i)
        if (ChkGroup->item(i)->checkState() == Qt::Checked)
            ids << FIds.at(i);
    return ids;
}

void TFrmSetGroup::BtnOkClick()
{
    accept();
}

// Return and the keypad's Enter accept the dialog just as BtnOk does; other keys go on to the
// frame window.
bool TFrmSetGroup::HookKeyPress(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        BtnOkClick();
        return true;
    }
    return TFrameWindow::HookKeyPress(event);
}

// chosenIds is both input and result, and stays untouched unless the dialog is accepted. With
// groups a, b and c and chosen ids c and x, accepting without a change leaves just c.
bool ChooseGroups(QWidget *owner, int left, int top, QStringList &chosenIds, const TGroupList &groups)
{
    TFrmSetGroup dialog(owner);
    dialog.Fill(groups, chosenIds);
    dialog.move(left, top);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    chosenIds = dialog.CheckedIds();
    return true;
}

} // namespace hv::addressbook
