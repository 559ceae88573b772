/*
 * Turns the network model into point lists for the utilisation charts, in percent. The year and
 * month charts read fractions from the model's year table, while the day chart counts answers
 * afresh from that day's file. Each starts from emptyChart and adds its values through addPoint,
 * which also tracks the largest one for ValueAxisMax. Series c belongs to entity c + 1 throughout,
 * because entity 0, the total, is not drawn.
 */
#include "monitor/chartdata.h"

#include "monitor/dayfiles.h"

#include "app/text.h"

#include <QDate>

#include <algorithm>

namespace hv::monitor {

namespace {

constexpr TRgb BaseColours[10] = {{255, 85, 85},   {255, 162, 68}, {210, 210, 0}, {96, 188, 140},
                                  {62, 62, 255},   {142, 30, 255}, {255, 0, 165}, {255, 117, 255},
                                  {239, 123, 174}, {79, 232, 74}};

int columnCount(const TNetworkModel &model)
{
    // The cast comes before the subtraction: an empty list gives -1 and so 0 columns, where the
    // unsigned size would wrap around.
    return std::max(0, static_cast<int>(model.Entities.size()) - 1);
}

// A year table built for another column count holds nothing that belongs to this model.
double yearCell(const TNetworkModel &model, int month, int day, int column)
{
    if (model.YearTable.columns() != columnCount(model))
        return 0;
    return model.YearTable.at(month, day, column);
}

void addPoint(TChartData &data, int series, double x, double y)
{
    data.series[series].append(QPointF(x, y));
    data.largest = std::max(data.largest, y);
}

TChartData emptyChart(const TNetworkModel &model, ChartKind kind)
{
    TChartData data;
    data.kind = kind;
    // Sized up front because addPoint indexes the series without a check; a chart that gets no
    // points still has one empty list per entity.
    data.series.resize(columnCount(model));
    return data;
}

// "yyyy년 m월 d일" without leading zeros.
QString dateText(int year, int month, int day = 0)
{
    QString text = QStringLiteral("%1년 %2월").arg(year).arg(month);
    if (day > 0)
        text += QStringLiteral(" %1일").arg(day);
    return text;
}

} // namespace

TRgb TSeriesPalette::base(int i)
{
    // The second step brings negative numbers into range: -1 gives -1 + 10 = 9.
    return BaseColours[((i % 10) + 10) % 10];
}

TRgb TSeriesPalette::colour(int series)
{
    // From series 10 on the result depends on earlier calls, so ask for the colours once each and
    // in ascending order after a reset. Series 10 then raises the counter to 2 and turns (255, 85,
    // 85) into (254, 170, 170), as 510 & 0xFF is 254; series 11 to 19 reuse that counter.
    if (series < 10)
        return base(series);
    if (series % 10 == 0) {
        FCounter += 2;
        if (FCounter > 255)
            FCounter = 0;
    }
    const TRgb b = base(series);
    return {(b.red * FCounter) & 0xFF, (b.green * FCounter) & 0xFF, (b.blue * FCounter) & 0xFF};
}

QList<TSeriesInfo> SeriesInfos(const TNetworkModel &model)
{
    QList<TSeriesInfo> infos;
    for (int e = 1; e < static_cast<int>(model.Entities.size()); ++e) {
        const bool group = e < model.FirstStore;
        infos.append({QStringLiteral("Series%1").arg(e), model.Entities[e].name, group, group ? 3 : 1});
    }
    return infos;
}

QStringList MonthItems(int year)
{
    // The year comes first, so the item at index m is month m.
    QStringList items{QStringLiteral("%1년").arg(year)};
    for (int m = 1; m <= 12; ++m)
        items << QStringLiteral("%1월").arg(m, 2, 10, QLatin1Char('0'));
    return items;
}

QStringList DayItems(int year, int month)
{
    // The whole-month item takes index 0, so index d is day d. An invalid month has 0 days and
    // leaves just this item.
    QStringList items{QStringLiteral("전체")};
    const int days = QDate(year, month, 1).daysInMonth();
    for (int d = 1; d <= days; ++d)
        items << QStringLiteral("%1일").arg(d);
    return items;
}

TChartData YearChart(const TNetworkModel &model)
{
    TChartData data = emptyChart(model, ChartKind::Year);
    data.titleLines = {QStringLiteral("%1년 PC 가동률").arg(model.CurYear), QString()};
    data.axisTitle = QStringLiteral("월");
    data.axisMin = 1;
    data.axisMax = 12;
    // Months count from 0 in the year table, and day index 0 holds the figure for the whole month.
    // A stored 0.25 is drawn as 25.
    for (int c = 0; c < data.series.size(); ++c)
        for (int m = 1; m <= 12; ++m)
            addPoint(data, c, m, yearCell(model, m - 1, 0, c) * 100);
    return data;
}

TChartData MonthChart(const TNetworkModel &model, int month)
{
    TChartData data = emptyChart(model, ChartKind::Month);
    // Taken from the calendar, so February 2024 gives an axis from 1 to 29.
    const int days = QDate(model.CurYear, month, 1).daysInMonth();
    data.titleLines = {QStringLiteral("%1 PC 가동률").arg(dateText(model.CurYear, month))};
    data.axisTitle = QStringLiteral("일");
    data.axisMin = 1;
    data.axisMax = days;
    for (int c = 0; c < data.series.size(); ++c)
        for (int d = 1; d <= days; ++d)
            addPoint(data, c, d, yearCell(model, month - 1, d, c) * 100);
    return data;
}

TChartData DayChart(const TNetworkModel &model, const QString &programFolder, int month, int day)
{
    TChartData data = emptyChart(model, ChartKind::Day);
    data.titleLines = {QStringLiteral("%1 PC 가동률").arg(dateText(model.CurYear, month, day))};
    data.axisTitle = QStringLiteral("시간");
    // Slot s is drawn at s + 0.5, so the 24 points run from 0.5 to 23.5 and touch both ends of the
    // axis.
    data.axisMin = 0.5;
    data.axisMax = 23.5;
    TDayFile file;
    if (!file.load(DayFilePath(programFolder, QDate(model.CurYear, month, day))))
        return data;

    // Per address the slots it answered in; an address without a line answered in none.
    std::vector<std::array<bool, SlotCount>> answered(model.Addresses.size());
    for (size_t a = 0; a < model.Addresses.size(); ++a) {
        answered[a].fill(false);
        // The day file is searched by the address in CP949 bytes, hence the conversion.
        if (const auto values = file.values(hv::text::toCp949(model.Addresses[a].address))) {
            const auto statuses = ParseStatuses(*values);
            for (int s = 0; s < SlotCount; ++s)
                answered[a][s] = statuses[s] == StatusAnswered;
        }
    }
    for (int c = 0; c < data.series.size(); ++c) {
        const TEntityRec &e = model.Entities[c + 1];
        // Clamped to the addresses that exist, as the loop below indexes answered directly. A
        // range of 0 to -1 gives count 0 and skips that loop; with 3 of 4 addresses answering, the
        // slot shows 75.
        const int first = std::max(e.firstAddress, 0);
        const int last = std::min(e.lastAddress, model.addressCount() - 1);
        const int count = std::max(0, last - first + 1);
        for (int s = 0; s < SlotCount; ++s) {
            int in = 0;
            for (int a = first; a <= last; ++a)
                in += answered[a][s] ? 1 : 0;
            // An entity without addresses has no rate to divide out; it draws as 0.
            addPoint(data, c, s + 0.5, count > 0 ? in * 100.0 / count : 0.0);
        }
    }
    return data;
}

// The largest value starts at 0, so a chart without points and one with nothing but zeros both
// fall back to 100.
double ValueAxisMax(const TChartData &data, bool toLargest)
{
    // An axis from 0 to 0 would draw nothing at all.
    return toLargest && data.largest > 0 ? data.largest : 100.0;
}

} // namespace hv::monitor
