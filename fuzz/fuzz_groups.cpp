// The group list reader: bees/group.dat as LoadAddressBook reads it. The list SaveAddressBook
// writes from it must load back the same, or be refused without being written.

#include "fuzzsupport.h"

#include "addressbook/data.h"

#include <QFileInfo>

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteFile(folder, QStringLiteral("bees/group.dat"), fuzz::Bytes(data, size));
    const TSettings settings;
    TPersonList persons;
    TGroupList groups;
    try {
        LoadAddressBook(folder, persons, groups, settings);
    } catch (const StoreError &) {
        return 0;
    }
    for (const TGroupRec &g : groups)
        if (g.id.contains(QChar::ReplacementCharacter) || g.name.contains(QChar::ReplacementCharacter) ||
            g.id.contains(QChar(0)) || g.name.contains(QChar(0)))
            return 0;

    const QString other = folder + QStringLiteral("/again");
    TPersonList sharedPersons;
    TGroupList sharedGroups;
    try {
        SaveAddressBook(other, persons, groups, sharedPersons, sharedGroups);
    } catch (const StoreError &) {
        // Refused (a list that would read as UTF-8): then nothing of it is written.
        fuzz::Check(!QFileInfo::exists(GroupFilePath(other)), "a refused group list was written");
        return 0;
    }
    TPersonList backPersons;
    TGroupList back;
    LoadAddressBook(other, backPersons, back, settings); // what the store wrote, it reads
    fuzz::Check(back.size() == groups.size(), "group count changed");
    for (qsizetype i = 0; i < groups.size(); ++i)
        fuzz::Check(back.at(i) == groups.at(i), "a group read back different");
    return 0;
}
