/*
 * Checks how a network model is built from a settings file, a day file and a list of non-smoking
 * addresses, and how its counters then follow single answers. The tests describe groups and stores
 * as data, write them into one temporary folder and let BuildModel fill one model, both held by
 * the test class. The setup step empties folder and model before each test or data row, so a day
 * file or list has to be written after it and before the build. The damaged settings are written
 * directly, because the helper takes only group and store descriptions. Expected figures come from
 * small address ranges that can be counted by hand.
 */
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "networkfixture.h"
#include "testsupport.h"
#include "unreadable.h"

#include "app/text.h"

#include <QTemporaryDir>
#include <QTest>

using namespace hv::monitor;
using hv::test::GroupSpec;
using hv::test::StoreSpec;

namespace {

// A fixed day keeps the year table cells predictable: March is month index 2 with 31 days, and the
// 5th is day index 5.
const QDate Today(2026, 3, 5);

// Makes one day file line: address "a" with values 1 and 2 gives "a=1|2" and CR LF. The order of
// the values is the order of the slots.
QByteArray statusLine(const QString &address, const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return (address + QLatin1Char('=') + parts.join(QLatin1Char('|')) + QStringLiteral("\r\n")).toLatin1();
}

// Fills all slots with rest and then overwrites the listed ones, so {{3, 1}} means answered in
// slot 3 and 2, not answered, elsewhere. The slot numbers index the list directly and must be
// below SlotCount.
QList<int> slotValues(std::initializer_list<std::pair<int, int>> set, int rest = 2)
{
    QList<int> v(SlotCount, rest);
    for (auto [slot, value] : set)
        v[slot] = value;
    return v;
}

} // namespace

class TestModel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TNetworkModel model;

    // Writes the settings, sets the day and then builds. The day has to be set before BuildModel,
    // which takes the statuses from the file of the model's day. Tests that need only the filled
    // model drop the result.
    TBuildResult build(const QList<GroupSpec> &groups)
    {
        hv::test::writeNetwork(dir.path(), groups);
        model.setDay(Today);
        return BuildModel(model, dir.path());
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // This removes the folder itself along with its contents. The mkpath below creates it
        // again together with the monitor folder inside it, so the path stays usable for the next
        // test.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(MonitorFolder(dir.path()));
        model = TNetworkModel();
    }

    // Only a blank address fails. A fourth field that is missing or not a number still succeeds
    // with 1, blanks around the number are ignored, and a fifth field has no effect: "1.2.3.4.5"
    // gives 4.
    void lastOctet_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "192.168.0.7" << true << 7;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank") << "   " << false << 0;
        QTest::newRow("not a number") << "10.0.0.x" << true << 1;
        QTest::newRow("three fields") << "10.0.7" << true << 1;
        QTest::newRow("space after dot") << "10.0.0. 42" << true << 42;
        QTest::newRow("five fields") << "1.2.3.4.5" << true << 4;
    }
    void lastOctet()
    {
        QFETCH(QString, address);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int got = 0;
        QCOMPARE(LastOctet(address, got), ok);
        // For a refused address the output value is left unchecked; callers may rely on it only
        // after true.
        if (ok)
            QCOMPARE(got, value);
    }

    // Entity order, ranges and counts; empty groups and stores claim no address.
    void buildsEntitiesAndAddresses()
    {
        const TBuildResult r = build({
            {"North", {{"A", "127.0.0.1", "127.0.0.3"}, {"B", "127.0.1.10", "127.0.9.11"}}},
            {"Empty", {}},
            {"South", {{"Reverse", "127.0.2.9", "127.0.2.5"}, {"C", "127.0.3.1", "127.0.3.1"}}},
        });
        QVERIFY(r.ok);
        QVERIFY(!r.askRestore); // no year file: rebuilt from the (absent) day files
        QCOMPARE(r.groupNames, (QStringList{"North", "Empty", "South"}));
        // Entity 0 stands for the whole network, 1 to 3 are the groups and the stores follow from
        // 4: A is 4, B is 5, Reverse is 6 and C is 7.
        QCOMPARE(model.FirstStore, 4);
        QCOMPARE(model.Entities.size(), size_t(8));
        QCOMPARE(model.Entities[0].name, QStringLiteral("전체"));
        QStringList addresses;
        for (const auto &a : model.Addresses)
            addresses << a.address;
        // The end address's first three numbers do not matter: the start's template is used.
        QCOMPARE(addresses, (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.1.10", "127.0.1.11",
                                         "127.0.3.1"}));
        struct Expect {
            int entity, first, last, count;
        };
        // Ranges include both ends. The empty group, entity 2, has first 5 and last 4: last is one
        // below first, so a loop over the range runs zero times.
        for (const Expect &e :
             {Expect{0, 0, 5, 6}, Expect{1, 0, 4, 5}, Expect{2, 5, 4, 0}, Expect{3, 5, 5, 1},
              Expect{4, 0, 2, 3}, Expect{5, 3, 4, 2}, Expect{7, 5, 5, 1}}) {
            QCOMPARE(model.Entities[e.entity].firstAddress, e.first);
            QCOMPARE(model.Entities[e.entity].lastAddress, e.last);
            QCOMPARE(model.Entities[e.entity].addressCount, e.count);
        }
        // For the reversed store only the emptiness of its range is fixed, not the exact bounds.
        QCOMPARE(model.Entities[6].addressCount, 0);
        QVERIFY(model.Entities[6].lastAddress < model.Entities[6].firstAddress);
        // The year table has a column for each entity except the whole network, so entity e is
        // found in column e - 1.
        QCOMPARE(model.YearTable.columns(), 7);
        QCOMPARE(model.GroupIndexOf(5), 3);
        QCOMPARE(model.StoreIndexOf(5), 7);
        QCOMPARE(model.StoreIndexOf(3), 5);
        for (const auto &a : model.Addresses)
            for (quint8 s : a.status)
                QCOMPARE(s, quint8(StatusNotAnswered));

        // Tabs list the group's own stores; an empty neighbour's range does not pull stores in.
        QCOMPARE(model.TabEntities(0), (QList<int>{0, 1, 2, 3}));
        // Tab 0 holds the whole network and the groups. A later tab t holds group entity t
        // followed by its stores, including stores without addresses, as entity 6 in tab 3 shows.
        QCOMPARE(model.TabEntities(1), (QList<int>{1, 4, 5}));
        QCOMPARE(model.TabEntities(2), (QList<int>{2}));
        QCOMPARE(model.TabEntities(3), (QList<int>{3, 6, 7}));
        model.SelectTabColumns(1);
        QCOMPARE(model.TabColumns, (QList<int>{1, 4, 5}));
    }

    void namesAreCutToTwentyBytes()
    {
        const QString korean = QStringLiteral("가나다라마바사아자차카"); // 22 bytes
        build({{korean, {{QString(25, QLatin1Char('s')), "127.0.0.1", "127.0.0.1"}}}});
        // Ten syllables of two bytes each fill the 20 bytes, so the eleventh is dropped. The ASCII
        // store name keeps 20 letters under the same limit.
        QCOMPARE(model.Entities[1].name, QStringLiteral("가나다라마바사아자차"));
        QCOMPARE(model.Entities[2].name, QString(20, QLatin1Char('s')));
    }

    // Statuses come from the shown day's file: first matching line, letters without regard to
    // case, anything unreadable counts as not answered.
    void readsStatusesFromDayFile()
    {
        // The settings below spell this address in lower case, so a match proves that case is
        // ignored.
        QByteArray day = statusLine("HOST.A.B.1", slotValues({{0, 1}, {5, 1}, {6, 0}}));
        day += statusLine("host.a.b.1", slotValues({{1, 1}})); // later duplicate: ignored
        day += "host.a.b.2=1|x|7| 1|1 \r\n";                   // short and odd values
        day += "garbage line without equals\r\n";
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), Today), day));
        build({{"G", {{"S", "host.a.b.1", "host.a.b.3"}}}});
        QCOMPARE(model.addressCount(), 3);
        const auto &a1 = model.Addresses[0].status;
        QCOMPARE(a1[0], quint8(1));
        // The ignored duplicate has a 1 in this slot. Merging the two lines, or letting the last
        // one win, would show up here.
        QCOMPARE(a1[1], quint8(2));
        QCOMPARE(a1[5], quint8(1));
        QCOMPARE(a1[6], quint8(0));
        const auto &a2 = model.Addresses[1].status;
        QCOMPARE(a2[0], quint8(1));
        QCOMPARE(a2[1], quint8(2));  // "x"
        QCOMPARE(a2[2], quint8(2));  // 7 is no state
        QCOMPARE(a2[3], quint8(1));  // " 1": the rest after a bar is trimmed
        QCOMPARE(a2[4], quint8(1));  // "1 " at the end: trimmed too
        QCOMPARE(a2[23], quint8(2)); // missing
        for (quint8 s : model.Addresses[2].status)
            QCOMPARE(s, quint8(2));

        // Counts: slot 0 has two answers out of three addresses.
        for (int e : {0, 1, 2}) {
            // The whole network, the group and the store cover the same three addresses, so their
            // counts must agree.
            QCOMPARE(model.Entities[e].answered[0], 2);
            QCOMPARE(model.Entities[e].rate[0], 2.0 / 3);
            QCOMPARE(model.Entities[e].answered[5], 1);
        }
    }

    void nonSmokingCountsApart()
    {
        QVERIFY(hv::text::writeLines(NonSmokingFilePath(dir.path()), {"127.0.0.2", "127.0.0.9"}));
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), Today),
                                    statusLine("127.0.0.1", slotValues({{3, 1}})) +
                                        statusLine("127.0.0.2", slotValues({{3, 1}}))));
        build({{"G", {{"S", "127.0.0.1", "127.0.0.3"}}}});
        QVERIFY(!model.Addresses[0].nonSmoking);
        QVERIFY(model.Addresses[1].nonSmoking);
        // Slot 3 is answered by .1 and .2, so its 2 answers split into one non-smoking and one
        // smoking. The smoking total is 2 because .3 counts there without having answered.
        for (int e : {0, 1, 2}) {
            const TEntityRec &rec = model.Entities[e];
            QCOMPARE(rec.nonSmokingCount, 1);
            QCOMPARE(rec.smokingCount, 2);
            QCOMPARE(rec.answered[3], 2);
            QCOMPARE(rec.answeredNonSmoking[3], 1);
            QCOMPARE(rec.answeredSmoking[3], 1);
        }
    }

    void missingNonSmokingListMeansNone()
    {
        build({{"G", {{"S", "127.0.0.1", "127.0.0.3"}}}});
        QVERIFY(model.NonSmokingList.isEmpty());
        QCOMPARE(model.Entities[0].nonSmokingCount, 0);
        QCOMPARE(model.Entities[0].smokingCount, 3);
    }

    // Damaged settings stop the build but leave a model that the windows can still read.
    void damagedSettingsFail_data()
    {
        QTest::addColumn<QStringList>("lines");
        // Each row takes these sound lines and damages one. The searched texts must match a line
        // exactly, since indexOf would otherwise return -1 and replace would get an invalid index.
        const QStringList good = hv::test::networkLines({{"G", {{"S", "127.0.0.1", "127.0.0.2"}}}});
        QStringList blankStart = good;
        blankStart.replace(blankStart.indexOf("Start=127.0.0.1"), "Start=");
        QTest::newRow("blank start") << blankStart;
        QStringList pastSections = good;
        // The line after the section header is the store count. It now promises three stores while
        // one is described.
        pastSections.replace(pastSections.indexOf("[Member0]") + 1, "Count=3");
        QTest::newRow("store count past sections") << pastSections;
        QStringList manyGroups = good;
        // indexOf takes the first "Count=1", so this row reaches the group count only while that
        // stands before the store count.
        manyGroups.replace(manyGroups.indexOf("Count=1"), "Count=2000000000");
        QTest::newRow("absurd group count") << manyGroups;
        QStringList hugeRange = good;
        hugeRange.replace(hugeRange.indexOf("End=127.0.0.2"), "End=127.0.0.99999999");
        QTest::newRow("absurd range") << hugeRange;
    }
    void damagedSettingsFail()
    {
        QFETCH(QStringList, lines);
        QVERIFY(hv::text::writeLines(hv::SettingsFilePath(dir.path()), lines));
        model.setDay(Today);
        const TBuildResult r = BuildModel(model, dir.path());
        QVERIFY(!r.ok);
        QVERIFY(r.askRestore);
        // Even after a failed build the table's width has to match the entities, because the
        // column is derived from the entity number.
        QCOMPARE(model.YearTable.columns(), int(model.Entities.size()) - 1);
        // With no addresses at all this means -1, an empty range again.
        QCOMPARE(model.Entities[0].lastAddress, model.addressCount() - 1);
        for (size_t e = 1; e < model.Entities.size(); ++e)
            QVERIFY(model.Entities[e].lastAddress < model.addressCount());
        // Nothing is compared from here on: the calls walk over whatever the failed build left,
        // and an index out of range would end the test run.
        model.RecomputeAverages();
        for (int a = 0; a < model.addressCount(); ++a)
            model.MarkAnswered(a, 0);
    }

    void unreadableSettingsFail()
    {
        build({{"G", {{"S", "127.0.0.1", "127.0.0.2"}}}});
        hv::test::TUnreadableFiles guard;
        // Some accounts, such as root, can read a file whatever its permissions; the failure
        // cannot be produced there, so the test is skipped.
        if (!guard.makeUnreadable(hv::SettingsFilePath(dir.path())))
            QSKIP("this process can read a file without permissions");
        model.setDay(Today);
        const TBuildResult r = BuildModel(model, dir.path());
        QVERIFY(!r.ok);
        // The model was filled by the build above, yet the failed result must not carry group
        // names over.
        QVERIFY(r.groupNames.isEmpty());
        QFile::setPermissions(hv::SettingsFilePath(dir.path()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void countingOperations()
    {
        // Entities are 0 for the whole network, 1 and 2 for the groups, 3 for S1 and 4 for S2. S1
        // has addresses 0 and 1, S2 has 2 to 5.
        build({{"G1", {{"S1", "127.0.0.1", "127.0.0.2"}}}, {"G2", {{"S2", "127.0.1.1", "127.0.1.4"}}}});
        // Address 3 (127.0.1.2) answers in slot 7.
        model.MarkAnswered(3, 7);
        QCOMPARE(model.Addresses[3].status[7], quint8(1));
        QCOMPARE(model.Entities[2].answered[7], 1);
        QCOMPARE(model.Entities[4].answered[7], 1);
        QCOMPARE(model.Entities[0].answered[7], 1);
        QCOMPARE(model.Entities[1].answered[7], 0);
        // One of S2's four addresses answered, hence 0.25. The day rate spreads that over 24
        // slots, the unanswered ones counting as 0.
        QCOMPARE(model.Entities[4].rate[7], 0.25);
        QCOMPARE(model.Entities[4].dayRate, 0.25 / 24);
        // Today's year cell and the month average follow.
        QCOMPARE(model.YearTable.at(2, 5, 3), 0.25 / 24);
        // Day index 0 holds the month average. It divides by the 31 days of March, not by the days
        // that have data. Column 3 is S2, and column 0 below is G1, which must stay at zero.
        QCOMPARE(model.YearTable.at(2, 0, 3), 0.25 / 24 / 31);
        QCOMPARE(model.YearTable.at(2, 5, 0), 0.0);

        // UntallySlot takes the answer out of the counters of the store and the entities above it;
        // the test sets the address's own status itself.
        model.UntallySlot(3, 7);
        model.Addresses[3].status[7] = StatusNotAnswered;
        QCOMPARE(model.Entities[4].answered[7], 0);
        QCOMPARE(model.Entities[0].answeredSmoking[7], 0);
        QCOMPARE(model.Entities[4].rate[7], 0.0);
    }

    // Day counts are the slot sums over 24, halves to even.
    void dayAveragesRoundHalvesToEven_data()
    {
        QTest::addColumn<int>("answeredSlots");
        QTest::addColumn<int>("expected");
        // Rounding halves up would give 1 here. The 36 row, 1.5 to 2, rules out plain truncation
        // and rounding halves down.
        QTest::newRow("12/24 = 0.5") << 12 << 0;
        QTest::newRow("13/24") << 13 << 1;
        QTest::newRow("36/24 = 1.5") << 36 << 2;
    }
    void dayAveragesRoundHalvesToEven()
    {
        QFETCH(int, answeredSlots);
        QFETCH(int, expected);
        build({{"G", {{"S", "127.0.0.1", "127.0.0.2"}}}});
        // Each k gives a different pair of address and slot, so no answer is counted twice: 36
        // fills the 24 slots of address 0 and the first 12 of address 1. Two addresses allow up to
        // 48.
        for (int k = 0; k < answeredSlots; ++k)
            model.MarkAnswered(k / 24, k % 24);
        QCOMPARE(model.Entities[0].dayAnswered, expected);
    }
};

// The model needs no windows, so this runs on a core application without a display.
QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
