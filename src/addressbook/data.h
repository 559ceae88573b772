#pragma once
// The address book store: the contact and group files in the program folder's "bees" folder, the
// shared lists that hold them while the program runs, numbers and identifiers.
// Every operation takes the program folder; file errors and unreadable stored values are thrown
// as StoreError / ConversionError for the caller to show.

#include "addressbook/records.h"
#include "app/clock.h"
#include "app/data.h"

#include <QDateTime>
#include <QStringList>

#include <stdexcept>

namespace hv::addressbook {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message);
    QString message() const { return FMessage; }
    // A further line of the message (what was kept, what was read).
    void addNote(const QString &note);

private:
    QString FMessage;
};

// A stored value that is not a number. file and line (1-based) are set when it came from a file.
class ConversionError : public StoreError {
public:
    enum class Expected { Number, Integer };
    explicit ConversionError(const QString &value, Expected expected = Expected::Number,
                             const QString &file = {}, int line = 0);
    // The same error located in a file.
    ConversionError at(const QString &file, int line) const;

    QString value() const { return FValue; }
    Expected expected() const { return FExpected; }
    QString file() const { return FFile; }
    int line() const { return FLine; }

private:
    QString FValue;
    Expected FExpected;
    QString FFile;
    int FLine;
};

// The shared lists, empty until LoadAddressBook.
TPersonList &Persons();
TGroupList &Groups();

// File names inside the program folder.
QString BeesFolder(const QString &programFolder);
QString PersonFilePath(const QString &programFolder);
QString GroupFilePath(const QString &programFolder);
// Where a contact file that could not be read to its end is kept before it is overwritten: the
// n-th copy (person.bad, person-2.bad, ...). Every copy is kept; a damage already kept in one
// makes no other.
QString UnreadPersonCopyPath(const QString &programFolder, int n = 1);
// The lines of a stored file of the address book; none when it is missing. StoreError, naming the
// file and why, when it cannot be read or holds text that is not CP949 (a file saved as UTF-8).
QStringList ReadStoredLines(const QString &path);
// The user has been shown the damaged line of the contact file: saving over it is allowed again
// (the damaged file is kept in its copy).
void PersonFileDamageShown(const QString &programFolder);

// Date-time values as stored: days since 1899-12-30, the fraction being the time of day.
double ToDateValue(const QDateTime &when);
// Invalid for values outside the years 1 to 9999 (and for NaN).
QDateTime FromDateValue(double days);
inline constexpr double MinDateValue = -693593; // 0001-01-01
inline constexpr double MaxDateValue = 2958465; // 9999-12-31
// Field 9 of a contact line: at most 15 significant digits, no trailing zeros, "." as point.
QString FormatDateValue(double days);

// One contact line ("|"-joined, file field order) and back. ParsePersonLine throws
// ConversionError when field 9 is empty or not a number.
QString FormatPersonLine(const TPersonRec &person);
TPersonRec ParsePersonLine(const QString &line);

// Numbers: "010-1234-5678" -> "01012345678"; "" and "-" -> "0"; "abc" -> "".
QString DigitsOnly(const QString &text);
// DigitsOnly with "0" as the empty text: the form in which numbers are stored.
QString DigitsOrEmpty(const QString &text);

// Fills the shared lists from the files (only when both are empty). Throws ConversionError at a
// contact line it cannot read; the records read before it stay in the list, and the file is copied
// to a fresh UnreadPersonCopyPath so that a later save cannot lose the lines after it. Saving over
// the file is refused until PersonFileDamageShown.
void LoadAddressBook(const QString &programFolder, TPersonList &persons = Persons(),
                     TGroupList &groups = Groups(), const TSettings &settings = Settings(),
                     const Clock &clock = SystemClock::instance());
// Re-reads the contact file into the list after refreshing the own record in it.
void ReloadPersons(const QString &programFolder, TPersonList &persons = Persons(),
                   const TSettings &settings = Settings(), const Clock &clock = SystemClock::instance());
// Creates or refreshes the own record (me00000) in the contact file from the settings.
void EnsureOwnRecord(const QString &personFile, const QString &email, const TSettings &settings = Settings(),
                     const Clock &clock = SystemClock::instance());
// Writes person.dat from the list, one line per record in list order.
void SavePersonFile(const QString &programFolder, const TPersonList &persons);

// The first contact, in list order, with a number field equal to DigitsOnly(number); a number
// without digits matches nothing.
const TPersonRec *FindPersonByPhone(const QString &number, const TPersonList &persons = Persons());
QString NameForPhone(const QString &number, const TPersonList &persons = Persons());

struct DuplicatePhone {
    int numberIndex = -1; // index into the given numbers; -1 when none is held by a contact
    qsizetype personIndex = -1;
};
// The first contact of the list holding one of the given numbers (blank ones skipped).
DuplicatePhone FindDuplicatePhone(const QStringList &numbers, const TPersonList &persons);

// prefix + five digits, one above the counter and every number in the identifiers of the list;
// the counter takes the new number. Throws ConversionError for an identifier whose number part
// is not a decimal integer, and StoreError when the next number would need a sixth digit (the
// stored id keeps seven bytes, so me100000 would be read as me10000).
inline constexpr int MaxIdNumber = 99999;
QString NextId(const QStringList &ids, const QString &prefix, int &counter);
// The larger of the counter and every number in the identifiers; ConversionError as NextId.
int HighestIdNumber(const QStringList &ids, const QString &prefix, int counter);
QStringList IdsOf(const TPersonList &persons);
QStringList IdsOf(const TGroupList &groups);
inline QString NextId(const TPersonList &persons, const QString &prefix, int &counter)
{
    return NextId(IdsOf(persons), prefix, counter);
}
inline QString NextId(const TGroupList &groups, const QString &prefix, int &counter)
{
    return NextId(IdsOf(groups), prefix, counter);
}

// Writes the address book window's lists and commits its working copies, then replaces the
// shared lists by copies of them.
void SaveAddressBook(const QString &programFolder, const TPersonList &contacts, const TGroupList &groups,
                     TPersonList &sharedPersons = Persons(), TGroupList &sharedGroups = Groups());

} // namespace hv::addressbook
