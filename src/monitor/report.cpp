#include "monitor/report.h"

#include "app/fileio.h"
#include "monitor/chartdata.h"
#include "monitor/dayfiles.h"
#include "monitor/figures.h"
#include "xls/workbook.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace hv::monitor {

namespace {

using xls::BorderWeight;
using xls::Edge;
using xls::HorizontalAlignment;

constexpr xls::Rgb HeaderFill{255, 255, 204};
constexpr int TitleRow = 1;
constexpr int HeadingRow = 2;
constexpr int CaptionRow = 3;
constexpr int CountRow = 4; // "현황"; then "1일" and the 24 slots
constexpr int DayRow = 5;
constexpr int LastRow = CountRow + 25;

// What every report sheet shares: the font, the title over the used columns and the widths.
void StyleSheet(xls::Sheet &sheet, const QString &title, int lastColumn)
{
    sheet.all()
        .setFontName(QStringLiteral("맑은 고딕"))
        .setFontSize(9)
        .setHorizontalAlignment(HorizontalAlignment::Right)
        .setVerticalAlignment(xls::VerticalAlignment::Center);

    sheet.cell(TitleRow, 1).setString(title);
    sheet.range(TitleRow, 1, TitleRow, lastColumn)
        .setFontSize(15)
        .setHorizontalAlignment(HorizontalAlignment::Center)
        .merge();

    // The whole-number part of column A's width, halved, for every used column.
    const int halfWidth = int(sheet.cell(1, 1).columnWidth()) / 2;
    sheet.range(1, 1, xls::MaxRows, lastColumn).setColumnWidth(halfWidth);
}

// The label column from the heading rows to `lastRow` (its heading "시간" or "일" over both
// heading rows) and the two heading rows of the other columns.
void StyleFrame(xls::Sheet &sheet, const QString &labelHeading, int lastRow, int lastColumn)
{
    sheet.range(HeadingRow, 1, lastRow, 1)
        .setRowHeight(16)
        .setBold(true)
        .setFill(HeaderFill)
        .setBorders(BorderWeight::Thin)
        .setBorder(Edge::Left, BorderWeight::Medium);
    sheet.cell(HeadingRow, 1).setString(labelHeading);
    sheet.range(HeadingRow, 1, CaptionRow, 1).merge().setHorizontalAlignment(HorizontalAlignment::Center);
    if (lastColumn > 1)
        sheet.range(HeadingRow, 2, CaptionRow, lastColumn)
            .setBold(true)
            .setFill(HeaderFill)
            .setBorders(BorderWeight::Thin);
}

// A medium line under `row` across the used columns. It is also the top edge of the next row,
// which carries its own thin border in column A.
void MediumLineUnder(xls::Sheet &sheet, int row, int lastColumn, bool nextRowLabelled)
{
    sheet.range(row, 1, row, lastColumn).setBorder(Edge::Bottom, BorderWeight::Medium);
    if (nextRowLabelled)
        sheet.cell(row + 1, 1).setBorder(Edge::Top, BorderWeight::Medium);
}

// On paper: one page across with the title on it, the label column and the two heading rows
// again on every further page.
void SetPrintSetup(xls::Sheet &sheet)
{
    xls::PageSetup &page = sheet.pageSetup();
    page.landscape = true;
    page.fitPagesWide = 1;
    page.fitPagesTall = 0;
    page.repeatColumns = {1, 1};
    page.repeatRows = {HeadingRow, CaptionRow};
    page.topBottomMargin = 0.5; // a group's 29 rows fit one page
    page.leftRightMargin = 0.4;
}

// One sheet laid out like the grid for the entities of a tab (position 0 the tab's own).
void WriteTabSheet(xls::Sheet &sheet, const TNetworkModel &model, const QList<int> &entities,
                   const QString &todayLabel)
{
    const int lastColumn = 2 * int(entities.size()) + 1;
    StyleSheet(sheet, todayLabel, lastColumn);
    StyleFrame(sheet, QStringLiteral("시간"), LastRow, lastColumn);
    sheet.cell(CountRow, 1)
        .setString(QStringLiteral("현황"))
        .setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(DayRow, 1)
        .setString(QStringLiteral("1일"))
        .setHorizontalAlignment(HorizontalAlignment::Center);
    for (int s = 0; s < SlotCount; ++s)
        sheet.cell(DayRow + 1 + s, 1).setString(SlotLabel(s));

    for (int k = 0; k < entities.size(); ++k) {
        const int countColumn = 2 * k + 2;
        const TEntityRec &entity = model.Entities[size_t(entities[k])];
        // Names stay literal text: a store called "001" must not turn into the number 1.
        sheet.cell(HeadingRow, countColumn).setString(k == 0 ? QStringLiteral("집계") : entity.name);
        sheet.range(HeadingRow, countColumn, HeadingRow, countColumn + 1).merge();
        sheet.range(HeadingRow, countColumn, CaptionRow, countColumn + 1)
            .setHorizontalAlignment(HorizontalAlignment::Center);
        sheet.cell(CaptionRow, countColumn)
            .setString(k == 0 ? QStringLiteral("전체") : QStringLiteral("활성IP"));
        sheet.cell(CaptionRow, countColumn + 1).setString(QStringLiteral("가동률"));

        // The grid's own texts, typed in: counts become numbers, "13%" becomes 0.13.
        const TPairTexts texts = PairTexts(entity);
        for (int i = 0; i < 26; ++i) {
            sheet.cell(CountRow + i, countColumn).setValue(texts.counts[i]);
            if (!texts.rates[i].isEmpty())
                sheet.cell(CountRow + i, countColumn + 1).setValue(texts.rates[i]);
        }
    }

    // Medium lines under the day row and under the last slot.
    MediumLineUnder(sheet, DayRow, lastColumn, true);
    MediumLineUnder(sheet, LastRow, lastColumn, false);
    SetPrintSetup(sheet);
}

// A row per day of the month under the names of the tab's entities, then the average.
void WriteMonthSheet(xls::Sheet &sheet, const TNetworkModel &model, const TMonthFigures &figures)
{
    const int columns = int(figures.entities.size());
    const int lastColumn = columns + 1;
    const int firstDayRow = CaptionRow + 1;
    const int averageRow = firstDayRow + int(figures.days.size());
    StyleSheet(sheet, figures.title, lastColumn);
    StyleFrame(sheet, QStringLiteral("일"), averageRow, lastColumn);
    for (int d = 0; d < figures.days.size(); ++d)
        sheet.cell(firstDayRow + d, 1)
            .setString(QStringLiteral("%1일").arg(d + 1))
            .setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(averageRow, 1)
        .setString(QStringLiteral("평균"))
        .setHorizontalAlignment(HorizontalAlignment::Center);

    const auto put = [&sheet](int row, int column, const std::optional<double> &rate) {
        if (rate)
            sheet.cell(row, column).setNumber(*rate, xls::NumberFormat::Percent);
    };
    for (int k = 0; k < columns; ++k) {
        const int column = k + 2;
        sheet.cell(HeadingRow, column).setString(model.Entities[size_t(figures.entities[k])].name);
        sheet.cell(CaptionRow, column).setString(QStringLiteral("가동률"));
        sheet.range(HeadingRow, column, CaptionRow, column).setHorizontalAlignment(HorizontalAlignment::Center);
        for (int d = 0; d < figures.days.size(); ++d)
            put(firstDayRow + d, column, figures.days[d][k]);
        put(averageRow, column, figures.average[k]);
    }

    // Medium lines under the heading rows, the last day and the average.
    MediumLineUnder(sheet, CaptionRow, lastColumn, true);
    MediumLineUnder(sheet, averageRow - 1, lastColumn, true);
    MediumLineUnder(sheet, averageRow, lastColumn, false);
    SetPrintSetup(sheet);
}

// One sheet per tab: "전체" for the total, then one named after each group (its cut name).
bool AddTabSheets(xls::Workbook &book, const TNetworkModel &model, std::vector<xls::Sheet *> &sheets,
                  QString *error)
{
    const int tabs = model.Entities.empty() ? 0 : model.groupCount() + 1;
    if (tabs == 0) {
        if (error)
            *error = QStringLiteral("보고서에 쓸 자료가 없습니다.");
        return false;
    }
    for (int t = 0; t < tabs; ++t) {
        const QString name = t == 0 ? QStringLiteral("전체") : model.Entities[size_t(t)].name;
        xls::Sheet *sheet = book.addSheet(name);
        if (!sheet) {
            if (error)
                *error = QStringLiteral("그룹 '%1'의 이름은 시트 이름으로 쓸 수 없어 보고서를 저장하지 "
                                        "못했습니다.\n%2")
                             .arg(name, book.error());
            return false;
        }
        sheets.push_back(sheet);
    }
    return true;
}

// Fits and saves the finished sheets; the first one is the one shown.
bool SaveReport(xls::Workbook &book, const std::vector<xls::Sheet *> &sheets, const QString &path,
                QString *error)
{
    // Every sheet is fitted to its content: at the half width alone, rates such as "100%" would
    // not fit their columns and show as "###".
    for (xls::Sheet *sheet : sheets)
        sheet->all().autoFitColumns();
    sheets.front()->select();
    QString problem;
    if (!files::ensureFolder(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("%1 폴더를 만들 수 없습니다.").arg(QFileInfo(path).absolutePath());
        return false;
    }
    if (!book.save(path, &problem)) {
        if (error)
            *error = QStringLiteral("보고서를 저장하지 못했습니다.\n%1").arg(problem);
        return false;
    }
    return true;
}

} // namespace

bool WriteDayReport(const TNetworkModel &model, const QString &todayLabel, const QString &path,
                    QString *error, bool keepOld)
{
    // A failed report must not leave an older one behind under the same day's name, unless the
    // caller keeps it.
    if (!keepOld && QFileInfo::exists(path) && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("%1 파일을 지울 수 없습니다.").arg(path);
        return false;
    }
    xls::Workbook book;
    std::vector<xls::Sheet *> sheets;
    if (!AddTabSheets(book, model, sheets, error))
        return false;
    for (int t = int(sheets.size()) - 1; t >= 0; --t)
        WriteTabSheet(*sheets[size_t(t)], model, model.TabEntities(t), todayLabel);
    return SaveReport(book, sheets, path, error);
}

bool DayRecorded(const TNetworkModel &model, const QString &programFolder, int month, int day)
{
    for (int c = 0; c < model.YearTable.columns(); ++c)
        if (model.YearTable.at(month - 1, day, c) != 0)
            return true;
    return QFileInfo::exists(DayFilePath(programFolder, QDate(model.CurYear, month, day)));
}

TMonthFigures MonthFigures(const TNetworkModel &model, const QString &programFolder, int tab, int month)
{
    TMonthFigures figures;
    figures.title = MonthChart(model, month).titleLines.value(0);
    figures.entities = model.TabEntities(tab);
    const int days = QDate(model.CurYear, month, 1).daysInMonth();
    const int columns = int(figures.entities.size());
    QList<double> sums(columns, 0.0);
    for (int d = 1; d <= days; ++d) {
        QList<std::optional<double>> row(columns);
        if (DayRecorded(model, programFolder, month, d)) {
            for (int k = 0; k < columns; ++k) {
                const int entity = figures.entities[k];
                double rate = 0;
                if (entity > 0) {
                    rate = model.YearTable.at(month - 1, d, entity - 1);
                } else {
                    // The total is not drawn: its day rate from the stores', by their addresses.
                    if (model.Entities[0].addressCount == 0)
                        continue;
                    double answered = 0;
                    for (size_t e = size_t(model.FirstStore); e < model.Entities.size(); ++e)
                        answered += model.YearTable.at(month - 1, d, int(e) - 1) * model.Entities[e].addressCount;
                    rate = answered / model.Entities[0].addressCount;
                }
                row[k] = rate;
                sums[k] += rate;
            }
        }
        figures.days.append(row);
    }
    figures.average.resize(columns);
    for (int k = 0; k < columns; ++k) {
        int counted = 0;
        for (const auto &row : figures.days)
            counted += row[k] ? 1 : 0;
        if (counted > 0)
            figures.average[k] = sums[k] / counted;
    }
    return figures;
}

bool WriteMonthReport(const TNetworkModel &model, const QString &programFolder, int month, const QString &path,
                      QString *error)
{
    xls::Workbook book;
    std::vector<xls::Sheet *> sheets;
    if (!AddTabSheets(book, model, sheets, error))
        return false;
    for (size_t t = 0; t < sheets.size(); ++t)
        WriteMonthSheet(*sheets[t], model, MonthFigures(model, programFolder, int(t), month));
    return SaveReport(book, sheets, path, error);
}

} // namespace hv::monitor
