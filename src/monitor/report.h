#pragma once
// The spreadsheet reports: the day report, one sheet per tab of the status grid (the total and
// every group), each laid out like the grid under a title; and the month report, the same sheets
// with a row per day of a month. Both are saved as Excel 97-2003 workbooks.

#include "monitor/model.h"

#include <QList>
#include <QString>

#include <optional>

namespace hv::monitor {

// Writes the report of the model's figures to `path` (an existing file is deleted first).
// `todayLabel` is the title of every sheet (the hidden day label's text). False with a message for
// the user, and no file at `path`, when the workbook cannot be built or saved, for example when a
// group's name cannot be a sheet name. The model's TabColumns stay those of the tab on screen.
// With keepOld, an existing file is replaced only by a complete new one and stays as it was when
// the report fails.
bool WriteDayReport(const TNetworkModel &model, const QString &todayLabel, const QString &path,
                    QString *error = nullptr, bool keepOld = false);

// Whether day `day` of `month` of the model's year was recorded: its day file exists, or the year
// table holds figures for it. Days without a record stay empty in the month report.
bool DayRecorded(const TNetworkModel &model, const QString &programFolder, int month, int day);

// The utilisation of one tab's entities over one month, as the month chart draws it: per day
// the day rate of every entity (the total's from its stores, weighted by their addresses), empty
// for days without a record; and per entity the average over the recorded days.
struct TMonthFigures {
    QString title;                         // the month chart's title, "yyyy년 m월 PC 가동률"
    QList<int> entities;                   // the tab's entities, its own first
    QList<QList<std::optional<double>>> days; // [day - 1][position in entities]
    QList<std::optional<double>> average;  // per position
};
TMonthFigures MonthFigures(const TNetworkModel &model, const QString &programFolder, int tab, int month);

// The month report of `month` (1..12) of the model's year (CurYear) from its year table: sheet
// "전체" with the total and every group, then a sheet per group with the group and its stores;
// a row per day and a last row with the month's average. An existing file at `path` is replaced
// only by a complete new one. False with a message for the user otherwise.
bool WriteMonthReport(const TNetworkModel &model, const QString &programFolder, int month, const QString &path,
                      QString *error = nullptr);

} // namespace hv::monitor
