#pragma once
// The status grid: 27 rows (a 46-pixel header row carrying the heading band over the column
// titles, then "현황", "1일" and the 24 half-past slots) and column pairs of counts and rates.

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace hv::monitor {

class TGridHeader;
class TGridRowHeader;

class THygData : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int DataRows = 26; // grid rows 1..26 (row 0 is the header)
    static constexpr int HeaderHeight = 46;
    static constexpr int RowHeight = 25;

    explicit THygData(QWidget *parent = nullptr);

    // Column 0's labels: "현황", "1일", "00:30" … "23:30".
    void WriteRowLabels();
    // Back to the three base columns (labels, and the tab entity's "전체"/"가동률" under "집계").
    void ResetColumns();
    // Appends a heading with its two columns "활성IP" and "가동률".
    void AddColumnPair(const QString &caption);
    // Grid row 1..26 and column 1.. (column 0 holds the labels).
    void SetCellText(int gridRow, int column, const QString &text);
    QString CellText(int gridRow, int column) const;
    // Heading of the pair that holds `column` (column ≥ 1), and a column's title.
    QString HeadingOf(int column) const;
    QString TitleOf(int column) const;

    // Selects grid row `gridRow` from the first data column to the last.
    void SelectRow(int gridRow);
    // Selects a column from the first data row to the last.
    void SelectColumn(int column);

    // The cell colour rule (selection excluded): column colours and the count-column stripes.
    static QColor CellColor(int column, int gridRow);

    // A click on a fixed cell: heading band (heading ≥ 0) does nothing; a label cell selects its
    // row; a column title selects its column.
    void HygDataFixedCellClick(int column, int gridRow, int heading);

protected:
    void updateGeometries() override;

private:
    friend class TGridHeader;
    QStringList FHeadings; // heading 0 is "집계"
    TGridHeader *FHeader;
    QHeaderView *FRowHeader;
    QLabel *FCorner = nullptr;
};

} // namespace hv::monitor
