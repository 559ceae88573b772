#pragma once
// Files that really cannot be read: chmod 000, made effective for the calling thread also when
// the tests run as root, by dropping the capabilities that let root read anything while the
// guard lives (capabilities belong to the thread, so other threads keep theirs).

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv::test {

class TUnreadableFiles {
public:
    TUnreadableFiles()
    {
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FActive = ::syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TUnreadableFiles()
    {
        if (FActive)
            ::syscall(SYS_capset, &FHeader, FSaved);
    }
    TUnreadableFiles(const TUnreadableFiles &) = delete;
    TUnreadableFiles &operator=(const TUnreadableFiles &) = delete;

    // Takes every permission from the file; false when it can still be read (a reason to skip).
    bool makeUnreadable(const QString &path) const
    {
        QFile::setPermissions(path, QFileDevice::Permissions());
        QFile probe(path);
        return !probe.open(QIODevice::ReadOnly);
    }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FActive = false;
};

} // namespace hv::test
