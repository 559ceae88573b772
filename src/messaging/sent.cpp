#include "messaging/sent.h"

#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/uiutils.h"
#include "messaging/history.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace hv::messaging {

TFrmSent::TFrmSent(const QString &programFolder, const QString &preselect, const TSettings &settings,
                   QWidget *parent)
    : TPickWindow(parent), FProgramFolder(programFolder)
{
    setObjectName(QStringLiteral("FrmSent"));
    setWindowTitle(QStringLiteral("보낸번호 리스트"));
    SetFrameColours(QColor(0, 148, 236), Qt::white);
    setFixedSize(227, 216);

    HygData = new QTableWidget(this);
    HygData->setObjectName(QStringLiteral("HygData"));
    HygData->setGeometry(8, 36, 211, 140);
    SetupListGrid(HygData, {QString(), QStringLiteral("전화번호")}, {29, 150}, 32, 25);
    HygData->setSelectionBehavior(QAbstractItemView::SelectRows);
    HygData->setToolTip(QStringLiteral("원하는 전화번호를 더블클릭하세요."));
    HygData->setItemDelegate(new TBoldSelectionDelegate(HygData));
    HygData->setItemDelegateForColumn(0, new TMarkDelegate(HygData));
    connect(HygData->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section != 0)
            return;
        const bool marked = !RowMarked(HygData, 0);
        SetRowMarked(HygData, 0, marked);
        for (int row = 1; row <= HygData->rowCount(); ++row)
            SetRowMarked(HygData, row, marked);
    });
    connect(HygData, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column != 0 && row >= 0 && row < FNumbers.size())
            Pick(FormatPhoneNumber(FNumbers.at(row)));
    });

    BtnDel = new QPushButton(QStringLiteral("삭제(&D)"), this);
    BtnDel->setObjectName(QStringLiteral("BtnDel"));
    BtnDel->setGeometry(139, 182, 80, 26);
    connect(BtnDel, &QPushButton::clicked, this, &TFrmSent::BtnDelClick);

    try {
        FNumbers = LoadSenderList(programFolder);
    } catch (const HistoryError &error) {
        FLoadError = error.message();
    }
    for (const QString &own : {settings.CellPhone, settings.MyPhone})
        if (!FNumbers.contains(own))
            FNumbers << own;
    FillGrid();
    const qsizetype at = FNumbers.indexOf(preselect);
    if (at >= 0) {
        HygData->setCurrentCell(int(at), 1);
        HygData->scrollToItem(HygData->item(int(at), 1));
    }
}

void TFrmSent::FillGrid()
{
    // Going down to no rows first discards the old cells; an empty list still gets one blank row.
    HygData->setRowCount(0);
    HygData->setRowCount(std::max<int>(1, int(FNumbers.size())));
    for (int row = 0; row < FNumbers.size(); ++row) {
        HygData->setItem(row, 0, new QTableWidgetItem);
        HygData->setItem(row, 1, new QTableWidgetItem(FormatPhoneNumber(FNumbers.at(row))));
    }
}

void TFrmSent::FormShow()
{
    FitGridColumn(HygData, 6, 1, 167);
    if (!FLoadError.isEmpty())
        QTimer::singleShot(0, this, [this] { MessageBox::warning(this, FLoadError, windowTitle()); });
}

void TFrmSent::BtnDelClick()
{
    // Rows past the list (the one empty row of an empty list) hold nothing to delete.
    const QList<int> rows = RowsToDelete(HygData, int(FNumbers.size()));
    if (!rows.isEmpty() && !FLoadError.isEmpty()) {
        MessageBox::warning(this, FLoadError + QStringLiteral("\n그래서 번호를 지우지 않았습니다."), windowTitle());
    } else if (!rows.isEmpty()) {
        const QString question = rows.size() == 1
                                     ? QStringLiteral("'%1' 번호를 삭제하시겠습니까?")
                                           .arg(FormatPhoneNumber(FNumbers.at(rows.first() - 1)))
                                     : QStringLiteral("'번호 %1개'를 삭제하시겠습니까?").arg(rows.size());
        if (MessageBox::ask(this, question, windowTitle(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes) {
            for (qsizetype i = rows.size() - 1; i >= 0; --i)
                FNumbers.removeAt(rows.at(i) - 1);
            FillGrid();
            try {
                SaveSenderList(FProgramFolder, FNumbers);
            } catch (const HistoryError &error) {
                MessageBox::warning(this, error.message(), windowTitle());
            }
        }
    }
    SetRowMarked(HygData, 0, false);
    for (int row = 1; row <= HygData->rowCount(); ++row)
        SetRowMarked(HygData, row, false);
    HygData->viewport()->update();
}

} // namespace hv::messaging
