// Contact workbooks: the exported sheet's layout, the import's rules, and real files both ways
// (our own export read back, and a workbook that Gnumeric made from a CSV file).
#include "addressbook/data.h"
#include "addressbook/xlstransfer.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include "gnumericfile.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::addressbook;

namespace {

// Every import here gets this fixed time instead of the clock, so the stamped creation time can be
// compared exactly. It differs from the 2020 date that person() sets, which lets a test tell a
// record the import touched from one it left alone.
const QDateTime ImportTime(QDate(2026, 3, 5), QTime(14, 10));

// Numbers are given as bare digits, the form the import is expected to store; dashes appear only
// in the exported sheet. Fields not named here keep the defaults of TPersonRec.
TPersonRec person(const QString &id, const QString &name, const QString &mobile = {},
                  const QString &phone1 = {})
{
    TPersonRec p;
    p.id = id;
    p.name = name;
    p.mobile = mobile;
    p.phone1 = phone1;
    // exportLayout() expects exactly this moment as the text "2020.01.02 03:04" in column 12.
    p.created = ToDateValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    return p;
}

// Tests depend on the details of this list: the owner's record is at index 0, the ids me00002 to
// me00004 are taken so the next new contact must be me00005, and the order differs from name order
// so that the export has something to sort.
TPersonList sampleContacts()
{
    TPersonList list;
    list.append(person(OwnRecordId, OwnRecordName, QStringLiteral("01099998888")));
    TPersonRec kim = person(QStringLiteral("me00002"), QStringLiteral("김철수"),
                            QStringLiteral("01012345678"), QStringLiteral("0212345678"));
    kim.email = QStringLiteral("kim@example.com");
    // The bar in the address must come through the export and the import as it stands.
    kim.homepage = QStringLiteral("http://kim.example.com/a|b");
    kim.address = QStringLiteral("서울 중구 태평로 1");
    kim.title = QStringLiteral("과장");
    kim.office = QStringLiteral("한빛상사");
    kim.info = QStringLiteral("대학 동기");
    kim.fax = QStringLiteral("0311234567");
    // The sheet has no column for coordinates, so these values show whether an update keeps them:
    // a failed lookup must leave 500 in place, while a contact made anew from the sheet ends up
    // with 0.
    kim.x = 500;
    kim.y = 1100;
    list.append(kim);
    TPersonRec alice = person(QStringLiteral("me00003"), QStringLiteral("alice"), QString(), QString());
    // With no mobile number, this record can't be recognised by one when its own export is read
    // back, yet that import must update it and not add a second alice.
    alice.phone1 = QStringLiteral("0421234567");
    alice.phone2 = QStringLiteral("0421234568");
    list.append(alice);
    // The capital letter matters: a plain byte comparison would put Bob before alice, and
    // exportLayout() expects alice first.
    list.append(person(QStringLiteral("me00004"), QStringLiteral("Bob"), QStringLiteral("01055556666")));
    return list;
}

// A sheet in the layout, rows as given (row 1 first), written to a workbook and read back as the
// import reads it. Every row's last cell holds a blank so that the sheet is `columns` wide.
xls::SheetContent sheetOf(const QList<QStringList> &rows, int columns = ContactSheetColumns)
{
    // One directory serves all calls and lasts until the program ends; the counter gives each call
    // its own file name, so no call overwrites an earlier sheet.
    static QTemporaryDir dir;
    static int files = 0;
    xls::Workbook book;
    xls::Sheet *sheet = book.addSheet(QStringLiteral("주소록"));
    for (int r = 0; r < rows.size(); ++r) {
        // Empty strings create no cell at all, and the indexes shift by one because sheet rows and
        // columns count from 1.
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                sheet->cell(r + 1, c + 1).setString(rows[r][c]);
        // The import judges a sheet by its width, so a short row needs something in the last
        // column. With 12 columns, a row of name and mobile fills cells 1, 2 and 12. An empty row
        // gets its blank too, so it still exists in the file.
        if (rows[r].size() < columns || rows[r].value(columns - 1).isEmpty())
            sheet->cell(r + 1, columns).setString(QStringLiteral(" "));
    }
    const QString path = dir.filePath(QStringLiteral("sheet%1.xls").arg(++files));
    xls::WorkbookReader reader;
    // Nothing is asserted here: a failed save or open reaches the calling test as empty content.
    if (!book.save(path) || !reader.open(path))
        return {};
    return reader.readSheet(0).value_or(xls::SheetContent());
}

// Serves both as the expected first row of an export and as input for imports, so the order
// matters: the title of column c is at index c - 1.
QStringList titleRow()
{
    return {QStringLiteral("이름"),      QStringLiteral("핸드폰"),   QStringLiteral("전화번호1"),
            QStringLiteral("전화번호2"), QStringLiteral("팩스번호"), QStringLiteral("이메일"),
            QStringLiteral("홈페이지"),  QStringLiteral("주소"),     QStringLiteral("직위"),
            QStringLiteral("회사"),      QStringLiteral("(s)He is"), QStringLiteral("등록일")};
}

// Contacts without their creation times, for comparing after an import.
QList<TPersonRec> withoutCreated(const TPersonList &list)
{
    // An import stamps the records it updates with the import time, so a full comparison would
    // fail on that field alone. The loop works on copies and leaves the caller's list as it was.
    QList<TPersonRec> out;
    for (TPersonRec p : list) {
        p.created = 0;
        out << p;
    }
    return out;
}

// A workbook that Gnumeric makes from CSV text; empty when the conversion failed.
QString workbookFromCsv(const QTemporaryDir &dir, const QByteArray &csvText)
{
    const QString csv = dir.filePath(QStringLiteral("contacts.csv"));
    const QString xls = dir.filePath(QStringLiteral("contacts.xls"));
    if (!test::writeFile(csv, csvText))
        return {};
    QProcess convert;
    // The encoding is named because the text is UTF-8 with Korean in it. The arguments go as a
    // list without a shell, so paths need no quoting.
    convert.start(test::ssconvertPath(), {QStringLiteral("--import-encoding=UTF-8"), csv, xls});
    // Success is judged by the output file being there, not by the exit code. A converter that
    // can't start also ends up here, since waitForFinished() then returns false.
    if (!convert.waitForFinished(60000) || !QFileInfo::exists(xls)) {
        qWarning("%s", convert.readAllStandardError().constData());
        return {};
    }
    return xls;
}

// A geocoder that finds nothing, for tests that aren't about places. Its empty result leaves the
// coordinates of an updated contact unchanged.
GeoPosition noPlace(const QString &)
{
    return {};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. The tests build their own contacts and counter, so
// they don't depend on the order they run in.
class TestXlsTransfer : public QObject {
    Q_OBJECT
private slots:
    void exportLayout();
    void exportFramesSingleContact();
    void importRules_data();
    void importRules();
    void importFromTheBottomUp();
    void importGeocodes();
    void importRefusesOtherLayouts_data();
    void importRefusesOtherLayouts();
    void exportedFileImportsUnchanged();
    void importsGnumericWorkbook();
    void refusesGnumericWorkbookOfThirteenColumns();
    void unreadableFileIsNotRecognised();
};

// Checks the sheet in memory, without saving it. The four contacts take rows 2 to 5 under the
// titles: alice, Bob, 김철수 and the owner's 나.
void TestXlsTransfer::exportLayout()
{
    xls::Workbook book;
    int progressCalls = 0;
    // The two arguments of the callback are ignored; the test asks only that progress is reported
    // at least once.
    BuildContactSheet(book, sampleContacts(), [&](int, int) { ++progressCalls; });
    QVERIFY(!book.hasError());
    xls::Sheet *sheet = book.sheet(0);
    QCOMPARE(sheet->name(), QStringLiteral("주소록"));
    // findCell() gives null where no cell was made, which reads as an empty string here, so the
    // check for the missing mobile needs no special case.
    auto text = [&](int row, int column) {
        const xls::Cell *cell = sheet->findCell(row, column);
        return cell ? cell->value.text : QString();
    };
    for (int c = 1; c <= 12; ++c)
        QCOMPARE(text(1, c), titleRow()[c - 1]);
    // Sorted by name without regard to ASCII case; CP949 Hangul after Latin.
    QCOMPARE(text(2, 1), QStringLiteral("alice"));
    QCOMPARE(text(3, 1), QStringLiteral("Bob"));
    QCOMPARE(text(4, 1), QStringLiteral("김철수"));
    QCOMPARE(text(5, 1), QStringLiteral("나"));
    // Dashes depend on the prefix and the length: 01012345678 splits 3-4-4, 0212345678 splits
    // 2-4-4 because 02 is a two-digit prefix, and 0311234567 splits 3-3-4.
    QCOMPARE(text(4, 2), QStringLiteral("010-1234-5678"));
    QCOMPARE(text(4, 3), QStringLiteral("02-1234-5678"));
    QCOMPARE(text(4, 5), QStringLiteral("031-123-4567"));
    QCOMPARE(text(4, 7), QStringLiteral("http://kim.example.com/a|b"));
    QCOMPARE(text(4, 8), QStringLiteral("서울 중구 태평로 1"));
    QCOMPARE(text(4, 11), QStringLiteral("대학 동기"));
    QCOMPARE(text(4, 12), QStringLiteral("2020.01.02 03:04"));
    QCOMPARE(text(2, 2), QString()); // no mobile: nothing written
    // Numbers have to be text cells; as numeric cells they would lose the leading zero.
    QCOMPARE(sheet->findCell(4, 2)->value.kind, xls::CellValue::Kind::Text);

    const xls::CellStyle &title = sheet->styleAt(1, 3);
    QCOMPARE(title.fill, std::optional(xls::Rgb{204, 204, 255}));
    QCOMPARE(title.fontColor, std::optional(xls::Rgb{0, 0, 128}));
    QVERIFY(title.bold);
    QCOMPARE(title.horizontal, xls::HorizontalAlignment::Center);
    // Title colours vary by column: the mobile column has a fill and font colour of its own,
    // unlike column 3 above, and its data cells are filled as well.
    QCOMPARE(sheet->styleAt(1, 2).fill, std::optional(xls::Rgb{51, 204, 204}));
    QCOMPARE(sheet->styleAt(1, 2).fontColor, std::optional(xls::Rgb{255, 255, 255}));
    QCOMPARE(sheet->styleAt(3, 2).fill, std::optional(xls::Rgb{204, 255, 204}));
    QCOMPARE(sheet->styleAt(3, 4).fontName, QStringLiteral("맑은 고딕"));
    QCOMPARE(sheet->styleAt(3, 4).fontSize, 9.0);
    QCOMPARE(sheet->styleAt(3, 4).horizontal, xls::HorizontalAlignment::Left);
    QCOMPARE(sheet->styleAt(3, 1).horizontal, xls::HorizontalAlignment::Center);
    QCOMPARE(sheet->rowHeight(3), 20.0);

    // The medium frame around A2:L5, thin lines inside.
    QCOMPARE(sheet->styleAt(2, 5).border(xls::Edge::Top), xls::BorderWeight::Medium);
    QCOMPARE(sheet->styleAt(5, 5).border(xls::Edge::Bottom), xls::BorderWeight::Medium);
    QCOMPARE(sheet->styleAt(3, 1).border(xls::Edge::Left), xls::BorderWeight::Medium);
    QCOMPARE(sheet->styleAt(3, 12).border(xls::Edge::Right), xls::BorderWeight::Medium);
    // Cell (3, 5) touches no side of the frame, so its lines must stay thin. Together with the
    // four checks above, this shows that the medium weight is confined to the outer edges.
    QCOMPARE(sheet->styleAt(3, 5).border(xls::Edge::Right), xls::BorderWeight::Thin);
    QCOMPARE(sheet->styleAt(3, 5).border(xls::Edge::Bottom), xls::BorderWeight::Thin);
    // Column 8 holds the long address of 김철수, column 4 only alice's second number.
    QVERIFY(sheet->columnWidth(8) > sheet->columnWidth(4)); // fitted to the widest text
    QVERIFY(progressCalls > 0);
}

// The frame starts at row 2 and spans the number of contacts less one: four contacts give 3, so it
// ends at row 5. A single contact would give 0, which is raised to 1, so the frame also takes in
// the empty row 3.
void TestXlsTransfer::exportFramesSingleContact()
{
    TPersonList one;
    one.append(person(OwnRecordId, OwnRecordName));
    xls::Workbook book;
    BuildContactSheet(book, one);
    xls::Sheet *sheet = book.sheet(0);
    // A row span of 0 counts as 1: the frame takes rows 2 and 3.
    QCOMPARE(sheet->styleAt(3, 4).border(xls::Edge::Bottom), xls::BorderWeight::Medium);
    // With two rows in the frame, the line under the contact is an inner one and therefore thin.
    // Row 4 lies outside and must have no border.
    QCOMPARE(sheet->styleAt(2, 4).border(xls::Edge::Bottom), xls::BorderWeight::Thin);
    QCOMPARE(sheet->styleAt(4, 4).border(xls::Edge::Top), xls::BorderWeight::None);
}

// Each case is one sheet row placed under the titles and imported into sampleContacts(). An empty
// newName means no contact may be made, and newMobile and newPhone1 are then not looked at.
void TestXlsTransfer::importRules_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("kimName"); // me00002 after the import
    QTest::addColumn<QString>("newName"); // the contact made, empty when none
    QTest::addColumn<QString>("newMobile");
    QTest::addColumn<QString>("newPhone1");

    // The blanks around the number must go as well as the dashes.
    QTest::newRow("new contact, dashes removed")
        << QStringList{QStringLiteral("이순신"), QStringLiteral(" 010-2222-3333 ")} << 1
        << QStringLiteral("김철수") << QStringLiteral("이순신") << QStringLiteral("01022223333") << QString();
    // The sixth value is the e-mail column. The phone columns are left empty on purpose:
    // importRules() checks that the update clears the stored phone1 instead of keeping it.
    QTest::newRow("same number, same name: updated")
        << QStringList{QStringLiteral("김철수"),
                       QStringLiteral("010-1234-5678"),
                       QString(),
                       QString(),
                       QString(),
                       QStringLiteral("new@example.com")}
        << 1 << QStringLiteral("김철수") << QString() << QString() << QString();
    // The number belongs to me00002 but the name differs, so the row neither renames that contact
    // nor adds a second one with the same number.
    QTest::newRow("same number, other name: skipped")
        << QStringList{QStringLiteral("김영수"), QStringLiteral("01012345678")} << 0
        << QStringLiteral("김철수") << QString() << QString() << QString();
    // The number isn't the one stored for the owner, so the row can only be skipped because of its
    // name.
    QTest::newRow("own record skipped")
        << QStringList{QStringLiteral("나"), QStringLiteral("01077778888")} << 0 << QStringLiteral("김철수")
        << QString() << QString() << QString();
    QTest::newRow("name beginning with 나 is imported")
        << QStringList{QStringLiteral("나영희"), QStringLiteral("01077778888")} << 1
        << QStringLiteral("김철수") << QStringLiteral("나영희") << QStringLiteral("01077778888") << QString();
    // The name contains the title 주소 and the address begins with the title 이름. Recognising a title
    // row by a mere substring would lose this contact.
    QTest::newRow("title words inside a value do not skip")
        << QStringList{QStringLiteral("박주소"),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QStringLiteral("이름없는 길 3")}
        << 1 << QStringLiteral("김철수") << QStringLiteral("박주소") << QString() << QString();
    // Only 전화번호2 is filled. The number must land in phone1, so that a contact with one phone
    // number has it in the first field.
    QTest::newRow("second number moves up")
        << QStringList{QStringLiteral("최"), QString(), QString(), QStringLiteral("02-555-6666")} << 1
        << QStringLiteral("김철수") << QStringLiteral("최") << QString() << QStringLiteral("025556666");
    // The input has 22 digits, and the first 20 are kept.
    QTest::newRow("long number cut to 20 bytes")
        << QStringList{QStringLiteral("긴번호"), QStringLiteral("0101234567890123456789")} << 1
        << QStringLiteral("김철수") << QStringLiteral("긴번호") << QStringLiteral("01012345678901234567")
        << QString();
    // sheetOf() still writes a blank in column 12, so the import does meet this row and has to
    // pass over it.
    QTest::newRow("empty row skipped")
        << QStringList{} << 0 << QStringLiteral("김철수") << QString() << QString() << QString();
    // Eleven syllables take 22 bytes in CP949, two each. Ten remain, 20 bytes, and the name ends
    // on a whole syllable.
    QTest::newRow("long name cut without half a character")
        << QStringList{QStringLiteral("가나다라마바사아자차카"), QStringLiteral("01033334444")} << 1
        << QStringLiteral("김철수") << QStringLiteral("가나다라마바사아자차") << QStringLiteral("01033334444")
        << QString();
}

void TestXlsTransfer::importRules()
{
    QFETCH(QStringList, row);
    QFETCH(int, count);
    QFETCH(QString, kimName);
    QFETCH(QString, newName);
    QFETCH(QString, newMobile);
    QFETCH(QString, newPhone1);

    TPersonList contacts = sampleContacts();
    const TPersonList before = contacts;
    // The counter starts below ids that are already taken, so the import has to step past me00002
    // to me00004 before it can hand out me00005.
    int counter = 1;
    const TImportResult result =
        ImportContactSheet(sheetOf({titleRow(), row}), contacts, counter, ImportTime, noPlace);
    QVERIFY(result.recognised);
    QCOMPARE(result.count, count);
    QCOMPARE(contacts.find(QStringLiteral("me00002"))->name, kimName);
    if (newName.isEmpty()) {
        QCOMPARE(contacts.size(), before.size());
        QCOMPARE(result.added.size(), 0);
    } else {
        QCOMPARE(contacts.size(), before.size() + 1);
        // The new contact is expected at the end of the list. The reference is taken after the
        // import, when the list no longer changes.
        const TPersonRec &made = contacts.at(contacts.size() - 1);
        QCOMPARE(made.id, QStringLiteral("me00005"));
        QCOMPARE(made.name, newName);
        QCOMPARE(made.mobile, newMobile);
        QCOMPARE(made.phone1, newPhone1);
        QCOMPARE(made.created, ToDateValue(ImportTime));
        // Compares addresses, not contents: result.added must point at the records inside
        // contacts, not at copies.
        QCOMPARE(result.added, QList<const TPersonRec *>{&made});
    }
    // Only the update case has a count of 1 without a new name, which is why its expected e-mail
    // can be written out here.
    if (count == 1 && newName.isEmpty()) {
        const TPersonRec *kim = contacts.find(QStringLiteral("me00002"));
        QCOMPARE(kim->email, QStringLiteral("new@example.com"));
        QCOMPARE(kim->phone1, QString()); // every field takes the row's value
        QCOMPARE(kim->created, ToDateValue(ImportTime));
    }
}

// Rows are taken from the last to the first. Row 4 makes 둘째 as me00005 with a phone number, row 3
// finds the same mobile and updates that record, clearing phone1 with its empty cell, and row 2
// makes 첫째 as me00006. Going downwards would swap the ids and keep the phone number.
void TestXlsTransfer::importFromTheBottomUp()
{
    TPersonList contacts = sampleContacts();
    int counter = 1;
    const TImportResult result = ImportContactSheet(
        sheetOf({titleRow(),
                 {QStringLiteral("첫째"), QStringLiteral("01011110001")},
                 {QStringLiteral("둘째"), QStringLiteral("01011110002")},
                 // the same number twice: the lower row comes first and the upper one updates it
                 {QStringLiteral("둘째"), QStringLiteral("01011110002"), QStringLiteral("0311112222")}}),
        contacts, counter, ImportTime, noPlace);
    // All three rows count, but only two made a contact; an update of a record created in the same
    // import isn't listed as added again.
    QCOMPARE(result.count, 3);
    QCOMPARE(result.added.size(), 2);
    QCOMPARE(contacts.find(QStringLiteral("me00005"))->name, QStringLiteral("둘째"));
    QCOMPARE(contacts.find(QStringLiteral("me00005"))->phone1, QString());
    QCOMPARE(contacts.find(QStringLiteral("me00006"))->name, QStringLiteral("첫째"));
    // The counter is left at the last number handed out, that of me00006, so the caller can carry
    // on from it.
    QCOMPARE(counter, 6);
}

void TestXlsTransfer::importGeocodes()
{
    TPersonList contacts = sampleContacts();
    int counter = 1;
    QStringList asked;
    // Records every address it is asked for and places just one of them, so a single import covers
    // both a hit and a miss. The coordinates are strings here and must arrive in the record as
    // numbers.
    auto geocoder = [&](const QString &address) {
        asked << address;
        GeoPosition p;
        if (address == QStringLiteral("서울 중구 태평로 1")) {
            p.Latitude = QStringLiteral("37.5");
            p.Longitude = QStringLiteral("126.9");
            p.X = QStringLiteral("496000.5");
            p.Y = QStringLiteral("1128000");
        }
        return p;
    };
    QStringList known = {QStringLiteral("새사람"), QStringLiteral("01044445555")};
    QStringList unknown = {QStringLiteral("김철수"), QStringLiteral("01012345678")};
    // Fills indexes 2 to 6, columns 3 to 7, so that the address appended next falls in column 8.
    for (int i = 2; i < 7; ++i) {
        known << QString();
        unknown << QString();
    }
    known << QStringLiteral("서울 중구 태평로 1");
    unknown << QStringLiteral("어딘지 모를 곳");
    // There is no title row, so both rows are data: the first makes a contact and the second
    // updates 김철수.
    ImportContactSheet(sheetOf({known, unknown}), contacts, counter, ImportTime, geocoder);
    // One lookup for each row with an address, whether the contact is new or updated.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(contacts.find(QStringLiteral("me00005"))->x, 496000.5);
    QCOMPARE(contacts.find(QStringLiteral("me00005"))->y, 1128000.0);
    // Not placed: the previous coordinates stay.
    QCOMPARE(contacts.find(QStringLiteral("me00002"))->x, 500.0);
}

// The width alone decides. Twelve columns is the full layout and eleven is accepted too, without
// the final 등록일 column; one fewer or one more is refused.
void TestXlsTransfer::importRefusesOtherLayouts_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("recognised");
    QTest::newRow("10") << 10 << false;
    QTest::newRow("11") << 11 << true;
    QTest::newRow("12") << 12 << true;
    QTest::newRow("13") << 13 << false;
}

void TestXlsTransfer::importRefusesOtherLayouts()
{
    QFETCH(int, columns);
    QFETCH(bool, recognised);
    TPersonList contacts = sampleContacts();
    int counter = 1;
    // The row is the same in every case and has no titles; only the padding cell from sheetOf()
    // moves, and with it the width of the sheet.
    const TImportResult result =
        ImportContactSheet(sheetOf({{QStringLiteral("새사람"), QStringLiteral("01044445555")}}, columns),
                           contacts, counter, ImportTime, noPlace);
    QCOMPARE(result.recognised, recognised);
    QCOMPARE(result.count, recognised ? 1 : 0);
}

// Saves the sample contacts to a real file and reads it back twice: over the same contacts, where
// every row but the owner's must find its record, and into a list holding just the owner, where
// each must become a new contact.
void TestXlsTransfer::exportedFileImportsUnchanged()
{
    QTemporaryDir dir;
    const QString path = ContactExportPath(dir.path(), QDate(2026, 3, 5));
    QVERIFY(path.endsWith(QStringLiteral("/핑살피미/주소록(20260305).xls")));
    // The path includes a folder that doesn't exist yet in the temporary directory, so it is made
    // before saving.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const TPersonList original = sampleContacts();
    ExportContacts(path, original);

    // Gnumeric reads the same sheet: titles, sorted rows and the medium frame.
    if (!test::ssconvertPath().isEmpty()) {
        test::GnumericBook gnumeric;
        QString why;
        QVERIFY2(test::convertWithGnumeric(path, dir.path(), gnumeric, why), qPrintable(why));
        const test::GnumericSheet &sheet = gnumeric.sheets.value(0);
        QCOMPARE(sheet.name, QStringLiteral("주소록"));
        QCOMPARE(sheet.cells.value({1, 12}), QStringLiteral("등록일"));
        QCOMPARE(sheet.cells.value({4, 1}), QStringLiteral("김철수"));
        QCOMPARE(sheet.cells.value({4, 2}), QStringLiteral("010-1234-5678"));
        // Row 2, column 1 is the top left corner of the frame, so one cell shows two of its sides.
        const test::GnumericStyle *corner = sheet.styleAt(2, 1);
        QVERIFY(corner);
        QCOMPARE(corner->borders.value("Top"), QStringLiteral("2"));
        QCOMPARE(corner->borders.value("Left"), QStringLiteral("2"));
    }

    TPersonList contacts = original;
    int counter = 1;
    const TImportResult result = ImportContactFile(path, contacts, counter, ImportTime, noPlace);
    QVERIFY(result.recognised);
    QCOMPARE(result.count, 3); // the own record is skipped
    QCOMPARE(result.added.size(), 0);
    // Ids, order and coordinates are compared too, so this also shows that updating moves no
    // record and, with no place found, keeps the 500 and 1100 of 김철수.
    QCOMPARE(withoutCreated(contacts), withoutCreated(original));
    QCOMPARE(contacts.find(QStringLiteral("me00002"))->created, ToDateValue(ImportTime));
    // The skipped owner's record must keep its old creation time as well.
    QCOMPARE(contacts.find(OwnRecordId)->created, original.find(OwnRecordId)->created);

    // Into an empty book every row but the owner's becomes a new contact with the same fields.
    TPersonList fresh;
    fresh.append(original.at(0));
    // The second import starts its numbering afresh, as the list now holds only the owner.
    counter = 1;
    ImportContactFile(path, fresh, counter, ImportTime, noPlace);
    QCOMPARE(fresh.size(), original.size());
    for (qsizetype i = 1; i < original.size(); ++i) {
        const TPersonRec &o = original.at(i);
        const TPersonRec *match = nullptr;
        // Matched by name because positions and ids differ: the sheet is sorted and read from the
        // bottom, so 김철수 is made first, then Bob, then alice.
        for (const TPersonRec &p : fresh)
            if (p.name == o.name)
                match = &p;
        QVERIFY(match);
        TPersonRec expected = o;
        // The id is assigned by the import and the creation time is the import's, so both are
        // taken from the match. Coordinates aren't in the sheet and noPlace() finds none, so they
        // must be 0; all other fields must equal the original.
        expected.id = match->id;
        expected.created = match->created;
        expected.x = expected.y = 0;
        QCOMPARE(*match, expected);
    }
}

void TestXlsTransfer::importsGnumericWorkbook()
{
    if (test::ssconvertPath().isEmpty())
        QSKIP("Gnumeric's ssconvert is not installed (scripts/setup installs it)");
    QTemporaryDir dir;
    QByteArray content = titleRow().join(u',').toUtf8() + '\n';
    // The last field is quoted because it contains a comma; it must arrive as one cell in the
    // eleventh column, the one read into info.
    content +=
        QStringLiteral("홍길동,010-3333-4444,,02-777-8888,,hong@example.com,,부산 해운대구 우동 1,대리,"
                       "율도국,\"의적, 활빈당\"\n")
            .toUtf8();
    content += QStringLiteral("김철수,010-1234-5678,,,,,,,,,,\n").toUtf8();
    // The owner's row carries a different mobile from the stored one, so the final check would
    // notice if the row were imported.
    content += QStringLiteral("나,010-9999-8888,,,,,,,,,,\n").toUtf8();
    const QString xls = workbookFromCsv(dir, content);
    QVERIFY(!xls.isEmpty());

    TPersonList contacts = sampleContacts();
    int counter = 1;
    const TImportResult result = ImportContactFile(xls, contacts, counter, ImportTime, noPlace);
    QVERIFY(result.recognised);
    // One row adds 홍길동, one updates 김철수, and the owner's isn't counted.
    QCOMPARE(result.count, 2);
    QCOMPARE(result.added.size(), 1);
    const TPersonRec &hong = *result.added.first();
    QCOMPARE(hong.name, QStringLiteral("홍길동"));
    QCOMPARE(hong.mobile, QStringLiteral("01033334444"));
    QCOMPARE(hong.phone1, QStringLiteral("027778888")); // moved up from 전화번호2
    QCOMPARE(hong.phone2, QString());
    QCOMPARE(hong.email, QStringLiteral("hong@example.com"));
    QCOMPARE(hong.address, QStringLiteral("부산 해운대구 우동 1"));
    QCOMPARE(hong.title, QStringLiteral("대리"));
    QCOMPARE(hong.office, QStringLiteral("율도국"));
    QCOMPARE(hong.info, QStringLiteral("의적, 활빈당"));
    QCOMPARE(contacts.find(QStringLiteral("me00002"))->email, QString()); // updated from its row
    QCOMPARE(contacts.find(OwnRecordId)->mobile, QStringLiteral("01099998888"));
}

// Only the title row reaches column 13, and the contact row has just two values. The sheet is
// still refused, so the width of the whole sheet counts and not that of each row.
void TestXlsTransfer::refusesGnumericWorkbookOfThirteenColumns()
{
    if (test::ssconvertPath().isEmpty())
        QSKIP("Gnumeric's ssconvert is not installed (scripts/setup installs it)");
    QTemporaryDir dir;
    const QString xls = workbookFromCsv(
        dir, (titleRow().join(u',') + QStringLiteral(",비고\n홍길동,010-3333-4444\n")).toUtf8());
    QVERIFY(!xls.isEmpty());
    TPersonList contacts = sampleContacts();
    int counter = 1;
    const TImportResult result = ImportContactFile(xls, contacts, counter, ImportTime, noPlace);
    QVERIFY(!result.recognised);
    // A refused sheet must leave no contact behind, even though its second row would be valid on
    // its own.
    QCOMPARE(contacts.size(), sampleContacts().size());
}

// A file that isn't a workbook and a path with no file give the same answer as a wrong layout, so
// a caller needs to check only recognised.
void TestXlsTransfer::unreadableFileIsNotRecognised()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.xls"));
    QVERIFY(test::writeFile(path, "not a workbook at all"));
    TPersonList contacts = sampleContacts();
    int counter = 1;
    QVERIFY(!ImportContactFile(path, contacts, counter, ImportTime, noPlace).recognised);
    QVERIFY(!ImportContactFile(dir.filePath(QStringLiteral("missing.xls")), contacts, counter, ImportTime,
                               noPlace)
                 .recognised);
}

// The guiless main creates no GUI application, so the tests run without a display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsTransfer)
#include "test_xlstransfer.moc"
