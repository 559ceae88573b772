#include "messaging/compose.h"
#include "messaging/history.h"

#include "addressbook/data.h"
#include "app/text.h"
#include "testsupport.h"
#include "unreadable.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::messaging;
using hv::addressbook::TPersonList;

namespace {

QStringList lines(const QString &path)
{
    QStringList out;
    text::readLines(path, out);
    return out;
}

// Reads without text translation, so the CR LF pairs and the CP949 bytes can be compared as
// stored. A file that cannot be opened gives an empty array, and the comparison in the caller then
// fails.
QByteArray bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TPersonList persons;
    // Has to come back unchanged after being stored in the index as a decimal number, since the
    // tests compare it for equality.
    const QDateTime when{QDate(2026, 12, 21), QTime(14, 30, 0)};

    QString folder() const { return dir.path(); }

private slots:
    // removeRecursively() deletes the folder itself too, hence the mkpath(). Without the fresh
    // start, ids would go on from the previous test and ca00001 would not be the first.
    void init()
    {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        persons.clear();
        addressbook::TPersonRec kim;
        kim.id = "ps00001";
        kim.name = "김철수";
        kim.mobile = "01012345678";
        persons.append(kim);
    }

    void writeAndReadBack()
    {
        // The first message ever: ca00001, the history folder made on the way.
        const QString id = WriteHistory(folder(), HistoryFolderName, "01012345678", when, "안녕<br>하세요");
        QCOMPARE(id, "ca00001");
        const QStringList index = lines(HistoryIndexPath(folder(), HistoryFolderName));
        QCOMPARE(index.size(), 1);
        QCOMPARE(index[0].section('|', 0, 2), "ca00001|0|01012345678");
        QCOMPARE(addressbook::FromDateValue(index[0].section('|', 3).toDouble()), when);
        // The <br> has become a line break and the last line is closed with one as well, which is
        // why the text read back below also ends in CR LF.
        QCOMPARE(bytes(HistoryTextPath(folder(), HistoryFolderName, id)),
                 text::toCp949("안녕\r\n하세요\r\n"));

        const QString second =
            WriteHistory(folder(), HistoryFolderName, "01099998888", when.addSecs(60), "a\nb");
        QCOMPARE(second, "ca00002");
        SaveNumberList(folder(), HistoryFolderName, second, {"01099998888", "01011112222", "01033334444"});

        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0].id, "ca00002"); // newest first
        QVERIFY(list[0].hasList);
        QCOMPARE(list[0].text, "a\r\nb\r\n");
        QCOMPARE(LoadNumberList(NumberListPath(folder(), HistoryFolderName, second)).size(), 3);
        QCOMPARE(list[1].name, "김철수");
        QVERIFY(!list[1].hasList);
        QCOMPARE(list[1].text, "안녕\r\n하세요\r\n");
        // Five Hangul syllables at two bytes make 10; the two CR LF pairs add 2, not 4.
        QCOMPARE(MessageByteLength(list[1].text), 12);
        QCOMPARE(list[1].time, when);
    }

    void readCutsAndSkipsBadLines()
    {
        // The index is written directly here, not through WriteHistory, so the folder has to be
        // made first.
        QDir().mkpath(folder() + "/smsout");
        // The first line has a fifth field with blanks around it, the second a time that is no
        // number, and the third a set flag but no text file. Only the second is left out of the
        // list.
        QVERIFY(text::writeLines(HistoryIndexPath(folder(), HistoryFolderName),
                                 {"ca00003|0|01012345678|46000.5| c:\\docs\\a.xls ",
                                  "ca00004|0|0101|notanumber", "ca00005|1|01077776666|46001"}));
        // 75 syllables are 150 bytes in CP949, so reading has to cut the text to 140 bytes, or 70
        // syllables.
        QVERIFY(
            text::writeLines(HistoryTextPath(folder(), HistoryFolderName, "ca00003"), {QString(75, u'가')}));
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[1].id, "ca00003");
        QCOMPARE(text::byteLength(list[1].text), 140);
        QCOMPARE(list[1].extra, "c:\\docs\\a.xls");
        QVERIFY(list[0].flag);
        QCOMPARE(list[0].text, QString()); // no message file

        // The unreadable line stays in the index when a message is added, and its id still counts.
        QCOMPARE(WriteHistory(folder(), HistoryFolderName, "01012345678", when, "x"), "ca00006");
        QCOMPARE(lines(HistoryIndexPath(folder(), HistoryFolderName)).size(), 4);
    }

    // An index line whose time is no day of the years 1 to 9999 is passed over like a word.
    void readPassesOverTimesThatAreNoDay_data()
    {
        QTest::addColumn<QString>("time");
        QTest::newRow("word") << "soon";
        QTest::newRow("past the year 9999") << "1e300";
        QTest::newRow("before the year 1") << "-1e300";
        QTest::newRow("infinite") << "inf";
        QTest::newRow("not a number") << "nan";
    }
    void readPassesOverTimesThatAreNoDay()
    {
        QFETCH(QString, time);
        QDir().mkpath(folder() + "/smsout");
        QVERIFY(text::writeLines(HistoryIndexPath(folder(), HistoryFolderName),
                                 {"ca00001|0|01012345678|46000.5", "ca00002|0|01012345678|" + time}));
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].id, "ca00001");
    }

    // Only the start of a message file is read; the kept text is the same as from the whole file.
    void longMessageFilesKeepTheirStart_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        const QByteArray ga = text::toCp949(QStringLiteral("가"));
        QTest::newRow("one long line") << QByteArray(8 << 20, 'a') << QString(140, u'a');
        QTest::newRow("a character across the cut")
            << QByteArray(139, 'a') + ga.repeated(1 << 20) << QString(139, u'a');
        QTest::newRow("LF line ends become CR LF")
            << QByteArray("a\n").repeated(1 << 20) << QStringLiteral("a\r\n").repeated(46) + QStringLiteral("a\r");
        QTest::newRow("CR LF line ends stay")
            << QByteArray("ab\r\n").repeated(1 << 20) << QStringLiteral("ab\r\n").repeated(35);
        QTest::newRow("blank lines")
            << QByteArray("\r\n").repeated(1 << 20) << QStringLiteral("\r\n").repeated(70);
    }
    void longMessageFilesKeepTheirStart()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QDir().mkpath(folder() + "/smsout");
        QVERIFY(text::writeLines(HistoryIndexPath(folder(), HistoryFolderName), {"ca00001|0|0101|46000.5"}));
        QFile file(HistoryTextPath(folder(), HistoryFolderName, "ca00001"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stored) == stored.size());
        file.close();
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].text, text);
    }

    void deleteNewestReusesItsId()
    {
        WriteHistory(folder(), HistoryFolderName, "01012345678", when, "one");
        const QString id = WriteHistory(folder(), HistoryFolderName, "01012345678", when.addSecs(1), "two");
        SaveNumberList(folder(), HistoryFolderName, id, {"01012345678", "01099998888"});
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        // list[0] is the newest message, the one just given a number list. File paths are built
        // from the id, so a number list left behind would attach itself to the next message given
        // that id.
        DeleteHistory(folder(), HistoryFolderName, {list[0]});
        QVERIFY(!QFile::exists(HistoryTextPath(folder(), HistoryFolderName, id)));
        QVERIFY(!QFile::exists(NumberListPath(folder(), HistoryFolderName, id)));
        QCOMPARE(lines(HistoryIndexPath(folder(), HistoryFolderName)).size(), 1);
        QCOMPARE(WriteHistory(folder(), HistoryFolderName, "01012345678", when, "three"), id);
    }

    // The literal smsout has to match HistoryFolderName, or the plain file would not be in the
    // way. init() has just emptied the folder, so the name is free.
    void writeFailureIsReported()
    {
        // A file where the history folder should be.
        QVERIFY(text::writeLines(folder() + "/smsout", {"x"}));
        QVERIFY_THROWS_EXCEPTION(HistoryError, WriteHistory(folder(), HistoryFolderName, "010", when, "t"));
    }

    // A message, its text and its numbers are recorded together or not at all: whichever of its
    // files cannot be written, no entry is left without its text or its numbers, and the next
    // message takes the id with none of the earlier try's files.
    void messageAndNumbersTogether_data()
    {
        QTest::addColumn<QString>("blocked"); // the file that cannot be written
        QTest::newRow("number list") << "ca00002.lst";
        QTest::newRow("message text") << "ca00002.dat";
        QTest::newRow("index") << "call.dat";
    }
    void messageAndNumbersTogether()
    {
        QFETCH(QString, blocked);
        const QStringList numbers{"01011112222", "01033334444", "01055556666"};
        WriteHistory(folder(), HistoryFolderName, "01099998888", when, "first");
        const QString smsout = folder() + "/" + HistoryFolderName;
        const QStringList indexBefore = lines(HistoryIndexPath(folder(), HistoryFolderName));
        if (blocked == "call.dat") {
            QVERIFY(QFile::remove(smsout + "/call.dat"));
            QVERIFY(QDir().mkpath(smsout + "/call.dat/x")); // a folder cannot be replaced by a file
        } else {
            QVERIFY(QDir().mkpath(smsout + "/" + blocked + "/x"));
        }
        QVERIFY_THROWS_EXCEPTION(HistoryError, WriteHistory(folder(), HistoryFolderName, numbers[0],
                                                            when.addSecs(60), "second", numbers));
        QVERIFY(QDir(smsout + "/" + blocked).removeRecursively());
        if (blocked == "call.dat")
            QVERIFY(text::writeLines(HistoryIndexPath(folder(), HistoryFolderName), indexBefore));
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].id, "ca00001");
        // The id comes back for the next message, sent to one number: no list from the failed try.
        QCOMPARE(WriteHistory(folder(), HistoryFolderName, "01077776666", when.addSecs(120), "third"), "ca00002");
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0].id, "ca00002");
        QVERIFY(!list[0].hasList);
        QCOMPARE(list[0].text, "third\r\n");
        // And a message to several numbers has them as soon as it is in the index.
        const QString fourth =
            WriteHistory(folder(), HistoryFolderName, numbers[0], when.addSecs(180), "fourth", numbers);
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list[0].id, fourth);
        QVERIFY(list[0].hasList);
        QCOMPARE(LoadNumberList(NumberListPath(folder(), HistoryFolderName, fourth)), numbers);
    }

    // Ids go on past ca99999 with more digits, and are read whole: ca100000 is not ca10000.
    void idsPastFiveDigits()
    {
        QVERIFY(QDir().mkpath(folder() + "/" + HistoryFolderName));
        QVERIFY(text::writeLines(HistoryIndexPath(folder(), HistoryFolderName),
                                 {"ca10000|0|01011112222|46000", "ca99999|0|01011112222|46001"}));
        const QString id = WriteHistory(folder(), HistoryFolderName, "01033334444", when, "new");
        QCOMPARE(id, "ca100000");
        THistoryList list;
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[0].id, "ca100000");
        QCOMPARE(list[0].text, "new\r\n");
        QCOMPARE(WriteHistory(folder(), HistoryFolderName, "01033334444", when.addSecs(1), "next"), "ca100001");
        ReadHistory(folder(), HistoryFolderName, list, persons);
        DeleteHistory(folder(), HistoryFolderName, {list[1]}); // ca100000
        ReadHistory(folder(), HistoryFolderName, list, persons);
        QStringList ids;
        for (const THistoryEntry &entry : list)
            ids << entry.id;
        ids.sort();
        QCOMPARE(ids, (QStringList{"ca10000", "ca100001", "ca99999"}));
    }

    // A sender list that is there but cannot be read is not taken as empty and written over
    // with one number.
    void unreadableSenderListIsKept()
    {
        QVERIFY(text::writeLines(SenderListPath(folder()), {"01011112222", "0212345678"}));
        const QByteArray before = hv::test::readFile(SenderListPath(folder()));
        {
            hv::test::TUnreadableFiles guard;
            if (!guard.makeUnreadable(SenderListPath(folder())))
                QSKIP("this process can read a file without permissions");
            try {
                AddSender(folder(), "01099998888");
                QFAIL("an unreadable sender list was written over");
            } catch (const HistoryError &e) {
                QVERIFY2(e.message().contains("sent.dat"), qPrintable(e.message()));
            }
            QVERIFY_THROWS_EXCEPTION(HistoryError, LoadSenderList(folder()));
        }
        QFile::setPermissions(SenderListPath(folder()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(hv::test::readFile(SenderListPath(folder())), before);
    }

    // AddSender returns false for a number already stored and leaves the list as it was; new
    // numbers go to the end.
    void senderListAppendsOnce()
    {
        QVERIFY(AddSender(folder(), "01012345678"));
        QVERIFY(!AddSender(folder(), "01012345678"));
        QVERIFY(AddSender(folder(), "0212345678"));
        QCOMPARE(LoadSenderList(folder()), (QStringList{"01012345678", "0212345678"}));
    }

    void fitMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("fitted");
        QTest::newRow("trailing blank and break") << " hi \r\n" << 80 << "hi";
        QTest::newRow("inner break kept") << "a\r\nb" << 80 << "a\nb";
        QTest::newRow("80 ascii") << QString(81, 'x') << 80 << QString(80, 'x');
        // The syllable would take bytes 80 and 81. It is dropped whole, not split, so the result
        // stays one byte short of the limit.
        QTest::newRow("double byte at edge") << QString(79, 'x') + "가" << 80 << QString(79, 'x');
        QTest::newRow("kt limit") << QString(139, 'x') + "가나" << 140 << QString(139, 'x');
        QTest::newRow("hangul fills") << QString(41, u'가') << 80 << QString(40, u'가');
    }
    void fitMessage()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, fitted);
        QCOMPARE(FitMessage(text, limit), fitted);
    }

    void recipientRules_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("added");
        QTest::newRow("eight digits") << "010-1234" << false;
        QTest::newRow("nine digits") << "010-123-456" << true;
        // Refused although it has ten digits, more than the accepted row above, so length alone
        // does not decide.
        QTest::newRow("seoul") << "02-1234-5678" << false;
        QTest::newRow("same again with dashes") << "010-1234-5678" << false;
    }
    void recipientRules()
    {
        QFETCH(QString, number);
        QFETCH(bool, added);
        TRecipientList list;
        // The name is passed empty and comes from the person whose mobile number matches. This
        // entry is also what the row with dashes collides with.
        QVERIFY(AddRecipient(list, {}, "01012345678", persons));
        QCOMPARE(list[0].name, "김철수");
        QCOMPARE(AddRecipient(list, "x", number, persons), added);
        QCOMPARE(list.size(), size_t(added ? 2 : 1));
    }

    // Fills the list directly, because AddRecipient would refuse the 02 number. The nine-digit
    // number shows that the two checks differ: AddRecipient takes one of that length, but it is
    // not valid for sending.
    void sendNumbersSplit()
    {
        TRecipientList list{{"", "01012345678"}, {"", "010123456"}, {"", "0212345678"}};
        const TSendNumbers numbers = SplitSendNumbers(list);
        QCOMPARE(numbers.valid, QStringList{"01012345678"});
        // Rejected numbers come back formatted with dashes where a grouping applies, as for the 02
        // number; the nine-digit one stays bare.
        QCOMPARE(numbers.invalid, (QStringList{"010123456", "02-1234-5678"}));
    }
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"
