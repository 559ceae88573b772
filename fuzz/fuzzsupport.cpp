/*
 * Gives the fuzz targets one scratch folder for the life of the process. The first FreshFolder
 * call makes it and keeps its path in a static; every call then empties it and returns the same
 * path, so a target has to call it before it writes its input. Set-up errors and broken checks
 * both end in Fail, which does not return.
 */
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace hv::fuzz {
namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString makeFolder()
{
    qInstallMessageHandler(quiet);
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    // mkdtemp replaces the six X in place, so the name has to be a writable buffer of its own.
    QByteArray name = base + "/hvfuzz.XXXXXX";
    if (!::mkdtemp(name.data()))
        Fail("no scratch folder");
    const QString path = QString::fromLocal8Bit(name);
    // The folder goes with the process, also when libFuzzer ends it with exit().
    static const QString kept = path;
    // The handler takes no captures, hence the static path. It is registered after kept is built,
    // so it runs before kept is destroyed. Fail uses abort, which skips such handlers and leaves
    // the folder behind.
    std::atexit([] { QDir(kept).removeRecursively(); });
    return path;
}

} // namespace

QString FreshFolder()
{
    static const QString folder = makeFolder();
    QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // A link to a folder goes to the other branch, where the link itself is removed and not
        // the contents of its target.
        if (entry.isDir() && !entry.isSymLink()) {
            // Without these rights for the owner, a folder could not be listed or emptied.
            QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(entry.filePath());
        }
    }
    return folder;
}

void WriteFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder + u'/' + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, since the target would otherwise test a cut input.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("cannot write an input file");
}

void SplitAtNul(const QByteArray &input, QByteArray &first, QByteArray &second)
{
    // Only the first NUL divides: "ab", NUL, "cd", NUL, "e" gives "ab" and then "cd", NUL, "e".
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0) {
        first = input;
        second.clear();
        return;
    }
    first = input.left(nul);
    second = input.mid(nul + 1);
}

void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace hv::fuzz
