// The member file reader: bees/<group id>.dat as the membership operations read it. Joining adds
// exactly the one id, leaving removes every line of it and nothing else.

#include "fuzzsupport.h"

#include "addressbook/data.h"
#include "addressbook/members.h"

using namespace hv;
using namespace hv::addressbook;

// The committed id list read first is the reference, and the list is read again after the join and
// after the leave. A StoreError from any step ends the input without counting as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    const QString group = QStringLiteral("gr00001");
    const QString contact = QStringLiteral("me00042");
    fuzz::WriteFile(folder, QStringLiteral("bees/gr00001.dat"), fuzz::Bytes(data, size));
    TGroupList groups;
    groups.append({group, QStringLiteral("g")});
    try {
        const QStringList before = MemberIds(folder, group, MemberFile::Committed);
        for (const QString &id : before)
            if (id.contains(QChar::ReplacementCharacter) || id.contains(QChar(0)))
                return 0;
        // Must be read before SetMemberships, since it decides the expected growth: three ids
        // without me00042 must become four, three ids that already hold it must stay three.
        const bool wasMember = IsMember(folder, group, contact, MemberFile::Committed);
        SetMemberships(folder, groups, {group}, contact);
        const QStringList joined = MemberIds(folder, group, MemberFile::Committed);
        fuzz::Check(IsMember(folder, group, contact, MemberFile::Committed), "joining did not join");
        fuzz::Check(joined.size() == before.size() + (wasMember ? 0 : 1), "joining changed other lines");
        RemoveMember(folder, group, contact, MemberFile::Committed);
        QStringList left = before;
        // Drops each match in either letter case, so a list with me00042, ME00042 and gr1 must end
        // as gr1 alone, in the original order.
        left.removeIf([&](const QString &id) { return id.compare(contact, Qt::CaseInsensitive) == 0; });
        fuzz::Check(MemberIds(folder, group, MemberFile::Committed) == left, "leaving changed other lines");
    } catch (const StoreError &) {
    }
    return 0;
}
