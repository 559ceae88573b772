// Whole-file writes on a disk that runs out of space, and the temporaries a kill leaves behind.

#include "addressbook/data.h"
#include "app/data.h"
#include "app/fileio.h"
#include "app/ini.h"
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "smallfs.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace hv;

namespace {

// Has room for the small old file each row starts with, yet is an eighth of Big's 256 KB, so the
// large write runs out of space partway.
constexpr int FileSystemKilobytes = 32;
const QByteArray Big(256 * 1024, 'x'); // far more than the file system holds

// A writer of the program: stores something large in `folder` and says whether it succeeded.
using Writer = std::function<bool(const QString &folder, QString *error)>;

monitor::TNetworkModel bigModel()
{
    monitor::TNetworkModel model;
    // Must be the date in the row's path, xls/20260304.dat; with another day the writer would fill
    // a different file and the old content would prove nothing.
    model.setDay(QDate(2026, 3, 4));
    model.Entities.resize(3);
    model.FirstStore = 2;
    for (int i = 0; i < 8000; ++i) {
        monitor::TAddressRec address;
        address.address = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        address.status.fill(monitor::StatusNotAnswered);
        model.Addresses.push_back(address);
    }
    model.YearTable.reset(2);
    return model;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestFileIo : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a writer with the path that writer replaces. The two must agree, because the
    // test plants the old content at that path and looks there for it afterwards.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<QString>("file"); // inside the program folder
        QTest::addColumn<Writer>("writer");
        QTest::newRow("plain write") << "data.bin" << Writer([](const QString &folder, QString *error) {
            return files::writeAtomic(folder + "/data.bin", Big, error);
        });
        QTest::newRow("settings keys")
            << "hostvigil.ini" << Writer([](const QString &folder, QString *error) {
                   TSettings s;
                   s.GoogleId = QString::fromLatin1(Big);
                   return TSettingsFile(folder).write(s, SettingsPart::GoogleAccount, error);
               });
        QTest::newRow("settings rewrite")
            << "hostvigil.ini" << Writer([](const QString &folder, QString *error) {
                   TNetworkSettings net;
                   net.groups.append({QString::fromLatin1(Big), {}});
                   return TSettingsFile(folder).rewrite(TSettings(), net, error);
               });
        QTest::newRow("day file") << "xls/20260304.dat" << Writer([](const QString &folder, QString *error) {
            return monitor::SaveDayFile(bigModel(), folder, error);
        });
        QTest::newRow("contacts") << "bees/person.dat" << Writer([](const QString &folder, QString *error) {
            addressbook::TPersonList persons;
            for (int i = 0; i < 2000; ++i) {
                addressbook::TPersonRec person;
                // Pads the number to five digits, so i = 7 gives me00007. The 60-character
                // addresses alone come to 120000 characters over 2000 persons, well past the
                // disk's size.
                person.id = QStringLiteral("me%1").arg(i, 5, 10, QLatin1Char('0'));
                person.name = QStringLiteral("사람%1").arg(i);
                person.address = QString(60, u'x');
                persons.append(person);
            }
            // This store reports failure by throwing, so the exception is turned into the bool and
            // message that the shared test expects of a Writer.
            try {
                addressbook::SavePersonFile(folder, persons);
                return true;
            } catch (const addressbook::StoreError &e) {
                *error = e.message();
                return false;
            }
        });
    }
    void fullDiskKeepsOldFile()
    {
        QFETCH(QString, file);
        QFETCH(Writer, writer);
        QTemporaryDir dir;
        // Declared after dir and so destroyed before it: the file system object is gone by the
        // time QTemporaryDir removes the folder it was mounted on.
        test::TSmallFileSystem fs;
        // An empty string means mounted. Where the machine does not allow it the row is skipped
        // with the reason, not failed.
        const QString why = fs.mount(dir.path(), FileSystemKilobytes);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = dir.filePath(file);
        const QByteArray old = "[Group]\r\nCount=0\r\n; the old content\r\n";
        QVERIFY(test::writeFile(path, old));
        QString error;
        QVERIFY(!writer(dir.path(), &error));
        // Requires the system's own text for a full disk, so a writer that fails for another
        // reason, such as a missing folder, does not pass.
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(error));
        QCOMPARE(test::readFile(path), old);
        // No temporary copy is left to fill the disk further.
        const QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        // Temporary names start with a dot, which is why the listing asks for QDir::Hidden;
        // without it a leftover would go unseen here.
        QVERIFY2(std::none_of(names.begin(), names.end(), files::isTemporaryName),
                 qPrintable(names.join(' ')));
    }

    void writeKeepsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QVERIFY(test::writeFile(path, "old"));
        QFile::setPermissions(path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QVERIFY(files::writeAtomic(path, "new"));
        QCOMPARE(test::readFile(path), QByteArray("new"));
        // Qt reports the owner's rights a second time as the User flags when the process runs as
        // the owner, hence the two extra flags beside the three that were set.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser);
        QString error;
        QVERIFY(!files::writeAtomic(dir.filePath("missing/f"), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    void killedWriteLeavesTemporaryThatStartRemoves()
    {
        QTemporaryDir dir;
        // The target itself ends in .tmp, so the last check also shows that cleaning goes by the
        // whole name pattern and spares a stored file of this name.
        const QString path = dir.filePath("2026.03.04.tmp");
        QVERIFY(test::writeFile(path, "old"));
        // The child is killed in the middle of writing (SIGXFSZ past its file size limit).
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Does not return when the limit works, as the signal ends the child with no cleanup
            // run. If it did return, _exit(0) would leave without running the parent's copied exit
            // handlers and WIFSIGNALED below would fail the test.
            files::writeAtomic(path, Big);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 2);
        QCOMPARE(test::readFile(path), QByteArray("old"));
        QCOMPARE(files::removeStaleTemporaries(dir.path()), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"2026.03.04.tmp"});
    }
    // Names that go have a leading dot, the target's name, a six-character part and .hvtmp; each
    // row marked false lacks at least one of these.
    void staleTemporaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("day file's") << ".20260304.dat.Ab3xZ9.hvtmp" << true;
        QTest::newRow("settings'") << ".hostvigil.ini.000000.hvtmp" << true;
        QTest::newRow("not hidden") << "20260304.dat.Ab3xZ9.hvtmp" << false;
        QTest::newRow("other suffix") << ".20260304.dat.Ab3xZ9.tmp" << false;
        QTest::newRow("short random part") << ".x.Ab3.hvtmp" << false;
        QTest::newRow("stored file") << "20260304.dat" << false;
    }
    void staleTemporaries()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(test::writeFile(dir.filePath(name), "left by a kill"));
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        QVERIFY(test::writeFile(dir.filePath("sub/" + name), "elsewhere"));
        // The same name also lies in sub, so a search that went into subfolders would return 2 for
        // a matching name.
        QCOMPARE(files::removeStaleTemporaries(dir.path()), removed ? 1 : 0);
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
        QVERIFY(QFile::exists(dir.filePath("sub/" + name))); // only the folder given
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "test_fileio.moc"
