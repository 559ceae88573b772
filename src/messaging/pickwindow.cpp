#include "messaging/pickwindow.h"

#include "app/uiutils.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <algorithm>

namespace hv::messaging {

void SetupListGrid(QTableWidget *grid, const QStringList &titles, const QList<int> &widths, int titleHeight,
                   int rowHeight)
{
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

QList<int> RowsToDelete(QTableWidget *grid, int count)
{
    QList<int> rows = MarkedRows(grid);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int row) { return row > count; }),
               rows.end());
    if (rows.isEmpty()) {
        const int current = grid->currentRow() + 1;
        if (current >= 1 && current <= count) {
            SetRowMarked(grid, current, true);
            rows << current;
        }
    }
    return rows;
}

TSearchList::Key TSearchList::KeyUp(int key, QListWidget *list)
{
    switch (key) {
    case Qt::Key_Down:
        if (list->isVisible() && list->count() > 0) {
            list->setFocus();
            list->setCurrentRow(0);
        }
        return Down;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Enter;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Delete:
        return Ignored;
    default:
        return Text;
    }
}

void TSearchList::Place(QListWidget *list, QLineEdit *edit, int width)
{
    if (list->count() == 0) {
        list->hide();
        return;
    }
    const QPoint at = edit->mapTo(list->parentWidget(), QPoint(0, 0));
    list->setGeometry(at.x(), at.y() - 122, width, 120);
    list->show();
    list->raise();
}

bool TSearchList::ListKey(QListWidget *list, const QKeyEvent *event, const std::function<void()> &choose)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose();
        list->hide();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        list->hide();
        return true;
    }
    return false;
}

void TBoldSelectionDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_Selected)
        option->font.setBold(true);
}

TPickWindow::TPickWindow(QWidget *parent) : TFrameWindow(parent, CloseButton)
{
    BtnClose->setToolTip(QStringLiteral("닫기"));
}

void TPickWindow::Pick(const QString &text)
{
    if (text.isEmpty())
        return;
    FChosen = text;
    accept();
}

} // namespace hv::messaging
