#pragma once
// The spreadsheet day report: one sheet per tab of the status grid (the total and every group),
// each laid out like the grid under a title, saved as an Excel 97-2003 workbook.

#include "monitor/model.h"

#include <QString>

namespace hv::monitor {

// Writes the report of the model's figures to `path` (an existing file is deleted first).
// `todayLabel` is the title of every sheet (the hidden day label's text). False with a message for
// the user, and no file at `path`, when the workbook cannot be built or saved, for example when a
// group's name cannot be a sheet name. The model's TabColumns stay those of the tab on screen.
bool WriteDayReport(const TNetworkModel &model, const QString &todayLabel, const QString &path,
                    QString *error = nullptr);

} // namespace hv::monitor
