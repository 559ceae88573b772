// Address book of 10,000 contacts and 100 groups: load, save, and names for 1,000 numbers; the
// message history beside a message file of 1 GB.
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/text.h"
#include "messaging/history.h"

#include <sys/resource.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace hv::addressbook;

namespace {

// Measures the address book's file and lookup functions against one shared Book, which is built on
// first use and keeps the same data in a temporary folder and in memory. The load and save
// benchmarks all work in that folder, so a load reads whatever was last written there. The lookup
// benchmarks use only the lists in memory. The history benchmark shares none of this and sets up a
// folder of its own.
constexpr int ContactCount = 10000;
constexpr int GroupCount = 100;

// Builds contact n from n alone, so every run has the same data and lookupNumbers() can work out
// numbers that exist. For n = 42 the id is me00042, the mobile 01000000042 and phone1 0200000042,
// all without hyphens.
TPersonRec contact(int n)
{
    TPersonRec p;
    p.id = QString::asprintf("me%.5d", n);
    p.name = QStringLiteral("홍길동%1").arg(n);
    p.mobile = QString::asprintf("010%.8d", n);
    p.phone1 = QString::asprintf("02%.8d", n);
    p.address = QStringLiteral("서울특별시 중구 세종대로 %1길").arg(n % 300);
    p.email = QStringLiteral("user%1@example.com").arg(n);
    p.created = 45000.5 + n / 1000.0;
    p.info = QStringLiteral("메모");
    p.x = 497000 + n;
    p.y = 1129000 + n;
    p.title = QStringLiteral("과장");
    p.office = QStringLiteral("한빛상사");
    p.homepage = QStringLiteral("http://example.com/%1").arg(n);
    return p;
}

struct Book {
    QTemporaryDir dir;
    TPersonList persons;
    TGroupList groups;

    // Fills the lists first and then writes them out, so folder and memory agree before any
    // benchmark starts.
    Book()
    {
        for (int n = 0; n < ContactCount; ++n)
            persons.append(contact(n));
        for (int g = 1; g <= GroupCount; ++g)
            groups.append({QString::asprintf("gr%.5d", g), QStringLiteral("그룹%1").arg(g)});
        SavePersonFile(dir.path(), persons);
        QStringList groupLines;
        for (const TGroupRec &group : groups) {
            groupLines << group.id + u'|' + group.name;
            QStringList members;
            // Group g takes every hundredth contact from index g - 1: gr00001 gets 0, 100 up to
            // 9900, and gr00100 gets 99, 199 up to 9999. Each contact is therefore in exactly one
            // group. mid(2) drops the "gr" before the number is read.
            for (int n = 0; n < ContactCount / GroupCount; ++n)
                members << persons.at(n * GroupCount + group.id.mid(2).toInt() - 1).id;
            hv::text::writeLines(QDir(BeesFolder(dir.path())).filePath(group.id + QStringLiteral(".dat")),
                                 members);
        }
        hv::text::writeLines(GroupFilePath(dir.path()), groupLines);
    }
};

// A function-local static: the files are made by the first benchmark that asks, ahead of its timed
// loop, and the later ones reuse them.
Book &book()
{
    static Book b;
    return b;
}

void BM_LoadAddressBook(benchmark::State &state)
{
    Book &b = book();
    for (auto _ : state) {
        // New lists in each pass, so a load never starts from the result of the one before.
        TPersonList persons;
        TGroupList groups;
        LoadAddressBook(b.dir.path(), persons, groups);
        benchmark::DoNotOptimize(persons.size());
    }
}
BENCHMARK(BM_LoadAddressBook)->Unit(benchmark::kMillisecond);

// What the address book window's save does: contacts, group list, commit of 100 member files.
void BM_SaveAddressBook(benchmark::State &state)
{
    Book &b = book();
    // Declared outside the loop, so each pass hands the same two lists to SaveAddressBook with
    // whatever an earlier pass left in them.
    TPersonList shared;
    TGroupList sharedGroups;
    for (auto _ : state) {
        // The working copies are prepared anew for each save, and the pause keeps that out of the
        // figure.
        state.PauseTiming();
        OpenWorkingCopies(b.dir.path());
        state.ResumeTiming();
        SaveAddressBook(b.dir.path(), b.persons, b.groups, shared, sharedGroups);
    }
}
BENCHMARK(BM_SaveAddressBook)->Unit(benchmark::kMillisecond);

// The same with every member file changed in the window, so that all of them are written.
void BM_SaveAddressBookAllGroupsChanged(benchmark::State &state)
{
    Book &b = book();
    TPersonList shared;
    TGroupList sharedGroups;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OpenWorkingCopies(b.dir.path());
        // Round 1 gives me90001, round 2 me90002. Contact ids end at me09999, so the added member
        // is never one of the book's contacts, and the id differs from the previous round's.
        const QString extra = QStringLiteral("me9%1").arg(++round % 10000, 4, 10, QChar(u'0'));
        for (const TGroupRec &group : b.groups)
            AddMember(b.dir.path(), group.id, extra);
        state.ResumeTiming();
        SaveAddressBook(b.dir.path(), b.persons, b.groups, shared, sharedGroups);
    }
}
BENCHMARK(BM_SaveAddressBookAllGroupsChanged)->Unit(benchmark::kMillisecond);

void BM_SavePersonFile(benchmark::State &state)
{
    Book &b = book();
    for (auto _ : state)
        SavePersonFile(b.dir.path(), b.persons);
}
BENCHMARK(BM_SavePersonFile)->Unit(benchmark::kMillisecond);

// For i = 3 the mobile form is 010-0000-0021, contact 21 with hyphens that the stored number
// lacks. For i = 4 the landline is 0200000036, contact 36. Both products stay below 10,000, so
// these contacts exist, while no contact has a number starting with 070.
QStringList lookupNumbers()
{
    QStringList numbers;
    for (int i = 0; i < 1000; ++i) // a mix of mobile, landline and unknown numbers, formatted
        numbers << (i % 3 == 0   ? QString::asprintf("010-%.4d-%.4d", (i * 7) / 10000, (i * 7) % 10000)
                    : i % 3 == 1 ? QString::asprintf("02%.8d", i * 9)
                                 : QString::asprintf("070-9%.3d-%.4d", i, i));
    return numbers;
}

void BM_NameForPhone1000(benchmark::State &state)
{
    Book &b = book();
    const QStringList numbers = lookupNumbers();
    // One lookup ahead of the loop, or the first timed pass would also pay for the index.
    NameForPhone(numbers.first(), b.persons); // index built
    for (auto _ : state)
        for (const QString &number : numbers)
            benchmark::DoNotOptimize(NameForPhone(number, b.persons));
}
BENCHMARK(BM_NameForPhone1000)->Unit(benchmark::kMillisecond);

// The first 1,000 lookups after the list changed, index rebuild included.
void BM_NameForPhone1000AfterChange(benchmark::State &state)
{
    Book &b = book();
    const QStringList numbers = lookupNumbers();
    for (auto _ : state) {
        // Deliberately inside the timed part. Without this call the benchmark would measure the
        // same as BM_NameForPhone1000.
        b.persons.changed();
        for (const QString &number : numbers)
            benchmark::DoNotOptimize(NameForPhone(number, b.persons));
    }
}
BENCHMARK(BM_NameForPhone1000AfterChange)->Unit(benchmark::kMillisecond);

// A message file of 1 GB (sparse: a text, then zeros) among ten ordinary entries: reading the
// history keeps 140 bytes of it, and takes no more memory than that.
void BM_ReadHistoryBesideHugeMessage(benchmark::State &state)
{
    QTemporaryDir dir;
    using namespace hv::messaging;
    QDir().mkpath(dir.filePath(HistoryFolderName));
    QStringList index;
    for (int i = 1; i <= 10; ++i) {
        const QString id = QString::asprintf("ca%.5d", i);
        // i % 10 gives the ten entries ten different last digits; entry 10 ends in 0.
        index << id + QStringLiteral("|0|0101234567%1|46000.5").arg(i % 10);
        hv::text::writeLines(HistoryTextPath(dir.path(), HistoryFolderName, id), {QStringLiteral("안녕하세요")});
    }
    hv::text::writeLines(HistoryIndexPath(dir.path(), HistoryFolderName), index);
    // Entry ca00001 already has its text. ReadWrite does not truncate, so growing the file keeps
    // that text at the front.
    QFile huge(HistoryTextPath(dir.path(), HistoryFolderName, QStringLiteral("ca00001")));
    if (!huge.open(QIODevice::ReadWrite) || !huge.resize(qint64(1) << 30)) {
        state.SkipWithError("no sparse file");
        return;
    }
    huge.close();
    const TPersonList persons;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        THistoryList list;
        ReadHistory(dir.path(), HistoryFolderName, list, persons);
        // All ten entries must come back, the one with the huge file included; a reader that
        // dropped it would look fast for the wrong reason.
        if (list.size() != 10)
            state.SkipWithError("wrong history");
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the highest value of the whole process so far, in KiB on Linux. The difference
    // shows only growth beyond any earlier peak; 2048 KiB more would read as 2.
    state.counters["peak_growth_MiB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024;
}
BENCHMARK(BM_ReadHistoryBesideHugeMessage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
