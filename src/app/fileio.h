#pragma once
// Whole-file reads and writes. Every write goes through a temporary file in the same folder and a
// rename, so a crash or a full disk never leaves a half-written file behind.

#include <QByteArray>
#include <QString>

namespace hv::files {

bool readAll(const QString &path, QByteArray &content);
bool writeAtomic(const QString &path, const QByteArray &content, QString *error = nullptr);

// Read-only bit of a stored file (the owner's write permission). Missing files are ignored.
void setReadOnly(const QString &path, bool readOnly);
bool isReadOnly(const QString &path);

// Replaces `target` with a byte copy of `source` (atomically). False when source cannot be read.
bool copyOver(const QString &source, const QString &target, QString *error = nullptr);

// Creates the folder and missing parents.
bool ensureFolder(const QString &path);

} // namespace hv::files
