// Saved workbooks read back by two independent readers: our reader for values, sheet names and
// used ranges, and Gnumeric's ssconvert for everything visual (styles, merges, widths, heights).

#include "gnumericfile.h"
#include "samplebooks.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::xls;

namespace {

// Gnumeric writes colours as 16-bit components in hex: (255, 255, 204) is "FFFF:FFFF:CCCC".
QString gnumericColor(Rgb rgb)
{
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 204 * 257 = 52428,
    // which is CCCC, and 128 gives 8080. No zeros are padded on, so a component of 0 is plain "0"
    // and navy (0, 0, 128) becomes "0:0:8080".
    auto part = [](int v) { return QString::number(v * 257, 16).toUpper(); };
    return part(rgb.red) + QLatin1Char(':') + part(rgb.green) + QLatin1Char(':') + part(rgb.blue);
}

// Width in points that a width in characters takes on screen (7-pixel digits, 5 pixels padding).
double widthPoints(double characters)
{
    // Rounding to whole pixels comes before the padding, and a pixel counts as 0.75 point. 4
    // characters: int(28.5) = 28, plus 5 is 33 pixels, or 24.75 points. 8.43 characters: 59 + 5 =
    // 64 pixels, or 48 points.
    return (int(characters * 7 + 0.5) + 5) * 0.75;
}

// Opens the file afresh and returns one sheet, counted from 0. Both a failed open and a failed
// read come back as an empty optional, so callers check the result before using it; the message is
// logged for a failed open but dropped for a failed read.
std::optional<SheetContent> readBack(const QString &path, int sheet = 0)
{
    WorkbookReader reader;
    QString error;
    if (!reader.open(path, &error)) {
        qWarning() << "open:" << error;
        return std::nullopt;
    }
    return reader.readSheet(sheet, &error);
}

} // namespace

// initTestCase builds one styled workbook and converts it once; stylesSeenByGnumeric and
// layoutSeenByGnumeric then just look at the result in m_styled. The other tests build their own
// workbooks, and those that save do so under their own file names in m_folder, so they do not
// depend on each other.
class TestXlsFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;
    // While this is false m_styled stays empty. The tests that rest entirely on Gnumeric skip
    // themselves, and largeStringTable leaves out just its Gnumeric part.
    bool m_haveGnumeric = false;
    test::GnumericBook m_styled; // the styled workbook of initTestCase as Gnumeric sees it
    // Holds the conversion error until a test needs m_styled. Tests that use m_styled must check
    // that this is empty first.
    QString m_styledError;
    // The fills of the third sheet in row order: element i belongs to cell A(i + 1).
    // layoutSeenByGnumeric relies on that order.
    QList<Rgb> m_paletteColors;

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the remaining test functions, which is
        // right here because they save into this folder.
        QVERIFY(m_folder.isValid());
        m_haveGnumeric = !test::ssconvertPath().isEmpty();
        if (!m_haveGnumeric)
            return;
        // Sheet 1: a day report; sheet 2: a contact list; sheet 3: many colours.
        Workbook book;
        test::fillDayReportSheet(*book.addSheet(QStringLiteral("전체")), 6, 1);
        // B1 lies under the merged title A1:M1. Colouring it alone shows that a cell covered by a
        // merge still keeps a style of its own in the file.
        book.sheet(0)->range(QStringLiteral("B1:B1")).setFontColor({0, 0, 128});

        Sheet *contacts = book.addSheet(QStringLiteral("주소록"));
        // Formatting for the whole sheet goes first and the ranges below override parts of it: A1
        // ends up centred while A2 keeps the left alignment. The row height of 20 is expected
        // later as the default height of the sheet.
        contacts->all()
            .setFontName(QStringLiteral("맑은 고딕"))
            .setFontSize(9)
            .setHorizontalAlignment(HorizontalAlignment::Left)
            .setVerticalAlignment(VerticalAlignment::Center)
            .setRowHeight(20);
        Range titles = contacts->range(QStringLiteral("A1:L1"));
        titles.setHorizontalAlignment(HorizontalAlignment::Center).setBold(true).setFill({204, 204, 255});
        titles.setFontColor({0, 0, 128})
            .setBorder(Edge::Right, BorderWeight::Thin)
            .setBorder(Edge::Bottom, BorderWeight::Thin);
        // Must follow the formatting of A1:L1, which includes this cell, B1. In the reverse order
        // the title fill (204, 204, 255) and the navy font would replace these colours, and the
        // "contact B1" rows of stylesSeenByGnumeric would fail.
        contacts->cell(1, 2).setFill({51, 204, 204}).setFontColor({255, 255, 255});
        contacts->cell(1, 1).setValue(QStringLiteral("이름"));
        contacts->cell(1, 2).setValue(QStringLiteral("핸드폰"));
        contacts->cell(2, 1).setValue(QStringLiteral("홍길동"));
        // setString stores the phone number as text, while setValue interprets what is typed, as
        // it does with "13%" in valuesRoundTrip.
        contacts->cell(2, 2).setString(QStringLiteral("010-1234-5678"));
        contacts->cell(2, 8).setValue(QStringLiteral("서울특별시 종로구 세종대로 175 정부서울청사 별관"));
        contacts->range(QStringLiteral("A1:L3")).autoFitColumns();
        contacts->select();

        Sheet *colors = book.addSheet(QStringLiteral("colours"));
        // The fixed seed yields the same colours on each run, so a palette failure can be
        // repeated.
        QRandomGenerator random(7);
        // Duplicates are drawn again, so the list ends with 52 different colours. With the 5
        // colours of the first two sheets that asks for 57, one more than the palette can hold,
        // which forces the nearest-colour fallback for the last one.
        while (m_paletteColors.size() < 52) {
            // The braces matter for repeatability too: C++ evaluates a braced list from left to
            // right, so red, green and blue take the random numbers in a fixed order.
            const Rgb rgb{std::uint8_t(random.bounded(256)), std::uint8_t(random.bounded(256)),
                          std::uint8_t(random.bounded(256))};
            if (!m_paletteColors.contains(rgb))
                m_paletteColors << rgb;
        }
        for (int i = 0; i < m_paletteColors.size(); ++i)
            colors->cell(i + 1, 1).setFill(m_paletteColors[i]);
        // More merges than one record holds.
        for (int i = 0; i < 1500; ++i)
            colors->range(i + 1, 3, i + 1, 4).merge();

        const QString path = m_folder.filePath(QStringLiteral("styled.xls"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        // A failed conversion is logged and kept rather than failing here, so the tests that use
        // our own reader still run. A failed save just above does stop the whole run.
        if (!test::convertWithGnumeric(path, m_folder.filePath(QStringLiteral("gnumeric")), m_styled,
                                       m_styledError))
            qWarning() << m_styledError;
    }

    // Each row pairs what a user would type with the text our reader must return. The two differ
    // where setValue interprets the input instead of storing it letter for letter.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::newRow("integer") << "12"
                                 << "12";
        // The number is larger than 32 bits can hold (4294967295), so it shows that large integers
        // are neither cut off nor returned with an exponent.
        QTest::newRow("big integer") << "123456789012"
                                     << "123456789012";
        QTest::newRow("negative decimal") << "-3.5"
                                          << "-3.5";
        // The cell holds the number 0.13, and the reader returns the stored value, not the way it
        // is displayed.
        QTest::newRow("percent") << "13%"
                                 << "0.13";
        QTest::newRow("grouped") << "1,234"
                                 << "1234";
        QTest::newRow("hangul") << "가동률"
                                << "가동률";
        // Outer spaces must survive, and the date must stay text exactly as typed instead of
        // turning into a number.
        QTest::newRow("spaces kept") << "   2013년 5월 1일  "
                                     << "   2013년 5월 1일  ";
        // A time stays text. If it were stored as a fraction of a day, the reader would return a
        // decimal instead of "06:30".
        QTest::newRow("time slot") << "06:30"
                                   << "06:30";
        // The leading apostrophe marks the input as text and is not part of the value. The zeros
        // survive because no number is made of it.
        QTest::newRow("forced text") << "'007"
                                     << "007";
        // é lies in Latin-1, so it fits a single byte without being ASCII, whereas the symbols of
        // the next row lie outside Latin-1 and need two bytes per character.
        QTest::newRow("latin-1") << "café"
                                 << "café";
        QTest::newRow("symbols") << "①★€"
                                 << "①★€";
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, typed);
        QFETCH(QString, read);
        Workbook book;
        // The value goes to C2, not A1, so that swapped or shifted row and column numbers show up
        // in the comparison below.
        book.addSheet(QStringLiteral("S"))->cell(2, 3).setValue(typed);
        const QString path = m_folder.filePath(QStringLiteral("value.xls"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        const auto sheet = readBack(path);
        QVERIFY(sheet);
        QCOMPARE(sheet->text(2, 3), read);
        // Used rows are counted from the first filled row: the single value in row 2 makes 1,
        // although row 1 above it is empty.
        QCOMPARE(sheet->usedRowCount(), 1);
    }

    void sheetsRangesAndSelection()
    {
        // Three kinds of sheet in one book: a full grid from A1, a sheet with nothing in it, and a
        // block away from A1 with a styled cell beyond it. The empty one sits in the middle, so a
        // wrong sheet offset would also disturb the third.
        Workbook book;
        Sheet *first = book.addSheet(QStringLiteral("전체"));
        book.addSheet(QStringLiteral("빈 시트"));
        Sheet *third = book.addSheet(QStringLiteral("서울지역본부"));
        test::fillTextRows(*first, 4, 12);
        third->range(QStringLiteral("C3:E7")).setValue(QStringLiteral("x"));
        third->cell(10, 8).setFill({255, 0, 0}); // styled but empty
        third->select();
        const QString path = m_folder.filePath(QStringLiteral("sheets.xls"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));

        WorkbookReader reader;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.sheetNames(), book.sheetNames());
        // Sheets are numbered from 0 here, so the selected third sheet is 2.
        QCOMPARE(reader.activeSheet(), 2);
        QCOMPARE(reader.biffVersion(), 8);

        const auto texts = reader.readSheet(0, &error);
        QVERIFY2(texts, qPrintable(error));
        QCOMPARE(texts->rowCount, 4);
        QCOMPARE(texts->columnCount, 12);
        QCOMPARE(texts->usedColumnCount(), 12);
        QCOMPARE(texts->text(4, 12), QStringLiteral("행4 열12"));
        QCOMPARE(texts->text(5, 1), QString()); // outside the grid

        // An empty sheet is a successful read with empty content, not an error, and its used
        // column count must be 0 rather than 1.
        const auto empty = reader.readSheet(1, &error);
        QVERIFY2(empty, qPrintable(error));
        QVERIFY(empty->isEmpty());
        QCOMPARE(empty->usedColumnCount(), 0);

        const auto block = reader.readSheet(2, &error);
        QVERIFY2(block, qPrintable(error));
        // Rows and columns count from 1, so C3:E7 is rows 3 to 7 and columns 3 to 5. The used
        // range covers cells with values, which is why the red cell H10 does not stretch it.
        QCOMPARE(block->firstUsedRow, 3);
        QCOMPARE(block->firstUsedColumn, 3);
        QCOMPARE(block->lastUsedRow, 7);
        QCOMPARE(block->lastUsedColumn, 5);
        QCOMPARE(block->rowCount, 10); // the styled cell belongs to the declared grid
        QCOMPARE(block->columnCount, 8);

        // Index 3 is one past the last sheet. The reader must refuse it and give a reason.
        QVERIFY(!reader.readSheet(3, &error));
        QVERIFY(!error.isEmpty());
    }

    void largeStringTable()
    {
        // Enough text for many CONTINUE records, in the one-byte and the two-byte form; strings
        // longer than a record are split across records.
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        QStringList expected;
        for (int i = 0; i < 3000; ++i) {
            QString text = i % 3 ? QStringLiteral("주소 %1 번지").arg(i) : QStringLiteral("line %1").arg(i);
            if (i % 100 == 7)
                text = QString(1000 + i, i % 2 ? QChar(u'가') : QChar(u'a')) + QString::number(i);
            // i = 9 gives 9009 syllables plus "끝", 9010 characters. At two bytes each that is
            // 18020 bytes, more than two full BIFF8 records of 8224 bytes, so this one string
            // crosses several record boundaries.
            if (i % 1000 == 9) {
                text = QString(9000 + i, i % 2 ? QChar(u'가') : QChar(u'a')) + QStringLiteral("끝");
            }
            expected << text;
            sheet->cell(i + 1, 1).setString(text);
            // The append above must come first, because for i = 0 the index i / 2 is the element
            // just added. Rows 19 and 20 (i = 18 and 19) both repeat string 9, one of the very
            // long ones, so sharing is tested on split strings as well.
            sheet->cell(i + 1, 2).setString(expected[i / 2]); // repeated strings are shared
        }
        const QString path = m_folder.filePath(QStringLiteral("strings.xls"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        if (m_haveGnumeric) {
            test::GnumericBook converted;
            QVERIFY2(test::convertWithGnumeric(path, m_folder.filePath(QStringLiteral("gnumeric-strings")),
                                               converted, error),
                     qPrintable(error));
            QCOMPARE(converted.sheets.size(), 1);
            for (int i = 0; i < 3000; ++i) {
                QCOMPARE(converted.sheets[0].cells.value({i + 1, 1}), expected[i]);
                QCOMPARE(converted.sheets[0].cells.value({i + 1, 2}), expected[i / 2]);
            }
        }
        const auto read = readBack(path);
        QVERIFY(read);
        QCOMPARE(read->rowCount, 3000);
        for (int i = 0; i < 3000; ++i) {
            QCOMPARE(read->text(i + 1, 1), expected[i]);
            QCOMPARE(read->text(i + 1, 2), expected[i / 2]);
        }
    }

    // The sheet index counts from 0. The property is "value" for the content, "font" for the font
    // name, "font:" or "border:" plus an attribute name, or else the name of a style attribute. An
    // empty expected text means that the attribute is absent.
    void stylesSeenByGnumeric_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");
        const QString yellow = gnumericColor({255, 255, 204});
        QTest::newRow("title font") << 0 << "A1"
                                    << "font"
                                    << "맑은 고딕";
        QTest::newRow("title size") << 0 << "A1"
                                    << "font:Unit"
                                    << "15";
        QTest::newRow("title centred") << 0 << "A1"
                                       << "HAlign"
                                       << "GNM_HALIGN_CENTER";
        QTest::newRow("title middle") << 0 << "A1"
                                      << "VAlign"
                                      << "GNM_VALIGN_CENTER";
        QTest::newRow("font colour") << 0 << "B1"
                                     << "Fore" << gnumericColor({0, 0, 128});
        QTest::newRow("label bold") << 0 << "A7"
                                    << "font:Bold"
                                    << "1";
        QTest::newRow("label fill") << 0 << "A7"
                                    << "Back" << yellow;
        QTest::newRow("label solid") << 0 << "A7"
                                     << "Shade"
                                     << "1";
        QTest::newRow("label left medium") << 0 << "A7"
                                           << "border:Left"
                                           << "2";
        QTest::newRow("label right thin") << 0 << "A7"
                                          << "border:Right"
                                          << "1";
        QTest::newRow("label top thin") << 0 << "A7"
                                        << "border:Top"
                                        << "1";
        QTest::newRow("label bottom thin") << 0 << "A7"
                                           << "border:Bottom"
                                           << "1";
        QTest::newRow("row 5 bottom medium") << 0 << "F5"
                                             << "border:Bottom"
                                             << "2";
        QTest::newRow("row 29 bottom medium") << 0 << "A29"
                                              << "border:Bottom"
                                              << "2";
        QTest::newRow("header fill") << 0 << "D3"
                                     << "Back" << yellow;
        QTest::newRow("header bold") << 0 << "D3"
                                     << "font:Bold"
                                     << "1";
        QTest::newRow("header centred") << 0 << "D3"
                                        << "HAlign"
                                        << "GNM_HALIGN_CENTER";
        QTest::newRow("data right") << 0 << "D8"
                                    << "HAlign"
                                    << "GNM_HALIGN_RIGHT";
        QTest::newRow("data size") << 0 << "D8"
                                   << "font:Unit"
                                   << "9";
        QTest::newRow("data not bold") << 0 << "D8"
                                       << "font:Bold"
                                       << "0";
        // Shade tells whether a fill is drawn: 0 here for none, against 1 for the solid fill of
        // the label cells.
        QTest::newRow("data no fill") << 0 << "D8"
                                      << "Shade"
                                      << "0";
        QTest::newRow("data no border") << 0 << "D8"
                                        << "border:Left"
                                        << "";
        QTest::newRow("percent format") << 0 << "E8"
                                        << "Format"
                                        << "0%";
        // Z100 lies far outside the report's columns A to M and its 29 rows, so this row and the
        // next test the formatting given to the sheet as a whole.
        QTest::newRow("whole sheet font") << 0 << "Z100"
                                          << "font"
                                          << "맑은 고딕";
        QTest::newRow("whole sheet right") << 0 << "Z100"
                                           << "HAlign"
                                           << "GNM_HALIGN_RIGHT";
        QTest::newRow("contact title fill") << 1 << "A1"
                                            << "Back" << gnumericColor({204, 204, 255});
        QTest::newRow("contact B1 fill") << 1 << "B1"
                                         << "Back" << gnumericColor({51, 204, 204});
        QTest::newRow("contact B1 white") << 1 << "B1"
                                          << "Fore" << gnumericColor({255, 255, 255});
        QTest::newRow("contact title navy") << 1 << "C1"
                                            << "Fore" << gnumericColor({0, 0, 128});
        QTest::newRow("contact title bottom") << 1 << "L1"
                                              << "border:Bottom"
                                              << "1";
        QTest::newRow("contact title no top") << 1 << "L1"
                                              << "border:Top"
                                              << "";
        QTest::newRow("contact left") << 1 << "A2"
                                      << "HAlign"
                                      << "GNM_HALIGN_LEFT";
        QTest::newRow("contact phone text") << 1 << "B2"
                                            << "value"
                                            << "010-1234-5678";
        QTest::newRow("contact name") << 1 << "A2"
                                      << "value"
                                      << "홍길동";
    }
    void stylesSeenByGnumeric()
    {
        if (!m_haveGnumeric)
            QSKIP("ssconvert (Gnumeric) is not installed");
        // A missing ssconvert is a skip, but one that is installed and cannot convert the file is
        // a failure.
        QVERIFY2(m_styledError.isEmpty(), qPrintable(m_styledError));
        QFETCH(int, sheet);
        QFETCH(QString, cell);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        QVERIFY(sheet < m_styled.sheets.size());
        const test::GnumericSheet &converted = m_styled.sheets[sheet];
        CellRect at;
        // Turns a name such as "B2" into row 2, column 2, counted from 1 like the keys of the
        // converted cells.
        QVERIFY(parseA1(cell, at));
        QString actual;
        if (property == QLatin1String("value")) {
            actual = converted.cells.value({at.firstRow, at.firstColumn});
        } else {
            const test::GnumericStyle *style = converted.styleAt(at.firstRow, at.firstColumn);
            QVERIFY2(style, qPrintable(cell));
            // The bare "font" is matched before the prefixes. mid(5) and mid(7) cut off "font:"
            // and "border:", so "font:Unit" looks up "Unit" and "border:Left" looks up "Left".
            if (property == QLatin1String("font"))
                actual = style->fontName;
            else if (property.startsWith(QLatin1String("font:")))
                actual = style->fontAttributes.value(property.mid(5));
            else if (property.startsWith(QLatin1String("border:")))
                actual = style->borders.value(property.mid(7));
            else
                actual = style->attributes.value(property);
        }
        QCOMPARE(actual, expected);
    }

    void layoutSeenByGnumeric()
    {
        if (!m_haveGnumeric)
            QSKIP("ssconvert (Gnumeric) is not installed");
        QVERIFY2(m_styledError.isEmpty(), qPrintable(m_styledError));
        QCOMPARE(m_styled.sheets.size(), 3);
        const test::GnumericSheet &report = m_styled.sheets[0];
        QCOMPARE(report.name, QStringLiteral("전체"));
        // Both lists are sorted before they are compared, so the order in which merges are written
        // does not matter.
        QStringList merges = report.merges;
        merges.sort();
        QStringList expected{QStringLiteral("A1:M1"), QStringLiteral("A2:A3")};
        // Adds the header pairs of row 2: k = 0 gives B2:C2 and k = 5 gives L2:M2.
        for (int k = 0; k < 6; ++k)
            expected << QStringLiteral("%1:%2").arg(columnName(2 * k + 2) + QStringLiteral("2"),
                                                    columnName(2 * k + 3) + QStringLiteral("2"));
        expected.sort();
        QCOMPARE(merges, expected);
        // Columns A to M: the default width (8.43, as a whole number) halved, 4 characters.
        for (int column = 1; column <= 13; ++column)
            QVERIFY2(qAbs(report.columnWidth(column) - widthPoints(4)) < 0.2,
                     qPrintable(QStringLiteral("%1: %2").arg(column).arg(report.columnWidth(column))));
        // Column N is the first one beyond the report and must keep the default width. The
        // tolerance of 0.2 point is below one pixel (0.75 point), so rounding passes but a width
        // off by a pixel does not.
        QVERIFY(qAbs(report.columnWidth(14) - widthPoints(DefaultColumnWidth)) < 0.2);
        for (int row = 2; row <= 29; ++row) {
            QCOMPARE(report.rowHeight(row), 16.0);
            // The height must also be marked as set explicitly, not merely happen to be 16.
            QVERIFY(report.hardRowHeight.value(row));
        }
        QVERIFY(report.rowHeight(1) > 18); // the 15-point title makes its row taller
        QCOMPARE(report.rowHeight(30), DefaultRowHeight);

        const test::GnumericSheet &contacts = m_styled.sheets[1];
        QCOMPARE(contacts.name, QStringLiteral("주소록"));
        QCOMPARE(contacts.defaultRowPoints, 20.0);
        // Fitted: the long address is widest, the name column narrower but wider than its text.
        QVERIFY(contacts.columnWidth(8) > contacts.columnWidth(1));
        // 40 characters come to 213.75 points and the 4 characters below to 24.75. These are lower
        // bounds, because a fitted width depends on how the text is measured.
        QVERIFY(contacts.columnWidth(8) > widthPoints(40));
        QVERIFY(contacts.columnWidth(1) > widthPoints(4));

        const test::GnumericSheet &colors = m_styled.sheets[2];
        QCOMPARE(colors.merges.size(), 1500);
        // The palette holds 56 colours: the 5 of the first sheets and 51 of these exactly; the
        // 52nd takes the nearest one there.
        QStringList paletteColors;
        for (Rgb rgb :
             {Rgb{255, 255, 204}, Rgb{0, 0, 128}, Rgb{204, 204, 255}, Rgb{51, 204, 204}, Rgb{255, 255, 255}})
            paletteColors << gnumericColor(rgb);
        // The first 51 colours must come back unchanged, which relies on palette places going to
        // colours in order of first use. A further colour on either of the first two sheets in
        // initTestCase would push the 51st out and break this loop.
        for (int i = 0; i < 51; ++i) {
            const test::GnumericStyle *style = colors.styleAt(i + 1, 1);
            QVERIFY(style);
            QCOMPARE(style->attributes.value(QStringLiteral("Back")), gnumericColor(m_paletteColors[i]));
            paletteColors << gnumericColor(m_paletteColors[i]);
        }
        const test::GnumericStyle *extra = colors.styleAt(52, 1);
        QVERIFY(extra);
        // Which colour is nearest is left open; the test asks only that it be one of the 56 that
        // were collected above.
        QVERIFY(paletteColors.contains(extra->attributes.value(QStringLiteral("Back"))));
    }

    // Print settings as Gnumeric reads them; the titles of each sheet refer to that sheet.
    void printSetupSeenByGnumeric()
    {
        if (!m_haveGnumeric)
            QSKIP("ssconvert (Gnumeric) is not installed");
        Workbook book;
        Sheet *both = book.addSheet(QStringLiteral("둘 다"));
        // This sheet without print titles stands between two that have them. If the titles were
        // numbered by counting titled sheets instead of real positions, those of "rows" would
        // point here.
        book.addSheet(QStringLiteral("plain"));
        Sheet *rows = book.addSheet(QStringLiteral("rows"));
        for (int i = 0; i < 3; ++i)
            test::fillTextRows(*book.sheet(i), 40, 3);
        both->pageSetup().landscape = true;
        both->pageSetup().fitPagesWide = 1;
        // The pairs are first and last, counted from 1: columns A to B and rows 2 to 3.
        both->pageSetup().repeatColumns = {1, 2};
        both->pageSetup().repeatRows = {2, 3};
        rows->pageSetup().repeatRows = {1, 1};
        rows->pageSetup().fitPagesWide = 2;
        rows->pageSetup().fitPagesTall = 3;
        const QString path = m_folder.filePath(QStringLiteral("print.xls"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        test::GnumericBook converted;
        QVERIFY2(test::convertWithGnumeric(path, m_folder.filePath(QStringLiteral("gnumeric-print")),
                                           converted, error),
                 qPrintable(error));
        QCOMPARE(converted.sheets.size(), 3);
        const test::GnumericSheet &first = converted.sheets[0], &plain = converted.sheets[1],
                                  &third = converted.sheets[2];
        QCOMPARE(first.orientation, QStringLiteral("landscape"));
        QCOMPARE(first.printScale.value(QStringLiteral("type")), QStringLiteral("size_fit"));
        QCOMPARE(first.printScale.value(QStringLiteral("cols")), QStringLiteral("1"));
        // Repeated columns run over the full height of a BIFF8 sheet (65536 rows) and repeated
        // rows over its full width (to IV, column 256). Two areas form a union in brackets, while
        // the third sheet has a single plain area. The quotes that a sheet name with a space may
        // carry are removed before comparing.
        QCOMPARE(first.names.value(QStringLiteral("Print_Titles")).remove(u'\''),
                 QStringLiteral("(둘 다!$A$1:$B$65536,둘 다!$A$2:$IV$3)"));
        QCOMPARE(plain.orientation, QStringLiteral("portrait"));
        // A sheet whose page setup was never touched must show the defaults, with nothing carried
        // over from its neighbours.
        QCOMPARE(plain.printScale.value(QStringLiteral("type")), QStringLiteral("percentage"));
        QVERIFY(!plain.names.contains(QStringLiteral("Print_Titles")));
        QCOMPARE(third.printScale.value(QStringLiteral("cols")), QStringLiteral("2"));
        QCOMPARE(third.printScale.value(QStringLiteral("rows")), QStringLiteral("3"));
        QCOMPARE(third.names.value(QStringLiteral("Print_Titles")), QStringLiteral("rows!$A$1:$IV$1"));
    }

    void boldInBothFontFields()
    {
        // Readers look either at the weight or at the older bold flag; both must say bold.
        Workbook book;
        Sheet *sheet = book.addSheet(QStringLiteral("S"));
        sheet->cell(1, 1).setValue(QStringLiteral("굵게")).setBold(true);
        sheet->cell(2, 1).setValue(QStringLiteral("보통"));
        const QByteArray stream = book.workbookStream();
        // Reads a little-endian 16-bit number. The uchar casts keep bytes from 0x80 upwards from
        // being sign-extended and spoiling the upper bits.
        auto u16 = [&](qsizetype at) { return unsigned(uchar(stream[at]) | uchar(stream[at + 1]) << 8); };
        int bold = 0, regular = 0;
        // Each record is a 2-byte type, a 2-byte length and then the body, so the step is 4 plus
        // the length. Type 0x000A ends the workbook-wide part, which holds the fonts, and the walk
        // stops before the sheets.
        for (qsizetype at = 0; at + 4 <= stream.size() && u16(at) != 0x000A; at += 4 + u16(at + 2)) {
            if (u16(at) != 0x0031)
                continue;
            // Within a font record (0x0031) the flags start at byte 2 of the body and the weight
            // at byte 6; the extra 4 skips the record header. A weight of 700 is bold, and bit 0
            // of the flags has to agree with it.
            const bool heavy = u16(at + 4 + 6) >= 700;
            QCOMPARE(bool(u16(at + 4 + 2) & 0x0001), heavy);
            ++(heavy ? bold : regular);
        }
        // One cell is bold, so exactly one bold font may be written. The count of regular fonts
        // has just a lower bound.
        QCOMPARE(bold, 1);
        QVERIFY(regular >= 4);
    }

    void saveReplacesTheFileWhole()
    {
        const QString path = m_folder.filePath(QStringLiteral("replace.xls"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is deliberately far larger than the new workbook. Had save written over it
        // without shortening it, the size would still be 100000 and the check below would fail.
        old.write(QByteArray(100000, 'z'));
        // Closing writes out the buffered bytes and releases the file before save replaces it.
        old.close();
        Workbook book;
        book.addSheet(QStringLiteral("S"))->cell(1, 1).setValue(QStringLiteral("new"));
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        const auto read = readBack(path);
        QVERIFY(read);
        QCOMPARE(read->text(1, 1), QStringLiteral("new"));
        QVERIFY(QFileInfo(path).size() < 100000);
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("replace*")}, QDir::Files).size(), 1);

        // save does not create missing folders: it returns false and fills in the error.
        QVERIFY(!book.save(m_folder.filePath(QStringLiteral("missing/folder/book.xls")), &error));
        QVERIFY(!error.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display, and the code
// they call, column fitting included, must do without a QGuiApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestXlsFile)
#include "test_xlsfile.moc"
