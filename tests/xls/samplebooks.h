#pragma once
// Workbooks shaped like the ones the program writes, for tests and benchmarks.

#include "xls/workbook.h"

namespace hv::test {

// One sheet laid out like a day report: title merged over the used columns, two header rows,
// 24 slot rows, counts and percentages, with the report's fonts, fills, borders and sizes.
// `entities` pairs of count and rate columns follow column A.
void fillDayReportSheet(xls::Sheet &sheet, int entities, int seed);

// Rows of plain text cells from row 1: `rows` times `columns`.
void fillTextRows(xls::Sheet &sheet, int rows, int columns);

// The workbook stream of one sheet whose cell A1 holds a string of `characters` Hangul
// characters in the string table, split over CONTINUE records as spreadsheet programs split it
// (cells may hold more than the 32767 characters the model writes).
QByteArray longStringStream(int characters);

} // namespace hv::test
