// The compose window with 10,000 contacts in 100 groups and 10,000 sent messages: opening it, a
// keystroke in the name search, and recording one sent message.
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/text.h"
#include "messaging/history.h"
#include "messaging/sms.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

using namespace hv;
using namespace hv::addressbook;
using namespace hv::messaging;

namespace {

// With 10,000 contacts dealt over 100 groups, each group file lists 100 members.
constexpr int ContactCount = 10000;
constexpr int GroupCount = 100;
constexpr int HistoryCount = 10000;

// Writes the contacts, groups and sent messages as files into a temporary folder, which is removed
// when this object is destroyed. The benchmarks share one instance through program().
struct Program {
    QTemporaryDir dir;
    TSettings settings;

    Program()
    {
        const QString folder = dir.path();
        QDir().mkpath(folder + "/bees");
        QDir().mkpath(folder + "/smsout");
        TPersonList persons;
        const char *const family[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
        for (int n = 1; n <= ContactCount; ++n) {
            TPersonRec p;
            // The precision in the format pads with zeros, so n = 7 gives me00007. Five digits are
            // just enough for the last contact, 10000.
            p.id = QString::asprintf("me%.5d", n);
            // The last digit of n picks the surname, so each of the ten occurs 1,000 times; n = 10
            // picks index 0.
            p.name = QString::fromUtf8(family[n % 10]) + QStringLiteral("길동%1").arg(n);
            p.mobile = QString::asprintf("010%.8d", n);
            p.created = 45000.5;
            persons.append(p);
        }
        SavePersonFile(folder, persons);
        QStringList groupLines;
        for (int g = 1; g <= GroupCount; ++g) {
            const QString id = QString::asprintf("gr%.5d", g);
            groupLines << id + QStringLiteral("|그룹%1").arg(g);
            QStringList members;
            // Stepping by GroupCount puts each contact in exactly one group: group 1 gets 1, 101,
            // 201 and so on.
            for (int n = g; n <= ContactCount; n += GroupCount)
                members << QString::asprintf("me%.5d", n);
            text::writeLines(MemberFilePath(folder, id, MemberFile::Committed), members);
        }
        text::writeLines(GroupFilePath(folder), groupLines);
        QStringList index;
        for (int n = 1; n <= HistoryCount; ++n) {
            const QString id = QString::asprintf("ca%.5d", n);
            // The last field rises by a tenth per message, so n = 25 gives 45002.5. Such values
            // fit the six significant digits that QString::number keeps by default.
            index << QStringLiteral("%1|0|%2|%3")
                         .arg(id, QString::asprintf("010%.8d", n), QString::number(45000 + n / 10.0));
            text::writeLines(HistoryTextPath(folder, HistoryFolderName, id),
                             {QStringLiteral("안녕하세요 %1번째 문자").arg(n)});
        }
        text::writeLines(HistoryIndexPath(folder, HistoryFolderName), index);
        settings.CellPhone = "01055556666";
    }

    // The context points at the caller's lists and at this object's settings. The callers declare
    // the lists before the window, so the window is destroyed first.
    TSmsContext context(TPersonList &persons, TGroupList &groups)
    {
        TSmsContext c;
        c.ProgramFolder = dir.path();
        c.settings = &settings;
        c.persons = &persons;
        c.groups = &groups;
        c.mainWindowAlive = [] { return true; };
        return c;
    }
};

Program &program()
{
    // Built on the first call. main() makes that call before the benchmarks run, which keeps the
    // file writing out of their times.
    static Program p;
    return p;
}

void BM_OpenComposeWindow(benchmark::State &state)
{
    Program &p = program();
    for (auto _ : state) {
        TPersonList persons;
        TGroupList groups;
        TFrmSMS window(p.context(persons, groups)); // loads the address book and the history
        window.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.Recipients());
    }
}
BENCHMARK(BM_OpenComposeWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NameSearchKeystroke(benchmark::State &state)
{
    Program &p = program();
    TPersonList persons;
    TGroupList groups;
    TFrmSMS window(p.context(persons, groups));
    window.show();
    // The search box is found by its object name, so renaming it in the window breaks this
    // benchmark.
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("EdPeople"));
    edit->setText(QStringLiteral("김길동"));
    for (auto _ : state) {
        // One key: the text grows by a digit and the suggestions are rebuilt (1,000 names match).
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, '1');
        QCoreApplication::processEvents();
        // Putting the text back also changes the edit, so it is kept out of the measured time.
        state.PauseTiming();
        edit->setText(QStringLiteral("김길동"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NameSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_WriteHistoryEntry(benchmark::State &state)
{
    Program &p = program();
    QTemporaryDir copy;
    const QString folder = copy.path();
    QDir().mkpath(folder + "/smsout");
    // Recording goes to a copy of the index, so the shared folder stays as the other benchmarks
    // expect it.
    QFile::copy(HistoryIndexPath(p.dir.path(), HistoryFolderName),
                HistoryIndexPath(folder, HistoryFolderName));
    const QDateTime when = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            WriteHistory(folder, HistoryFolderName, "01012345678", when, "안녕<br>하세요"));
}
BENCHMARK(BM_WriteHistoryEntry)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    program();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
