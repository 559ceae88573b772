#pragma once
// The monitored network as the configuration dialog edits it: groups holding stores, each store
// with an address template and the first and last number of its range, plus the check marks of
// the dialog's tree. Made from the network sections of the settings file (TSettingsFile) and
// turned back into them for its full rewrite.

#include "app/data.h"

#include <QList>
#include <QString>

namespace hv::monitor {

// Names and templates keep at most this many CP949 bytes.
constexpr int NetNameBytes = 80;

struct TStoreNode {
    QString name;
    QString mask; // "a.b.c.%d"; empty when the start address was missing
    qint32 first = 0;
    qint32 last = 0;
    bool checked = false;
};

struct TGroupNode {
    QString name;
    bool checked = false;
    QList<TStoreNode> stores;
};

// A group (store == -1) or store `store` of group `group`.
struct TNodeRef {
    int group = -1;
    int store = -1;
    bool isValid() const { return group >= 0; }
    bool isStore() const { return store >= 0; }
    bool operator==(const TNodeRef &) const = default;
};

class TNetConfig {
public:
    QList<TGroupNode> groups;

    // The tree of the stored network: names cut to NetNameBytes, templates from the start
    // addresses, numbers from the last fields (0 for a blank address).
    void read(const TNetworkSettings &stored);
    static TNetConfig fromSettings(const TNetworkSettings &stored);
    static TNetConfig load(const TSettingsFile &file) { return fromSettings(file.readNetwork()); }

    bool isEmpty() const { return groups.isEmpty(); }
    bool contains(TNodeRef node) const;
    // The first node in tree order (invalid when there is none).
    TNodeRef firstNode() const;

    QString name(TNodeRef node) const;
    void rename(TNodeRef node, const QString &name); // cut to NetNameBytes

    TNodeRef addGroup(const QString &name);
    TNodeRef addStore(int group, const QString &name, const QString &start, const QString &end);

    // A store's range as the address edits show it; empty texts when its template is empty.
    QString startText(TNodeRef store) const;
    QString endText(TNodeRef store) const;
    // Template from the start address, numbers from the last fields of both addresses.
    void setRange(TNodeRef store, const QString &start, const QString &end);

    bool isChecked(TNodeRef node) const;
    // A node's state goes to all its stores; unchecking a store unchecks its checked group.
    void setChecked(TNodeRef node, bool checked);
    int checkedCount() const;

    // The delete question. With nothing checked the given node (or the first node) becomes
    // checked first. Empty when the tree holds no node.
    QString prepareDelete(TNodeRef focused);
    // Removes every checked node; a checked group goes with all its stores.
    void deleteChecked();

    // The network as the settings file stores it: each store's addresses filled from its template.
    TNetworkSettings toSettings() const;
};

// The change handler of the address edits. A start whose template contains "0.0.0" counts as
// blank (the blank edit reads "0.0.0.0") and changes nothing.
struct TAddressChange {
    bool apply = false; // the start edit is not blank
    bool adjustEnd = false;
    QString end;  // the end edit's new text when adjustEnd
    QString mask; // the focused store's new values when apply
    qint32 first = 0;
    qint32 last = 0;
};
TAddressChange AddressEditRule(const QString &startText, const QString &endText);

} // namespace hv::monitor
