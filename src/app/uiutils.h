#pragma once
// Window helpers shared by the windows: text fitting, input method, tree and grid routines, and
// the mapping of the designed Windows font names to installed fonts.
//
// Grid rows are counted as the grids are designed: grid row 0 is the title row (the table's
// horizontal header) and data rows are 1.., that is table row = grid row − 1. Counts of rows
// include the title row.

#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QComboBox;
class QPainter;
class QTableWidget;
class QTreeWidget;
class QWidget;

namespace hv {

// The text trimmed; when wider than width it is shortened by whole characters to width less the
// width of "..", and ".." is appended. A text that fits comes back trimmed and without "..".
void FitTextWidth(const QFontMetrics &metrics, int width, QString &text);
void FitTextWidth(QPainter *canvas, int width, QString &text);

// Asks for Hangul (on) or Latin (off) input in the window's edits. Linux input methods keep their
// mode themselves; the widgets' input method hints (Latin preferred when off) are the nearest
// thing Qt offers, and an input method that ignores them leaves the mode as it was.
void SetHangulInput(QWidget *window, bool on);

// The list that drops down from the box is made wide enough for its longest item (the box keeps
// its size), and the box's tooltip shows the chosen item whole.
void FitDropDownToItems(QComboBox *box);

// Every selected item of the tree is toggled off.
void UnselectTree(QTreeWidget *tree);

// --- Grids with a per-row mark in column 0 ---

// The mark is stored with the cell of column 0 (the title row's mark with the header item).
constexpr int GridMarkRole = Qt::UserRole + 77;
inline const QString SortHintText = QStringLiteral("여기를 클릭하면 정렬이 됩니다.");

bool RowMarked(const QTableWidget *grid, int gridRow);
void SetRowMarked(QTableWidget *grid, int gridRow, bool marked);
// Grid rows (1..) whose mark is on, ascending.
QList<int> MarkedRows(const QTableWidget *grid);

// Mark off and every cell of the row empty (the title row only loses its mark).
void ClearGridRow(QTableWidget *grid, int gridRow);
// Row count (title row included) := max(minimum, items + 1), set only when it changes.
void SetGridRowCount(QTableWidget *grid, int minimum, int items);
// Adds a cleared row at the end, makes its cell in `column` current (scrolling so that the last row
// is at the bottom when it is below the visible rows), opens the cell editor and focuses the grid.
void AppendGridRow(QTableWidget *grid, int column);
// With the mouse (grid coordinates) less than 28 pixels from the grid's top over one of the
// columns, the grid's hint becomes SortHintText; otherwise it is emptied.
void SortHint(QTableWidget *grid, int x, int y, const QList<int> &columns);
// Calls SortHint as the mouse moves over the grid.
void InstallSortHint(QTableWidget *grid, const QList<int> &columns);
// Sets the column's width; when the grid has more rows than `rows` (title row included) and shows
// its vertical scroll bar, 20 pixels narrower (the bar and its border).
void FitGridColumn(QTableWidget *grid, int rows, int column, int width);

// Draws column 0's mark with "IMAGE_CHECKCLICK" (on) or "IMAGE_CHECK" (off), 9 pixels from the
// cell's left and vertically centred; a click on the cell toggles the mark when toggling is on.
class TMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TMarkDelegate(QObject *parent = nullptr, bool toggleOnClick = true);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void markToggled(int gridRow, bool marked);

private:
    QPixmap FCheck;
    QPixmap FChecked;
    bool FToggle;
};

// --- File dialogs ---

// The file to open, chosen in the program's own file dialog (Korean texts and dates, whatever the
// desktop's language); empty when the user cancels.
QString GetOpenFileName(QWidget *parent, const QString &folder, const QString &filter);

// --- Fonts ---

// Maps "맑은 고딕" and "조선일보명조" (and their English names) to installed Korean fonts; run once
// at start, after the application object exists.
void MapWindowsFonts();
// The installed family that a font name resolves to.
QString MappedFamily(const QString &family);

} // namespace hv
