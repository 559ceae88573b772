#include "fakeicmp.h"
#include "monitor/probeset.h"

#include <QCoreApplication>
#include <QTest>

using namespace hv::monitor;

class TestProbeSet : public QObject {
    Q_OBJECT

private slots:
    // Each result arrives once with its index; the probes go after the release delay.
    void resultsAndRelease()
    {
        hv::test::FakeIcmp icmp;
        icmp.setAnswering({"127.0.0.2"});
        TProbeSet set(icmp, 200, 5);
        QList<QPair<int, bool>> results;
        for (int i = 0; i < 3; ++i)
            set.start(QStringLiteral("127.0.0.%1").arg(i + 1), i, [&results](int index, bool answered) {
                results.append({index, answered});
            });
        QCOMPARE(set.outstanding(), 3);
        QTRY_COMPARE(results.size(), 3);
        std::sort(results.begin(), results.end());
        QCOMPARE(results, (QList<QPair<int, bool>>{{0, false}, {1, true}, {2, false}}));
        QTRY_COMPARE(set.outstanding(), 0);
        QCoreApplication::sendPostedEvents(); // whatever is still on its way
        QCOMPARE(results.size(), 3);
    }

    // Dropping the probes, also from inside one of their results, while the other results are
    // already on their way: none of those arrives, and nothing is freed twice.
    void dropWithResultsOnTheirWay_data()
    {
        QTest::addColumn<bool>("fromCallback");
        QTest::newRow("from outside") << false;
        QTest::newRow("from a result") << true;
    }
    void dropWithResultsOnTheirWay()
    {
        QFETCH(bool, fromCallback);
        hv::test::FakeIcmp icmp;
        icmp.setAnswering({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
        icmp.setHold(true);
        TProbeSet set(icmp, 5000, 5);
        int results = 0;
        for (int i = 0; i < 3; ++i)
            set.start(QStringLiteral("127.0.0.%1").arg(i + 1), i, [&](int, bool) {
                ++results;
                if (fromCallback)
                    set.dropAll();
            });
        QTRY_COMPARE(icmp.waiting(), 3);
        icmp.setHold(false);
        // The outcomes are posted to this thread, which handles no event meanwhile.
        QVERIFY(icmp.waitHandedOut());
        if (!fromCallback) {
            set.dropAll();
            QCOMPARE(set.outstanding(), 0);
        }
        QCoreApplication::sendPostedEvents(); // the posted outcomes arrive, or find no probe
        QCOMPARE(results, fromCallback ? 1 : 0);
        QCOMPARE(set.outstanding(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProbeSet)
#include "test_probeset.moc"
