// The address book window on 10,000 contacts in 100 groups (offscreen): opening it, one keystroke
// in the search, saving everything with BtnOk, and the 10,000-row workbook export and import with
// their progress window.
#include "addressbook/address.h"
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "addressbook/xlstransfer.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "app/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace hv;
using namespace hv::addressbook;

namespace {

// The count includes the user's own record at index 0, so ordinary contacts run from 1 to 9999.
// Groups run from 1 to 100, and a contact's group follows from its number, so changing either
// constant changes the size of every member file.
constexpr int ContactCount = 10000;
constexpr int GroupCount = 100;

// contact() takes these in turn by remainder, so with twelve entries contact 13 gets the second
// one and is named "이민13". The common "민" after the surname is what the search benchmark relies
// on.
const QStringList Surnames = {QStringLiteral("김"), QStringLiteral("이"), QStringLiteral("박"),
                              QStringLiteral("최"), QStringLiteral("정"), QStringLiteral("강"),
                              QStringLiteral("조"), QStringLiteral("윤"), QStringLiteral("장"),
                              QStringLiteral("임"), QStringLiteral("한"), QStringLiteral("오")};

// Each field follows from n alone, so every run works on the same data. The zero padding keeps ids
// and numbers at a fixed width: contact 7 becomes "me00007" with mobile "01000000007". A negative
// n would index outside Surnames.
TPersonRec contact(int n)
{
    TPersonRec p;
    p.id = QString::asprintf("me%.5d", n);
    p.name = Surnames[n % Surnames.size()] + QStringLiteral("민%1").arg(n);
    p.mobile = QString::asprintf("010%.8d", n);
    p.phone1 = QString::asprintf("02%.8d", n);
    p.email = QStringLiteral("user%1@example.com").arg(n);
    // Dividing by 1000.0 instead of 1000 keeps the fraction, so each contact gets its own value:
    // 45000.5 for contact 0 and 45002.0 for contact 1500.
    p.created = 45000.5 + n / 1000.0;
    p.info = QStringLiteral("메모");
    p.title = QStringLiteral("과장");
    p.office = QStringLiteral("한빛상사");
    return p;
}

// Holds the same address book twice, as lists in memory and as files in a temporary folder, and
// opens windows on it. The folder is the first member, so it exists before the constructor writes
// to it and is removed after the other members are gone.
struct Book {
    QTemporaryDir dir;
    TSettings settings;
    TPersonList persons;
    TGroupList groups;

    Book()
    {
        settings.SettingsPath = QDir(dir.path()).filePath(QStringLiteral("hostvigil.ini"));
        // The own record borrows the sample fields of contact 0 but has its own id and name, which
        // is why the loop below starts at 1.
        TPersonRec own = contact(0);
        own.id = OwnRecordId;
        own.name = OwnRecordName;
        persons.append(own);
        for (int n = 1; n < ContactCount; ++n)
            persons.append(contact(n));
        QStringList groupLines;
        for (int g = 1; g <= GroupCount; ++g) {
            TGroupRec group{QString::asprintf("gr%.5d", g), QStringLiteral("그룹%1").arg(g)};
            groups.append(group);
            groupLines << group.id + u'|' + group.name;
            QStringList members;
            // Stepping by the group count puts each ordinary contact in exactly one group: group 1
            // gets 1, 101, up to 9901. Group 100 starts at 100 and ends at 9900, so it has 99
            // members while the others have 100.
            for (int n = g; n < ContactCount; n += GroupCount)
                members << QString::asprintf("me%.5d", n);
            text::writeLines(MemberFilePath(dir.path(), group.id, MemberFile::Committed), members);
        }
        text::writeLines(GroupFilePath(dir.path()), groupLines);
        SavePersonFile(dir.path(), persons);
    }

    // The context carries plain pointers to this Book's members, so a window must be destroyed
    // before its Book. The caller owns the window.
    std::unique_ptr<TFrmAddress> open()
    {
        TAddressContext c;
        c.ProgramFolder = dir.path();
        c.settings = &settings;
        c.persons = &persons;
        c.groups = &groups;
        c.documentsFolder = QDir(dir.path()).filePath(QStringLiteral("docs"));
        // Both callbacks are stubs, so no address lookup and no outside program can enter the
        // timings.
        c.geocoder = [](const QString &) { return GeoPosition(); };
        c.openWithShell = [](const QString &) {};
        auto w = std::make_unique<TFrmAddress>(std::move(c));
        w->show();
        // show() leaves events in the queue. Handling them here makes them part of the opening
        // time.
        QCoreApplication::processEvents();
        return w;
    }
};

Book &book()
{
    // Built on the first call, which comes from a benchmark and therefore after main has created
    // QApplication. Each benchmark calls book() ahead of its loop, so the building is not timed.
    // All of them share this one object and its folder.
    static Book b;
    return b;
}

void BM_OpenWindow(benchmark::State &state)
{
    Book &b = book();
    for (auto _ : state) {
        auto w = b.open();
        benchmark::DoNotOptimize(w.get());
        // Destroying the window is kept out of the figure, which covers opening only.
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    Book &b = book();
    auto w = b.open();
    w->EdPeople->setFocus();
    // "민" is in every name: the keystroke that makes "민1" lists over a thousand.
    w->EdPeople->setText(QStringLiteral("민"));
    for (auto _ : state) {
        // sendEvent returns after the handlers have run, so the search work they do directly falls
        // inside the timing. Names containing "민1" belong to 1, 10 to 19, 100 to 199 and 1000 to
        // 1999, which makes 1,111 contacts.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(w->EdPeople, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(w->EdPeople, &release);
        state.PauseTiming();
        // Back to the one-character text, untimed. Otherwise the next round would type "민11" and
        // measure a narrower search.
        w->EdPeople->setText(QStringLiteral("민"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SaveAll(benchmark::State &state)
{
    Book &b = book();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = b.open();
        state.ResumeTiming();
        w->BtnOk->click();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond);

void BM_DeleteAllMarked(benchmark::State &state)
{
    Book &b = book();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = b.open();
        w->CheckAll->click();
        // The answer has to be in place before the click, because nobody is there to press Yes. It
        // is set again in each iteration, as it is meant for the next question only.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        state.ResumeTiming();
        w->BtnDel->click(); // every contact leaves its group: one rewrite per member file
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteAllMarked)->Unit(benchmark::kMillisecond);

void BM_ExportWorkbook(benchmark::State &state)
{
    Book &b = book();
    auto w = b.open();
    for (auto _ : state)
        w->BtnExcel->click();
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond);

void BM_ImportWorkbook(benchmark::State &state)
{
    Book &b = book();
    const QString path = QDir(b.dir.path()).filePath(QStringLiteral("all.xls"));
    // Written once before the loop from the same contacts the window holds, so each row finds its
    // contact by the time it is imported.
    ExportContacts(path, b.persons);
    for (auto _ : state) {
        state.PauseTiming();
        auto w = b.open();
        state.ResumeTiming();
        w->ImportContacts(path); // every row updates its contact
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportWorkbook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QApplication chooses its platform plugin while it is constructed, so the variable must be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Set before the first benchmark, since a modal box would hold up an unattended run.
    MessageBox::setNeverShow(true);
    SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
