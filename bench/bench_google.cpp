// A Google read of a large account against the local mock: 99,000 contacts with notes (a feed of
// about 62 MB; the store's five-digit ids end at 99,999) downloaded into the scratch folder and
// merged into the address book window's lists.
// Reports the wall time of the download and of the merge, and the process's peak memory.
#include "addressbook/addresssession.h"
#include "addressbook/gbatch.h"
#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"

#include "fakeclock.h"
#include "mockgoogle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace hv;
using namespace hv::addressbook;

namespace {

// Fills a mock server with generated contacts, then signs in, downloads the feed and merges it
// into a session that starts empty. Download and merge are timed one after the other, and the
// merge works from the scratch folder the connection was given. The sign-in steps run in a fixed
// order: set the code, ask for the download, exchange the code. The result is checked as soon as
// the last call returns, so everything has to finish inside those calls.
void BM_GoogleReadLargeAccount(benchmark::State &state)
{
    const int contacts = int(state.range(0));
    test::MockGoogle google(QStringLiteral("hong@gmail.com"));
    if (!google.start()) {
        state.SkipWithError("mock server did not start");
        return;
    }
    const QString notes = QStringLiteral("메모 줄 하나, 이 사람에 대해 적어 둔 것입니다.\n").repeated(5);
    for (int i = 0; i < contacts; ++i) {
        // Six digits, so the cuts below always fit: i = 123 gives 000123 and the number
        // 010-7000-0123. The two parts together hold all six digits, so no two contacts share a
        // number.
        const QString n = QString::number(i).rightJustified(6, u'0');
        google.contacts << test::MockGoogle::Contact{
            QStringLiteral("c%1").arg(n),
            QStringLiteral("<gd:name><gd:fullName>김민수%1</gd:fullName></gd:name>"
                           "<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile'>010-7%2-%3</gd:phoneNumber>"
                           "<gd:email address='w%1@example.kr'/><content type='text'>%4</content>")
                .arg(n, n.left(3), n.right(4), notes)};
    }
    Services services = google.services();
    // Two minutes per request, so that the large feed is not cut off by a timeout.
    services.RequestTimeoutMs = 120000;
    TSettings settings;
    settings.GoogleId = google.account();
    test::FakeClock clock;
    double downloadSeconds = 0, mergeSeconds = 0, feedBytes = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("bees"));
        TScratchFolder scratch(dir.path());
        TAddressSession session(dir.path(), settings, clock, TGeocoder());
        session.open(TPersonList(), TGroupList());
        TGoogleHooks hooks;
        bool done = false;
        // The only place that sets done, so it stays false if the download fails or never ends.
        hooks.downloadComplete = [&] { done = true; };
        hooks.error = [&](const QString &m) { state.SkipWithError(qPrintable(m)); };
        TGoogleConnection connection(scratch.path(), settings, services, clock, hooks);
        QElapsedTimer timer;
        timer.start();
        connection.setAuthorizationCode(google.issueCode());
        connection.EnsureSignedIn(TGoogleConnection::PendingDownload);
        connection.ExchangeCode();
        downloadSeconds = timer.elapsed() / 1000.0;
        // Without a complete download there is nothing to merge, and the merge and feed figures
        // stay 0.
        if (!done)
            break;
        feedBytes = double(google.lastFeedBytes);
        timer.restart();
        QString message;
        MergeGoogleDownload(scratch.path(), session, TGeocoder(), clock, &message);
        mergeSeconds = timer.elapsed() / 1000.0;
        benchmark::DoNotOptimize(session.contacts().size());
    }
    // The peak of the whole process, so it also includes the mock's own list of contacts.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["download_s"] = downloadSeconds;
    state.counters["merge_s"] = mergeSeconds;
    state.counters["feed_MB"] = feedBytes / (1024 * 1024);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_GoogleReadLargeAccount)->Arg(99000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt's networking needs the application object, so it is created before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
