#pragma once
// The address list of the detail window: one store's addresses in one slot, their sorting, and
// the steps by which a re-check of some of them updates the model.

#include "monitor/model.h"

#include <QString>

#include <vector>

namespace hv::monitor {

struct TDetailEntry {
    qint32 index = 0; // in Addresses
    QString address;
    quint8 status = StatusNotAnswered; // as read when the list was filled
};

using TDetailEntries = std::vector<TDetailEntry>;

// The addresses of `store` with their status in `slot`, in model order.
TDetailEntries ListStoreEntries(const TNetworkModel &model, int store, int slot);
int CountInUse(const TDetailEntries &entries);
// The last entry's address up to and including its last dot.
QString CommonPrefix(const TDetailEntries &entries);

// Column 0 sorts by state (in use before off when descending), column 1 by the address's last
// number.
int SortValue(const TDetailEntry &entry, int column, const QString &prefix);
void SortEntries(TDetailEntries &entries, int column, int direction, const QString &prefix);

// Sort state of the list: every refill resets both directions to -1, so the first click on a
// column sorts ascending and each further click reverses.
struct TDetailSort {
    int column = 0;
    int direction[2] = {-1, -1};
    QString prefix;

    void reset(const TDetailEntries &entries);
    void sortBy(TDetailEntries &entries, int clickedColumn);
};

// A re-check keeps the counts equal to the tally of the statuses at every step: the address is
// taken out of the counts while its probe runs, and is counted again only when it answers.
void PrepareRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot);
// Returns the new status (1 answered, 2 not).
quint8 ApplyRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot, bool answered);
// A re-check given up before its answer (window closed) leaves the listed status as it was.
void AbandonRecheck(TNetworkModel &model, const TDetailEntry &entry, int slot);
// False when the model no longer holds the entry's address at its index (rebuilt meanwhile).
bool EntryMatches(const TNetworkModel &model, const TDetailEntry &entry);

} // namespace hv::monitor
