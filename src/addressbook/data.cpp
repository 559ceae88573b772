#include "addressbook/data.h"

#include "addressbook/members.h"
#include "app/fileio.h"
#include "app/text.h"
#include "app/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <optional>

namespace hv::addressbook {
namespace {

const QString PersonFileName = QStringLiteral("person.dat");
const QString GroupWorkingFileName = QStringLiteral("group.~dat");

// Day 0 for both ToDateValue and FromDateValue; changing it would shift every creation date
// already stored.
const QDate DateValueEpoch(1899, 12, 30);
constexpr double MsecsPerDay = 86400000.0;

// "|" would split a field of the line and CR/LF the line itself, shifting every later field (and
// a shifted field 9 stops the whole load); fields before the last are written with the full-width
// bar instead. The last field may keep "|": reading gives it everything after the fourteenth.
// A character takes at most two bytes, so short texts need no conversion to be measured.
QString cutField(const QString &value, int width)
{
    return value.size() * 2 <= width ? value : text::cutToBytes(value, width);
}

QString fieldForLine(const QString &value, int width, bool lastField = false)
{
    QString out = value;
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    if (!lastField)
        out.replace(u'|', QChar(0xFF5C));
    // The cut comes after the replacements because the full-width bar takes two bytes where "|"
    // takes one: "a|b" grows from three bytes to four, and cutting first could leave the field too
    // wide.
    return cutField(out, width);
}

QString formatRounded(double value)
{
    // Gives whole numbers as text: 2.5 becomes "3", -2.5 becomes "-3". A value such as -0.4 rounds
    // to negative zero, which compares equal to 0 and is replaced below, as are NaN and infinity.
    double rounded = std::round(value); // half away from zero
    if (!std::isfinite(rounded) || rounded == 0)
        rounded = 0; // no "-0"
    return QString::asprintf("%.0f", rounded);
}

double strictNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw ConversionError(text, ConversionError::Expected::Number);
    return value;
}

// For the coordinates, where an unreadable value costs only itself: it becomes 0 and the contact
// still loads, unlike strictNumber, which stops the load.
double lenientNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

// CP949 whose bytes also read as UTF-8 Korean is taken for a file saved as UTF-8 and not read
// (ReadStoredLines). A cut or a dropped line can leave such bytes from text that read as CP949:
// they are not written, or the next load would refuse the whole file.
void refuseWhatWouldNotRead(const QString &path, const QStringList &lines)
{
    const QByteArray content = text::joinLines(lines);
    if (const qsizetype line = text::firstLineNotCp949(content))
        throw StoreError(QStringLiteral("%1 파일의 %2번째 줄이 UTF-8로 저장된 한글로도 읽혀, 저장하면 다시 읽을 수 "
                                        "없으므로 저장하지 않았습니다. 그 줄의 한자나 한글을 고쳐 주십시오.")
                             .arg(QDir::toNativeSeparators(path), QString::number(line)));
}

void writeOrThrow(const QString &path, const QStringList &lines)
{
    refuseWhatWouldNotRead(path, lines);
    files::ensureFolder(QFileInfo(path).absolutePath(), files::Access::Private);
    QString error;
    if (!text::writeLines(path, lines, &error, files::Access::Private))
        throw StoreError(QStringLiteral("%1 파일을 저장하지 못했습니다: %2").arg(QDir::toNativeSeparators(path), error));
}

// Reads contact lines into the list, stopping with a located ConversionError at a line it cannot
// read. Blank lines hold no record and are passed over.
StoreError unreadableFile(const QString &path, const QString &reason)
{
    return StoreError(
        QStringLiteral("%1 파일을 읽을 수 없습니다: %2").arg(QDir::toNativeSeparators(path), reason));
}

StoreError notCp949(const QString &path, qsizetype line, const QString &outcome)
{
    return StoreError(QStringLiteral("%1 파일의 %2번째 줄에 한글 완성형(CP949)이 아닌 글자가 있어 %3. "
                                     "다른 문자 코드(UTF-8 등)로 저장된 파일은 읽지도, 덮어쓰지도 않습니다.")
                          .arg(QDir::toNativeSeparators(path), QString::number(line), outcome));
}


// Contact files whose damaged line the user has not been shown yet: saving over them waits.
QSet<QString> &untoldDamage()
{
    static QSet<QString> paths;
    return paths;
}

// A copy of the damaged file beside it, under a name no earlier copy has; none when a copy with
// the same content is kept already. The path of the copy that holds the content.
QString keepDamagedCopy(const QString &path, const QString &programFolder)
{
    QByteArray content;
    if (!files::readAll(path, content))
        return {};
    for (int n = 1;; ++n) {
        const QString copy = UnreadPersonCopyPath(programFolder, n);
        if (!QFileInfo::exists(copy)) {
            QString error;
            return files::copyOver(path, copy, &error, files::Access::Private) ? copy : QString();
        }
        QByteArray kept;
        if (files::readAll(copy, kept) && kept == content)
            return copy;
    }
}

void readPersonFile(const QString &path, TPersonList &persons, const QString &programFolder)
{
    const QStringList lines = ReadStoredLines(path);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isBlank(lines[i]))
            continue;
        try {
            persons.append(ParsePersonLine(lines[i]));
        } catch (const ConversionError &e) {
            const QString copy = keepDamagedCopy(path, programFolder);
            untoldDamage().insert(QFileInfo(path).absoluteFilePath());
            ConversionError located = e.at(QDir::toNativeSeparators(path), static_cast<int>(i + 1));
            located.addNote(
                copy.isEmpty()
                    ? QStringLiteral("앞의 연락처 %1개만 읽었습니다.").arg(persons.size())
                    : QStringLiteral("앞의 연락처 %1개만 읽었습니다. 원래 파일은 %2에 보관하였습니다.")
                          .arg(QString::number(persons.size()), QDir::toNativeSeparators(copy)));
            throw located;
        }
    }
}

// Saving replaces the stored file: not one that could not be read, that holds other text than
// CP949, or whose damage the user has not been told of.
void refuseToReplace(const QString &path)
{
    QByteArray content;
    QString reason;
    if (!QFileInfo::exists(path))
        return;
    if (!files::readAll(path, content, &reason))
        throw StoreError(QStringLiteral("%1 파일을 읽을 수 없어 저장하지 않았습니다: %2")
                             .arg(QDir::toNativeSeparators(path), reason));
    if (const qsizetype line = text::firstLineNotCp949(content))
        throw notCp949(path, line, QStringLiteral("저장하지 않았습니다"));
    if (untoldDamage().contains(QFileInfo(path).absoluteFilePath()))
        throw StoreError(QStringLiteral("%1 파일에 읽을 수 없는 줄이 있어 저장하지 않았습니다.")
                             .arg(QDir::toNativeSeparators(path)));
}

// The own record shows the owner's numbers and address from the settings where it has none; only in
// memory, the file keeps what it holds.
void fillOwnRecordFromSettings(TPersonList &persons, const TSettings &settings)
{
    for (qsizetype i = 0; i < persons.size(); ++i) {
        if (persons.at(i).id != OwnRecordId)
            continue;
        TPersonRec *own = persons.item(i);
        // Only empty fields are filled, so a number or address held by the record wins over the
        // settings. The values take the same digit form and byte width as stored ones.
        if (own->mobile.isEmpty())
            own->mobile = DigitsOrEmpty(settings.CellPhone);
        if (own->phone1.isEmpty())
            own->phone1 = DigitsOrEmpty(settings.MyPhone);
        if (own->address.isEmpty())
            own->address = cutField(settings.Address, AddressWidth);
    }
}

QString conversionMessage(const QString &value, ConversionError::Expected expected, const QString &file,
                          int line)
{
    const QString what = expected == ConversionError::Expected::Integer
                             ? QStringLiteral("'%1'은(는) 올바른 정수가 아닙니다.").arg(value)
                             : QStringLiteral("'%1'은(는) 올바른 숫자가 아닙니다.").arg(value);
    if (file.isEmpty())
        return what;
    return QStringLiteral("%1 파일의 %2번째 줄을 읽을 수 없습니다. %3").arg(file, QString::number(line), what);
}

template <class List> QStringList idsOf(const List &list)
{
    QStringList ids;
    ids.reserve(list.size());
    for (const auto &record : list)
        ids << record.id;
    return ids;
}

} // namespace

// The base class gets the text as UTF-8 for what(); FMessage keeps the QString so that message()
// needs no conversion back.
StoreError::StoreError(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message)
{
}

ConversionError::ConversionError(const QString &value, Expected expected, const QString &file, int line)
    : StoreError(conversionMessage(value, expected, file, line)), FValue(value), FExpected(expected),
      FFile(file), FLine(line)
{
}

ConversionError ConversionError::at(const QString &file, int line) const
{
    return ConversionError(FValue, FExpected, file, line);
}

void StoreError::addNote(const QString &note)
{
    FMessage += u'\n' + note;
}

QStringList ReadStoredLines(const QString &path)
{
    QByteArray content;
    QString reason;
    if (!QFileInfo::exists(path))
        return {};
    if (!files::readAll(path, content, &reason))
        throw unreadableFile(path, reason);
    QStringList lines = text::splitLines(content);
    if (const qsizetype line = text::firstLineNotCp949(content, lines))
        throw notCp949(path, line, QStringLiteral("읽지 않았습니다"));
    return lines;
}

void PersonFileDamageShown(const QString &programFolder)
{
    untoldDamage().remove(QFileInfo(PersonFilePath(programFolder)).absoluteFilePath());
}

QString &TPersonRec::phone(int index)
{
    // Indexes 0 to 3 follow the file order mobile, phone1, phone2, fax. Any other index also lands
    // on fax, so loops must stop at PhoneFieldCount.
    switch (index) {
    case 0:
        return mobile;
    case 1:
        return phone1;
    case 2:
        return phone2;
    default:
        return fax;
    }
}

const QString &TPersonRec::phone(int index) const
{
    // Casting const away is harmless here because the other overload only picks a reference and
    // changes nothing.
    return const_cast<TPersonRec *>(this)->phone(index);
}

qsizetype TPersonList::indexOfNumber(const QString &digits) const
{
    // Contacts without a number have empty fields, so empty text must not count as a match. The
    // index is built on the first lookup that finds it invalid, and the comparison is exact:
    // digits must be in the stored form.
    if (digits.isEmpty())
        return -1;
    if (!FIndexValid)
        rebuildIndex();
    return FIndex.value(digits, -1);
}

void TPersonList::rebuildIndex() const
{
    FIndex.clear();
    FIndex.reserve(size() * 2);
    for (qsizetype i = 0; i < size(); ++i) {
        const TPersonRec &person = at(i);
        for (int n = 0; n < PhoneFieldCount; ++n) {
            const QString &number = person.phone(n);
            if (!number.isEmpty())
                if (!FIndex.contains(number)) // the first contact holding a number wins
                    FIndex.insert(number, i);
        }
    }
    FIndexValid = true;
}

TPersonList &Persons()
{
    static TPersonList persons;
    return persons;
}

TGroupList &Groups()
{
    static TGroupList groups;
    return groups;
}

QString BeesFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("bees"));
}

QString PersonFilePath(const QString &programFolder)
{
    return QDir(BeesFolder(programFolder)).filePath(PersonFileName);
}

QString GroupFilePath(const QString &programFolder)
{
    return QDir(BeesFolder(programFolder)).filePath(QStringLiteral("group.dat"));
}

QString UnreadPersonCopyPath(const QString &programFolder, int n)
{
    return QDir(BeesFolder(programFolder))
        .filePath(n <= 1 ? QStringLiteral("person.bad") : QStringLiteral("person-%1.bad").arg(n));
}

double ToDateValue(const QDateTime &when)
{
    // Noon on 1900-01-01 is two days after the epoch plus half a day, so it gives 2.5.
    return static_cast<double>(DateValueEpoch.daysTo(when.date())) +
           when.time().msecsSinceStartOfDay() / MsecsPerDay;
}

QDateTime FromDateValue(double days)
{
    // The day counts of the years 1 to 9999; others are no date the files can mean.
    if (!(days >= MinDateValue && days < MaxDateValue + 1))
        return {};
    const double whole = std::floor(days);
    const qint64 msecs = std::llround((days - whole) * MsecsPerDay);
    return QDateTime(DateValueEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0)).addMSecs(msecs);
}

QString FormatDateValue(double days)
{
    QString out = QString::number(days, 'g', 15);
    const qsizetype e = out.indexOf(u'e');
    if (e >= 0) // "1e-05" is written "1E-5"
        out = out.left(e) + u'E' + QString::number(out.mid(e + 1).toInt());
    return out;
}

QString FormatPersonLine(const TPersonRec &p)
{
    // Fifteen fields in the order ParsePersonLine reads them; a field added or moved here must
    // change there as well. The date and the coordinates skip fieldForLine because their text is
    // made from numbers and cannot hold a separator.
    const QStringList fields{
        fieldForLine(p.id, IdWidth),
        fieldForLine(p.name, NameWidth),
        fieldForLine(p.mobile, PhoneWidth),
        fieldForLine(p.phone1, PhoneWidth),
        fieldForLine(p.phone2, PhoneWidth),
        fieldForLine(p.fax, PhoneWidth),
        fieldForLine(p.address, AddressWidth),
        fieldForLine(p.email, EmailWidth),
        FormatDateValue(p.created),
        fieldForLine(p.info, InfoWidth),
        formatRounded(p.x),
        formatRounded(p.y),
        fieldForLine(p.title, TitleWidth),
        fieldForLine(p.office, OfficeWidth),
        fieldForLine(p.homepage, HomepageWidth, true),
    };
    return fields.join(u'|');
}

TPersonRec ParsePersonLine(const QString &line)
{
    QString rest = line;
    QString fields[15];
    for (int i = 0; i < 14; ++i)
        SplitFirst(QStringLiteral("|"), rest, fields[i]);
    fields[14] = rest;

    TPersonRec p;
    p.id = cutField(fields[0], IdWidth);
    p.name = cutField(fields[1], NameWidth);
    p.mobile = cutField(fields[2], PhoneWidth);
    p.phone1 = cutField(fields[3], PhoneWidth);
    p.phone2 = cutField(fields[4], PhoneWidth);
    p.fax = cutField(fields[5], PhoneWidth);
    p.address = cutField(fields[6], AddressWidth);
    p.email = cutField(fields[7], EmailWidth);
    p.created = strictNumber(fields[8]);
    p.info = cutField(fields[9], InfoWidth);
    p.x = lenientNumber(fields[10]);
    p.y = lenientNumber(fields[11]);
    p.title = cutField(fields[12], TitleWidth);
    p.office = cutField(fields[13], OfficeWidth);
    // A cut may end in blanks, which the next reading would drop: they go now (found by fuzzing).
    p.homepage = TrimControls(cutField(fields[14], HomepageWidth));
    return p;
}

QString DigitsOnly(const QString &text)
{
    QString s = text;
    s.remove(QStringLiteral("원")).remove(u'-');
    // This test comes before the filtering, which is why "-" gives "0" while "abc" gives an empty
    // text. Points are kept along with digits.
    if (s.isEmpty())
        return QStringLiteral("0");
    QString kept;
    kept.reserve(s.size());
    for (QChar c : s)
        if ((c >= u'0' && c <= u'9') || c == u'.')
            kept += c;
    // A single remaining character that is not a digit can only be a point, which is no number, so
    // it is dropped.
    if (kept.size() == 1 && !(kept[0] >= u'0' && kept[0] <= u'9'))
        kept.clear();
    return kept.trimmed();
}

QString DigitsOrEmpty(const QString &text)
{
    const QString digits = DigitsOnly(text);
    return digits == QStringLiteral("0") ? QString() : digits;
}

void EnsureOwnRecord(const QString &personFile, const QString &email, const TSettings &settings,
                     const Clock &clock)
{
    QStringList lines = ReadStoredLines(personFile);

    const QString marker = OwnRecordId + u'|' + OwnRecordName;
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size() && found < 0; ++i)
        if (lines[i].contains(marker))
            found = i;

    const QString mobile = fieldForLine(DigitsOrEmpty(settings.CellPhone), PhoneWidth);
    const QString phone = fieldForLine(DigitsOrEmpty(settings.MyPhone), PhoneWidth);
    const QString address = fieldForLine(settings.Address, AddressWidth);
    const QString mail = fieldForLine(email, EmailWidth);
    const QString x = fieldForLine(settings.X, AddressWidth);
    const QString y = fieldForLine(settings.Y, AddressWidth);

    if (found < 0) {
        lines << QStringLiteral("%1|%2|%3|||%4|%5|%6||%7|%8|||")
                     .arg(marker, mobile, phone, address, mail, FormatDateValue(ToDateValue(clock.now())), x,
                          y);
        writeOrThrow(personFile, lines);
        return;
    }

    TPersonRec own;
    try {
        own = ParsePersonLine(lines[found]);
    } catch (const ConversionError &e) {
        throw e.at(QDir::toNativeSeparators(personFile), static_cast<int>(found + 1));
    }
    const QString coordinates = settings.X.isEmpty() ? QStringLiteral("|") : x + u'|' + y;
    const QString rebuilt = QStringList{marker,
                                        mobile,
                                        phone,
                                        fieldForLine(own.phone2, PhoneWidth),
                                        fieldForLine(own.fax, PhoneWidth),
                                        address,
                                        mail,
                                        FormatDateValue(own.created),
                                        fieldForLine(own.info, InfoWidth),
                                        coordinates,
                                        fieldForLine(own.title, TitleWidth),
                                        fieldForLine(own.office, OfficeWidth),
                                        fieldForLine(own.homepage, HomepageWidth, true)}
                                .join(u'|');
    if (rebuilt != lines[found]) {
        lines[found] = rebuilt;
        writeOrThrow(personFile, lines);
    }
}

void LoadAddressBook(const QString &programFolder, TPersonList &persons, TGroupList &groups,
                     const TSettings &settings, const Clock &clock)
{
    if (!persons.isEmpty() || !groups.isEmpty())
        return;

    // The contacts are read also when the group list cannot be: an empty contact list in memory
    // would be saved over every contact.
    std::optional<StoreError> groupError;
    try {
        for (const QString &line : ReadStoredLines(GroupFilePath(programFolder))) {
            if (isBlank(line))
                continue;
            QString rest = line;
            TGroupRec group;
            SplitFirst(QStringLiteral("|"), rest, group.id);
            group.id = cutField(group.id, IdWidth);
            // A cut can end inside blanks or control characters that the next reading drops.
            group.name = TrimControls(cutField(rest, GroupNameWidth));
            groups.append(std::move(group));
        }
    } catch (const StoreError &e) {
        groupError = e;
    }

    const QString personFile = PersonFilePath(programFolder);
    if (!QFile::exists(personFile))
        EnsureOwnRecord(personFile, QString(), settings, clock);

    try {
        readPersonFile(personFile, persons, programFolder);
    } catch (const ConversionError &) {
        fillOwnRecordFromSettings(persons, settings); // what was read stays usable
        throw;
    }
    fillOwnRecordFromSettings(persons, settings);
    if (groupError)
        throw *groupError;
}

void ReloadPersons(const QString &programFolder, TPersonList &persons, const TSettings &settings,
                   const Clock &clock)
{
    persons.clear();
    const QString personFile = PersonFilePath(programFolder);
    EnsureOwnRecord(personFile, QString(), settings, clock);
    readPersonFile(personFile, persons, programFolder);
}

void SavePersonFile(const QString &programFolder, const TPersonList &persons)
{
    // A contact file that could not be read was loaded as no contacts: writing over it would
    // lose every one of them.
    const QString path = PersonFilePath(programFolder);
    refuseToReplace(path);
    QStringList lines;
    lines.reserve(persons.size());
    for (const TPersonRec &person : persons)
        lines << FormatPersonLine(person);
    writeOrThrow(path, lines);
}

const TPersonRec *FindPersonByPhone(const QString &number, const TPersonList &persons)
{
    // Only the searched number is normalized; the index holds the contacts' numbers as they stand.
    // The returned pointer points into the list, so it must not outlive the record there.
    const qsizetype index = persons.indexOfNumber(DigitsOnly(number));
    return index < 0 ? nullptr : &persons.at(index);
}

QString NameForPhone(const QString &number, const TPersonList &persons)
{
    const TPersonRec *person = FindPersonByPhone(number, persons);
    return person ? person->name : QString();
}

DuplicatePhone FindDuplicatePhone(const QStringList &numbers, const TPersonList &persons)
{
    // Contacts are the outer loop, so list order decides before number order: if contact 0 holds
    // the second number and contact 1 the first, the result is {1, 0}. Numbers are compared
    // exactly, so pass them in stored form. No contact is exempt, including one whose own numbers
    // are being tested.
    for (qsizetype p = 0; p < persons.size(); ++p) {
        const TPersonRec &person = persons.at(p);
        for (int n = 0; n < numbers.size(); ++n) {
            const QString &number = numbers[n];
            if (number.trimmed().isEmpty())
                continue;
            for (int f = 0; f < PhoneFieldCount; ++f)
                if (person.phone(f) == number)
                    return {n, p};
        }
    }
    return {};
}

int HighestIdNumber(const QStringList &ids, const QString &prefix, int counter)
{
    int highest = counter;
    for (const QString &id : ids) {
        QString numberPart = id;
        const qsizetype at = numberPart.indexOf(prefix);
        if (at >= 0 && !prefix.isEmpty())
            numberPart.remove(at, prefix.size());
        bool ok = false;
        const int number = numberPart.toInt(&ok, 10);
        if (!ok)
            throw ConversionError(numberPart, ConversionError::Expected::Integer);
        highest = std::max(highest, number);
    }
    return highest;
}

QString NextId(const QStringList &ids, const QString &prefix, int &counter)
{
    if (ids.isEmpty()) {
        counter = 1;
        return prefix + QStringLiteral("00001");
    }
    const int highest = HighestIdNumber(ids, prefix, counter);
    // The stored id has room for five digits: a sixth would be cut off and name another record.
    if (highest >= MaxIdNumber)
        throw StoreError(QStringLiteral("번호가 %1%2까지 모두 쓰여 더 만들 수 없습니다.")
                             .arg(prefix)
                             .arg(MaxIdNumber));
    counter = highest + 1;
    return prefix + QString::asprintf("%.5d", counter);
}

QStringList IdsOf(const TPersonList &persons)
{
    return idsOf(persons);
}

QStringList IdsOf(const TGroupList &groups)
{
    return idsOf(groups);
}

void SaveAddressBook(const QString &programFolder, const TPersonList &contacts, const TGroupList &groups,
                     TPersonList &sharedPersons, TGroupList &sharedGroups)
{
    // The group list is committed from the window's list: not over one that could not be read.
    refuseToReplace(GroupFilePath(programFolder));
    QStringList lines;
    lines.reserve(groups.size());
    for (const TGroupRec &group : groups)
        lines << fieldForLine(group.id, IdWidth) + u'|' + fieldForLine(group.name, GroupNameWidth, true);
    refuseWhatWouldNotRead(GroupFilePath(programFolder), lines); // before the contacts are saved
    SavePersonFile(programFolder, contacts);
    writeOrThrow(QDir(BeesFolder(programFolder)).filePath(GroupWorkingFileName), lines);
    CommitWorkingCopies(programFolder);
    if (&sharedPersons != &contacts)
        sharedPersons = contacts;
    if (&sharedGroups != &groups)
        sharedGroups = groups;
}

} // namespace hv::addressbook
