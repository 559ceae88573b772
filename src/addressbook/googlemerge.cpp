// Merging a Google download of the scratch folder into the address book window's lists.
#include "addressbook/data.h"
#include "addressbook/gbatch.h"
#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"
#include "app/text.h"

#include <QDir>
#include <QFile>

namespace hv::addressbook {

namespace {

struct TMemberLines {
    QString googleId;
    QStringList lines;
};

void save(const QString &path, const QStringList &lines)
{
    QString error;
    if (!WriteScratchLines(path, lines, &error))
        throw StoreError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(path, error));
}

// The stored form of a downloaded number: digits only, nothing for a number without digits.
QString storedNumber(const QString &value)
{
    // Matching and storing both use this form, so separators do not matter: "02-123" becomes
    // "02123". The cut to PhoneWidth comes second, so separators take up none of the width.
    return text::cutToBytes(DigitsOrEmpty(value), PhoneWidth);
}

// The contacts' numbers by kind, for finding the contact a downloaded one merges into without a
// walk through the whole list for each (a large account has tens of thousands).
class TNumberIndex {
public:
    explicit TNumberIndex(TPersonList &contacts) : FContacts(contacts)
    {
        for (qsizetype i = 0; i < contacts.size(); ++i)
            add(i);
    }
    // Takes the numbers of the contact at i (added or changed).
    void add(qsizetype i)
    {
        const TPersonRec &p = FContacts.at(i);
        note(FMobile, p.mobile, i);
        note(FPhone, p.phone1, i);
        note(FPhone, p.phone2, i);
        note(FFax, p.fax, i);
    }
    // The contact the first number line of a downloaded contact selects: the first one in list
    // order whose mobile, phone1 or phone2, or fax equals it.
    qsizetype match(const QStringList &lines)
    {
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            const QString key = line.left(eq), value = storedNumber(line.mid(eq + 1));
            if (value.isEmpty()) // a number without digits matches nothing
                continue;
            const bool mobile = key == QLatin1String("mobile"), phone = key == QLatin1String("phone"),
                       fax = key == QLatin1String("fax");
            if (!mobile && !phone && !fax)
                continue;
            const QHash<QString, qsizetype> &index = mobile ? FMobile : phone ? FPhone : FFax;
            auto hit = [&](const TPersonRec &p) {
                return mobile ? p.mobile == value : phone ? (p.phone1 == value || p.phone2 == value) : p.fax == value;
            };
            const auto found = index.constFind(value);
            if (found != index.constEnd() && hit(FContacts.at(*found)))
                return *found;
            if (found != index.constEnd()) // the number left that contact since: look the slow way
                for (qsizetype i = 0; i < FContacts.size(); ++i)
                    if (hit(FContacts.at(i)))
                        return i;
        }
        return -1;
    }

private:
    static void note(QHash<QString, qsizetype> &index, const QString &number, qsizetype i)
    {
        if (number.isEmpty())
            return;
        auto it = index.find(number);
        if (it == index.end())
            index.insert(number, i);
        else if (i < *it)
            *it = i;
    }

    TPersonList &FContacts;
    QHash<QString, qsizetype> FMobile, FPhone, FFax;
};

} // namespace

bool MergeGoogleDownload(const QString &scratchFolder, TAddressSession &session, const TGeocoder &geocoder,
                         const Clock &clock, QString *message, const std::function<void(int, int)> &progress)
{
    const QDir g(scratchFolder);
    if (!QFile::exists(g.filePath(MemberIndexFile)) && !QFile::exists(g.filePath(MemberTextFile))) {
        if (message)
            *message = QStringLiteral("구글 주소록 읽기에 실패하였습니다.");
        return false;
    }

    // Groups: the local group of the same name, else a new one.
    QStringList groupLines, groupMap;
    QHash<QString, QString> localGroupOf; // Google group id -> local group id
    if (QFile::exists(g.filePath(GroupTextFile))) {
        QStringList lines;
        text::readLines(g.filePath(GroupTextFile), lines);
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq <= 0)
                continue;
            const QString googleId = line.left(eq), title = line.mid(eq + 1);
            const TGroupRec *local = nullptr;
            for (const TGroupRec &group : session.groups())
                if (group.name == title) {
                    local = &group;
                    break;
                }
            if (!local) {
                TGroupRec *created = session.addGroup();
                created->name = text::cutToBytes(title, GroupNameWidth);
                session.groups().changed();
                local = created;
            }
            groupLines << QStringLiteral("%1=%2|%3").arg(local->id, local->name, googleId);
            groupMap << QStringLiteral("%1=%2").arg(local->id, googleId);
            if (!localGroupOf.contains(googleId))
                localGroupOf.insert(googleId, local->id);
        }
        save(g.filePath(GroupTextFile), groupLines);
        save(g.filePath(GroupMapFile), groupMap);
    }

    // Contacts: each downloaded contact's lines, from its start to the next one's.
    QStringList index, members;
    text::readLines(g.filePath(MemberIndexFile), index);
    text::readLines(g.filePath(MemberTextFile), members);
    std::vector<std::pair<QString, qsizetype>> starts;
    for (const QString &line : index) {
        const qsizetype eq = line.indexOf(u'=');
        bool ok = false;
        const qsizetype start = line.mid(eq + 1).toLongLong(&ok);
        if (eq > 0 && ok && start >= 0 && start <= members.size() && IsSafeGoogleId(line.left(eq)))
            starts.emplace_back(line.left(eq), start);
    }

    TPersonList &contacts = session.contacts();
    TNumberIndex numbers(contacts);
    bool idsKnown = false; // after the first new id, the next ones follow it
    QStringList mergedLines, memberIndex, membershipLines;
    QHash<QString, qsizetype> membershipRow; // contact id -> line of group.inf
    for (size_t n = 0; n < starts.size(); ++n) {
        if (progress && n % 2000 == 1999)
            progress(int(n + 1), int(starts.size()));
        const auto &[googleId, start] = starts[n];
        const qsizetype end = n + 1 < starts.size() ? std::max(start, starts[n + 1].second) : members.size();
        const QStringList lines = members.mid(start, end - start);

        qsizetype at = numbers.match(lines);
        TPersonRec *p = at >= 0 ? contacts.item(at) : nullptr;
        if (!p) {
            TPersonRec fresh;
            int &counter = session.contactCounter();
            if (!idsKnown || counter >= MaxIdNumber) {
                fresh.id = NextId(contacts, QStringLiteral("me"), counter);
                idsKnown = true;
            } else {
                fresh.id = QStringLiteral("me") + QString::asprintf("%.5d", ++counter);
            }
            fresh.created = ToDateValue(clock.now());
            p = contacts.append(std::move(fresh));
        }
        bool placedPhone2 = false;
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq <= 0)
                continue;
            const QString key = line.left(eq), value = line.mid(eq + 1);
            if (key == QLatin1String("name")) {
                p->name = text::cutToBytes(value.trimmed(), NameWidth);
            } else if (key == QLatin1String("mobile")) {
                p->mobile = storedNumber(value);
            } else if (key == QLatin1String("phone")) {
                // A number the contact has already is not taken a second time (a second read
                // finds the landline it put into phone1 the first time).
                // phone2 takes a later number only over one this merge put there, never over a
                // number the contact had.
                const QString number = storedNumber(value);
                const bool known = !number.isEmpty() && (number == p->mobile || number == p->phone1 ||
                                                         number == p->phone2 || number == p->fax);
                if (known) {
                } else if (p->phone1.isEmpty()) {
                    p->phone1 = number;
                } else if (p->phone2.isEmpty() || placedPhone2) {
                    p->phone2 = number;
                    placedPhone2 = true;
                }
            } else if (key == QLatin1String("fax")) {
                p->fax = storedNumber(value);
            } else if (key == QLatin1String("address")) {
                p->address = text::cutToBytes(value.trimmed(), AddressWidth);
                if (geocoder) {
                    const GeoPosition found = geocoder(p->address);
                    if (found.found()) {
                        p->x = found.X.toDouble();
                        p->y = found.Y.toDouble();
                    }
                }
            } else if (key == QLatin1String("title")) {
                p->title = text::cutToBytes(value.trimmed(), TitleWidth);
            } else if (key == QLatin1String("office")) {
                p->office = text::cutToBytes(value.trimmed(), OfficeWidth);
            } else if (key == QLatin1String("email")) {
                if (p->email.isEmpty())
                    p->email = text::cutToBytes(value, EmailWidth);
            } else if (key == QLatin1String("homepage")) {
                if (p->homepage.isEmpty())
                    p->homepage = text::cutToBytes(value, HomepageWidth);
            } else if (key == QLatin1String("group") && localGroupOf.contains(value)) {
                const QString local = localGroupOf.value(value);
                session.addMember(local, p->id);
                if (membershipRow.contains(p->id)) {
                    membershipLines[membershipRow.value(p->id)] += u'|' + local;
                } else {
                    membershipRow.insert(p->id, membershipLines.size());
                    membershipLines << p->id + u'=' + local;
                }
            }
        }
        const QString notes = NotesFile(scratchFolder, googleId);
        if (QFile::exists(notes)) {
            QStringList noteLines;
            if (text::readLines(notes, noteLines))
                p->info = text::cutToBytes(noteLines.join(QStringLiteral("\r\n")).trimmed(), InfoWidth);
        }
        contacts.changed();
        numbers.add(at >= 0 ? at : contacts.size() - 1);
        mergedLines.prepend(FormatPersonLine(*p));
        memberIndex << p->id + u'=' + googleId;
    }
    save(g.filePath(MergedPersonFile), mergedLines);
    save(g.filePath(GroupMembershipFile), membershipLines);
    save(g.filePath(MemberIndexFile), memberIndex);
    return true;
}

} // namespace hv::addressbook
