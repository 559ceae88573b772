#pragma once
// What the address book window works on while it is open: private copies of the shared contact and
// group lists, the group member working copies, the list of contacts shown, and the editing rules.
// Nothing reaches the stored files (except the working copies and the owner's own settings) until
// save().

#include "addressbook/members.h"
#include "addressbook/records.h"
#include "app/clock.h"
#include "app/data.h"
#include "app/net.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QDateTime;
class QWidget;

namespace hv::addressbook {

// Columns of the contact grid.
enum MemberColumn {
    ColMark = 0,
    ColName,
    ColMobile,
    ColPhone1,
    ColPhone2,
    ColFax,
    ColAddress,
    ColTitle,
    ColOffice,
    ColCreated,
    ColEmail,
    ColInfo,
    ColHomepage,
    ColRoute,
    MemberColumnCount
};

// Initial-sound tabs: 0 all, 1..14 가..하, 15 Latin and others.
inline constexpr int TabCount = 16;
// Filter of the search view; any other non-empty filter is a group id.
inline const QString SearchFilter = QStringLiteral("g");
inline const QString NewContactName = QStringLiteral("그사람");

// The geocoder as the window calls it (the web geocoder in the program, a stand-in in tests).
using TGeocoder = std::function<GeoPosition(const QString &address)>;

// Byte-order key of a text: its code page 949 bytes with ASCII letters in lower case, so that plain
// byte order compares "ignoring the case of ASCII letters".
QByteArray SortKey(const QString &value);
// Looks the contact's address up and takes the planar coordinates when the geocoder places it;
// otherwise x and y stay as they were.
void PlaceContact(TPersonRec &person, const TGeocoder &geocoder);

// The contact fields that a dialog edit gives (numbers as typed).
struct TContactEntry {
    QString name, mobile, phone1, phone2, fax, title, office, homepage, address, email, info;
    bool groupsChanged = false;
    QStringList groupIds;
    double x = -1; // from the dialog's map button; -1 when it found none
    double y = -1;
};
// Puts a dialog edit into the contact: numbers as digits (phone 2 moved into an empty phone 1),
// every field cut to its width, the dialog's map place or else the geocoder's. Refused with the
// number when another contact of the list (another id) holds one of the numbers; the contact is
// then left as it was. Memberships are the caller's: they live in different files for the
// address book window and for the compose window.
std::optional<QString> ApplyContactEntry(TPersonRec &person, const TContactEntry &entry,
                                         const TPersonList &contacts, const TGeocoder &geocoder);
// A new contact for the list: the next free "me" id above the counter, created now. Throws
// ConversionError for an identifier of the list without a number.
TPersonRec NewContact(const TPersonList &contacts, int &counter, const QDateTime &now);

// The contact dialog as the windows of other parts reach it (TFrmAddName in the program): filled
// with the contact and the ids of its groups, true on OK with the entry filled in.
using TEditContact = std::function<bool(QWidget *owner, const TGroupList &groups, const TPersonRec &person,
                                        const QStringList &groupIds, TContactEntry &entry)>;

// "yyyy.mm.dd hh:nn" (grid, spreadsheet) and "yyyy.mm.dd hh:nn:ss" (profile) of a stored date value.
QString CreatedText(double created, bool withSeconds = false);

class TAddressSession {
public:
    TAddressSession(QString programFolder, TSettings &settings, const Clock &clock, TGeocoder geocoder);
    ~TAddressSession();
    TAddressSession(const TAddressSession &) = delete;
    TAddressSession &operator=(const TAddressSession &) = delete;

    // Copies the lists, opens the working copies and raises the counters to the identifiers found.
    // Throws StoreError (ConversionError for an identifier without a number).
    void open(const TPersonList &sharedPersons, const TGroupList &sharedGroups);
    // Writes everything (SaveAddressBook) and replaces the shared lists. Throws StoreError.
    void save(TPersonList &sharedPersons, TGroupList &sharedGroups);
    // Deletes the working copies; called once when the window goes, saved or not.
    void discard();
    // Something a save would write: contacts or groups changed since the opening, or members.
    bool hasChanges() const;

    const QString &programFolder() const { return FFolder; }
    TPersonList &contacts() { return FContacts; }
    const TPersonList &contacts() const { return FContacts; }
    TGroupList &groups() { return FGroups; }
    const TGroupList &groups() const { return FGroups; }
    int &contactCounter() { return FContactCounter; }

    // --- the view ---
    const std::vector<TPersonRec *> &view() const { return FView; }
    TPersonRec *viewAt(int row) const
    {
        return row >= 0 && row < int(FView.size()) ? FView[size_t(row)] : nullptr;
    }
    int rowOf(const TPersonRec *person) const;
    const QString &filter() const { return FFilter; }
    int tab() const { return FTab; }
    bool isGroupFilter() const { return !FFilter.isEmpty() && FFilter != SearchFilter; }
    // Fills the view for filter (empty: all; SearchFilter: names containing searchText; else a group
    // id) and tab, then sorts it by name ascending when it is not empty.
    void showView(const QString &filter, int tab, const QString &searchText = QString());
    // Sorts the view by a sortable column in its direction and reverses the direction; false for a
    // column that does not sort.
    bool sortView(int column);
    static bool isSortable(int column);

    // Names of the contact list containing the text, in list order.
    QStringList suggestions(const QString &text) const;

    // --- groups and members ---
    const TGroupRec *group(const QString &id) const { return FGroups.find(id); }
    // Ids of the groups (list order) whose working (or committed) member file lists the contact.
    QStringList groupsOf(const QString &contactId, MemberFile which = MemberFile::Working) const;
    QString profileText(const TPersonRec &person) const;
    TGroupRec *addGroup();
    // False when another group has exactly that name; an empty name changes nothing (true).
    bool renameGroup(const QString &groupId, const QString &name);
    void deleteGroups(const QStringList &groupIds);
    void addMember(const QString &groupId, const QString &contactId);
    void assignMembers(const QStringList &groupIds, const QStringList &contactIds);

    // --- editing ---
    enum class EditResult { Unchanged, RowChanged, ContactCreated };
    // A finished cell edit of grid data row `row` (0-based view position; at or past the end of the
    // view a new contact is made). Only edit columns with a non-empty trimmed text count.
    EditResult applyCellEdit(int row, int column, const QString &text);
    static bool isEditColumn(int column);
    // Removes the contacts from the lists, the view and every working member file.
    void deleteContacts(const QList<const TPersonRec *> &persons);
    using TContactEntry = addressbook::TContactEntry;
    // Applies a dialog edit to the contact and its working memberships; the number another contact
    // holds when refused.
    std::optional<QString> applyEntry(TPersonRec &person, const TContactEntry &entry);

    // The first contact (list order) whose numbers would not be accepted at save, and the column.
    struct BadNumber {
        const TPersonRec *person = nullptr;
        int column = 0;
    };
    std::optional<BadNumber> findBadNumber() const;

private:
    const QSet<QString> &memberSet(const QString &groupId) const;
    void membershipChanged() { FMemberCache.clear(); }
    bool writeOwnSettings(SettingsParts parts);
    void updateOwnSettings(const TPersonRec &own, int column);
    bool inTab(const TPersonRec &person, int tab) const;

    QString FFolder;
    TSettings &FSettings;
    const Clock &FClock;
    TGeocoder FGeocoder;
    bool FOpen = false;

    TPersonList FContacts;
    TGroupList FGroups;
    QStringList FOpenedContacts; // as lines of the contact file, and the groups, at the opening
    QStringList FOpenedGroups;
    std::vector<TPersonRec *> FView;
    QString FFilter;
    int FTab = 0;
    int FContactCounter = 1;
    int FGroupCounter = 1;
    std::array<int, MemberColumnCount> FSortDirection{};
    // Lower-cased ids of each group's working member file, read when first needed.
    mutable QHash<QString, QSet<QString>> FMemberCache;
    // Initial-sound tab of each name (names repeat across views).
    mutable QHash<QString, int> FTabCache;
};

} // namespace hv::addressbook
