#pragma once
// What the utilisation charts draw: one line per group and store over the months of the shown
// year, the days of one month or the hours of one day, with the chart's titles and axis range.

#include "monitor/model.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace hv::monitor {

struct TRgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const TRgb &) const = default;
};

// Series colours: ten base colours, then the same ten multiplied by a counter that grows by 2
// at every tenth series. The counter lives as long as the window (reset when it is shown).
class TSeriesPalette {
public:
    static TRgb base(int i);
    void reset() { FCounter = 0; }
    TRgb colour(int series);
    int counter() const { return FCounter; }

private:
    int FCounter = 0;
};

enum class ChartKind { Year, Month, Day };

struct TChartData {
    ChartKind kind = ChartKind::Year;
    QStringList titleLines;
    QString axisTitle; // the category axis
    double axisMin = 0;
    double axisMax = 0;
    QList<QList<QPointF>> series; // one per entity 1 .. E-1
    double largest = 0;           // largest value added, 0 when none
};

// One line per entity after the total: its name and whether it is a group (drawn thicker).
struct TSeriesInfo {
    QString objectName; // "Series%d"
    QString title;
    bool group = false;
    int width = 1;
};
QList<TSeriesInfo> SeriesInfos(const TNetworkModel &model);

// Item texts of the month and day lists.
QStringList MonthItems(int year);
QStringList DayItems(int year, int month);

TChartData YearChart(const TNetworkModel &model);
TChartData MonthChart(const TNetworkModel &model, int month);
// Reads the day file of (CurYear, month, day) in programFolder; without one the chart is empty.
TChartData DayChart(const TNetworkModel &model, const QString &programFolder, int month, int day);

// The value axis' upper end: the largest value when asked for (and above 0), else 100.
double ValueAxisMax(const TChartData &data, bool toLargest);

} // namespace hv::monitor
