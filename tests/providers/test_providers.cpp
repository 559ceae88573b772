// Session logic that needs no page: states, window adoption, the pop-up closer, the dialog
// answerer, the key strokes of typed text, and the sessions made by the settings loader.
#include "app/cipher.h"
#include "app/data.h"
#include "app/services.h"
#include "fakebrowser.h"
#include "providers/chollian.h"
#include "providers/ktobj.h"
#include "providers/offAlert.h"
#include "providers/removeAlert.h"
#include "providers/sessions.h"
#include "providers/sktobj.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::providers;
using hv::test::FakeHost;
using Keys = QList<TSMSObj::TKeyStroke>;
// QFETCH and addColumn carry their values in a QVariant, which needs the list type registered.
Q_DECLARE_METATYPE(Keys)

class TestProviders : public QObject {
    Q_OBJECT

private slots:
    void connectAdoptsWindowOnStartPage();
    void connectStartsHiddenWindowAndDisconnectCloses();
    void takeSentOnlyWhileSending();
    // Qt Test finds the rows by name: popupCloser_data() runs first and fills the table for
    // popupCloser(). Renaming one of the two without the other leaves the test without its rows.
    void popupCloser_data();
    void popupCloser();
    void dialogAnswerer_data();
    void dialogAnswerer();
    void keyStrokes_data();
    void keyStrokes();
    void loaderMakesSessionsAndFillsReferences();
};

void TestProviders::connectAdoptsWindowOnStartPage()
{
    FakeHost host;
    // The unknown window is added first, so a session that simply took the first window would fail
    // here.
    auto *other = host.Add(QStringLiteral("https://example.invalid/"));
    auto *start = host.Add(TSKTObj::StartPageUrl());
    TSKTObj skt(&host);
    QSignalSpy statuses(&skt, &TSMSObj::OnStatus);
    skt.Connect(QStringLiteral("id"), QStringLiteral("pw"));
    QCOMPARE(skt.Browser(), start);
    QCOMPARE(host.All.size(), 2); // no new window
    QVERIFY(!other->IsClosed);    // a window of no known page is left alone
    // One entry exactly: the session loads the start page again although the window already stood
    // there.
    QCOMPARE(start->Navigations, QStringList{TSKTObj::StartPageUrl()});
    QVERIFY(!start->Shown);
    QCOMPARE(statuses.first().at(1).toString(), QStringLiteral("서버에 접속합니다..."));
    QCOMPARE(skt.State(), TSMSState::Login);
    QVERIFY(host.PopupsAllowed(QStringLiteral("*.") + hv::services().SktDomain));
}

void TestProviders::connectStartsHiddenWindowAndDisconnectCloses()
{
    FakeHost host;
    TSKTObj skt(&host);
    QSignalSpy closes(&skt, &TSMSObj::OnClose);
    QSignalSpy errors(&skt, &TSMSObj::OnError);
    skt.Connect(QStringLiteral("id"), QStringLiteral("pw"));
    QCOMPARE(host.All.size(), 1);
    auto *window = host.All.first();
    QCOMPARE(skt.Browser(), window);
    QVERIFY(!window->Shown);
    skt.Disconnect();
    // The saved pointer is used because the session has already dropped its own; this relies on
    // the fake host keeping closed windows alive.
    QVERIFY(window->IsClosed);
    QVERIFY(!skt.Browser());
    QCOMPARE(skt.State(), TSMSState::Idle);
    QCOMPARE(closes.size(), 1);
    QVERIFY(errors.isEmpty());
}

void TestProviders::takeSentOnlyWhileSending()
{
    FakeHost host;
    TKTMobile kt(&host);
    QCOMPARE(kt.ProviderName(), QStringLiteral("KT 올레 모바일"));
    QVERIFY(!kt.TakeSent());
    QCOMPARE(kt.State(), TSMSState::Idle);
    kt.SendFrom({QStringLiteral("0101")}, QStringLiteral("02"), QStringLiteral("x")); // not for KT
    QCOMPARE(kt.State(), TSMSState::Idle);
    kt.Send({QStringLiteral("0101")}, QStringLiteral("x")); // the KT send needs a Ready session
    QCOMPARE(kt.State(), TSMSState::Idle);
    // The base send only marks the state.
    TChollian chollian(&host);
    chollian.Send({QStringLiteral("0101")}, QStringLiteral("x"));
    QCOMPARE(chollian.State(), TSMSState::Sending);
    // TakeSent answers true once per send and in doing so moves Sending to Ready, which is why the
    // second call gives false.
    QVERIFY(chollian.TakeSent());
    QCOMPARE(chollian.State(), TSMSState::Ready);
    QVERIFY(!chollian.TakeSent());
    TKTObj internet(&host);
    QCOMPARE(internet.ProviderName(), QStringLiteral("KT 올레 모바일"));
    QCOMPARE(internet.DisplayName(), QStringLiteral("KT 올레 인터넷"));
}

void TestProviders::popupCloser_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<int>("closed");
    QTest::addColumn<int>("passesLeft");
    // Without a match all ten passes are used: 10 - 10 = 0 left.
    QTest::newRow("none matches: ends after its passes") << QStringList{"http://a/x.html"} << 0 << 0;
    // The first pass closes a window and ends the search, so 10 - 1 = 9 passes remain.
    QTest::newRow("query string after the page") << QStringList{"http://h/p.html?x=1", "http://a/"} << 1 << 9;
    QTest::newRow("two in one pass") << QStringList{"http://h/p.html", "http://h/p.html#2"} << 2 << 9;
}

void TestProviders::popupCloser()
{
    QFETCH(QStringList, urls);
    QFETCH(int, closed);
    QFETCH(int, passesLeft);
    FakeHost host;
    for (const QString &url : urls)
        host.Add(url);
    auto *closer = new TOffAlertThread(&host, QStringLiteral("http://h/p.html"), 1, 10);
    QSignalSpy finished(closer, &TOffAlertThread::Finished);
    // No row expects -1, so a handler that never ran cannot pass.
    int left = -1;
    // The count is read inside the signal, so the test does not need the closer to live on after
    // Finished.
    connect(closer, &TOffAlertThread::Finished, this,
            [&left](TOffAlertThread *t, int) { left = t->PassesLeft(); });
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toInt(), closed);
    QCOMPARE(left, passesLeft);
    QCOMPARE(host.Windows().size(), urls.size() - closed);
}

void TestProviders::dialogAnswerer_data()
{
    QTest::addColumn<bool>("keepSearching");
    // Zero shows the dialog before the finder starts, a positive number shows it after that many
    // searches, and a negative one never.
    QTest::addColumn<int>("showAfterSearches");
    QTest::addColumn<bool>("found");
    QTest::newRow("found at once") << false << 0 << true;
    QTest::newRow("never shows: ten searches") << false << -1 << false;
    QTest::newRow("keeps searching past ten") << true << 14 << true;
}

void TestProviders::dialogAnswerer()
{
    QFETCH(bool, keepSearching);
    QFETCH(int, showAfterSearches);
    QFETCH(bool, found);
    FakeHost host;
    const QString caption = QStringLiteral("웹 페이지의 메시지");
    if (showAfterSearches == 0)
        host.OpenDialogs.append(caption);
    auto *finder = new TFindDialog(&host, caption, keepSearching, 1, 10);
    QSignalSpy finished(finder, &TFindDialog::Finished);
    if (showAfterSearches > 0) {
        // Waiting for 14 searches proves the finder went past its limit of ten before the dialog
        // appears.
        QTRY_VERIFY(host.Searches >= showAfterSearches);
        host.OpenDialogs.append(caption);
    }
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toBool(), found);
    // Where a dialog was shown, the empty list proves that it was answered and not only seen.
    QCOMPARE(host.OpenDialogs.isEmpty(), true);
    // The number of searches is checked only where the limit ends the search; the row that keeps
    // searching may run past 14 before the dialog is noticed.
    if (!found)
        QCOMPARE(host.Searches, 10);
}

void TestProviders::keyStrokes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<Keys>("keys");
    QTest::newRow("plain letters and digits")
        << "a1" << false << Keys{{'A', 0}, {'A', 2}, {'1', 0}, {'1', 2}};
    // Shift goes down and up again around each character and is not held across both, so two
    // characters give 2 x 4 = 8 strokes.
    QTest::newRow("Shift around capitals and symbols")
        << "B!" << false << Keys{{16, 0}, {'B', 0}, {'B', 2}, {16, 2}, {16, 0}, {'1', 0}, {'1', 2}, {16, 2}};
    QTest::newRow("Enter at the end") << "-" << true << Keys{{0xBD, 0}, {0xBD, 2}, {13, 0}, {13, 2}};
    // Such a character is not skipped: it still gives one pair, with the code 0xFF.
    QTest::newRow("a character no key types") << "한" << false << Keys{{0xFF, 0}, {0xFF, 2}};
}

void TestProviders::keyStrokes()
{
    QFETCH(QString, text);
    QFETCH(bool, enter);
    QFETCH(Keys, keys);
    QCOMPARE(TSMSObj::KeyStrokes(text, enter), keys);
}

void TestProviders::loaderMakesSessionsAndFillsReferences()
{
    QTemporaryDir dir;
    const QString ini =
        QStringLiteral("[SMS]\nCount=4\nAccount0=%1\nAccount1=%2\nAccount2=%3\nAccount3=%4\n")
            .arg(hv::EncodeSetting(QStringLiteral("0|skt|pw")), hv::EncodeSetting(QStringLiteral("1|kt|pw")),
                 hv::EncodeSetting(QStringLiteral("2|chol|pw")), hv::EncodeSetting(QStringLiteral("7|x|pw")));
    QVERIFY(hv::test::writeFile(hv::SettingsFilePath(dir.path()), ini.toUtf8()));
    FakeHost host;
    TProviderSessions sessions(&host);
    hv::TSettings settings;
    hv::LoadSettings(dir.path(), settings, &sessions);
    const QList<TSMSObj *> all = sessions.All();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.at(0)->DisplayName(), QStringLiteral("SK 텔레콤"));
    QCOMPARE(all.at(1)->DisplayName(), QStringLiteral("KT 올레 인터넷"));
    QCOMPARE(all.at(2)->DisplayName(), QStringLiteral("KT 올레 모바일"));
    QCOMPARE(all.at(3)->DisplayName(), QStringLiteral("천리안"));
    QCOMPARE(settings.Accounts.size(), 4);
    // The leading number of an account picks the session but is not its index in All(): 1 leads to
    // index 2, 2 to index 3, and the unknown 7 leaves the reference null. The session at index 1
    // belongs to no account here.
    QCOMPARE(settings.Accounts.at(0).session, all.at(0));
    QCOMPARE(settings.Accounts.at(1).session, all.at(2));
    QCOMPARE(settings.Accounts.at(2).session, all.at(3));
    QCOMPARE(settings.Accounts.at(3).session, nullptr);
    // Loading again keeps the same sessions.
    hv::LoadSettings(dir.path(), settings, &sessions);
    // The lists hold pointers, so equality means the very same objects and not just equal names.
    QCOMPARE(sessions.All(), all);
}

// The QTRY macros need an event loop but no display, because the windows here are fakes.
QTEST_GUILESS_MAIN(TestProviders)
#include "test_providers.moc"
