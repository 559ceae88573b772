#include "app/singleinstance.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

class TestSingleInstance : public QObject {
    Q_OBJECT
    QTemporaryDir dir; // the runtime folder: private, as QTemporaryDir makes it

    // The probe gets the folder, the time to wait for an answer and a mode. With the empty mode
    // the first process ends by itself once it has been activated; with "stay" it is expected to
    // go on running.
    void start(QProcess &p, const QString &answerWaitMs = QStringLiteral("3000"), const QString &mode = {})
    {
        p.start(INSTANCE_PROBE, {dir.path(), answerWaitMs, mode});
        QVERIFY(p.waitForStarted());
    }
    // Waits until the process has printed `word`.
    static bool saw(QProcess &p, const QByteArray &word)
    {
        QByteArray seen;
        // Up to 50 rounds of 100 ms, so roughly five seconds at most. Output is collected over the
        // rounds because a word may arrive in pieces. What is read here is used up and not seen by
        // a later call.
        for (int i = 0; i < 50 && !seen.contains(word); ++i) {
            p.waitForReadyRead(100);
            seen += p.readAllStandardOutput();
        }
        return seen.contains(word);
    }
    QString socketFile() const { return dir.filePath("hostvigil.socket"); }

private slots:
    void secondStartActivatesFirstAndSaysSo()
    {
        QProcess first;
        start(first);
        QVERIFY(saw(first, "primary"));
        QVERIFY(QFile::exists(socketFile()));

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("핑살피미가 이미 실행 중입니다. 실행 중인 창을 앞으로 가져왔습니다.\n"));

        QVERIFY(first.waitForFinished(5000));
        QVERIFY(saw(first, "activated"));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(socketFile())); // nothing left behind
    }
    void simultaneousStartsGiveOneInstance()
    {
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 6; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            start(*starts.back(), QStringLiteral("3000"), QStringLiteral("stay"));
        }
        const auto ended = [&starts] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](const auto &p) { return p->state() == QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(ended(), 5, 8000);
        int running = 0, raised = 0;
        for (auto &p : starts) {
            if (p->state() != QProcess::NotRunning) {
                ++running;
                QVERIFY(p->readAllStandardOutput().startsWith("primary"));
                p->kill();
                p->waitForFinished();
            } else {
                raised += p->exitCode() == 0 ? 1 : 0;
            }
        }
        QCOMPARE(running, 1);
        QCOMPARE(raised, 5);
    }
    // A start while a command-line check holds the lock waits for the check and then runs.
    void startWaitsForACommandLineCheck()
    {
        QProcess check;
        check.start(INSTANCE_PROBE, {dir.path(), QStringLiteral("3000"), QStringLiteral("busy"), QStringLiteral("800")});
        QVERIFY(check.waitForStarted());
        QVERIFY(saw(check, "busy"));
        QProcess window;
        start(window);
        QVERIFY(saw(window, "primary"));
        QVERIFY(check.waitForFinished(5000));
        QCOMPARE(check.exitCode(), 0);
        QVERIFY(!check.readAllStandardOutput().contains("activated")); // nothing to bring forward
        window.kill();
        window.waitForFinished();
    }
    void crashedRunLeavesNoGuard()
    {
        QProcess crashed;
        start(crashed);
        QVERIFY(saw(crashed, "primary"));
        crashed.kill();
        crashed.waitForFinished();
        QVERIFY(QFile::exists(socketFile())); // the lock went with the process; the socket file stays

        QProcess next;
        start(next);
        QVERIFY(saw(next, "primary"));
        next.kill();
        next.waitForFinished();
    }
    void lockHolderThatDoesNotAnswer()
    {
        // Another process holds the lock but serves no socket (still starting, or hung).
        const int fd =
            ::open(QFile::encodeName(dir.filePath("hostvigil.lock")).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
        QProcess second;
        start(second, QStringLiteral("200"));
        QVERIFY(second.waitForFinished(5000));
        ::close(fd);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(
            QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("응답하지 않습니다")));
    }
    void runtimeFolderMustBePrivate()
    {
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", QFile::encodeName(home.path()));
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        const QString shared = hv::TSingleInstance::defaultFolder(); // others may enter: not used
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString own = hv::TSingleInstance::defaultFolder();
        qputenv("HOME", savedHome);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QCOMPARE(shared, home.path() + "/.cache/hostvigil");
        QVERIFY(!(QFile::permissions(shared) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
        QCOMPARE(own, dir.path());

        hv::TSingleInstance open(home.path()); // QTemporaryDir is private; this one is made open
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        QVERIFY(!open.acquire());
        QVERIFY(!open.broughtToFront());
        QVERIFY(!open.message().isEmpty());
        QVERIFY2(open.message().contains(home.path()), qPrintable(open.message()));
    }

    void noRuntimeFolderNorHome()
    {
        const QByteArray savedHome = qgetenv("HOME"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString chosen = hv::TSingleInstance::defaultFolder();
        qputenv("HOME", savedHome);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // The account's own home folder stands in for HOME.
        const passwd *account = ::getpwuid(::getuid());
        QVERIFY(account && account->pw_dir);
        QCOMPARE(chosen, QFile::decodeName(account->pw_dir) + "/.cache/hostvigil");

        // With no folder at all the start-up message says what is missing.
        hv::TSingleInstance none{QString()};
        QVERIFY(!none.acquire());
        QVERIFY2(none.message().contains("XDG_RUNTIME_DIR") && none.message().contains("HOME"),
                 qPrintable(none.message()));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
