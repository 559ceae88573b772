#include "modelfixture.h"
#include "monitor/detaillist.h"

#include <QTemporaryDir>
#include <QTest>

using namespace hv::monitor;

namespace {

const QDate Today(2026, 3, 5);
constexpr int Slot = 14;

QStringList lastNumbers(const TDetailEntries &entries)
{
    QStringList out;
    for (const TDetailEntry &e : entries)
        out << e.address.mid(e.address.lastIndexOf(QLatin1Char('.')) + 1);
    return out;
}

} // namespace

class TestDetailList : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TNetworkModel model;

    // Counts of slot 14 for total, group 1, store A (entity 3).
    QList<int> counts() const
    {
        return {model.Entities[0].answered[Slot], model.Entities[1].answered[Slot],
                model.Entities[3].answered[Slot]};
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QVERIFY(hv::test::buildModel(model, dir.path(), hv::test::twoGroups(), Today));
        QCOMPARE(model.FirstStore, 3);
    }

    void listsOneStoreInModelOrder()
    {
        hv::test::setAnswered(model, 1, Slot);
        hv::test::setAnswered(model, 10, Slot);
        hv::test::setAnswered(model, 10, Slot + 1);
        const TDetailEntries entries = ListStoreEntries(model, 3, Slot);
        QCOMPARE(int(entries.size()), 12);
        QCOMPARE(entries.front().address, QStringLiteral("127.0.0.1"));
        QCOMPARE(entries[10].index, 10);
        QCOMPARE(entries[10].status, quint8(StatusAnswered));
        QCOMPARE(CountInUse(entries), 2);
        QCOMPARE(CommonPrefix(entries), QStringLiteral("127.0.0."));
        QCOMPARE(CountInUse(ListStoreEntries(model, 3, Slot + 1)), 1);
        QCOMPARE(int(ListStoreEntries(model, 5, Slot).size()), 2);
        QCOMPARE(ListStoreEntries(model, 5, Slot).front().index, 15);
        QVERIFY(ListStoreEntries(model, 99, Slot).empty());
        QVERIFY(CommonPrefix({}).isEmpty());
    }

    // Clicks on columns in turn; each column keeps its own direction until the next refill.
    void sorting_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("address ascending: 2 before 10")
            << QList<int>{1} << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
        QTest::newRow("address twice: descending")
            << QList<int>{1, 1} << QStringList{"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
        // Ascending state puts the off rows first; equal rows keep their order.
        QTest::newRow("state ascending")
            << QList<int>{0} << QStringList{"1", "11", "12", "3", "4", "5", "6", "7", "8", "9", "10", "2"};
        QTest::newRow("state descending after address descending")
            << QList<int>{1, 1, 0, 0}
            << QStringList{"10", "2", "12", "11", "9", "8", "7", "6", "5", "4", "3", "1"};
    }
    void sorting()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, order);
        hv::test::setAnswered(model, 1, Slot); // .2
        hv::test::setAnswered(model, 9, Slot); // .10
        TDetailEntries entries = ListStoreEntries(model, 3, Slot);
        // Listed out of order, as after an earlier sort.
        std::reverse(entries.begin(), entries.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TDetailEntry &a, const TDetailEntry &b) { return a.address < b.address; });
        TDetailSort sort;
        sort.reset(entries);
        for (int c : clicks)
            sort.sortBy(entries, c);
        QCOMPARE(lastNumbers(entries), order);
        sort.reset(entries);
        QCOMPARE(sort.direction[0], -1);
        QCOMPARE(sort.direction[1], -1);
    }

    // Counts always equal the tally of the statuses: prepared addresses are out of the counts,
    // and only an answer brings them back.
    void recheck_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("drop"); // how much total, group and store fall
        QTest::newRow("still answers") << true << true << 0;
        QTest::newRow("answer lost") << true << false << 1;
        QTest::newRow("newly answers") << false << true << -1;
        QTest::newRow("still silent") << false << false << 0;
    }
    void recheck()
    {
        QFETCH(bool, before);
        QFETCH(bool, answers);
        QFETCH(int, drop);
        hv::test::setAnswered(model, 0, Slot);
        if (before)
            hv::test::setAnswered(model, 4, Slot);
        const QList<int> start = counts();
        const double dayRate = model.Entities[3].dayRate;
        const TDetailEntry entry = ListStoreEntries(model, 3, Slot)[4];

        PrepareRecheck(model, entry, Slot);
        QCOMPARE(model.Addresses[4].status[Slot], quint8(StatusChecking));
        const int out = before ? 1 : 0;
        QCOMPARE(counts(), (QList<int>{start[0] - out, start[1] - out, start[2] - out}));
        QCOMPARE(model.Entities[3].dayRate < dayRate, before); // day figures follow at once

        const quint8 status = ApplyRecheck(model, entry, Slot, answers);
        QCOMPARE(status, answers ? quint8(StatusAnswered) : quint8(StatusNotAnswered));
        QCOMPARE(model.Addresses[4].status[Slot], status);
        QCOMPARE(counts(), (QList<int>{start[0] - drop, start[1] - drop, start[2] - drop}));
        QCOMPARE(model.Entities[2].answered[Slot], 0); // the other store is untouched
        QCOMPARE(model.Entities[3].dayRate, model.Entities[3].rate[Slot] / SlotCount);
    }

    // Given up before the answer: the listed status and its count come back; a result that
    // arrives for an address the model no longer holds changes nothing.
    void abandonAndStaleEntries()
    {
        hv::test::setAnswered(model, 4, Slot);
        const QList<int> start = counts();
        const TDetailEntry entry = ListStoreEntries(model, 3, Slot)[4];
        PrepareRecheck(model, entry, Slot);
        AbandonRecheck(model, entry, Slot);
        QCOMPARE(model.Addresses[4].status[Slot], quint8(StatusAnswered));
        QCOMPARE(counts(), start);
        AbandonRecheck(model, entry, Slot); // already settled
        QCOMPARE(counts(), start);

        // Preparing twice must not take the address out of the counts twice.
        PrepareRecheck(model, entry, Slot);
        PrepareRecheck(model, entry, Slot);
        QCOMPARE(counts(), (QList<int>{start[0] - 1, start[1] - 1, start[2] - 1}));
        ApplyRecheck(model, entry, Slot, true);
        ApplyRecheck(model, entry, Slot, true);
        QCOMPARE(counts(), start);

        TDetailEntry stale = entry;
        stale.address = QStringLiteral("10.9.9.9");
        QVERIFY(!EntryMatches(model, stale));
        PrepareRecheck(model, stale, Slot);
        ApplyRecheck(model, stale, Slot, false);
        QCOMPARE(model.Addresses[4].status[Slot], quint8(StatusAnswered));
        stale.index = 999;
        ApplyRecheck(model, stale, Slot, true);
        QCOMPARE(counts(), start);
    }
};

QTEST_GUILESS_MAIN(TestDetailList)
#include "test_detaillist.moc"
