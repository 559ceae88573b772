// The status grid as a person sees and handles it: the time labels stay while the columns scroll,
// rows resize by dragging a label boundary, a press on a label selects its row, and headings show
// long names whole.

#include "monitor/grid.h"

#include <QScrollBar>
#include <QtTest>

using hv::monitor::THygData;

class TestGrid : public QObject {
    Q_OBJECT

    static void fill(THygData &grid, int pairs, const QString &name = QStringLiteral("가게"))
    {
        grid.WriteRowLabels();
        grid.ResetColumns();
        for (int k = 0; k < pairs; ++k)
            grid.AddColumnPair(name + QString::number(k));
        for (int c = 1; c < grid.columnCount(); ++c)
            grid.SetCellText(3, c, QString::number(c));
    }

    static bool show(THygData &grid, int width, int pairs)
    {
        grid.resize(width, 500);
        fill(grid, pairs);
        grid.show();
        return QTest::qWaitForWindowExposed(&grid);
    }

    // The text a person sees at a point of the grid's row labels.
    static QString labelAt(THygData &grid, int y)
    {
        QHeaderView *rows = grid.verticalHeader();
        return grid.CellText(rows->logicalIndexAt(y) + 1, 0);
    }

private slots:
    void timeColumnStaysWhileColumnsScroll()
    {
        THygData grid;
        QVERIFY(show(grid, 400, 20));
        QHeaderView *rows = grid.verticalHeader();
        QVERIFY(rows->isVisible());
        const int labelsRight = rows->geometry().right();
        const int y = rows->sectionViewportPosition(2) + 5; // the "00:30" row
        QCOMPARE(labelAt(grid, y), QStringLiteral("00:30"));
        QCOMPARE(grid.horizontalHeader()->logicalIndexAt(0), 1); // the labels are not a column too
        const int firstColumnX = grid.columnViewportPosition(1);

        // Scrolled far right with the keyboard, as a person would.
        grid.setFocus();
        grid.setCurrentCell(2, 1);
        QTest::keyClick(&grid, Qt::Key_End); // to the last column of the row
        QVERIFY(grid.horizontalScrollBar()->value() > 0);
        QVERIFY(grid.columnViewportPosition(1) < firstColumnX); // the columns moved
        QCOMPARE(rows->geometry().right(), labelsRight);        // the labels did not
        QVERIFY(rows->isVisible());
        QCOMPARE(labelAt(grid, y), QStringLiteral("00:30"));
        QCOMPARE(grid.findChild<QLabel *>(QStringLiteral("HygDataTimeTitle"))->text(),
                 QStringLiteral("시간"));
    }

    void rowsResizeAndLabelsSelectTheirRow()
    {
        THygData grid;
        QVERIFY(show(grid, 600, 2));
        QHeaderView *rows = grid.verticalHeader();
        QCOMPARE(grid.rowHeight(0), THygData::RowHeight);
        // Drag the boundary under the first label 15 pixels down.
        const int boundary = rows->sectionViewportPosition(0) + rows->sectionSize(0) - 1;
        const int x = rows->width() / 2;
        QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, QPoint(x, boundary));
        QMouseEvent move(QEvent::MouseMove, QPointF(x, boundary + 15),
                         rows->viewport()->mapToGlobal(QPointF(x, boundary + 15)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rows->viewport(), &move);
        QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, QPoint(x, boundary + 15));
        QCOMPARE(grid.rowHeight(0), THygData::RowHeight + 15);

        // A press in the middle of the "00:30" label selects that row's data cells.
        const int y = rows->sectionViewportPosition(2) + rows->sectionSize(2) / 2;
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        const QList<QTableWidgetSelectionRange> ranges = grid.selectedRanges();
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges[0].topRow(), 2);
        QCOMPARE(ranges[0].bottomRow(), 2);
        QCOMPARE(ranges[0].leftColumn(), 1);
        QCOMPARE(ranges[0].rightColumn(), grid.columnCount() - 1);
    }

    void headingsShowLongNamesWhole()
    {
        THygData grid;
        fill(grid, 1, QStringLiteral("강남역삼성동지점본점")); // 20 bytes of Hangul
        QFont bold = grid.horizontalHeader()->font();
        bold.setBold(true);
        const int needed = QFontMetrics(bold).horizontalAdvance(grid.HeadingOf(3));
        QVERIFY2(grid.columnWidth(3) + grid.columnWidth(4) >= needed,
                 qPrintable(QStringLiteral("%1 + %2 < %3")
                                .arg(grid.columnWidth(3))
                                .arg(grid.columnWidth(4))
                                .arg(needed)));
        QCOMPARE(grid.columnWidth(3), grid.columnWidth(4));
        // Short names keep the designed 40 pixels.
        fill(grid, 1, QStringLiteral("A"));
        QCOMPARE(grid.columnWidth(3), 40);
    }
};

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
