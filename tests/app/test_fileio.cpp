// Whole-file writes on a disk that runs out of space, and the temporaries a kill leaves behind.

#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/data.h"
#include "app/fileio.h"
#include "app/ini.h"
#include "app/translations.h"
#include "monitor/dayfiles.h"
#include "messaging/history.h"
#include "monitor/model.h"
#include "smallfs.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace hv;

namespace {

// Enough room for the short old file that the test stores first, but not for the writers: Big
// alone is 262144 bytes against 32768, eight times the space.
constexpr int FileSystemKilobytes = 32;
const QByteArray Big(256 * 1024, 'x'); // far more than the file system holds

// A writer of the program: stores something large in `folder` and says whether it succeeded.
using Writer = std::function<bool(const QString &folder, QString *error)>;

// Stores 8000 addresses with every status slot filled, so the day file made from it cannot fit in
// the small file system.
monitor::TNetworkModel bigModel()
{
    monitor::TNetworkModel model;
    // Must agree with the file name in the "day file" row: 4 March 2026 gives xls/20260304.dat.
    // With another date the test would look at a file the writer does not replace.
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

// Runs a writer that is expected to succeed, turning the store's exceptions into a message.
template <class F> bool succeeds(F &&write, QString *error)
{
    // Just the two store exceptions become a false result; any other type leaves the function and
    // reaches the test. The text goes through `error` without a null check, so callers must pass a
    // real string.
    try {
        write();
        return true;
    } catch (const addressbook::StoreError &e) {
        *error = e.message();
    } catch (const messaging::HistoryError &e) {
        *error = e.message();
    }
    return false;
}

// Gives the permission bits of a path. When stat fails it answers 07777, a value none of the tests
// expects, so a missing file fails the comparison instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    // st_mode also carries the file type, which the mask drops: a regular file with 0100600 comes
    // back as 0600. Setuid, setgid and sticky bits are kept and would show up in the comparison.
    return st.st_mode & 07777;
}

// Whether another local user (nobody) can open the file for reading: a child that gives up root.
// -1 when this process cannot become another user.
int otherUserCanRead(const QString &path)
{
    // Switching to another user needs root, so an ordinary run stops here without forking.
    if (::geteuid() != 0)
        return -1;
    // Encoded before the fork, so that the child has just system calls left to make.
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: supplementary groups go first, then the group ids, then the user ids,
        // because once the user id is given up the process may no longer change its groups. A
        // group kept from root could let the child read a file that is closed to others. A failed
        // step exits with 3, which the parent tells apart from a refused open.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        // The exit status carries the answer: 0 for opened, 1 for not opened, whatever the reason.
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // inherited from the test.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and the status 3 all mean that nothing was learned,
    // so they give -1 and not "cannot read".
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status) == 0 ? 1 : 0;
}

} // namespace

// Lets QTest keep a Writer in a data column and QFETCH take it out again. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Writer)

class TestFileIo : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a file with a writer that replaces that same file. The two must match, or the
    // check for the old content would look at a file nobody tried to write.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<QString>("file"); // inside the program folder
        QTest::addColumn<Writer>("writer");
        // The explicit Writer is needed because QTest checks the streamed type against the
        // column's type, and a bare lambda has a type of its own.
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
            // The address texts alone come to 2000 × 60 = 120000 characters, several times the 32
            // KiB available. The ids are padded to five digits, so 7 becomes me00007.
            for (int i = 0; i < 2000; ++i) {
                addressbook::TPersonRec person;
                person.id = QStringLiteral("me%1").arg(i, 5, 10, QLatin1Char('0'));
                person.name = QStringLiteral("사람%1").arg(i);
                person.address = QString(60, u'x');
                persons.append(person);
            }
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
        // Declared after `dir`, so it is destroyed first, before `dir` removes the folder that was
        // mounted on.
        test::TSmallFileSystem fs;
        const QString why = fs.mount(dir.path(), FileSystemKilobytes);
        // A non-empty answer is the reason the mount failed. The row is then skipped, since
        // without the small disk the writers would have room and succeed.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = dir.filePath(file);
        const QByteArray old = "[Group]\r\nCount=0\r\n; the old content\r\n";
        // Written after the mount, so the old file lies on the small file system and not in the
        // folder underneath.
        QVERIFY(test::writeFile(path, old));
        QString error;
        QVERIFY(!writer(dir.path(), &error));
        // Checks the reason too, so that a writer failing for something else, such as a missing
        // folder, does not count as a full disk.
        QVERIFY2(error.contains(SystemErrorReason(ENOSPC)), qPrintable(error));
        QCOMPARE(test::readFile(path), old);
        // No temporary copy is left to fill the disk further.
        const QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        // The temporaries' names begin with a dot, so the listing needs QDir::Hidden to see them.
        // It covers the folder of the target itself, for example bees for the contacts.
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
        // Qt reports the rights of the current user beside those of the owner. The process owns
        // the file, so ReadUser and WriteUser appear although setPermissions was not given them.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser);
        QString error;
        // The folder does not exist, and the write must fail with a text instead of creating it.
        QVERIFY(!files::writeAtomic(dir.filePath("missing/f"), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    // Files with secrets or personal data are the operator's alone, whatever the umask and whatever
    // bits an older file had: the settings, their previous copy, the contacts, the groups and
    // their members, the message history and the sender list; their folders too.
    void privateFilesStayPrivate_data()
    {
        QTest::addColumn<QString>("file"); // inside the program folder
        QTest::addColumn<Writer>("writer");
        TSettings s;
        s.CellPhone = QStringLiteral("01012345678");
        QTest::newRow("settings keys") << "hostvigil.ini" << Writer([s](const QString &folder, QString *error) {
            return TSettingsFile(folder).write(s, SettingsPart::CellPhone, error);
        });
        QTest::newRow("settings rewrite")
            << "hostvigil.ini" << Writer([s](const QString &folder, QString *error) {
                   return TSettingsFile(folder).rewrite(s, TNetworkSettings(), error);
               });
        // The source is made inside the writer, so under the test's umask of 0 as well, while the
        // mode checked is that of the copy.
        QTest::newRow("previous settings")
            << "hostvigil.%ini" << Writer([](const QString &folder, QString *error) {
                   return test::writeFile(folder + "/hostvigil.ini", "[SMS]\r\nCount=0\r\n") &&
                          TSettingsFile(folder).keepPrevious(error);
               });
        QTest::newRow("restored settings")
            << "hostvigil.ini" << Writer([](const QString &folder, QString *error) {
                   return test::writeFile(folder + "/hostvigil.%ini", "[SMS]\r\nCount=0\r\n") &&
                          TSettingsFile(folder).restorePrevious(error);
               });
        QTest::newRow("contacts") << "bees/person.dat" << Writer([](const QString &folder, QString *error) {
            addressbook::TPersonList persons;
            persons.append(addressbook::ParsePersonLine(QStringLiteral("me00001|갑|01011112222||||||5||||||")));
            return succeeds([&] { addressbook::SavePersonFile(folder, persons); }, error);
        });
        QTest::newRow("groups") << "bees/group.dat" << Writer([](const QString &folder, QString *error) {
            addressbook::TGroupList groups;
            groups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
            return succeeds([&] { addressbook::SaveAddressBook(folder, {}, groups); }, error);
        });
        QTest::newRow("member file") << "bees/gr00001.dat" << Writer([](const QString &folder, QString *error) {
            addressbook::TGroupList groups;
            groups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
            return succeeds(
                [&] {
                    addressbook::SetMemberships(folder, groups, {QStringLiteral("gr00001")},
                                                QStringLiteral("me00001"));
                },
                error);
        });
        QTest::newRow("working copy") << "bees/gr00001.~dat" << Writer([](const QString &folder, QString *error) {
            return succeeds(
                [&] { addressbook::AddMember(folder, QStringLiteral("gr00001"), QStringLiteral("me00001")); },
                error);
        });
        // One message to two numbers: its index line, its text and its number list.
        const Writer sendMessage = [](const QString &folder, QString *error) {
            // One call produces all three files, so the three rows below share this writer and
            // each looks at a different file.
            return succeeds(
                [&] {
                    messaging::WriteHistory(folder, messaging::HistoryFolderName, QStringLiteral("01011112222"),
                                            QDateTime(QDate(2026, 3, 4), QTime(9, 0)), QStringLiteral("안녕"),
                                            {QStringLiteral("01011112222"), QStringLiteral("01033334444")});
                },
                error);
        };
        QTest::newRow("history index") << "smsout/call.dat" << sendMessage;
        QTest::newRow("message text") << "smsout/ca00001.dat" << sendMessage;
        QTest::newRow("number list") << "smsout/ca00001.lst" << sendMessage;
        QTest::newRow("sender list") << "sent.dat" << Writer([](const QString &folder, QString *error) {
            return succeeds([&] { messaging::AddSender(folder, QStringLiteral("01011112222")); }, error);
        });
    }
    void privateFilesStayPrivate()
    {
        QFETCH(QString, file);
        QFETCH(Writer, writer);
        // The first pass starts with no file, the second with an empty one whose bits are wide
        // open. Each pass gets a fresh folder, so the second cannot profit from the first.
        for (const bool existed : {false, true}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(file);
            const QString folder = QFileInfo(path).absolutePath();
            const mode_t mask = ::umask(0); // the widest a careless desktop could give
            if (existed) {
                QVERIFY(test::writeFile(path, ""));
                // The umask affects just newly created files, so the bits of the existing file and
                // its folder are set explicitly.
                QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            }
            QString error;
            const bool written = writer(dir.path(), &error);
            ::umask(mask);
            QVERIFY2(written, qPrintable(error));
            // Compared as octal text so that a failure shows 644 and not the decimal 420.
            QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
            // Applies to the rows in bees and smsout. For hostvigil.ini or sent.dat the two paths
            // are equal, and the program folder is not expected to be 700.
            if (folder != QDir(dir.path()).absolutePath())
                QCOMPARE(QString::number(modeOf(folder), 8), QStringLiteral("700"));
            // The program folder itself stays open (it holds the program), so the file's own bits
            // must keep another user out.
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
            const int other = otherUserCanRead(path);
            if (other < 0)
                qInfo("no second local user: only the file modes are checked (run as root to check more)");
            else
                QCOMPARE(other, 0);
        }
    }
    // A private write narrows a file that has wider bits and never widens one that has fewer.
    void privateWriteNarrowsNeverWidens_data()
    {
        // A mode of -1 stands for "no file yet". The expected results follow (before & 0700) |
        // 0600: group and other bits go, the owner's read and write are present, and the owner's
        // execute bit survives. So 0755 gives 0700, and 0400 gives 0600.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("new") << -1 << 0600;
        QTest::newRow("readable by all") << 0644 << 0600;
        QTest::newRow("writable by all") << 0666 << 0600;
        QTest::newRow("already private") << 0600 << 0600;
        QTest::newRow("read-only") << 0400 << 0600;
        QTest::newRow("owner only, executable") << 0755 << 0700;
    }
    void privateWriteNarrowsNeverWidens()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        if (before >= 0) {
            QVERIFY(test::writeFile(path, "old"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
        }
        // The umask belongs to the whole process. Both results are stored and checked after it is
        // restored, because a failing QVERIFY returns at once and would leave 0 in force for later
        // tests.
        const mode_t mask = ::umask(0);
        const bool written = files::writeAtomic(path, "new", nullptr, files::Access::Private);
        // Neither level exists yet, so the call has to create both; the mode is checked on the
        // deeper one.
        const bool folderMade = files::ensureFolder(dir.filePath("sub/deeper"), files::Access::Private);
        ::umask(mask);
        QVERIFY(written);
        QCOMPARE(QString::number(modeOf(path), 8), QString::number(after, 8));
        QVERIFY(folderMade);
        QCOMPARE(QString::number(modeOf(dir.filePath("sub/deeper")), 8), QStringLiteral("700"));
        // A shared write keeps what the file had.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // Without an access argument the write is a shared one. Staying at 644 shows that the
        // narrowing above comes from Access::Private and not from replacing the file.
        QVERIFY(files::writeAtomic(path, "shared"));
        QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("644"));
    }

    void killedWriteLeavesTemporaryThatStartRemoves()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("2026.03.04.tmp");
        QVERIFY(test::writeFile(path, "old"));
        // The child is killed in the middle of writing (SIGXFSZ past its file size limit).
        const pid_t child = ::fork();
        // The limit is set after the fork, so it binds the child alone. Writing 262144 bytes
        // passes 4096 and raises SIGXFSZ, whose default action ends the process before writeAtomic
        // can tidy up. If the write returned after all, _exit(0) would make the WIFSIGNALED check
        // fail.
        if (child == 0) {
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            files::writeAtomic(path, Big);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // The untouched target and the unfinished temporary, which is hidden and so needs
        // QDir::Hidden to be counted.
        QCOMPARE(left.size(), 2);
        QCOMPARE(test::readFile(path), QByteArray("old"));
        QCOMPARE(files::removeStaleTemporaries(dir.path()), 1);
        // The target itself ends in .tmp, yet must survive: the clean-up may not go by that
        // suffix.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"2026.03.04.tmp"});
    }
    void staleTemporaries_data()
    {
        // The removed names have a leading dot, a six-character part and the suffix .hvtmp. The
        // next three rows each break one of these conditions, and the last is an ordinary stored
        // file.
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
        QCOMPARE(files::removeStaleTemporaries(dir.path()), removed ? 1 : 0);
        // The count alone would not tell which file went, so the file's presence is checked as
        // well.
        QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
        QVERIFY(QFile::exists(dir.filePath("sub/" + name))); // only the folder given
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileIo)
#include "test_fileio.moc"
