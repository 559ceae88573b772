/*
 * Makes a private temporary folder with a notes sub-folder and writes whole files with POSIX
 * calls. The writing functions know nothing of TScratchFolder: they take a full path, which
 * NotesFile builds for the notes. Success is told by the return value or isValid(), the reason by
 * a separate error text.
 */
#include "addressbook/gscratch.h"

#include "app/fileio.h"
#include "app/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::addressbook {

QString NotesFile(const QString &scratchFolder, const QString &googleId)
{
    return QDir(scratchFolder).filePath(NotesFolder + u'/' + googleId + QStringLiteral(".txt"));
}

bool WriteScratchFile(const QString &path, const QByteArray &content, QString *error)
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1 %2 (%3)").arg(path, what, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // Without O_NONBLOCK, opening a FIFO that has no reader would wait. O_TRUNC is left out: the
    // file is cut only after the checks on the open descriptor.
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW: a link at the path is refused, never followed.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return fail(QStringLiteral("파일을 열 수 없습니다"));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        errno = EPERM;
        return fail(QStringLiteral("파일을 열 수 없습니다"));
    }
    // The mode given to open() counts for a new file only; fchmod brings an existing one to 0600.
    bool ok = ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0;
    // write() may take less than asked: if 4096 of 10000 bytes go, the next round offers the
    // remaining 5904.
    for (qsizetype done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n;
    }
    // fail() reads errno, which close() may overwrite; the error of a failed write has to outlive
    // it.
    const int saved = errno;
    if (::close(fd) != 0 && ok)
        return fail(QStringLiteral("쓸 수 없습니다"));
    errno = saved;
    return ok || fail(QStringLiteral("쓸 수 없습니다"));
}

bool WriteScratchLines(const QString &path, const QStringList &lines, QString *error)
{
    return WriteScratchFile(path, text::joinLines(lines), error);
}

TScratchFolder::TScratchFolder(const QString &base)
{
    QString where = base;
    if (where.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        where = files::isPrivateFolder(runtime) ? runtime : QDir::tempPath();
    }
    // mkdtemp: a new folder of a name nobody could know before, mode 0700.
    FDir = std::make_unique<QTemporaryDir>(QDir(where).filePath(QStringLiteral("hostvigil-google-XXXXXX")));
    if (!FDir->isValid()) {
        FError = FDir->errorString();
        return;
    }
    if (!QDir(FDir->path()).mkdir(NotesFolder)) {
        FError = QStringLiteral("%1 폴더를 만들 수 없습니다").arg(NotesFolder);
        FDir.reset();
    }
}

// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the full type
// to delete it.
TScratchFolder::~TScratchFolder() = default;

bool TScratchFolder::isValid() const
{
    return FDir && FDir->isValid();
}

QString TScratchFolder::path() const
{
    return isValid() ? FDir->path() : QString();
}

} // namespace hv::addressbook
