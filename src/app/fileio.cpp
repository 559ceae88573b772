#include "app/fileio.h"

#include "app/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace hv::files {

bool readAll(const QString &path, QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.clear();
        return false;
    }
    content = file.readAll();
    return true;
}

bool writeAtomic(const QString &path, const QByteArray &content, QString *error)
{
    // A read-only target cannot be replaced by rename on every file system; callers that keep
    // files read-only clear the bit first, as the formats require, but be forgiving here too.
    const bool wasReadOnly = isReadOnly(path);
    if (wasReadOnly)
        setReadOnly(path, false);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    if (!ok) {
        if (error)
            *error = FileErrorText(file.error(), path);
        file.cancelWriting();
        if (wasReadOnly)
            setReadOnly(path, true);
    }
    return ok;
}

void setReadOnly(const QString &path, bool readOnly)
{
    QFile file(path);
    if (!file.exists())
        return;
    QFileDevice::Permissions perms = file.permissions();
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (readOnly)
        perms &= ~(writeBits | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    else
        perms |= writeBits;
    file.setPermissions(perms);
}

bool isReadOnly(const QString &path)
{
    QFileInfo info(path);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool copyOver(const QString &source, const QString &target, QString *error)
{
    QByteArray content;
    if (!readAll(source, content)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(source);
        return false;
    }
    return writeAtomic(target, content, error);
}

bool ensureFolder(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace hv::files
