/*
 * Exercises the day, year and report file paths, the conversion of rates to and from text, the
 * reading of status lists, and the saving, loading and rebuilding of the year table. Before each
 * test the working folder is emptied and the shared model replaced, so no test depends on
 * another's files. Tests of the whole path write a small network and optional stored files first,
 * set the model's day, and then let BuildModel read them. Results are checked as exact file bytes
 * or as cells addressed by month, day and column.
 */
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "networkfixture.h"
#include "testsupport.h"

#include "app/fileio.h"
#include "app/utils.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace hv::monitor;

namespace {

// One day-file line in its stored form, ended by CR LF, so the result can serve both as input and
// as the expected bytes.
QByteArray dayLine(const QString &address, const QString &values)
{
    return (address + QLatin1Char('=') + values + QStringLiteral("\r\n")).toLatin1();
}

// The value list of an address with no answer in any slot, for example one that was never marked.
QString allTwo()
{
    return QStringList(SlotCount, QStringLiteral("2")).join(QLatin1Char('|'));
}

// The reference reading of a day-file value list, with the shared splitting routine.
QStringList splitValues(QString text, int count)
{
    // The text parameter is taken by value because each SplitFirst call cuts the leading field off
    // it. The list always gets count entries, so callers may index every slot even when the input
    // is empty.
    QStringList out;
    QString first;
    for (int i = 0; i < count; ++i) {
        hv::SplitFirst(QStringLiteral("|"), text, first);
        out << first;
    }
    return out;
}

} // namespace

// QTest runs only the private slots, feeding a test from the function of the same name with _data
// appended. The build helper stays outside that section so that it is not run as a test.
class TestDayFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TNetworkModel model;

    void build(const QDate &day)
    {
        hv::test::writeNetwork(
            dir.path(), {{"G1", {{"S1", "127.0.0.1", "127.0.0.2"}}},
                         {"G2", {{"S2", "127.0.1.1", "127.0.1.1"}, {"S3", "127.0.2.5", "127.0.2.1"}}}});
        model.setDay(day);
        BuildModel(model, dir.path());
    }

private slots:
    // QTest calls this before every data row too, not just once per test function. The removal
    // deletes the temporary folder itself, so mkpath has to create it again along with the monitor
    // folder.
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(MonitorFolder(dir.path()));
        model = TNetworkModel();
    }

    void fileNames()
    {
        // Month and day are padded to two digits.
        QCOMPARE(QFileInfo(DayFilePath("/p", QDate(2010, 3, 5))).fileName(),
                 QStringLiteral("2010.03.05.tmp"));
        QCOMPARE(DayFilePath("/p", QDate(2010, 3, 5)), QStringLiteral("/p/xls/2010.03.05.tmp"));
        QCOMPARE(YearFilePath("/p", 2010), QStringLiteral("/p/xls/2010.tmp"));
        QCOMPARE(ReportFilePath("/p", QDate(2010, 12, 31)), QStringLiteral("/p/xls/2010.12.31.xls"));
    }

    // Rates are written with up to 15 significant digits and no trailing zeros, which turns 0.1 +
    // 0.2 into 0.3. Small values stay in fixed notation at 2.5e-5 but switch to an exponent,
    // written without padding, at 8.3e-6.
    void formatRate_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("one") << 1.0 << QByteArray("1");
        QTest::newRow("half") << 0.5 << QByteArray("0.5");
        QTest::newRow("11/24") << 11.0 / 24 << QByteArray("0.458333333333333");
        QTest::newRow("third") << 1.0 / 3 << QByteArray("0.333333333333333");
        QTest::newRow("0.1+0.2") << 0.1 + 0.2 << QByteArray("0.3");
        QTest::newRow("small fixed") << 2.5e-5 << QByteArray("0.000025");
        QTest::newRow("tiny") << 1.0 / 120000 << QByteArray("8.33333333333333E-6");
    }
    void formatRate()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(FormatRate(value), text);
        const auto back = ParseRate(std::string_view(text.constData(), size_t(text.size())));
        QVERIFY(back);
        // Rounding to 15 significant digits moves a value by at most 5e-15 of its size, which is
        // within this bound. For zero the bound is zero, so it must come back exactly.
        QVERIFY(std::fabs(*back - value) <= std::fabs(value) * 1e-14);
    }

    // The whole text must be a single number from 0 to 1 with a decimal point. A list such as
    // 0.5|0.25 has to be split by the caller first.
    void parseRateRejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("word") << QByteArray("abc");
        QTest::newRow("comma") << QByteArray("0,5");
        QTest::newRow("two values") << QByteArray("0.5|0.25");
        QTest::newRow("nan") << QByteArray("nan");
        QTest::newRow("above one") << QByteArray("1.5");
        QTest::newRow("negative") << QByteArray("-0.25");
        QTest::newRow("huge") << QByteArray("1e300");
    }
    void parseRateRejects()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!ParseRate(std::string_view(text.constData(), size_t(text.size()))));
    }

    // The fast reading of value lists agrees with the shared splitting routine.
    void valueListsSplitLikeSplitFirst_data()
    {
        QTest::addColumn<QString>("values");
        QTest::newRow("plain") << "1|2|1|0|2|2|1";
        QTest::newRow("spaces") << " 1 | 1|1 |  2  |1";
        QTest::newRow("empty fields") << "1||1|||1";
        // The two readers differ here: the statuses are 2, 2, 1, 1, 1, since +1 and 01 convert to
        // 1, but CountAnswered gives 1 because just the last field is exactly the text 1.
        QTest::newRow("junk") << "a|1.0|+1|01|1";
        QTest::newRow("more than 24") << (QStringList(30, QStringLiteral("1")).join(QLatin1Char('|')));
        QTest::newRow("nothing") << "";
    }
    void valueListsSplitLikeSplitFirst()
    {
        QFETCH(QString, values);
        const QByteArray bytes = values.toLatin1();
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        const QStringList ref = splitValues(values, SlotCount);
        const auto status = ParseStatuses(view);
        int ones = 0;
        for (int s = 0; s < SlotCount; ++s) {
            bool ok = false;
            const int n = ref[s].trimmed().toInt(&ok);
            // Anything that is not an integer from 0 to 2, including a missing field, reads as 2.
            QCOMPARE(int(status[s]), ok && n >= 0 && n <= 2 ? n : 2);
            // The untrimmed text is compared, so a field must be exactly 1 to count as answered.
            if (ref[s] == QLatin1String("1"))
                ++ones;
        }
        QCOMPARE(CountAnswered(view), ones);
    }

    void dayFileLookup()
    {
        TDayFile file;
        // Names match without regard to case, and the first of two equal names wins: HOST.a finds
        // 1|1, not 2|2. A line without an equals sign yields no entry.
        file.setContent("Host.A=1|1\r\nhost.a=2|2\nb=x\rno equals\r\n=empty name\r\n");
        QCOMPARE(QByteArray(file.values("HOST.a")->data(), 3), QByteArray("1|1"));
        QCOMPARE(QByteArray(file.values("b")->data(), 1), QByteArray("x"));
        QVERIFY(!file.values("no equals"));
        QVERIFY(!file.values("c"));
    }

    // The day file and the year file byte for byte, both left read-only.
    void savesDayAndYearFiles()
    {
        const QDate day(2010, 3, 5);
        build(day);
        model.MarkAnswered(0, 0);
        model.MarkAnswered(0, 23);
        // An address still being checked is stored as 0, seen in the fifth value of the second
        // expected line.
        model.Addresses[1].status[4] = StatusChecking;
        const QString dayPath = DayFilePath(dir.path(), day);
        const QString yearPath = YearFilePath(dir.path(), 2010);
        // An older read-only file is replaced.
        QVERIFY(hv::test::writeFile(dayPath, "old"));
        hv::files::setReadOnly(dayPath, true);
        QVERIFY(SaveDayFile(model, dir.path()));

        QByteArray expected = dayLine("127.0.0.1", "1|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|1");
        expected += dayLine("127.0.0.2", "2|2|2|2|0|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2|2");
        expected += dayLine("127.0.1.1", allTwo());
        QCOMPARE(hv::test::readFile(dayPath), expected);
        QVERIFY(hv::files::isReadOnly(dayPath));
        QVERIFY(hv::files::isReadOnly(yearPath));

        const QList<QByteArray> lines = hv::test::readFile(yearPath).split('\n');
        // Each month takes 32 lines, the first for its mean and the others for days 1 to 31, and
        // 12 * 32 is 384. Splitting at LF leaves CR on each piece and one empty piece at the end.
        QCOMPARE(lines.size(), 385); // 384 lines, each ended by CR LF
        QVERIFY(lines.last().isEmpty());
        // Columns: G1, G2, S1, S2, S3. G1 and S1 answered 2 of 48 address-slots: rate 1/24.
        QCOMPARE(lines[2 * 32 + 5], QByteArray("0.0416666666666667|0|0.0416666666666667|0|0\r"));
        // The mean of March divides by all 31 days, not just those with data: 1/24 / 31 =
        // 0.00134408602150538.
        QCOMPARE(lines[2 * 32 + 0], QByteArray("0.00134408602150538|0|0.00134408602150538|0|0\r"));
        QCOMPARE(lines[0], QByteArray("0|0|0|0|0\r"));
    }

    void modelWithoutColumnsWritesEmptyLines()
    {
        // With no groups there are no columns, yet the year file keeps its 384 lines.
        hv::test::writeNetwork(dir.path(), {});
        model.setDay(QDate(2011, 1, 1));
        BuildModel(model, dir.path());
        QVERIFY(SaveDayFile(model, dir.path()));
        QByteArray emptyLines;
        for (int i = 0; i < 384; ++i)
            emptyLines += "\r\n";
        QCOMPARE(hv::test::readFile(YearFilePath(dir.path(), 2011)), emptyLines);
        QVERIFY(hv::test::readFile(DayFilePath(dir.path(), QDate(2011, 1, 1))).isEmpty());
        // That year file now exists and the model has no columns: the restore question follows.
        TNetworkModel again;
        again.setDay(QDate(2011, 1, 1));
        QVERIFY(BuildModel(again, dir.path()).askRestore);
    }

    // Reading keeps today's cells and stops at the first value that does not fit.
    void loadsYearFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("cellsRead"); // cells in line order (today's line skipped)
        QByteArray full;
        for (int i = 0; i < 384; ++i)
            full += "0.25|0.25|0.25|0.25|0.25\r\n";
        QTest::newRow("complete") << full << 383 * 5;
        QByteArray bad = full;
        bad.replace(3 * 26 + 10, 4, "x.25"); // line 3, column 2
        QTest::newRow("bad value") << bad << 2 * 5 + 2;
        QTest::newRow("short file") << full.left(10 * 26) << 9 * 5;
        QByteArray wide;
        for (int i = 0; i < 384; ++i)
            wide += "0.25|0.25|0.25|0.25|0.25|0.25\r\n";
        QTest::newRow("more columns") << wide << 4;
        QByteArray narrow;
        for (int i = 0; i < 384; ++i)
            narrow += "0.25|0.25|0.25|0.25\r\n";
        QTest::newRow("fewer columns") << narrow << 4;
    }
    void loadsYearFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, cellsRead);
        const QDate day(2010, 1, 2); // line 2 is today's
        QVERIFY(hv::test::writeFile(YearFilePath(dir.path(), 2010), content));
        build(day);
        int k = 0; // cells in line order, today's line left out
        for (int i = 0; i < 384; ++i) {
            // Lines for month means and for dates that do not exist, such as 31 February, are
            // expected as stored too. January's mean therefore stays 0.25 although today's cells
            // are 0.
            const int m = i / 32, d = i % 32;
            for (int c = 0; c < 5; ++c) {
                const double v = model.YearTable.at(m, d, c);
                if (m == 0 && d == 2) {
                    QCOMPARE(v, 0.0); // from the model, which has no answers today
                    continue;
                }
                QCOMPARE(v, k < cellsRead ? 0.25 : 0.0);
                ++k;
            }
        }
    }

    void yearFileNeedsTwoColumns()
    {
        QVERIFY(hv::test::writeFile(YearFilePath(dir.path(), 2010), "0.5\r\n"));
        model.setDay(QDate(2010, 6, 1));
        // LoadYearTable is called directly here, without BuildModel, so the table has to be sized
        // by hand.
        model.YearTable.reset(1);
        QVERIFY(!LoadYearTable(model, dir.path()));
    }

    // Without a year file the table is rebuilt from the day files, reporting each day.
    void rebuildsFromDayFiles()
    {
        const QDate today(2024, 2, 10); // a leap year
        const QString ones = QStringList(SlotCount, QStringLiteral("1")).join(QLatin1Char('|'));
        // 3 Feb: 127.0.0.1 answered 12 slots, 127.0.1.1 all day; S3 owns nothing.
        QString twelve = QStringList(12, QStringLiteral("1")).join(QLatin1Char('|')) + QLatin1Char('|') +
                         QStringList(12, QStringLiteral("2")).join(QLatin1Char('|'));
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), QDate(2024, 2, 3)),
                                    dayLine("127.0.0.1", twelve) + dayLine("127.0.1.1", ones + "|1|1|1") +
                                        dayLine("10.9.9.9", ones)));
        // Today's stored file is ignored: the model holds today.
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), today), dayLine("127.0.0.2", ones)));

        // The network is written out here instead of through build, because BuildModel must also
        // receive the progress callbacks.
        hv::test::writeNetwork(
            dir.path(), {{"G1", {{"S1", "127.0.0.1", "127.0.0.2"}}},
                         {"G2", {{"S2", "127.0.1.1", "127.0.1.1"}, {"S3", "127.0.2.5", "127.0.2.1"}}}});
        QList<std::pair<QString, int>> shown;
        int maxSeen = 0, closed = 0;
        TProgress progress;
        progress.show = [&](const QString &text, int pos, int max) {
            if (shown.size() < 2)
                shown.append({text, pos});
            maxSeen = std::max(maxSeen, pos);
            // A failed QCOMPARE returns from this lambda only; the test is still marked as failed
            // but runs on.
            QCOMPARE(max, 365);
        };
        progress.close = [&] { ++closed; };
        model.setDay(today);
        QVERIFY(!BuildModel(model, dir.path(), progress).askRestore);

        QCOMPARE(shown[0], (std::pair<QString, int>{QStringLiteral("IP 데이터 확인중 1월 1일"), 1}));
        QCOMPARE(shown[1].second, 2);
        // The position is the day of the year counted from 1. Days after today are reported as
        // well, up to the 366th of this leap year.
        QCOMPARE(maxSeen, 366);
        QCOMPARE(closed, 1);
        // Columns G1, G2, S1, S2, S3 on 3 Feb.
        QCOMPARE(model.YearTable.at(1, 3, 0), 0.25); // (0.5 + 0) / 2
        QCOMPARE(model.YearTable.at(1, 3, 1), 1.0);  // only the first 24 values count
        QCOMPARE(model.YearTable.at(1, 3, 2), 0.25);
        QCOMPARE(model.YearTable.at(1, 3, 3), 1.0);
        QCOMPARE(model.YearTable.at(1, 3, 4), 0.0);        // no addresses
        QCOMPARE(model.YearTable.at(1, 0, 1), 1.0 / 29);   // February 2024 has 29 days
        QCOMPARE(model.Addresses[1].status[0], quint8(1)); // today's statuses are read
        QCOMPARE(model.YearTable.at(1, 10, 0), 0.5);       // and today's cells come from them
        QCOMPARE(model.YearTable.at(1, 0, 0), (0.25 + 0.5) / 29);
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestDayFiles)
#include "test_dayfiles.moc"
