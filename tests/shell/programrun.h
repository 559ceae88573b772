#pragma once
// The real executable in a program folder of its own, run the way a timer or a terminal runs
// it: without a display, with a private runtime folder for the single-instance lock.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <linux/capability.h>
#include <unistd.h>

#include <functional>

namespace hv::test {

struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;
};

class TProgramFolder {
public:
    // The folder lies beside the built program, so that the program can be linked in rather than
    // copied; its files are found relative to it.
    TProgramFolder() : FFolder(QStringLiteral(HV_SCRATCH "/program-XXXXXX"))
    {
        const QString target = executable();
        if (::link(QFile::encodeName(QStringLiteral(HOSTVIGIL_EXE)).constData(),
                   QFile::encodeName(target).constData()) != 0)
            QFile::copy(QStringLiteral(HOSTVIGIL_EXE), target);
    }
    bool isValid() const { return FFolder.isValid() && FRuntime.isValid() && QFile::exists(executable()); }
    QString path() const { return FFolder.path(); }
    QString filePath(const QString &name) const { return FFolder.filePath(name); }
    QString executable() const { return FFolder.filePath(QStringLiteral("hostvigil")); }
    QString runtimeFolder() const { return FRuntime.path(); }
    void setRuntimeFolder(const QString &folder) { FRuntimeOverride = folder; }

    // The process environment of every run: no display of any kind.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   FRuntimeOverride.isEmpty() ? FRuntime.path() : FRuntimeOverride);
        return env;
    }

    void start(QProcess &process, const QStringList &arguments,
               std::function<void()> inChild = {}) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(QDir::tempPath());
        if (inChild)
            process.setChildProcessModifier(inChild);
        process.start(executable(), arguments);
    }

    TRun run(const QStringList &arguments, int waitMs = 60000, std::function<void()> inChild = {}) const
    {
        QProcess process;
        start(process, arguments, std::move(inChild));
        return finish(process, waitMs);
    }

    static TRun finish(QProcess &process, int waitMs = 60000)
    {
        TRun result;
        result.finished = process.waitForFinished(waitMs);
        if (!result.finished)
            process.kill(), process.waitForFinished(5000);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    QTemporaryDir FFolder;
    QTemporaryDir FRuntime; // private, as the lock folder must be
    QString FRuntimeOverride;
};

// In the child before it starts the program: a root process loses the capabilities that let it
// read any file (the bounding set stays reduced across exec), so that a file without read
// permission really cannot be read.
inline void dropFileReadingCapabilities()
{
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

} // namespace hv::test
