#include "addressbook/addresssession.h"

#include "addressbook/data.h"
#include "app/phoneformat.h"
#include "app/text.h"
#include "app/utils.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace hv::addressbook {
namespace {

// Fewest digits findBadNumber accepts: the first for the mobile, the second for phone1, phone2 and
// fax. An empty number is not measured.
constexpr int MinimumMobileDigits = 10;
constexpr int MinimumPhoneDigits = 9;

// Null for a column without a text field. sortView dereferences the result unchecked, so each
// column isSortable accepts, apart from ColCreated, needs a case here.
const QString *textField(const TPersonRec &p, int column)
{
    switch (column) {
    case ColName:
        return &p.name;
    case ColAddress:
        return &p.address;
    case ColTitle:
        return &p.title;
    case ColOffice:
        return &p.office;
    case ColEmail:
        return &p.email;
    case ColInfo:
        return &p.info;
    default:
        return nullptr;
    }
}

// Highest number in the identifiers (the prefix removed), at least 1.
int highestNumber(const QStringList &ids, const QString &prefix)
{
    if (ids.isEmpty())
        return 1;
    return std::max(1, HighestIdNumber(ids, prefix, 1)); // throws for an identifier without a number
}

QStringList contactLines(const TPersonList &contacts)
{
    QStringList lines;
    lines.reserve(contacts.size());
    for (const TPersonRec &person : contacts)
        lines << FormatPersonLine(person);
    return lines;
}

QStringList groupLines(const TGroupList &groups)
{
    QStringList lines;
    lines.reserve(groups.size());
    for (const TGroupRec &group : groups)
        lines << group.id + u'|' + group.name;
    return lines;
}

double coordinate(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

// Folding works on the encoded bytes, so 'K' (75) becomes 'k' (107) and "Kim" and "kim" get equal
// keys.
QByteArray SortKey(const QString &value)
{
    QByteArray bytes = text::toCp949(value);
    for (char &c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return bytes;
}

// x and y keep their previous values when the address is empty, no geocoder is set or the search
// finds nothing.
void PlaceContact(TPersonRec &person, const TGeocoder &geocoder)
{
    if (person.address.isEmpty() || !geocoder)
        return;
    const GeoPosition found = geocoder(person.address);
    if (found.found()) {
        person.x = coordinate(found.X);
        person.y = coordinate(found.Y);
    }
}

QString CreatedText(double created, bool withSeconds)
{
    return FromDateValue(created).toString(withSeconds ? QStringLiteral("yyyy.MM.dd HH:mm:ss")
                                                       : QStringLiteral("yyyy.MM.dd HH:mm"));
}

TAddressSession::TAddressSession(QString programFolder, TSettings &settings, const Clock &clock,
                                 TGeocoder geocoder)
    : FFolder(std::move(programFolder)), FSettings(settings), FClock(clock), FGeocoder(std::move(geocoder))
{
    // 1 sorts ascending, -1 descending. Each column remembers the direction its next sort will
    // use.
    FSortDirection.fill(1);
}

TAddressSession::~TAddressSession()
{
    // discard can throw, and an exception leaving a destructor would end the program.
    try {
        discard();
    } catch (const StoreError &) {
        // A working copy that cannot be removed is replaced at the next opening.
    }
}

void TAddressSession::open(const TPersonList &sharedPersons, const TGroupList &sharedGroups)
{
    FSortDirection.fill(1);
    FGroups = sharedGroups;
    FGroupCounter = highestNumber(IdsOf(FGroups), QStringLiteral("gr"));
    OpenWorkingCopies(FFolder);
    FOpen = true;
    FContacts = sharedPersons;
    FContactCounter = highestNumber(IdsOf(FContacts), QStringLiteral("me"));
    membershipChanged();
    FOpenedContacts = contactLines(FContacts);
    FOpenedGroups = groupLines(FGroups);
}

bool TAddressSession::hasChanges() const
{
    return contactLines(FContacts) != FOpenedContacts || groupLines(FGroups) != FOpenedGroups ||
           (FOpen && WorkingCopiesDiffer(FFolder));
}

// FOpen stays set, so the working copies are still dropped by a later discard or by the
// destructor.
void TAddressSession::save(TPersonList &sharedPersons, TGroupList &sharedGroups)
{
    SaveAddressBook(FFolder, FContacts, FGroups, sharedPersons, sharedGroups);
}

void TAddressSession::discard()
{
    if (!FOpen)
        return;
    // Cleared before the removal, so a failure is reported once and the destructor does not try
    // again.
    FOpen = false;
    DiscardWorkingCopies(FFolder);
}

// Compares addresses, not identifiers: a copy of a contact is not found. The result is -1 for a
// contact outside the current view.
int TAddressSession::rowOf(const TPersonRec *person) const
{
    const auto it = std::find(FView.begin(), FView.end(), person);
    return it == FView.end() ? -1 : int(it - FView.begin());
}

bool TAddressSession::inTab(const TPersonRec &person, int tab) const
{
    if (tab == 0)
        return true;
    // The cache is keyed by the name itself, so a renamed contact looks up a new entry and nothing
    // has to be invalidated.
    auto it = FTabCache.constFind(person.name);
    if (it == FTabCache.constEnd())
        it = FTabCache.insert(person.name, InitialSoundTab(person.name));
    return *it == tab;
}

// An empty filter shows all contacts of the tab, SearchFilter those whose name contains searchText
// (case-sensitive, the tab is ignored), and other values are taken as a group identifier combined
// with the tab.
void TAddressSession::showView(const QString &filter, int tab, const QString &searchText)
{
    FFilter = filter;
    FTab = tab;
    FView.clear();
    const qsizetype n = FContacts.size();
    FView.reserve(size_t(n));
    if (filter.isEmpty()) {
        for (qsizetype i = 0; i < n; ++i)
            if (inTab(FContacts.at(i), tab))
                FView.push_back(FContacts.item(i));
    } else if (filter == SearchFilter) {
        for (qsizetype i = 0; i < n; ++i)
            if (FContacts.at(i).name.contains(searchText))
                FView.push_back(FContacts.item(i));
    } else {
        const QSet<QString> &members = memberSet(filter);
        if (!members.isEmpty())
            for (qsizetype i = 0; i < n; ++i) {
                const TPersonRec &p = FContacts.at(i);
                // memberSet holds lower-case identifiers, so the contact's own must be lowered too
                // or mixed case would never match.
                if (members.contains(p.id.toLower()) && inTab(p, tab))
                    FView.push_back(FContacts.item(i));
            }
    }
    if (!FView.empty()) {
        // sortView flips the direction after sorting; without this reset, every second refresh
        // would list the names backwards.
        FSortDirection[ColName] = 1;
        sortView(ColName);
    }
}

bool TAddressSession::isSortable(int column)
{
    return column == ColName || column == ColAddress || column == ColTitle || column == ColOffice ||
           column == ColCreated || column == ColEmail || column == ColInfo;
}

// Sorts the view in the column's stored direction, then reverses that direction for the next call.
// After showView, for example, ColName stands at -1, so the first sort by name runs descending and
// sets it back to 1. Returns false, with the view untouched, for a column that cannot be sorted.
bool TAddressSession::sortView(int column)
{
    if (!isSortable(column))
        return false;
    const int direction = FSortDirection[size_t(column)];
    if (column == ColCreated) {
        std::stable_sort(FView.begin(), FView.end(), [direction](const TPersonRec *a, const TPersonRec *b) {
            return direction > 0 ? a->created < b->created : b->created < a->created;
        });
    } else {
        // Keys are built once per row, since encoding both names in every comparison would repeat
        // the conversion many times.
        std::vector<std::pair<QByteArray, TPersonRec *>> keyed;
        keyed.reserve(FView.size());
        for (TPersonRec *p : FView)
            keyed.emplace_back(SortKey(*textField(*p, column)), p);
        // Descending swaps the operands instead of reversing the result, so rows with equal keys
        // keep their relative order both ways.
        std::stable_sort(keyed.begin(), keyed.end(), [direction](const auto &a, const auto &b) {
            return direction > 0 ? a.first < b.first : b.first < a.first;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            FView[i] = keyed[i].second;
    }
    FSortDirection[size_t(column)] = -direction;
    return true;
}

QStringList TAddressSession::suggestions(const QString &text) const
{
    QStringList names;
    // contains() is true for an empty text, so without this test every name would be suggested.
    if (text.isEmpty())
        return names;
    for (const TPersonRec &p : FContacts)
        if (p.name.contains(text))
            names << p.name;
    return names;
}

// Reads a group's working file on first use and answers from the cache afterwards, so code that
// changes member files must call membershipChanged. The reference points into the cache: use it
// before another call can add to or clear that cache.
const QSet<QString> &TAddressSession::memberSet(const QString &groupId) const
{
    auto it = FMemberCache.constFind(groupId);
    if (it == FMemberCache.constEnd()) {
        QSet<QString> ids;
        for (const QString &id : MemberIds(FFolder, groupId, MemberFile::Working))
            ids.insert(id.toLower());
        it = FMemberCache.insert(groupId, ids);
    }
    return *it;
}

QStringList TAddressSession::groupsOf(const QString &contactId, MemberFile which) const
{
    if (which != MemberFile::Working)
        return GroupsOf(FFolder, FGroups, contactId, which);
    QStringList ids;
    for (const TGroupRec &g : FGroups)
        if (memberSet(g.id).contains(contactId.toLower()))
            ids << g.id;
    return ids;
}

QString TAddressSession::profileText(const TPersonRec &p) const
{
    QStringList lines;
    QStringList names;
    for (const QString &id : groupsOf(p.id))
        names << u' ' + FGroups.find(id)->name;
    if (!names.isEmpty())
        lines << QStringLiteral("그룹:") + names.join(u',');
    lines << QStringLiteral("이름: %1 (등록일: %2)").arg(p.name, CreatedText(p.created, true));
    QStringList others;
    for (const QString *number : {&p.phone1, &p.phone2, &p.fax})
        if (!number->isEmpty())
            others << FormatPhoneNumber(*number);
    lines << QStringLiteral("핸드폰: %1, 전화번호: %2")
                 .arg(FormatPhoneNumber(p.mobile), others.join(QStringLiteral(", ")));
    lines << QStringLiteral("주소: %1").arg(p.address);
    lines << QStringLiteral("이메일: %1").arg(p.email);
    lines << QStringLiteral("(s)He is: %1").arg(p.info);
    return lines.join(u'\n');
}

// Only the identifier is set here; the name comes later through renameGroup. The pointer refers to
// the record inside FGroups.
TGroupRec *TAddressSession::addGroup()
{
    TGroupRec group;
    group.id = NextId(FGroups, QStringLiteral("gr"), FGroupCounter);
    return FGroups.append(std::move(group));
}

bool TAddressSession::renameGroup(const QString &groupId, const QString &name)
{
    // The name as the group list keeps it: cut to its width, with no blank the cut leaves at an
    // end (the list's reading drops those), so that two names alike in what is kept are one.
    const QString kept = TrimControls(text::cutToBytes(name, GroupNameWidth));
    if (kept.isEmpty())
        return true;
    for (const TGroupRec &g : FGroups)
        if (g.id != groupId && g.name == kept)
            return false;
    for (qsizetype i = 0; i < FGroups.size(); ++i)
        if (FGroups.at(i).id == groupId)
            FGroups.item(i)->name = kept;
    return true;
}

void TAddressSession::deleteGroups(const QStringList &groupIds)
{
    for (const QString &id : groupIds) {
        const QString path = MemberFilePath(FFolder, id, MemberFile::Working);
        // The file goes before the record, so a group whose file cannot be removed stays in the
        // list. A group without a file is no error.
        if (QFile::exists(path) && !QFile::remove(path))
            throw StoreError(QStringLiteral("%1 파일을 지우지 못했습니다.").arg(path));
        if (const TGroupRec *g = FGroups.find(id))
            FGroups.remove(g);
    }
    membershipChanged();
}

void TAddressSession::addMember(const QString &groupId, const QString &contactId)
{
    AddMember(FFolder, groupId, contactId);
    membershipChanged();
}

void TAddressSession::assignMembers(const QStringList &groupIds, const QStringList &contactIds)
{
    AssignMembers(FFolder, FGroups, groupIds, contactIds);
    membershipChanged();
}

bool TAddressSession::isEditColumn(int column)
{
    // Both ranges depend on the order of the column constants. A column inserted into one of them
    // becomes editable and needs its own case in applyCellEdit.
    return (column >= ColName && column <= ColOffice) || (column >= ColEmail && column <= ColHomepage);
}

TAddressSession::EditResult TAddressSession::applyCellEdit(int row, int column, const QString &typed)
{
    const QString value = typed.trimmed();
    if (!isEditColumn(column) || value.isEmpty() || row < 0)
        return EditResult::Unchanged;

    TPersonRec *p = viewAt(row);
    const bool created = p == nullptr;
    if (created) {
        p = FContacts.append(NewContact(FContacts, FContactCounter, FClock.now()));
        FView.push_back(p);
    }
    FContacts.changed();

    switch (column) {
    case ColName:
        p->name = text::cutToBytes(value, NameWidth);
        break;
    case ColMobile:
    case ColPhone1:
    case ColPhone2:
    case ColFax:
        p->phone(column - ColMobile) = text::cutToBytes(DigitsOrEmpty(value), PhoneWidth);
        break;
    case ColAddress:
        p->address = text::cutToBytes(value, AddressWidth);
        break;
    case ColTitle:
        p->title = text::cutToBytes(value, TitleWidth);
        break;
    case ColOffice:
        p->office = text::cutToBytes(value, OfficeWidth);
        break;
    case ColEmail:
        p->email = text::cutToBytes(value, EmailWidth);
        break;
    case ColInfo:
        p->info = text::cutToBytes(value, InfoWidth);
        break;
    case ColHomepage:
        p->homepage = text::cutToBytes(value, HomepageWidth);
        break;
    default:
        break;
    }

    if (p->id == OwnRecordId) {
        updateOwnSettings(*p, column);
    } else if (column == ColAddress) {
        PlaceContact(*p, FGeocoder);
    }

    if (created && p->name.isEmpty()) {
        p->name = NewContactName;
    }
    return created ? EditResult::ContactCreated : EditResult::RowChanged;
}

bool TAddressSession::writeOwnSettings(SettingsParts parts)
{
    // Only the values named are written; the rest of the settings file stays as it is. A write
    // that fails is the user's to know about.
    QString error;
    if (!TSettingsFile(FFolder).write(FSettings, parts, &error))
        throw StoreError(error); // the window shows it; the contact keeps the edit
    return true;
}

void TAddressSession::updateOwnSettings(const TPersonRec &own, int column)
{
    if (column == ColMobile && !own.mobile.isEmpty()) {
        FSettings.CellPhone = own.mobile;
        // Mobile and address replace the stored setting, whereas phone1 only fills a MyPhone that
        // is still empty.
        writeOwnSettings(SettingsPart::CellPhone);
    } else if (column == ColPhone1 && !own.phone1.isEmpty() && FSettings.MyPhone.isEmpty()) {
        FSettings.MyPhone = own.phone1;
        writeOwnSettings(SettingsPart::MyPhone);
    } else if (column == ColAddress && !own.address.isEmpty()) {
        FSettings.Address = own.address;
        // Without a geocoder a default position is stored, so the coordinates of the previous
        // address do not remain beside the new one.
        const GeoPosition found = FGeocoder ? FGeocoder(own.address) : GeoPosition();
        FSettings.Longitude = found.Longitude;
        FSettings.Latitude = found.Latitude;
        FSettings.X = found.X;
        FSettings.Y = found.Y;
        writeOwnSettings(SettingsPart::MyAddress);
    }
}

void TAddressSession::deleteContacts(const QList<const TPersonRec *> &persons)
{
    if (persons.isEmpty())
        return;
    // Identifiers are collected first, because the records are gone once FContacts.remove has run.
    QStringList ids;
    for (const TPersonRec *p : persons)
        ids << p->id;
    // Leaving every group is an assignment to none.
    AssignMembers(FFolder, FGroups, {}, ids);
    membershipChanged();
    const QSet<const TPersonRec *> gone(persons.begin(), persons.end());
    // The view must lose its pointers before the records are removed, or it would refer to
    // contacts that no longer exist.
    std::erase_if(FView, [&](TPersonRec *p) { return gone.contains(p); });
    for (const TPersonRec *p : persons)
        FContacts.remove(p);
}

std::optional<QString> ApplyContactEntry(TPersonRec &person, const TContactEntry &entry,
                                         const TPersonList &contacts, const TGeocoder &geocoder)
{
    QStringList numbers{DigitsOnly(entry.mobile), DigitsOnly(entry.phone1), DigitsOnly(entry.phone2),
                        DigitsOnly(entry.fax)};
    for (QString &n : numbers)
        if (n == QStringLiteral("0"))
            n.clear();
    if (!numbers[2].isEmpty() && numbers[1].isEmpty())
        std::swap(numbers[1], numbers[2]);
    // A hit on the contact itself is no duplicate: look at the others only.
    TPersonList others;
    for (const TPersonRec &p : contacts)
        if (p.id != person.id)
            others.append(p);
    const DuplicatePhone hit = FindDuplicatePhone(numbers, others);
    if (hit.numberIndex >= 0)
        return numbers[hit.numberIndex];

    person.name = text::cutToBytes(entry.name.trimmed(), NameWidth);
    for (int i = 0; i < PhoneFieldCount; ++i)
        person.phone(i) = text::cutToBytes(numbers[i], PhoneWidth);
    person.title = text::cutToBytes(entry.title, TitleWidth);
    person.office = text::cutToBytes(entry.office, OfficeWidth);
    person.homepage = text::cutToBytes(entry.homepage, HomepageWidth);
    person.address = text::cutToBytes(entry.address, AddressWidth);
    person.email = text::cutToBytes(entry.email, EmailWidth);
    person.info = text::cutToBytes(entry.info, InfoWidth);
    if (entry.x >= 0 && entry.y >= 0) {
        person.x = entry.x;
        person.y = entry.y;
    } else {
        PlaceContact(person, geocoder);
    }
    return std::nullopt;
}

TPersonRec NewContact(const TPersonList &contacts, int &counter, const QDateTime &now)
{
    TPersonRec fresh;
    fresh.id = NextId(contacts, QStringLiteral("me"), counter);
    fresh.created = ToDateValue(now);
    return fresh;
}

std::optional<QString> TAddressSession::applyEntry(TPersonRec &person, const TContactEntry &entry)
{
    if (const auto taken = ApplyContactEntry(person, entry, FContacts, FGeocoder))
        return taken;
    if (entry.groupsChanged)
        assignMembers(entry.groupIds, {person.id});
    FContacts.changed();
    return std::nullopt;
}

// Stops at the first number that is too short and returns its contact and grid column. Nine digits
// fail as a mobile (9 < 10) but pass as phone1. The pointer refers into FContacts and is valid
// only while that contact exists.
std::optional<TAddressSession::BadNumber> TAddressSession::findBadNumber() const
{
    for (const TPersonRec &p : FContacts) {
        for (int i = 0; i < PhoneFieldCount; ++i) {
            const QString digits = DigitsOrEmpty(p.phone(i));
            const int minimum = i == 0 ? MinimumMobileDigits : MinimumPhoneDigits;
            if (!digits.isEmpty() && digits.size() < minimum)
                return BadNumber{&p, ColMobile + i};
        }
    }
    return std::nullopt;
}

} // namespace hv::addressbook
