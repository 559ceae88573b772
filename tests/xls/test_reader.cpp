// The workbook reader on files it should refuse with a message, and on older formats built by hand.

#include "xls/reader.h"
#include "xls/workbook.h"

#include "testsupport.h"

#include <QRandomGenerator>

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

using namespace hv;
using namespace hv::xls;

namespace {

// Builds workbook files byte by byte and checks that the reader either returns the expected cells
// or refuses with a message. Records packs type, length and data into a record stream; the helper
// functions and HandBook use it to assemble a globals part and a sheet part, and then patch the
// sheet's offset into the globals once their size is known. writeCompoundFile wraps such a stream
// in a container on disk, and WorkbookReader opens that file. Most tests come as a _data slot that
// lists rows and a slot that runs once for each row, with files in one shared temporary folder.
class Records {
public:
    // The length field has 16 bits, so data must stay below 65536 bytes or the header no longer
    // matches it. Returning the object lets calls be chained in file order.
    Records &add(std::uint16_t type, const QByteArray &data)
    {
        u16(m_bytes, type);
        u16(m_bytes, std::uint16_t(data.size()));
        m_bytes += data;
        return *this;
    }
    QByteArray &bytes() { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

    // Low byte first, as the format stores numbers: 0x0809 becomes the bytes 09 08. Bits above the
    // sixteenth are dropped.
    static void u16(QByteArray &out, unsigned v)
    {
        out += char(v & 0xFF);
        out += char(v >> 8 & 0xFF);
    }
    // The low half goes first, so 0x12345678 becomes 78 56 34 12.
    static void u32(QByteArray &out, std::uint32_t v)
    {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    }

private:
    QByteArray m_bytes;
};

// Two bytes per value, whatever its size: 65536 would come out as 0. Record fields of 32 bits need
// data32 instead.
QByteArray data16(std::initializer_list<unsigned> values)
{
    QByteArray out;
    for (unsigned v : values)
        Records::u16(out, v);
    return out;
}

// A compound file with the given streams, in order.
bool writeCompoundFile(const QString &path, const QList<std::pair<const char *, QByteArray>> &streams)
{
    gsf_init();
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!sink)
        return false;
    GsfOutfile *container = gsf_outfile_msole_new(sink);
    // The container keeps its own reference to the sink, so the file stays open until the
    // container is released.
    g_object_unref(sink);
    bool ok = true;
    for (const auto &[streamName, stream] : streams) {
        GsfOutput *child = gsf_outfile_new_child(container, streamName, FALSE);
        // The write stands before `&& ok` so that it still runs after an earlier failure, while ok
        // stays false once a step has failed. Each child is then closed and released in either
        // case.
        ok = gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData())) &&
             ok;
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    // Closing the container writes its directory and sector tables, so it has to come after the
    // children are closed. Without it the file would not be a readable compound file.
    ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
    g_object_unref(container);
    return ok;
}

bool writeCompoundFile(const QString &path, const char *streamName, const QByteArray &stream)
{
    return writeCompoundFile(path, {{streamName, stream}});
}

// The workbook stream of a compound file.
QByteArray readStream(const QString &path, const char *name)
{
    // Gives an empty array when the file cannot be opened, is not a compound file, has no child of
    // that name or cannot be read. The caller tells failure from success by the size.
    gsf_init();
    QByteArray bytes;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!input)
        return bytes;
    GsfInfile *container = gsf_infile_msole_new(input, nullptr);
    // The container holds its own reference to the input, so the local one can go before the check
    // for null.
    g_object_unref(input);
    if (!container)
        return bytes;
    if (GsfInput *stream = gsf_infile_child_by_name(container, name)) {
        bytes.resize(qsizetype(gsf_input_size(stream)));
        if (!gsf_input_read(stream, size_t(bytes.size()), reinterpret_cast<guint8 *>(bytes.data())))
            bytes.clear();
        g_object_unref(stream);
    }
    g_object_unref(container);
    return bytes;
}

// An Excel 95 (BIFF5) workbook: one sheet with 8-bit texts in the given code page and a number.
QByteArray biff5Stream(unsigned codePage, const QByteArray &sheetName, const QByteArray &label)
{
    // The first word, 0x0500, is what the reader should report as version 5. The second word tells
    // the parts apart: 0x0005 here for the globals, 0x0010 below for the sheet.
    const QByteArray bof = data16({0x0500, 0x0005, 0x0DBB, 0x07CC});
    Records globals;
    globals.add(0x0809, bof).add(0x0042, data16({codePage}));
    for (int i = 0; i < 5; ++i) { // fonts
        // Fourteen fixed bytes, then the name with a one-byte length in front. The 5 has to follow
        // the length of "Arial".
        QByteArray font = data16({200, 0, 0x7FFF, 400, 0}) + QByteArray("\0\0\0\0", 4);
        font += char(5);
        font += "Arial";
        globals.add(0x0031, font);
    }
    // Position in this list is the XF's index. The cell records below name 15 as their format,
    // which is the last one written and the only one not marked as a style.
    for (int i = 0; i < 16; ++i) { // XFs: 15 style XFs and the cell XF
        QByteArray xf = data16({0, 0, i < 15 ? 0xFFF5u : 0x0001u, 0x20, 0x20C0, 0, 0, 0});
        globals.add(0x00E0, xf);
    }
    // The next record starts at globals.size() and its data 4 bytes later, behind the header. That
    // is where the sheet's offset belongs, so this must be taken just before the 0x0085 record is
    // added.
    const qsizetype offsetAt = globals.size() + 4;
    // Four zero bytes hold the place of the offset. The name follows as raw bytes of the code
    // page, with its length in bytes, not characters: three Hangul characters in code page 949
    // count as 6.
    QByteArray sheet = QByteArray(4, '\0') + data16({0});
    sheet += char(sheetName.size());
    sheet += sheetName;
    globals.add(0x0085, sheet).add(0x000A, {});

    Records cells;
    cells.add(0x0809, data16({0x0500, 0x0010, 0x0DBB, 0x07CC}));
    // Bounds are the first index and one past the last: rows 0 to 2 and columns 0 to 2 cover A1
    // and B2. Rows take 16 bits here, while the BIFF8 record in HandBook gives them 32.
    cells.add(0x0200, data16({0, 2, 0, 2, 0}));
    // Excel 95 keeps records to 2080 bytes and goes on in CONTINUE records.
    const QByteArray text = data16({0, 0, 15, unsigned(label.size())}) + label;
    constexpr int MaxRecord = 2080;
    cells.add(0x0204, text.left(MaxRecord));
    // A label of 5000 bytes makes 5008 with its four header words: 2080 in the LABEL record, then
    // 2080 and 848 in two CONTINUE records. The header and the pieces have even sizes, so no
    // two-byte character is cut in half. Short labels skip the loop.
    for (qsizetype at = MaxRecord; at < text.size(); at += MaxRecord)
        cells.add(0x003C, text.mid(at, MaxRecord));
    // Row 1 and column 1 count from 0, so the number lands in B2, which the test reads as text(2,
    // 2).
    QByteArray number = data16({1, 1, 15});
    const double value = 42;
    number.append(reinterpret_cast<const char *>(&value), 8);
    cells.add(0x0203, number);
    cells.add(0x000A, {});

    QByteArray stream = globals.bytes();
    // The sheet part is appended straight after the globals, so its offset equals their size. It
    // can be filled in only now, when no more globals records follow.
    const std::uint32_t offset = std::uint32_t(stream.size());
    for (int k = 0; k < 4; ++k)
        stream[offsetAt + k] = char(offset >> (8 * k));
    return stream + cells.bytes();
}

// A BIFF8 workbook whose global part announces encryption (a FILEPASS record).
QByteArray encryptedStream()
{
    Workbook book;
    book.addSheet(QStringLiteral("S"))->cell(1, 1).setValue(QStringLiteral("secret"));
    QByteArray plain = book.workbookStream();
    // Insert FILEPASS after the first BOF (4 + 16 bytes) and shift the sheet offsets behind it.
    QByteArray filePass = data16({1, 1, 1}) + QByteArray(48, '\x5A');
    QByteArray record;
    Records::u16(record, 0x002F);
    Records::u16(record, std::uint16_t(filePass.size()));
    record += filePass;
    QByteArray stream = plain.left(20) + record + plain.mid(20);
    // Walks from header to header, because a plain search for the type could hit the same bytes
    // inside some record's data.
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const unsigned type = uchar(stream[at]) | uchar(stream[at + 1]) << 8;
        const unsigned length = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
        if (type == 0x0085) {
            std::uint32_t offset = 0;
            for (int k = 0; k < 4; ++k)
                offset |= std::uint32_t(uchar(stream[at + 4 + k])) << (8 * k);
            // Everything behind the inserted record moved back by its 58 bytes, so each sheet
            // offset grows by that much. Left alone, the offsets would point into the middle of
            // other records.
            offset += std::uint32_t(record.size());
            for (int k = 0; k < 4; ++k)
                stream[at + 4 + k] = char(offset >> (8 * k));
        }
        // The first EOF ends the globals, and sheet offsets stand only there. Going on would walk
        // through the sheets for nothing.
        if (type == 0x000A)
            break;
        at += 4 + length;
    }
    return stream;
}

// Goes through the program's own writer, so the result is a complete container and not just a
// record stream. If saving fails the result is empty, which initTestCase catches by its size
// check.
QByteArray validWorkbook()
{
    Workbook book;
    Sheet *sheet = book.addSheet(QStringLiteral("주소록"));
    for (int row = 1; row <= 200; ++row)
        for (int column = 1; column <= 12; ++column)
            sheet->cell(row, column).setValue(QStringLiteral("%1-%2 연락처").arg(row).arg(column));
    // The process id keeps two test runs at the same time from overwriting each other's file.
    const QString path = QDir::temp().filePath(
        QStringLiteral("hv-reader-valid-%1.xls").arg(QCoreApplication::applicationPid()));
    QByteArray bytes;
    if (book.save(path))
        bytes = test::readFile(path);
    QFile::remove(path);
    return bytes;
}

// For fields of 32 bits, such as the row bounds of BIFF8 and the indexes and counts of the string
// table.
QByteArray data32(std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (std::uint32_t v : values)
        Records::u32(out, v);
    return out;
}

// Turns a literal into a QByteArray so that a flag byte can be put in front with +. Written as
// '\0' + "xyz", the plus would move a pointer instead of joining bytes.
QByteArray narrow(const char *text)
{
    return QByteArray(text);
}

// Two bytes per UTF-16 unit, low byte first, with no count and no flag byte. The caller writes
// both in front, and the flag has to say two-byte characters.
QByteArray wide(const QString &text)
{
    QByteArray out;
    for (QChar ch : text)
        Records::u16(out, ch.unicode());
    return out;
}

// The eight raw bytes of the double, as NUMBER records and formula results carry them.
QByteArray number(double value)
{
    QByteArray out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

// A BIFF8 workbook built record by record: the string table as given (SST data and the CONTINUE
// records after it), one sheet "시트1" with the given cell records.
struct HandBook {
    // Each entry is written as it stands, so a test decides exactly where a string breaks. When
    // the list is empty, no string table is written at all.
    QList<QByteArray> stringTable; // SST data, then each CONTINUE's data
    // Type and data of each record, written in this order between DIMENSIONS and the sheet's EOF.
    // Headers are added by stream().
    QList<std::pair<std::uint16_t, QByteArray>> cells;
    // Declares rows 0 to 1 and columns 0 to 1, end excluded, which is just A1. Tests with more
    // cells leave it so, as the reader should not depend on it.
    QByteArray dimensions = data32({0, 1}) + data16({0, 1, 0});
    QList<std::pair<unsigned, QString>> formats; // FORMAT records: id and format text
    QList<unsigned> cellFormats;                 // XF 16 on: their format ids
    bool dates1904 = false;
    // Sheet entries pointing into the one sheet: at its start, or `into` records after it.
    QList<int> entries{0};

    // Writes the globals first, with zero in the sheet offsets, then builds the sheet, and patches
    // the offsets when the size of the globals is final. The stored lists are not changed, so a
    // test can alter a field and call it again.
    QByteArray stream() const
    {
        Records globals;
        globals.add(0x0809, data16({0x0600, 0x0005, 0x0DBB, 0x07CC}) + data32({0, 6}));
        if (dates1904)
            globals.add(0x0022, data16({1}));
        // The count is in characters, and the byte 1 after it says that they take two bytes each,
        // as wide() writes them.
        for (const auto &[id, text] : formats)
            globals.add(0x041E, data16({id, unsigned(text.size())}) + '\x01' + wide(text));
        // Sixteen plain XFs take the indexes 0 to 15, so the first of cellFormats becomes XF 16.
        // Cells that need a number format of their own therefore name 16, the others 15.
        for (int i = 0; i < 16; ++i)
            globals.add(0x00E0, data16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        for (unsigned format : cellFormats)
            globals.add(0x00E0, data16({0, format, 0, 0, 0, 0, 0, 0, 0, 0}));
        // Remembers where each entry's offset field lies: 4 bytes past the start of its record,
        // behind the header.
        QList<qsizetype> offsetsAt;
        for (int i = 0; i < entries.size(); ++i) {
            offsetsAt << globals.size() + 4;
            // The bytes 3 and 1 stand for three characters of two bytes each. The count is fixed,
            // so it fits "시트1" to "시트9" but not a tenth entry.
            globals.add(0x0085,
                        data32({0}) + data16({0}) + QByteArray("\x03\x01", 2) + wide(QStringLiteral("시트%1").arg(i + 1)));
        }
        // The first piece is the SST record itself and the others are CONTINUE records. They have
        // to follow it directly, since a CONTINUE belongs to the record before it.
        for (int i = 0; i < stringTable.size(); ++i)
            globals.add(i == 0 ? 0x00FC : 0x003C, stringTable[i]);
        globals.add(0x000A, {});
        Records sheet;
        sheet.add(0x0809, data16({0x0600, 0x0010, 0x0DBB, 0x07CC}) + data32({0, 6}));
        sheet.add(0x0200, dimensions);
        for (const auto &[type, data] : cells)
            sheet.add(type, data);
        sheet.add(0x000A, {});
        QByteArray out = globals.bytes();
        for (int i = 0; i < entries.size(); ++i) {
            std::uint32_t offset = std::uint32_t(out.size());
            // `offset - out.size()` is the position inside the sheet, and the two bytes at +2 and
            // +3 there are the record's length. With 10, the walk passes BOF, DIMENSIONS and eight
            // cell records and stops at the ninth cell.
            for (int r = 0; r < entries[i]; ++r) // skip that many records of the sheet
                offset += 4 + (uchar(sheet.bytes()[offset - out.size() + 2]) |
                               uchar(sheet.bytes()[offset - out.size() + 3]) << 8);
            for (int k = 0; k < 4; ++k)
                out[offsetsAt[i] + k] = char(offset >> (8 * k));
        }
        return out + sheet.bytes();
    }
};

// Saves a hand-made workbook and reads its sheet; nullopt with the reason when it cannot.
std::optional<SheetContent> readHandBook(const HandBook &book, const QString &path, QString &error)
{
    if (!writeCompoundFile(path, "Workbook", book.stream())) {
        error = QStringLiteral("cannot write ") + path;
        return std::nullopt;
    }
    // The reader lives only for this call, so tests that check its state after opening use their
    // own instead.
    WorkbookReader reader;
    if (!reader.open(path, &error))
        return std::nullopt;
    return reader.readSheet(0, &error);
}

// The stream with the length of the nth record of a type (0-based, counted over the whole stream)
// set to `length`; the bytes stay where they are, so every later header moves.
QByteArray withRecordLength(QByteArray stream, std::uint16_t type, int nth, unsigned length)
{
    // Steps by the old lengths up to the record it looks for. If there are too few records of the
    // type, the stream comes back unchanged.
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const unsigned t = uchar(stream[at]) | uchar(stream[at + 1]) << 8;
        const unsigned size = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
        // nth goes down only on records of the wanted type, because && skips the right side for
        // others. With 5, the sixth such record is changed.
        if (t == type && nth-- == 0) {
            stream[at + 2] = char(length & 0xFF);
            stream[at + 3] = char(length >> 8);
            // Walking on would follow the new length and read headers from the wrong places.
            break;
        }
        at += 4 + size;
    }
    return stream;
}

// Row and column count from 0, and 15 is one of the plain XFs. The data is 10 bytes long, which
// the tests with lengths 12 and 8 rely on.
QByteArray labelSst(unsigned row, unsigned column, std::uint32_t index)
{
    return data16({row, column, 15}) + data32({index});
}

// The table starts with two counts, the uses of strings and the distinct strings. Here both are
// the same, since the tests use no string twice where it matters.
QByteArray sstHead(std::uint32_t count)
{
    return data32({count, count});
}

} // namespace

// QtTest calls the slots in the order in which they are declared, and for a test with a matching
// _data slot once per row. Rows of one test write to the same file name in the temporary folder,
// so each must write its file before opening it.
class TestReader : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;
    // A whole .xls file, made once. The tests slice or copy it and never change it, so they do not
    // affect each other.
    QByteArray m_valid;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_valid = validWorkbook();
        // Also catches the empty result of a failed save. When this check fails, QtTest does not
        // run the remaining tests, which would otherwise damage an empty file.
        QVERIFY(m_valid.size() > 10000);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("messagePart");
        QByteArray random(8192, '\0');
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator generator(42);
        for (char &c : random)
            c = char(generator.bounded(256));
        QTest::newRow("empty") << QByteArray() << "비어 있습니다";
        QTest::newRow("text") << QByteArray("이름,핸드폰\r\n홍길동,01012345678\r\n")
                              << "엑셀 통합 문서가 아닙니다";
        QTest::newRow("random bytes") << random << "엑셀 통합 문서가 아닙니다";
        // The start of a ZIP file, which is what the newer format is packed in. The message should
        // name .xlsx rather than call the file unknown.
        QTest::newRow("newer format")
            << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + random.left(500) << ".xlsx";
        QTest::newRow("excel 4") << QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00", 8) << "Excel 2, 3 또는 4";
        // An empty message part matches any text, because every string contains the empty one. The
        // body still requires that the message is not empty.
        QTest::newRow("compound signature only") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "";
        QTest::newRow("cut in half") << m_valid.left(m_valid.size() / 2) << "";
        // A compound file has a header of 512 bytes, so 600 keep the header whole and cut into the
        // first sector behind it.
        QTest::newRow("cut after the header") << m_valid.left(600) << "";
        QTest::newRow("encrypted") << QByteArray() << "암호";      // built in the test body
        QTest::newRow("no workbook stream") << QByteArray() << ""; // built in the test body
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, messagePart);
        const QString path = m_folder.filePath(QStringLiteral("refused.xls"));
        // All rows share this path. Without the removal, a row whose file could not be written
        // might be judged by the file of the row before.
        QFile::remove(path);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The two tags here must match the row names above. A renamed "no workbook stream" row
        // would fall through to the last branch, write an empty file and still pass, as it accepts
        // any message.
        if (tag == QLatin1String("encrypted"))
            QVERIFY(writeCompoundFile(path, "Workbook", encryptedStream()));
        else if (tag == QLatin1String("no workbook stream"))
            QVERIFY(writeCompoundFile(path, "WordDocument", QByteArray(5000, 'w')));
        else
            QVERIFY(test::writeFile(path, content));
        WorkbookReader reader;
        QString error;
        QVERIFY(!reader.open(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(messagePart), qPrintable(error));
        // A refused file must leave nothing behind: the reader stays closed, lists no sheets and
        // gives no content.
        QVERIFY(!reader.isOpen());
        QVERIFY(reader.sheetNames().isEmpty());
        QVERIFY(!reader.readSheet(0, &error));
    }

    void missingPaths()
    {
        // One reader serves both attempts, so this also shows that a failed open can be followed
        // by another.
        WorkbookReader reader;
        QString error;
        QVERIFY(!reader.open(m_folder.filePath(QStringLiteral("nothing.xls")), &error));
        QVERIFY(error.contains(QStringLiteral("파일이 없습니다")));
        QVERIFY(!reader.open(m_folder.path(), &error)); // a folder
        QVERIFY(!error.isEmpty());
    }

    void olderFormat_data()
    {
        QTest::addColumn<unsigned>("codePage");
        QTest::addColumn<QByteArray>("sheetName");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("sheetText");
        QTest::addColumn<QString>("labelText");
        // Byte E9 is é in code page 1252. Read in another code page it would be a different
        // character, so the row fails if the reader ignores the file's code page.
        QTest::newRow("western") << 1252u << QByteArray("Sheet1") << QByteArray("caf\xE9") << "Sheet1"
                                 << "café";
        QTest::newRow("korean") << 949u << QByteArray("\xC1\xD6\xBC\xD2\xB7\xCF") // 주소록
                                << QByteArray("\xC8\xAB\xB1\xE6\xB5\xBF")         // 홍길동
                                << "주소록"
                                << "홍길동";
        // 2500 characters of two bytes are 5000 bytes, more than two records can hold, so the
        // reader has to join three pieces before it decodes them.
        QTest::newRow("long text over continue records")
            << 949u << QByteArray("Sheet1") << QByteArray("\xC8\xAB").repeated(2500) << "Sheet1"
            << QStringLiteral("홍").repeated(2500);
    }
    void olderFormat()
    {
        // Excel 95 files are still around, so they are read as well.
        QFETCH(unsigned, codePage);
        QFETCH(QByteArray, sheetName);
        QFETCH(QByteArray, label);
        QFETCH(QString, sheetText);
        QFETCH(QString, labelText);
        const QString path = m_folder.filePath(QStringLiteral("biff5.xls"));
        // Files of this version keep their stream under the name "Book", not "Workbook".
        QVERIFY(writeCompoundFile(path, "Book", biff5Stream(codePage, sheetName, label)));
        WorkbookReader reader;
        QString error;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.biffVersion(), 5);
        QCOMPARE(reader.sheetNames(), QStringList{sheetText});
        const auto sheet = reader.readSheet(0, &error);
        QVERIFY2(sheet, qPrintable(error));
        QCOMPARE(sheet->text(1, 1), labelText);
        QCOMPARE(sheet->text(2, 2), QStringLiteral("42"));
        // Cells stand in A1 and B2 only, so two rows are in use.
        QCOMPARE(sheet->usedRowCount(), 2);
    }

    // Strings of the string table across CONTINUE records, as other programs split them.
    void continuedStrings_data()
    {
        QTest::addColumn<QList<QByteArray>>("table");
        QTest::addColumn<QStringList>("strings");
        // Announces five characters of one byte each but holds only three. The missing two come in
        // the CONTINUE record, whose first byte sets the character width anew.
        const QByteArray abc = data16({5}) + '\0' + "abc";
        QTest::newRow("one-byte, then two-byte characters")
            << QList<QByteArray>{sstHead(1) + abc, '\x01' + wide(QStringLiteral("가나"))}
            << QStringList{QStringLiteral("abc가나")};
        // The other way round: one two-byte character, then a flag of 0 and three one-byte
        // characters make up the announced four.
        QTest::newRow("two-byte, then one-byte characters")
            << QList<QByteArray>{sstHead(1) + data16({4}) + '\x01' + wide(QStringLiteral("한")),
                                 '\0' + narrow("xyz")}
            << QStringList{QStringLiteral("한xyz")};
        // The record ends right after the string's flag byte, with no character read yet. The
        // CONTINUE still starts with a flag of its own, and a second string follows in the same
        // record.
        QTest::newRow("characters start in the next record")
            << QList<QByteArray>{sstHead(2) + data16({2}) + '\x01',
                                 '\x01' + wide(QStringLiteral("주소")) + data16({1}) + '\0' + "z"}
            << QStringList{QStringLiteral("주소"), QStringLiteral("z")};
        // Here the break falls between two strings, so the CONTINUE starts with the next string's
        // count and has no extra flag byte. A reader that always skipped one there would misread
        // the count.
        QTest::newRow("next string starts a record")
            << QList<QByteArray>{sstHead(2) + data16({2}) + '\0' + "ab",
                                 data16({1}) + '\x01' + wide(QStringLiteral("끝"))}
            << QStringList{QStringLiteral("ab"), QStringLiteral("끝")};
        // Flag 8 announces formatting runs: their number follows the flag, and the runs, two words
        // each, follow the characters. The second run is split between its words 1 and 6, and no
        // flag byte stands at the break because no characters continue there.
        QTest::newRow("formatting runs across records")
            << QList<QByteArray>{sstHead(2) + data16({3}) + '\x08' + data16({2}) + "red" + data16({0, 5, 1}),
                                 data16({6}) + data16({3}) + '\0' + "end"}
            << QStringList{QStringLiteral("red"), QStringLiteral("end")};
        // Flag 0x0D combines two-byte characters (1), phonetic data (4) and runs (8). One run and
        // 10 phonetic bytes are announced; 3 of those come in the first record and 7 in the next,
        // and the second string starts only after them.
        QTest::newRow("phonetic data across records")
            << QList<QByteArray>{sstHead(2) + data16({2}) + '\x0D' + data16({1}) + data32({10}) +
                                     wide(QStringLiteral("이름")) + data16({0, 0}) + "ext",
                                 QByteArray(7, 'p') + data16({1}) + '\0' + "q"}
            << QStringList{QStringLiteral("이름"), QStringLiteral("q")};
        // An empty CONTINUE has not even a flag byte. The reader must move on to the next one,
        // where the flag and the last two characters are.
        QTest::newRow("empty continue record")
            << QList<QByteArray>{sstHead(1) + data16({4}) + '\0' + "ab", QByteArray(), '\0' + narrow("cd")}
            << QStringList{QStringLiteral("abcd")};
    }
    void continuedStrings()
    {
        QFETCH(QList<QByteArray>, table);
        QFETCH(QStringList, strings);
        HandBook book;
        book.stringTable = table;
        // String i goes to row i with index i, so a string that is read too short or too long also
        // shows in the rows after it.
        for (int i = 0; i < strings.size(); ++i)
            book.cells.append({0x00FD, labelSst(unsigned(i), 0, std::uint32_t(i))});
        QString error;
        const auto sheet = readHandBook(book, m_folder.filePath(QStringLiteral("continued.xls")), error);
        QVERIFY2(sheet, qPrintable(error));
        for (int i = 0; i < strings.size(); ++i)
            QCOMPARE(sheet->text(i + 1, 1), strings[i]);
    }

    // Cells beyond what DIMENSIONS declares are read, and a far cell costs one cell, not a grid.
    void sheetSize_data()
    {
        QTest::addColumn<QByteArray>("dimensions");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("columnCount");
        // The sheet's size is the larger of what is declared and what is found. Here one row and
        // column are declared, but the cell in row 100, column 5 makes it 100 by 5.
        QTest::newRow("understated") << data32({0, 1}) + data16({0, 1, 0}) << 100 << 5 << 100 << 5;
        QTest::newRow("no cells declared") << data32({0, 0}) + data16({0, 0, 0}) << 3 << 2 << 3 << 2;
        // The largest row and column that the format allows. With one cell in that corner, a full
        // grid would need more than 16 million cells.
        QTest::newRow("last cell of the sheet")
            << data32({0, 65536}) + data16({0, 256, 0}) << 65536 << 256 << 65536 << 256;
        // The declared size counts even when only A1 is filled, so the result is 60000 by 200.
        QTest::newRow("overstated") << data32({0, 60000}) + data16({0, 200, 0}) << 1 << 1 << 60000 << 200;
    }
    void sheetSize()
    {
        QFETCH(QByteArray, dimensions);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, rowCount);
        QFETCH(int, columnCount);
        HandBook book;
        book.dimensions = dimensions;
        // The test counts from 1 and the record from 0. Row 65536 becomes 65535, which just fits
        // the 16-bit field.
        book.cells.append({0x0203, data16({unsigned(row - 1), unsigned(column - 1), 15}) + number(2.5)});
        QString error;
        const auto sheet = readHandBook(book, m_folder.filePath(QStringLiteral("size.xls")), error);
        QVERIFY2(sheet, qPrintable(error));
        QCOMPARE(sheet->text(row, column), QStringLiteral("2.5"));
        QCOMPARE(sheet->kind(row, column), CellKind::Number);
        QCOMPARE(sheet->rowCount, rowCount);
        QCOMPARE(sheet->columnCount, columnCount);
        QCOMPARE(sheet->cellCount(), 1);
        QCOMPARE(sheet->usedRowCount(), 1);
        // `rows` must behave like a full grid of rowCount by columnCount, although only one cell
        // is stored.
        QCOMPARE(sheet->rows.size(), rowCount);
        QCOMPARE(sheet->rows[row - 1].size(), columnCount);
        QCOMPARE(sheet->rows[row - 1][column - 1], QStringLiteral("2.5"));
    }

    // Cell records of every kind, as spreadsheet programs write them.
    void cellRecords()
    {
        HandBook book;
        book.stringTable = {sstHead(1) + data16({2}) + '\0' + "hi"};
        // The two low bits of an RK value say how to read the rest: 2 marks an integer and 1 a
        // division by 100. So 12345 with both set is 123.45, and -7 keeps its sign in the upper 30
        // bits.
        auto rk = [](std::uint32_t value) { return data32({value}); };
        // Rows and columns count from 0. MULRK and MULBLANK name the first column, then one entry
        // per cell, then the last column. A formula result ending in FF FF is not a number; its
        // first byte gives the kind (0 text, 1 boolean, 2 error, 3 empty text) and its third the
        // boolean or error code. A text result stands in the STRING record that follows, here with
        // a shared formula in between.
        book.cells = {
            {0x027E, data16({0, 0, 15}) + rk(100u << 2 | 0x02)},              // RK integer 100
            {0x027E, data16({0, 1, 15}) + rk(12345u << 2 | 0x03)},            // RK 123.45
            {0x027E, data16({0, 2, 15}) + rk(std::uint32_t(-7) << 2 | 0x02)}, // RK -7
            {0x00BD,
             data16({1, 1, 15}) + rk(1u << 2 | 2) + data16({15}) + rk(2u << 2 | 2) + data16({2})}, // MULRK
            {0x00BE, data16({2, 0, 15, 15, 15, 2})},                                               // MULBLANK
            {0x0201, data16({2, 5, 15})},                                                          // BLANK
            {0x0205, data16({3, 0, 15}) + QByteArray("\x01\x00", 2)},                              // TRUE
            {0x0205, data16({3, 1, 15}) + QByteArray("\x2A\x01", 2)},                              // #N/A
            {0x0204, data16({4, 0, 15, 3}) + '\x01' + wide(QStringLiteral("라벨"))}, // LABEL, two characters
            {0x00FD, labelSst(4, 1, 0)},
            // Formulas: a number, a text (with its STRING record), a boolean, an error, an empty text.
            {0x0006, data16({5, 0, 15}) + number(42) + data16({0}) + data32({0}) + data16({0})},
            {0x0006, data16({5, 1, 15}) + QByteArray("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) + data16({0}) +
                         data32({0}) + data16({0})},
            {0x04BC, QByteArray(10, '\0')}, // a shared formula between the formula and its text
            {0x0207, data16({3}) + '\0' + "abc"},
            {0x0006, data16({5, 2, 15}) + QByteArray("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8) + data16({0}) +
                         data32({0}) + data16({0})},
            {0x0006, data16({5, 3, 15}) + QByteArray("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8) + data16({0}) +
                         data32({0}) + data16({0})},
            {0x0006, data16({5, 4, 15}) + QByteArray("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8) + data16({0}) +
                         data32({0}) + data16({0})},
            {0x0203, data16({6, 0, 15}) + number(1)},
            {0x0203, data16({6, 0, 15}) + number(2)}, // a later record for the same cell wins
        };
        // Entry 8 is the LABEL record, and byte 6 of its data is the low byte of the count, after
        // row, column and XF. The index depends on the order above: a record inserted before the
        // LABEL means changing it.
        book.cells[8].second[6] = char(2); // LABEL's count is 2 characters
        QString error;
        const auto sheet = readHandBook(book, m_folder.filePath(QStringLiteral("cells.xls")), error);
        QVERIFY2(sheet, qPrintable(error));
        const QList<std::tuple<int, int, CellKind, QString>> expected = {
            {1, 1, CellKind::Number, "100"},   {1, 2, CellKind::Number, "123.45"},
            {1, 3, CellKind::Number, "-7"},    {2, 2, CellKind::Number, "1"},
            {2, 3, CellKind::Number, "2"},     {3, 1, CellKind::Empty, ""},
            {4, 1, CellKind::Boolean, "TRUE"}, {4, 2, CellKind::Error, "#N/A"},
            {5, 1, CellKind::Text, "라벨"},    {5, 2, CellKind::Text, "hi"},
            {6, 1, CellKind::Number, "42"},    {6, 2, CellKind::Text, "abc"},
            {6, 3, CellKind::Boolean, "TRUE"}, {6, 4, CellKind::Error, "#DIV/0!"},
            {6, 5, CellKind::Empty, ""},       {7, 1, CellKind::Number, "2"},
        };
        for (const auto &[row, column, kind, text] : expected) {
            QCOMPARE(sheet->kind(row, column), kind);
            QCOMPARE(sheet->text(row, column), text);
        }
        // Of the 16 entries above, C1's blank-formatted neighbours in row 3 and the formula with
        // an empty text do not count as filled cells, which leaves 14.
        QCOMPARE(sheet->cellCount(), 14);
        QCOMPARE(sheet->columnCount, 6); // the blank in F3 belongs to the grid
        // A boolean also carries its value as a number, 1 for TRUE.
        QCOMPARE(sheet->cell(4, 1).number, 1.0);
    }

    // Numbers shown with date and time formats read as dates; other formats stay numbers.
    void dateFormats_data()
    {
        QTest::addColumn<int>("builtIn"); // format id when `format` is empty
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("dates1904");
        QTest::addColumn<double>("serial");
        QTest::addColumn<CellKind>("kind");
        QTest::addColumn<QString>("text");
        // Puts the columns in a readable order and lets the rows leave out dates1904. The id is
        // the format of the cell in both cases; with a text it also becomes the id of a FORMAT
        // record.
        auto row = [](const char *tag, int id, const QString &format, double serial, CellKind kind,
                      const QString &text, bool dates1904 = false) {
            QTest::newRow(tag) << id << format << dates1904 << serial << kind << text;
        };
        row("built-in date", 14, {}, 45356, CellKind::Date, "2024-03-05");
        row("built-in date and time", 22, {}, 45356.5, CellKind::Date, "2024-03-05 12:00:00");
        // A serial counts days, so 0.75 is 18 hours. Below 1 with a time format, only the time is
        // shown.
        row("built-in time", 20, {}, 0.75, CellKind::Date, "18:00:00");
        // Elapsed time is not wrapped at 24 hours: 1.5 days give 36:00:00, not noon of the next
        // day.
        row("built-in elapsed time", 46, {}, 1.5, CellKind::Date, "36:00:00");
        row("built-in Korean date", 31, {}, 45356, CellKind::Date, "2024-03-05");
        row("built-in percent", 10, {}, 0.5, CellKind::Number, "0.5");
        row("Korean date", 164, "yyyy\"년\" m\"월\" d\"일\"", 45356, CellKind::Date, "2024-03-05");
        row("locale and date", 164, "[$-412]yyyy-mm-dd;@", 45356, CellKind::Date, "2024-03-05");
        row("day and month name", 164, "d-mmm", 45356, CellKind::Date, "2024-03-05");
        // 90 seconds as a fraction of a day. In this format the m's mean minutes, yet the text
        // still comes out with hours.
        row("minutes and seconds", 164, "mm:ss", 90.0 / 86400, CellKind::Date, "00:01:30");
        row("elapsed hours", 164, "[h]:mm", 1.25, CellKind::Date, "30:00:00");
        row("twelve-hour clock", 164, "h:mm AM/PM", 0.5, CellKind::Date, "12:00:00");
        // The text does not follow the cell's format in detail: a format that shows only the month
        // still gives the whole date.
        row("month alone", 164, "mmmm", 45356, CellKind::Date, "2024-03-05");
        // The next rows hold letters such as d in quotes, behind a backslash or in a colour name.
        // They are not date codes, so the cells must stay numbers.
        row("letters in quotes", 164, "0.00\" days\"", 2.5, CellKind::Number, "2.5");
        row("escaped letters", 164, "0\\d", 3, CellKind::Number, "3");
        row("colours", 164, "[Red]0.00;[Blue]-0.00", -1.5, CellKind::Number, "-1.5");
        row("scientific", 164, "0.00E+00", 12345, CellKind::Number, "12345");
        row("general", 164, "General", 7, CellKind::Number, "7");
        // In the 1904 system day 0 is 1 January 1904, while in the default system day 1 is 1
        // January 1900.
        row("1904 system", 14, {}, 0, CellKind::Date, "1904-01-01", true);
        row("1900 first day", 14, {}, 1, CellKind::Date, "1900-01-01");
        row("1900 before the leap day", 14, {}, 59, CellKind::Date, "1900-02-28");
        // The 1900 system counts a 29 February that the real calendar did not have. Day 60 must
        // give that date as text, and only from 61 on do serials and calendar agree.
        row("1900 leap day", 14, {}, 60, CellKind::Date, "1900-02-29");
        row("1900 after the leap day", 14, {}, 61, CellKind::Date, "1900-03-01");
        // Past the last date of the year 9999 there is no date to show. The cell keeps the kind
        // Date but its text is the plain number.
        row("beyond 9999", 14, {}, 3e6, CellKind::Date, "3000000");
    }
    void dateFormats()
    {
        QFETCH(int, builtIn);
        QFETCH(QString, format);
        QFETCH(bool, dates1904);
        QFETCH(double, serial);
        QFETCH(CellKind, kind);
        QFETCH(QString, text);
        HandBook book;
        book.dates1904 = dates1904;
        // Built-in formats have no FORMAT record; their id in the XF is enough.
        if (!format.isEmpty())
            book.formats.append({unsigned(builtIn), format});
        book.cellFormats = {unsigned(builtIn)};
        // XF 16 is the first one after the sixteen plain ones, so it carries the format under
        // test.
        book.cells.append({0x0203, data16({0, 0, 16}) + number(serial)});
        QString error;
        const auto sheet = readHandBook(book, m_folder.filePath(QStringLiteral("dates.xls")), error);
        QVERIFY2(sheet, qPrintable(error));
        QCOMPARE(sheet->kind(1, 1), kind);
        QCOMPARE(sheet->text(1, 1), text);
        // The serial stays available unchanged, whatever the text shows.
        QCOMPARE(sheet->cell(1, 1).number, serial);
    }

    // Damaged records: refused with the sheet and the reason, never a partial sheet.
    void damagedRecords_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("messagePart");
        const QList<QByteArray> goodTable{sstHead(2) + data16({2}) + '\0' + "ab" + data16({1}) + '\0' + "c"};
        // Without a table of its own, a book gets the good one with the two strings "ab" and "c",
        // so that only its cell records are at fault.
        auto book = [&](QList<std::pair<std::uint16_t, QByteArray>> cells, QList<QByteArray> table = {}) {
            HandBook b;
            b.stringTable = table.isEmpty() ? goodTable : table;
            b.cells = cells;
            return b.stream();
        };
        const QByteArray good = book({{0x00FD, labelSst(0, 0, 1)}, {0x0203, data16({1, 0, 15}) + number(3)}});
        // The stream ends with a NUMBER record of 18 bytes and an EOF of 4. Taking 10 off leaves
        // 12 bytes of the NUMBER record, and taking 6 off leaves 16, so both cuts hit the same
        // record.
        QTest::newRow("stream cut inside the sheet") << good.left(good.size() - 10) << "시트1";
        QTest::newRow("stream cut inside a record") << good.left(good.size() - 6) << "파일 끝을 넘습니다";
        QByteArray longer = good;
        // Steps back over the EOF (4 bytes) and the NUMBER record (18) and then 2 forward to the
        // low byte of its length, which changes from 14 to 64.
        longer[good.size() - 4 - 18 + 2] = char(0x40); // the NUMBER record claims more than is there
        QTest::newRow("record longer than the stream") << longer << "시트1";
        QTest::newRow("number record too short") << book({{0x0203, data16({0, 0, 15, 0})}}) << "길이";
        QTest::newRow("label record too short") << book({{0x0204, data16({0, 0})}}) << "길이";
        QTest::newRow("label longer than its record")
            << book({{0x0204, data16({0, 0, 15, 50}) + '\0' + "abc"}}) << "레코드 끝을 넘습니다";
        // The good table has the strings 0 and 1, so 2 is the first index past it.
        QTest::newRow("string index past the table") << book({{0x00FD, labelSst(0, 0, 2)}}) << "문자열 번호";
        QTest::newRow("table announces more strings")
            << book({}, {sstHead(3) + data16({2}) + '\0' + "ab" + data16({1}) + '\0' + "c"}) << "문자열 표";
        QTest::newRow("table announces a million strings")
            << book({}, {sstHead(1000000) + data16({2}) + '\0' + "ab"}) << "문자열 표";
        // Ten characters are announced, but the two records hold only three and two.
        QTest::newRow("string past the last continue")
            << book({}, {sstHead(1) + data16({10}) + '\0' + "abc", '\0' + narrow("de")}) << "문자열 표";
        // One two-byte character and a single odd byte: a character may not be split between
        // records, so the table must be refused and not read shifted by a byte.
        QTest::newRow("half a character before a continue")
            << book({}, {sstHead(1) + data16({3}) + '\x01' + wide(QStringLiteral("가")) + "x",
                         '\x01' + wide(QStringLiteral("나다"))})
            << "문자열 표";
        QTest::newRow("runs past the table")
            << book({}, {sstHead(1) + data16({1}) + '\x08' + data16({500}) + "a"}) << "서식";
        // Two values from column 0 end in column 1, but the record says 5. Its length and its
        // columns contradict each other.
        QTest::newRow("multiple numbers with a wrong last column")
            << book({{0x00BD, data16({0, 0, 15}) + data32({2}) + data16({15}) + data32({2}) + data16({5})}})
            << "길이";
        QTest::newRow("multiple blanks of odd length")
            << book({{0x00BE, data16({0, 0, 15}) + '\0' + data16({0})}}) << "길이";
        // A sheet has 256 columns, with the last index 255.
        QTest::newRow("column beyond IV") << book({{0x0203, data16({0, 300, 15}) + number(1)}}) << "범위";
        // The formula's result says that a text follows, but the next record is a NUMBER.
        QTest::newRow("formula text without its result")
            << book({{0x0006, data16({0, 0, 15}) + QByteArray("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) +
                                  data16({0}) + data32({0}) + data16({0})},
                     {0x0203, data16({1, 0, 15}) + number(3)}})
            << "STRING";
        // An expression of 40 bytes is announced where the record already ends.
        QTest::newRow("formula expression past its record")
            << book({{0x0006, data16({0, 0, 15}) + number(1) + data16({0}) + data32({0}) + data16({40})}})
            << "길이";
        QByteArray farSheet = good;
        for (qsizetype at = 0; at + 4 <= farSheet.size();) { // point the sheet past the stream
            if (uchar(farSheet[at]) == 0x85 && farSheet[at + 1] == 0) {
                // Sets the highest byte of the sheet's offset, which moves it about two thousand
                // million bytes forward, far past the end.
                farSheet[at + 4 + 3] = char(0x7F);
                break;
            }
            at += 4 + (uchar(farSheet[at + 2]) | uchar(farSheet[at + 3]) << 8);
        }
        QTest::newRow("sheet outside the stream") << farSheet << "BOF";
        // A length two bytes too long makes the next header's length read as an EOF record: the
        // sheet must not end there as if it were whole.
        QList<std::pair<std::uint16_t, QByteArray>> rows;
        // Rows alternate between the two strings, and a NUMBER closes the list. The many equal
        // records give the changed lengths below something to run into.
        for (unsigned row = 0; row < 40; ++row)
            rows.append({0x00FD, labelSst(row, 0, row % 2)});
        rows.append({0x0203, data16({40, 0, 15}) + number(3)});
        // 12 instead of 10: the reader then takes the type of the next record as data and its
        // length, 10, as a type, which is the number of EOF.
        QTest::newRow("cell record two bytes too long")
            << withRecordLength(book(rows), 0x00FD, 5, 12) << "시트1";
        QTest::newRow("number record two bytes too long")
            << withRecordLength(book({{0x0203, data16({0, 0, 15}) + number(1)}, {0x00FD, labelSst(1, 0, 0)},
                                      {0x00FD, labelSst(2, 0, 1)}}),
                                0x0203, 0, 16)
            << "시트1";
        // 8 instead of 10 leaves the last two bytes of the string index behind, where the next
        // header is expected.
        QTest::newRow("cell record two bytes too short")
            << withRecordLength(book(rows), 0x00FD, 5, 8) << "시트1";
        // Sheet entries that share a sheet would read it once each.
        HandBook shared;
        shared.stringTable = goodTable;
        shared.cells = rows;
        shared.entries = {0, 0, 0};
        QTest::newRow("three entries for one sheet") << shared.stream() << "같은 위치";
        // The second entry points at a cell record in the middle of the sheet, where a BOF should
        // be.
        shared.entries = {0, 10};
        QTest::newRow("a sheet starting inside another") << shared.stream() << "시트1";
        // Drops the first BOF, which takes 20 bytes with its header, so the stream starts with an
        // XF record.
        QTest::newRow("no globals start") << good.mid(20) << "BOF";
    }
    void damagedRecords()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, messagePart);
        const QString path = m_folder.filePath(QStringLiteral("damaged-record.xls"));
        QVERIFY(writeCompoundFile(path, "Workbook", stream));
        WorkbookReader reader;
        QString error;
        // Damage must show when the file is opened, not later in readSheet. A workbook that opens
        // is one whose sheets can be read.
        QVERIFY(!reader.open(path, &error));
        QVERIFY2(error.contains(messagePart), qPrintable(error));
        QVERIFY(!reader.isOpen());
    }

    // A file with both streams: the Excel 5 copy is read only when there is no Excel 97 stream.
    void dualStreamFiles_data()
    {
        QTest::addColumn<bool>("damageWorkbook");
        QTest::newRow("whole") << false;
        QTest::newRow("excel 97 stream damaged") << true;
    }
    void dualStreamFiles()
    {
        QFETCH(bool, damageWorkbook);
        HandBook book;
        book.stringTable = {sstHead(1) + data16({3}) + '\x01' + wide(QStringLiteral("홍길동"))};
        // 400 records of 14 bytes make 5600. Streams under 4096 bytes are kept together in a
        // shared small stream, where the change to the directory entry below would not work the
        // same way.
        for (unsigned row = 0; row < 400; ++row) // beyond the small-stream size, in full sectors
            book.cells.append({0x00FD, labelSst(row, 0, 0)});
        const QString path = m_folder.filePath(QStringLiteral("dual.xls"));
        // The older copy has other text in its cell, so the value read at the end shows which
        // stream was used.
        QVERIFY(writeCompoundFile(path, {{"Workbook", book.stream()},
                                         {"Book", biff5Stream(1252, "Sheet1", "???")}}));
        if (damageWorkbook) {
            // The stream's directory entry claims more bytes than the file has: the container
            // leaves such a stream out of its list.
            QByteArray bytes = test::readFile(path);
            // Names in the container's directory are stored as two-byte characters at the start of
            // entries of 128 bytes. The check below for a multiple of 128 makes sure that the hit
            // is such an entry and not the same text in some stream.
            const qsizetype entry = bytes.indexOf(wide(QStringLiteral("Workbook")));
            QVERIFY(entry > 0 && entry % 128 == 0);
            // The stream's size stands 120 bytes into the entry, low byte first. FF FF FF 7F makes
            // it 2147483647 bytes.
            for (int k = 0; k < 4; ++k)
                bytes[entry + 120 + k] = char(k == 3 ? 0x7F : 0xFF);
            QVERIFY(test::writeFile(path, bytes));
        }
        WorkbookReader reader;
        QString error;
        if (damageWorkbook) {
            // The older copy is whole, but reading it without a word would show other content. The
            // damaged stream must be reported instead.
            QVERIFY(!reader.open(path, &error));
            QVERIFY2(error.contains(QStringLiteral("손상")), qPrintable(error));
            return;
        }
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.biffVersion(), 8);
        QCOMPARE(reader.readSheet(0)->text(1, 1), QStringLiteral("홍길동"));
    }

    void damagedFilesNeverCrash()
    {
        // Bytes changed at random all over a good file: every outcome is a result or a message.
        const QString path = m_folder.filePath(QStringLiteral("damaged.xls"));
        // With the fixed seed, the same files are damaged in the same way on each run, so a
        // failing round can be repeated.
        QRandomGenerator generator(1234);
        int opened = 0;
        for (int round = 0; round < 60; ++round) {
            QByteArray bytes = m_valid;
            // Runs from 1 to 20 changes and starts again, so light and heavy damage alternate.
            const int changes = 1 + round % 20;
            for (int i = 0; i < changes; ++i)
                bytes[generator.bounded(int(bytes.size()))] = char(generator.bounded(256));
            QVERIFY(test::writeFile(path, bytes));
            WorkbookReader reader;
            QString error;
            if (!reader.open(path, &error)) {
                QVERIFY(!error.isEmpty());
                continue;
            }
            ++opened;
            for (int sheet = 0; sheet < reader.sheetCount(); ++sheet) {
                // A message left from an earlier sheet would satisfy the check below without this.
                error.clear();
                const auto content = reader.readSheet(sheet, &error);
                QVERIFY(content || !error.isEmpty());
            }
        }
        QVERIFY(opened > 0); // small changes mostly hit cell text, which still reads
    }

    void mutationsNeverCrash()
    {
        // A workbook that LibreOffice wrote, damaged where it hurts: record lengths and types,
        // counts and lengths inside records, bytes anywhere, cuts. Every outcome is a workbook or
        // a message, never a crash or a hang.
        const QByteArray original =
            readStream(test::fixture(QStringLiteral("xls/compact-libreoffice.xls")), "Workbook");
        QVERIFY(original.size() > 10000);
        // Positions of the record headers in the undamaged stream. They stay valid in the copies
        // because changes overwrite bytes or cut the end, and never insert any.
        QList<qsizetype> headers;
        for (qsizetype at = 0; at + 4 <= original.size();) {
            headers << at;
            at += 4 + (uchar(original[at + 2]) | uchar(original[at + 3]) << 8);
        }
        const QString path = m_folder.filePath(QStringLiteral("mutated.xls"));
        QRandomGenerator generator(20240305);
        int opened = 0, refused = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes = original;
            const int changes = 1 + round % 4;
            for (int i = 0; i < changes; ++i) {
                const qsizetype header = headers[generator.bounded(int(headers.size()))];
                // This also makes sure that at least 4 bytes are left, so the random positions
                // below always have a range to choose from.
                if (header + 4 > bytes.size())
                    continue; // an earlier change of this round cut the stream before it
                // Read from the damaged copy, so it may be a length that an earlier change of this
                // round made up. Case 2 therefore checks it against the end of the stream.
                const int length = uchar(bytes[header + 2]) | uchar(bytes[header + 3]) << 8;
                switch (generator.bounded(5)) {
                case 0: // the record's length
                    bytes[header + 2 + generator.bounded(2)] = char(generator.bounded(256));
                    break;
                case 1: // the record's type
                    bytes[header + generator.bounded(2)] = char(generator.bounded(256));
                    break;
                case 2: // a count or position near the start of the record
                    if (length > 0 && header + 4 + length <= bytes.size())
                        bytes[header + 4 + generator.bounded(std::min(length, 16))] =
                            char(generator.bounded(256));
                    break;
                case 3: // anywhere
                    bytes[generator.bounded(int(bytes.size()))] = char(generator.bounded(256));
                    break;
                default: // cut short
                    bytes.truncate(generator.bounded(int(bytes.size())));
                    break;
                }
            }
            // The damaged stream goes into a new, whole container, so the damage reaches the
            // record reader and is not stopped by the container.
            QVERIFY(writeCompoundFile(path, "Workbook", bytes));
            WorkbookReader reader;
            QString error;
            if (reader.open(path, &error)) {
                ++opened;
                for (int sheet = 0; sheet < reader.sheetCount(); ++sheet) {
                    const auto content = reader.readSheet(sheet, &error);
                    // Stricter than the test above: once a workbook opens, each of its sheets must
                    // be readable.
                    QVERIFY(content);
                    // The limits keep 3000 rounds quick even when a damaged size claims a huge
                    // sheet. The texts are not compared; fetching them must just not fail.
                    for (int row = 1; row <= std::min(content->rowCount, 50); ++row)
                        for (int column = 1; column <= std::min(content->columnCount, 20); ++column)
                            content->text(row, column);
                }
            } else {
                QVERIFY(!error.isEmpty());
                ++refused;
            }
        }
        // Both outcomes have to occur. If all rounds were refused, or none, the changes would no
        // longer test what they are meant to.
        QVERIFY(opened > 0);
        QVERIFY(refused > 0);
    }

    void reopenAndClose()
    {
        const QString path = m_folder.filePath(QStringLiteral("good.xls"));
        QVERIFY(test::writeFile(path, m_valid));
        WorkbookReader reader;
        QString error;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QVERIFY2(reader.open(path, &error), qPrintable(error)); // a second open replaces the first
        const auto sheet = reader.readSheet(0, &error);
        QVERIFY2(sheet, qPrintable(error));
        QCOMPARE(sheet->rowCount, 200);
        QCOMPARE(sheet->columnCount, 12);
        QCOMPARE(sheet->text(200, 12), QStringLiteral("200-12 연락처"));
        reader.close();
        QVERIFY(!reader.isOpen());
        // After close() the reader gives no content, even though it read this sheet before.
        QVERIFY(!reader.readSheet(0, &error));
    }
};

// Runs the tests with a plain core application, so no display is needed. The .moc include below is
// there because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
