#include "addressbook/gbatch.h"

#include "addressbook/data.h"
#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"
#include "app/fileio.h"
#include "app/phoneformat.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <utility>

namespace hv::addressbook {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString collapseBlanks(QString text)
{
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
            segments.insert(segments.begin() + qsizetype(i) + 1,
                            {{value.toHtmlEscaped(), true}, {after, false}});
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
        if (eq > 0)
            map.insert(line.left(eq), line.mid(eq + 1));
    }
    return map;
}

void writeOrThrow(const QString &path, const QStringList &lines)
{
    QString error;
    if (!WriteScratchLines(path, lines, &error))
        throw StoreError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(path, error));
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
    if (texts.size() != 6)
        return false;
    auto normalized = [](QString t) {
        t.replace(CrLf, QStringLiteral("\n"));
        return t;
    };
    batch = normalized(texts[0]).replace(u'\n', CrLf);
    add = normalized(texts[1]).replace(u'\n', CrLf);
    edit = normalized(texts[2]).replace(u'\n', CrLf);
    del = normalized(texts[3]).replace(u'\n', CrLf);
    index = normalized(texts[4]).split(u'\n', Qt::SkipEmptyParts);
    field = normalized(texts[5]).split(u'\n');
    return true;
}

TNameParts SplitKoreanName(const QString &fullName)
{
    const QString name = collapseBlanks(fullName);
    TNameParts parts;
    if (name.isEmpty())
        return parts;
    const QByteArray bytes = text::toCp949(name);
    if (!text::isLeadByte(static_cast<unsigned char>(bytes.at(0)))) {
        const qsizetype blank = name.indexOf(u' ');
        parts.given = blank < 0 ? name : name.left(blank);
        parts.surname = blank < 0 ? QString() : name.mid(blank + 1).trimmed();
        return parts;
    }
    parts.surname = name.left(1);
    for (const char *two : {"황보", "남궁", "사공", "제갈", "선우", "독고"})
        if (name.startsWith(QString::fromUtf8(two))) {
            parts.surname = QString::fromUtf8(two);
            break;
        }
    parts.given = name;
    parts.given.remove(parts.given.indexOf(parts.surname), parts.surname.size());
    return parts;
}

// --- the writer -------------------------------------------------------------------------------

TGoogleBatchWriter::TGoogleBatchWriter(QString scratchFolder, TAddressSession &session,
                                       TGoogleTemplates templates, QString account)
    : FFolder(std::move(scratchFolder)), FSession(session), FTemplates(std::move(templates)),
      FAccount(std::move(account))
{
}

QString TGoogleBatchWriter::file(const QString &name) const
{
    return QDir(FFolder).filePath(name);
}

void TGoogleBatchWriter::writeEntry(const QString &entryTemplate, const QString &kind,
                                    const QString &googleId)
{
    FBatch << fillFirst(entryTemplate, {{QStringLiteral("타겟"), kind},
                                        {QStringLiteral("이메일"), EscapedAccount(FAccount)},
                                        {QStringLiteral("아이디"), googleId}});
    ++FEntries;
}

void TGoogleBatchWriter::writeGroupTitle(const QString &name)
{
    FBatch << QStringLiteral("      <title type=\"text\">%1</title>").arg(name.toHtmlEscaped());
    FBatch << QStringLiteral("  </entry>");
}

void TGoogleBatchWriter::saveBatch(const QString &name)
{
    QString whole = FTemplates.batch + CrLf + FBatch.join(CrLf) + CrLf + QStringLiteral("</feed>") + CrLf;
    whole.replace(CrLf + CrLf, CrLf);
    // What the stored files could hold is what code page 949 holds; the feed itself is UTF-8.
    const QByteArray bytes = text::fromCp949(text::toCp949(whole)).toUtf8();
    QString error;
    if (!WriteScratchFile(file(name), bytes, &error))
        throw StoreError(QStringLiteral("%1 파일을 저장할 수 없습니다: %2").arg(file(name), error));
    FBatch.clear();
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

void TGoogleBatchWriter::writeContactContent(const TPersonRec &p, const QString &membership,
                                             const QHash<QString, QString> &groupMap, bool haveGroupMap)
{
    auto add = [this](const QString &key, const QList<std::pair<QString, QString>> &values,
                      QStringList lines = {}) {
        if (lines.isEmpty())
            lines = fieldLines(key);
        FBatch << fillFirst(lines.join(CrLf), values);
    };
    const QString name = p.name.trimmed();
    if (!name.isEmpty()) {
        const TNameParts parts = SplitKoreanName(name);
        add(QStringLiteral("name"), {{QStringLiteral("$성명"), p.name},
                                     {QStringLiteral("$이름"), parts.given},
                                     {QStringLiteral("$성"), parts.surname}});
    }
    const std::pair<const char *, const QString *> numbers[] = {
        {"mobile", &p.mobile}, {"phone1", &p.phone1}, {"phone2", &p.phone2}, {"fax", &p.fax}};
    for (const auto &[key, number] : numbers)
        if (!number->trimmed().isEmpty())
            add(QLatin1String(key), {{QStringLiteral("$전화번호"), FormatPhoneNumber(*number)}});
    if (!p.address.trimmed().isEmpty()) {
        const QString address = collapseBlanks(p.address);
        const QStringList words = address.split(u' ');
        add(QStringLiteral("address"), {{QStringLiteral("$전체주소"), address},
                                        {QStringLiteral("$시"), words.value(0)},
                                        {QStringLiteral("$구동"), words.mid(1, 2).join(u' ')},
                                        {QStringLiteral("$그외"), words.mid(3).join(u' ')}});
    }
    if (!p.office.trimmed().isEmpty() || !p.title.trimmed().isEmpty()) {
        QStringList lines = fieldLines(QStringLiteral("title"));
        if (p.title.trimmed().isEmpty() && lines.size() > 2)
            lines.removeAt(2);
        if (p.office.trimmed().isEmpty() && lines.size() > 1)
            lines.removeAt(1);
        add(QStringLiteral("title"),
            {{QStringLiteral("$회사"), p.office}, {QStringLiteral("$직위"), p.title}}, lines);
    }
    if (!p.email.trimmed().isEmpty())
        add(QStringLiteral("email"), {{QStringLiteral("$이메일"), p.email}});
    if (!p.info.trimmed().isEmpty())
        add(QStringLiteral("info"), {{QStringLiteral("$그는"), p.info}});
    if (!p.homepage.trimmed().isEmpty())
        add(QStringLiteral("homepage"), {{QStringLiteral("$웹"), p.homepage}});

    if (haveGroupMap) {
        auto group = [&](const QString &googleId) {
            add(QStringLiteral("group"), {{QStringLiteral("이메일"), EscapedAccount(FAccount)},
                                          {QStringLiteral("그룹아이디"), googleId}});
        };
        // The account's own-contacts system group.
        group(QStringLiteral("6"));
        const QStringList localGroups =
            !membership.isEmpty()
                ? membership.mid(membership.indexOf(u'=') + 1).split(u'|', Qt::SkipEmptyParts)
                : FSession.groupsOf(p.id);
        for (const QString &local : localGroups)
            if (groupMap.contains(local))
                group(groupMap.value(local));
    }
    FBatch << QStringLiteral("  </entry>");
}

void TGoogleBatchWriter::startGroups()
{
    FGroupQueue.clear();
    for (const TGroupRec &g : FSession.groups())
        FGroupQueue.push_back(g);
}

bool TGoogleBatchWriter::groupsRemain() const
{
    return !FGroupQueue.empty() || QFile::exists(file(GroupTextFile));
}

bool TGoogleBatchWriter::BuildGroupBatch()
{
    FEntries = 0;
    FBatch.clear();
    QFile::remove(file(GroupBatchFile));
    const QString kind = QStringLiteral("groups");

    QStringList lines;
    if (readLinesIfAny(file(GroupTextFile), lines)) {
        // local id "=" name at merge time "|" Google id
        while (!lines.isEmpty()) {
            const QString line = lines.takeLast();
            const qsizetype eq = line.indexOf(u'='), bar = line.lastIndexOf(u'|');
            if (eq > 0 && bar > eq) {
                const QString localId = line.left(eq), name = line.mid(eq + 1, bar - eq - 1),
                              googleId = line.mid(bar + 1);
                auto it = std::find_if(FGroupQueue.begin(), FGroupQueue.end(),
                                       [&](const TGroupRec &g) { return g.id == localId; });
                if (it != FGroupQueue.end()) {
                    if (it->name != name) {
                        writeEntry(FTemplates.edit, kind, googleId);
                        writeGroupTitle(it->name);
                    }
                    FGroupQueue.erase(it);
                } else {
                    writeEntry(FTemplates.del, kind, googleId);
                }
            }
            if (FEntries >= BatchEntryLimit) {
                if (lines.isEmpty())
                    QFile::remove(file(GroupTextFile));
                else
                    writeOrThrow(file(GroupTextFile), lines);
                saveBatch(GroupBatchFile);
                return true;
            }
        }
    }
    QFile::remove(file(GroupTextFile));
    while (!FGroupQueue.empty()) {
        const TGroupRec group = FGroupQueue.front();
        FGroupQueue.erase(FGroupQueue.begin());
        writeEntry(FTemplates.add, kind, QString());
        writeGroupTitle(group.name);
        if (FEntries >= BatchEntryLimit)
            break;
    }
    if (FEntries > 0)
        saveBatch(GroupBatchFile);
    return QFile::exists(file(GroupBatchFile));
}

void TGoogleBatchWriter::startContacts()
{
    FContactQueue.clear();
    for (const TPersonRec &p : FSession.contacts())
        if (p.id != OwnRecordId)
            FContactQueue.push_back(p);

    FBaselineLines.clear();
    QStringList lines;
    readLinesIfAny(file(MergedPersonFile), lines);
    // A record starts at a line that begins with a contact id; other lines continue the record above.
    QStringList continuation;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].startsWith(QLatin1String("me"))) {
            continuation.prepend(lines[i]);
            continue;
        }
        const QString record = (QStringList{lines[i]} + continuation).join(CrLf);
        continuation.clear();
        // The text form written back after reading it, so that both sides compare alike.
        FBaselineLines.push_back(FormatPersonLine(ParsePersonLine(record)));
    }
    // The own record is never sent, not even as a delete, and a contact that two Google contacts
    // were merged into is handled once (by its latest state), or its update would be followed by
    // the delete of what it updated.
    QSet<QString> seen{OwnRecordId};
    std::vector<QString> kept;
    for (auto it = FBaselineLines.rbegin(); it != FBaselineLines.rend(); ++it)
        if (!seen.contains(it->section(u'|', 0, 0))) {
            seen.insert(it->section(u'|', 0, 0));
            kept.insert(kept.begin(), *it);
        }
    FBaselineLines = std::move(kept);
}

bool TGoogleBatchWriter::contactsRemain() const
{
    return !FContactQueue.empty() || !FBaselineLines.empty();
}

QString TGoogleBatchWriter::membershipLine(const TPersonRec &person) const
{
    const QStringList groups = FSession.groupsOf(person.id);
    return groups.isEmpty() ? QString() : person.id + u'=' + groups.join(u'|');
}

bool TGoogleBatchWriter::BuildContactBatch()
{
    const QHash<QString, QString> googleIds = readMap(file(MemberIndexFile));
    QHash<QString, QString> memberships = readMap(file(GroupMembershipFile));
    const bool haveGroupMap = QFile::exists(file(GroupMapFile));
    const QHash<QString, QString> groupMap = readMap(file(GroupMapFile));
    FEntries = 0;
    FBatch.clear();
    QFile::remove(file(ContactBatchFile));
    const QString kind = QStringLiteral("contacts");

    auto membershipOf = [&](const QString &id) {
        return memberships.contains(id) ? id + u'=' + memberships.value(id) : QString();
    };

    while (!FBaselineLines.empty()) {
        const TPersonRec baseline = ParsePersonLine(FBaselineLines.back());
        FBaselineLines.pop_back();
        auto it = std::find_if(FContactQueue.begin(), FContactQueue.end(),
                               [&](const TPersonRec &p) { return p.id == baseline.id; });
        if (it != FContactQueue.end()) {
            const QString oldLine = membershipOf(it->id), newLine = membershipLine(*it);
            bool changed = oldLine != newLine;
            if (changed && !oldLine.isEmpty()) {
                if (newLine.isEmpty()) {
                    // Leaving every group is not sent on its own.
                    memberships.remove(it->id);
                    changed = false;
                } else {
                    memberships.insert(it->id, newLine.mid(newLine.indexOf(u'=') + 1));
                }
            }
            if (!changed)
                changed = FormatPersonLine(*it) != FormatPersonLine(baseline);
            if (changed) {
                const QString googleId = googleIds.value(it->id);
                writeEntry(googleId.isEmpty() ? FTemplates.add : FTemplates.edit, kind, googleId);
                writeContactContent(*it, membershipOf(it->id), groupMap, haveGroupMap);
            }
            FContactQueue.erase(it);
        } else if (googleIds.contains(baseline.id)) {
            writeEntry(FTemplates.del, kind, googleIds.value(baseline.id));
        }
        if (FEntries >= BatchEntryLimit) {
            saveBatch(ContactBatchFile);
            return true;
        }
    }
    while (!FContactQueue.empty()) {
        const TPersonRec person = FContactQueue.front();
        FContactQueue.erase(FContactQueue.begin());
        writeEntry(FTemplates.add, kind, QString());
        writeContactContent(person, membershipOf(person.id), groupMap, haveGroupMap);
        if (FEntries >= BatchEntryLimit)
            break;
    }
    if (FEntries > 0)
        saveBatch(ContactBatchFile);
    return QFile::exists(file(ContactBatchFile));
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
    FWriter.startGroups();
    groupStep();
}

void TGoogleWriteChain::handle(int message)
{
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
        FError(e.message());
    }
}

void TGoogleWriteChain::groupStep()
{
    bool written = false;
    try {
        written = FWriter.BuildGroupBatch();
    } catch (const StoreError &e) {
        FError(e.message());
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
        FPost(UploadDone); // nothing (left) to send: the write is complete
}

void TGoogleWriteChain::groupBatchSent()
{
    if (FWriter.groupsRemain())
        FPost(GroupStep);
    else
        FConnection.ReloadGroups();
}

void TGoogleWriteChain::groupsReloaded()
{
    FPost(GroupsDone);
}

void TGoogleWriteChain::contactBatchSent()
{
    FPost(FWriter.contactsRemain() ? ContactStep : UploadDone);
}

} // namespace hv::addressbook
