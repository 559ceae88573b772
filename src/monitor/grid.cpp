/*
 * Draws the status table: row labels at the left, then column pairs of count and rate, each pair
 * under a common heading. Rows are numbered from 1 for callers, with 0 meaning the header, so
 * table row = grid row - 1. Column 0 holds the label texts but is hidden; the row header paints
 * them from there. Heading h belongs to columns 1 + 2h and 2 + 2h, and FHeadings and the column
 * count must grow together to keep this true. Presses on either header meet in
 * HygDataFixedCellClick, which selects a column or a row.
 */
#include "monitor/grid.h"

#include "monitor/figures.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace hv::monitor {
namespace {

const QColor FixedColor(240, 251, 255);
const QColor SelectedColor(146, 161, 236);
const QColor BaseTitleColor(244, 250, 255);
const QColor TitleColor(242, 242, 242);
const QColor TotalCellColor(255, 240, 240);
const QColor CountStripe(225, 241, 255);
const QColor StateTotalColor(242, 197, 254);
// Also the width of the row header, besides that of the two columns of the total.
const int BaseColumnWidth = 48;
const int PairColumnWidth = 40;

// Paints cells with the grid's colours and a focus rectangle on the current cell.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int column = index.column();
        const int gridRow = index.row() + 1;
        const bool selected = option.state & QStyle::State_Selected;
        // The selection colour replaces the cell's own colour instead of blending with it.
        QColor fill =
            column == 0 ? FixedColor : (selected ? SelectedColor : THygData::CellColor(column, gridRow));
        p->fillRect(option.rect, fill);
        p->setPen(QColor(208, 208, 208));
        // Each cell draws its bottom and right edge only, so neighbours share single lines. The
        // table's own grid is switched off for this.
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        QFont f = option.font;
        if (column == 0) {
            f.setBold(true);
            f.setPointSize(8);
        }
        p->setFont(f);
        p->setPen(Qt::black);
        const int align = column == 0 ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
        QString text = index.data().toString();
        bool isNumber = false;
        // Rates end in a percent sign and do not parse, nor does an empty cell; both are drawn
        // unchanged. A count of 12345 becomes "12,345".
        const qlonglong n = text.toLongLong(&isNumber);
        if (column == 1 && isNumber) // the total's count column shows thousands separators
            text = QLocale(QLocale::English).toString(n);
        p->drawText(option.rect.adjusted(3, 0, -4, 0), align, text);
        if ((option.state & QStyle::State_HasFocus) && column > 0) {
            QPen pen(Qt::black, 1, Qt::DotLine);
            p->setPen(pen);
            // A rectangle drawn with a one-pixel pen reaches one pixel beyond its size, hence the
            // smaller one, which stays inside the cell.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }
};

// Both headers: clickable, resizable by the user, without highlighting.
void setUpHeader(QHeaderView *header)
{
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

} // namespace

// The header row: the heading band (one caption over each column pair) above the titles.
class TGridHeader : public QHeaderView {
public:
    // Keeps the grid's pointer without using it, as the grid is still under construction here;
    // headings and titles are read when painting.
    explicit TGridHeader(THygData *grid) : QHeaderView(Qt::Horizontal, grid), FGrid(grid)
    {
        setUpHeader(this);
        setFixedHeight(THygData::HeaderHeight);
        setMinimumSectionSize(16);
    }

    // Heading index under a header point, or -1 in the title half.
    int headingAt(const QPoint &pos) const
    {
        if (pos.y() >= height() / 2)
            return -1;
        const int column = logicalIndexAt(pos);
        // Columns 3 and 4 both give heading 1. Column 0 has none.
        return column >= 1 ? (column - 1) / 2 : -1;
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // Must come first: paintSection fills the full height of a section and would wipe out a
        // heading drawn before it. The band is painted here because a caption spans two sections.
        QHeaderView::paintEvent(e);
        // Heading band over each pair, drawn over the sections' top halves.
        QPainter p(viewport());
        const int band = height() / 2;
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        for (int h = 0; h < FGrid->FHeadings.size(); ++h) {
            const int first = 1 + 2 * h;
            // The viewport position takes scrolling into account, so the headings move along with
            // their columns.
            const int x = sectionViewportPosition(first);
            const int w = sectionSize(first) + sectionSize(first + 1);
            const QRect r(x, 0, w, band);
            p.fillRect(r, h == 0 ? BaseTitleColor : TitleColor);
            p.setPen(QColor(160, 160, 160));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(Qt::black);
            p.drawText(r, Qt::AlignCenter, FGrid->FHeadings[h]);
        }
    }

    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        // Titles sit in the lower half.
        const QRect r(rect.left(), rect.top() + rect.height() / 2, rect.width(),
                      rect.height() - rect.height() / 2);
        // Fills both halves, though only the lower one gets a frame and a title. The lower half
        // takes the odd pixel: a height of 25 splits into 12 and 13, matching the division in
        // headingAt and paintEvent.
        p->fillRect(rect, logicalIndex <= 2 ? BaseTitleColor : TitleColor);
        p->setPen(QColor(160, 160, 160));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        QFont bold = font();
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(Qt::black);
        p->drawText(r, Qt::AlignCenter, FGrid->TitleOf(logicalIndex));
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        const int column = logicalIndexAt(e->position().toPoint());
        // Presses near a section edge resize; leave those to the header.
        const int edge = 4;
        const int x = e->position().toPoint().x();
        // For a section at 48 with a width of 40, presses from 45 to 51 and from 85 to 91 count as
        // near an edge and go on to the resizing of the base class.
        const bool nearEdge =
            column >= 0 && (qAbs(x - sectionViewportPosition(column)) < edge ||
                            qAbs(x - sectionViewportPosition(column) - sectionSize(column)) < edge);
        if (!nearEdge && column >= 0 && e->button() == Qt::LeftButton) {
            // Row 0 marks a press on the header. Returning without the base class keeps the table
            // from making its own column selection on top.
            FGrid->HygDataFixedCellClick(column, 0, headingAt(e->position().toPoint()));
            return;
        }
        QHeaderView::mousePressEvent(e);
    }

private:
    THygData *FGrid;
};

// Column 0, the row labels, drawn as the grid's row header: it stays in place while the columns
// scroll, and dragging a boundary between two labels resizes the rows.
class TGridRowHeader : public QHeaderView {
public:
    explicit TGridRowHeader(THygData *grid) : QHeaderView(Qt::Vertical, grid), FGrid(grid)
    {
        setUpHeader(this);
        setDefaultSectionSize(THygData::RowHeight);
        setMinimumSectionSize(8);
    }

    // The table takes the width of its row header from this hint, so the labels get a fixed width
    // whatever their texts need.
    QSize sizeHint() const override { return QSize(BaseColumnWidth, QHeaderView::sizeHint().height()); }

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        p->fillRect(rect, FixedColor);
        p->setPen(QColor(208, 208, 208));
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        p->drawLine(rect.topRight(), rect.bottomRight());
        QFont f = font();
        f.setBold(true);
        f.setPointSize(8);
        p->setFont(f);
        p->setPen(Qt::black);
        // Section 0 is grid row 1. The text comes from the hidden column 0, so SetCellText is the
        // way to change a label.
        p->drawText(rect, Qt::AlignCenter, FGrid->CellText(logicalIndex + 1, 0));
    }

private:
    THygData *FGrid;
};

THygData::THygData(QWidget *parent)
    : QTableWidget(parent), FHeader(new TGridHeader(this)), FRowHeader(new TGridRowHeader(this))
{
    setObjectName(QStringLiteral("HygData"));
    setHorizontalHeader(FHeader);
    setVerticalHeader(FRowHeader);
    FRowHeader->setObjectName(QStringLiteral("HygDataRows"));
    setRowCount(DataRows);
    setCornerButtonEnabled(false);
    FCorner = new QLabel(QStringLiteral("시간"), this);
    FCorner->setObjectName(QStringLiteral("HygDataTimeTitle"));
    FCorner->setAlignment(Qt::AlignCenter);
    QFont cornerFont = font();
    cornerFont.setBold(true);
    cornerFont.setPointSize(8);
    FCorner->setFont(cornerFont);
    FCorner->setAutoFillBackground(true);
    FCorner->setStyleSheet(
        QStringLiteral("background: rgb(242,242,242); border: 1px solid rgb(160,160,160);"));
    // A press on a label selects its row the grid's way, not the table's.
    disconnect(FRowHeader, &QHeaderView::sectionPressed, this, &QTableView::selectRow);
    // The table connected these slots when the header was installed, so they can be cut only after
    // setVerticalHeader. This one is private and reachable by name alone; left in place, dragging
    // across the labels would select rows the table's way.
    disconnect(FRowHeader, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectRow(int)));
    connect(FRowHeader, &QHeaderView::sectionPressed, this,
            [this](int row) { HygDataFixedCellClick(0, row + 1, -1); });
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setShowGrid(false);
    ResetColumns();
}

void THygData::updateGeometries()
{
    // The label is placed after the base class has settled the header sizes it is measured from. A
    // layout pass can come before the constructor has created the label, hence the test.
    QTableWidget::updateGeometries();
    // The corner above the labels carries column 0's title.
    if (FCorner)
        FCorner->setGeometry(frameWidth(), frameWidth(), verticalHeader()->width(),
                             horizontalHeader()->height());
}

// Slot s goes to grid row 3 + s, so the slots fill rows 3 to 26. The texts stay valid across
// ResetColumns, which does not clear column 0.
void THygData::WriteRowLabels()
{
    SetCellText(1, 0, QStringLiteral("현황"));
    SetCellText(2, 0, QStringLiteral("1일"));
    for (int s = 0; s < 24; ++s)
        SetCellText(3 + s, 0, SlotLabel(s));
}

// Goes back to the labels and the total's pair. Shrinking to three columns deletes the cells of
// the other pairs; the total's cells survive it and are emptied one by one. Callers add the
// remaining pairs with AddColumnPair afterwards.
void THygData::ResetColumns()
{
    setColumnCount(3);
    FHeadings = {QStringLiteral("집계")};
    setHorizontalHeaderLabels({QStringLiteral("시간"), QStringLiteral("전체"), QStringLiteral("가동률")});
    for (int c = 1; c < 3; ++c)
        setColumnWidth(c, BaseColumnWidth);
    // The labels live in the row header; column 0 keeps their texts for everyone who reads them.
    setColumnHidden(0, true);
    for (int r = 0; r < DataRows; ++r)
        for (int c = 1; c < 3; ++c)
            if (QTableWidgetItem *it = item(r, c))
                it->setText(QString());
}

void THygData::AddColumnPair(const QString &caption)
{
    FHeadings << caption;
    // The count is 1 + 2 × headings before the call. After a reset that is 3, so the new pair
    // takes columns 3 and 4 and finds its caption as heading 1.
    const int first = columnCount();
    setColumnCount(first + 2);
    setHorizontalHeaderItem(first, new QTableWidgetItem(QStringLiteral("활성IP")));
    setHorizontalHeaderItem(first + 1, new QTableWidgetItem(QStringLiteral("가동률")));
    // The pair is widened to show the whole heading; names run up to 20 bytes.
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(caption) + 8;
    // Rounded up so that the two halves cover the heading: 101 pixels need 51 + 51. A heading of
    // 60 would give 30 and gets the minimum of 40 per column.
    const int width = qMax(PairColumnWidth, (needed + 1) / 2);
    setColumnWidth(first, width);
    setColumnWidth(first + 1, width);
}

void THygData::SetCellText(int gridRow, int column, const QString &text)
{
    QTableWidgetItem *it = item(gridRow - 1, column);
    if (!it) {
        // Cells are created on their first text and belong to the table from setItem on.
        it = new QTableWidgetItem;
        if (column == 0)
            it->setFlags(Qt::ItemIsEnabled); // labels are fixed cells: never selected
        setItem(gridRow - 1, column, it);
    }
    it->setText(text);
    if (column == 0)
        FRowHeader->viewport()->update();
}

QString THygData::CellText(int gridRow, int column) const
{
    const QTableWidgetItem *it = item(gridRow - 1, column);
    // A cell that was never written has no item and reads as empty.
    return it ? it->text() : QString();
}

QString THygData::HeadingOf(int column) const
{
    const int h = (column - 1) / 2;
    // The test of the column is needed: integer division turns (0 - 1) / 2 into 0, which would
    // give column 0 the first heading.
    return column >= 1 && h < FHeadings.size() ? FHeadings[h] : QString();
}

QString THygData::TitleOf(int column) const
{
    const QTableWidgetItem *it = horizontalHeaderItem(column);
    return it ? it->text() : QString();
}

void THygData::SelectRow(int gridRow)
{
    clearSelection();
    if (columnCount() < 2)
        return;
    setRangeSelected(QTableWidgetSelectionRange(gridRow - 1, 1, gridRow - 1, columnCount() - 1), true);
    // NoUpdate moves the current cell without touching the selection; otherwise the row just
    // selected would shrink to this one cell.
    setCurrentCell(gridRow - 1, 1, QItemSelectionModel::NoUpdate);
}

void THygData::SelectColumn(int column)
{
    clearSelection();
    setRangeSelected(QTableWidgetSelectionRange(0, column, DataRows - 1, column), true);
    // As in SelectRow, the current cell moves without replacing the selected range.
    setCurrentCell(0, column, QItemSelectionModel::NoUpdate);
}

QColor THygData::CellColor(int column, int gridRow)
{
    if (gridRow == 1)
        return column <= 2 ? StateTotalColor : CountStripe;
    // From column 3 on, odd columns hold counts and even ones rates: below the first row, column 5
    // is striped and column 6 white.
    if (column >= 3 && column % 2 == 1)
        return CountStripe;
    return column <= 2 ? TotalCellColor : QColor(Qt::white);
}

void THygData::HygDataFixedCellClick(int column, int gridRow, int heading)
{
    // A press on a heading stands for a pair, not for a single column, and selects nothing.
    if (heading != -1)
        return;
    // Row 0 selects the column, column 0 the row; the corner (0, 0) matches neither branch.
    if (gridRow == 0 && column >= 1)
        SelectColumn(column);
    else if (column == 0 && gridRow >= 1)
        SelectRow(gridRow);
}

} // namespace hv::monitor
