/*
 * Builds the tree of total, groups and stores with their addresses from the settings and the day's
 * file, and keeps the answer counts and averages drawn from it. Entities is one flat vector: the
 * total at 0, groups from 1, stores from FirstStore on. Each entity covers a run of indexes in
 * Addresses. BuildModel fills both vectors, then indexes the owners, tallies the answered slots,
 * computes the averages and loads the year table, in that order. Later changes go through
 * TallySlot and UntallySlot, which touch the slot counts but leave the day figures to
 * RecomputeAverages.
 */
#include "monitor/model.h"

#include "app/data.h"
#include "app/text.h"
#include "app/utils.h"
#include "monitor/dayfiles.h"

#include <QFileInfo>

#include <cmath>

namespace hv::monitor {
namespace {

// Bounds past which a settings file cannot describe a real network; such counts or ranges are
// treated as damaged settings instead of exhausting memory.
constexpr int MaxStoreAddresses = 65536;
constexpr qint64 MaxAddresses = 1000000;

// The rate is a fraction, not a percentage: 3 answers of 12 addresses give 0.25. An entity without
// addresses gets 0 instead of a division by zero.
double safeRate(qint32 answered, qint32 addresses)
{
    return addresses > 0 ? static_cast<double>(answered) / addresses : 0.0;
}

// Both ends belong to the range, so an empty one is written with its last index below its first:
// 10..9 contains nothing.
bool contains(const TEntityRec &e, int address)
{
    return e.firstAddress <= address && address <= e.lastAddress;
}

} // namespace

// Sets every cell to 0, so whatever the table held is lost. The first factor is widened to size_t
// so that the product is not computed in int.
void TYearTable::reset(int columns)
{
    FColumns = columns < 0 ? 0 : columns;
    FCells.assign(static_cast<size_t>(Months) * DayIndexes * FColumns, 0.0);
}

void TNetworkModel::setDay(const QDate &day)
{
    CurYear = static_cast<quint16>(day.year());
    CurMonth = static_cast<quint16>(day.month());
    CurDay = static_cast<quint16>(day.day());
}

// The date fields stay as they are. FirstStore goes back to 1, which stands for no groups and
// keeps the loops over groups empty.
void TNetworkModel::clear()
{
    Entities.clear();
    Addresses.clear();
    NonSmokingList.clear();
    FNonSmoking.clear();
    TabColumns.clear();
    StoreGroups.clear();
    FGroupOf.clear();
    FStoreOf.clear();
    YearTable.reset(0);
    FirstStore = 1;
    UnreadableFiles.clear();
}

// Must run before the addresses are built, because BuildModel stores the flag in each address and
// a list loaded later would not change the counts. A missing or unreadable file leaves the lookup
// set empty.
void TNetworkModel::loadNonSmokingList(const QString &path)
{
    NonSmokingList.clear();
    FNonSmoking.clear();
    if (!QFileInfo::exists(path) || !text::readLines(path, NonSmokingList))
        return;
    FNonSmoking = QSet<QString>(NonSmokingList.begin(), NonSmokingList.end());
}

// An address that no group claims falls to entity 1. With no groups that index may not exist, so
// users of the result check it against Entities.
int TNetworkModel::findGroup(int address) const
{
    for (int g = 1; g < FirstStore && g < static_cast<int>(Entities.size()); ++g)
        if (contains(Entities[g], address))
            return g;
    return 1;
}

int TNetworkModel::findStore(int address) const
{
    for (int t = FirstStore; t < static_cast<int>(Entities.size()); ++t)
        if (contains(Entities[t], address))
            return t;
    return FirstStore;
}

// Needs the final Addresses, entity ranges and FirstStore; after a change to one of them the
// tables are stale until this runs again.
void TNetworkModel::indexAddresses()
{
    const int n = addressCount();
    FGroupOf.assign(n, -1);
    FStoreOf.assign(n, -1);
    // Visiting the entities in order and keeping the first claim of every address gives the
    // same answer as searching from the front for each address.
    const auto claim = [&](std::vector<int> &owner, int from, int to) {
        for (int e = from; e < to; ++e) {
            // The range is clamped to the tables, so odd bounds cannot write outside them, and an
            // empty range claims nothing.
            const int first = std::max(Entities[e].firstAddress, 0);
            const int last = std::min(Entities[e].lastAddress, n - 1);
            for (int a = first; a <= last; ++a)
                if (owner[a] < 0)
                    owner[a] = e;
        }
    };
    claim(FGroupOf, 1, FirstStore);
    claim(FStoreOf, FirstStore, static_cast<int>(Entities.size()));
    // Unclaimed addresses get the same fallbacks as in findGroup and findStore, so the table and
    // the search agree.
    for (int a = 0; a < n; ++a) {
        if (FGroupOf[a] < 0)
            FGroupOf[a] = 1;
        if (FStoreOf[a] < 0)
            FStoreOf[a] = FirstStore;
    }
}

// Reads the table where it covers the address and otherwise searches the ranges, which also works
// before indexAddresses has run.
int TNetworkModel::GroupIndexOf(int address) const
{
    if (address >= 0 && address < static_cast<int>(FGroupOf.size()))
        return FGroupOf[address];
    return findGroup(address);
}

int TNetworkModel::StoreIndexOf(int address) const
{
    if (address >= 0 && address < static_cast<int>(FStoreOf.size()))
        return FStoreOf[address];
    return findStore(address);
}

// Keeps answered equal to the sum of its non-smoking and smoking parts, and the slot's rate in
// step: with 20 addresses, going from 4 to 5 answers gives 0.25. The slot itself is not checked
// and must be below SlotCount.
void TNetworkModel::countAnswer(int entity, bool nonSmoking, int slot)
{
    if (entity < 0 || entity >= static_cast<int>(Entities.size()))
        return;
    TEntityRec &e = Entities[entity];
    ++e.answered[slot];
    if (nonSmoking)
        ++e.answeredNonSmoking[slot];
    else
        ++e.answeredSmoking[slot];
    e.rate[slot] = safeRate(e.answered[slot], e.addressCount);
}

// The exact reverse of countAnswer; it must undo an earlier count of the same address, with the
// same flag and slot.
void TNetworkModel::dropAnswer(int entity, bool nonSmoking, int slot)
{
    if (entity < 0 || entity >= static_cast<int>(Entities.size()))
        return;
    TEntityRec &e = Entities[entity];
    --e.answered[slot];
    e.rate[slot] = safeRate(e.answered[slot], e.addressCount);
    if (nonSmoking)
        --e.answeredNonSmoking[slot];
    else
        --e.answeredSmoking[slot];
}

// Adds one to the address's group, its store and the total. It does not remember what it counted,
// so call it once for each change to answered.
void TNetworkModel::TallySlot(int address, int slot)
{
    const TAddressRec &rec = Addresses[address];
    if (rec.status[slot] != StatusAnswered)
        return;
    const bool nonSmoking = rec.nonSmoking; // taken from NonSmokingList when the model was built
    countAnswer(GroupIndexOf(address), nonSmoking, slot);
    countAnswer(StoreIndexOf(address), nonSmoking, slot);
    countAnswer(0, nonSmoking, slot);
}

// Does not look at the status, so the caller may change that before or after, but the address must
// be counted in this slot at the time.
void TNetworkModel::UntallySlot(int address, int slot)
{
    const bool nonSmoking = Addresses[address].nonSmoking;
    dropAnswer(GroupIndexOf(address), nonSmoking, slot);
    dropAnswer(StoreIndexOf(address), nonSmoking, slot);
    dropAnswer(0, nonSmoking, slot);
}

// The status is set first because TallySlot passes over addresses that are not answered. Expects
// an address not yet counted in this slot.
void TNetworkModel::MarkAnswered(int address, int slot)
{
    Addresses[address].status[slot] = StatusAnswered;
    TallySlot(address, slot);
    RecomputeAverages();
}

void TNetworkModel::RecomputeAverages()
{
    const int month = CurMonth - 1;
    // The year table has a column for each entity but the total, entity e in column e - 1. While
    // its width differs, the entities' day figures are still updated and the table is left alone.
    const bool tableFits = YearTable.columns() == static_cast<int>(Entities.size()) - 1;
    for (size_t e = 0; e < Entities.size(); ++e) {
        TEntityRec &rec = Entities[e];
        qint64 answered = 0, nonSmoking = 0, smoking = 0;
        double rates = 0;
        for (int s = 0; s < SlotCount; ++s) {
            answered += rec.answered[s];
            nonSmoking += rec.answeredNonSmoking[s];
            smoking += rec.answeredSmoking[s];
            rates += rec.rate[s];
        }
        // Halves round to even, as the day figures always have.
        rec.dayAnswered = static_cast<qint32>(std::nearbyint(answered / double(SlotCount)));
        // Each figure is rounded by itself, so the parts need not add up: sums of 12 and 12 over
        // 24 slots give 0.5 each, shown as 0 and 0, beside a total of 1.
        rec.dayAnsweredNonSmoking = static_cast<qint32>(std::nearbyint(nonSmoking / double(SlotCount)));
        rec.dayAnsweredSmoking = static_cast<qint32>(std::nearbyint(smoking / double(SlotCount)));
        // The mean of the slot rates over all slots, including those with no answers yet, and not
        // derived from the rounded counts.
        rec.dayRate = rates / SlotCount;
        if (e > 0 && tableFits)
            YearTable.at(month, CurDay, static_cast<int>(e) - 1) = rec.dayRate;
    }
    if (!tableFits)
        return;
    // Day index 0 holds the month's average. It divides by all days of the month, so days without
    // figures weigh in as 0: a single day at 0.6 in a 30-day month gives 0.02.
    const int days = QDate(CurYear, CurMonth, 1).daysInMonth();
    for (int c = 0; c < YearTable.columns(); ++c) {
        double sum = 0;
        for (int d = 1; d <= days; ++d)
            sum += YearTable.at(month, d, c);
        YearTable.at(month, 0, c) = sum / days;
    }
}

// Returns an empty list for the total and for indexes that are not groups.
QList<int> TNetworkModel::StoresOfGroup(int group) const
{
    QList<int> stores;
    if (group < 1 || group >= FirstStore || group >= static_cast<int>(Entities.size()))
        return stores;
    const TEntityRec &g = Entities[group];
    for (int t = FirstStore; t < static_cast<int>(Entities.size()); ++t) {
        // StoreGroups runs parallel to the stores, its entry 0 belonging to FirstStore. An empty
        // store at 10..9 would pass the range test below for both group 0..9 and group 10..19.
        const size_t owner = static_cast<size_t>(t - FirstStore);
        // Empty stores have no range of their own; only ownership places them.
        if (owner < StoreGroups.size() && StoreGroups[owner] != group)
            continue;
        const TEntityRec &s = Entities[t];
        if (s.firstAddress >= g.firstAddress && s.lastAddress <= g.lastAddress)
            stores.append(t);
    }
    return stores;
}

// The tab's own entity comes first, followed by the groups for tab 0 or by the group's stores for
// another tab.
QList<int> TNetworkModel::TabEntities(int tab) const
{
    QList<int> columns{tab};
    if (tab == 0) {
        for (int g = 1; g < FirstStore; ++g)
            columns.append(g);
    } else {
        columns.append(StoresOfGroup(tab));
    }
    return columns;
}

// Returns false, with value untouched, only for blank text. A fourth field that is not a number
// reads as 1 and still succeeds; the number is not held to 255, so the caller bounds the range.
bool LastOctet(const QString &address, int &value)
{
    if (address.trimmed().isEmpty())
        return false;
    QString rest = address;
    QString field;
    for (int i = 0; i < 4; ++i)
        SplitFirst(QStringLiteral("."), rest, field);
    bool ok = false;
    const int number = field.toInt(&ok, 10);
    value = ok ? number : 1;
    return true;
}

TBuildResult BuildModel(TNetworkModel &model, const QString &programFolder, const TProgress &progress)
{
    TBuildResult result;
    result.ok = true;
    // The day to build is taken from the model itself, so it is saved across clear.
    const QDate shownDay = model.day();
    model.clear();
    model.setDay(shownDay);

    model.loadNonSmokingList(NonSmokingFilePath(programFolder));

    TDayFile dayFile;
    QString dayError;
    const QString dayPath = DayFilePath(programFolder, shownDay);
    // A failed load is noted only when it comes with an error text; the build goes on in either
    // case.
    if (!dayFile.load(dayPath, &dayError) && !dayError.isEmpty())
        model.UnreadableFiles.insert(dayPath, dayError);

    const TNetworkSettings net = TSettingsFile(programFolder).readNetwork();

    TEntityRec total;
    total.name = QStringLiteral("전체");
    qsizetype storeCount = 0;
    for (const TGroupSettings &group : net.groups)
        storeCount += group.stores.size();
    model.Entities.reserve(static_cast<size_t>(1 + net.groups.size() + storeCount));
    model.Entities.push_back(total);

    // A damaged file (unreadable, or a count past its bound) describes no network.
    const int groupCount = net.damaged ? 0 : static_cast<int>(net.groups.size());
    if (net.damaged)
        result.ok = false;
    // All groups are added before the first store, which gives them the indexes 1 to groupCount:
    // with 3 groups the stores start at 4.
    for (int i = 0; i < groupCount; ++i) {
        TEntityRec group;
        group.name = text::cutToBytes(net.groups[i].name, NameBytes);
        model.Entities.push_back(group);
        result.groupNames.append(group.name);
    }
    model.FirstStore = groupCount + 1;

    for (int i = 0; i < groupCount && result.ok; ++i) {
        const int groupIndex = i + 1;
        // The group starts with an empty range, which grows after each completed store.
        model.Entities[groupIndex].firstAddress = model.addressCount();
        model.Entities[groupIndex].lastAddress = model.addressCount() - 1;
        for (const TStoreSettings &stored : net.groups[i].stores) {
            TEntityRec store;
            store.name = text::cutToBytes(stored.name, NameBytes);
            // An empty range until the addresses are known, so that a store left behind by a
            // damaged entry claims no address.
            store.firstAddress = model.addressCount();
            store.lastAddress = model.addressCount() - 1;
            model.Entities.push_back(store);
            model.StoreGroups.push_back(groupIndex);

            const QString mask = MakeAddressMask(stored.start);
            int first = 0, last = 0;
            const bool startOk = LastOctet(stored.start, first);
            const bool endOk = LastOctet(stored.end, last);
            // Computed in 64 bits so that extreme numbers cannot overflow: 10 to 14 gives 5, and
            // an end below the start gives 0 or less, meaning a store without addresses.
            const qint64 span = qint64(last) - first + 1;
            if (!startOk || !endOk || span > MaxStoreAddresses ||
                model.addressCount() + std::max<qint64>(span, 0) > MaxAddresses) {
                // The break leaves this group's stores; the cleared flag then ends the loop over
                // the groups. Stores completed before stay in the model.
                result.ok = false;
                break;
            }

            const int base = model.addressCount();
            TEntityRec &rec = model.Entities.back();
            // The numbers are moved to indexes in Addresses: with base 100, 10 to 14 becomes
            // 100..104. The reference holds because no entity is added before the next store.
            rec.firstAddress = base;
            rec.lastAddress = static_cast<qint32>(base + qint64(last) - first);
            if (span > 0) {
                const int n = static_cast<int>(span);
                rec.addressCount += n;
                model.Entities[groupIndex].addressCount += n;
                model.Entities[0].addressCount += n;
            }
            const int storeIndex = static_cast<int>(model.Entities.size()) - 1;
            // The 64-bit counter lets the loop end even when last is the greatest int.
            for (qint64 a = first; a <= last; ++a) {
                TAddressRec address;
                address.address = text::cutToBytes(FillAddressMask(mask, static_cast<int>(a)), NameBytes);
                address.nonSmoking = model.isNonSmoking(address.address);
                for (int e : {storeIndex, groupIndex, 0}) {
                    if (address.nonSmoking)
                        ++model.Entities[e].nonSmokingCount;
                    else
                        ++model.Entities[e].smokingCount;
                }
                // The day file is looked up by the address in CP949 bytes; an address it does not
                // hold starts as not answered in every slot.
                const auto values = dayFile.values(text::toCp949(address.address));
                if (values)
                    address.status = ParseStatuses(*values);
                else
                    address.status.fill(StatusNotAnswered);
                model.Addresses.push_back(std::move(address));
            }
            model.Entities[groupIndex].lastAddress = model.addressCount() - 1;
        }
    }

    // Also after a stop the model stays consistent, so that nothing later reads past its
    // tables; the failure is reported through the result.
    model.Entities[0].firstAddress = 0;
    model.Entities[0].lastAddress = model.addressCount() - 1;
    // The table's width depends on the final number of entities, and tallying needs the owner
    // tables. The counts start from zero here, so one pass over all addresses counts each answered
    // slot once.
    model.YearTable.reset(static_cast<int>(model.Entities.size()) - 1);
    model.indexAddresses();
    for (int a = 0; a < model.addressCount(); ++a)
        for (int s = 0; s < SlotCount; ++s)
            model.TallySlot(a, s);
    model.RecomputeAverages();

    bool loaded = false;
    if (result.ok)
        loaded = LoadYearTable(model, programFolder, progress);
    // Also true when the build stopped early, since the year table is then not loaded at all.
    result.askRestore = !loaded;
    for (auto it = model.UnreadableFiles.cbegin(); it != model.UnreadableFiles.cend(); ++it)
        result.unreadable.append({it.key(), it.value()});
    return result;
}

} // namespace hv::monitor
