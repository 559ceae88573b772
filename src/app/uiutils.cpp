/*
 * Fits texts, fonts, combo boxes, grids and the open dialog to the program's Korean windows. The
 * grid routines share one piece of state, the mark stored under GridMarkRole in column 0: the row
 * functions read and write it, and the delegate paints and toggles it. They take grid rows, one
 * more than the table row, and convert at each access to an item. Sort hints run from an event
 * filter on the grid to its tooltip. Font substitutions are registered application-wide, so they
 * must be in place before fonts are resolved by the designed names.
 */
#include "app/uiutils.h"

#include "app/resources.h"
#include "app/utils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace hv {
namespace {

// Removes the last character (a surrogate pair whole).
void chopCharacter(QString &text)
{
    // The size test comes first so that the access to the second last unit stays in range. "한😀"
    // has three UTF-16 units and loses two, leaving "한". The text must not be empty.
    const int n =
        text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate() ? 2
                                                                                                       : 1;
    text.chop(n);
}

// Measures the whole remaining text again after each cut, because kerning and shaping make widths
// more than a sum of characters. A negative width ends with the empty text.
QString shortenTo(const QFontMetrics &metrics, int width, QString text)
{
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > width)
        chopCharacter(text);
    return text;
}

// Returns the item of a table cell (indexes from 0), creating it when the cell has none; the grid
// owns the new item.
QTableWidgetItem *cell(QTableWidget *grid, int row, int column)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

// Watches the mouse over a grid and passes its position to SortHint. The grid is its parent, so
// the filter lives as long as the grid.
class TSortHintFilter : public QObject {
public:
    TSortHintFilter(QTableWidget *grid, const QList<int> &columns)
        : QObject(grid), FGrid(grid), FColumns(columns)
    {
        // Mouse moves arrive at the header and the viewport, not at the grid itself, and without
        // tracking they would come only while a button is held.
        for (QWidget *w : {static_cast<QWidget *>(grid->horizontalHeader()), grid->viewport()}) {
            w->setMouseTracking(true);
            w->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            // The event's position is relative to the watched widget, while SortHint expects grid
            // coordinates.
            const QPoint at = static_cast<QWidget *>(watched)->mapTo(
                FGrid, static_cast<QMouseEvent *>(event)->position().toPoint());
            SortHint(FGrid, at.x(), at.y(), FColumns);
        }
        // The event is only observed; returning true would keep it from the header or viewport.
        return false;
    }

private:
    QTableWidget *FGrid;
    QList<int> FColumns;
};

// Keeps the candidates' order, which callers use as the order of preference.
QStringList installedOf(const QStringList &candidates)
{
    const QStringList families = QFontDatabase::families();
    QStringList found;
    for (const QString &name : candidates)
        if (families.contains(name, Qt::CaseInsensitive))
            found << name;
    return found;
}

} // namespace

// With width 100 and ".." 6 wide, a longer text is cut to at most 94 before ".." is added. When
// even ".." is wider than width, the result is ".." alone and overruns it.
void FitTextWidth(const QFontMetrics &metrics, int width, QString &text)
{
    const QString trimmed = text.trimmed();
    if (metrics.horizontalAdvance(trimmed) <= width) {
        text = trimmed;
        return;
    }
    text = shortenTo(metrics, width - metrics.horizontalAdvance(QStringLiteral("..")), trimmed) +
           QStringLiteral("..");
}

// Measures with the painter's current font, so set the font before calling.
void FitTextWidth(QPainter *canvas, int width, QString &text)
{
    FitTextWidth(canvas->fontMetrics(), width, text);
}

void SetHangulInput(QWidget *window, bool on)
{
    if (!window)
        return;
    // findChildren goes down through all levels but leaves out the window itself, hence the
    // prepend.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (!w->testAttribute(Qt::WA_InputMethodEnabled))
            continue;
        Qt::InputMethodHints hints = w->inputMethodHints();
        hints.setFlag(Qt::ImhPreferLatin, !on);
        w->setInputMethodHints(hints);
    }
    // Makes the input method ask the focused widget for its hints again; otherwise it could go on
    // with the old ones.
    QGuiApplication::inputMethod()->update(Qt::ImHints);
}

void UnselectTree(QTreeWidget *tree)
{
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    for (QTreeWidgetItem *item : selected)
        item->setSelected(false);
}

// Grid row 3 is read from table row 2. A missing item, and so a row outside the grid, counts as
// unmarked.
bool RowMarked(const QTableWidget *grid, int gridRow)
{
    const QTableWidgetItem *item = gridRow == 0 ? grid->horizontalHeaderItem(0) : grid->item(gridRow - 1, 0);
    return item && item->data(GridMarkRole).toBool();
}

// Changes only the mark's role, so the cell's or title's text stays. Rows outside the grid are
// ignored.
void SetRowMarked(QTableWidget *grid, int gridRow, bool marked)
{
    if (gridRow == 0) {
        QTableWidgetItem *header = grid->horizontalHeaderItem(0);
        if (!header) {
            header = new QTableWidgetItem;
            grid->setHorizontalHeaderItem(0, header);
        }
        header->setData(GridMarkRole, marked);
        return;
    }
    if (gridRow < 1 || gridRow > grid->rowCount() || grid->columnCount() == 0)
        return;
    cell(grid, gridRow - 1, 0)->setData(GridMarkRole, marked);
}

QList<int> MarkedRows(const QTableWidget *grid)
{
    QList<int> rows;
    for (int row = 1; row <= grid->rowCount(); ++row)
        if (RowMarked(grid, row))
            rows << row;
    return rows;
}

// Afterwards every column of a data row has an item, which AppendGridRow relies on to scroll and
// edit.
void ClearGridRow(QTableWidget *grid, int gridRow)
{
    SetRowMarked(grid, gridRow, false);
    if (gridRow < 1 || gridRow > grid->rowCount())
        return;
    // Texts, pictures and whatever else a cell held go: nothing of a row's former content stays.
    for (int column = 0; column < grid->columnCount(); ++column) {
        QTableWidgetItem *item = cell(grid, gridRow - 1, column);
        // Clearing removes the data of all roles; if the model refuses, at least the text is
        // emptied.
        if (!grid->model()->clearItemData(grid->model()->index(gridRow - 1, column)))
            item->setText(QString());
    }
}

// The title row is counted but is no table row: minimum 2 with 5 items gives 6 grid rows, so 5
// table rows.
void SetGridRowCount(QTableWidget *grid, int minimum, int items)
{
    const int rows = qMax(minimum, items + 1);
    if (grid->rowCount() + 1 != rows)
        grid->setRowCount(qMax(0, rows - 1));
}

void AppendGridRow(QTableWidget *grid, int column)
{
    // The old count is the new row's table index, so its grid row is one more. The row must exist
    // and be cleared before its item can be made current and edited; `column` must be a valid
    // column.
    const int row = grid->rowCount();
    grid->setRowCount(row + 1);
    ClearGridRow(grid, row + 1);
    grid->setCurrentCell(row, column);
    grid->scrollToItem(grid->item(row, column), QAbstractItemView::EnsureVisible);
    grid->setFocus();
    grid->editItem(grid->item(row, column));
}

void SortHint(QTableWidget *grid, int x, int y, const QList<int> &columns)
{
    QString hint;
    if (y >= 0 && y < 28) {
        QHeaderView *header = grid->horizontalHeader();
        // Grid x and header x differ by what lies left of the header, so the point is mapped
        // first. The logical index still matches `columns` after sections are moved; beyond the
        // last section it is -1.
        const int column = header->logicalIndexAt(header->mapFrom(grid, QPoint(x, y)).x());
        if (column >= 0 && columns.contains(column))
            hint = SortHintText;
    }
    if (grid->toolTip() != hint)
        grid->setToolTip(hint);
}

void InstallSortHint(QTableWidget *grid, const QList<int> &columns)
{
    new TSortHintFilter(grid, columns);
}

void FitGridColumn(QTableWidget *grid, int rows, int column, int width)
{
    // The scroll bar counts as visible only once the grid is on screen, so a call before that sets
    // the full width.
    if (grid->rowCount() + 1 > rows && grid->verticalScrollBar()->isVisible()) {
        width -= 17;
        if (!IsWindowsXP())
            width -= 3;
    }
    grid->setColumnWidth(column, width);
}

TMarkDelegate::TMarkDelegate(QObject *parent, bool toggleOnClick)
    : QStyledItemDelegate(parent), FToggle(toggleOnClick)
{
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_CHECK"), FCheck);
    LoadResourceImage(KindPng, QStringLiteral("IMAGE_CHECKCLICK"), FChecked);
}

// Column 0 is drawn in layers: the style paints the cell with its text blanked, then come the mark
// and the text to its right. A mark 13 pixels wide puts the text 9 + 13 + 4 = 26 pixels from the
// cell's left; without a picture it starts at 9.
void TMarkDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QPixmap &mark = index.data(GridMarkRole).toBool() ? FChecked : FCheck;
    int left = opt.rect.left() + 9;
    if (!mark.isNull()) {
        painter->drawPixmap(left, opt.rect.top() + (opt.rect.height() - mark.height()) / 2, mark);
        left += mark.width() + 4;
    }
    if (!text.isEmpty()) {
        // The view uses one painter for many cells, so the pen is restored.
        painter->save();
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        painter->drawText(QRect(left, opt.rect.top(), opt.rect.right() - left, opt.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
}

bool TMarkDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (FToggle && index.column() == 0 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const bool marked = !index.data(GridMarkRole).toBool();
        // The model is changed before the signal, so a slot that calls RowMarked already sees the
        // new state.
        model->setData(index, marked, GridMarkRole);
        emit markToggled(index.row() + 1, marked);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// The lists run from most to least preferred, and Qt turns to them when the designed family is not
// installed.
void MapWindowsFonts()
{
    QStringList gothic = installedOf({QStringLiteral("NanumGothic"), QStringLiteral("나눔고딕"),
                                      QStringLiteral("NanumBarunGothic"), QStringLiteral("Noto Sans CJK KR"),
                                      QStringLiteral("UnDotum"), QStringLiteral("Baekmuk Gulim")});
    QStringList myeongjo = installedOf({QStringLiteral("NanumMyeongjo"), QStringLiteral("나눔명조"),
                                        QStringLiteral("Noto Serif CJK KR"), QStringLiteral("UnBatang"),
                                        QStringLiteral("Baekmuk Batang")});
    // Without a Korean serif font the title face is at least Korean; without any Korean font the
    // system's own face stands in.
    myeongjo += gothic;
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    gothic << system;
    myeongjo << system;
    for (const QString &name : {QStringLiteral("맑은 고딕"), QStringLiteral("Malgun Gothic")})
        QFont::insertSubstitutions(name, gothic);
    for (const QString &name : {QStringLiteral("조선일보명조"), QStringLiteral("Chosunilbo_myungjo")})
        QFont::insertSubstitutions(name, myeongjo);
}

// Measures the items present now, so call it again after they change. A longest item of 180 with a
// scroll bar of 16 gives 220, unless the box itself is wider.
void FitDropDownToItems(QComboBox *box)
{
    const QFontMetrics metrics(box->view()->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    // Item margins, the frame and room for a scroll bar.
    const int scrollBar = box->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    box->view()->setMinimumWidth(std::max(box->width(), widest + 24 + scrollBar));
    box->view()->setTextElideMode(Qt::ElideNone);
    // The property remembers the connection, so repeated calls do not connect the signal again.
    if (!box->property("hvTipFollowsItem").toBool()) {
        box->setProperty("hvTipFollowsItem", true);
        QObject::connect(box, &QComboBox::currentTextChanged, box, &QWidget::setToolTip);
    }
    box->setToolTip(box->currentText());
}

// Registered substitutions take part, so the answer depends on MapWindowsFonts having run.
QString MappedFamily(const QString &family)
{
    return QFontInfo(QFont(family)).family();
}

namespace {

// The file list's modified times in the program's Korean form; the desktop's locale may be another.
class TKoreanDatesModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int ModifiedColumn = 3;
        // Only the displayed text is replaced. lastModified needs an index of the file model,
        // hence mapToSource; with another source model the base class answers.
        if (role == Qt::DisplayRole && index.column() == ModifiedColumn)
            if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel()))
                return QLocale(QLocale::Korean, QLocale::SouthKorea)
                    .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QString GetOpenFileName(QWidget *parent, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    // The proxy model and locale below act on Qt's own dialog, not on the desktop's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setProxyModel(new TKoreanDatesModel(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace hv
