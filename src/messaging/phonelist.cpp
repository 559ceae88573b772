#include "messaging/phonelist.h"

#include "addressbook/data.h"
#include "app/phoneformat.h"
#include "app/uiutils.h"
#include "messaging/history.h"

#include <QTableWidget>

namespace hv::messaging {

TFrmList::TFrmList(const QStringList &numbers, const addressbook::TPersonList &persons, QWidget *parent)
    : TPickWindow(parent), FNumbers(numbers)
{
    setObjectName(QStringLiteral("FrmList"));
    setWindowTitle(QStringLiteral("같이 보낸번호 리스트"));
    SetFrameColours(QColor(0, 148, 236), QColor(242, 242, 242));
    setFixedSize(267, 216);

    HygData = new QTableWidget(this);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->setGeometry(8, 38, 251, 170);
    SetupListGrid(HygData, {QStringLiteral("이름"), QStringLiteral("전화번호")}, {117, 119}, 32, 25);
    HygData->setSelectionBehavior(QAbstractItemView::SelectRows);
    HygData->setItemDelegate(new TBoldSelectionDelegate(HygData));
    HygData->setRowCount(int(FNumbers.size()));
    for (int row = 0; row < FNumbers.size(); ++row) {
        // The name is looked up with the stored number; only the second column shows the display
        // form.
        HygData->setItem(row, 0, new QTableWidgetItem(addressbook::NameForPhone(FNumbers.at(row), persons)));
        HygData->setItem(row, 1, new QTableWidgetItem(FormatPhoneNumber(FNumbers.at(row))));
    }
    connect(HygData, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // Grid rows were filled in the order of FNumbers, so the row is also the index into it.
        // Sorting the grid would break that match.
        if (row >= 0 && row < FNumbers.size())
            Pick(FormatPhoneNumber(FNumbers.at(row)));
    });
}

void TFrmList::FormShow()
{
    FitGridColumn(HygData, 6, 0, 117);
}

QString ShowNumberList(QWidget *owner, const QString &file, int x, int y,
                       const addressbook::TPersonList &persons)
{
    TFrmList window(LoadNumberList(file), persons, owner);
    window.move(x, y);
    // The choice is read while the window still exists. Closing without a pick gives an empty
    // string, so callers can test for that alone.
    return window.exec() == QDialog::Accepted ? window.ChosenText() : QString();
}

} // namespace hv::messaging
