#include "app/fileio.h"

#include "app/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hv::files {
namespace {

const char TemporarySuffix[] = ".hvtmp";
// The terminating zero is not counted, which gives 6 for .hvtmp. mkostemps needs this length to
// find the six X in front of the suffix.
constexpr int TemporarySuffixLength = sizeof TemporarySuffix - 1;

QString systemError(int error)
{
    return SystemErrorReason(error);
}

// The result is false in every case, so a caller can report and leave in one statement. The number
// is a parameter because clean-up between failure and report can change errno.
bool fail(QString *error, const QString &what, int errorNumber)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, systemError(errorNumber));
    return false;
}

// What a file created with mode 0666 gets. umask() can only be read by setting it; the probe
// threads create no files, so the moment it is 0 harms nobody.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool writeFully(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qsizetype left = content.size();
    // One write may take only part of the data, so the loop goes on from where it stopped. Empty
    // content succeeds without a write.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    // close may overwrite errno, which the caller reads after a failure.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

bool readAll(const QString &path, QByteArray &content, QString *error)
{
    content.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    content = file.readAll();
    // A read that breaks off still returns the bytes it got; only the error state tells them from
    // a complete file.
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeAtomic(const QString &path, const QByteArray &content, QString *error, Access access)
{
    QFileInfo info(path);
    // A link is followed, so that the file it names is replaced and the link stays.
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX" + TemporarySuffix;

    const int fd = ::mkostemps(temporary.data(), TemporarySuffixLength, O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("임시 파일을 만들 수 없습니다 (%1)").arg(info.absolutePath()),
                    errno);

    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    mode_t mode = exists ? ((old.st_mode & 07777) | S_IWUSR) : newFileMode();
    if (access == Access::Private)
        mode = exists ? ((old.st_mode & S_IRWXU) | S_IRUSR | S_IWUSR) : (S_IRUSR | S_IWUSR);

    QString what;
    if (::fchmod(fd, mode) != 0)
        what = QStringLiteral("권한을 정할 수 없습니다");
    else if (!writeFully(fd, content))
        what = QStringLiteral("쓸 수 없습니다");
    else if (::fsync(fd) != 0)
        what = QStringLiteral("디스크에 기록할 수 없습니다");
    int saved = errno;
    if (::close(fd) != 0 && what.isEmpty()) {
        what = QStringLiteral("쓸 수 없습니다");
        saved = errno;
    }
    if (what.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0) {
        what = QStringLiteral("바꿀 수 없습니다");
        saved = errno;
    }
    if (!what.isEmpty()) {
        ::unlink(temporary.constData());
        return fail(error, QStringLiteral("%1 %2").arg(info.absoluteFilePath(), what), saved);
    }
    // Without this the rename itself may be lost in a power cut, leaving the old file.
    if (!syncFolder(folder))
        return fail(error, QStringLiteral("%1 폴더를 디스크에 기록할 수 없습니다").arg(info.absolutePath()),
                    errno);
    return true;
}

bool isTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}\\.hvtmp$"));
    return pattern.match(fileName).hasMatch();
}

int removeStaleTemporaries(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".*") + QLatin1String(TemporarySuffix)},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isTemporaryName(name))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        // lstat looks at a link itself, so a link with a matching name is skipped and not
        // followed.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

// Setting removes all write bits, clearing gives back only the owner's: 0664 becomes 0444 and then
// 0644.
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

bool copyOver(const QString &source, const QString &target, QString *error, Access access)
{
    QByteArray content;
    QString reason;
    if (!readAll(source, content, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(source, reason);
        return false;
    }
    return writeAtomic(target, content, error, access);
}

bool ensureFolder(const QString &path, Access access)
{
    if (!QDir().mkpath(path))
        return false;
    if (access == Access::Shared)
        return true;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    // Another user's folder stays as it is: chmod fails on it, and the files in it are ours to
    // keep private one by one.
    if ((st.st_mode & 07777) != S_IRWXU && st.st_uid == ::geteuid())
        return ::chmod(name.constData(), S_IRWXU) == 0;
    return true;
}

bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace hv::files
