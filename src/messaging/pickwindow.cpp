/*
 * Supplies what list-picking windows share: the grid setup, bold text for the selected row, and a
 * Pick call that stores the choice and ends the dialog as accepted.
 */
#include "messaging/pickwindow.h"

#include <QHeaderView>
#include <QTableWidget>

namespace hv::messaging {

void SetupListGrid(QTableWidget *grid, const QStringList &titles, const QList<int> &widths, int titleHeight,
                   int rowHeight)
{
    // The columns must exist before titles and widths can be applied to them.
    grid->setColumnCount(static_cast<int>(titles.size()));
    grid->setHorizontalHeaderLabels(titles);
    for (int column = 0; column < widths.size(); ++column)
        grid->setColumnWidth(column, widths[column]);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->horizontalHeader()->setFixedHeight(titleHeight);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
}

void TBoldSelectionDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The option belongs to the cell being painted, so the bold font does not carry over to
    // others.
    if (option->state & QStyle::State_Selected)
        option->font.setBold(true);
}

TPickWindow::TPickWindow(QWidget *parent) : TFrameWindow(parent, CloseButton)
{
    BtnClose->setToolTip(QStringLiteral("닫기"));
}

void TPickWindow::Pick(const QString &text)
{
    // An empty text is no choice: the window stays open.
    if (text.isEmpty())
        return;
    // Stored before accept, so ChosenText is ready when exec returns.
    FChosen = text;
    accept();
}

} // namespace hv::messaging
