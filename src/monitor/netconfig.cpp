/*
 * Turns stored network settings into an editable tree of groups and stores, and back again. A
 * store holds one address template and two numbers instead of two addresses, so its start and end
 * text are rebuilt on demand and share the template. Nodes are addressed by index pairs, which the
 * accessors check with contains; an unknown node reads as empty and ignores changes. Such pairs
 * lose their meaning once read or deleteChecked has changed the lists. Deletion takes two steps:
 * prepareDelete makes sure something is checked and words the question, then deleteChecked removes
 * it.
 */
#include "monitor/netconfig.h"

#include "app/text.h"
#include "app/utils.h"
#include "monitor/model.h"

#include <algorithm>

namespace hv::monitor {
namespace {

// A missing or blank address shows as 0.
qint32 lastNumber(const QString &address)
{
    // A fourth field that is not a number still gives the 1 set by LastOctet; 0 is for blank text.
    int value = 0;
    return LastOctet(address, value) ? value : 0;
}

TStoreNode storeFrom(const QString &name, const QString &start, const QString &end)
{
    TStoreNode node;
    node.name = text::cutToBytes(name, NetNameBytes);
    node.mask = text::cutToBytes(MakeAddressMask(start), NetNameBytes);
    node.first = lastNumber(start);
    node.last = lastNumber(end);
    return node;
}

// Without a template there is nothing to fill, so the number is dropped and the text is empty.
QString fill(const TStoreNode &store, qint32 number)
{
    return store.mask.isEmpty() ? QString() : FillAddressMask(store.mask, number);
}

} // namespace

// Replaces the whole tree; every node starts unchecked.
void TNetConfig::read(const TNetworkSettings &stored)
{
    groups.clear();
    for (const TGroupSettings &storedGroup : stored.groups) {
        TGroupNode group;
        group.name = text::cutToBytes(storedGroup.name, NetNameBytes);
        for (const TStoreSettings &store : storedGroup.stores)
            group.stores.append(storeFrom(store.name, store.start, store.end));
        groups.append(group);
    }
}

TNetConfig TNetConfig::fromSettings(const TNetworkSettings &stored)
{
    TNetConfig config;
    config.read(stored);
    return config;
}

bool TNetConfig::contains(TNodeRef node) const
{
    if (node.group < 0 || node.group >= groups.size())
        return false;
    // Only -1 denotes the group itself. A pair such as {0, -2} is rejected, although isStore is
    // false for it too.
    return node.store < 0 ? node.store == -1 : node.store < groups[node.group].stores.size();
}

TNodeRef TNetConfig::firstNode() const
{
    return groups.isEmpty() ? TNodeRef{} : TNodeRef{0, -1};
}

QString TNetConfig::name(TNodeRef node) const
{
    if (!contains(node))
        return {};
    return node.isStore() ? groups[node.group].stores[node.store].name : groups[node.group].name;
}

void TNetConfig::rename(TNodeRef node, const QString &name)
{
    if (!contains(node))
        return;
    QString &target = node.isStore() ? groups[node.group].stores[node.store].name : groups[node.group].name;
    target = text::cutToBytes(name, NetNameBytes);
}

// Appending leaves the indexes of existing nodes unchanged, so references held by the caller still
// fit.
TNodeRef TNetConfig::addGroup(const QString &name)
{
    TGroupNode group;
    group.name = text::cutToBytes(name, NetNameBytes);
    groups.append(group);
    return {int(groups.size()) - 1, -1};
}

// Returns an invalid reference and adds nothing when the group does not exist.
TNodeRef TNetConfig::addStore(int group, const QString &name, const QString &start, const QString &end)
{
    if (group < 0 || group >= groups.size())
        return {};
    groups[group].stores.append(storeFrom(name, start, end));
    return {group, int(groups[group].stores.size()) - 1};
}

QString TNetConfig::startText(TNodeRef store) const
{
    if (!contains(store) || !store.isStore())
        return {};
    const TStoreNode &s = groups[store.group].stores[store.store];
    return fill(s, s.first);
}

QString TNetConfig::endText(TNodeRef store) const
{
    if (!contains(store) || !store.isStore())
        return {};
    const TStoreNode &s = groups[store.group].stores[store.store];
    return fill(s, s.last);
}

// Goes through storeFrom so that an edited range is derived exactly like a loaded one; name and
// check mark are kept. A blank start empties the template, after which both texts are empty
// whatever the end was.
void TNetConfig::setRange(TNodeRef store, const QString &start, const QString &end)
{
    if (!contains(store) || !store.isStore())
        return;
    TStoreNode &s = groups[store.group].stores[store.store];
    const TStoreNode range = storeFrom(QString(), start, end);
    s.mask = range.mask;
    s.first = range.first;
    s.last = range.last;
}

bool TNetConfig::isChecked(TNodeRef node) const
{
    if (!contains(node))
        return false;
    return node.isStore() ? groups[node.group].stores[node.store].checked : groups[node.group].checked;
}

// Works downwards for a group, but checking every store one by one does not check their group.
void TNetConfig::setChecked(TNodeRef node, bool checked)
{
    if (!contains(node))
        return;
    TGroupNode &group = groups[node.group];
    if (!node.isStore()) {
        group.checked = checked;
        for (TStoreNode &store : group.stores)
            store.checked = checked;
        return;
    }
    group.stores[node.store].checked = checked;
    // A group left checked would take the store just unchecked with it in deleteChecked.
    if (!checked)
        group.checked = false;
}

// A group and its stores count separately: checking a group of three stores through setChecked
// gives 4.
int TNetConfig::checkedCount() const
{
    int count = 0;
    for (const TGroupNode &group : groups) {
        count += group.checked ? 1 : 0;
        count += int(std::count_if(group.stores.begin(), group.stores.end(),
                                   [](const TStoreNode &s) { return s.checked; }));
    }
    return count;
}

// Changes the tree as well as wording the question: a mark set here remains after the return,
// whatever the answer.
QString TNetConfig::prepareDelete(TNodeRef focused)
{
    int count = checkedCount();
    if (count == 0) {
        // A focused node that no longer exists falls back to the first group; an invalid result
        // means that the tree is empty.
        const TNodeRef node = contains(focused) ? focused : firstNode();
        if (!node.isValid())
            return {};
        // Only the node itself: its stores go with a group anyway.
        if (node.isStore())
            groups[node.group].stores[node.store].checked = true;
        else
            groups[node.group].checked = true;
        count = 1;
    }
    QString what;
    if (count == 1) {
        // Exactly one mark exists at this point, so the scan finds that node whether the user or
        // the code above checked it.
        TNodeRef last;
        for (int i = 0; i < groups.size(); ++i) {
            if (groups[i].checked)
                last = {i, -1};
            for (int j = 0; j < groups[i].stores.size(); ++j)
                if (groups[i].stores[j].checked)
                    last = {i, j};
        }
        what = last.isStore() ? QStringLiteral("'%1 멤버'를").arg(name(last))
                              : QStringLiteral("'%1 그룹'을").arg(name(last));
    } else {
        what = QStringLiteral("'%1개'를").arg(count);
    }
    return QStringLiteral("%1 삭제하시겠습니까?").arg(what);
}

// Removal closes the gaps, so later nodes move up: with group 0 gone, the former group 1 becomes
// group 0.
void TNetConfig::deleteChecked()
{
    groups.removeIf([](const TGroupNode &g) { return g.checked; });
    for (TGroupNode &group : groups)
        group.stores.removeIf([](const TStoreNode &s) { return s.checked; });
}

// Check marks are not carried over. A store without a template is kept, with both addresses empty.
TNetworkSettings TNetConfig::toSettings() const
{
    TNetworkSettings stored;
    for (const TGroupNode &group : groups) {
        TGroupSettings out;
        out.name = group.name;
        for (const TStoreNode &store : group.stores)
            out.stores.append({store.name, fill(store, store.first), fill(store, store.last)});
        stored.groups.append(out);
    }
    return stored;
}

TAddressChange AddressEditRule(const QString &startText, const QString &endText)
{
    TAddressChange change;
    const QString startMask = MakeAddressMask(startText);
    if (startMask.contains(QStringLiteral("0.0.0")))
        return change;
    change.apply = true;
    QString end = endText;
    if (startMask != MakeAddressMask(endText)) {
        change.adjustEnd = true;
        change.end = FillAddressMask(startMask, 255);
        end = change.end;
    }
    change.mask = text::cutToBytes(startMask, NetNameBytes);
    change.first = lastNumber(startText);
    // Reads the adjusted end, so last is 255 in that case and matches the text the edit will show.
    change.last = lastNumber(end);
    return change;
}

} // namespace hv::monitor
