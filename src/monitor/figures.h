#pragma once
// The texts of one entity's column pair, as the status grid and the day report show them:
// the address count ("현황"), the day's figures ("1일") and the 24 half-past slots.

#include "monitor/model.h"

#include <QString>

namespace hv::monitor {

// Format("%.0f%%", rate × 100) with halves rounded away from zero (12.5 % shows "13%").
QString FormatPercent(double rate);

struct TPairTexts {
    QString counts[26]; // rows 1..26 of the grid ("현황", "1일", slots 0..23)
    QString rates[26];  // the "현황" row keeps its rate empty
};

TPairTexts PairTexts(const TEntityRec &entity);

// The slot label of row 3 + s: "00:30" … "23:30".
QString SlotLabel(int slot);

} // namespace hv::monitor
