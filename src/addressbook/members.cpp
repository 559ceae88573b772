/*
 * Stores group membership as text files with one contact id per line, in two sets: committed and
 * working. OpenWorkingCopies starts a fresh working set, AddMember and AssignMembers change it,
 * WorkingCopiesDiffer tells whether it needs saving, and CommitWorkingCopies or
 * DiscardWorkingCopies finishes. SetMemberships bypasses this and writes the committed set at
 * once. Ids are compared without regard to case, and a failed write, copy or removal throws
 * StoreError.
 */
#include "addressbook/members.h"

#include "addressbook/data.h"
#include "app/fileio.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace hv::addressbook {
namespace {

const QString CommittedExt = QStringLiteral(".dat");
const QString WorkingExt = QStringLiteral(".~dat");

QStringList readMembers(const QString &path)
{
    // A member file that cannot be read is an error: what would be written over it would drop
    // every member it holds.
    QStringList lines = ReadStoredLines(path);
    // With blank lines gone, a file that holds nothing else counts as having no members.
    lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
    return lines;
}

bool containsId(const QStringList &lines, const QString &id)
{
    return lines.contains(id, Qt::CaseInsensitive);
}

void writeMembers(const QString &path, const QStringList &lines)
{
    files::ensureFolder(QFileInfo(path).absolutePath(), files::Access::Private);
    QString error;
    if (!text::writeLines(path, lines, &error, files::Access::Private))
        throw StoreError(
            QStringLiteral("%1 파일을 저장하지 못했습니다: %2").arg(QDir::toNativeSeparators(path), error));
}

void removeFile(const QString &path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        throw StoreError(QStringLiteral("%1 파일을 지우지 못했습니다.").arg(QDir::toNativeSeparators(path)));
}

// An id already present in another letter case counts as there; its spelling stays and the file is
// not rewritten.
void appendMember(const QString &path, const QString &id)
{
    QStringList lines = readMembers(path);
    if (!containsId(lines, id)) {
        lines << id;
        writeMembers(path, lines);
    }
}

void removeMemberFrom(const QString &path, const QString &id)
{
    if (!QFile::exists(path))
        return;
    QStringList lines = readMembers(path);
    // Every equal line goes: a hand-made duplicate must not keep the contact in the group.
    const qsizetype removed =
        lines.removeIf([&](const QString &line) { return line.compare(id, Qt::CaseInsensitive) == 0; });
    // A group without members has no file. From a file with A and B, removing b rewrites it with
    // A; removing a then deletes it. A file of blank lines goes too, even if no id matched.
    if (lines.isEmpty())
        removeFile(path);
    else if (removed > 0)
        writeMembers(path, lines);
}

// The two extensions never match each other's files: gr1.~dat does not end in .dat, as the dot
// stands before the tilde. QDir matches names regardless of case unless told otherwise.
QStringList filesMatching(const QDir &bees, const QString &ext)
{
    return bees.entryList({QStringLiteral("gr*") + ext}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Cuts by length without a check, so the name must end in from: gr1.~dat has 8 characters, less 5
// leaves gr1, which becomes gr1.dat.
QString withExt(const QString &name, const QString &from, const QString &to)
{
    return name.left(name.size() - from.size()) + to;
}

void copyOrThrow(const QDir &bees, const QString &from, const QString &to)
{
    QString error;
    if (!files::copyOver(bees.filePath(from), bees.filePath(to), &error, files::Access::Private))
        throw StoreError(QStringLiteral("%1 파일을 %2(으)로 복사하지 못했습니다: %3")
                             .arg(QDir::toNativeSeparators(bees.filePath(from)), to, error));
}

} // namespace

// The id is the file's base name and has to begin with gr, or filesMatching would pass the file
// over and it would be neither copied nor committed.
QString MemberFilePath(const QString &programFolder, const QString &groupId, MemberFile which)
{
    return QDir(BeesFolder(programFolder))
        .filePath(groupId + (which == MemberFile::Working ? WorkingExt : CommittedExt));
}

void AddMember(const QString &programFolder, const QString &groupId, const QString &contactId)
{
    appendMember(MemberFilePath(programFolder, groupId, MemberFile::Working), contactId);
}

void RemoveMember(const QString &programFolder, const QString &groupId, const QString &contactId,
                  MemberFile which)
{
    removeMemberFrom(MemberFilePath(programFolder, groupId, which), contactId);
}

bool IsMember(const QString &programFolder, const QString &groupId, const QString &contactId,
              MemberFile which)
{
    const QString path = MemberFilePath(programFolder, groupId, which);
    // No file means no members, so it is not read. MemberIds has no such test and leaves a missing
    // file to ReadStoredLines.
    return QFile::exists(path) && containsId(readMembers(path), contactId);
}

QStringList GroupsOf(const QString &programFolder, const TGroupList &groups, const QString &contactId,
                     MemberFile which)
{
    QStringList ids;
    for (const TGroupRec &group : groups)
        if (IsMember(programFolder, group.id, contactId, which))
            ids << group.id;
    return ids;
}

QStringList MemberIds(const QString &programFolder, const QString &groupId, MemberFile which)
{
    return readMembers(MemberFilePath(programFolder, groupId, which));
}

void SetMemberships(const QString &programFolder, const TGroupList &groups, const QStringList &chosenGroupIds,
                    const QString &contactId)
{
    // Walks the known groups, not the chosen ones: a chosen id that is not in groups has no
    // effect, and every known group not chosen loses the contact. If one file fails, the groups
    // before it stay changed.
    for (const TGroupRec &group : groups) {
        const QString path = MemberFilePath(programFolder, group.id, MemberFile::Committed);
        if (chosenGroupIds.contains(group.id))
            appendMember(path, contactId);
        else
            removeMemberFrom(path, contactId);
    }
}

void AssignMembers(const QString &programFolder, const TGroupList &groups, const QStringList &chosenGroupIds,
                   const QStringList &contactIds)
{
    for (const TGroupRec &group : groups) {
        const QString path = MemberFilePath(programFolder, group.id, MemberFile::Working);
        if (chosenGroupIds.contains(group.id)) {
            QStringList lines = readMembers(path);
            bool added = false;
            for (const QString &id : contactIds)
                if (!containsId(lines, id)) {
                    // Later ids are checked against the grown list, so a contact named twice in
                    // contactIds is added once.
                    lines << id;
                    added = true;
                }
            if (added)
                writeMembers(path, lines);
        } else if (QFile::exists(path)) {
            // One read and one write per group, however many contacts leave it.
            QSet<QString> leaving;
            // Lower case on both sides gives the same match as containsId, with a set lookup
            // instead of a scan for each line.
            for (const QString &id : contactIds)
                leaving.insert(id.toLower());
            QStringList lines = readMembers(path);
            const qsizetype removed =
                lines.removeIf([&](const QString &line) { return leaving.contains(line.toLower()); });
            if (lines.isEmpty())
                removeFile(path);
            else if (removed > 0)
                writeMembers(path, lines);
        }
    }
}

void OpenWorkingCopies(const QString &programFolder)
{
    const QDir bees(BeesFolder(programFolder));
    // Leftovers go first: an old working file whose committed file no longer exists would
    // otherwise bring its group back at the next commit.
    for (const QString &name : filesMatching(bees, WorkingExt))
        removeFile(bees.filePath(name));
    for (const QString &name : filesMatching(bees, CommittedExt))
        copyOrThrow(bees, name, withExt(name, CommittedExt, WorkingExt));
}

bool WorkingCopiesDiffer(const QString &programFolder)
{
    const QDir bees(BeesFolder(programFolder));
    const QStringList working = filesMatching(bees, WorkingExt);
    QStringList committed = filesMatching(bees, CommittedExt);
    // Catches a group file added or removed, say 2 working against 3 committed. With equal counts,
    // the name lookup below finds one that was swapped for another.
    if (working.size() != committed.size())
        return true;
    for (const QString &name : working) {
        const QString target = withExt(name, WorkingExt, CommittedExt);
        QByteArray copy, stored;
        // The bytes are compared, so a mere change in the order of lines is a difference. A file
        // that cannot be read counts as one too.
        if (!committed.contains(target) || !files::readAll(bees.filePath(name), copy) ||
            !files::readAll(bees.filePath(target), stored) || copy != stored)
            return true;
    }
    return false;
}

void CommitWorkingCopies(const QString &programFolder)
{
    // Copy first, then remove what has no working copy: a failure half way never leaves group.dat
    // or a member file missing.
    const QDir bees(BeesFolder(programFolder));
    // OpenWorkingCopies must have run before: with no working files, the second loop would remove
    // every committed one.
    const QStringList working = filesMatching(bees, WorkingExt);
    QStringList committedNames;
    for (const QString &name : working) {
        const QString target = withExt(name, WorkingExt, CommittedExt);
        QByteArray copy, committed;
        // Unchanged files are left alone; most saves touch a few groups only.
        if (!files::readAll(bees.filePath(name), copy) || !files::readAll(bees.filePath(target), committed) ||
            copy != committed)
            copyOrThrow(bees, name, target);
        // Kept in lower case because filesMatching also finds names such as GR1.DAT; an exact
        // comparison could remove a file that has a working copy.
        committedNames << target.toLower();
    }
    for (const QString &name : filesMatching(bees, CommittedExt))
        if (!committedNames.contains(name.toLower()))
            removeFile(bees.filePath(name));
}

void DiscardWorkingCopies(const QString &programFolder)
{
    // The committed files stay as they are, and without working files nothing happens.
    const QDir bees(BeesFolder(programFolder));
    for (const QString &name : filesMatching(bees, WorkingExt))
        removeFile(bees.filePath(name));
}

} // namespace hv::addressbook
