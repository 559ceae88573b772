// The program as a person starts it: a copy of the program folder, every outside service on a
// local address that nobody answers, the monitor's window shown. The web engine is not started
// for the monitor: no engine process runs beside it.
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int Wait = 30000;

bool copy(const QString &from, const QString &to)
{
    return QFile::copy(from, to);
}

// Every process below pid, by the parent links in /proc.
QList<int> descendants(int pid)
{
    QList<int> found;
    QList<int> parents{pid};
    while (!parents.isEmpty()) {
        const int parent = parents.takeFirst();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const int child = entry.toInt(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // "pid (name) state ppid ...": the name may hold blanks, so read after the last ')'.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toInt() == parent) {
                found.append(child);
                parents.append(child);
            }
        }
    }
    return found;
}

QByteArray commandLine(int pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ') : QByteArray();
}

bool windowShown(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid)});
    return search.waitForFinished(5000) && search.exitCode() == 0 &&
           !search.readAllStandardOutput().isEmpty();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void monitorRunsWithoutTheWebEngine();
};

void TestStartup::monitorRunsWithoutTheWebEngine()
{
    if (!hv::test::haveXdotool())
        QSKIP("xdotool is missing");
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QVERIFY(folder.isValid() && runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const char *name : {"hostvigil", "rscdata.rcc", "hostvigil.ini"})
        QVERIFY(copy(QStringLiteral(HV_PROGRAM_DIR "/") + QLatin1String(name),
                     folder.filePath(QLatin1String(name))));
    QFile services(folder.filePath(QStringLiteral("services.ini")));
    QVERIFY(services.open(QIODevice::WriteOnly));
    // Port 9 of the loopback address: nothing outside is ever reached.
    services.write("[Carriers]\n");
    for (const char *key :
         {"SktPortalHost", "SktMessageHost", "SktWebZoneHost", "KtPortalHost", "KtLoginHost", "KtZoneHost",
          "KtMobileMmsHost", "KtZoneMmsHost", "ChollianMobileHost", "ChollianMemberHost", "MapExampleHost"})
        services.write(QByteArray(key) + "=127.0.0.1:9\n");
    services.write("SktDomain=127.0.0.1\nKtPortalDomain=127.0.0.1\n"
                   "[Geocoder]\nHost=https://127.0.0.1:9\n[Map]\nHost=https://127.0.0.1:9\n"
                   "[Google]\nAuthUrl=https://127.0.0.1:9/auth\nTokenUrl=https://127.0.0.1:9/token\n");
    services.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProgram(folder.filePath(QStringLiteral("hostvigil")));
    program.start();
    QVERIFY(program.waitForStarted(Wait));
    QTRY_VERIFY_WITH_TIMEOUT(windowShown(program.processId()), Wait);
    for (const int child : descendants(int(program.processId())))
        QVERIFY2(!commandLine(child).contains("QtWebEngineProcess"), commandLine(child).constData());
    program.kill();
    QVERIFY(program.waitForFinished(Wait));
}

HV_X11_TEST_MAIN(TestStartup)
#include "test_startup.moc"
