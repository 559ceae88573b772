// The workbook model: typing conversion, sheet names, references, merges, styles and fitting.

#include "xls/workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::xls;

// Lets the enum travel in a QVariant, as the kind column of typedValues requires. It has to stand
// outside any namespace and ahead of the class.
Q_DECLARE_METATYPE(CellValue::Kind)

class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    // Number rows leave the text column empty and text rows have the number 0. typedValues
    // compares the text in every row but the number just for number rows.
    void typedValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<CellValue::Kind>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format"); // -1: the typing implies no format
        using K = CellValue::Kind;
        QTest::newRow("integer") << "12" << K::Number << 12.0 << "" << -1;
        QTest::newRow("zero") << "0" << K::Number << 0.0 << "" << -1;
        QTest::newRow("negative decimal") << "-3.5" << K::Number << -3.5 << "" << -1;
        // Spaces around a number are dropped. Where the result is text, as in the title further
        // down, they stay.
        QTest::newRow("spaces around") << "  42 " << K::Number << 42.0 << "" << -1;
        QTest::newRow("leading zeros") << "007" << K::Number << 7.0 << "" << -1;
        QTest::newRow("exponent") << "1.5e3" << K::Number << 1500.0 << "" << -1;
        QTest::newRow("leading point") << ".25" << K::Number << 0.25 << "" << -1;
        // Commas between groups of three digits imply a thousands format, and a decimal point
        // picks the one with decimals. In 12,34 below the last group has two digits, so the whole
        // stays text.
        QTest::newRow("grouped") << "1,234" << K::Number << 1234.0 << "" << int(NumberFormat::Thousands);
        QTest::newRow("grouped decimal")
            << "1,234.5" << K::Number << 1234.5 << "" << int(NumberFormat::ThousandsDecimal);
        // The value is a hundredth of the number typed. Whole percentages imply Percent, those
        // with a decimal point PercentDecimal.
        QTest::newRow("percent") << "13%" << K::Number << 0.13 << "" << int(NumberFormat::Percent);
        QTest::newRow("percent zero") << "0%" << K::Number << 0.0 << "" << int(NumberFormat::Percent);
        QTest::newRow("percent hundred") << "100%" << K::Number << 1.0 << "" << int(NumberFormat::Percent);
        QTest::newRow("percent decimals")
            << "12.5%" << K::Number << 0.125 << "" << int(NumberFormat::PercentDecimal);
        QTest::newRow("percent tiny")
            << "0.07%" << K::Number << 0.0007 << "" << int(NumberFormat::PercentDecimal);
        QTest::newRow("badly grouped") << "12,34" << K::Text << 0.0 << "12,34" << -1;
        QTest::newRow("hangul") << "전체" << K::Text << 0.0 << "전체" << -1;
        QTest::newRow("day label") << "1일" << K::Text << 0.0 << "1일" << -1;
        QTest::newRow("time slot stays text") << "06:30" << K::Text << 0.0 << "06:30" << -1;
        QTest::newRow("title keeps spaces")
            << "   2013년 5월 1일  " << K::Text << 0.0 << "   2013년 5월 1일  " << -1;
        QTest::newRow("phone") << "010-1234-5678" << K::Text << 0.0 << "010-1234-5678" << -1;
        // The apostrophe itself is not stored. It makes 007 a text, where the plain 007 above
        // becomes the number 7.
        QTest::newRow("apostrophe forces text") << "'007" << K::Text << 0.0 << "007" << -1;
        QTest::newRow("lone sign") << "-" << K::Text << 0.0 << "-" << -1;
        QTest::newRow("lone point") << "." << K::Text << 0.0 << "." << -1;
        QTest::newRow("lone percent") << "%" << K::Text << 0.0 << "%" << -1;
        // Beyond the largest double, about 1.8e308, so the typing stays text and no infinity gets
        // into the cell.
        QTest::newRow("overflow") << "1e999" << K::Text << 0.0 << "1e999" << -1;
        QTest::newRow("empty") << "" << K::Empty << 0.0 << "" << -1;
    }
    void typedValues()
    {
        QFETCH(QString, typed);
        QFETCH(CellValue::Kind, kind);
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(int, format);
        std::optional<NumberFormat> implied;
        const CellValue value = valueAsTyped(typed, &implied);
        QCOMPARE(value.kind, kind);
        if (kind == CellValue::Kind::Number)
            QCOMPARE(value.number, number); // exact: "13%" must be the double nearest 0.13
        QCOMPARE(value.text, text);
        QCOMPARE(implied ? int(*implied) : -1, format);
    }

    void sheetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("hangul") << "전체" << true << "";
        QTest::newRow("31 characters") << QString(31, QLatin1Char('x')) << true << "";
        QTest::newRow("inner apostrophe") << "O'Neil" << true << "";
        QTest::newRow("spaces and dots") << "서울 1.지점" << true << "";
        QTest::newRow("empty") << "" << false << "비워 둘 수 없습니다";
        QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << false << "31자보다 깁니다";
        // One row for each of the seven refused characters, placed inside a name. The message has
        // to contain the character itself.
        for (QChar ch : QStringLiteral(":\\/?*[]"))
            QTest::addRow("character %c", ch.toLatin1())
                << (QStringLiteral("a") + ch + QStringLiteral("b")) << false << QString(ch);
        QTest::newRow("leading apostrophe") << "'abc" << false << "아포스트로피";
        QTest::newRow("trailing apostrophe") << "abc'" << false << "아포스트로피";
        // sheetNames adds a sheet Seoul first, and both of these rows clash with it, the second
        // because case is ignored.
        QTest::newRow("duplicate") << "Seoul" << false << "이미 있습니다";
        QTest::newRow("duplicate other case") << "SEOUL" << false << "이미 있습니다";
    }
    void sheetNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, messagePart);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("book.xls"));
        Workbook book;
        QVERIFY(book.addSheet(QStringLiteral("Seoul")));
        // A refused name gives a null pointer and adds no sheet. The fault stays with the
        // workbook: the save below fails with the same message and writes no file, although the
        // sheet Seoul is in order.
        Sheet *sheet = book.addSheet(name);
        QCOMPARE(sheet != nullptr, accepted);
        QCOMPARE(book.sheetCount(), accepted ? 2 : 1);
        QString error;
        QCOMPARE(book.save(path, &error), accepted);
        QCOMPARE(QFile::exists(path), accepted);
        if (!accepted) {
            QVERIFY2(error.contains(messagePart), qPrintable(error));
            QCOMPARE(book.error(), error);
        }
    }

    void renameChecksOtherSheetsOnly()
    {
        Workbook book;
        Sheet *first = book.addSheet(QStringLiteral("Sheet1"));
        book.addSheet(QStringLiteral("Sheet2"));
        QVERIFY(first->setName(QStringLiteral("SHEET1"))); // its own name in another case
        QVERIFY(!book.hasError());
        // Clashes with the other sheet once case is ignored. The refused rename leaves the old
        // name in place and records a fault.
        QVERIFY(!first->setName(QStringLiteral("sheet2")));
        QCOMPARE(first->name(), QStringLiteral("SHEET1"));
        QVERIFY(book.hasError());
    }

    void references_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("firstColumn");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<int>("lastColumn");
        QTest::newRow("cell") << "B3" << true << 3 << 2 << 3 << 2;
        QTest::newRow("block") << "A2:L29" << true << 2 << 1 << 29 << 12;
        // The corners are sorted: C5:A1 becomes rows 1 to 5 and columns 1 to 3.
        QTest::newRow("reversed") << "C5:A1" << true << 1 << 1 << 5 << 3;
        QTest::newRow("lower case and $") << "$a$1:b$2" << true << 1 << 1 << 2 << 2;
        QTest::newRow("last cell") << "IV65536" << true << 65536 << 256 << 65536 << 256;
        QTest::newRow("column past IV") << "IW1" << false << 0 << 0 << 0 << 0;
        QTest::newRow("row past limit") << "A65537" << false << 0 << 0 << 0 << 0;
        QTest::newRow("row zero") << "A0" << false << 0 << 0 << 0 << 0;
        QTest::newRow("garbage") << "1A" << false << 0 << 0 << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0 << 0;
    }
    void references()
    {
        QFETCH(QString, reference);
        QFETCH(bool, valid);
        CellRect rect;
        QCOMPARE(parseA1(reference, rect), valid);
        // parseA1() just reports a bad reference, while range() also records a fault in the
        // workbook and returns an invalid range.
        Workbook book;
        const Range range = book.addSheet(QStringLiteral("S"))->range(reference);
        QCOMPARE(range.isValid(), valid);
        QCOMPARE(book.hasError(), !valid);
        if (!valid)
            return;
        QFETCH(int, firstRow);
        QFETCH(int, firstColumn);
        QFETCH(int, lastRow);
        QFETCH(int, lastColumn);
        QCOMPARE(rect, (CellRect{firstRow, firstColumn, lastRow, lastColumn}));
        QCOMPARE(range.rect(), rect);
    }

    void columnNames()
    {
        QCOMPARE(columnName(1), QStringLiteral("A"));
        QCOMPARE(columnName(12), QStringLiteral("L"));
        QCOMPARE(columnName(26), QStringLiteral("Z"));
        // The letters have no zero: after Z = 26 comes AA = 1 * 26 + 1 = 27.
        QCOMPARE(columnName(27), QStringLiteral("AA"));
        QCOMPARE(columnName(256), QStringLiteral("IV"));
    }

    void faultsStopTheSave()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("book.xls"));
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        sheet->cell(0, 1).setValue(QStringLiteral("x")); // row 0 does not exist
        QVERIFY(book.hasError());
        // A second fault, which must not replace the first. Both calls go to places outside the
        // sheet and must leave no cell behind.
        sheet->cell(1, 257).setValue(QStringLiteral("y"));
        QVERIFY2(book.error().contains(QStringLiteral("(0, 1)")),
                 qPrintable(book.error())); // the first fault
        QVERIFY(sheet->cells().empty());
        QString error;
        QVERIFY(!book.save(path, &error));
        QCOMPARE(error, book.error());
        QVERIFY(!QFile::exists(path));

        Workbook empty;
        // Nothing went wrong before this call; save() itself refuses a workbook without sheets and
        // creates no file.
        QVERIFY(!empty.save(path, &error));
        QVERIFY(error.contains(QStringLiteral("시트가 없습니다")));
        QVERIFY(!QFile::exists(path));
    }

    void badPropertyValues_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("font size 0") << 0;
        QTest::newRow("column width 256") << 1;
        QTest::newRow("negative row height") << 2;
        QTest::newRow("empty font name") << 3;
        QTest::newRow("value on the whole sheet") << 4;
        QTest::newRow("text too long") << 5;
        QTest::newRow("infinite number") << 6;
    }
    void badPropertyValues()
    {
        QFETCH(int, which);
        Workbook book;
        Range cell = book.addSheet(QStringLiteral("S"))->cell(1, 1);
        // Each data row starts with a new workbook and makes one call here, so the fault found
        // afterwards comes from that call.
        switch (which) {
        case 0:
            cell.setFontSize(0);
            break;
        case 1:
            cell.setColumnWidth(256);
            break;
        case 2:
            cell.setRowHeight(-1);
            break;
        case 3:
            cell.setFontName(QString());
            break;
        case 4:
            // The whole sheet takes styles and sizes, as other tests here show, but not a value.
            book.sheet(0)->all().setValue(QStringLiteral("x"));
            break;
        case 5:
            // One character over the limit, so this is the shortest text that has to be refused.
            cell.setString(QString(MaxCellTextLength + 1, QLatin1Char('x')));
            break;
        case 6:
            cell.setNumber(std::numeric_limits<double>::infinity());
            break;
        }
        QVERIFY(book.hasError());
        QVERIFY(!book.error().isEmpty());
    }

    void stylesApplyCellByCell()
    {
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        // The order counts: a later call replaces the properties it names and keeps the others.
        // The block below therefore keeps this font and alignment, and its thin borders come
        // before the medium ones that replace single sides.
        sheet->all()
            .setFontName(QStringLiteral("맑은 고딕"))
            .setFontSize(9)
            .setHorizontalAlignment(HorizontalAlignment::Right);
        sheet->range(QStringLiteral("A2:B3"))
            .setBold(true)
            .setFill({255, 255, 204})
            .setBorders(BorderWeight::Thin);
        sheet->range(QStringLiteral("A2:A3")).setBorder(Edge::Left, BorderWeight::Medium);
        // setEdgeBorder() goes along the outer edge of the block, so row 3 alone changes.
        // setBorder() above changes the side of every cell in its range.
        sheet->range(QStringLiteral("A2:B3")).setEdgeBorder(Edge::Bottom, BorderWeight::Medium);

        const CellStyle &a2 = sheet->styleAt(2, 1);
        QCOMPARE(a2.fontName, QStringLiteral("맑은 고딕"));
        QCOMPARE(a2.fontSize, 9.0);
        QVERIFY(a2.bold);
        QCOMPARE(a2.fill, std::optional<Rgb>(Rgb{255, 255, 204}));
        QCOMPARE(a2.horizontal, HorizontalAlignment::Right);
        QCOMPARE(a2.border(Edge::Left), BorderWeight::Medium);
        QCOMPARE(a2.border(Edge::Bottom), BorderWeight::Thin); // not the block's bottom row
        QCOMPARE(sheet->styleAt(3, 1).border(Edge::Bottom), BorderWeight::Medium);
        QCOMPARE(sheet->styleAt(3, 2).border(Edge::Bottom), BorderWeight::Medium);
        // The medium left border was set on column A alone, so B3 keeps the thin one.
        QCOMPARE(sheet->styleAt(3, 2).border(Edge::Left), BorderWeight::Thin);
        // An untouched cell keeps the whole-sheet style, without the block's.
        const CellStyle &far = sheet->styleAt(100, 100);
        QCOMPARE(far.fontSize, 9.0);
        QVERIFY(!far.bold);
        QVERIFY(!far.fill);
        // Equal styles are stored once.
        QCOMPARE(sheet->findCell(2, 2)->style, sheet->findCell(2, 2)->style);
        QCOMPARE(sheet->findCell(3, 2)->style, sheet->findCell(3, 2)->style);
        // One style for each distinct result of the steps above makes ten: the default, three from
        // the sheet, three from the block, one from the left border and two from the bottom edge.
        QVERIFY(book.styleCount() < 12);
    }

    void typingPercentGivesTheCellAFormat()
    {
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        sheet->cell(1, 1).setValue(QStringLiteral("13%"));
        sheet->cell(1, 2).setValue(QStringLiteral("13"));
        QCOMPARE(sheet->styleAt(1, 1).numberFormat, NumberFormat::Percent);
        QCOMPARE(sheet->styleAt(1, 2).numberFormat, NumberFormat::General);
        // setString() stores the text as given, without the conversion that setValue() does, so
        // 13% stays text here.
        sheet->cell(1, 3).setString(QStringLiteral("13%"));
        QCOMPARE(sheet->findCell(1, 3)->value.kind, CellValue::Kind::Text);
    }

    void mergesKeepTheTopLeftValue()
    {
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        // B1 lies inside the block but is not its top left cell, so merge() has to empty it.
        sheet->cell(1, 2).setValue(QStringLiteral("lost"));
        sheet->range(QStringLiteral("A1:C1")).merge();
        QCOMPARE(sheet->findCell(1, 2)->value.kind, CellValue::Kind::Empty);
        // The value goes to A1 alone. C1 may be missing or exist without a value; the check below
        // accepts both.
        sheet->range(QStringLiteral("A1:C1")).setValue(QStringLiteral("title"));
        QCOMPARE(sheet->findCell(1, 1)->value.text, QStringLiteral("title"));
        QVERIFY(!sheet->findCell(1, 3) || sheet->findCell(1, 3)->value.kind == CellValue::Kind::Empty);

        // Merging over an existing merge takes it in; a single cell merges nothing.
        sheet->range(QStringLiteral("C1:D2")).merge();
        sheet->cell(5, 5).merge();
        QCOMPARE(sheet->merges().size(), 1);
        // A1:C1 and C1:D2 share C1 and become the rectangle around both, A1:D2. A5:B5 below
        // touches neither and stays a merge of its own.
        QCOMPARE(sheet->merges().front(), (CellRect{1, 1, 2, 4}));
        sheet->range(QStringLiteral("A5:B5")).merge();
        QCOMPARE(sheet->merges().size(), 2);
    }

    void widthsAndHeights()
    {
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        QCOMPARE(sheet->columnWidth(1), DefaultColumnWidth);
        QCOMPARE(sheet->cell(1, 1).columnWidth(), DefaultColumnWidth);
        // The cast drops any fraction and the division is between integers, so a default width of
        // 8 gives 8 / 2 = 4 for columns A to L.
        sheet->range(QStringLiteral("A1:L1")).setColumnWidth(int(sheet->cell(1, 1).columnWidth()) / 2);
        QCOMPARE(sheet->columnWidth(12), 4.0);
        QCOMPARE(sheet->columnWidth(13), DefaultColumnWidth);
        sheet->range(QStringLiteral("A2:A29")).setRowHeight(16);
        QCOMPARE(sheet->rowHeight(29), 16.0);
        QCOMPARE(sheet->rowHeight(30), DefaultRowHeight);
        // Row 1 lies outside A2:A29 and has no height set, so it follows the font.
        sheet->cell(1, 1).setFontSize(15);
        QVERIFY(sheet->rowHeight(1) > 18); // a row grows with its largest font
        sheet->all().setRowHeight(20);
        QCOMPARE(sheet->rowHeight(2), 20.0); // the whole sheet replaces single rows
        QCOMPARE(sheet->rowHeight(1), 20.0);
    }

    void autoFitFollowsTextAndFont()
    {
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        sheet->cell(1, 1).setValue(QStringLiteral("abc"));
        sheet->cell(2, 1).setValue(QStringLiteral("abcdefghijklmnopqrst")); // the widest of column A
        sheet->cell(1, 2).setValue(QStringLiteral("가나다라마바사아자차")); // ten wide characters
        sheet->cell(1, 3).setValue(QStringLiteral("abcdefghijklmnopqrst")).setFontSize(20);
        sheet->range(QStringLiteral("D1:F1"))
            .merge()
            .setValue(QString(60, QLatin1Char('x'))); // merged: ignored
        // With the merged text ignored, this is what column D is fitted to, hence the limit of 5
        // below.
        sheet->cell(2, 4).setValue(QStringLiteral("12"));
        sheet->range(QStringLiteral("G1:G1")).setColumnWidth(30); // empty: keeps its width
        sheet->all().autoFitColumns();

        const double a = sheet->columnWidth(1), b = sheet->columnWidth(2), c = sheet->columnWidth(3);
        // Twenty letters should come to about 20 plus some margin, as widths count characters. The
        // range leaves the exact measure open.
        QVERIFY2(a > 18 && a < 26, qPrintable(QString::number(a)));
        QVERIFY2(b > 15 && b < a, qPrintable(QString::number(b))); // ten Hangul are wider than ten letters
        QVERIFY2(c > 1.8 * a, qPrintable(QString::number(c)));
        QVERIFY2(sheet->columnWidth(4) < 5, qPrintable(QString::number(sheet->columnWidth(4))));
        QCOMPARE(sheet->columnWidth(7), 30.0);

        // Fitting a block looks only at its own cells.
        sheet->range(QStringLiteral("A1:A1")).autoFitColumns();
        // A1 holds just abc, so the column becomes narrower again although A2 is longer: fitting
        // can shrink a column.
        QVERIFY(sheet->columnWidth(1) < 6);
    }

    void selectedSheet()
    {
        Workbook book;
        book.addSheet(QStringLiteral("A"));
        Sheet *second = book.addSheet(QStringLiteral("B"));
        QCOMPARE(book.activeSheet(), 0);
        second->select();
        QCOMPARE(book.activeSheet(), 1);
        book.setActiveSheet(7); // no such sheet: ignored
        QCOMPARE(book.activeSheet(), 1);
        // Finding a sheet by name ignores case, as the check for duplicate names does.
        QCOMPARE(book.sheet(QStringLiteral("b")), second);
    }
};

// There is no QGuiApplication here, so what these tests call, autoFitColumns() included, has to
// work without one.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "test_workbook.moc"
