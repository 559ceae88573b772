// The reader on workbooks that spreadsheet programs write: a source workbook is generated here,
// converted to .xls by Gnumeric (ssconvert) and LibreOffice (soffice), and read back cell by cell.
// LibreOffice is slow to start, so its files of the small sources are also kept as fixtures.

#include "xls/reader.h"

#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::xls;

namespace {

// Rows and columns count from 1, as the reader's cell() takes them. One entry is both the input of
// the generators and the expected result. Where a formula is given, the generators write it alone,
// and text and number say what the converting program has to work out.
struct SourceCell {
    int row, column;
    CellKind kind;
    QString text = {};       // the value of a text cell; the expected text of any cell
    double number = 0;       // the value of a number, date or boolean
    QString gnumeric = {};   // formula as Gnumeric writes it, if any
    QString odf = {};        // the same formula in OpenDocument form
    // gnumericSource passes this string on as it stands, while odfSource looks for y and h in it
    // to pick one of its three styles. A new kind of format needs a style there too.
    QString dateFormat = {}; // number format of a date cell
};

struct SourceSheet {
    QString name;
    QList<SourceCell> cells;
};

// Text of `length` characters: Hangul, Latin, or both, with a marker at the end.
QString longText(int length, int kind)
{
    QString text;
    text.reserve(length);
    for (int i = 0; text.size() < length; ++i) {
        // The remainder keeps kind 0 among the precomposed Hangul syllables: 0xAC00 + 11171 is
        // 0xD7A3, the last of them. BIFF8 stores these in two bytes each, while the Latin of kind
        // 1 fits in one. Kind 2 forces two bytes on its Latin half as well.
        if (kind == 0)
            text += QChar(0xAC00 + i % 11172);
        else if (kind == 1)
            text += QChar(u'a' + i % 26);
        else
            text += i % 2 ? QChar(0xD55C) : QChar(u'b');
    }
    return text;
}

QList<SourceSheet> smallSource()
{
    SourceSheet texts{QStringLiteral("텍스트"), {}};
    // A BIFF8 record carries at most 8224 bytes of data. 4111 Hangul take 8222 bytes, 8200
    // one-byte letters still fit and 8300 do not, so longer texts run on into CONTINUE records.
    // 40000 is more than LibreOffice writes to a cell, which exercises the cut.
    const int lengths[] = {1, 2, 255, 4111, 8200, 8300, 16400, 20000, 32767, 40000};
    int row = 1;
    for (int length : lengths) {
        for (int kind = 0; kind < 3; ++kind)
            texts.cells << SourceCell{row, 1 + 2 * kind, CellKind::Text, longText(length, kind)};
        row += 2; // an empty row between
    }
    // After ten lengths at two rows each this is row 21. The spaces at both ends have to survive,
    // and the Hangul rules out one-byte storage.
    texts.cells << SourceCell{row, 2, CellKind::Text, QStringLiteral("  café ①★€ 홍길동  ")};

    SourceSheet values{QStringLiteral("Values"), {}};
    auto number = [&](int r, int c, double v, const QString &shown) {
        values.cells << SourceCell{r, c, CellKind::Number, shown, v};
    };
    values.cells << SourceCell{1, 1, CellKind::Text, QStringLiteral("홍길동")};
    number(1, 2, 12.5, QStringLiteral("12.5"));
    number(1, 3, -7, QStringLiteral("-7"));
    number(1, 4, 1234567890123., QStringLiteral("1234567890123"));
    number(1, 5, 0.000015, QStringLiteral("1.5e-05"));
    number(1, 6, 65536, QStringLiteral("65536")); // an integer beyond the compact form's 16 bits
    // A date is a serial number of days with a date format. 1 January 2024 is 45292, and 31 + 29 +
    // 4 days later is 45356, 5 March.
    values.cells << SourceCell{
        2, 1, CellKind::Date, QStringLiteral("2024-03-05"), 45356, {}, {}, QStringLiteral("yyyy-mm-dd")};
    // The fraction is the time of day: 13:45:30 is 49530 seconds, and 49530 / 86400 gives
    // 0.573263888889.
    values.cells << SourceCell{2,
                               2,
                               CellKind::Date,
                               QStringLiteral("1999-12-31 13:45:30"),
                               36525.573263888889,
                               {},
                               {},
                               QStringLiteral("yyyy-mm-dd hh:mm:ss")};
    // Less than one day is a time alone: 0.2708333 * 24 is 6.5 hours. The expected text has
    // seconds although the format shows hours and minutes.
    values.cells << SourceCell{
        2,  3,  CellKind::Date,         QStringLiteral("06:30:00"), 0.27083333333333331,
        {}, {}, QStringLiteral("hh:mm")};
    values.cells << SourceCell{3, 1, CellKind::Boolean, QStringLiteral("TRUE"), 1};
    values.cells << SourceCell{3, 2, CellKind::Boolean, QStringLiteral("FALSE"), 0};
    // Formulas with their results.
    values.cells << SourceCell{4,
                               1,
                               CellKind::Number,
                               QStringLiteral("25"),
                               25,
                               QStringLiteral("=B1*2"),
                               QStringLiteral("of:=[.B1]*2")};
    values.cells << SourceCell{4,
                               2,
                               CellKind::Text,
                               QStringLiteral("홍길동끝"),
                               0,
                               QStringLiteral("=A1&\"끝\""),
                               QStringLiteral("of:=[.A1]&\"끝\"")};
    values.cells << SourceCell{4,
                               3,
                               CellKind::Boolean,
                               QStringLiteral("TRUE"),
                               1,
                               QStringLiteral("=B1>10"),
                               QStringLiteral("of:=[.B1]>10")};
    values.cells << SourceCell{4,
                               4,
                               CellKind::Boolean,
                               QStringLiteral("FALSE"),
                               0,
                               QStringLiteral("=B1<10"),
                               QStringLiteral("of:=[.B1]<10")};
    values.cells << SourceCell{4,
                               5,
                               CellKind::Error,
                               QStringLiteral("#DIV/0!"),
                               7,
                               QStringLiteral("=1/0"),
                               QStringLiteral("of:=1/0")};
    // 9000 Hangul are 18000 bytes, more than two records of 8224 can hold, so a formula's text
    // result is read across records too. The two forms differ in the argument separator: a comma
    // for Gnumeric, a semicolon in OpenDocument.
    values.cells << SourceCell{5,
                               1,
                               CellKind::Text,
                               QString(9000, QChar(0xAC00)),
                               0,
                               QStringLiteral("=REPT(\"가\",9000)"),
                               QStringLiteral("of:=REPT(\"가\";9000)")};
    values.cells << SourceCell{5,
                               2,
                               CellKind::Text,
                               QString(20000, QChar(u'z')),
                               0,
                               QStringLiteral("=REPT(\"z\",20000)"),
                               QStringLiteral("of:=REPT(\"z\";20000)")};
    // A formula that yields the empty string has to read as Empty. It is compared like the others
    // but left out of the cell count.
    values.cells << SourceCell{
        5, 3, CellKind::Empty, QString(), 0, QStringLiteral("=\"\""), QStringLiteral("of:=\"\"")};
    // Row 6 and the seven columns before this cell are empty, so it lands in its place only if
    // gaps are kept.
    values.cells << SourceCell{7, 8, CellKind::Number, QStringLiteral("-3.25"), -3.25};

    SourceSheet empty{QStringLiteral("빈 시트"), {}};
    return {texts, values, empty};
}

// The values and a few texts, one of them over a CONTINUE record: a small file to damage.
QList<SourceSheet> compactSource()
{
    // The Values sheet and the empty one are taken over unchanged, so a change to them in
    // smallSource reaches the compact file as well.
    QList<SourceSheet> sheets = smallSource();
    SourceSheet texts{QStringLiteral("텍스트"), {}};
    for (int kind = 0; kind < 3; ++kind) {
        texts.cells << SourceCell{1, 1 + kind, CellKind::Text, longText(1 + kind, kind)};
        texts.cells << SourceCell{2, 1 + kind, CellKind::Text, longText(300, kind)};
    }
    texts.cells << SourceCell{3, 1, CellKind::Text, longText(9000, 0)};
    sheets[0] = texts;
    return sheets;
}

QList<SourceSheet> tallSource()
{
    SourceSheet tall{QStringLiteral("행"), {}};
    for (int row = 1; row <= 65536; ++row) {
        tall.cells << SourceCell{row, 1, CellKind::Number, QString::number(row), double(row)};
        // This makes 4096 texts, each different, so a string assigned to the wrong row shows up.
        // Column 2 stays empty.
        if (row % 16 == 0 || row == 65536)
            tall.cells << SourceCell{row, 3, CellKind::Text, QStringLiteral("행 %1").arg(row)};
    }
    return {tall};
}

QString xmlEscaped(const QString &text)
{
    // Double quotes are escaped too, so the result also fits the attributes written below, such as
    // a table name or a formula.
    return text.toHtmlEscaped();
}

// Gnumeric's own XML format: the cells with their values, formulas and formats.
QByteArray gnumericSource(const QList<SourceSheet> &sheets)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">"
                                 "<gnm:SheetNameIndex>");
    for (const SourceSheet &sheet : sheets)
        out += QStringLiteral("<gnm:SheetName>%1</gnm:SheetName>").arg(xmlEscaped(sheet.name));
    out += QStringLiteral("</gnm:SheetNameIndex><gnm:Sheets>");
    for (const SourceSheet &sheet : sheets) {
        out += QStringLiteral("<gnm:Sheet><gnm:Name>%1</gnm:Name><gnm:Cells>").arg(xmlEscaped(sheet.name));
        for (const SourceCell &cell : sheet.cells) {
            // Gnumeric counts from 0: row 7, column 8 of the source becomes Row 6, Col 7.
            QString attributes =
                QStringLiteral(" Row=\"%1\" Col=\"%2\"").arg(cell.row - 1).arg(cell.column - 1);
            QString content;
            // Tested before the kind, because a formula cell also has the kind of its result and
            // would otherwise be written as a constant. It gets no value type; the leading = marks
            // it as a formula.
            if (!cell.gnumeric.isEmpty()) {
                content = cell.gnumeric;
            } else if (cell.kind == CellKind::Text) {
                attributes += QStringLiteral(" ValueType=\"60\"");
                content = cell.text;
            } else if (cell.kind == CellKind::Boolean) {
                attributes += QStringLiteral(" ValueType=\"20\"");
                content = cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                // Numbers and dates share this branch. An Error or Empty cell without a formula
                // would end up here too, so the sources give those kinds a formula.
                attributes += QStringLiteral(" ValueType=\"40\"");
                if (!cell.dateFormat.isEmpty())
                    attributes += QStringLiteral(" ValueFormat=\"%1\"").arg(cell.dateFormat);
                // Seventeen significant digits bring a double back unchanged. The default of six
                // would turn 1234567890123 into 1.23457e+12.
                content = QString::number(cell.number, 'g', 17);
            }
            out += QStringLiteral("<gnm:Cell%1>%2</gnm:Cell>").arg(attributes, xmlEscaped(content));
        }
        out += QStringLiteral("</gnm:Cells></gnm:Sheet>");
    }
    out += QStringLiteral("</gnm:Sheets></gnm:Workbook>\n");
    return out.toUtf8();
}

// A flat OpenDocument spreadsheet, with the results of formulas as their cached values.
QByteArray odfSource(const QList<SourceSheet> &sheets)
{
    // The cell styles ce1, ce2 and ce3 lead to the formats N1 (date), N2 (date and time) and N3
    // (hours and minutes). The Date case below refers to them by name.
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:automatic-styles>"
        "<number:date-style style:name=\"N1\"><number:year "
        "number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "</number:date-style>"
        "<number:date-style style:name=\"N2\"><number:year "
        "number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
        "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds "
        "number:style=\"long\"/></number:date-style>"
        "<number:time-style style:name=\"N3\"><number:hours "
        "number:style=\"long\"/><number:text>:</number:text>"
        "<number:minutes number:style=\"long\"/></number:time-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet>");
    for (const SourceSheet &sheet : sheets) {
        out += QStringLiteral("<table:table table:name=\"%1\">").arg(xmlEscaped(sheet.name));
        // Sorted by row and column, because the cells are written without addresses and their
        // place follows from their order. The pointers refer to cells of sheets, which outlives
        // the map. Of two entries for one place the later would win.
        QMap<int, QMap<int, const SourceCell *>> rows;
        for (const SourceCell &cell : sheet.cells)
            rows[cell.row][cell.column] = &cell;
        if (rows.isEmpty())
            out += QStringLiteral("<table:table-row><table:table-cell/></table:table-row>");
        int nextRow = 1;
        for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
            // nextRow is the first row not yet written. In the sheet of texts row 3 follows row 1,
            // so nextRow is 2 and one empty row is inserted. Without it the later rows would move
            // up.
            if (row.key() > nextRow)
                out += QStringLiteral("<table:table-row table:number-rows-repeated=\"%1\"><table:table-cell/>"
                                      "</table:table-row>")
                           .arg(row.key() - nextRow);
            out += QStringLiteral("<table:table-row>");
            int nextColumn = 1;
            for (auto it = row->cbegin(); it != row->cend(); ++it) {
                const SourceCell &cell = **it;
                if (it.key() > nextColumn)
                    out += QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>")
                               .arg(it.key() - nextColumn);
                QString attributes;
                QString paragraph;
                // A formula comes without a result, so LibreOffice works it out itself.
                if (!cell.odf.isEmpty()) {
                    out +=
                        QStringLiteral("<table:table-cell table:formula=\"%1\"/>").arg(xmlEscaped(cell.odf));
                    // Needed before the continue: with nextColumn still at 1 after A4, an empty
                    // cell would be put before B4 and push it to column C.
                    nextColumn = it.key() + 1;
                    continue;
                }
                switch (cell.kind) {
                case CellKind::Text:
                case CellKind::Empty:
                    attributes += QStringLiteral(" office:value-type=\"string\"");
                    paragraph = QStringLiteral("<text:p>%1</text:p>").arg(xmlEscaped(cell.text));
                    break;
                case CellKind::Boolean:
                    attributes +=
                        QStringLiteral(" office:value-type=\"boolean\" office:boolean-value=\"%1\"")
                            .arg(cell.number != 0 ? QStringLiteral("true") : QStringLiteral("false"));
                    break;
                case CellKind::Error: // only as formula results
                    break;
                case CellKind::Date: {
                    // Both y and h give ce2, y alone gives ce1 and no y gives ce3, so hh:mm takes
                    // the last way.
                    const char *style = cell.dateFormat.contains(QLatin1Char('y'))
                                            ? (cell.dateFormat.contains(QLatin1Char('h')) ? "ce2" : "ce1")
                                            : "ce3";
                    // Written as a plain number with a date style, so the serial number goes into
                    // the file as given and is not first turned into a calendar date.
                    attributes += QStringLiteral(" table:style-name=\"%1\" office:value-type=\"float\" "
                                                 "office:value=\"%2\"")
                                      .arg(QLatin1String(style))
                                      .arg(cell.number, 0, 'g', 17);
                    break;
                }
                case CellKind::Number:
                    attributes += QStringLiteral(" office:value-type=\"float\" office:value=\"%1\"")
                                      .arg(cell.number, 0, 'g', 17);
                    break;
                }
                // paragraph is empty for numbers, dates and booleans, whose values are attributes.
                // Both strings go into one arg() call, so a percent sign with a digit in the first
                // is not taken for a place marker, as it would be by a second call.
                out += QStringLiteral("<table:table-cell%1>%2</table:table-cell>").arg(attributes, paragraph);
                nextColumn = it.key() + 1;
            }
            out += QStringLiteral("</table:table-row>");
            nextRow = row.key() + 1;
        }
        out += QStringLiteral("</table:table>");
    }
    out += QStringLiteral("</office:spreadsheet></office:body></office:document>\n");
    return out.toUtf8();
}

// Compares a read workbook with its source, cell by cell; every other cell must be empty.
// LibreOffice keeps a typed TRUE as the number 1 in this format, so `numberBooleans` expects that.
void compareWithSource(const QString &path, const QList<SourceSheet> &source, int textLimit,
                       bool numberBooleans)
{
    // A failed check returns from this function and not from the test slot, so the callers have
    // the call as their last statement.
    WorkbookReader reader;
    QString error;
    QVERIFY2(reader.open(path, &error), qPrintable(error));
    QCOMPARE(reader.biffVersion(), 8);
    QStringList names;
    for (const SourceSheet &sheet : source)
        names << sheet.name;
    QCOMPARE(reader.sheetNames(), names);
    for (int s = 0; s < source.size(); ++s) {
        const auto sheet = reader.readSheet(s, &error);
        QVERIFY2(sheet, qPrintable(error));
        int present = 0;
        for (SourceCell cell : source[s].cells) {
            // The typed TRUE in row 3 is then expected as the number 1 with the text 1. The
            // formula =B1>10 still has to read as a Boolean.
            if (numberBooleans && cell.kind == CellKind::Boolean && cell.odf.isEmpty()) {
                cell.kind = CellKind::Number;
                cell.text = QString::number(cell.number);
            }
            const ReadCell read = sheet->cell(cell.row, cell.column);
            const QString where =
                QStringLiteral("%1!R%2C%3").arg(source[s].name).arg(cell.row).arg(cell.column);
            QVERIFY2(read.kind == cell.kind, qPrintable(QStringLiteral("%1: kind %2, text %3")
                                                            .arg(where)
                                                            .arg(int(read.kind))
                                                            .arg(read.text.left(40))));
            // Texts longer than a cell may hold are cut by the writing program.
            QVERIFY2(read.text == cell.text.left(textLimit), qPrintable(QStringLiteral("%1: %2 characters %3")
                                                                            .arg(where)
                                                                            .arg(read.text.size())
                                                                            .arg(read.text.left(40))));
            // The tolerance is far below one second, about 0.0000116 of a day. Near 1234567890123
            // neighbouring doubles are about 0.0002 apart, so there it asks for the exact value.
            if (cell.kind == CellKind::Number || cell.kind == CellKind::Date ||
                cell.kind == CellKind::Boolean)
                QVERIFY2(qAbs(read.number - cell.number) < 1e-9, qPrintable(where));
            if (cell.kind != CellKind::Empty)
                ++present;
        }
        // All source cells were found above, so an equal count means that the reader reports no
        // others. Values has 20 entries but counts 19, without the formula that yields an empty
        // string.
        QCOMPARE(sheet->cellCount(), present);
    }
}

QString libreOfficePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// Converts with LibreOffice in a profile of our own, so that no other running instance is used.
bool convertWithLibreOffice(const QString &source, const QString &folder, QString &error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // folder has to be an absolute path, since it is put into the profile's URL. It also receives
    // the output, which keeps the base name of the source: small.fods becomes small.xls. The
    // arguments go as a list, so spaces in paths do no harm.
    process.start(libreOfficePath(), {QStringLiteral("-env:UserInstallation=file://%1/profile").arg(folder),
                                      QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      QStringLiteral("xls"), QStringLiteral("--outdir"), folder, source});
    // waitForFinished() also returns false when the program could not be started. After three
    // minutes it gives up, and the QProcess destructor kills what is still running.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        error = QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool convertWithGnumeric(const QString &source, const QString &target, QString &error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable(QStringLiteral("ssconvert")), {source, target});
    // An exit code of 0 is not enough: the target has to exist as well.
    if (!process.waitForFinished(180000) || process.exitCode() != 0 || !QFileInfo::exists(target)) {
        error = QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

} // namespace

// gnumericFiles and libreOfficeFiles generate, convert and compare, and are skipped without their
// program; libreOfficeFixtures needs none. The converting slots share one temporary folder and
// keep apart by file names and subfolders.
class TestRealFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        // Runs before the test slots. If it fails, Qt Test does not run them, so they can count on
        // the folder.
        QVERIFY(m_folder.isValid());
        // Set to keep the converted files, for instance to renew the fixtures.
        if (qEnvironmentVariableIsSet("HV_KEEP_TEST_FILES")) {
            m_folder.setAutoRemove(false);
            qInfo() << "files kept in" << m_folder.path();
        }
    }

    void gnumericFiles_data()
    {
        QTest::addColumn<bool>("tall");
        QTest::newRow("texts, values, formulas, sheets") << false;
        QTest::newRow("65536 rows") << true;
    }
    void gnumericFiles()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty())
            QSKIP("ssconvert (Gnumeric) is not installed");
        QFETCH(bool, tall);
        const QList<SourceSheet> source = tall ? tallSource() : smallSource();
        const QString name = tall ? QStringLiteral("tall") : QStringLiteral("small");
        const QString input = m_folder.filePath(name + QStringLiteral(".gnumeric"));
        const QString output = m_folder.filePath(name + QStringLiteral("-gnumeric.xls"));
        QVERIFY(test::writeFile(input, gnumericSource(source)));
        QString error;
        QVERIFY2(convertWithGnumeric(input, output, error), qPrintable(error));
        // The longest source text has 40000 characters, so with this limit nothing is cut. Typed
        // booleans are expected to stay booleans.
        compareWithSource(output, source, 65535, false);
    }

    // LibreOffice writes at most 32767 characters to a cell, as the format asks.
    void libreOfficeFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("compact");
        QTest::newRow("texts, values, formulas, sheets") << "small-libreoffice.xls" << false;
        QTest::newRow("values and a few texts") << "compact-libreoffice.xls" << true;
    }
    // The kept files are compared with what smallSource and compactSource return now, so a change
    // to either calls for new fixtures. libreOfficeFiles writes them as small.xls and compact.xls.
    void libreOfficeFixtures()
    {
        QFETCH(QString, file);
        QFETCH(bool, compact);
        compareWithSource(test::fixture(QStringLiteral("xls/") + file),
                          compact ? compactSource() : smallSource(), 32767, true);
    }

    void libreOfficeFiles_data()
    {
        QTest::addColumn<int>("source");
        // These numbers index two lists in libreOfficeFiles, so all three places must keep the
        // same order.
        QTest::newRow("texts, values, formulas, sheets") << 0;
        QTest::newRow("values and a few texts") << 1;
        QTest::newRow("65536 rows") << 2;
    }
    void libreOfficeFiles()
    {
        if (libreOfficePath().isEmpty())
            QSKIP("soffice (LibreOffice) is not installed; its kept files are still checked");
        QFETCH(int, source);
        // A list of functions, so the chosen source alone is built and the tall one is not made
        // for nothing.
        const QList<SourceSheet> sheets = QList{smallSource, compactSource, tallSource}[source]();
        const QString name =
            QStringList{QStringLiteral("small"), QStringLiteral("compact"), QStringLiteral("tall")}[source];
        // Each row has its own folder, and with it its own LibreOffice profile and output files.
        const QString folder = m_folder.filePath(QStringLiteral("libreoffice-") + name);
        QVERIFY(QDir().mkpath(folder));
        const QString input = folder + QStringLiteral("/") + name + QStringLiteral(".fods");
        QVERIFY(test::writeFile(input, odfSource(sheets)));
        QString error;
        QVERIFY2(convertWithLibreOffice(input, folder, error), qPrintable(error));
        compareWithSource(folder + QStringLiteral("/") + name + QStringLiteral(".xls"), sheets, 32767, true);
    }
};

// A QCoreApplication is enough for these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestRealFiles)
#include "test_realfiles.moc"
