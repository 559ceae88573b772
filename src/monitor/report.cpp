#include "monitor/report.h"

#include "app/fileio.h"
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

// One sheet laid out like the grid for the entities of a tab (position 0 the tab's own).
void WriteTabSheet(xls::Sheet &sheet, const TNetworkModel &model, const QList<int> &entities,
                   const QString &todayLabel)
{
    const int lastColumn = 2 * int(entities.size()) + 1;

    sheet.all()
        .setFontName(QStringLiteral("맑은 고딕"))
        .setFontSize(9)
        .setHorizontalAlignment(HorizontalAlignment::Right)
        .setVerticalAlignment(xls::VerticalAlignment::Center);

    sheet.cell(TitleRow, 1).setString(todayLabel);
    sheet.range(TitleRow, 1, TitleRow, lastColumn)
        .setFontSize(15)
        .setHorizontalAlignment(HorizontalAlignment::Center)
        .merge();

    // The whole-number part of column A's width, halved, for every used column.
    const int halfWidth = int(sheet.cell(1, 1).columnWidth()) / 2;
    sheet.range(1, 1, xls::MaxRows, lastColumn).setColumnWidth(halfWidth);

    // Row labels.
    sheet.range(HeadingRow, 1, LastRow, 1)
        .setRowHeight(16)
        .setBold(true)
        .setFill(HeaderFill)
        .setBorders(BorderWeight::Thin)
        .setBorder(Edge::Left, BorderWeight::Medium);
    sheet.cell(HeadingRow, 1).setString(QStringLiteral("시간"));
    sheet.range(HeadingRow, 1, CaptionRow, 1).merge().setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(CountRow, 1)
        .setString(QStringLiteral("현황"))
        .setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(DayRow, 1)
        .setString(QStringLiteral("1일"))
        .setHorizontalAlignment(HorizontalAlignment::Center);
    for (int s = 0; s < SlotCount; ++s)
        sheet.cell(DayRow + 1 + s, 1).setString(SlotLabel(s));

    // Column headings.
    sheet.range(HeadingRow, 2, CaptionRow, lastColumn)
        .setBold(true)
        .setFill(HeaderFill)
        .setBorders(BorderWeight::Thin);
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

    // Medium lines under the day row and under the last slot. The day row's line is also the top
    // edge of the first slot row, which carries its own thin border in column A.
    sheet.range(DayRow, 1, DayRow, lastColumn).setBorder(Edge::Bottom, BorderWeight::Medium);
    sheet.cell(DayRow + 1, 1).setBorder(Edge::Top, BorderWeight::Medium);
    sheet.range(LastRow, 1, LastRow, lastColumn).setBorder(Edge::Bottom, BorderWeight::Medium);

    // On paper: one page across with the title on it, the time column and the two heading rows
    // again on every further page.
    xls::PageSetup &page = sheet.pageSetup();
    page.landscape = true;
    page.fitPagesWide = 1;
    page.fitPagesTall = 0;
    page.repeatColumns = {1, 1};
    page.repeatRows = {HeadingRow, CaptionRow};
    page.topBottomMargin = 0.5; // a group's 29 rows fit one page
    page.leftRightMargin = 0.4;
}

} // namespace

bool WriteDayReport(const TNetworkModel &model, const QString &todayLabel, const QString &path,
                    QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    // A failed report must not leave an older one behind under the same day's name.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return fail(QStringLiteral("%1 파일을 지울 수 없습니다.").arg(path));

    if (!files::ensureFolder(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("%1 폴더를 만들 수 없습니다.").arg(QFileInfo(path).absolutePath()));

    const int tabs = model.Entities.empty() ? 0 : model.groupCount() + 1;
    if (tabs == 0)
        return fail(QStringLiteral("보고서에 쓸 자료가 없습니다."));

    xls::Workbook book;
    std::vector<xls::Sheet *> sheets;
    for (int t = 0; t < tabs; ++t) {
        // The total's sheet is "전체"; a group's sheet carries the group's (cut) name.
        const QString name = t == 0 ? QStringLiteral("전체") : model.Entities[size_t(t)].name;
        xls::Sheet *sheet = book.addSheet(name);
        if (!sheet) {
            return fail(QStringLiteral("그룹 '%1'의 이름은 시트 이름으로 쓸 수 없어 보고서를 저장하지 "
                                       "못했습니다.\n%2")
                            .arg(name, book.error()));
        }
        sheets.push_back(sheet);
    }

    for (int t = tabs - 1; t >= 0; --t)
        WriteTabSheet(*sheets[size_t(t)], model, model.TabEntities(t), todayLabel);

    // Every sheet is fitted to its content: at the half width alone, rates such as "100%" would
    // not fit their columns and show as "###".
    for (xls::Sheet *sheet : sheets)
        sheet->all().autoFitColumns();
    sheets.front()->select();

    QString problem;
    if (!book.save(path, &problem))
        return fail(QStringLiteral("보고서를 저장하지 못했습니다.\n%1").arg(problem));
    return true;
}

} // namespace hv::monitor
