/*
 * Checks how the address book is parsed, written and kept on disk, using CP949 files in a fresh
 * temporary folder for each test. A typical test stores files with put, runs a load, save or
 * membership call, and compares both the lists in memory and the bytes left behind. Committed
 * files end in .dat and the working copies of an open window in .~dat; changes pass from one to
 * the other only on saving. Much of it covers failure: a file that cannot be read must stop the
 * call and stay byte for byte as it was.
 */
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/text.h"
#include "fakeclock.h"
#include "testsupport.h"
#include "unreadable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::addressbook;

namespace {

QByteArray cp949(const QString &text)
{
    return hv::text::toCp949(text);
}

// The phone numbers carry hyphens although the store keeps bare digits: 010-1234-5678 is expected
// back as 01012345678. Without coordinates X and Y stay empty, which is not the same as "0" in the
// stored line.
hv::TSettings ownerSettings(bool withCoordinates = true)
{
    hv::TSettings s;
    s.CellPhone = QStringLiteral("010-1234-5678");
    s.MyPhone = QStringLiteral("02-123-4567");
    s.Address = QStringLiteral("서울 중구 세종대로 110");
    if (withCoordinates) {
        s.X = QStringLiteral("497512.5");
        s.Y = QStringLiteral("1129934");
    }
    return s;
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT
    QTemporaryDir *dir = nullptr;
    hv::test::FakeClock clock{QDateTime(QDate(1900, 1, 1), QTime(12, 0))}; // day value 2.5

    QString folder() const { return dir->path(); }
    QString bees(const QString &name) const { return QDir(BeesFolder(folder())).filePath(name); }
    // Writes text as CP949 with its line ends as given. QVERIFY leaves only this helper, so a
    // failed write is recorded but the calling test goes on.
    void put(const QString &name, const QString &content)
    {
        QVERIFY(hv::test::writeFile(bees(name), cp949(content)));
    }
    // Line ends come back as stored, so expected texts have to spell out \r\n.
    QString get(const QString &name) const { return hv::text::fromCp949(hv::test::readFile(bees(name))); }

private slots:
    // The folder is replaced before each test, so no file passes from one to the next. On the
    // first call dir is null, which delete accepts; the last folder goes in cleanupTestCase.
    void init()
    {
        delete dir;
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
    }
    void cleanupTestCase() { delete dir; }

    // Each row gives a text, the result of DigitsOnly and the result of DigitsOrEmpty. They differ
    // where DigitsOnly answers "0", which DigitsOrEmpty turns into an empty text.
    void digitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("stored");
        QTest::newRow("mobile") << "010-1234-5678"
                                << "01012345678"
                                << "01012345678";
        // Nothing at all, or only a hyphen, counts as "0", whereas text without a digit, such as
        // "abc" or a blank, gives an empty result.
        QTest::newRow("empty") << ""
                               << "0"
                               << "";
        QTest::newRow("lone hyphen") << "-"
                                     << "0"
                                     << "";
        QTest::newRow("letters") << "abc"
                                 << ""
                                 << "";
        // A point is kept inside a number, as in 1.5, but alone it does not make one.
        QTest::newRow("lone point") << "."
                                    << ""
                                    << "";
        QTest::newRow("won") << "12원"
                             << "12"
                             << "12";
        QTest::newRow("decimal") << "1.5"
                                 << "1.5"
                                 << "1.5";
        // A typed zero is stored like an empty field, so the two cannot be told apart after
        // saving.
        QTest::newRow("zero") << "0"
                              << "0"
                              << "";
        QTest::newRow("blanks and hangul") << " 02 123 가4567 "
                                           << "021234567"
                                           << "021234567";
        QTest::newRow("only blank") << " "
                                    << ""
                                    << "";
    }
    void digitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QFETCH(QString, stored);
        QCOMPARE(DigitsOnly(text), digits);
        QCOMPARE(DigitsOrEmpty(text), stored);
    }

    // The next number is one above the larger of the counter and the highest number in the list,
    // and the counter moves to it. An empty list is the exception, shown in the first row.
    void nextId_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("counterAfter");
        // With no ids the counter of 8 is ignored and numbering starts again at 1.
        QTest::newRow("empty list") << QStringList{} << "me" << 8 << "me00001" << 1;
        // The own record has number 0, so the counter of 1 decides and the next id is me00002;
        // me00001 is skipped.
        QTest::newRow("own record only") << QStringList{"me00000"} << "me" << 1 << "me00002" << 2;
        QTest::newRow("highest id") << QStringList{"me00000", "me00007"} << "me" << 1 << "me00008" << 8;
        // A counter of 8 above the highest id keeps numbers that were given out earlier from being
        // used again, even when their contacts are no longer in the list.
        QTest::newRow("counter above ids") << QStringList{"me00000"} << "me" << 8 << "me00009" << 9;
        QTest::newRow("one group") << QStringList{"gr00001"} << "gr" << 1 << "gr00002" << 2;
        // 99999 is the last number that still fits five digits; the next test goes one step
        // further.
        QTest::newRow("last five-digit number") << QStringList{"me99998"} << "me" << 1 << "me99999" << 99999;
    }
    void nextId()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, prefix);
        QFETCH(int, counter);
        QFETCH(QString, next);
        QFETCH(int, counterAfter);
        // The call has to come first, because NextId changes counter through its reference.
        QCOMPARE(NextId(ids, prefix, counter), next);
        QCOMPARE(counter, counterAfter);
    }
    // A sixth digit does not fit the stored id (seven bytes): me100000 would be saved as me10000,
    // another contact. The next id is refused with a message instead, and nothing changes.
    void nextIdStopsAtFiveDigits_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("counter");
        QTest::newRow("contacts") << QStringList{"me00000", "me99999"} << "me" << 1;
        QTest::newRow("groups") << QStringList{"gr99999"} << "gr" << 1;
        // The limit holds for the counter as well: the list has only number 0, yet 99999 + 1 would
        // need a sixth digit.
        QTest::newRow("counter") << QStringList{"me00000"} << "me" << 99999;
    }
    void nextIdStopsAtFiveDigits()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, prefix);
        QFETCH(int, counter);
        const int before = counter;
        try {
            const QString id = NextId(ids, prefix, counter);
            QFAIL(qPrintable(QStringLiteral("gave %1").arg(id)));
        } catch (const ConversionError &) {
            // Caught apart from StoreError and before it, so that mistaking the limit for a
            // malformed id fails the test instead of passing as a refusal.
            QFAIL("taken for an id without a number");
        } catch (const StoreError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("더 만들 수 없습니다")), qPrintable(e.message()));
        }
        // A refused call must leave the counter alone, or each further try would move it past the
        // limit.
        QCOMPARE(counter, before);
    }
    // The part after the prefix has to be a whole number. An id of another kind and a bare prefix
    // are refused like letters are.
    void nextIdRejectsBadNumbers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("letters") << "meabcde";
        QTest::newRow("other prefix") << "gr00001";
        QTest::newRow("empty number") << "me";
    }
    void nextIdRejectsBadNumbers()
    {
        QFETCH(QString, id);
        int counter = 1;
        try {
            // The good id stands first, so the test shows that one bad id stops the call even when
            // a usable number has already been found.
            NextId(QStringList{"me00001", id}, QStringLiteral("me"), counter);
            QFAIL("no conversion error");
        } catch (const ConversionError &e) {
            QCOMPARE(e.expected(), ConversionError::Expected::Integer);
            // The message quotes the text that could not be converted, so an apostrophe has to
            // appear in it.
            QVERIFY(e.message().contains(u'\''));
        }
        QCOMPARE(counter, 1);
    }

    // A line has 15 fields between 14 bars. The ninth is the creation day, the tenth the info,
    // then come x, y, the title, one more field and the homepage, which takes whatever is left.
    void parsePersonLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected"); // id name mobile phone1 address email info title homepage
        QTest::addColumn<double>("created");
        QTest::addColumn<double>("x");
        QTest::newRow("full") << "me00003|홍길동|01012345678|0212345678|||서울 "
                                 "중구|hong@example.com|45000.5|친구|497|1130|과장|"
                                 "한빛|http://example.com"
                              << QStringList{"me00003",    "홍길동",    "01012345678",
                                             "0212345678", "서울 중구", "hong@example.com",
                                             "친구",       "과장",      "http://example.com"}
                              << 45000.5 << 497.0;
        // Blanks are dropped from the start of the remaining text after each bar, not from the end
        // of a field: "  Kim " becomes "Kim ", and the id keeps its blank. Only the homepage,
        // being the end of the line, loses them on both sides.
        QTest::newRow("rest trimmed, field before bar kept")
            << "me0004 |  Kim |010||||||2|||||| x  "
            << QStringList{"me0004 ", "Kim ", "010", "", "", "", "", "", "x"} << 2.0 << 0.0;
        // The homepage is the last field and is not split again, so a bar in it is part of the
        // address.
        QTest::newRow("bar in homepage survives")
            << "me00005|a|||||||3||||||http://a.b/?q=1|2"
            << QStringList{"me00005", "a", "", "", "", "", "", "", "http://a.b/?q=1|2"} << 3.0 << 0.0;
        // The info "x|y" is read as two fields, so x is taken from "y" and becomes 0, the title
        // gets "6" and the homepage "o". This is why the saving side replaces bars in the earlier
        // fields.
        QTest::newRow("bar in info shifts the fields after it")
            << "me00006|a|||||||3|x|y|5|6|t|o" << QStringList{"me00006", "a", "", "", "", "", "x", "6", "o"}
            << 3.0 << 0.0;
        // A coordinate that is not a number becomes 0, while a bad creation day stops the reading.
        // The line also ends before the homepage, which then reads as empty.
        QTest::newRow("coordinates not numbers read as zero")
            << "me00007|a|||||||3||abc|||" << QStringList{"me00007", "a", "", "", "", "", "", "", ""} << 3.0
            << 0.0;
        // Cutting to the field's width must not leave blanks at the end: 119 letters, two blanks
        // and an x come back as the 119 letters alone.
        QTest::newRow("homepage cut before blanks")
            << "me00009|a|||||||5||||||" + QString(119, u'h') + "  x"
            << QStringList{"me00009", "a", "", "", "", "", "", "", QString(119, u'h')} << 5.0 << 0.0;
        // Widths count CP949 bytes, not characters: eleven Hangul letters take 22 bytes, and the
        // limit of 20 leaves ten.
        QTest::newRow("name cut to 20 bytes")
            << "me00008|가나다라마바사아자차카|||||||4|||||"
            << QStringList{"me00008", "가나다라마바사아자차", "", "", "", "", "", "", ""} << 4.0 << 0.0;
    }
    void parsePersonLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QFETCH(double, created);
        QFETCH(double, x);
        const TPersonRec p = ParsePersonLine(line);
        // Compared as one list, so that a field that slipped into its neighbour's place shows next
        // to the others when a row fails.
        const QStringList got{p.id,    p.name, p.mobile, p.phone1,  p.address,
                              p.email, p.info, p.title,  p.homepage};
        QCOMPARE(got, expected);
        QCOMPARE(p.created, created);
        QCOMPARE(p.x, x);
    }
    // The creation day is the one field that must be a number. An empty line fails as well, so a
    // caller reading a file has to skip blank lines before parsing.
    void parsePersonLineRejectsBadCreated_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty line") << "";
        QTest::newRow("empty created") << "me00001|a||||||||||||";
        QTest::newRow("text created") << "me00001|a|||||||yesterday||||||";
        // The line ends before the ninth field, so the creation day is missing and the line is
        // refused instead of being filled up.
        QTest::newRow("too few fields") << "me00001|a|010";
        // "inf" is a valid number to many conversions, but it is no day and must not be accepted.
        QTest::newRow("not finite") << "me00001|a|||||||inf||||||";
    }
    void parsePersonLineRejectsBadCreated()
    {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(ConversionError, ParsePersonLine(line));
    }

    // Every row shares the id, phone, e-mail, y and homepage set in formatPersonLine, and varies
    // the creation day, x and the name.
    void formatPersonLine_data()
    {
        QTest::addColumn<double>("created");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        // Coordinates are written as whole numbers, with 497512.5 going up to 497513 and the fixed
        // y of -2.6 to -3. A whole day has no decimal point.
        QTest::newRow("whole day, rounded coordinates")
            << 45000.0 << 497512.5 << "홍길동"
            << "me00009|홍길동|010|||||m@x|45000||497513|-3|||h|p";
        // 46086.59027777778 has 16 digits and is written with 15, as 46086.5902777778. The x of
        // 0.4 rounds to 0 and is written as "0", not left empty.
        QTest::newRow("fraction, 15 significant digits")
            << 46086.59027777778 << 0.4 << "a"
            << "me00009|a|010|||||m@x|46086.5902777778||0|-3|||h|p";
        // The bar becomes the full-width ｜, which looks alike but does not separate fields. The
        // homepage "h|p" keeps its plain bar, since reading does not split the last field.
        QTest::newRow("bar in name is not a separator") << 2.5 << 0.0 << "a|b"
                                                        << "me00009|a｜b|010|||||m@x|2.5||0|-3|||h|p";
        // The width applies on writing too: of the 23 letters the first 20, up to "t", are stored.
        QTest::newRow("name over width") << 1.0 << 0.0 << "abcdefghijklmnopqrstuvw"
                                         << "me00009|abcdefghijklmnopqrst|010|||||m@x|1||0|-3|||h|p";
    }
    void formatPersonLine()
    {
        QFETCH(double, created);
        QFETCH(double, x);
        QFETCH(QString, name);
        QFETCH(QString, line);
        TPersonRec p;
        p.id = QStringLiteral("me00009");
        p.name = name;
        p.mobile = QStringLiteral("010");
        p.email = QStringLiteral("m@x");
        p.created = created;
        p.x = x;
        p.y = -2.6;
        p.homepage = QStringLiteral("h|p");
        QCOMPARE(FormatPersonLine(p), line);
        // Reads the expected line back, so the text checked above is also one that the parser
        // understands, with the bar in the homepage intact.
        const TPersonRec back = ParsePersonLine(line);
        QCOMPARE(back.homepage, p.homepage);
        QCOMPARE(back.email, p.email);
    }
    void dateValues()
    {
        // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and noon adds a half. In the same
        // way 45000.25 is 15 March 2023 at six in the morning.
        QCOMPARE(ToDateValue(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
        QCOMPARE(FromDateValue(45000.25), QDateTime(QDate(2023, 3, 15), QTime(6, 0)));
        // Very small values use an exponent without leading zeros, 1E-5, where C's printf would
        // give 1e-05.
        QCOMPARE(FormatDateValue(0.00001), QStringLiteral("1E-5"));
    }

    // There is no person.dat in the new folder, so the load has to create the file with the own
    // record me00000. The fixed clock makes its creation day 2.5.
    void loadCreatesOwnRecordAndFillsFromSettings()
    {
        const hv::TSettings settings = ownerSettings();
        // The blank line between the groups is skipped. The second name loses the blanks around it
        // but keeps its bar, because only the first bar separates.
        put(QStringLiteral("group.dat"), QStringLiteral("gr00001|친구들\r\n\r\ngr00002| a|b \r\n"));
        TPersonList persons;
        TGroupList groups;
        LoadAddressBook(folder(), persons, groups, settings, clock);

        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(1).id, QStringLiteral("gr00002"));
        QCOMPARE(groups.at(1).name, QStringLiteral("a|b"));
        // The new record is already on disk after the load. Its coordinates are the settings' own
        // text, so 497512.5 is kept here, while FormatPersonLine would round it.
        QCOMPARE(
            get(QStringLiteral("person.dat")),
            QStringLiteral(
                "me00000|나|01012345678|021234567|||서울 중구 세종대로 110||2.5||497512.5|1129934|||\r\n"));
        QCOMPARE(persons.size(), 1);
        QCOMPARE(persons.at(0).x, 497512.5);

        // Loading again into filled lists changes nothing.
        LoadAddressBook(folder(), persons, groups, settings, clock);
        QCOMPARE(persons.size(), 1);
    }
    // A group line as stored: the id before the first bar, the rest (blanks and control
    // characters at its ends dropped) the name, cut to its width. What is read is written again
    // as it reads: saving and loading gives the same groups.
    void groupLinesReadBackAsRead_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("name keeps its bars") << "gr00002| a|b " << "gr00002" << "a|b";
        QTest::newRow("no bar: all id") << "gr00003" << "gr00003" << "";
        // Each 가 takes two bytes, so 51 of them are 102 bytes and the limit of 100 leaves 50.
        QTest::newRow("name cut to 100 bytes") << "gr00004|" + QString(51, u'가') << "gr00004"
                                               << QString(50, u'가');
        // The text has 101 bytes; the cut at 100 removes the "b" and leaves two blanks at the end,
        // which have to go as well. Otherwise the next load would read a different name.
        QTest::newRow("name cut before blanks") << "gr00005|" + QString(98, u'a') + "  b" << "gr00005"
                                                << QString(98, u'a');
        // "1|1|" and 90 letters make 94 bytes, so the cut at 100 leaves six control characters,
        // dropped like blanks. The empty id is read as it stands.
        QTest::newRow("empty id, name cut inside control characters")
            << "|1|1|" + QString(90, u'x') + QString(20, QChar(0x0e)) + "y" << ""
            << "1|1|" + QString(90, u'x');
    }
    void groupLinesReadBackAsRead()
    {
        QFETCH(QString, line);
        QFETCH(QString, id);
        QFETCH(QString, name);
        put(QStringLiteral("group.dat"), line + "\r\n");
        // The first pass reads the line from put and saves it; the second reads the file that this
        // save wrote and expects the same id and name.
        for (const bool saved : {false, true}) { // as stored, then as the store wrote it
            TPersonList persons;
            TGroupList groups;
            LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
            QCOMPARE(groups.size(), 1);
            QCOMPARE(groups.at(0).id, id);
            QCOMPARE(groups.at(0).name, name);
            if (!saved)
                SaveAddressBook(folder(), persons, groups);
        }
    }
    void loadFillsOwnRecordInMemoryOnly()
    {
        // The own record exists, but its phones and address are empty. Loading fills them from the
        // settings in the list and leaves the file alone, unlike a missing record, which is
        // written at once.
        const QString stored = QStringLiteral("me00000|나|||||||3||||||\r\n");
        put(QStringLiteral("person.dat"), stored);
        TPersonList persons;
        TGroupList groups;
        LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
        QCOMPARE(persons.at(0).mobile, QStringLiteral("01012345678"));
        QCOMPARE(persons.at(0).phone1, QStringLiteral("021234567"));
        QCOMPARE(persons.at(0).address, QStringLiteral("서울 중구 세종대로 110"));
        QCOMPARE(get(QStringLiteral("person.dat")), stored);
    }
    // A damaged contact line stops the load with a Korean message naming the file, the line and
    // the copy kept of the whole file; saving over the file waits until the user has been shown
    // it. Every damaged file is kept in a copy of its own; the same damage makes no second copy.
    void loadStopsAtUnreadableLine()
    {
        // The damage is on the fourth line, where the creation day is a word. A blank line before
        // it and a good contact after it show how lines are counted and where the reading stops.
        const QString stored =
            QStringLiteral("me00000|나|||||||3||||||\r\n\r\nme00001|갑|011||||||4||||||\r\n"
                           "me00002|을|||||||어제||||||\r\nme00003|병|||||||5||||||\r\n");
        put(QStringLiteral("person.dat"), stored);
        TPersonList persons;
        TGroupList groups;
        try {
            LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
            QFAIL("no conversion error");
        } catch (const ConversionError &e) {
            QCOMPARE(e.line(), 4);
            QVERIFY(e.file().endsWith(QStringLiteral("person.dat")));
            QCOMPARE(e.value(), QStringLiteral("어제"));
            QVERIFY2(e.message().contains(QStringLiteral("person.dat 파일의 4번째 줄을 읽을 수 없습니다")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(UnreadPersonCopyPath(folder()))),
                     qPrintable(e.message()));
        }
        // The contacts before the damaged line stay in the list, here the own record and 갑. The
        // one after it was not read, so a save from this list would lose it.
        QCOMPARE(persons.size(), 2);
        QCOMPARE(persons.at(1).name, QStringLiteral("갑"));
        // The unread file is kept aside before any save can shorten it.
        QCOMPARE(get(QStringLiteral("person.bad")), stored);
        // Not saved over before the user has seen what was lost.
        QVERIFY_THROWS_EXCEPTION(StoreError, SavePersonFile(folder(), persons));
        QCOMPARE(get(QStringLiteral("person.dat")), stored);
        // Lifts the block on saving. The save that follows writes just the two contacts in memory,
        // and the complete text remains in person.bad.
        PersonFileDamageShown(folder());
        SavePersonFile(folder(), persons);
        QCOMPARE(get(QStringLiteral("person.bad")), stored);

        // A later damage keeps its own copy beside the first; the same one again makes none.
        const QString later = QStringLiteral("me00000|나|||||||3||||||\r\nme00005|정|||||||||||||\r\n");
        // The second round stores the same damaged text again over the file, and must find the
        // copy from the first round instead of making a third.
        for (int i = 0; i < 2; ++i) {
            put(QStringLiteral("person.dat"), later);
            TPersonList again;
            TGroupList noGroups;
            QVERIFY_THROWS_EXCEPTION(ConversionError,
                                     LoadAddressBook(folder(), again, noGroups, ownerSettings(), clock));
            PersonFileDamageShown(folder());
        }
        QCOMPARE(get(QStringLiteral("person.bad")), stored);
        QCOMPARE(get(QStringLiteral("person-2.bad")), later);
        // Copies are numbered from the second on: person.bad, then person-2.bad. Number 3 would
        // exist only if the repeated damage had been copied again.
        QVERIFY(!QFileInfo::exists(UnreadPersonCopyPath(folder(), 3)));
    }
    // Text that is not CP949 (a file saved as UTF-8 by another editor) would come back as
    // replacement characters and be saved as "?": the file is refused, named with its line, and
    // nothing is written over it.
    void textThatIsNotCp949IsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("contacts") << "person.dat";
        QTest::newRow("groups") << "group.dat";
        QTest::newRow("members") << "gr00001.dat";
    }
    void textThatIsNotCp949IsRefused()
    {
        QFETCH(QString, file);
        // All three files are first stored as good CP949, so the one replaced below is the only
        // reason for a refusal.
        put(QStringLiteral("person.dat"), QStringLiteral("me00000|나|||||||3||||||\r\n"));
        put(QStringLiteral("group.dat"), QStringLiteral("gr00001|친구\r\n"));
        put(QStringLiteral("gr00001.dat"), QStringLiteral("me00000\r\n"));
        const QByteArray utf8 = file == "person.dat"   ? QStringLiteral("me00000|나|||||||3||||||\r\n"
                                                                        "me00001|김철수|011||||||4||||||\r\n")
                                                              .toUtf8()
                                : file == "group.dat" ? QStringLiteral("gr00001|친구\r\n").toUtf8()
                                                      : QByteArray("me00000\r\nme00001\r\n") +
                                                            QStringLiteral("이름\r\n").toUtf8();
        QVERIFY(hv::test::writeFile(bees(file), utf8));
        const int line = file == "gr00001.dat" ? 3 : 1;
        const auto named = [&](const StoreError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("%1 파일의 %2번째 줄").arg(file).arg(line)),
                     qPrintable(e.message()));
        };
        // For a member file the check goes through SetMemberships, which has to read the members
        // before it can write the list with me00009 added.
        if (file == "gr00001.dat") {
            TGroupList groups;
            groups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
            try {
                SetMemberships(folder(), groups, {QStringLiteral("gr00001")}, QStringLiteral("me00009"));
                QFAIL("a member file that is not CP949 was written over");
            } catch (const StoreError &e) {
                named(e);
            }
        } else {
            TPersonList persons;
            TGroupList groups;
            try {
                LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
                QFAIL("text that is not CP949 was read");
            } catch (const StoreError &e) {
                named(e);
            }
            if (file == "group.dat") // the contacts are there all the same
                QCOMPARE(persons.size(), 1);
            // One more contact in memory, so that the saves below would really change something if
            // they were let through.
            persons.append(ParsePersonLine(QStringLiteral("me00009|새|||||||5||||||")));
            if (file == "person.dat")
                QVERIFY_THROWS_EXCEPTION(StoreError, SavePersonFile(folder(), persons));
            // The whole save is refused whichever of the two files is damaged, while saving the
            // contacts alone is blocked only by a damaged person.dat.
            QVERIFY_THROWS_EXCEPTION(StoreError, SaveAddressBook(folder(), persons, groups));
        }
        QCOMPARE(hv::test::readFile(bees(file)), utf8);
    }
    // CP949 whose bytes happen to be valid UTF-8 too (every letter of "친척" is a two-byte UTF-8
    // sequence) is CP949: read, and written back as it was.
    void cp949ThatPassesAsUtf8IsRead()
    {
        put(QStringLiteral("person.dat"), QStringLiteral("me00000|나|||||||3||||||\r\n"));
        const QByteArray stored = hv::text::toCp949(QStringLiteral("gr00001|친척\r\n"));
        QVERIFY(hv::test::writeFile(bees(QStringLiteral("group.dat")), stored));
        TPersonList persons;
        TGroupList groups;
        LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).name, QStringLiteral("친척"));
        // The list is encoded anew from the decoded names, so equal bytes below show that reading
        // and writing both took the file for CP949.
        SaveAddressBook(folder(), persons, groups);
        QCOMPARE(hv::test::readFile(bees(QStringLiteral("group.dat"))), stored);
    }
    // The first line's last character keeps the file from reading as UTF-8; cut from the id, it
    // leaves CP949 (a Hanja and an extended Hangul with a Latin trail byte) that UTF-8 reads as
    // "칣". Such a list is not saved: the next load would refuse the whole file.
    void groupListThatWouldReadAsUtf8IsNotSaved()
    {
        put(QStringLiteral("person.dat"), QStringLiteral("me00000|나|||||||3||||||\r\n"));
        // An id holds seven bytes, so on the first line the two after "gr00001" are cut off. They
        // include b3, which cannot start a UTF-8 character; without them the rest of the list is
        // valid in both encodings.
        const QByteArray stored("gr00001\xb3\x66\r\ngr00002|\xec\xb9\xa3g\r\n");
        QVERIFY(hv::test::writeFile(bees(QStringLiteral("group.dat")), stored));
        TPersonList persons;
        TGroupList groups;
        LoadAddressBook(folder(), persons, groups, ownerSettings(), clock);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).id, QStringLiteral("gr00001"));
        const QString person = get(QStringLiteral("person.dat"));
        // Gives the save a changed contact too. As person.dat must still hold the old text
        // afterwards, the group list has to be checked before the first file is written.
        persons.item(0)->name = QStringLiteral("저");
        try {
            SaveAddressBook(folder(), persons, groups);
            QFAIL("saved");
        } catch (const StoreError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("group.dat 파일의 2번째 줄")), qPrintable(e.message()));
        }
        QCOMPARE(hv::test::readFile(bees(QStringLiteral("group.dat"))), stored);
        QCOMPARE(get(QStringLiteral("person.dat")), person); // nothing of the save is half done
        // The refused list must not stay behind as a working copy either, since such a file counts
        // as the state of an open window.
        QVERIFY(!QFileInfo::exists(bees(QStringLiteral("group.~dat"))));
    }
    // A member file that exists but cannot be read is never replaced by one id nor deleted.
    void unreadableMemberFileIsKept_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("join from the contact dialog") << "join";
        QTest::newRow("leave from the contact dialog") << "leave";
        // Even a plain question has to fail: answering "no" would present the contact as not being
        // in the group.
        QTest::newRow("membership question") << "ask";
        QTest::newRow("working copy") << "working";
    }
    void unreadableMemberFileIsKept()
    {
        QFETCH(QString, operation);
        // AddMember changes the working copy, so that case needs the .~dat file; the other three
        // work on the committed one.
        const QString file = operation == "working" ? QStringLiteral("gr00001.~dat") : QStringLiteral("gr00001.dat");
        put(file, QStringLiteral("me00001\r\nme00002\r\n"));
        const QByteArray before = hv::test::readFile(bees(file));
        TGroupList groups;
        groups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
        {
            // Taking the permissions away does not stop a process with full rights, such as root,
            // from reading. The test is then skipped, as it could not show anything.
            hv::test::TUnreadableFiles guard;
            if (!guard.makeUnreadable(bees(file)))
                QSKIP("this process can read a file without permissions");
            try {
                // SetMemberships gets the complete choice for one contact, so joining names the
                // group and leaving passes an empty list. Both need the current members first.
                if (operation == "join")
                    SetMemberships(folder(), groups, {QStringLiteral("gr00001")}, QStringLiteral("me00003"));
                else if (operation == "leave")
                    SetMemberships(folder(), groups, {}, QStringLiteral("me00001"));
                else if (operation == "ask")
                    IsMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00001"), MemberFile::Committed);
                else
                    AddMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00003"));
                QFAIL("an unreadable member file was taken as empty");
            } catch (const StoreError &e) {
                // The message has to name the file, including the .~dat ending for a working copy,
                // so that the user can find it.
                QVERIFY2(e.message().contains(file), qPrintable(e.message()));
            }
        }
        // Reading has to be allowed again before the bytes can be compared with those taken at the
        // start.
        QFile::setPermissions(bees(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(hv::test::readFile(bees(file)), before);
    }
    void unreadableContactFileIsReportedAndKept_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("contacts") << "person.dat";
        QTest::newRow("groups") << "group.dat";
    }
    // Covers the same rule for person.dat and group.dat: a failed load is reported, and no later
    // save in the same state may replace the file.
    void unreadableContactFileIsReportedAndKept()
    {
        QFETCH(QString, file);
        put(QStringLiteral("person.dat"),
            QStringLiteral("me00000|나|||||||3||||||\r\nme00001|갑|011||||||4||||||\r\n"));
        put(QStringLiteral("group.dat"), QStringLiteral("gr00001|친구\r\n"));
        const QByteArray before = hv::test::readFile(bees(file));
        {
            hv::test::TUnreadableFiles guard;
            if (!guard.makeUnreadable(bees(file)))
                QSKIP("this process can read a file without permissions");
            TPersonList persons;
            TGroupList groups;
            QVERIFY_THROWS_EXCEPTION(StoreError,
                                     LoadAddressBook(folder(), persons, groups, ownerSettings(), clock));
            // Without the groups the contacts are still read, so that a save cannot empty them;
            // and the groups are not committed over the file that could not be read.
            QCOMPARE(persons.size(), file == "person.dat" ? 0 : 2);
            if (file == "group.dat")
                QVERIFY_THROWS_EXCEPTION(StoreError, SaveAddressBook(folder(), persons, groups));
            if (file == "person.dat") {
                // The next save would have replaced every contact by the few in memory.
                persons.append(ParsePersonLine(QStringLiteral("me00009|새|||||||5||||||")));
                // The message is checked here, not just the type, because the user must learn
                // which file prevented the save.
                try {
                    SavePersonFile(folder(), persons);
                    QFAIL("saved over a file it could not read");
                } catch (const StoreError &e) {
                    QVERIFY(e.message().contains(QStringLiteral("person.dat")));
                }
                // A reload must not take the unreadable file for an empty one either, as the list
                // would then hold little more than the own record.
                QVERIFY_THROWS_EXCEPTION(StoreError,
                                         ReloadPersons(folder(), persons, ownerSettings(), clock));
            }
        }
        QFile::setPermissions(bees(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(hv::test::readFile(bees(file)), before);
    }
    // Saves a list without an own record and reads it again. The save writes the list as it is;
    // the missing record is added by the reload.
    void saveAndReloadKeepRecords()
    {
        TPersonList persons;
        TPersonRec p;
        p.id = QStringLiteral("me00001");
        p.name = QStringLiteral("김철수");
        p.mobile = QStringLiteral("01098765432");
        p.info = QStringLiteral("말|많음");
        p.created = 45123.75;
        persons.append(p);
        SavePersonFile(folder(), persons);
        TPersonList reread;
        ReloadPersons(folder(), reread, ownerSettings(), clock);
        QCOMPARE(reread.size(), 2); // the own record is appended by the refresh
        // The bar in the info came back as the full-width ｜. With a plain bar the second half
        // would have been read as a coordinate.
        QCOMPARE(reread.at(0).info, QStringLiteral("말｜많음"));
        // The part .75 needs few digits, so the 15 written on saving bring back exactly the same
        // value.
        QCOMPARE(reread.at(0).created, 45123.75);
        QCOMPARE(reread.at(1).id, OwnRecordId);
    }

    // The phones, address and coordinates follow the settings. The further numbers, the creation
    // day, info, title, company and homepage stay as stored, and the e-mail field ends up empty.
    void ownRecordRefresh_data()
    {
        QTest::addColumn<bool>("withCoordinates");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with coordinates") << true
                                          << "me00000|나|01012345678|021234567|0311112222|0319998888|서울 "
                                             "중구 세종대로 110||40000.25|나에요|"
                                             "497512.5|1129934|대리|회사|http://me";
        // Without coordinates in the settings both fields are emptied. Keeping the old 1 and 2
        // would leave a position that belongs to the former address in 부산.
        QTest::newRow("no x part") << false
                                   << "me00000|나|01012345678|021234567|0311112222|0319998888|서울 중구 "
                                      "세종대로 110||40000.25|나에요|||"
                                      "대리|회사|http://me";
    }
    void ownRecordRefresh()
    {
        QFETCH(bool, withCoordinates);
        QFETCH(QString, expected);
        // The own record stands second and differs from the settings, so the test shows that it is
        // found by its id and changed in place, with the contact before it untouched.
        put(QStringLiteral("person.dat"),
            QStringLiteral(
                "me00001|갑|||||||4||||||\r\nme00000|나|0101|0202|0311112222|0319998888|부산|a@b|40000.25|"
                "나에요|1|2|대리|회사|http://me\r\n"));
        EnsureOwnRecord(bees(QStringLiteral("person.dat")), QString(), ownerSettings(withCoordinates), clock);
        QCOMPARE(get(QStringLiteral("person.dat")),
                 QStringLiteral("me00001|갑|||||||4||||||\r\n") + expected + QStringLiteral("\r\n"));
        TPersonList persons;
        ReloadPersons(folder(), persons, ownerSettings(withCoordinates), clock);
        // The emptied field reads as 0, the same value that text which is not a number gives.
        QCOMPARE(persons.at(1).x, withCoordinates ? 497512.5 : 0.0);
    }
    void ownRecordUnchangedIsNotRewritten()
    {
        // LF line ends survive only when the file is left alone.
        const QByteArray stored = cp949(QStringLiteral(
            "me00000|나|01012345678|021234567|||서울 중구 세종대로 110||2.5||497512.5|1129934|||\n"));
        QVERIFY(hv::test::writeFile(bees(QStringLiteral("person.dat")), stored));
        EnsureOwnRecord(bees(QStringLiteral("person.dat")), QString(), ownerSettings(), clock);
        QCOMPARE(hv::test::readFile(bees(QStringLiteral("person.dat"))), stored);
    }

    // A number is searched in several fields of each contact, in list order. Both sides are
    // compared as digits, so hyphens in the question do not matter.
    void phoneLookups()
    {
        TPersonList persons;
        TPersonRec a;
        a.id = QStringLiteral("me00001");
        a.name = QStringLiteral("갑");
        a.phone2 = QStringLiteral("01011112222");
        persons.append(a);
        TPersonRec b;
        b.id = QStringLiteral("me00002");
        b.name = QStringLiteral("을");
        b.mobile = QStringLiteral("01011112222");
        b.fax = QStringLiteral("0212345678");
        persons.append(b);

        // Both contacts have this number, 갑 as phone2 and 을 as mobile. The earlier contact wins,
        // whichever field it is in.
        QCOMPARE(NameForPhone(QStringLiteral("010-1111-2222"), persons), QStringLiteral("갑"));
        QCOMPARE(NameForPhone(QStringLiteral("02-1234-5678"), persons), QStringLiteral("을"));
        QCOMPARE(NameForPhone(QStringLiteral("abc"), persons), QString()); // blank numbers match nothing
        QVERIFY(!FindPersonByPhone(QStringLiteral("0311"), persons));

        // The index follows edits and removals.
        persons.item(0)->phone2 = QStringLiteral("0311");
        // The edit went straight into the record, without a call to refresh anything. The lookup
        // must see the new number and no longer give 갑 for the old one, which now leads to 을.
        QCOMPARE(NameForPhone(QStringLiteral("0311"), persons), QStringLiteral("갑"));
        QCOMPARE(NameForPhone(QStringLiteral("01011112222"), persons), QStringLiteral("을"));
        persons.removeAt(1);
        QCOMPARE(NameForPhone(QStringLiteral("01011112222"), persons), QString());

        const DuplicatePhone none = FindDuplicatePhone({QString(), QStringLiteral("0999")}, persons);
        QCOMPARE(none.numberIndex, -1);
        // The blank and the unknown number are passed over. numberIndex is the position in the
        // list asked about, here 2, and personIndex the position of the contact; -1 means that
        // none was found.
        const DuplicatePhone hit = FindDuplicatePhone(
            {QStringLiteral(" "), QStringLiteral("0999"), QStringLiteral("0311")}, persons);
        QCOMPARE(hit.numberIndex, 2);
        QCOMPARE(hit.personIndex, 0);
    }

    void membership()
    {
        // The id is stored in capitals and asked for in small letters; ids are compared without
        // regard to case.
        put(QStringLiteral("gr00001.dat"), QStringLiteral("ME00001\r\nme00002\r\n"));
        QVERIFY(
            IsMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00001"), MemberFile::Committed));
        // No working copy has been opened, so the question about it finds no file and the answer
        // is no. It does not fall back on the committed file.
        QVERIFY(
            !IsMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00001"), MemberFile::Working));
        QVERIFY(
            !IsMember(folder(), QStringLiteral("gr00009"), QStringLiteral("me00001"), MemberFile::Committed));

        TGroupList groups;
        groups.append({QStringLiteral("gr00001"), QStringLiteral("가")});
        groups.append({QStringLiteral("gr00002"), QStringLiteral("나")});
        // The given groups are the contact's complete membership: me00001 joins gr00002, whose
        // file is created, and leaves gr00001 because it is not named.
        SetMemberships(folder(), groups, {QStringLiteral("gr00002")}, QStringLiteral("me00001"));
        QCOMPARE(get(QStringLiteral("gr00001.dat")), QStringLiteral("me00002\r\n"));
        QCOMPARE(get(QStringLiteral("gr00002.dat")), QStringLiteral("me00001\r\n"));
        SetMemberships(folder(), groups, {QStringLiteral("gr00002")}, QStringLiteral("me00002"));
        QVERIFY(!QFile::exists(bees(QStringLiteral("gr00001.dat")))); // last member gone, file gone
        QCOMPARE(get(QStringLiteral("gr00002.dat")), QStringLiteral("me00001\r\nme00002\r\n"));
    }

    // Follows one window twice over the same files: first its changes are thrown away, then they
    // are saved. The second part starts from files that the first has to leave as they were.
    void workingCopiesDiscardAndCommit()
    {
        put(QStringLiteral("group.dat"), QStringLiteral("gr00001|가\r\ngr00002|나\r\n"));
        put(QStringLiteral("gr00001.dat"), QStringLiteral("me00001\r\n"));
        put(QStringLiteral("gr00002.dat"), QStringLiteral("me00002\r\n"));
        put(QStringLiteral("person.dat"),
            QStringLiteral("me00000|나|||||||3||||||\r\nme00001|갑|||||||4||||||\r\n"
                           "me00002|을|||||||5||||||\r\n"));
        TPersonList shared;
        TGroupList sharedGroups;
        LoadAddressBook(folder(), shared, sharedGroups, ownerSettings(), clock);
        // Taken after the load, so that the comparison covers only what the working copies do.
        const QByteArray personBefore = hv::test::readFile(bees(QStringLiteral("person.dat")));

        // Changes on working copies vanish when the window closes without saving.
        OpenWorkingCopies(folder());
        QCOMPARE(get(QStringLiteral("group.~dat")), get(QStringLiteral("group.dat")));
        AddMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00002"));
        RemoveMember(folder(), QStringLiteral("gr00002"), QStringLiteral("me00002"), MemberFile::Working);
        // Removing the last member deletes the working file instead of leaving an empty one. In
        // the committed folder a group without members has no file either.
        QVERIFY(!QFile::exists(bees(QStringLiteral("gr00002.~dat"))));
        DiscardWorkingCopies(folder());
        QCOMPARE(QDir(BeesFolder(folder())).entryList({QStringLiteral("*.~dat")}, QDir::Files),
                 QStringList());
        QCOMPARE(get(QStringLiteral("gr00001.dat")), QStringLiteral("me00001\r\n"));
        QCOMPARE(get(QStringLiteral("gr00002.dat")), QStringLiteral("me00002\r\n"));
        QCOMPARE(hv::test::readFile(bees(QStringLiteral("person.dat"))), personBefore);

        // Saving makes the committed files equal to the working copies.
        OpenWorkingCopies(folder());
        // The window edits its own copies of the lists. The shared ones must stay as they are
        // until the save hands the changes over.
        TPersonList contacts = shared;
        TGroupList groups = sharedGroups;
        int counter = 1;
        // The highest group number is 2 and the counter is 1, so the new group gets number 3.
        TGroupRec added{NextId(groups, QStringLiteral("gr"), counter), QStringLiteral("다")};
        QCOMPARE(added.id, QStringLiteral("gr00003"));
        groups.append(added);
        // Puts both contacts into both groups. me00001 is already in gr00001 and must not be
        // listed twice, as the saved file below shows.
        AssignMembers(folder(), groups, {QStringLiteral("gr00001"), added.id},
                      {QStringLiteral("me00001"), QStringLiteral("me00002")});
        // Deleting a group takes two steps, its working file here and its entry in the list below.
        // The save then removes the committed gr00002.dat.
        QFile::remove(bees(QStringLiteral("gr00002.~dat"))); // group 2 deleted in the window
        groups.removeAt(1);
        contacts.item(1)->name = QStringLiteral("갑돌");
        // With the shared lists passed as well, the save brings them up to date after the files,
        // so the rest of the program sees the new name and groups.
        SaveAddressBook(folder(), contacts, groups, shared, sharedGroups);

        QCOMPARE(get(QStringLiteral("group.dat")), QStringLiteral("gr00001|가\r\ngr00003|다\r\n"));
        QCOMPARE(get(QStringLiteral("gr00001.dat")), QStringLiteral("me00001\r\nme00002\r\n"));
        QCOMPARE(get(QStringLiteral("gr00003.dat")), QStringLiteral("me00001\r\nme00002\r\n"));
        QVERIFY(!QFile::exists(bees(QStringLiteral("gr00002.dat"))));
        QVERIFY(get(QStringLiteral("person.dat")).contains(QStringLiteral("me00001|갑돌|")));
        QCOMPARE(sharedGroups.size(), 2);
        QCOMPARE(shared.at(1).name, QStringLiteral("갑돌"));
        QVERIFY(&shared.at(1) != &contacts.at(1)); // copies, not the window's records
    }
    // The folder is new and nothing has been stored in it. Opening, discarding and removing must
    // pass quietly there, since a group without members has no file anyway.
    void missingFolderMeansNoMembers()
    {
        OpenWorkingCopies(folder());
        DiscardWorkingCopies(folder());
        RemoveMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00001"), MemberFile::Committed);
        QVERIFY(
            !IsMember(folder(), QStringLiteral("gr00001"), QStringLiteral("me00001"), MemberFile::Working));
    }
};

// The store needs no window, so the tests run with a core application and no display.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
