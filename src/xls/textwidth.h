#pragma once
// Widths of texts in the fonts this system shows them in: the font that fontconfig picks for a
// family name, and for characters that font lacks, the fallback fontconfig would use — the same
// choice the spreadsheet programs on this system make when they open a workbook.

#include <QString>

#include <optional>

namespace hv::xls {

// Advance width of the text in pixels at 96 dpi, or nullopt when no font can be loaded.
std::optional<double> measuredTextPixels(const QString &text, const QString &family, double points,
                                         bool bold);

} // namespace hv::xls
