#include "modelfixture.h"
#include "monitor/chartdata.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace hv::monitor;

namespace {

const QDate Today(2024, 2, 10); // a leap year's February

QList<double> ys(const QList<QPointF> &points)
{
    QList<double> out;
    for (const QPointF &p : points)
        out << p.y();
    return out;
}

} // namespace

class TestChartData : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TNetworkModel model;

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).removeRecursively();
        QVERIFY(hv::test::buildModel(model, dir.path(), hv::test::twoGroups(), Today));
    }

    // Ten base colours; from the tenth series on the shared counter multiplies them, wrapping
    // every channel to 8 bits, and starts again at 0 once it would pass 255.
    void palette()
    {
        TSeriesPalette palette;
        QList<TRgb> colours;
        for (int i = 0; i < 1300; ++i)
            colours << palette.colour(i);
        QCOMPARE(colours[0], (TRgb{255, 85, 85}));
        QCOMPARE(colours[9], (TRgb{79, 232, 74}));
        QCOMPARE(colours[10], (TRgb{254, 170, 170})); // base 0 doubled modulo 256
        QCOMPARE(colours[11], (TRgb{254, 68, 136}));  // base 1 doubled
        QCOMPARE(colours[23], (TRgb{(96 * 4) & 255, (188 * 4) & 255, (140 * 4) & 255}));
        QCOMPARE(colours[1279], (TRgb{(79 * 254) & 255, (232 * 254) & 255, (74 * 254) & 255}));
        QCOMPARE(colours[1280], (TRgb{0, 0, 0})); // 256 would pass 255
        QCOMPARE(colours[1290], (TRgb{(255 * 2) & 255, (85 * 2) & 255, (85 * 2) & 255}));

        // The counter is the window's: asking again without a reset goes on counting.
        QCOMPARE(palette.colour(10), (TRgb{(255 * 4) & 255, (85 * 4) & 255, (85 * 4) & 255}));
        palette.reset();
        QCOMPARE(palette.colour(10), colours[10]);
    }

    void seriesAndItems()
    {
        const QList<TSeriesInfo> infos = SeriesInfos(model);
        QCOMPARE(infos.size(), 5);
        QCOMPARE(infos[0].objectName, QStringLiteral("Series1"));
        QCOMPARE(infos[0].title, QStringLiteral("본점"));
        QCOMPARE(infos[1].width, 3);
        QCOMPARE(infos[2].objectName, QStringLiteral("Series3"));
        QCOMPARE(infos[2].title, QStringLiteral("가게A"));
        QCOMPARE(infos[2].width, 1);
        QVERIFY(infos[1].group && !infos[2].group);

        const QStringList months = MonthItems(2024);
        QCOMPARE(months.size(), 13);
        QCOMPARE(months[0], QStringLiteral("2024년"));
        QCOMPARE(months[3], QStringLiteral("03월"));
        const QStringList days = DayItems(2024, 2);
        QCOMPARE(days.size(), 30);
        QCOMPARE(days.front(), QStringLiteral("전체"));
        QCOMPARE(days.back(), QStringLiteral("29일"));
    }

    // Year and month charts come from the year table in memory; a month without data shows 0.
    void yearAndMonthCharts()
    {
        model.YearTable.at(0, 0, 2) = 0.25;  // January's average of store A
        model.YearTable.at(1, 7, 2) = 0.5;   // 7 February
        model.YearTable.at(1, 29, 4) = 0.75; // 29 February, store C
        const TChartData year = YearChart(model);
        QCOMPARE(year.titleLines, (QStringList{QStringLiteral("2024년 PC 가동률"), QString()}));
        QCOMPARE(year.axisTitle, QStringLiteral("월"));
        QCOMPARE(year.axisMin, 1.0);
        QCOMPARE(year.axisMax, 12.0);
        QCOMPARE(year.series.size(), 5);
        QCOMPARE(year.series[2].size(), 12);
        QCOMPARE(year.series[2][0], QPointF(1, 25));
        QCOMPARE(year.series[2][5], QPointF(6, 0));
        QCOMPARE(year.largest, 25.0);

        const TChartData month = MonthChart(model, 2);
        QCOMPARE(month.titleLines, QStringList{QStringLiteral("2024년 2월 PC 가동률")});
        QCOMPARE(month.axisTitle, QStringLiteral("일"));
        QCOMPARE(month.axisMax, 29.0);
        QCOMPARE(month.series[2].size(), 29);
        QCOMPARE(month.series[2][6], QPointF(7, 50));
        QCOMPARE(month.series[4][28], QPointF(29, 75));
        QCOMPARE(month.largest, 75.0);
        QCOMPARE(ValueAxisMax(month, true), 75.0);
        QCOMPARE(ValueAxisMax(month, false), 100.0);

        // A table written for another set of entities is not drawn.
        model.YearTable.reset(2);
        QCOMPARE(YearChart(model).largest, 0.0);
    }

    // The day chart reads that day's file; an address without a line never answered.
    void dayChart()
    {
        QByteArray content =
            hv::test::answeredLine("127.0.0.1", {0, 14}) + hv::test::answeredLine("127.0.0.2", {14}) +
            hv::test::answeredLine("127.0.1.1", {14, 23}) + hv::test::answeredLine("127.0.2.5", {3});
        QVERIFY(hv::test::writeFile(DayFilePath(dir.path(), QDate(2024, 2, 3)), content));
        const TChartData day = DayChart(model, dir.path(), 2, 3);
        QCOMPARE(day.titleLines, QStringList{QStringLiteral("2024년 2월 3일 PC 가동률")});
        QCOMPARE(day.axisTitle, QStringLiteral("시간"));
        QCOMPARE(day.axisMin, 0.5);
        QCOMPARE(day.axisMax, 23.5);
        QCOMPARE(day.series[2].size(), 24);
        QCOMPARE(day.series[2][14], QPointF(14.5, 2 * 100.0 / 12)); // store A: 2 of 12
        QCOMPARE(day.series[2][0].y(), 100.0 / 12);
        QCOMPARE(day.series[0][14].y(), 3 * 100.0 / 15); // group 1: 3 of 15
        QCOMPARE(day.series[3][23].y(), 100.0 / 3);
        QCOMPARE(day.series[4][3].y(), 50.0);
        QList<double> group2(24, 0.0); // group 2 only at 03:30, one of its two
        group2[3] = 50;
        QCOMPARE(ys(day.series[1]), group2);
        QCOMPARE(day.largest, 50.0);
    }

    void dayChartWithoutFile()
    {
        const TChartData day = DayChart(model, dir.path(), 2, 4);
        QCOMPARE(day.titleLines, QStringList{QStringLiteral("2024년 2월 4일 PC 가동률")});
        QCOMPARE(day.series.size(), 5);
        for (const QList<QPointF> &s : day.series)
            QVERIFY(s.isEmpty());
        // Nothing to scale to: the axis stays at 100 rather than collapse to 0.
        QCOMPARE(ValueAxisMax(day, true), 100.0);
        QCOMPARE(ValueAxisMax(day, false), 100.0);
    }
};

QTEST_GUILESS_MAIN(TestChartData)
#include "test_chartdata.moc"
