// The workbook reader on files it should refuse with a message, and on older formats built by hand.

#include "xls/reader.h"
#include "xls/workbook.h"

#include "testsupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

using namespace hv;
using namespace hv::xls;

namespace {

class Records {
public:
    Records &add(std::uint16_t type, const QByteArray &data)
    {
        u16(m_bytes, type);
        u16(m_bytes, std::uint16_t(data.size()));
        m_bytes += data;
        return *this;
    }
    QByteArray &bytes() { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

    static void u16(QByteArray &out, unsigned v)
    {
        out += char(v & 0xFF);
        out += char(v >> 8 & 0xFF);
    }
    static void u32(QByteArray &out, std::uint32_t v)
    {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    }

private:
    QByteArray m_bytes;
};

QByteArray data16(std::initializer_list<unsigned> values)
{
    QByteArray out;
    for (unsigned v : values)
        Records::u16(out, v);
    return out;
}

bool writeCompoundFile(const QString &path, const char *streamName, const QByteArray &stream)
{
    gsf_init();
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!sink)
        return false;
    GsfOutfile *container = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput *child = gsf_outfile_new_child(container, streamName, FALSE);
    bool ok =
        gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
    ok = gsf_output_close(child) && ok;
    g_object_unref(child);
    ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
    g_object_unref(container);
    return ok;
}

// An Excel 95 (BIFF5) workbook: one sheet with 8-bit texts in the given code page and a number.
QByteArray biff5Stream(unsigned codePage, const QByteArray &sheetName, const QByteArray &label)
{
    const QByteArray bof = data16({0x0500, 0x0005, 0x0DBB, 0x07CC});
    Records globals;
    globals.add(0x0809, bof).add(0x0042, data16({codePage}));
    for (int i = 0; i < 5; ++i) { // fonts
        QByteArray font = data16({200, 0, 0x7FFF, 400, 0}) + QByteArray("\0\0\0\0", 4);
        font += char(5);
        font += "Arial";
        globals.add(0x0031, font);
    }
    for (int i = 0; i < 16; ++i) { // XFs: 15 style XFs and the cell XF
        QByteArray xf = data16({0, 0, i < 15 ? 0xFFF5u : 0x0001u, 0x20, 0x20C0, 0, 0, 0});
        globals.add(0x00E0, xf);
    }
    const qsizetype offsetAt = globals.size() + 4;
    QByteArray sheet = QByteArray(4, '\0') + data16({0});
    sheet += char(sheetName.size());
    sheet += sheetName;
    globals.add(0x0085, sheet).add(0x000A, {});

    Records cells;
    cells.add(0x0809, data16({0x0500, 0x0010, 0x0DBB, 0x07CC}));
    cells.add(0x0200, data16({0, 2, 0, 2, 0}));
    QByteArray text = data16({0, 0, 15, unsigned(label.size())}) + label;
    cells.add(0x0204, text);
    QByteArray number = data16({1, 1, 15});
    const double value = 42;
    number.append(reinterpret_cast<const char *>(&value), 8);
    cells.add(0x0203, number);
    cells.add(0x000A, {});

    QByteArray stream = globals.bytes();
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
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const unsigned type = uchar(stream[at]) | uchar(stream[at + 1]) << 8;
        const unsigned length = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
        if (type == 0x0085) {
            std::uint32_t offset = 0;
            for (int k = 0; k < 4; ++k)
                offset |= std::uint32_t(uchar(stream[at + 4 + k])) << (8 * k);
            offset += std::uint32_t(record.size());
            for (int k = 0; k < 4; ++k)
                stream[at + 4 + k] = char(offset >> (8 * k));
        }
        if (type == 0x000A)
            break;
        at += 4 + length;
    }
    return stream;
}

QByteArray validWorkbook()
{
    Workbook book;
    Sheet *sheet = book.addSheet(QStringLiteral("주소록"));
    for (int row = 1; row <= 200; ++row)
        for (int column = 1; column <= 12; ++column)
            sheet->cell(row, column).setValue(QStringLiteral("%1-%2 연락처").arg(row).arg(column));
    const QString path = QDir::temp().filePath(
        QStringLiteral("hv-reader-valid-%1.xls").arg(QCoreApplication::applicationPid()));
    QByteArray bytes;
    if (book.save(path))
        bytes = test::readFile(path);
    QFile::remove(path);
    return bytes;
}

} // namespace

class TestReader : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;
    QByteArray m_valid;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_valid = validWorkbook();
        QVERIFY(m_valid.size() > 10000);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("messagePart");
        QByteArray random(8192, '\0');
        QRandomGenerator generator(42);
        for (char &c : random)
            c = char(generator.bounded(256));
        QTest::newRow("empty") << QByteArray() << "비어 있습니다";
        QTest::newRow("text") << QByteArray("이름,핸드폰\r\n홍길동,01012345678\r\n")
                              << "엑셀 통합 문서가 아닙니다";
        QTest::newRow("random bytes") << random << "엑셀 통합 문서가 아닙니다";
        QTest::newRow("newer format")
            << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + random.left(500) << ".xlsx";
        QTest::newRow("excel 4") << QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00", 8) << "Excel 2, 3 또는 4";
        QTest::newRow("compound signature only") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "";
        QTest::newRow("cut in half") << m_valid.left(m_valid.size() / 2) << "";
        QTest::newRow("cut after the header") << m_valid.left(600) << "";
        QTest::newRow("encrypted") << QByteArray() << "암호";      // built in the test body
        QTest::newRow("no workbook stream") << QByteArray() << ""; // built in the test body
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, messagePart);
        const QString path = m_folder.filePath(QStringLiteral("refused.xls"));
        QFile::remove(path);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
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
        QVERIFY(!reader.isOpen());
        QVERIFY(reader.sheetNames().isEmpty());
        QVERIFY(!reader.readSheet(0, &error));
    }

    void missingPaths()
    {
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
        QTest::newRow("western") << 1252u << QByteArray("Sheet1") << QByteArray("caf\xE9") << "Sheet1"
                                 << "café";
        QTest::newRow("korean") << 949u << QByteArray("\xC1\xD6\xBC\xD2\xB7\xCF") // 주소록
                                << QByteArray("\xC8\xAB\xB1\xE6\xB5\xBF")         // 홍길동
                                << "주소록"
                                << "홍길동";
    }
    void olderFormat()
    {
        // Excel 95 files are still around; what FreeXL reads of them we accept.
        QFETCH(unsigned, codePage);
        QFETCH(QByteArray, sheetName);
        QFETCH(QByteArray, label);
        QFETCH(QString, sheetText);
        QFETCH(QString, labelText);
        const QString path = m_folder.filePath(QStringLiteral("biff5.xls"));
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
        QCOMPARE(sheet->usedRowCount(), 2);
    }

    void damagedFilesNeverCrash()
    {
        // Bytes changed at random all over a good file: every outcome is a result or a message.
        const QString path = m_folder.filePath(QStringLiteral("damaged.xls"));
        QRandomGenerator generator(1234);
        int opened = 0;
        for (int round = 0; round < 60; ++round) {
            QByteArray bytes = m_valid;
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
                error.clear();
                const auto content = reader.readSheet(sheet, &error);
                QVERIFY(content || !error.isEmpty());
            }
        }
        QVERIFY(opened > 0); // small changes mostly hit cell text, which still reads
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
        QVERIFY(!reader.readSheet(0, &error));
    }
};

QTEST_GUILESS_MAIN(TestReader)
#include "test_reader.moc"
