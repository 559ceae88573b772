/*
 * Turns an entity's counts and rates into the texts of its column pair.
 */
#include "monitor/figures.h"

#include <cmath>

namespace hv::monitor {

QString FormatPercent(double rate)
{
    return QString::number(std::round(rate * 100.0), 'f', 0) + u'%';
}

TPairTexts PairTexts(const TEntityRec &e)
{
    TPairTexts t;
    t.counts[0] = QString::number(e.addressCount);
    t.counts[1] = QString::number(e.dayAnswered);
    t.rates[1] = FormatPercent(e.dayRate);
    for (int s = 0; s < SlotCount; ++s) {
        // Two rows precede the slots, so slot 0 lands at index 2 and slot 23 at 25.
        t.counts[2 + s] = QString::number(e.answered[s]);
        t.rates[2 + s] = FormatPercent(e.rate[s]);
    }
    return t;
}

QString SlotLabel(int slot)
{
    return QStringLiteral("%1:30").arg(slot, 2, 10, QLatin1Char('0'));
}

} // namespace hv::monitor
