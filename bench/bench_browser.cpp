// The browser layer: a page operation on a loaded page, the cold start of a hidden browser to its
// first local page, and the resident memory of the program and its engine processes after sessions
// are opened and closed. Everything talks to a local site on 127.0.0.1.
#include "app/services.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/common.h"
#include "providers/sktobj.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace hv::providers;

namespace {

// Not owned: it points to the mock on main's stack and is set before the benchmarks run.
hv::test::MockSktSite *site = nullptr;

// Resident kilobytes of this process and every process below it (the engine's helpers).
long residentKb(int pid)
{
    // A process that has already exited cannot be opened and adds 0. Pages shared between
    // processes are counted once for each of them, so the sum serves for comparison and is not an
    // exact total.
    long kb = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                kb += line.mid(6).trimmed().split(' ').value(0).toLong();
    // The kernel lists children under the thread that started them, so every thread has to be
    // visited or helpers started from another one would be missed.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        // The list ends with a space, which leaves an empty last piece. Without the check it would
        // be read as process 0.
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    kb += residentKb(child.trimmed().toInt());
    }
    return kb;
}

// Waits by running the event loop, without which the awaited signals could not arrive. The
// condition is tested once more at the end, so one that comes true during the last wait still
// counts. Returns false after ms milliseconds without success.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

void BM_ColdStartToFirstPage(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto host = std::make_unique<hv::browser::TBrowserHost>();
        IBrowserWindow *window = host->CreateWindow();
        bool loaded = false;
        QObject::connect(window, &IBrowserWindow::DocumentComplete, [&loaded] { loaded = true; });
        window->Navigate(site->server().baseUrl() + QStringLiteral("/maintenance.do"));
        if (!waitFor([&] { return loaded; }))
            state.SkipWithError("the page did not load");
        // With manual timing only this value is reported, so the teardown and the pause below do
        // not count. The clock started before the host was created.
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        window->Quit();
        // The host goes while loaded still exists, because the connected lambda holds a reference
        // to it.
        host.reset();
        QTest::qWait(200);
    }
}
// One iteration per repetition shows each of the five starts as a separate figure instead of
// hiding them in one average.
BENCHMARK(BM_ColdStartToFirstPage)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

void BM_PageOperationOnLoadedPage(benchmark::State &state)
{
    hv::browser::TBrowserHost host;
    IBrowserWindow *window = host.CreateWindow();
    bool loaded = false;
    QObject::connect(window, &IBrowserWindow::DocumentComplete, [&loaded] { loaded = true; });
    // Set before navigating, as the mock has to know it when the page is requested. The site is
    // shared, so the setting stays on for later benchmarks.
    site->AlwaysLoggedIn = true;
    window->Navigate(TSKTObj::StartPageUrl());
    if (!waitFor([&] { return loaded; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Found once, outside the loop, so the figure covers only the reading of the element and not
    // the search for the frame.
    const TDocument frame = GetIFrameDocument(TopDocument(window), QStringLiteral("ifr_body"));
    for (auto _ : state) {
        QString html;
        InnerHtmlById(frame, QStringLiteral("gFreeCnt"), html);
        benchmark::DoNotOptimize(html);
    }
    window->Quit();
}
BENCHMARK(BM_PageOperationOnLoadedPage)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_TenSessionsMemory(benchmark::State &state)
{
    hv::browser::TBrowserHost host;
    site->AlwaysLoggedIn = true;
    TSMSTiming timing;
    timing.OffAlertMs = 50;
    // One full session: connect, wait for the alarm, disconnect, then wait until the host has no
    // windows left. The object is destroyed only after that, and the last pause gives the engine
    // time to release memory before it is measured.
    auto session = [&] {
        TSKTObj skt(&host, timing);
        bool ready = false;
        QObject::connect(&skt, &TSMSObj::OnAlarm, [&ready] { ready = true; });
        skt.Connect(site->UserId, QStringLiteral("pw"));
        waitFor([&] { return ready; });
        skt.Disconnect();
        waitFor([&] { return host.Windows().isEmpty(); });
        QTest::qWait(500);
    };
    for (auto _ : state) {
        // The first session brings in what the engine loads once, so that this does not appear as
        // growth over the ten sessions that follow.
        session();
        const long first = residentKb(getpid());
        for (int i = 0; i < 10; ++i)
            session();
        QTest::qWait(1000);
        const long after = residentKb(getpid());
        state.counters["rss_after_first_MB"] = first / 1024.0;
        state.counters["rss_after_ten_MB"] = after / 1024.0;
        // The factor 100.0 makes this a floating-point calculation: from 400000 to 420000
        // kilobytes gives 5.0.
        state.counters["growth_percent"] = 100.0 * (after - first) / first;
    }
}
BENCHMARK(BM_TenSessionsMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept, so the run can also be watched on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hv::test::MockSktSite mock;
    if (!mock.start())
        return 1;
    site = &mock;
    // Starts from the built-in services and redirects the portal and message hosts to the mock.
    // This must be in place before a benchmark asks for a page address.
    hv::Services s = hv::Services::builtIn();
    s.SktPortalHost = mock.hostAndPort();
    s.SktMessageHost = mock.hostAndPort();
    s.SktDomain = QStringLiteral("127.0.0.1");
    s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
    hv::SetServices(s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
