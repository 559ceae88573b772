/*
 * Starts a private X server and window manager for a test process, then drives and inspects its
 * windows from outside through command-line tools. The session start spawns the server, learns its
 * display number over a pipe and exports DISPLAY, which the window manager, the application and
 * the xdotool and xprop children then inherit. So the pointer, key and query functions need a
 * started session. Input helpers send events with xdotool and then run the event loop for a
 * moment, while query helpers parse tool output and return an empty value or 0 on failure.
 */
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {
namespace {

// Bounds the wait for the window manager's ready file in startWindowManager.
constexpr int StartTimeoutMs = 15000;

// Forks and executes a program with its standard streams on /dev/null. Returns the child's pid, or
// -1 when fork fails. A failed exec shows only later, as the child exiting with 127. keepFd names
// one descriptor that the program shall inherit.
pid_t spawn(const QString &program, const QStringList &arguments, int keepFd = -1)
{
    // All allocation happens before the fork, because the child of a process with several threads
    // may only make async-signal-safe calls. argv points into these byte arrays, so storage must
    // be complete before argv is filled and must outlive the exec.
    QList<QByteArray> storage;
    storage << QFile::encodeName(program);
    for (const QString &a : arguments)
        storage << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Own process group, so that stopping it takes its children along.
        ::setpgid(0, 0);
        // A test that the sanitizer or a crash ends never gets to stop its session: the server and
        // the window manager go with it instead of staying behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death signal would never come. The
        // child has then been given another parent, which this comparison notices.
        if (::getppid() != parent)
            ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        // Clears close-on-exec in the child's descriptor table only. The parent's own copy keeps
        // the flag, so programs started later do not inherit it.
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Ends a child and its process group, politely first and by force after about 2 s (100 polls of 20
// ms), and reaps it. Sets pid to -1, so a second call does nothing.
void stopProcess(pid_t &pid)
{
    // Needed before any kill: with pid -1 the call kill(pid) would signal every process we may
    // signal, and with 0 our own group. Below, the group and the pid are both signalled, since the
    // group does not exist until the child has run setpgid.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(20);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Blocks for up to 10 s without running the application's event loop, so the program under test
// sees the input only once the caller waits with qWait.
bool runXdotool(const QStringList &arguments)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

XSession::~XSession()
{
    stop();
}

// The order matters: openbox needs the DISPLAY that startServer exports. When the server fails,
// openbox is not tried and the server's reason stays in FError.
bool XSession::start()
{
    return startServer() && startWindowManager();
}

bool XSession::startServer()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        FError = QStringLiteral("Xvfb is not installed (scripts/setup installs xvfb)");
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of other programs; spawn lifts it for the write end in
    // Xvfb alone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        FError = QStringLiteral("no pipe for Xvfb -displayfd");
        return false;
    }
    // The descriptor keeps its number across fork and exec, so it can be passed as text. Our copy
    // of the write end is closed right afterwards: otherwise the read below would never see end of
    // file if Xvfb exited without writing.
    FServer = spawn(server,
                    {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")},
                    fds[1]);
    ::close(fds[1]);
    QByteArray number;
    char c;
    // Xvfb writes the display number and a newline once it accepts clients.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // The conversion only validates. With "99" read, ok is true and the display becomes ":99";
    // with nothing read, ok is false and the start fails.
    bool ok = false;
    number.trimmed().toInt(&ok);
    if (FServer <= 0 || !ok) {
        FError = QStringLiteral("Xvfb did not start");
        stopProcess(FServer);
        return false;
    }
    FDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", FDisplay.toLocal8Bit());
    // No message bus belongs to this session. Without an address, the first thread that asks for
    // the session bus (Qt's accessibility bridge once a window item changes size, the engine) has
    // libdbus fork dbus-launch for the display from inside this many-threaded process, and the
    // child frees memory before it runs the program. Under the sanitizer, whose allocator locks
    // are not made safe across fork, the child can wait for ever on a lock that another thread
    // held at the fork, and so does the thread that asked, and the window that waits on it. An
    // address that refuses at once ends the question there, with no child.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
    return true;
}

bool XSession::startWindowManager()
{
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    if (manager.isEmpty()) {
        FError = QStringLiteral("openbox is not installed (scripts/setup installs it)");
        return false;
    }
    // openbox runs its start-up command once it manages the screen.
    FReadyFile = QDir::temp().filePath(QStringLiteral("hv-openbox-ready-%1").arg(::getpid()));
    // A file left by an earlier process with the same pid would end the wait below at once.
    QFile::remove(FReadyFile);
    FManager = spawn(manager, {QStringLiteral("--startup"), touch + QLatin1Char(' ') + FReadyFile});
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms. The non-blocking waitpid notices an openbox that has exited, so that
    // failure is reported without waiting out the full timeout.
    while (!QFile::exists(FReadyFile)) {
        if (waited.elapsed() > StartTimeoutMs || ::waitpid(FManager, nullptr, WNOHANG) == FManager) {
            FError = QStringLiteral("openbox did not start");
            FManager = -1;
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// The window manager goes first, while the server it is a client of still runs. Pids at -1 are
// passed over, so this also serves after a start that failed halfway.
void XSession::stop()
{
    stopProcess(FManager);
    stopProcess(FServer);
    if (!FReadyFile.isEmpty())
        QFile::remove(FReadyFile);
}

// Marks each matching library RTLD_NODELETE, so a later dlclose does not unmap it. Compiles to
// nothing unless the address sanitizer macro is defined.
void keepGlDriversLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    // Only what is loaded already: RTLD_NOLOAD never brings a driver in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    // A library has several mappings, each on its own line of maps; the set reduces them to one
    // path.
    QSet<QByteArray> paths;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith("_dri.so") || path.contains("/libglapi.so"))
            paths.insert(path);
    }
    for (const QByteArray &path : paths)
        dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

bool haveXdotool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Reads the root window's _NET_SUPPORTED list, drops one atom and writes the rest back.
bool withoutSystemMoveResize(QString &error)
{
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty()) {
        error = QStringLiteral("xprop is not installed (scripts/setup installs x11-utils)");
        return false;
    }
    QProcess read;
    read.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
    if (!read.waitForFinished(10000) || read.exitCode() != 0) {
        error = QStringLiteral("xprop cannot read the window manager's features");
        return false;
    }
    // "_NET_SUPPORTED(ATOM) = A, B, C"
    const QString line = QString::fromLatin1(read.readAllStandardOutput()).trimmed();
    // Takes what follows the first '='. For example "A, _NET_WM_MOVERESIZE, B" leaves "A" and "B"
    // and is written back as "A, B". Trimming comes first because removeAll matches whole strings.
    // Output without '=' gives an empty list, which is reported as a failure.
    QStringList atoms = line.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &atom : atoms)
        atom = atom.trimmed();
    atoms.removeAll(QStringLiteral("_NET_WM_MOVERESIZE"));
    QProcess write;
    write.start(xprop, {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_SUPPORTED"),
                        QStringLiteral("32a"), QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
                        atoms.join(QStringLiteral(", "))});
    if (atoms.isEmpty() || !write.waitForFinished(10000) || write.exitCode() != 0) {
        error = QStringLiteral("xprop cannot rewrite the window manager's features");
        return false;
    }
    return true;
}

QRect serverGeometry(quint64 window)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (tool.isEmpty())
        return {};
    QProcess read;
    read.start(tool,
               {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!read.waitForFinished(10000) || read.exitCode() != 0)
        return {};
    // "WINDOW=…\nX=499\nY=217\nWIDTH=282\nHEIGHT=590\nSCREEN=0"
    QMap<QString, int> values;
    for (const QString &line : QString::fromLatin1(read.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (const int eq = line.indexOf(QLatin1Char('=')); eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    // A missing key would read as 0 from the map, so the presence of WIDTH tells a real answer
    // from unusable output.
    if (!values.contains(QStringLiteral("WIDTH")))
        return {};
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

QString describeRect(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// xdotool prints the id in decimal; text that is not a number converts to 0, the same as a
// failure.
quint64 activeWindow()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (tool.isEmpty())
        return 0;
    QProcess read;
    read.start(tool, {QStringLiteral("getactivewindow")});
    if (!read.waitForFinished(10000) || read.exitCode() != 0)
        return 0;
    return QString::fromLatin1(read.readAllStandardOutput()).trimmed().toULongLong();
}

QList<quint64> stackingOrder()
{
    QList<quint64> order;
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        return order;
    QProcess read;
    read.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!read.waitForFinished(10000) || read.exitCode() != 0)
        return order;
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400005, 0x600003"
    const QString line = QString::fromLatin1(read.readAllStandardOutput()).trimmed();
    for (const QString &id : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        // Base 16 accepts the 0x prefix: "0x400005" becomes 4194309. Entries that do not parse are
        // left out.
        const quint64 window = id.trimmed().toULongLong(&ok, 16);
        if (ok)
            order << window;
    }
    return order;
}

bool pointerMove(int x, int y)
{
    const bool ok = runXdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    // qWait runs the event loop, which a plain sleep would not, so the application handles the
    // motion before the next step.
    QTest::qWait(30); // the program and the window manager take each step in turn, as for a hand
    return ok;
}

bool pointerClick(int x, int y)
{
    const bool ok = pointerMove(x, y) && runXdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(50);
    return ok;
}

// Presses button 1 at the start, moves in equal steps and releases at the end, so the program sees
// a series of motions instead of one jump.
bool pointerDrag(int fromX, int fromY, int toX, int toY, int steps)
{
    if (!pointerMove(fromX, fromY) || !runXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    QTest::qWait(100);
    // Multiplying before dividing keeps the integer steps even and makes the last one land exactly
    // on the target: from 100 to 205 in 10 steps gives 110, 121, and finally 205.
    for (int i = 1; i <= steps; ++i)
        pointerMove(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    const bool ok = runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(100);
    return ok;
}

bool pointerWheel(int x, int y, int notches)
{
    if (!pointerMove(x, y))
        return false;
    // X reports the wheel as buttons, 4 for up and 5 for down, one click per notch. So -3 clicks
    // button 4 three times, and 0 only moves the pointer.
    const QString button = notches >= 0 ? QStringLiteral("5") : QStringLiteral("4");
    for (int i = 0; i < qAbs(notches); ++i) {
        if (!runXdotool({QStringLiteral("click"), button}))
            return false;
        QTest::qWait(30);
    }
    return true;
}

bool keyType(const QString &text)
{
    // At 30 ms a key, the 10 s limit in runXdotool is reached at roughly 330 characters; longer
    // texts need several calls.
    const bool ok =
        runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    QTest::qWait(50);
    return ok;
}

bool keyPress(const QString &key)
{
    const bool ok = runXdotool({QStringLiteral("key"), key});
    QTest::qWait(50);
    return ok;
}

} // namespace hv::test
