/*
 * Exercises the helpers for grids, trees, fonts, hints and input on small widgets built for each
 * test. The grid helpers count the title line as row 0 and data rows from 1, whereas QTableWidget
 * counts data rows from 0, so a row 2 given to a helper is item(1, ...) in the checks. Resources
 * and font names are set up once before all tests. Where focus, scroll bars or mouse positions
 * matter, the window is shown first.
 */
#include "app/hintwindow.h"
#include "app/resources.h"
#include "app/uiutils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include "mouseevents.h"

using namespace hv;
using hv::test::sendMouse;
using hv::test::sendMouseMove;

namespace {

// Each cell's text names its place with the data row counted from 1 and the column from 0, so
// item(0, 1) reads "1,1". The parent window owns the grid and deletes it.
QTableWidget *makeGrid(QWidget *parent, int dataRows, int columns = 3)
{
    auto *grid = new QTableWidget(dataRows, columns, parent);
    for (int r = 0; r < dataRows; ++r)
        for (int c = 0; c < columns; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1,%2").arg(r + 1).arg(c)));
    return grid;
}

// A size in pixels keeps the measured widths independent of the screen resolution.
QFont testFont()
{
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(12);
    return font;
}

} // namespace

class TestUiUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        // Needed before any font is made from a Windows name, as testFont() does.
        MapWindowsFonts();
    }

    void fitTextWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("extra"); // width = advance of the trimmed text + extra
        QTest::addColumn<bool>("shortened");
        QTest::newRow("fits with room, trimmed") << "  192.168.0.7 \t" << 10 << false;
        QTest::newRow("fits exactly") << "홍길동" << 0 << false;
        // A single missing pixel already forces shortening, and then the dots have to fit as well,
        // so more than one character may go.
        QTest::newRow("one pixel short") << "홍길동 사장님" << -1 << true;
        QTest::newRow("hangul far too long") << "서울특별시 종로구 세종대로 175" << -60 << true;
        QTest::newRow("latin far too long") << "  abcdefghijklmnopqrstuvwxyz  " << -80 << true;
        QTest::newRow("empty") << "   " << 0 << false;
    }
    void fitTextWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, extra);
        QFETCH(bool, shortened);
        const QFontMetrics metrics(testFont());
        const QString trimmed = text.trimmed();
        // The width is derived from the font in use rather than fixed, so the cases hold whichever
        // font is installed.
        const int width = metrics.horizontalAdvance(trimmed) + extra;
        QString result = text;
        FitTextWidth(metrics, width, result);
        // Text that fits loses just its outer blanks and gets no dots.
        if (!shortened) {
            QCOMPARE(result, trimmed);
            return;
        }
        QVERIFY(result.endsWith(".."));
        // Takes off the two dots to get the part that was kept, which must be a real beginning of
        // the trimmed text.
        const QString kept = result.chopped(2);
        QVERIFY(trimmed.startsWith(kept));
        QVERIFY(kept.size() < trimmed.size());
        const int room = width - metrics.horizontalAdvance(QStringLiteral(".."));
        QVERIFY(metrics.horizontalAdvance(kept) <= room);
        // the longest such prefix: one more character would not fit
        QVERIFY(metrics.horizontalAdvance(trimmed.left(kept.size() + 1)) > room);
    }
    void fitTextWidthOnCanvas()
    {
        QImage image(50, 20, QImage::Format_ARGB32);
        QPainter painter(&image);
        painter.setFont(testFont());
        QString text = QStringLiteral("가나다라마바사아자차카타파하");
        // With no room at all the dots remain, although they are wider than the given width; the
        // result is never empty for a text that had to be cut.
        FitTextWidth(&painter, 0, text);
        QCOMPARE(text, QStringLiteral(".."));
        text = QStringLiteral(" 가 ");
        FitTextWidth(&painter, 200, text);
        QCOMPARE(text, QStringLiteral("가"));
    }

    void fontMapping_data()
    {
        QTest::addColumn<QString>("windowsName");
        QTest::addColumn<QStringList>("expected"); // the installed family is one of these
        // The same font may be listed under its English or its Korean name, so either is accepted.
        QTest::newRow("맑은 고딕") << "맑은 고딕" << QStringList{"NanumGothic", "나눔고딕"};
        QTest::newRow("Malgun Gothic") << "Malgun Gothic" << QStringList{"NanumGothic", "나눔고딕"};
        QTest::newRow("조선일보명조") << "조선일보명조" << QStringList{"NanumMyeongjo", "나눔명조"};
    }
    void fontMapping()
    {
        QFETCH(QString, windowsName);
        QFETCH(QStringList, expected);
        const QString family = MappedFamily(windowsName);
        // Must hold on every machine: the mapping may not name a family that is not installed. The
        // exact choice is checked only where the Nanum fonts exist.
        QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
        if (!QFontDatabase::families().contains(expected.first()))
            QSKIP("fonts-nanum is not installed");
        QVERIFY2(expected.contains(family), qPrintable(family));
        // Korean text renders with real glyphs
        QVERIFY(QFontMetrics(QFont(windowsName)).inFont(QChar(0xD551))); // 핑
    }

    void hintWindowLook()
    {
        InstallHintWindow();
        // Both colour groups are checked, since a tooltip can be drawn while its window is not the
        // active one.
        QCOMPARE(QToolTip::palette().color(QPalette::Active, QPalette::ToolTipBase), QColor(252, 223, 255));
        QCOMPARE(QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase), QColor(252, 223, 255));
        QCOMPARE(QToolTip::font().family(), QStringLiteral("맑은 고딕"));
    }

    void hangulInputHints()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        // The call gets the window, but the hint has to arrive at the edit field inside it.
        SetHangulInput(&window, false);
        QVERIFY(edit->inputMethodHints() & Qt::ImhPreferLatin);
        SetHangulInput(&window, true);
        QVERIFY(!(edit->inputMethodHints() & Qt::ImhPreferLatin));
        SetHangulInput(nullptr, true); // no window, nothing to do
    }

    void unselectTree()
    {
        QTreeWidget tree;
        // The default mode allows a single selected item, which would make the selections below
        // replace one another.
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        auto *root = new QTreeWidgetItem(&tree, {QStringLiteral("전체")});
        QList<QTreeWidgetItem *> children;
        for (int i = 0; i < 4; ++i)
            children << new QTreeWidgetItem(root, {QString::number(i)});
        children[1]->setSelected(true);
        children[3]->setSelected(true);
        root->setSelected(true);
        UnselectTree(&tree);
        QVERIFY(tree.selectedItems().isEmpty());
        // A second call on a tree without a selection must be harmless.
        UnselectTree(&tree);
        QVERIFY(tree.selectedItems().isEmpty());
    }

    void setGridRowCount_data()
    {
        QTest::addColumn<int>("before"); // data rows
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("after");
        // The minimum includes the title line, so the data rows are the larger of minimum - 1 and
        // the items, with at least one: 2 and 0 give 1, 2 and 7 give 7, 10 and 3 give 9.
        QTest::newRow("empty list keeps one blank row") << 5 << 2 << 0 << 1;
        QTest::newRow("items beyond the minimum") << 1 << 2 << 7 << 7;
        QTest::newRow("minimum wins") << 0 << 10 << 3 << 9;
        QTest::newRow("exactly the minimum") << 4 << 5 << 4 << 4;
    }
    void setGridRowCount()
    {
        QFETCH(int, before);
        QFETCH(int, minimum);
        QFETCH(int, items);
        QFETCH(int, after);
        QWidget window;
        QTableWidget *grid = makeGrid(&window, before);
        SetGridRowCount(grid, minimum, items);
        QCOMPARE(grid->rowCount(), after);
        // unchanged counts leave the grid alone (no rows dropped and re-added)
        QSignalSpy removed(grid->model(), &QAbstractItemModel::rowsRemoved);
        // Both spies are attached after the first call, so they see only what the repeated call
        // does.
        QSignalSpy inserted(grid->model(), &QAbstractItemModel::rowsInserted);
        SetGridRowCount(grid, minimum, items);
        QCOMPARE(removed.count() + inserted.count(), 0);
    }

    void marksAndClearGridRow()
    {
        QWidget window;
        QTableWidget *grid = makeGrid(&window, 4);
        SetRowMarked(grid, 2, true);
        SetRowMarked(grid, 4, true);
        // Row 3 was not marked, so the list holds just the numbers set, in ascending order.
        QCOMPARE(MarkedRows(grid), (QList<int>{2, 4}));
        QCOMPARE(grid->item(1, 0)->data(GridMarkRole).toBool(), true); // stored with column 0's cell
        ClearGridRow(grid, 2);
        QVERIFY(!RowMarked(grid, 2));
        for (int c = 0; c < 3; ++c)
            QCOMPARE(grid->item(1, c)->text(), QString());
        // The rows above and below keep their texts; a mix-up of the two ways of counting would
        // clear one of them.
        QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("1,1"));
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("3,1"));
        QCOMPARE(MarkedRows(grid), QList<int>{4});
        // the title row's mark lives with the header and is not a data row
        SetRowMarked(grid, 0, true);
        QVERIFY(RowMarked(grid, 0));
        // Marking the title must not add a 0 to this list, or callers would treat the title as
        // data.
        QCOMPARE(MarkedRows(grid), QList<int>{4});
        ClearGridRow(grid, 0);
        QVERIFY(!RowMarked(grid, 0));
        // rows without items are cleared too
        grid->setRowCount(5);
        SetRowMarked(grid, 5, true);
        // The row added by setRowCount() has no items, and item() returns null for such cells.
        // Reading the text afterwards therefore relies on ClearGridRow() having created them.
        ClearGridRow(grid, 5);
        QVERIFY(!RowMarked(grid, 5));
        QCOMPARE(grid->item(4, 2)->text(), QString());
    }

    void appendGridRow()
    {
        QWidget window;
        // Thirty rows do not fit into a height of 200, so the appended one starts out of view.
        window.resize(300, 200);
        QTableWidget *grid = makeGrid(&window, 30);
        grid->setGeometry(0, 0, 300, 200);
        window.show();
        window.activateWindow();
        // Keyboard focus can only be checked once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The mark on the previously last row must not carry over to the new one.
        SetRowMarked(grid, 30, true);
        AppendGridRow(grid, 1);
        QCOMPARE(grid->rowCount(), 31);
        // The new row is number 31 for the helpers and index 30 for the widget.
        QCOMPARE(grid->currentRow(), 30);
        QCOMPARE(grid->currentColumn(), 1);
        QVERIFY(!RowMarked(grid, 31));
        QCOMPARE(grid->item(30, 0)->text(), QString());
        QVERIFY(grid->indexWidget(grid->model()->index(30, 1))); // the cell editor is open
        QVERIFY(grid->isAncestorOf(QApplication::focusWidget()) || grid->hasFocus());
        // the new row is scrolled into view
        const QRect cell = grid->visualItemRect(grid->item(30, 1));
        QVERIFY(grid->viewport()->rect().contains(cell));
        QVERIFY(grid->verticalScrollBar()->value() > 0);
    }

    void sortHint_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("hint");
        QTest::newRow("title of a sortable column") << 1 << 10 << true;
        // The header is fixed at 28 pixels, so y runs from 0 to 27 inside it and 28 is the first
        // pixel of the data.
        QTest::newRow("last pixel of the band") << 2 << 27 << true;
        QTest::newRow("below the band") << 1 << 28 << false;
        QTest::newRow("title of an unsortable column") << 0 << 10 << false;
    }
    void sortHint()
    {
        QFETCH(int, column);
        QFETCH(int, y);
        QFETCH(bool, hint);
        QWidget window;
        QTableWidget *grid = makeGrid(&window, 3);
        grid->setGeometry(0, 0, 400, 200);
        grid->horizontalHeader()->setFixedHeight(28);
        window.show();
        // An old hint is set first, so the cases without a hint prove that it is removed and not
        // just left unset.
        grid->setToolTip(QStringLiteral("old"));
        const QRect header = grid->horizontalHeader()->geometry();
        // The middle of the column in the grid's own coordinates: the header's left edge plus the
        // column's position and half its width.
        const int x = header.left() + grid->columnViewportPosition(column) + grid->columnWidth(column) / 2;
        SortHint(grid, x, y, {1, 2});
        QCOMPARE(grid->toolTip(), hint ? SortHintText : QString());
    }
    void sortHintFollowsTheMouse()
    {
        QWidget window;
        QTableWidget *grid = makeGrid(&window, 3);
        grid->setGeometry(0, 0, 400, 200);
        window.show();
        // Only column 2 is sortable here, so column 0 serves as the counterexample.
        InstallSortHint(grid, {2});
        QHeaderView *header = grid->horizontalHeader();
        const auto moveTo = [](QWidget *over, QPoint at) { sendMouseMove(over, at); };
        moveTo(header, QPoint(grid->columnViewportPosition(2) + 5, 5));
        QCOMPARE(grid->toolTip(), SortHintText);
        moveTo(header, QPoint(grid->columnViewportPosition(0) + 5, 5));
        QCOMPARE(grid->toolTip(), QString());
        // Brings the hint back first; without this the last check would pass even if moving onto
        // the data rows did nothing.
        moveTo(header, QPoint(grid->columnViewportPosition(2) + 5, 5));
        moveTo(grid->viewport(), QPoint(grid->columnViewportPosition(2) + 5, 40)); // over the data rows
        QCOMPARE(grid->toolTip(), QString());
    }

    void fitGridColumn()
    {
        QWidget window;
        QTableWidget *grid = makeGrid(&window, 3);
        grid->setGeometry(0, 0, 300, 150);
        window.show();
        // Three rows exceed the two given, but what counts is a visible scroll bar, so the full
        // width of 120 stays.
        FitGridColumn(grid, 2, 1, 120); // more rows than given, but no scroll bar
        QCOMPARE(grid->columnWidth(1), 120);
        grid->setRowCount(40);
        // The scroll bar appears only when the layout has been updated, so the test waits for it.
        QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
        FitGridColumn(grid, 100, 1, 120); // the rows fit the count given
        QCOMPARE(grid->columnWidth(1), 120);
        FitGridColumn(grid, 10, 1, 120);
        // Both conditions hold now: 40 rows are more than 10 and the scroll bar is visible. The
        // column gives up 20 pixels for it, 120 - 20 = 100.
        QCOMPARE(grid->columnWidth(1), 100);
    }

    void markDelegateDrawsAndToggles()
    {
        QWidget window;
        QTableWidget *grid = makeGrid(&window, 3);
        grid->setGeometry(0, 0, 300, 200);
        grid->setRowHeight(1, 24);
        // With editing off, the click can only toggle the mark and does not open an editor.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto *delegate = new TMarkDelegate(grid);
        grid->setItemDelegate(delegate);
        window.show();
        QSignalSpy toggled(delegate, &TMarkDelegate::markToggled);
        // The first cell of the second data row, which the helpers and the signal call row 2.
        const QRect cell = grid->visualItemRect(grid->item(1, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(RowMarked(grid, 2));
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.first().at(0).toInt(), 2);
        QCOMPARE(toggled.first().at(1).toBool(), true);

        // the mark picture sits 9 pixels from the cell's left, vertically centred
        const auto drawnMark = [&](bool marked, const QString &name) {
            // Uses the real mark data, so the delegate is tested with what SetRowMarked() stores.
            SetRowMarked(grid, 2, marked);
            QImage mark;
            LoadResourceImage(KindPng, name, mark);
            mark = mark.convertToFormat(QImage::Format_ARGB32);
            QImage canvas(60, 24, QImage::Format_ARGB32);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 60, 24);
            option.widget = grid;
            option.palette = grid->palette();
            // Painted straight onto a white canvas, which leaves out the grid's own drawing and
            // makes positions relative to the cell.
            delegate->paint(&painter, option, grid->model()->index(1, 0));
            painter.end();
            const int top = (24 - mark.height()) / 2;
            const QPoint centre(mark.width() / 2, mark.height() / 2);
            // One pixel at the centre of the picture is compared at its expected place. A failure
            // here leaves only the lambda, so the second state is still checked.
            QCOMPARE(canvas.pixelColor(9 + centre.x(), top + centre.y()), mark.pixelColor(centre));
            // The canvas was filled with white, so where the base colour differs this also shows
            // that the delegate paints the cell's background.
            QCOMPARE(canvas.pixelColor(4, 12), grid->palette().color(QPalette::Base)); // left of the mark
        };
        drawnMark(true, QStringLiteral("IMAGE_CHECKCLICK"));
        drawnMark(false, QStringLiteral("IMAGE_CHECK"));
    }
};

// Widgets need a full QApplication, unlike the tests that run without a GUI.
QTEST_MAIN(TestUiUtils)
#include "test_uiutils.moc"
