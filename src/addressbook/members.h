#pragma once
// Group membership files ("<group id>.dat", one contact id per line) and the working copies
// (".~dat") that the address book window edits until it saves.

#include "addressbook/records.h"

#include <QStringList>

namespace hv::addressbook {

enum class MemberFile { Working, Committed };

QString MemberFilePath(const QString &programFolder, const QString &groupId, MemberFile which);

// Appends the id to the group's working copy unless it is there.
void AddMember(const QString &programFolder, const QString &groupId, const QString &contactId);
// Removes the id; a file left without lines is deleted.
void RemoveMember(const QString &programFolder, const QString &groupId, const QString &contactId,
                  MemberFile which);
bool IsMember(const QString &programFolder, const QString &groupId, const QString &contactId,
              MemberFile which);
// Ids of the groups of the list (list order) whose file lists the contact.
QStringList GroupsOf(const QString &programFolder, const TGroupList &groups, const QString &contactId,
                     MemberFile which);
// The ids listed in the group's file, in file order; empty when there is no file.
QStringList MemberIds(const QString &programFolder, const QString &groupId, MemberFile which);
// Committed files: the contact becomes a member of exactly the chosen groups of the list.
void SetMemberships(const QString &programFolder, const TGroupList &groups, const QStringList &chosenGroupIds,
                    const QString &contactId);
// Working copies: the contacts join the chosen groups and leave every other group of the list.
void AssignMembers(const QString &programFolder, const TGroupList &groups, const QStringList &chosenGroupIds,
                   const QStringList &contactIds);

// gr*.dat (member files and group.dat) copied to gr*.~dat, earlier copies removed first.
void OpenWorkingCopies(const QString &programFolder);
// The committed files become exactly the working copies.
void CommitWorkingCopies(const QString &programFolder);
void DiscardWorkingCopies(const QString &programFolder);
// True when the working copies differ from the committed files (a member file added, removed or
// changed): a commit would change something.
bool WorkingCopiesDiffer(const QString &programFolder);

} // namespace hv::addressbook
