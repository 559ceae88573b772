/*
 * Writes day and month reports of PC activity from small made-up networks and reads the workbooks
 * back to check them. Cell contents go through the project's own reader; merges, fonts, borders
 * and print setup go through Gnumeric, and the month's texts also through LibreOffice, where these
 * are installed. The day report for the main network is written once, before the other tests, and
 * the cell and layout tests share that one file. The month tests build a folder with two recorded
 * days and load a new model from it. The remaining tests write into folders of their own, so their
 * reports do not disturb the shared one.
 */
#include "app/fileio.h"
#include "modelfixture.h"
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "monitor/report.h"
#include "testsupport.h"

#include "gnumericfile.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::monitor;
using hv::test::GroupSpec;

namespace {

// A Thursday in the month that the month tests also use, but they expect 5 March to be empty: the
// marks buildModel() sets for this day must not reach a day file there.
const QDate Day(2026, 3, 5);
// The spaces around the date are part of the title, and sheets() expects them back unchanged in
// A1.
const QString Label = QStringLiteral("   2026년 3월 5일  ");

// Network of the main fixture: two groups with stores and one without.
//   entity 1 "강남"  : stores "역삼" (8 addresses) and "001" (2 addresses)
//   entity 2 "빈그룹": no store
//   entity 3 "홍대"  : store "서교" (4 addresses)
const QList<GroupSpec> Network{
    {QStringLiteral("강남"),
     {{QStringLiteral("역삼"), QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.8")},
      {QStringLiteral("001"), QStringLiteral("10.1.2.1"), QStringLiteral("10.1.2.2")}}},
    {QStringLiteral("빈그룹"), {}},
    {QStringLiteral("홍대"),
     {{QStringLiteral("서교"), QStringLiteral("10.3.1.1"), QStringLiteral("10.3.1.4")}}},
};

// Answers: slot 0 by 10.1.1.1 only (1 of 8 = 12.5 %, shown 13%), slot 9 by every address of
// 10.1.1.x and by 10.3.1.1 and 10.3.1.2.
bool buildModel(const QString &folder, const QList<GroupSpec> &groups, TNetworkModel &model)
{
    // The fixture lays out the groups and their addresses first; the marks below need the finished
    // address list. A network without stores has no addresses, so the loop then does nothing and
    // the result is still true.
    if (!hv::test::buildModel(model, folder, groups, Day))
        return false;
    for (int a = 0; a < model.addressCount(); ++a) {
        const QString &address = model.Addresses[size_t(a)].address;
        if (address == QStringLiteral("10.1.1.1"))
            hv::test::setAnswered(model, a, 0);
        if (address.startsWith(QStringLiteral("10.1.1.")) || address == QStringLiteral("10.3.1.1") ||
            address == QStringLiteral("10.3.1.2"))
            hv::test::setAnswered(model, a, 9);
    }
    return true;
}

// Column numbers start at 1 here, so 2 gives "B" and 9 gives "I". The layout tests build merge
// ranges such as "B2:C2" from it.
QString column(int c)
{
    return hv::xls::columnName(c);
}

// Border style numbers of Gnumeric's XML.
const QString Thin = QStringLiteral("1");
const QString Medium = QStringLiteral("2");

} // namespace

// Qt Test runs initTestCase() before the other slots, and a failure there keeps them from running.
// A slot whose name ends in _data supplies the rows for the slot with the same name without that
// ending.
class TestReport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Filled in initTestCase() together with the path below. The cells and layout tests rely on
    // both, and replacesExisting() writes the same model again to other places, so a test that
    // needs a different network must use a local model.
    TNetworkModel model;
    QString path;

    // An existing folder is not an error for mkpath(), so asking twice for one name gives the same
    // folder with its earlier files still in it. Tests that must start empty need a name of their
    // own.
    QString folder(const QString &name)
    {
        const QString f = dir.filePath(name);
        QDir().mkpath(f);
        return f;
    }

    // The main network with day files for 2 and 9 March 2026 only.
    QString month()
    {
        // The model here only serves to lay the network down in the folder and is dropped at the
        // end. Callers get the folder and load a model of their own from it; an empty string means
        // the fixture could not be built. Both month tests use this same folder.
        const QString f = folder(QStringLiteral("month"));
        TNetworkModel m;
        if (!buildModel(f, Network, m))
            return {};
        // One address answering in all 24 slots makes the day rate of its store exactly 1 of 8,
        // with no rounding by slot involved.
        hv::test::writeFile(DayFilePath(f, QDate(2026, 3, 2)),
                            hv::test::answeredLine(QStringLiteral("10.1.1.1"), {0,  1,  2,  3,  4,  5,  6,  7,
                                                                               8,  9,  10, 11, 12, 13, 14, 15,
                                                                               16, 17, 18, 19, 20, 21, 22, 23}));
        // A single answer in one slot gives a day rate of 1/24 of 1/4, about 1.04 %. It is small
        // enough to show the difference between a low rate and an empty cell.
        hv::test::writeFile(DayFilePath(f, QDate(2026, 3, 9)), hv::test::answeredLine(QStringLiteral("10.3.1.1"), {9}));
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(buildModel(folder(QStringLiteral("main")), Network, model));
        // The name comes from the folder and the day, here xls/2026.03.05.xls below "main". The
        // subfolder need not exist beforehand, since the writer makes it.
        path = ReportFilePath(dir.filePath(QStringLiteral("main")), Day);
        QString error;
        QVERIFY2(WriteDayReport(model, Label, path, &error), qPrintable(error));
    }

    // Sheets, their order, the selected sheet and the block of used cells of each.
    void sheets_data()
    {
        QTest::addColumn<QList<GroupSpec>>("groups");
        QTest::addColumn<QStringList>("names");
        // The last used column follows from one time column plus two columns, count and rate, for
        // the sheet's own total and for each of its members: 1 + 2 * (1 + members).
        QTest::addColumn<QList<int>>("lastColumns");

        // With no group there is still the sheet of the total, holding the time column and one
        // pair, so 1 + 2 = 3 columns.
        QTest::newRow("no groups") << QList<GroupSpec>{} << QStringList{QStringLiteral("전체")}
                                   << QList<int>{3};
        QTest::newRow("group without stores")
            << QList<GroupSpec>{{QStringLiteral("빈그룹"), {}}}
            << QStringList{QStringLiteral("전체"), QStringLiteral("빈그룹")} << QList<int>{5, 3};
        // The total lists three groups, 1 + 2 * 4 = 9 columns. The group sheets list two stores,
        // none and one, which gives 7, 3 and 5.
        QTest::newRow("groups and stores") << Network
                                           << QStringList{QStringLiteral("전체"), QStringLiteral("강남"),
                                                          QStringLiteral("빈그룹"), QStringLiteral("홍대")}
                                           << QList<int>{9, 7, 3, 5};
        // Names are cut to 20 bytes in the model, and the sheet takes the cut name.
        QTest::newRow("long name") << QList<GroupSpec>{{QStringLiteral("가나다라마바사아자차카"), {}}}
                                   << QStringList{QStringLiteral("전체"),
                                                  QStringLiteral("가나다라마바사아자차")}
                                   << QList<int>{5, 3};
    }
    void sheets()
    {
        QFETCH(QList<GroupSpec>, groups);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, lastColumns);

        // The row's tag names the folder, so the rows do not see each other's files.
        const QString f = folder(QString::fromLatin1(QTest::currentDataTag()));
        TNetworkModel m;
        QVERIFY(buildModel(f, groups, m));
        // Marker values set before the writing. The report has to work out its column layout
        // without storing it in the model, because the grid on screen uses this list for the tab
        // it shows.
        m.TabColumns = {2, 5};
        const QString file = f + QStringLiteral("/report.xls");
        QString error;
        QVERIFY2(WriteDayReport(m, Label, file, &error), qPrintable(error));
        QCOMPARE(m.TabColumns, (QList<int>{2, 5})); // the grid's tab is left alone

        hv::xls::WorkbookReader reader;
        QVERIFY2(reader.open(file, &error), qPrintable(error));
        // BIFF8 is the binary workbook format of Excel 97 and later, with Unicode text; the Korean
        // labels depend on that.
        QCOMPARE(reader.biffVersion(), 8);
        // For the long name, eleven syllables at two bytes each make 22 bytes, so the last
        // syllable is dropped and ten remain.
        QCOMPARE(reader.sheetNames(), names);
        QCOMPARE(reader.activeSheet(), 0);
        for (int i = 0; i < names.size(); ++i) {
            const auto sheet = reader.readSheet(i, &error);
            QVERIFY2(sheet, qPrintable(error));
            QCOMPARE(sheet->firstUsedRow, 1);
            QCOMPARE(sheet->firstUsedColumn, 1);
            // Row 1 is the title, rows 2 and 3 the headings, row 4 the address counts, row 5 the
            // whole day, and rows 6 to 29 the 24 slots. The number of groups or stores changes
            // only the width.
            QCOMPARE(sheet->lastUsedRow, 29);
            QCOMPARE(sheet->lastUsedColumn, lastColumns[i]);
            QCOMPARE(sheet->text(1, 1), Label);
        }
    }

    // What each cell holds: labels as text, counts and percentages as the numbers typed.
    void cells_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("text");

        // The tag combines sheet index and cell, for example "0!A2", so a failing cell can be read
        // straight from the test output. Sheets count from 0: 0 is the total, 1 to 3 are the
        // groups in order.
        auto row = [](int sheet, const char *cell, const QString &text) {
            QTest::addRow("%d!%s", sheet, cell) << sheet << QString::fromLatin1(cell) << text;
        };
        row(0, "A2", QStringLiteral("시간"));
        // A2 and A3 are merged, so the text sits in the upper cell and the lower one reads as
        // empty. C2 is empty for the same reason, being merged with B2.
        row(0, "A3", QString());
        row(0, "A4", QStringLiteral("현황"));
        row(0, "A5", QStringLiteral("1일"));
        row(0, "A6", QStringLiteral("00:30"));
        // Slot s stands in row s + 6 and is labelled with the half hour, so slot 9 is row 15 and
        // "09:30".
        row(0, "A15", QStringLiteral("09:30"));
        row(0, "A29", QStringLiteral("23:30"));
        row(0, "B2", QStringLiteral("집계"));
        row(0, "C2", QString());
        row(0, "B3", QStringLiteral("전체"));
        row(0, "C3", QStringLiteral("가동률"));
        row(0, "D2", QStringLiteral("강남"));
        row(0, "D3", QStringLiteral("활성IP"));
        row(0, "E3", QStringLiteral("가동률"));
        row(0, "F2", QStringLiteral("빈그룹"));
        row(0, "H2", QStringLiteral("홍대"));
        // Total: 14 addresses; slot 0 1 of 14 (7%), slot 9 10 of 14 (71%); day (7 + 71) / 24 ≈ 3%.
        row(0, "B4", QStringLiteral("14"));
        row(0, "C4", QString()); // the "현황" row has no rate
        row(0, "B6", QStringLiteral("1"));
        // 1 / 14 = 0.0714 is stored rounded to whole per cent, as 0.07, and not merely shown that
        // way. The reader returns the stored number, so more digits would fail here.
        row(0, "C6", QStringLiteral("0.07"));
        row(0, "B15", QStringLiteral("10"));
        row(0, "C15", QStringLiteral("0.71"));
        // The whole-day count is the average over the slots: (1 + 10) / 24 = 0.46, which gives 0.
        row(0, "B5", QStringLiteral("0"));
        row(0, "C5", QStringLiteral("0.03"));
        // Slot 1 has no answers, and that is a real zero. An empty text is expected just where the
        // layout has no figure, as in C4.
        row(0, "C7", QStringLiteral("0"));
        // Group 강남: 10 addresses; slot 9 8 of 10.
        row(0, "D4", QStringLiteral("10"));
        row(0, "D15", QStringLiteral("8"));
        row(0, "E15", QStringLiteral("0.8"));
        // Group without stores.
        row(0, "F4", QStringLiteral("0"));
        // This group has no addresses, so its rate would be 0 divided by 0. The report has to give
        // 0 there.
        row(0, "G15", QStringLiteral("0"));
        // Sheet of 강남: the group itself, then 역삼 and 001.
        row(1, "B4", QStringLiteral("10"));
        row(1, "D2", QStringLiteral("역삼"));
        row(1, "D4", QStringLiteral("8"));
        row(1, "D6", QStringLiteral("1"));
        row(1, "E6", QStringLiteral("0.13")); // 12.5 % rounds away from zero
        row(1, "E15", QStringLiteral("1"));
        row(1, "E5", QStringLiteral("0.05")); // (12.5 + 100) / 24 = 4.69 %
        row(1, "D5", QStringLiteral("0"));    // 9 answers / 24 slots
        // Stored as a number the name would lose its zeros and come back as "1".
        row(1, "F2", QStringLiteral("001"));  // a name stays text
        row(1, "F4", QStringLiteral("2"));
        row(1, "G15", QStringLiteral("0"));
        // Sheet of 홍대: 2 of 4 in slot 9.
        row(3, "D2", QStringLiteral("서교"));
        row(3, "E15", QStringLiteral("0.5"));
        // The group's own rate equals that of its only store, since both cover the same four
        // addresses.
        row(3, "C15", QStringLiteral("0.5"));
    }
    void cells()
    {
        QFETCH(int, sheet);
        QFETCH(QString, cell);
        QFETCH(QString, text);

        hv::xls::WorkbookReader reader;
        QString error;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        const auto content = reader.readSheet(sheet, &error);
        QVERIFY2(content, qPrintable(error));
        hv::xls::CellRect rect;
        // A single cell such as "B4" is parsed as a rectangle of one cell, so its first row and
        // column are the position to read.
        QVERIFY(hv::xls::parseA1(cell, rect));
        QCOMPARE(content->text(rect.firstRow, rect.firstColumn), text);
    }

    // Layout as a second program reads it: merges, fonts, fills, borders, widths and heights.
    void layout()
    {
        // QSKIP leaves the function, so nothing below runs without the converter. The cell
        // contents are still checked by cells(), which needs no other program.
        if (hv::test::ssconvertPath().isEmpty())
            QSKIP("Gnumeric's ssconvert is not installed; the layout check needs it");
        hv::test::GnumericBook book;
        QString error;
        QVERIFY2(hv::test::convertWithGnumeric(path, folder(QStringLiteral("gnumeric")), book, error),
                 qPrintable(error));
        QCOMPARE(book.sheets.size(), 4);

        for (int i = 0; i < book.sheets.size(); ++i) {
            const hv::test::GnumericSheet &sheet = book.sheets[i];
            // The same widths as in the "groups and stores" row of sheets_data(): total, 강남, 빈그룹,
            // 홍대. A change to the main network has to be carried over here.
            const int last = i == 0 ? 9 : i == 1 ? 7 : i == 2 ? 3 : 5;
            QVERIFY(sheet.merges.contains(QStringLiteral("A1:") + column(last) + u'1'));
            QVERIFY(sheet.merges.contains(QStringLiteral("A2:A3")));
            for (int c = 2; c < last; c += 2)
                QVERIFY(sheet.merges.contains(column(c) + QStringLiteral("2:") + column(c + 1) + u'2'));
            // The exact count rules out stray merges. There are the title, A2:A3 and one heading
            // pair for each count and rate: with 9 columns 2 + 4 = 6, which is also 3 + (9 - 3) /
            // 2.
            QCOMPARE(sheet.merges.size(), 3 + (last - 3) / 2);

            for (int row = 1; row <= 29; ++row) {
                for (int c = 1; c <= last; ++c) {
                    // The pointer is null where the converted sheet has no style for the cell, so
                    // it is checked before anything is read through it.
                    const auto *style = sheet.styleAt(row, c);
                    const QString where = QStringLiteral("sheet %1 %2%3 ").arg(i).arg(column(c)).arg(row);
                    QVERIFY2(style, qPrintable(where));
                    QVERIFY2(style->fontName == QStringLiteral("맑은 고딕"), qPrintable(where));
                    const double size = style->fontAttributes.value(QStringLiteral("Unit")).toDouble();
                    QVERIFY2(size == (row == 1 ? 15 : 9), qPrintable(where));
                    // The title row counts as header here. The conditions on bold, fill and
                    // borders therefore add row > 1, because the title has none of the three.
                    const bool header = row <= 3 || c == 1;
                    const bool bold =
                        style->fontAttributes.value(QStringLiteral("Bold")) == QStringLiteral("1");
                    QVERIFY2(bold == (header && row > 1), qPrintable(where));
                    const QString back = style->attributes.value(QStringLiteral("Back"));
                    const bool filled =
                        style->attributes.value(QStringLiteral("Shade")) == QStringLiteral("1");
                    if (header && row > 1) {
                        // Gnumeric writes a colour as three hexadecimal channels of 16 bits, so
                        // this is red 255, green 255, blue 204, a pale yellow.
                        QVERIFY2(filled && back == QStringLiteral("FFFF:FFFF:CCCC"),
                                 qPrintable(where + back));
                        // The heavy line below the day row is also the upper edge of the first
                        // slot row, so A6 must have it as its top border. Among the header cells
                        // only A6 has a medium top.
                        QVERIFY2(style->borders.value(QStringLiteral("Top")) ==
                                     (row == 6 && c == 1 ? Medium : Thin),
                                 qPrintable(where));
                        QVERIFY2(style->borders.value(QStringLiteral("Right")) == Thin, qPrintable(where));
                        QVERIFY2(style->borders.value(QStringLiteral("Left")) == (c == 1 ? Medium : Thin),
                                 qPrintable(where));
                    } else {
                        QVERIFY2(!filled, qPrintable(where));
                    }
                    const QString bottom = style->borders.value(QStringLiteral("Bottom"));
                    // Medium lines close the summary rows at row 5 and the slots at row 29, across
                    // the full width. Other data cells have no bottom line, which Gnumeric may
                    // write as style 0 or leave out, so both are accepted.
                    if (row == 5 || row == 29)
                        QVERIFY2(bottom == Medium, qPrintable(where));
                    else if (header && row > 1)
                        QVERIFY2(bottom == Thin, qPrintable(where));
                    else
                        QVERIFY2(bottom.isEmpty() || bottom == QStringLiteral("0"),
                                 qPrintable(where + bottom));
                    const QString align = style->attributes.value(QStringLiteral("HAlign"));
                    // Headings and the labels A4 and A5 are centred. From row 6 the times in
                    // column A are aligned right like the figures.
                    const bool centred = row == 1 || (row <= 3) || (c == 1 && row <= 5);
                    QVERIFY2(align == (centred ? QStringLiteral("GNM_HALIGN_CENTER")
                                               : QStringLiteral("GNM_HALIGN_RIGHT")),
                             qPrintable(where + align));
                    // Rates stand in the odd columns from C on, beginning with the day row. Row 4
                    // has address counts only, so its rate cells keep the general format although
                    // they share those columns.
                    const bool rate = row >= 5 && c >= 3 && c % 2 == 1;
                    QVERIFY2(style->attributes.value(QStringLiteral("Format")) ==
                                 (rate ? QStringLiteral("0%") : QStringLiteral("General")),
                             qPrintable(where));
                    QVERIFY2(style->attributes.value(QStringLiteral("VAlign")) ==
                                 QStringLiteral("GNM_VALIGN_CENTER"),
                             qPrintable(where));
                }
            }
            // Row 1 is left out because it holds the larger title; the 16 points apply to the rows
            // in 9 point type.
            for (int row = 2; row <= 29; ++row)
                QCOMPARE(sheet.rowHeight(row), 16.0);

            // Printed landscape, one page across, with the time column and the heading rows on
            // every page.
            QCOMPARE(sheet.orientation, QStringLiteral("landscape"));
            QCOMPARE(sheet.printScale.value(QStringLiteral("type")), QStringLiteral("size_fit"));
            QCOMPARE(sheet.printScale.value(QStringLiteral("cols")), QStringLiteral("1"));
            // Zero leaves the number of pages downwards open, so a sheet is shrunk to fit its
            // width only.
            QCOMPARE(sheet.printScale.value(QStringLiteral("rows")), QStringLiteral("0"));
            // The name joins two areas: the whole of column A, and rows 2 to 3 across all columns.
            // 65536 rows and column IV, the 256th, are the limits of a BIFF8 sheet.
            QCOMPARE(sheet.names.value(QStringLiteral("Print_Titles")).remove(u'\''), // quoted or not
                     QStringLiteral("(%1!$A$1:$A$65536,%1!$A$2:$IV$3)").arg(sheet.name));
        }

        // Every sheet is fitted: the same labels get the same width everywhere, and the rate
        // columns are wider than the half width that "100%" and "가동률" would not fit in.
        const hv::test::GnumericSheet &total = book.sheets[0];
        // The sheet of 강남 ends at column 7. Column 8 is therefore unused and shows the standard
        // width that the rate columns are measured against.
        const hv::test::GnumericSheet &group = book.sheets[1];
        QCOMPARE(group.columnWidth(1), total.columnWidth(1));
        const double standard = group.columnWidth(8);
        for (int c : {3, 5, 7})
            QVERIFY2(
                group.columnWidth(c) > 0.55 * standard,
                qPrintable(
                    QStringLiteral("column %1: %2 of %3").arg(c).arg(group.columnWidth(c)).arg(standard)));
    }

    // The month report over days that have a record and days that have none: per tab a sheet,
    // the day rates as the month chart draws them, the average of the recorded days.
    void monthFigures_data()
    {
        QTest::addColumn<int>("tab");
        // Entities are numbered with the total as 0, then the groups 1 to 3, then the stores in
        // group order: 4 is 역삼, 5 is "001". A tab lists its own entity first and its members after
        // it.
        QTest::addColumn<QList<int>>("entities");
        QTest::addColumn<QList<double>>("day2"); // per entity of the tab
        QTest::addColumn<QList<double>>("day9");
        // 2 March: 10.1.1.1 answers all day (1 of 8 in 역삼, 1 of 10 in 강남, 1 of 14 in total);
        // 9 March: 10.3.1.1 answers at 09:30 (1/24 of 1 of 4 in 서교). 빈그룹 owns no address.
        QTest::newRow("total") << 0 << QList<int>{0, 1, 2, 3} << QList<double>{1.0 / 14, 0.1, 0, 0}
                               << QList<double>{1.0 / 24 / 14, 0, 0, 1.0 / 24 / 4};
        // On 9 March only an address of another group answered. These rates are 0 and not empty,
        // because the day does have a record.
        QTest::newRow("강남") << 1 << QList<int>{1, 4, 5} << QList<double>{0.1, 1.0 / 8, 0}
                             << QList<double>{0, 0, 0};
        QTest::newRow("빈그룹") << 2 << QList<int>{2} << QList<double>{0} << QList<double>{0};
    }
    void monthFigures()
    {
        QFETCH(int, tab);
        QFETCH(QList<int>, entities);
        QFETCH(QList<double>, day2);
        QFETCH(QList<double>, day9);
        const QString f = month();
        TNetworkModel m;
        // The model's day is neither of the two recorded days, so their rates have to come from
        // the folder.
        m.setDay(QDate(2026, 3, 20));
        QVERIFY(BuildModel(m, f).ok);
        const TMonthFigures figures = MonthFigures(m, f, tab, 3);
        QCOMPARE(figures.title, QStringLiteral("2026년 3월 PC 가동률"));
        QCOMPARE(figures.entities, entities);
        QCOMPARE(figures.days.size(), 31);
        for (int d = 1; d <= 31; ++d)
            for (int k = 0; k < entities.size(); ++k) {
                // The list of days starts at 0 for the first of the month. A cell without a value
                // means that no record exists, which the report must keep apart from a rate of 0.
                const std::optional<double> &cell = figures.days[d - 1][k];
                if (d != 2 && d != 9) {
                    QVERIFY2(!cell, qPrintable(QStringLiteral("day %1").arg(d))); // no record: empty, not 0 %
                    continue;
                }
                QVERIFY(cell);
                // The rates pass through floating point divisions by 24, 14 and the like, so the
                // last bits may differ from the expected quotient; an exact comparison could fail
                // on a correct result.
                QVERIFY2(qAbs(*cell - (d == 2 ? day2 : day9)[k]) < 1e-12, qPrintable(QString::number(*cell)));
            }
        // The average divides by the two recorded days, not by 31. For the total that is (1/14 +
        // 1/336) / 2 = 0.0372.
        for (int k = 0; k < entities.size(); ++k)
            QVERIFY(figures.average[k] && qAbs(*figures.average[k] - (day2[k] + day9[k]) / 2) < 1e-12);
    }

    // The month workbook as Gnumeric and LibreOffice read it: the day report's fonts, fills,
    // borders and print setup, and the rates shown as the grid shows rates.
    void monthReportInOtherPrograms()
    {
        const QString f = month();
        TNetworkModel m;
        m.setDay(QDate(2026, 3, 20));
        QVERIFY(BuildModel(m, f).ok);
        const QString file = MonthReportFilePath(f, 2026, 3);
        QString error;
        // The workbook is written before the converter is looked for, so a failure to write it is
        // reported even on a machine without Gnumeric.
        QVERIFY2(WriteMonthReport(m, f, 3, file, &error), qPrintable(error));
        if (hv::test::ssconvertPath().isEmpty())
            QSKIP("Gnumeric's ssconvert is not installed; the layout check needs it");
        hv::test::GnumericBook book;
        QVERIFY2(hv::test::convertWithGnumeric(file, folder(QStringLiteral("month-gnumeric")), book, error),
                 qPrintable(error));
        QCOMPARE(book.sheets.size(), 4);
        // The month report has one column per entity beside the day column, with no count: total 1
        // + 4, 강남 1 + 3, 빈그룹 1 + 1, 홍대 1 + 2.
        const QList<int> lastColumns{5, 4, 2, 3};
        for (int i = 0; i < book.sheets.size(); ++i) {
            const hv::test::GnumericSheet &sheet = book.sheets[i];
            const int last = lastColumns[i];
            QVERIFY(sheet.merges.contains(QStringLiteral("A1:") + column(last) + u'1'));
            QVERIFY(sheet.merges.contains(QStringLiteral("A2:A3")));
            // Rows 4 to 34 are the 31 days of March and row 35 is the average. A shorter month
            // would move the average up if it were used here.
            for (int row = 1; row <= 35; ++row)
                for (int c = 1; c <= last; ++c) {
                    const auto *style = sheet.styleAt(row, c);
                    const QString where = QStringLiteral("sheet %1 %2%3 ").arg(i).arg(column(c)).arg(row);
                    QVERIFY2(style && style->fontName == QStringLiteral("맑은 고딕"), qPrintable(where));
                    QVERIFY2(style->fontAttributes.value(QStringLiteral("Unit")).toDouble() == (row == 1 ? 15 : 9),
                             qPrintable(where));
                    // Unlike in layout(), the title row is already excluded, so the same value
                    // decides bold type, fill and the inner borders.
                    const bool header = row > 1 && (row <= 3 || c == 1);
                    QVERIFY2((style->fontAttributes.value(QStringLiteral("Bold")) == QStringLiteral("1")) == header,
                             qPrintable(where));
                    QVERIFY2((style->attributes.value(QStringLiteral("Shade")) == QStringLiteral("1")) == header,
                             qPrintable(where));
                    if (header)
                        QVERIFY2(style->borders.value(QStringLiteral("Left")) == (c == 1 ? Medium : Thin),
                                 qPrintable(where));
                    const QString bottom = style->borders.value(QStringLiteral("Bottom"));
                    // Medium lines separate the headings from the days, the days from the average,
                    // and close the table.
                    if (row == 3 || row == 34 || row == 35)
                        QVERIFY2(bottom == Medium, qPrintable(where + bottom));
                    else if (header)
                        QVERIFY2(bottom == Thin, qPrintable(where + bottom));
                    // Day d stands in row d + 3, so 2 March is row 5 and 9 March row 12. Only
                    // these rows and the average hold figures, and the percent format is checked
                    // just there.
                    const bool rate = row >= 4 && c >= 2 && (row == 5 || row == 12 || row == 35);
                    if (rate)
                        QVERIFY2(style->attributes.value(QStringLiteral("Format")) == QStringLiteral("0%"),
                                 qPrintable(where));
                }
            for (int row = 2; row <= 35; ++row)
                QCOMPARE(sheet.rowHeight(row), 16.0);
            QCOMPARE(sheet.orientation, QStringLiteral("landscape"));
            QCOMPARE(sheet.printScale.value(QStringLiteral("type")), QStringLiteral("size_fit"));
            QCOMPARE(sheet.printScale.value(QStringLiteral("cols")), QStringLiteral("1"));
            QCOMPARE(sheet.names.value(QStringLiteral("Print_Titles")).remove(u'\''),
                     QStringLiteral("(%1!$A$1:$A$65536,%1!$A$2:$IV$3)").arg(sheet.name));
        }
        // What the total's sheet shows: 2 March 7% (1 of 14), 9 March 0%, empty days empty.
        QList<QStringList> shown;
        QVERIFY2(hv::test::shownTextsWithGnumeric(file, folder(QStringLiteral("month-shown")), shown, error),
                 qPrintable(error));
        // Rows and columns count from 1 as in the sheet. QList::value() gives an empty default
        // outside the list, so a missing row or cell fails the comparison instead of stopping the
        // program.
        const auto shownAt = [&shown](int row, int c) { return shown.value(row - 1).value(c - 1); };
        QCOMPARE(shownAt(5, 2), QStringLiteral("7%"));
        QCOMPARE(shownAt(5, 3), QStringLiteral("10%"));
        QCOMPARE(shownAt(12, 2), QStringLiteral("0%"));
        QCOMPARE(shownAt(12, 5), QStringLiteral("1%"));
        QCOMPARE(shownAt(4, 2), QString());
        // (7.14 % + 0.30 %) / 2 = 3.72 %, shown as 4%. Averaging the rounded 7% and 0% gives 3.5
        // %, which is not the value kept in the cell.
        QCOMPARE(shownAt(35, 2), QStringLiteral("4%"));

        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            QSKIP("LibreOffice is not installed; Gnumeric's reading was checked");
        const QString out = folder(QStringLiteral("month-office"));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Home and profile both point into the temporary folder. This keeps the user's own
        // settings out of the result, and the conversion does not get handed to an office already
        // running on the normal profile.
        environment.insert(QStringLiteral("HOME"), out);
        process.setProcessEnvironment(environment);
        process.start(office, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                               QStringLiteral("-env:UserInstallation=file://") + out + QStringLiteral("/profile"),
                               QStringLiteral("--convert-to"),
                               QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"),
                               QStringLiteral("--outdir"), out, file});
        // The first start has to create the profile and can be slow, hence up to two minutes. The
        // call also returns false when the program could not be started.
        QVERIFY(process.waitForFinished(120000));
        // The conversion gives each sheet its own file, named after the workbook and the sheet;
        // this one is the total.
        const QStringList lines =
            QString::fromUtf8(hv::test::readFile(out + QStringLiteral("/2026.03-전체.csv"))).split(u'\n');
        QVERIFY2(lines.size() >= 35, qPrintable(lines.join(u'|')));
        // The title is merged across the table, so commas for the empty cells may follow it; only
        // the first field is compared.
        QCOMPARE(lines[0].section(u',', 0, 0), QStringLiteral("2026년 3월 PC 가동률"));
        QCOMPARE(lines[1], QStringLiteral("일,전체,강남,빈그룹,홍대"));
        QCOMPARE(lines[3], QStringLiteral("1일,,,,"));
        QCOMPARE(lines[4], QStringLiteral("2일,7%,10%,0%,0%"));
        QCOMPARE(lines[11], QStringLiteral("9일,0%,0%,0%,1%"));
        // For 홍대 the average is (0 + 1.04 %) / 2 = 0.52 %, shown as 1%; for 강남 it is (10 % + 0 %)
        // / 2 = 5 %.
        QCOMPARE(lines[34], QStringLiteral("평균,4%,5%,0%,1%"));
    }

    // A group name the file format refuses as a sheet name stops the report: no file, and a
    // message that names the group.
    void refusedSheetName_data()
    {
        QTest::addColumn<QList<GroupSpec>>("groups");
        QTest::addColumn<QString>("named");

        QTest::newRow("slash") << QList<GroupSpec>{{QStringLiteral("a/b"), {}}} << QStringLiteral("a/b");
        // The first group is valid here, so the message has to name the group that was refused and
        // not simply the first one.
        QTest::newRow("brackets") << QList<GroupSpec>{{QStringLiteral("ok"), {}}, {QStringLiteral("[x]"), {}}}
                                  << QStringLiteral("[x]");
        QTest::newRow("apostrophe") << QList<GroupSpec>{{QStringLiteral("'east"), {}}}
                                    << QStringLiteral("'east");
        // The sheet of the total already has this name, so a group cannot take it as well.
        QTest::newRow("same as the total")
            << QList<GroupSpec>{{QStringLiteral("전체"), {}}} << QStringLiteral("전체");
        // Sheet names that differ only in case count as equal. The second group is the one
        // refused, and the message gives it in its own spelling, "east".
        QTest::newRow("twice") << QList<GroupSpec>{{QStringLiteral("East"), {}}, {QStringLiteral("east"), {}}}
                               << QStringLiteral("east");
    }
    void refusedSheetName()
    {
        QFETCH(QList<GroupSpec>, groups);
        QFETCH(QString, named);

        // The folder is named after the tag and not after the group, since a name like "a/b" would
        // make a nested path.
        const QString f = folder(QStringLiteral("refused-") + QString::fromLatin1(QTest::currentDataTag()));
        TNetworkModel m;
        QVERIFY(buildModel(f, groups, m));
        const QString file = f + QStringLiteral("/report.xls");
        // An older report is in place beforehand, so the check further down shows that a refused
        // report also removes its predecessor and does not leave outdated figures under the
        // current name.
        QVERIFY(hv::test::writeFile(file, "an older report"));
        QString error;
        QVERIFY(!WriteDayReport(m, Label, file, &error));
        QVERIFY2(error.contains(QStringLiteral("'%1'").arg(named)), qPrintable(error));
        QVERIFY(!QFile::exists(file));
        // The wider pattern also finds leftovers with a longer ending, such as a partly written
        // file beside the report.
        QCOMPARE(QDir(f).entryList({QStringLiteral("*.xls*")}, QDir::Files), QStringList{});
    }

    // Writing again over an existing (read-only) report replaces it; a missing folder is made.
    void replacesExisting()
    {
        // Only the path is formed, without folder(), so the writer has to make both this folder
        // and the xls folder inside it.
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        QString problem;
        QVERIFY2(WriteDayReport(model, Label, ReportFilePath(fresh, Day), &problem), qPrintable(problem));
        QVERIFY(QFile::exists(fresh + QStringLiteral("/xls/2026.03.05.xls")));

        const QString file = folder(QStringLiteral("again")) + QStringLiteral("/report.xls");
        // The old content is no workbook, so the reader can open the file afterwards only if it
        // was really replaced. The read-only mark comes second because it would block this write.
        QVERIFY(hv::test::writeFile(file, "not a workbook"));
        hv::files::setReadOnly(file, true);
        QString error;
        QVERIFY2(WriteDayReport(model, Label, file, &error), qPrintable(error));
        hv::xls::WorkbookReader reader;
        QVERIFY2(reader.open(file, &error), qPrintable(error));
        QCOMPARE(reader.sheetCount(), 4);
    }
};

// These tests need no window or display, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
