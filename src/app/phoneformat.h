#pragma once
// The display form of a telephone number: digit groups joined by "-" by the Korean numbering
// rules. Counts that are no break point leave the text as typed, so a number being typed shows
// its dashes appear as it grows.

#include <QString>

namespace hv {

QString FormatPhoneNumber(const QString &text);

} // namespace hv
