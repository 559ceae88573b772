// The contact file reader: bees/person.dat as LoadAddressBook reads it. A file that loads is
// written again by SavePersonFile and must load back with the same contacts, or be refused
// without being written.

#include "fuzzsupport.h"

#include "addressbook/data.h"

#include <QFileInfo>

using namespace hv;
using namespace hv::addressbook;

namespace {

bool clean(const TPersonRec &p)
{
    for (const QString *s : {&p.id, &p.name, &p.mobile, &p.phone1, &p.phone2, &p.fax, &p.address, &p.title,
                             &p.office, &p.email, &p.info, &p.homepage})
        if (s->contains(QChar::ReplacementCharacter) || s->contains(QChar(0)))
            return false;
    return true;
}

// What a stored line keeps of a record: created with 15 significant digits, x and y whole.
bool sameStored(const TPersonRec &a, const TPersonRec &b)
{
    TPersonRec x = a, y = b;
    x.created = y.created = 0;
    x.x = y.x = 0;
    x.y = y.y = 0;
    return x == y && FormatDateValue(a.created) == FormatDateValue(b.created);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteFile(folder, QStringLiteral("bees/person.dat"), fuzz::Bytes(data, size));
    const TSettings settings;
    TPersonList persons;
    TGroupList groups;
    try {
        LoadAddressBook(folder, persons, groups, settings);
    } catch (const StoreError &) {
        return 0;
    }
    for (const TPersonRec &p : persons)
        if (!clean(p))
            return 0;

    const QString other = folder + QStringLiteral("/again");
    try {
        SavePersonFile(other, persons);
    } catch (const StoreError &) {
        // Refused (a file that would read as UTF-8): then nothing of it is written.
        fuzz::Check(!QFileInfo::exists(PersonFilePath(other)), "a refused contact file was written");
        return 0;
    }
    TPersonList back;
    TGroupList noGroups;
    LoadAddressBook(other, back, noGroups, settings);
    fuzz::Check(back.size() == persons.size(), "contact count changed");
    for (qsizetype i = 0; i < persons.size(); ++i)
        fuzz::Check(sameStored(persons.at(i), back.at(i)), "a contact read back different");
    return 0;
}
