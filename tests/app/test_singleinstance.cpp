#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

class TestSingleInstance : public QObject {
    Q_OBJECT
    QString name = QStringLiteral("hostvigil-test-%1").arg(QCoreApplication::applicationPid());

    QString socketFile() const { return QDir::tempPath() + "/" + name; }
    void start(QProcess &p)
    {
        p.start(INSTANCE_PROBE, {name});
        QVERIFY(p.waitForStarted());
    }
    // Waits until the process has printed `word`.
    static bool saw(QProcess &p, const QByteArray &word)
    {
        QByteArray seen;
        for (int i = 0; i < 50 && !seen.contains(word); ++i) {
            p.waitForReadyRead(100);
            seen += p.readAllStandardOutput();
        }
        return seen.contains(word);
    }

private slots:
    void secondStartActivatesFirst()
    {
        QProcess first;
        start(first);
        QVERIFY(saw(first, "primary"));
        QVERIFY(QFile::exists(socketFile()));

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray("secondary\n"));

        QVERIFY(first.waitForFinished(5000));
        QVERIFY(saw(first, "activated"));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(socketFile())); // nothing left behind
    }
    void staleSocketOfACrashedRunIsTakenOver()
    {
        QProcess crashed;
        start(crashed);
        QVERIFY(saw(crashed, "primary"));
        crashed.kill();
        crashed.waitForFinished();
        QVERIFY(QFile::exists(socketFile()));

        QProcess next;
        start(next);
        QVERIFY(saw(next, "primary"));
        next.kill();
        next.waitForFinished();
        QLocalServer::removeServer(name);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
