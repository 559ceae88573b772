/*
 * Copies one store's addresses out of the model for display, sorts such copies, and carries a
 * re-check through the model. PrepareRecheck comes first for an address, followed by either
 * ApplyRecheck with the result or AbandonRecheck without one. Each of them leaves the model alone
 * if it no longer holds the entry's address.
 */
#include "monitor/detaillist.h"

#include <algorithm>

namespace hv::monitor {

TDetailEntries ListStoreEntries(const TNetworkModel &model, int store, int slot)
{
    TDetailEntries entries;
    if (store < 0 || store >= static_cast<int>(model.Entities.size()) || slot < 0 || slot >= SlotCount)
        return entries;
    const TEntityRec &e = model.Entities[store];
    // Both ends are clamped to the address table; a store whose first address lies beyond its last
    // yields an empty list.
    const int last = std::min(e.lastAddress, model.addressCount() - 1);
    for (int a = std::max(e.firstAddress, 0); a <= last; ++a)
        entries.push_back({a, model.Addresses[a].address, model.Addresses[a].status[slot]});
    return entries;
}

int CountInUse(const TDetailEntries &entries)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [](const TDetailEntry &e) { return e.status == StatusAnswered; }));
}

QString CommonPrefix(const TDetailEntries &entries)
{
    if (entries.empty())
        return {};
    const QString &last = entries.back().address;
    // Without a dot lastIndexOf gives -1, so the prefix becomes empty and SortValue parses the
    // whole address.
    return last.left(last.lastIndexOf(QLatin1Char('.')) + 1);
}

int SortValue(const TDetailEntry &entry, int column, const QString &prefix)
{
    if (column == 0)
        return entry.status == StatusAnswered ? 1 : 0;
    QString number = entry.address;
    // With the prefix "a.b.c." the address "a.b.c.7" gives 7. One with another prefix stays whole,
    // fails to parse and sorts as 0.
    if (number.startsWith(prefix))
        number.remove(0, prefix.size());
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void SortEntries(TDetailEntries &entries, int column, int direction, const QString &prefix)
{
    std::stable_sort(entries.begin(), entries.end(), [&](const TDetailEntry &a, const TDetailEntry &b) {
        // Direction 1 sorts ascending, -1 descending. Equal values keep their previous order.
        return direction * (SortValue(a, column, prefix) - SortValue(b, column, prefix)) < 0;
    });
}

void TDetailSort::reset(const TDetailEntries &entries)
{
    direction[0] = direction[1] = -1;
    prefix = CommonPrefix(entries);
}

void TDetailSort::sortBy(TDetailEntries &entries, int clickedColumn)
{
    if (clickedColumn < 0 || clickedColumn > 1)
        return;
    column = clickedColumn;
    direction[column] = -direction[column];
    // Uses the prefix stored at the refill: after a sort the last entry may be a different one.
    SortEntries(entries, column, direction[column], prefix);
}

bool EntryMatches(const TNetworkModel &model, const TDetailEntry &entry)
{
    return entry.index >= 0 && entry.index < model.addressCount() &&
           model.Addresses[entry.index].address == entry.address;
}

void PrepareRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot)
{
    if (!EntryMatches(model, entry))
        return;
    // The model's own status decides: untallying twice would make the counts negative.
    if (model.Addresses[entry.index].status[slot] == StatusAnswered)
        model.UntallySlot(entry.index, slot);
    model.Addresses[entry.index].status[slot] = StatusChecking;
    // As at the start of a check: the day figures follow the lowered counts at once.
    model.RecomputeAverages();
}

quint8 ApplyRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot, bool answered)
{
    if (!EntryMatches(model, entry))
        return answered ? StatusAnswered : StatusNotAnswered;
    quint8 &status = model.Addresses[entry.index].status[slot];
    if (answered) {
        // An address already counted as answered must not be counted a second time.
        if (status != StatusAnswered)
            model.MarkAnswered(entry.index, slot);
        return StatusAnswered;
    }
    // PrepareRecheck left StatusChecking, so an answered status was set and counted since then and
    // has to be taken out again.
    if (status == StatusAnswered) {
        model.UntallySlot(entry.index, slot);
        status = StatusNotAnswered;
        model.RecomputeAverages();
    }
    status = StatusNotAnswered;
    return StatusNotAnswered;
}

void AbandonRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot)
{
    if (!EntryMatches(model, entry))
        return;
    quint8 &status = model.Addresses[entry.index].status[slot];
    // Any other status was set after PrepareRecheck and stands.
    if (status != StatusChecking)
        return;
    status = entry.status;
    if (status == StatusAnswered) {
        // Gives back what PrepareRecheck took out of the counts.
        model.TallySlot(entry.index, slot);
        model.RecomputeAverages();
    }
}

} // namespace hv::monitor
