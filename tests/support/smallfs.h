#pragma once
// A small file system that really runs out of space: a tmpfs mounted over a folder in a mount
// namespace of the calling thread's own, so nobody else sees it and nothing is left behind.

#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::test {

class TSmallFileSystem {
public:
    // Empty when `folder` now holds a tmpfs of `kilobytes`; otherwise why not (not root, ...).
    QString mount(const QString &folder, int kilobytes)
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root to mount a small file system of its own (unshare CLONE_NEWNS)");
        if (::unshare(CLONE_NEWNS) != 0)
            return reason("cannot make a mount namespace");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return reason("cannot make the mounts private");
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        FFolder = QFile::encodeName(folder);
        if (::mount("hvtest", FFolder.constData(), "tmpfs", 0, options.constData()) != 0) {
            FFolder.clear();
            return reason("cannot mount a tmpfs");
        }
        return {};
    }
    ~TSmallFileSystem()
    {
        if (!FFolder.isEmpty())
            ::umount2(FFolder.constData(), MNT_DETACH);
    }

private:
    static QString reason(const char *what)
    {
        return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                            QString::fromLocal8Bit(std::strerror(errno)));
    }
    QByteArray FFolder;
};

} // namespace hv::test
