// The program's commands, run as the real executable without a display: options and their
// errors, the day and month reports read back cell by cell, what unreadable settings and a full
// disk leave behind, and real checks in a network namespace with a host that never answers.
#include "app/fileio.h"
#include "app/text.h"
#include "modelfixture.h"
#include "monitor/chartdata.h"
#include "monitor/checkcycle.h"
#include "monitor/checkrequests.h"
#include "monitor/commandline.h"
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "monitor/report.h"
#include "netns.h"
#include "programrun.h"
#include "smallfs.h"
#include "testsupport.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

#include <linux/capability.h>
#include <sys/prctl.h>

using namespace hv::monitor;
using hv::test::GroupSpec;
using hv::test::TProgramFolder;
using hv::test::TRun;

namespace {

// 강남: 역삼 (3 addresses), 삼성 (2); 부산: 서면 (4). Loopback answers in any namespace.
const QList<GroupSpec> Network{
    {QStringLiteral("강남"),
     {{QStringLiteral("역삼"), QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.3")},
      {QStringLiteral("삼성"), QStringLiteral("127.0.2.1"), QStringLiteral("127.0.2.2")}}},
    {QStringLiteral("부산"), {{QStringLiteral("서면"), QStringLiteral("127.0.3.1"), QStringLiteral("127.0.3.4")}}},
};

// The day most tests report on; it has to be one of the days writeMarch() writes and to match the
// "2026.03.05" in their arguments.
const QDate Day(2026, 3, 5);

// March 2026: on the 2nd 127.0.1.1 answers all day; on the 5th 127.0.1.1 at 09:30, 127.0.3.1 at
// 09:30 and 10:30, 127.0.3.2 at 09:30; on the 31st every address at 14:30. No other day.
void writeMarch(const QString &folder)
{
    // A failing QVERIFY leaves just the lambda: the failure is recorded, but the other days are
    // still written.
    const auto write = [&folder](int day, const QByteArray &lines) {
        QVERIFY(hv::test::writeFile(DayFilePath(folder, QDate(2026, 3, day)), lines));
    };
    using hv::test::answeredLine;
    // One address in all 24 slots. Over the 9 addresses that is 24 of 216 slots, 1/9; over the 5
    // of 강남 24 of 120, 0.2; over the 3 of 역삼 24 of 72, 1/3. monthReport() expects these rates, so
    // a change here has to be carried over there.
    write(2, answeredLine(QStringLiteral("127.0.1.1"), {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    // Four answered slots in all: 4/216 is 1/54 for the total, 1/120 for 강남 and 3/96, that is
    // 1/32, for 부산 and its one store 서면.
    write(5, answeredLine(QStringLiteral("127.0.1.1"), {9}) + answeredLine(QStringLiteral("127.0.3.1"), {9, 10}) +
                 answeredLine(QStringLiteral("127.0.3.2"), {9}));
    QByteArray all;
    for (const char *a : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.2.1", "127.0.2.2", "127.0.3.1",
                          "127.0.3.2", "127.0.3.3", "127.0.3.4"})
        all += answeredLine(QString::fromLatin1(a), {14});
    // One slot of 24 for each address, so the rate is 1/24 for the total, the groups and the
    // stores alike.
    write(31, all);
}

// Whether a program started as the tests start the program cannot read `path`.
bool unreadableForThePrograms(const QString &path)
{
    // Tries it with a real child process under the same capability drop as the tested run, because
    // the test's own process may be root and read the file regardless. A cat that does not start
    // or does not end in time counts as "readable", which makes the caller skip.
    QProcess cat;
    cat.setChildProcessModifier(hv::test::dropFileReadingCapabilities);
    cat.start(QStringLiteral("cat"), {path});
    return cat.waitForFinished(10000) && cat.exitStatus() == QProcess::NormalExit && cat.exitCode() != 0;
}

bool isOneErrorLine(const QString &err)
{
    // The single line break must be the last character, so a second line or a message cut off
    // before its end fails.
    return err.startsWith(QStringLiteral("hostvigil: ")) && err.endsWith(u'\n') && err.count(u'\n') == 1;
}

// Every file of the folder with its bytes, to see that a run changed nothing.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // A map sorts by path, so two snapshots compare equal whatever order the folder is walked in.
    // Hidden files are included to catch leftovers; folders are not, so a newly made empty folder
    // goes unnoticed.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The executable itself is left out; the slash keeps other names that merely end in
        // "hostvigil" in the comparison.
        if (!path.endsWith(QStringLiteral("/hostvigil")))
            files.insert(path, hv::test::readFile(path));
    }
    return files;
}

// Both workbooks hold the same sheets with the same cells, kind and text.
void compareWorkbooks(const QString &actualPath, const QString &expectedPath)
{
    // A failed check returns from this function alone; QtTest still marks the calling test as
    // failed.
    hv::xls::WorkbookReader actual, expected;
    QString error;
    QVERIFY2(actual.open(actualPath, &error), qPrintable(error));
    QVERIFY2(expected.open(expectedPath, &error), qPrintable(error));
    QCOMPARE(actual.sheetNames(), expected.sheetNames());
    for (int i = 0; i < expected.sheetCount(); ++i) {
        const auto a = actual.readSheet(i, &error);
        QVERIFY2(a, qPrintable(error));
        const auto e = expected.readSheet(i, &error);
        QVERIFY2(e, qPrintable(error));
        // The used ranges are compared first, so that the loops over the expected range below
        // cannot miss extra cells in the actual sheet.
        QCOMPARE(a->lastUsedRow, e->lastUsedRow);
        QCOMPARE(a->lastUsedColumn, e->lastUsedColumn);
        for (int row = 1; row <= e->lastUsedRow; ++row)
            for (int column = 1; column <= e->lastUsedColumn; ++column) {
                const QString where = QStringLiteral("%1!%2%3").arg(e->name, hv::xls::columnName(column)).arg(row);
                // The text alone would not tell a number 9 from the string "9", so the kind is
                // compared as well.
                QVERIFY2(a->cell(row, column).kind == e->cell(row, column).kind, qPrintable(where));
                QVERIFY2(a->text(row, column) == e->text(row, column), qPrintable(where));
            }
    }
}

} // namespace

// Each test runs the executable in a fresh program folder and judges it from outside: exit code,
// both output streams and the files left behind. QtTest runs the slots in the order they are
// declared, which is what keeps checksInANamespace() last.
class TestCommandLine : public QObject {
    Q_OBJECT

    std::unique_ptr<TProgramFolder> program;

    void makeProgram()
    {
        // The new folder is made before the assignment releases the previous test's one, whose
        // temporary folders go with it.
        program = std::make_unique<TProgramFolder>();
        QVERIFY(program->isValid());
        // Made in advance because tests put day files and older reports in it, and fullDisk()
        // mounts its small disk over it.
        QDir().mkpath(MonitorFolder(program->path()));
        QVERIFY(hv::test::writeNetwork(program->path(), Network));
    }

private slots:
    // Runs before each data row too, so no row sees files of another. When a check in
    // makeProgram() fails, QtTest does not run the test function.
    void init() { makeProgram(); }

    void helpAndVersion_data()
    {
        // The expected texts come from the functions linked into the test, so the rows check that
        // the executable prints exactly these, on standard output and with nothing added.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << HelpText();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << HelpText();
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << VersionText();
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        // Taken before the run and compared after it: asking for help must not create or change a
        // file in the program folder.
        const auto before = snapshot(program->path());
        const TRun run = program->run(arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, printed);
        QCOMPARE(run.err, QString());
        QCOMPARE(snapshot(program->path()), before);
    }

    // Unknown options, malformed dates and odd combinations: one line on standard error, exit
    // 2, and nothing done.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named"); // what the message names
        // Shortens the rows; the tag names the row in the test's output.
        const auto row = [](const char *tag, const QStringList &arguments, const QString &named) {
            QTest::newRow(tag) << arguments << named;
        };
        row("unknown option", {QStringLiteral("--bogus")}, QStringLiteral("--bogus"));
        row("unknown with value", {QStringLiteral("--bogus=1")}, QStringLiteral("--bogus=1"));
        row("stray word", {QStringLiteral("report")}, QStringLiteral("report"));
        row("report without date", {QStringLiteral("--report")}, QStringLiteral("--report"));
        // The date is right but not in the padded form 2026.03.05, so it must be refused rather
        // than corrected.
        row("day not padded", {QStringLiteral("--report"), QStringLiteral("2026.3.5")}, QStringLiteral("2026.3.5"));
        // The form is right but February has no 30th, so the calendar has to be checked as well as
        // the pattern.
        row("no such day", {QStringLiteral("--report"), QStringLiteral("2026.02.30")}, QStringLiteral("2026.02.30"));
        // The value is joined with "=", so the option itself is understood and the message has to
        // name the value.
        row("dashes", {QStringLiteral("--report=2026-03-05")}, QStringLiteral("2026-03-05"));
        row("month 13", {QStringLiteral("--month-report"), QStringLiteral("2026.13")}, QStringLiteral("2026.13"));
        row("month with day", {QStringLiteral("--month-report"), QStringLiteral("2026.03.05")},
            QStringLiteral("2026.03.05"));
        // No single argument is at fault here, so the row looks for a word of the message instead
        // of an argument.
        row("two commands", {QStringLiteral("--check"), QStringLiteral("--report"), QStringLiteral("2026.03.05")},
            QStringLiteral("하나"));
        // The option goes along with --check, as in the timer's service line, and is no command by
        // itself.
        row("scheduled alone", {QStringLiteral("--scheduled")}, QStringLiteral("--scheduled"));
        row("check with value", {QStringLiteral("--check=now")}, QStringLiteral("--check"));
        // -platform is an option for the window; next to a command, which runs without one, it
        // counts as an error.
        row("window option with a command",
            {QStringLiteral("--check"), QStringLiteral("-platform"), QStringLiteral("offscreen")},
            QStringLiteral("-platform"));
        // The window option may stand here, but the word after its value must still be found and
        // named.
        row("stray word after a window option",
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("report")},
            QStringLiteral("report"));
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const auto before = snapshot(program->path());
        const TRun run = program->run(arguments);
        // The cast gives both sides one type, which QCOMPARE needs.
        QCOMPARE(run.exitCode, int(ExitUsage));
        // Standard output stays empty so that a script reading it does not take an error for a
        // result.
        QCOMPARE(run.out, QString());
        QVERIFY2(isOneErrorLine(run.err), qPrintable(run.err));
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
        QCOMPARE(snapshot(program->path()), before);
    }

    // The day report from the day file is the workbook "저장" writes of that day.
    void dayReport()
    {
        writeMarch(program->path());
        const QString path = ReportFilePath(program->path(), Day);
        // The run has to replace a report that is already there; these bytes are no workbook, so
        // if they stayed, opening the file below would fail.
        QVERIFY(hv::test::writeFile(path, "an older report"));
        const TRun run = program->run({QStringLiteral("--report"), QStringLiteral("2026.03.05")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The printed line is the path of the workbook alone, ready for a script to use.
        QCOMPARE(run.out, path + u'\n');

        // The expected workbook is made in the test's own process from the same day files, through
        // the model and WriteDayReport().
        TNetworkModel model;
        model.setDay(Day);
        QVERIFY(BuildModel(model, program->path()).ok);
        const QString expected = program->filePath(QStringLiteral("expected.xls"));
        QVERIFY(WriteDayReport(model, DayLabel(Day), expected));
        compareWorkbooks(path, expected);

        // And what that day was: 9 addresses, 3 of them answering at 09:30.
        hv::xls::WorkbookReader reader;
        // The comparison above would not notice a mistake both workbooks share, so a few cells are
        // also checked against figures counted by hand.
        QVERIFY(reader.open(path));
        const auto total = reader.readSheet(0);
        QVERIFY(total);
        QCOMPARE(total->text(1, 1), QStringLiteral("   2026년 3월 5일  "));
        QCOMPARE(total->text(4, 2), QStringLiteral("9"));
        QCOMPARE(total->text(15, 2), QStringLiteral("3"));
        // 3 of 9 is 0.333..., and the cell holds it rounded to two decimals. QCOMPARE allows
        // doubles only a tiny relative difference, so an unrounded rate would fail.
        QCOMPARE(total->cell(15, 3).number, 0.33);
    }

    // The month report: a row per day with the day rates the month chart draws, empty days
    // without a record, the average of the recorded days, a sheet per tab.
    void monthReport()
    {
        // The recorded days are the 2nd, the 5th and the 31st; the other 28 have no file.
        writeMarch(program->path());
        const TRun run = program->run({QStringLiteral("--month-report"), QStringLiteral("2026.03")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QString path = MonthReportFilePath(program->path(), 2026, 3);
        QCOMPARE(run.out, path + u'\n');
        QVERIFY(path.endsWith(QStringLiteral("/xls/2026.03.xls")));

        // Worked out by hand from the day files (entity: 1 total, 2 강남, 3 부산, 4 역삼, 5 삼성, 6 서면).
        const QMap<int, QList<double>> byDay{
            {2, {1.0 / 9, 0.2, 0, 1.0 / 3, 0, 0}},
            {5, {1.0 / 54, 1.0 / 120, 1.0 / 32, 1.0 / 72, 0, 1.0 / 32}},
            {31, {1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24, 1.0 / 24}},
        };
        // One list for each sheet: the first sheet has the total and the groups, then each group
        // has a sheet with itself and its stores. The names are the column headings from column 2
        // on.
        const QList<QStringList> sheets{{QStringLiteral("전체"), QStringLiteral("강남"), QStringLiteral("부산")},
                                        {QStringLiteral("강남"), QStringLiteral("역삼"), QStringLiteral("삼성")},
                                        {QStringLiteral("부산"), QStringLiteral("서면")}};
        // Positions in the byDay lists, counted from 0, in the same shape as the sheets list: {1,
        // 3, 4} is 강남, 역삼 and 삼성. A change to one of the two lists needs the same change in the
        // other.
        const QList<QList<int>> columns{{0, 1, 2}, {1, 3, 4}, {2, 5}};

        // What the month chart draws for the same folder.
        TNetworkModel model;
        model.setDay(QDate(2026, 3, 1));
        QVERIFY(BuildModel(model, program->path()).ok);
        const TChartData chart = MonthChart(model, 3);

        hv::xls::WorkbookReader reader;
        QString error;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.sheetNames(), (QStringList{QStringLiteral("전체"), QStringLiteral("강남"), QStringLiteral("부산")}));
        for (int s = 0; s < sheets.size(); ++s) {
            const auto sheet = reader.readSheet(s, &error);
            QVERIFY2(sheet, qPrintable(error));
            // Three heading rows, 31 days and the average make 35 rows.
            QCOMPARE(sheet->lastUsedRow, 35);
            // The extra column is the first one, with the days.
            QCOMPARE(sheet->lastUsedColumn, int(sheets[s].size()) + 1);
            QCOMPARE(sheet->text(1, 1), QStringLiteral("2026년 3월 PC 가동률"));
            QCOMPARE(sheet->text(2, 1), QStringLiteral("일"));
            QCOMPARE(sheet->text(35, 1), QStringLiteral("평균"));
            for (int k = 0; k < sheets[s].size(); ++k) {
                const int column = k + 2;
                const int entity = columns[s][k];
                QCOMPARE(sheet->text(2, column), sheets[s][k]);
                QCOMPARE(sheet->text(3, column), QStringLiteral("가동률"));
                double sum = 0;
                for (int d = 1; d <= 31; ++d) {
                    // Day 1 stands in row 4 and day 31 in row 34, just above the average.
                    const int row = 3 + d;
                    const QString where = QStringLiteral("%1 day %2").arg(sheets[s][k]).arg(d);
                    QCOMPARE(sheet->text(row, 1), QStringLiteral("%1일").arg(d));
                    const hv::xls::ReadCell cell = sheet->cell(row, column);
                    if (!byDay.contains(d)) {
                        // A day without a file must stay empty: a 0 would read as a day on which
                        // no address answered.
                        QVERIFY2(cell.kind == hv::xls::CellKind::Empty, qPrintable(where));
                        continue;
                    }
                    // A recorded day is a number even when the rate is 0, as for 삼성 on the 2nd.
                    QVERIFY2(cell.kind == hv::xls::CellKind::Number, qPrintable(where));
                    const double rate = byDay[d][entity];
                    QVERIFY2(qAbs(cell.number - rate) < 1e-12, qPrintable(where + QString::number(cell.number)));
                    // The chart's series begin with the first group, so entity 1 is series 0, and
                    // day d is point d - 1. The chart holds percent while the sheet holds
                    // fractions, hence the factor 100.
                    if (entity > 0) // the chart has no line for the total
                        QVERIFY2(qAbs(cell.number * 100 - chart.series[entity - 1][d - 1].y()) < 1e-9,
                                 qPrintable(where));
                    sum += rate;
                }
                // Divided by the three recorded days, not by 31. For 삼성 the rates are 0, 0 and
                // 1/24, which gives an average of 1/72.
                QVERIFY(qAbs(sheet->cell(35, column).number - sum / 3) < 1e-12);
            }
        }
    }

    // Nothing to report from: exit 1 with the reason, and no workbook.
    void nothingRecorded_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The 6th lies between recorded days, and the whole of April is without a file: neither
        // may borrow from its neighbours.
        QTest::newRow("day") << QStringList{QStringLiteral("--report"), QStringLiteral("2026.03.06")};
        QTest::newRow("month") << QStringList{QStringLiteral("--month-report"), QStringLiteral("2026.04")};
    }
    void nothingRecorded()
    {
        QFETCH(QStringList, arguments);
        writeMarch(program->path());
        const auto before = snapshot(program->path());
        const TRun run = program->run(arguments);
        QCOMPARE(run.exitCode, int(ExitFailed));
        // The missing record has to be given as the reason, so a failure of another kind does not
        // pass.
        QVERIFY2(isOneErrorLine(run.err) && run.err.contains(QStringLiteral("기록이 없습니다")), qPrintable(run.err));
        QCOMPARE(snapshot(program->path()), before);
    }

    // A settings file that cannot be read: every command stops with exit 1 and writes nothing.
    void unreadableSettings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("check") << QStringList{QStringLiteral("--check")};
        QTest::newRow("report") << QStringList{QStringLiteral("--report"), QStringLiteral("2026.03.05")};
        QTest::newRow("month") << QStringList{QStringLiteral("--month-report"), QStringLiteral("2026.03")};
    }
    void unreadableSettings()
    {
        QFETCH(QStringList, arguments);
        writeMarch(program->path());
        // An older report lies at the path the day report would write, so the snapshot also shows
        // that it is not emptied or removed before the settings are read.
        QVERIFY(hv::test::writeFile(ReportFilePath(program->path(), Day), "an older report"));
        const QString settings = hv::SettingsFilePath(program->path());
        // Taken while the settings can still be read; without permissions the test might not get
        // the bytes itself.
        const auto before = snapshot(program->path());
        QFile::setPermissions(settings, QFileDevice::Permissions());
        // Checked under the same conditions as the run below. Where permissions have no effect the
        // test would prove nothing, so the file is restored and the test skipped.
        if (!unreadableForThePrograms(settings)) {
            QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("a file without permissions stays readable here");
        }
        // The capability drop makes the run of a root user meet the missing permission like anyone
        // else's. The default waiting time is spelled out just to reach the last parameter.
        const TRun run = program->run(arguments, 60000, hv::test::dropFileReadingCapabilities);
        // Restored before the checks, because a failed check returns at once and the snapshot at
        // the end has to read the file again.
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(run.exitCode, int(ExitFailed));
        QVERIFY2(isOneErrorLine(run.err), qPrintable(run.err));
        // The message must name the settings file, so that the user knows what to repair.
        QVERIFY2(run.err.contains(QStringLiteral("hostvigil.ini")), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QCOMPARE(snapshot(program->path()), before);
    }

    // A day file that exists but cannot be read: the reports stop with exit 1 and name it,
    // rather than showing the day as empty.
    void unreadableDayFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Both rows meet the same unreadable file. The month has two other recorded days that can
        // be read, and must stop all the same instead of averaging over those.
        QTest::newRow("report") << QStringList{QStringLiteral("--report"), QStringLiteral("2026.03.05")};
        QTest::newRow("month") << QStringList{QStringLiteral("--month-report"), QStringLiteral("2026.03")};
    }
    void unreadableDayFile()
    {
        QFETCH(QStringList, arguments);
        writeMarch(program->path());
        const QString day = DayFilePath(program->path(), Day);
        const auto before = snapshot(program->path());
        // Comes before the permissions are taken away, so that the state the run meets is set by
        // the next line.
        hv::files::setReadOnly(day, false);
        QFile::setPermissions(day, QFileDevice::Permissions());
        if (!unreadableForThePrograms(day)) {
            QFile::setPermissions(day, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("a file without permissions stays readable here");
        }
        const TRun run = program->run(arguments, 60000, hv::test::dropFileReadingCapabilities);
        QFile::setPermissions(day, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(run.exitCode, int(ExitFailed));
        // This is the name of the day file itself, in the same form as the date on the command
        // line.
        QVERIFY2(isOneErrorLine(run.err) && run.err.contains(QStringLiteral("2026.03.05.tmp")), qPrintable(run.err));
        QCOMPARE(snapshot(program->path()), before);
    }

    // The disk is full: the check and the report end with exit 1 and the reason, and the files
    // written before stay as they were.
    void fullDisk_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        // The two commands word their failure differently, so each row brings the text it has to
        // find.
        QTest::newRow("check") << QStringList{QStringLiteral("--check")} << QStringLiteral("저장하지 못하였습니다");
        QTest::newRow("report") << QStringList{QStringLiteral("--report"), QStringLiteral("2026.03.05")}
                                << QStringLiteral("저장하지 못했습니다");
    }
    void fullDisk()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        hv::test::TSmallFileSystem disk;
        const QString xls = MonitorFolder(program->path());
        // The small disk covers just the folder of day files and reports; the executable and the
        // settings stay on the ordinary one. mount() gives an empty text when it worked and
        // otherwise the reason, which is passed on as the reason for skipping.
        const QString why = disk.mount(xls, 256);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Has to come after the mount, since files written earlier would be hidden beneath it.
        writeMarch(program->path());
        const QDate today = QDate::currentDate();
        // The check stores its result in today's file, so that file is given earlier content which
        // a failed save must not damage.
        QVERIFY(hv::test::writeFile(DayFilePath(program->path(), today), "127.0.1.1=1|1|1\r\n"));
        QVERIFY(hv::test::writeFile(ReportFilePath(program->path(), Day), "an older report"));
        // Whatever room is left goes.
        QFile filler(xls + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so a full disk may first show in flush(); the loop ends when
        // either call fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // Closed before the snapshot, so that the filler has its final size there and in the
        // comparison at the end.
        filler.close();
        const auto before = snapshot(program->path());

        const TRun run = program->run(arguments);
        QCOMPARE(run.exitCode, int(ExitFailed));
        QVERIFY2(isOneErrorLine(run.err) && run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(snapshot(program->path()), before);
    }

    // The timer's units as the install script writes them, and gone again after --remove.
    void installTimer()
    {
        QTemporaryDir config;
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the units to a temporary folder instead of the configuration of the user who runs
        // the tests.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        script.setProcessEnvironment(env);
        const QString path = QStringLiteral(HV_SOURCE_DIR "/scripts/install-timer");
        // The program's path is given explicitly, and --no-start is passed here and on removal
        // because this test looks at the unit files, not at a running timer.
        script.start(QStringLiteral("bash"), {path, QStringLiteral("--program"), program->executable(), QStringLiteral("--no-start")});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        const QString units = config.filePath(QStringLiteral("systemd/user"));
        const QString service = QString::fromUtf8(hv::test::readFile(units + QStringLiteral("/hostvigil-check.service")));
        const QString timer = QString::fromUtf8(hv::test::readFile(units + QStringLiteral("/hostvigil-check.timer")));
        // The line breaks around the text make it match a whole line, so further arguments after
        // --scheduled would fail.
        QVERIFY2(service.contains(QStringLiteral("\nExecStart=%1 --check --scheduled\n").arg(program->executable())),
                 qPrintable(service));
        QVERIFY(service.contains(QStringLiteral("\nType=oneshot\n")));
        // Once an hour at half past, the minute the program's own checks carry in their messages.
        QVERIFY(timer.contains(QStringLiteral("\nOnCalendar=*-*-* *:30:00\n")));
        // With this setting systemd makes up for a run that was missed while the timer was
        // inactive, for example when the machine was off.
        QVERIFY(timer.contains(QStringLiteral("\nPersistent=true\n")));
        QVERIFY(timer.contains(QStringLiteral("\nWantedBy=timers.target\n")));
        // systemd's own checker reads the units too where it is installed; without it the text
        // checks above have to do.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (!analyze.isEmpty()) {
            QProcess verify;
            // The units are named with "./", so the checker takes the files in this folder and not
            // installed units of the same name.
            verify.setWorkingDirectory(units);
            verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("./hostvigil-check.timer"),
                                   QStringLiteral("./hostvigil-check.service")});
            QVERIFY(verify.waitForFinished(30000));
            QVERIFY2(verify.exitCode() == 0, verify.readAllStandardError().constData());
        }

        // The same process object keeps its environment, so the removal looks in the same
        // temporary folder.
        script.start(QStringLiteral("bash"), {path, QStringLiteral("--remove"), QStringLiteral("--no-start")});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        QVERIFY(QDir(units).entryList(QDir::Files).isEmpty());
    }

    // Real checks in a namespace of the test's own: loopback answers, 198.18.0.x never does.
    // (Last: the test's thread stays in the namespace.)
    void checksInANamespace()
    {
        // An empty text means the thread is now in the new namespace; otherwise the text is the
        // reason for skipping, for example where such namespaces may not be made.
        const QString why = hv::test::enterOwnNetworkNamespace();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // The address range lies on a virtual link with nobody behind it. ARP is off so that no
        // address lookup can fail and report the host as unreachable: the requests simply get no
        // answer. Each step is passed to the ip program without its first word, and a step that
        // fails skips the test.
        for (const QString &step : {QStringLiteral("ip link add silent0 type veth peer name silent1"),
                                    QStringLiteral("ip link set silent0 arp off"),
                                    QStringLiteral("ip addr add 198.18.0.254/24 dev silent0"),
                                    QStringLiteral("ip link set silent0 up")})
            if (QProcess::execute(QStringLiteral("ip"), step.split(u' ').mid(1)) != 0)
                QSKIP(qPrintable(QStringLiteral("cannot make the silent host: ") + step));
        // Replaces the network of makeProgram() with one group of five addresses, three on
        // loopback and two on the silent link.
        QVERIFY(hv::test::writeNetwork(
            program->path(),
            {{QStringLiteral("본점"),
              {{QStringLiteral("응답"), QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.3")},
               {QStringLiteral("무응답"), QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.2")}}}}));
        QVERIFY(hv::test::writeFile(program->filePath(QStringLiteral("services.ini")),
                                    "[Monitor]\r\nProbeTimeoutMs=1000\r\n"));
        // Tab-separated lines for the total, the group and the two stores. With a single group the
        // total and the group agree: 3 of 5 is 60%.
        const QStringList figures{QStringLiteral("전체\t3/5\t60%"), QStringLiteral("본점\t3/5\t60%"),
                                  QStringLiteral("[본점] 응답\t3/3\t100%"), QStringLiteral("[본점] 무응답\t0/2\t0%")};
        // The message carries the hour of the check, which may turn while the program runs, so the
        // hour before the run and the one after it are both accepted. A check started at 09:59 may
        // print 09시 30분 or 10시 30분.
        const auto expectOutput = [&figures](const QString &out, int hourBefore, int hourAfter) {
            QStringList lines = out.split(u'\n');
            // The output ends with a line break, so the last piece of the split has to be empty.
            QCOMPARE(lines.takeLast(), QString());
            QVERIFY2(lines.value(0) == QStringLiteral("%1시 30분 검사를 완료하였습니다.")
                                           .arg(hourBefore, 2, 10, QLatin1Char('0')) ||
                         lines.value(0) == QStringLiteral("%1시 30분 검사를 완료하였습니다.")
                                               .arg(hourAfter, 2, 10, QLatin1Char('0')),
                     qPrintable(out));
            // Everything after the first line is compared as a whole, so an extra or missing line
            // fails as well.
            QCOMPARE(lines.mid(1), figures);
        };

        // One check: one request to each answering host, two to each silent one.
        long long echoes = hv::test::echoRequestsSent();
        int hourBefore = QTime::currentTime().hour();
        TRun run = program->run({QStringLiteral("--check")});
        int hourAfter = QTime::currentTime().hour();
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        expectOutput(run.out, hourBefore, hourAfter);
        // 7 requests: the three loopback addresses answer the first one, while the two silent ones
        // are asked a second time before they count as not answering.
        QCOMPARE(hv::test::echoRequestsSent() - echoes, 3 + 2 * 2);
        // The day file holds the slot, the year file the day.
        const QDate today = QDate::currentDate();
        TDayFile day;
        QVERIFY(day.load(DayFilePath(program->path(), today)));
        // The hour is taken from the printed message, not from the clock, so it names the slot the
        // program really used: "14시 30분" gives slot 14.
        const int slot = run.out.left(2).toInt();
        for (const char *address : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "198.18.0.1", "198.18.0.2"}) {
            const auto values = day.values(QByteArray(address));
            QVERIFY(values);
            // Silent addresses must be stored as not answering, which differs from a slot that was
            // never checked.
            QCOMPARE(int(ParseStatuses(*values)[size_t(slot)]),
                     int(QByteArray(address).startsWith("127") ? StatusAnswered : StatusNotAnswered));
        }
        QVERIFY(QFile::exists(YearFilePath(program->path(), today.year())));

        // Two commands at once: the second waits for the first one's check and prints its result.
        echoes = hv::test::echoRequestsSent();
        hourBefore = QTime::currentTime().hour();
        QProcess first, second;
        program->start(first, {QStringLiteral("--check")});
        // The second command may start only once the first has put its socket in the runtime
        // folder; started earlier, it could become the one that checks.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program->runtimeFolder() + QStringLiteral("/hostvigil.socket")),
                                 10000);
        program->start(second, {QStringLiteral("--check")});
        // While the test waits for the first process the second keeps running; its output is read
        // when its own turn comes.
        const TRun one = TProgramFolder::finish(first), two = TProgramFolder::finish(second);
        hourAfter = QTime::currentTime().hour();
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(two.exitCode, 0);
        expectOutput(one.out, hourBefore, hourAfter);
        // Equal down to the hour in the first line, as the second command prints the first one's
        // result.
        QCOMPARE(two.out, one.out);
        // Again 7 and not 14: the second command sent no requests of its own.
        QCOMPARE(hv::test::echoRequestsSent() - echoes, 3 + 2 * 2);

        // ICMP not permitted: the check runs, every address counts as not answering, exit 3.
        QVERIFY(hv::test::writeIPv4Sysctl("ping_group_range", "1 0"));
        run = program->run({QStringLiteral("--check")}, 60000, [] {
            ::prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0);
        });
        // Opened again for all groups before the checks, since a failed check returns at once.
        QVERIFY(hv::test::writeIPv4Sysctl("ping_group_range", "0 2147483647"));
        QCOMPARE(run.exitCode, int(ExitNoIcmp));
        // The message has to name the kernel setting that decides about the permission.
        QVERIFY2(isOneErrorLine(run.err) && run.err.contains(QStringLiteral("ping_group_range")), qPrintable(run.err));
        // The figures are still printed on standard output, and even the loopback addresses count
        // as not answering.
        QVERIFY(run.out.contains(QStringLiteral("전체\t0/5\t0%")));
    }
};

// Runs the tests with a QCoreApplication, so the test needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
