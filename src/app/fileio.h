#pragma once
// Whole-file reads and writes. Every write goes through a temporary file in the same folder that
// is written, flushed to the disk and then renamed over the target, so a crash, a kill or a full
// disk never leaves a half-written file behind: on any failure the old file stays as it was.

#include <QByteArray>
#include <QString>

namespace hv::files {

// Who may read a stored file. Private files (settings, contacts, message history) are the
// owner's alone: created 0600, and one found with wider bits is narrowed when it is next written,
// never widened. Shared files keep the bits the old file had.
enum class Access { Shared, Private };

// False (content empty, the reason in error) when the file cannot be opened or read to its end.
bool readAll(const QString &path, QByteArray &content, QString *error = nullptr);
// Writes content to a temporary file beside path, checks every write, fsyncs and closes it,
// renames it over path and fsyncs the folder. False, with the reason, when any step failed; the
// old file is then untouched and the temporary file removed. A shared file keeps the old one's
// permissions (made writable for the owner); a private one keeps at most the owner's.
bool writeAtomic(const QString &path, const QByteArray &content, QString *error = nullptr,
                 Access access = Access::Shared);

// Temporary files of writeAtomic are named ".<file name>.<six characters>.hvtmp". A kill between
// writing and renaming leaves one behind; this removes those of the current user in `folder`
// (not in its sub-folders) and returns how many went. Only the running instance may call it.
int removeStaleTemporaries(const QString &folder);
bool isTemporaryName(const QString &fileName);

// Read-only bit of a stored file (the owner's write permission). Missing files are ignored.
void setReadOnly(const QString &path, bool readOnly);
bool isReadOnly(const QString &path);

// Replaces `target` with a byte copy of `source` (atomically). False when source cannot be read.
bool copyOver(const QString &source, const QString &target, QString *error = nullptr,
              Access access = Access::Shared);

// Creates the folder and missing parents. A private folder is made 0700, and one that exists with
// wider bits is narrowed to its owner.
bool ensureFolder(const QString &path, Access access = Access::Shared);

// A folder of the user's own that nobody else may enter, and not a link.
bool isPrivateFolder(const QString &path);

} // namespace hv::files
