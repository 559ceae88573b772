#include "addressbook/gbatch.h"

#include "addressbook/data.h"
#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"
#include "addressbook/gxml.h"
#include "app/fileio.h"
#include "app/phoneformat.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace hv::addressbook {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString collapseBlanks(QString text)
{
    // One pass is not enough: four blanks become two in the first pass and one in the second, so
    // it repeats until no pair is left.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// Fills each placeholder at its first occurrence in the template's own text, never inside a value
// put in before, with the value escaped for XML.
QString fillFirst(const QString &templ, const QList<std::pair<QString, QString>> &replacements)
{
    struct Segment {
        QString text;
        bool value;
    };
    std::vector<Segment> segments{{templ, false}};
    for (const auto &[placeholder, value] : replacements) {
        for (size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].value)
                continue;
            const qsizetype at = segments[i].text.indexOf(placeholder);
            if (at < 0)
                continue;
            const QString before = segments[i].text.left(at);
            const QString after = segments[i].text.mid(at + placeholder.size());
            segments[i] = {before, false};
            // What the stored files can hold is what code page 949 holds.
            segments.insert(segments.begin() + qsizetype(i) + 1,
                            {{XmlEscaped(text::fromCp949(text::toCp949(value))), true}, {after, false}});
            break;
        }
    }
    QString out;
    for (const Segment &s : segments)
        out += s.text;
    return out;
}

bool readLinesIfAny(const QString &path, QStringList &lines)
{
    // Clearing first means a missing file leaves an empty list, so callers that ignore the result
    // simply see no lines.
    lines.clear();
    return QFile::exists(path) && text::readLines(path, lines);
}

// "key=value" lines as a map (the first "=" separates).
QHash<QString, QString> readMap(const QString &path)
{
    QHash<QString, QString> map;
    QStringList lines;
    readLinesIfAny(path, lines);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // A line without a key before the "=" is dropped, and of two lines with the same key the
        // later one wins. "me3=2|5" gives the key "me3" with the value "2|5".
        if (eq > 0)
            map.insert(line.left(eq), line.mid(eq + 1));
    }
    return map;
}

} // namespace

// --- templates and names ----------------------------------------------------------------------

QStringList TGoogleTemplates::names()
{
    return {QStringLiteral("GOOGLE_BATCH"), QStringLiteral("GOOGLE_ADD"),   QStringLiteral("GOOGLE_EDIT"),
            QStringLiteral("GOOGLE_DEL"),   QStringLiteral("GOOGLE_INDEX"), QStringLiteral("GOOGLE_FIELD")};
}

bool TGoogleTemplates::setTexts(const QStringList &texts)
{
    // The count is checked before any member is touched, so a false result leaves the templates as
    // they were.
    if (texts.size() != 6)
        return false;
    // Line ends go to LF first, so that the step back to CRLF cannot turn an existing CRLF into CR
    // CR LF.
    auto normalized = [](QString t) {
        t.replace(CrLf, QStringLiteral("\n"));
        return t;
    };
    batch = normalized(texts[0]).replace(u'\n', CrLf);
    add = normalized(texts[1]).replace(u'\n', CrLf);
    edit = normalized(texts[2]).replace(u'\n', CrLf);
    del = normalized(texts[3]).replace(u'\n', CrLf);
    index = normalized(texts[4]).split(u'\n', Qt::SkipEmptyParts);
    // Empty lines stay here, unlike in the index, because the index refers to these lines by
    // position and dropping one would shift all that follow.
    field = normalized(texts[5]).split(u'\n');
    return true;
}

TNameParts SplitKoreanName(const QString &fullName)
{
    const QString name = collapseBlanks(fullName);
    TNameParts parts;
    if (name.isEmpty())
        return parts;
    // The first byte in code page 949 decides: a lead byte opens a two-byte character and selects
    // the Korean rule, a single-byte one the Latin rule.
    const QByteArray bytes = text::toCp949(name);
    if (!text::isLeadByte(static_cast<unsigned char>(bytes.at(0)))) {
        // Only the first blank separates, so "John van Dyke" gives "John" and "van Dyke", and a
        // single word is a given name with an empty surname.
        const qsizetype blank = name.indexOf(u' ');
        parts.given = blank < 0 ? name : name.left(blank);
        parts.surname = blank < 0 ? QString() : name.mid(blank + 1).trimmed();
        return parts;
    }
    parts.surname = name.left(1);
    // A two-syllable surname overrides the one-syllable guess: "제갈길동" splits into "제갈" and "길동",
    // while "홍길동" keeps "홍" and "길동".
    for (const char *two : {"황보", "남궁", "사공", "제갈", "선우", "독고"})
        if (name.startsWith(QString::fromUtf8(two))) {
            parts.surname = QString::fromUtf8(two);
            break;
        }
    parts.given = name;
    // The surname is the start of the name, so the search finds it at 0 and only that one
    // occurrence goes; a given name that repeats the syllable keeps it.
    parts.given.remove(parts.given.indexOf(parts.surname), parts.surname.size());
    return parts;
}

// --- the writer -------------------------------------------------------------------------------

namespace {

const QString GoogleFeedsBase = QStringLiteral("http://www.google.com/m8/feeds/");

// The fields an update or insert sends, in the order of the entry's content.
QStringList sentFields(const TPersonRec &p)
{
    return {p.name.trimmed(), p.mobile, p.phone1, p.phone2, p.fax, p.address.trimmed(),
            p.title.trimmed(), p.office.trimmed(), p.email.trimmed(), p.info.trimmed(), p.homepage.trimmed()};
}

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

QString storedDigits(const QString &text)
{
    return text::cutToBytes(DigitsOrEmpty(text), PhoneWidth);
}

} // namespace

TGoogleBatchWriter::TGoogleBatchWriter(QString scratchFolder, TAddressSession &session,
                                       TGoogleTemplates templates, QString account, QString contactsHost)
    : FFolder(std::move(scratchFolder)), FSession(session), FTemplates(std::move(templates)),
      FAccount(std::move(account))
{
    // The templates name Google's own host; ids and links are those of the configured host.
    if (!contactsHost.isEmpty()) {
        QString base = contactsHost;
        if (base.startsWith(QLatin1String("https://")))
            base.replace(0, 8, QStringLiteral("http://"));
        base += QStringLiteral("/m8/feeds/");
        for (QString *t : {&FTemplates.add, &FTemplates.edit, &FTemplates.del})
            t->replace(GoogleFeedsBase, base);
        for (QString &line : FTemplates.field)
            line.replace(GoogleFeedsBase, base);
    }
}

QString TGoogleBatchWriter::file(const QString &name) const
{
    return QDir(FFolder).filePath(name);
}

void TGoogleBatchWriter::loadBaseline()
{
    if (FLoaded)
        return;
    QStringList lines;
    // group.txt: local group id "=" name at merge time "|" Google group id.
    readLinesIfAny(file(GroupTextFile), lines);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'='), bar = line.lastIndexOf(u'|');
        if (eq > 0 && bar > eq)
            FGroupLines.push_back({line.left(eq), line.mid(eq + 1, bar - eq - 1), line.mid(bar + 1)});
    }
    FHaveGroupMap = QFile::exists(file(GroupMapFile));
    FGroupMap = readMap(file(GroupMapFile));
    FGoogleIds = readMap(file(MemberIndexFile));
    const QHash<QString, QString> memberships = readMap(file(GroupMembershipFile));
    for (auto it = memberships.begin(); it != memberships.end(); ++it)
        FMemberships.insert(it.key(), it.value().split(u'|', Qt::SkipEmptyParts));

    // person.dat: a record starts at a line that begins with a contact id; other lines continue the
    // record above (notes with line breaks). A contact that two Google contacts were merged into is
    // listed twice: its first line is its latest state.
    readLinesIfAny(file(MergedPersonFile), lines);
    QSet<QString> seen{OwnRecordId};
    QStringList record;
    auto flush = [&] {
        if (record.isEmpty())
            return;
        const TPersonRec p = ParsePersonLine(record.join(CrLf));
        record.clear();
        if (!seen.contains(p.id)) {
            seen.insert(p.id);
            FBase.push_back(p);
        }
    };
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("me")))
            flush();
        record << line;
    }
    flush();

    QByteArray entries;
    if (QFile::exists(file(MemberEntryFile)) && files::readAll(file(MemberEntryFile), entries))
        for (const QByteArray &line : entries.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                FEntries.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    FLoaded = true;
}

QString TGoogleBatchWriter::entryText(const QString &entryTemplate, const QString &kind,
                                      const QString &googleId, const QString &batchId) const
{
    QString text = fillFirst(entryTemplate, {{QStringLiteral("타겟"), kind},
                                             {QStringLiteral("이메일"), EscapedAccount(FAccount)},
                                             {QStringLiteral("아이디"), googleId}});
    // Each entry is named by its local id, so that the answer says which one the account refused.
    static const QRegularExpression batchIdElement(QStringLiteral("<batch:id>[^<]*</batch:id>"));
    text.replace(batchIdElement, QStringLiteral("<batch:id>%1</batch:id>").arg(XmlEscaped(batchId)));
    return text;
}

// The template lines of one field key, as GOOGLE_INDEX places them in GOOGLE_FIELD.
QStringList TGoogleBatchWriter::fieldLines(const QString &key) const
{
    for (const QString &line : FTemplates.index) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || line.left(eq).trimmed() != key)
            continue;
        const QStringList range = line.mid(eq + 1).split(u'|');
        const int first = range.value(0).trimmed().toInt();
        const int count = range.size() > 1 ? range[1].trimmed().toInt() : 1;
        if (first < 0 || count < 1)
            return {};
        return FTemplates.field.mid(first, count);
    }
    return {};
}

// The content fragment of one field key filled from the contact; empty when the field is empty.
QString TGoogleBatchWriter::fragment(const QString &key, const TPersonRec &p) const
{
    auto fill = [this, &key](const QList<std::pair<QString, QString>> &values, QStringList lines = {}) {
        if (lines.isEmpty())
            lines = fieldLines(key);
        return fillFirst(lines.join(CrLf), values);
    };
    if (key == QLatin1String("name")) {
        const QString name = p.name.trimmed();
        if (name.isEmpty())
            return {};
        const TNameParts parts = SplitKoreanName(name);
        return fill({{QStringLiteral("$성명"), p.name},
                     {QStringLiteral("$이름"), parts.given},
                     {QStringLiteral("$성"), parts.surname}});
    }
    for (int i = 0; i < 4; ++i) {
        static const char *const keys[] = {"mobile", "phone1", "phone2", "fax"};
        if (key == QLatin1String(keys[i]))
            return p.phone(i).trimmed().isEmpty()
                       ? QString()
                       : fill({{QStringLiteral("$전화번호"), FormatPhoneNumber(p.phone(i))}});
    }
    if (key == QLatin1String("address")) {
        if (p.address.trimmed().isEmpty())
            return {};
        // The whole address goes as it is (the next read gives it back unchanged); its parts are
        // taken from the words.
        const QStringList words = collapseBlanks(p.address.trimmed()).split(u' ');
        return fill({{QStringLiteral("$전체주소"), p.address.trimmed()},
                     {QStringLiteral("$시"), words.value(0)},
                     {QStringLiteral("$구동"), words.mid(1, 2).join(u' ')},
                     {QStringLiteral("$그외"), words.mid(3).join(u' ')}});
    }
    if (key == QLatin1String("title")) {
        if (p.office.trimmed().isEmpty() && p.title.trimmed().isEmpty())
            return {};
        QStringList lines = fieldLines(QStringLiteral("title"));
        if (p.title.trimmed().isEmpty() && lines.size() > 2)
            lines.removeAt(2);
        if (p.office.trimmed().isEmpty() && lines.size() > 1)
            lines.removeAt(1);
        return fill({{QStringLiteral("$회사"), p.office}, {QStringLiteral("$직위"), p.title}}, lines);
    }
    if (key == QLatin1String("email"))
        return p.email.trimmed().isEmpty() ? QString() : fill({{QStringLiteral("$이메일"), p.email}});
    if (key == QLatin1String("info"))
        return p.info.trimmed().isEmpty() ? QString() : fill({{QStringLiteral("$그는"), p.info}});
    if (key == QLatin1String("homepage"))
        return p.homepage.trimmed().isEmpty() ? QString() : fill({{QStringLiteral("$웹"), p.homepage}});
    return {};
}

QString TGoogleBatchWriter::groupFragment(const QString &googleId) const
{
    return fillFirst(fieldLines(QStringLiteral("group")).join(CrLf),
                     {{QStringLiteral("이메일"), EscapedAccount(FAccount)}, {QStringLiteral("그룹아이디"), googleId}});
}

QStringList TGoogleBatchWriter::mappedGroups(const QStringList &localGroups) const
{
    QStringList out;
    for (const QString &local : localGroups)
        if (FGroupMap.contains(local) && !out.contains(FGroupMap.value(local)))
            out << FGroupMap.value(local);
    return out;
}

// The content of an insert or update. With the entry as the account had it (original), every
// element the program does not model, and every modelled one whose field was not changed, goes
// back as it came; changed fields take the element they came from, new ones are added.
QStringList TGoogleBatchWriter::contentLines(const TPersonRec &p, const TPersonRec *b, const XNode *original,
                                             const QStringList &groups, bool membershipChanged) const
{
    static const QStringList keys = {QStringLiteral("name"),  QStringLiteral("mobile"),  QStringLiteral("phone1"),
                                     QStringLiteral("phone2"), QStringLiteral("fax"),     QStringLiteral("address"),
                                     QStringLiteral("title"), QStringLiteral("email"),   QStringLiteral("info"),
                                     QStringLiteral("homepage")};
    QStringList out;
    auto add = [&out](const QString &text) {
        if (!text.isEmpty())
            out << text;
    };
    if (!original || !b) {
        for (const QString &key : keys)
            add(fragment(key, p));
        if (FHaveGroupMap) {
            add(groupFragment(QStringLiteral("6"))); // the account's own-contacts system group
            for (const QString &googleId : mappedGroups(groups))
                add(groupFragment(googleId));
        }
        return out;
    }

    auto same = [&](const QString &key) {
        if (key == QLatin1String("name"))
            return p.name.trimmed() == b->name.trimmed();
        if (key == QLatin1String("address"))
            return p.address.trimmed() == b->address.trimmed();
        if (key == QLatin1String("title"))
            return p.title.trimmed() == b->title.trimmed() && p.office.trimmed() == b->office.trimmed();
        if (key == QLatin1String("email"))
            return p.email.trimmed() == b->email.trimmed();
        if (key == QLatin1String("info"))
            return p.info.trimmed() == b->info.trimmed();
        if (key == QLatin1String("homepage"))
            return p.homepage.trimmed() == b->homepage.trimmed();
        const int i = keys.indexOf(key) - 1; // mobile, phone1, phone2, fax
        return p.phone(i) == b->phone(i);
    };
    QSet<QString> claimed;
    // An element the baseline's field came from: kept when the field is the same, else replaced.
    auto claim = [&](const QString &key, const XNode &element) {
        claimed.insert(key);
        if (same(key))
            out << element.toXml();
        else
            add(fragment(key, p));
    };
    const QHash<QString, QString> localOf = [this] {
        QHash<QString, QString> m;
        for (auto it = FGroupMap.begin(); it != FGroupMap.end(); ++it)
            m.insert(it.value(), it.key());
        return m;
    }();
    const QString groupPrefix = [this] {
        for (const QString &line : fieldLines(QStringLiteral("group"))) {
            const qsizetype at = line.indexOf(QLatin1String("href=\""));
            if (at >= 0) {
                QString href = line.mid(at + 6);
                href = href.left(href.indexOf(u'"'));
                href.replace(QStringLiteral("이메일"), EscapedAccount(FAccount));
                return href.left(href.indexOf(QStringLiteral("그룹아이디")));
            }
        }
        return QString();
    }();

    for (const XNode &c : original->children) {
        if (c.is(NsAtom, "id") || c.is(NsAtom, "updated") || c.is(NsAtom, "link") || c.is(NsApp, "edited") ||
            c.ns == NsBatch)
            continue; // the account's own bookkeeping; the entry template gives the id
        if (c.is(NsAtom, "title") && !same(QStringLiteral("name")))
            continue; // the account makes it from the name
        if (c.is(NsGd, "name") && !claimed.contains(QStringLiteral("name"))) {
            claim(QStringLiteral("name"), c);
        } else if (c.is(NsGd, "phoneNumber")) {
            const QString form = c.writtenForm();
            const QString digits = storedDigits(c.text.trimmed());
            QStringList candidates;
            if (form.contains(QLatin1String("#mobile")))
                candidates = {QStringLiteral("mobile")};
            else if (form.contains(QLatin1String("fax")))
                candidates = {QStringLiteral("fax")};
            else
                candidates = {QStringLiteral("phone1"), QStringLiteral("phone2")};
            QString key;
            for (const QString &k : candidates)
                if (!claimed.contains(k) && !digits.isEmpty() && b->phone(keys.indexOf(k) - 1) == digits) {
                    key = k;
                    break;
                }
            if (key.isEmpty())
                out << c.toXml(); // a number the program does not show
            else
                claim(key, c);
        } else if (c.is(NsGd, "email") && !claimed.contains(QStringLiteral("email")) && !b->email.isEmpty() &&
                   c.attribute(QStringLiteral("address")).trimmed() == b->email.trimmed()) {
            claim(QStringLiteral("email"), c);
        } else if (c.is(NsGd, "structuredPostalAddress") && !claimed.contains(QStringLiteral("address")) &&
                   !b->address.isEmpty()) {
            claim(QStringLiteral("address"), c);
        } else if (c.is(NsGd, "organization") && !claimed.contains(QStringLiteral("title")) &&
                   !(b->office.isEmpty() && b->title.isEmpty())) {
            claim(QStringLiteral("title"), c);
        } else if (c.is(NsAtom, "content") && !claimed.contains(QStringLiteral("info")) && !b->info.isEmpty()) {
            claim(QStringLiteral("info"), c);
        } else if (c.is(NsContact, "website") && !claimed.contains(QStringLiteral("homepage")) &&
                   !b->homepage.isEmpty() && c.attribute(QStringLiteral("href")).trimmed() == b->homepage.trimmed()) {
            claim(QStringLiteral("homepage"), c);
        } else if (c.is(NsContact, "groupMembershipInfo")) {
            QString href = c.attribute(QStringLiteral("href")).trimmed();
            if (!groupPrefix.isEmpty() && href.startsWith(groupPrefix))
                href = href.mid(groupPrefix.size());
            // Memberships of the account's groups the window shows are sent as the window has them.
            if (!membershipChanged || !localOf.contains(href))
                out << c.toXml();
        } else {
            out << c.toXml();
        }
    }
    // Fields that were empty on the account (or whose element is gone) and are filled now.
    for (const QString &key : keys)
        if (!claimed.contains(key) && !same(key))
            add(fragment(key, p));
    if (membershipChanged)
        for (const QString &googleId : mappedGroups(groups))
            add(groupFragment(googleId));
    return out;
}

bool TGoogleBatchWriter::buildBatch(const QString &batchFile, std::vector<TPlannedEntry> &plan)
{
    QFile::remove(file(batchFile));
    FCurrent.clear();
    if (plan.empty())
        return false;
    const qsizetype take = std::min<qsizetype>(BatchEntryLimit, qsizetype(plan.size()));
    FCurrent.assign(plan.begin(), plan.begin() + take);
    plan.erase(plan.begin(), plan.begin() + take);

    QStringList batch;
    for (TPlannedEntry &e : FCurrent) {
        const QString kind = e.kind == TPlannedEntry::Group ? QStringLiteral("groups") : QStringLiteral("contacts");
        const QString &templ = e.op == TPlannedEntry::Insert   ? FTemplates.add
                               : e.op == TPlannedEntry::Update ? FTemplates.edit
                                                               : FTemplates.del;
        batch << entryText(templ, kind, e.googleId, e.localId);
        if (e.op == TPlannedEntry::Delete)
            continue;
        if (e.kind == TPlannedEntry::Group) {
            batch << QStringLiteral("      <title type=\"text\">%1</title>").arg(XmlEscaped(e.groupName));
        } else {
            batch << e.entryXml;
            // The entry as the account will hold it, for a later update in this window.
            QString kept = e.entryXml;
            kept.replace(CrLf, QString());
            e.entryXml = QStringLiteral("<entry ") + EntryNamespaces() + u'>' + kept + QStringLiteral("</entry>");
        }
        batch << QStringLiteral("  </entry>");
    }
    QString whole = FTemplates.batch + CrLf + batch.join(CrLf) + CrLf + QStringLiteral("</feed>") + CrLf;
    whole.replace(CrLf + CrLf, CrLf);
    QString error;
    if (!WriteScratchFile(file(batchFile), whole.toUtf8(), &error))
        throw StoreError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(file(batchFile), error));
    return true;
}

void TGoogleBatchWriter::startGroups()
{
    loadBaseline();
    FApplied = 0;
    FNotTaken = 0;
    FGroupPlan.clear();
    FContactPlan.clear();
    FCurrent.clear();
    const TGroupList &groups = FSession.groups();
    auto find = [&](const QString &id) -> const TGroupRec * {
        for (const TGroupRec &g : groups)
            if (g.id == id)
                return &g;
        return nullptr;
    };
    QSet<QString> known;
    for (auto it = FGroupLines.rbegin(); it != FGroupLines.rend(); ++it) {
        known.insert(it->localId);
        if (it->googleId.isEmpty())
            continue; // inserted without a learnt id: nothing to name it by
        const TGroupRec *g = find(it->localId);
        if (!g)
            FGroupPlan.push_back({TPlannedEntry::Group, TPlannedEntry::Delete, it->localId, it->googleId,
                                  it->name, {}, {}, {}, {}});
        else if (g->name != it->name)
            FGroupPlan.push_back(
                {TPlannedEntry::Group, TPlannedEntry::Update, g->id, it->googleId, g->name, {}, {}, g->name, {}});
    }
    for (const TGroupRec &g : groups)
        if (!known.contains(g.id))
            FGroupPlan.push_back({TPlannedEntry::Group, TPlannedEntry::Insert, g.id, {}, g.name, {}, {}, g.name, {}});
}

bool TGoogleBatchWriter::groupsRemain() const
{
    return !FGroupPlan.empty();
}

bool TGoogleBatchWriter::BuildGroupBatch()
{
    return buildBatch(GroupBatchFile, FGroupPlan);
}

void TGoogleBatchWriter::groupsReloaded()
{
    QStringList lines;
    readLinesIfAny(file(GroupTextFile), lines);
    QHash<QString, QString> byTitle;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            byTitle.insert(line.mid(eq + 1), line.left(eq));
    }
    for (TGroupLine &g : FGroupLines)
        if (g.googleId.isEmpty() && byTitle.contains(g.name)) {
            g.googleId = byTitle.value(g.name);
            FGroupMap.insert(g.localId, g.googleId);
        }
}

void TGoogleBatchWriter::startContacts()
{
    loadBaseline();
    FContactPlan.clear();
    const TPersonList &contacts = FSession.contacts();
    QHash<QString, const TPersonRec *> current;
    for (const TPersonRec &p : contacts)
        if (p.id != OwnRecordId)
            current.insert(p.id, &p);
    QSet<QString> known;
    for (const TPersonRec &base : FBase) {
        known.insert(base.id);
        const QString googleId = FGoogleIds.value(base.id);
        const TPersonRec *p = current.value(base.id);
        if (!p) {
            if (!googleId.isEmpty())
                FContactPlan.push_back({TPlannedEntry::Contact, TPlannedEntry::Delete, base.id, googleId, base.name,
                                        base, {}, {}, {}});
            continue;
        }
        const QStringList groups = FSession.groupsOf(p->id);
        // Memberships compare as sets, and only in the account's groups the window knows.
        const bool membershipChanged =
            asSet(mappedGroups(FMemberships.value(p->id))) != asSet(mappedGroups(groups));
        if (!membershipChanged && sentFields(*p) == sentFields(base))
            continue;
        TPlannedEntry e{TPlannedEntry::Contact, googleId.isEmpty() ? TPlannedEntry::Insert : TPlannedEntry::Update,
                        p->id, googleId, p->name, *p, groups, {}, {}};
        XNode original;
        const bool haveOriginal = !googleId.isEmpty() && FEntries.contains(googleId) &&
                                  ParseXmlTree(FEntries.value(googleId), original);
        e.entryXml = contentLines(*p, &base, haveOriginal ? &original : nullptr, groups, membershipChanged)
                         .join(CrLf);
        FContactPlan.push_back(std::move(e));
    }
    for (const TPersonRec &p : contacts) {
        if (p.id == OwnRecordId || known.contains(p.id))
            continue;
        const QStringList groups = FSession.groupsOf(p.id);
        TPlannedEntry e{TPlannedEntry::Contact, TPlannedEntry::Insert, p.id, {}, p.name, p, groups, {}, {}};
        e.entryXml = contentLines(p, nullptr, nullptr, groups, true).join(CrLf);
        FContactPlan.push_back(std::move(e));
    }
}

bool TGoogleBatchWriter::contactsRemain() const
{
    return !FContactPlan.empty();
}

bool TGoogleBatchWriter::BuildContactBatch()
{
    return buildBatch(ContactBatchFile, FContactPlan);
}

void TGoogleBatchWriter::commit(const TPlannedEntry &e, const QString &learntId)
{
    ++FApplied;
    if (e.kind == TPlannedEntry::Group) {
        auto line = std::find_if(FGroupLines.begin(), FGroupLines.end(),
                                 [&](const TGroupLine &g) { return g.localId == e.localId; });
        if (e.op == TPlannedEntry::Delete) {
            if (line != FGroupLines.end())
                FGroupLines.erase(line);
            FGroupMap.remove(e.localId);
        } else if (e.op == TPlannedEntry::Update) {
            if (line != FGroupLines.end())
                line->name = e.groupName;
        } else {
            FGroupLines.push_back({e.localId, e.groupName, learntId});
            if (!learntId.isEmpty()) {
                FGroupMap.insert(e.localId, learntId);
                FHaveGroupMap = true;
            }
        }
        return;
    }
    auto base = std::find_if(FBase.begin(), FBase.end(), [&](const TPersonRec &p) { return p.id == e.localId; });
    if (e.op == TPlannedEntry::Delete) {
        if (base != FBase.end())
            FBase.erase(base);
        FGoogleIds.remove(e.localId);
        FMemberships.remove(e.localId);
        FEntries.remove(e.googleId);
        return;
    }
    if (base != FBase.end())
        *base = e.person;
    else
        FBase.push_back(e.person);
    FMemberships.insert(e.localId, e.groups);
    const QString googleId = e.op == TPlannedEntry::Insert ? learntId : e.googleId;
    if (!googleId.isEmpty()) {
        FGoogleIds.insert(e.localId, googleId);
        FEntries.insert(googleId, e.entryXml);
    }
}

TBatchOutcome TGoogleBatchWriter::takeAnswer(const TBatchAnswer &answer)
{
    TBatchOutcome outcome;
    outcome.interrupted = answer.interrupted;
    outcome.parsed = answer.parsed;
    QHash<QString, const TBatchResult *> byId;
    for (const TBatchResult &r : answer.entries)
        if (!r.batchId.isEmpty())
            byId.insert(r.batchId, &r);
    for (const TPlannedEntry &e : FCurrent) {
        const TBatchResult *r = byId.value(e.localId);
        // A delete of what is gone already has done its work.
        if (r && (r->ok() || (e.op == TPlannedEntry::Delete && r->code == 404))) {
            commit(e, r->googleId);
            ++outcome.applied;
        } else if (r && r->code != 0) {
            outcome.refused << QStringLiteral("%1 (%2 %3)").arg(e.label, QString::number(r->code), r->reason);
            ++FNotTaken;
        } else {
            ++outcome.unanswered;
            ++FNotTaken;
        }
    }
    FCurrent.clear();
    return outcome;
}

void TGoogleBatchWriter::batchFailed()
{
    FNotTaken += int(FCurrent.size());
    FCurrent.clear();
}

int TGoogleBatchWriter::unsentCount() const
{
    return int(FGroupPlan.size() + FContactPlan.size() + FCurrent.size()) + FNotTaken;
}

// --- the chain --------------------------------------------------------------------------------

TGoogleWriteChain::TGoogleWriteChain(TGoogleBatchWriter &writer, TGoogleConnection &connection,
                                     std::function<void(int)> post,
                                     std::function<void(const QString &)> error)
    : FWriter(writer), FConnection(connection), FPost(std::move(post)), FError(std::move(error))
{
}

void TGoogleWriteChain::start()
{
    FRunning = true;
    FRefused.clear();
    try {
        FWriter.startGroups();
    } catch (const StoreError &e) {
        stop(e.message());
        return;
    }
    groupStep();
}

void TGoogleWriteChain::handle(int message)
{
    if (!FRunning)
        return;
    try {
        if (message == GroupStep) {
            groupStep();
        } else if (message == GroupsDone) {
            FWriter.startContacts();
            contactStep();
        } else if (message == ContactStep) {
            contactStep();
        }
    } catch (const StoreError &e) {
        stop(e.message());
    }
}

void TGoogleWriteChain::groupStep()
{
    bool written = false;
    try {
        written = FWriter.BuildGroupBatch();
    } catch (const StoreError &e) {
        stop(e.message());
        return;
    }
    if (written)
        FConnection.UploadGroupBatch();
    else
        handle(GroupsDone);
}

void TGoogleWriteChain::contactStep()
{
    if (FWriter.BuildContactBatch())
        FConnection.UploadContactBatch();
    else
        finish();
}

// False when the answer stopped the write.
bool TGoogleWriteChain::take(const TBatchAnswer &answer)
{
    const TBatchOutcome outcome = FWriter.takeAnswer(answer);
    FRefused += outcome.refused;
    if (answer.interrupted || outcome.unanswered > 0) {
        stop(answer.interrupted
                 ? QStringLiteral("구글 계정이 묶음을 처리하다 멈추었습니다 (%1개 처리, %2개 처리되지 않음%3).")
                       .arg(outcome.applied + outcome.refused.size())
                       .arg(outcome.unanswered)
                       .arg(answer.interruptReason.isEmpty() ? QString() : QStringLiteral(": ") + answer.interruptReason)
                 : QStringLiteral("구글 계정의 응답에 없는 항목이 %1개 있습니다.").arg(outcome.unanswered));
        return false;
    }
    return true;
}

void TGoogleWriteChain::groupBatchSent(const TBatchAnswer &answer)
{
    if (!FRunning || !take(answer))
        return;
    if (FWriter.groupsRemain())
        FPost(GroupStep);
    else
        FConnection.ReloadGroups();
}

void TGoogleWriteChain::groupsReloaded()
{
    if (!FRunning)
        return;
    FWriter.groupsReloaded();
    FPost(GroupsDone);
}

void TGoogleWriteChain::contactBatchSent(const TBatchAnswer &answer)
{
    if (!FRunning || !take(answer))
        return;
    if (FWriter.contactsRemain())
        FPost(ContactStep);
    else
        finish();
}

void TGoogleWriteChain::failed(const QString &message)
{
    if (!FRunning)
        return;
    FWriter.batchFailed();
    stop(message);
}

void TGoogleWriteChain::finish()
{
    if (FRefused.isEmpty()) {
        FRunning = false;
        FPost(UploadDone); // everything reached the account: the write is complete
        return;
    }
    stop(QString());
}

void TGoogleWriteChain::stop(const QString &message)
{
    FRunning = false;
    QStringList parts;
    if (!message.isEmpty())
        parts << message;
    if (!FRefused.isEmpty()) {
        QStringList named = FRefused.mid(0, 10);
        if (FRefused.size() > 10)
            named << QStringLiteral("외 %1개").arg(FRefused.size() - 10);
        parts << QStringLiteral("구글 계정에 반영되지 않은 항목이 %1개 있습니다: %2")
                     .arg(FRefused.size())
                     .arg(named.join(QStringLiteral(", ")));
    }
    const int unsent = FWriter.unsentCount();
    parts << QStringLiteral("구글 계정에 반영된 변경: %1개, 보내지 못한 변경: %2개.")
                 .arg(FWriter.appliedCount())
                 .arg(unsent);
    if (unsent > 0)
        parts << QStringLiteral("보내지 못한 변경은 남아 있으며, 구글저장을 다시 누르면 그것만 보냅니다.");
    FError(parts.join(QStringLiteral("\r\n")));
}

} // namespace hv::addressbook
