#pragma once
// The monitored network in memory: the total, the groups and the stores as entity records, one
// record per address with its 24 slot statuses, and the counting operations of a check.

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace hv::monitor {

constexpr int SlotCount = 24;
constexpr int NameBytes = 20;

// Status bytes of an address in a slot.
enum : quint8 { StatusChecking = 0, StatusAnswered = 1, StatusNotAnswered = 2 };

// The total (index 0), a group or a store.
struct TEntityRec {
    QString name; // at most NameBytes bytes
    qint32 dayAnswered = 0;
    qint32 dayAnsweredNonSmoking = 0;
    qint32 dayAnsweredSmoking = 0;
    qint32 addressCount = 0;
    qint32 nonSmokingCount = 0;
    qint32 smokingCount = 0;
    std::array<qint32, SlotCount> answered{};
    std::array<qint32, SlotCount> answeredNonSmoking{};
    std::array<qint32, SlotCount> answeredSmoking{};
    double dayRate = 0;
    std::array<double, SlotCount> rate{};
    qint32 firstAddress = 0; // inclusive range in Addresses
    qint32 lastAddress = 0;
};

struct TAddressRec {
    QString address; // dotted, at most NameBytes bytes
    bool nonSmoking = false;
    std::array<quint8, SlotCount> status;
};

// Daily utilisation of every entity column (entity c + 1) for month 0..11, day index 0..31;
// day index 0 is the month's average.
class TYearTable {
public:
    static constexpr int Months = 12;
    static constexpr int DayIndexes = 32;

    void reset(int columns);
    int columns() const { return FColumns; }
    double &at(int month, int day, int column) { return FCells[index(month, day, column)]; }
    double at(int month, int day, int column) const { return FCells[index(month, day, column)]; }

private:
    size_t index(int month, int day, int column) const
    {
        return (static_cast<size_t>(month) * DayIndexes + day) * FColumns + column;
    }
    int FColumns = 0;
    std::vector<double> FCells;
};

// Long work reports through these (the shared progress window); either may be empty.
struct TProgress {
    std::function<void(const QString &text, int position, int maximum)> show;
    std::function<void()> close;
};

class TNetworkModel {
public:
    std::vector<TEntityRec> Entities;
    std::vector<TAddressRec> Addresses;
    QStringList NonSmokingList;
    QList<int> TabColumns;
    TYearTable YearTable;
    quint16 CurYear = 2000;
    quint16 CurMonth = 1;
    quint16 CurDay = 1;
    int FirstStore = 1;
    // Day and year files that exist but could not be read when the model was built, with the
    // reason. They are never written over: the next save would put this model's few results in
    // place of the hours and days they hold.
    QMap<QString, QString> UnreadableFiles;

    void setDay(const QDate &day);
    QDate day() const { return QDate(CurYear, CurMonth, CurDay); }
    int groupCount() const { return FirstStore - 1; }
    int addressCount() const { return static_cast<int>(Addresses.size()); }

    void clear();
    // Called once the entity ranges are final: caches the group and store of every address.
    void indexAddresses();
    void loadNonSmokingList(const QString &path);
    bool isNonSmoking(const QString &address) const { return FNonSmoking.contains(address); }

    int GroupIndexOf(int address) const;
    int StoreIndexOf(int address) const;
    void TallySlot(int address, int slot);
    void UntallySlot(int address, int slot);
    void MarkAnswered(int address, int slot);
    void RecomputeAverages();

    // The stores listed under group g: its own stores, in entity order.
    QList<int> StoresOfGroup(int group) const;
    // The entities shown by tab `tab`: the tab's own entity first, then the groups (tab 0) or
    // the group's stores. SelectTabColumns also keeps them in TabColumns.
    QList<int> TabEntities(int tab) const;
    void SelectTabColumns(int tab) { TabColumns = TabEntities(tab); }

    // Owner group of each store, kept by BuildModel (index: entity - FirstStore).
    std::vector<int> StoreGroups;

private:
    int findGroup(int address) const;
    int findStore(int address) const;
    void countAnswer(int entity, bool nonSmoking, int slot);
    void dropAnswer(int entity, bool nonSmoking, int slot);

    QSet<QString> FNonSmoking;
    std::vector<int> FGroupOf;
    std::vector<int> FStoreOf;
};

// False when the address, trimmed, is empty; otherwise the fourth dot-separated field as a
// decimal number, 1 when it is not one.
bool LastOctet(const QString &address, int &value);

struct TBuildResult {
    bool ok = false;         // the settings described a complete network
    bool askRestore = false; // offer the previous settings ("예전 환경으로 복귀하시겠습니까??")
    QStringList groupNames;  // one tab per group, in order
    // Files that could not be read (path, reason); they stay as they are until the next build.
    QList<QPair<QString, QString>> unreadable;
};

// Builds the model of the shown day (model.CurYear/CurMonth/CurDay) from the settings file, the
// non-smoking list and the day and year files of programFolder.
TBuildResult BuildModel(TNetworkModel &model, const QString &programFolder, const TProgress &progress = {});

} // namespace hv::monitor
