// The account settings window opened from the message window, as the operator opens it, in real
// windows under a window manager (Xvfb with openbox), against the local SK Telecom site: a test
// connection whose login asks for the security text shows the browser, and the operator's own
// wheel, click and keys reach it although the account window is modal. The form the operator has
// scrolled to stays in view, the window is hidden once the text is taken, and the account window
// then takes input again. Closing the account window meanwhile leaves the browser to finish. A
// page's pop-up does not take the keys from the window the operator types in.
#include "app/messagebox.h"
#include "app/resources.h"
#include "app/services.h"
#include "messaging/sms.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/common.h"
#include "providers/env.h"
#include "providers/sktobj.h"
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace hv;
using namespace hv::providers;

namespace {

constexpr int Wait = 20000; // the engine starts its processes on the first page
constexpr int CountColumn = 4;
constexpr int ConnectColumn = 5;

TSMSTiming timing()
{
    TSMSTiming t;
    // The first tick of the security-text wait comes after the operator has reached the form.
    t.CaptchaFirstMs = 6000;
    t.CaptchaMs = 200;
    t.CaptchaTicks = 100;
    t.OffAlertMs = 100;
    t.OffAlertPasses = 50;
    t.LoginLimitMs = 15000;
    return t;
}

QPoint centre(QWidget *widget, const QRect &rect)
{
    return widget->mapToGlobal(rect.center());
}

bool statusSeen(const QSignalSpy &spy, const QString &part)
{
    for (const QList<QVariant> &arguments : spy)
        if (arguments.at(1).toString().contains(part))
            return true;
    return false;
}

} // namespace

class TestAccountWindows : public QObject {
    Q_OBJECT

    hv::test::MockSktSite FSite;
    std::unique_ptr<browser::TBrowserHost> FHost;
    QTemporaryDir FDir;

    // What the operator does in the account window, run inside the window's own modal loop.
    std::function<void(TFrmSMSEnv &)> FInside;
    bool FInsideDone = false;

    struct TRun {
        TSettings settings;
        std::unique_ptr<TSKTObj> session;
        std::unique_ptr<QSignalSpy> statuses; // the session's status texts
        std::unique_ptr<messaging::TFrmSMS> compose;
    };

    void openCompose(TRun &run)
    {
        run.session = std::make_unique<TSKTObj>(FHost.get(), timing());
        run.statuses = std::make_unique<QSignalSpy>(run.session.get(), &TSMSObj::OnStatus);
        TAccountRec account;
        account.type = ProviderSkt;
        account.id = FSite.UserId;
        account.password = QStringLiteral("secret");
        account.session = run.session.get();
        run.settings.Accounts << account;

        messaging::TSmsContext context;
        context.ProgramFolder = FDir.path();
        context.settings = &run.settings;
        context.sessions = {run.session.get()};
        context.mainWindowAlive = [] { return true; };
        // As the main window opens it: owned by the message window, shown modally.
        TSMSObj *session = run.session.get();
        TSettings *settings = &run.settings;
        context.openAccountSettings = [this, &run, session, settings](int tab) {
            TSMSEnvContext env;
            env.ProgramFolder = FDir.path();
            env.Host = FHost.get();
            env.Sessions = {session};
            env.SessionForType = [session](int type) { return type == ProviderSkt ? session : nullptr; };
            LinkMessageWindow(env, run.compose.get());
            TFrmSMSEnv window(env, run.compose.get(), *settings);
            window.SelectTab(tab);
            QTimer::singleShot(0, &window, [this, &window] {
                if (QTest::qWaitForWindowActive(&window) && FInside)
                    FInside(window);
                FInsideDone = true;
                if (window.isVisible())
                    window.reject();
            });
            return window.exec() == QDialog::Accepted;
        };
        run.compose = std::make_unique<messaging::TFrmSMS>(std::move(context));
        run.compose->show();
        run.compose->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(run.compose.get()));
    }

    // The operator's click on 환경설정; returns once the account window has closed again.
    void openAccountWindow(TRun &run, std::function<void(TFrmSMSEnv &)> inside)
    {
        FInside = std::move(inside);
        FInsideDone = false;
        auto *button = run.compose->findChild<QToolButton *>(QStringLiteral("BtnConfigure"));
        QVERIFY(button);
        hv::test::pointerClick(centre(button, button->rect()).x(), centre(button, button->rect()).y());
        QTRY_VERIFY_WITH_TIMEOUT(FInsideDone, 4 * Wait);
    }

    // The operator's click on the account's 접속, until the session shows its browser.
    void clickConnect(TRun &run, TFrmSMSEnv &window)
    {
        QTableWidget *grid = window.HygSMS;
        const QRect cell = grid->visualRect(grid->model()->index(0, ConnectColumn));
        const QPoint at = centre(grid->viewport(), cell);
        hv::test::pointerClick(at.x(), at.y());
        QTRY_VERIFY_WITH_TIMEOUT(shownBrowser(*run.session), Wait);
    }

    static browser::TBrowserWindow *shownBrowser(TSKTObj &session)
    {
        auto *window = static_cast<browser::TBrowserWindow *>(session.Browser());
        return window && window->Visible() ? window : nullptr;
    }

    // The security field's place in the page's view, in the view's pixels (none before it shows).
    static QRect fieldRect(browser::TBrowserWindow *window)
    {
        const TScriptResult r = window->RunScript(
            QStringLiteral("var e = document.getElementById('security');"
                           " e ? (function(b){ return [b.left, b.top, b.width, b.height, innerHeight]; })"
                           "(e.getBoundingClientRect()) : null"),
            false);
        const QVariantList v = r.value.toList();
        if (!r.ok || v.size() != 5)
            return {};
        return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    }

    // Whether the page's keyboard focus is in the field of that id. A view just shown may miss a
    // first click, as it may for a person, who clicks again: the tests click until it is.
    static bool focusedOn(browser::TBrowserWindow *window, const QString &id)
    {
        return window
                   ->RunScript(QStringLiteral("document.activeElement ? document.activeElement.id : ''"),
                               false)
                   .value.toString() == id;
    }

    static bool fieldInUpperHalf(browser::TBrowserWindow *window)
    {
        const QRect field = fieldRect(window);
        return field.isValid() && field.top() >= 0 && field.bottom() < window->View()->height() / 2;
    }

    static bool fieldInView(browser::TBrowserWindow *window)
    {
        const QRect field = fieldRect(window);
        return field.isValid() && field.top() >= 0 && field.bottom() < window->View()->height();
    }

    // What the operator does in the shown browser: the wheel until the field is well in view, a
    // click on it, and (once the wait has had its first tick) the text and Enter.
    void typeSecurityText(TRun &run)
    {
        browser::TBrowserWindow *window = shownBrowser(*run.session);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window->View()->windowHandle()));
        QTRY_VERIFY_WITH_TIMEOUT(fieldRect(window).isValid(), Wait);
        const QPoint middle = window->View()->mapToGlobal(window->View()->rect().center());
        for (int turn = 0; turn < 40 && !fieldInUpperHalf(window); ++turn)
            hv::test::pointerWheel(middle.x(), middle.y(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(fieldInUpperHalf(window), 5000);
        // The page has come to rest.
        QRect field = fieldRect(window);
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(field, fieldRect(window)) == field, 5000);
        const QPoint at = window->View()->mapToGlobal(field.center());
        QTRY_VERIFY_WITH_TIMEOUT(
            (hv::test::pointerClick(at.x(), at.y()), focusedOn(window, QStringLiteral("security"))), Wait);
        QTRY_VERIFY_WITH_TIMEOUT(statusSeen(*run.statuses, QStringLiteral("보안문자 입력 대기중입니다")),
                                 Wait);
        // The first tick of the wait left the form where the operator had put it.
        QVERIFY(fieldInView(window));
        hv::test::keyType(FSite.SecurityText);
        hv::test::keyPress(QStringLiteral("Return"));
    }

private slots:
    void initTestCase()
    {
        if (!hv::test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(FDir.isValid());
        QVERIFY(QDir().mkpath(FDir.filePath("bees")));
        QVERIFY(QDir().mkpath(FDir.filePath("smsout")));
        QVERIFY(FSite.start());
        Services s = Services::builtIn();
        s.SktPortalHost = s.SktMessageHost = FSite.hostAndPort();
        s.SktDomain = QStringLiteral("127.0.0.1");
        s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
        SetServices(s);
        FHost = std::make_unique<browser::TBrowserHost>(5000);
    }

    void init()
    {
        FSite.reset();
        MessageBox::reset();
        MessageBox::setNeverShow(true);
    }

    void cleanup()
    {
        for (IBrowserWindow *window : FHost->Windows())
            window->Quit();
        QTRY_VERIFY(FHost->Windows().isEmpty());
    }

    void securityTextReachesBrowserOverModalWindow()
    {
        TRun run;
        openCompose(run);
        if (QTest::currentTestFailed())
            return;
        openAccountWindow(run, [&](TFrmSMSEnv &window) {
            clickConnect(run, window);
            if (QTest::currentTestFailed())
                return;
            typeSecurityText(run);
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(window.HygSMS->item(0, CountColumn)->text(), QStringLiteral("150"),
                                      Wait);
            QCOMPARE(window.HygSMS->item(0, ConnectColumn)->data(Qt::UserRole).toString(),
                     QStringLiteral("IMAGE_CONNECT"));
            QVERIFY(!shownBrowser(*run.session));
            QCOMPARE(FSite.server().requestsTo(QStringLiteral("/security.do")).size(), 1);

            // The account window takes clicks and keys again.
            const QPoint tab = centre(window.MDTabSet, window.MDTabSet->tabRect(2));
            hv::test::pointerClick(tab.x(), tab.y());
            QTRY_COMPARE(window.MDTabSet->currentIndex(), 2);
            const QPoint field = centre(window.EdGoogle, window.EdGoogle->rect());
            hv::test::pointerClick(field.x(), field.y());
            hv::test::keyType(QStringLiteral("hvmail"));
            QTRY_COMPARE(window.EdGoogle->text(), QStringLiteral("hvmail"));
            hv::test::keyPress(QStringLiteral("Escape"));
            QTRY_VERIFY(!window.isVisible());
        });
        QCOMPARE(run.session->State(), TSMSState::Ready);
        QCOMPARE(run.session->iAvailable(), 150);
    }

    void accountWindowClosedWhileBrowserShown()
    {
        TRun run;
        openCompose(run);
        if (QTest::currentTestFailed())
            return;
        openAccountWindow(run, [&](TFrmSMSEnv &window) {
            clickConnect(run, window);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(QTest::qWaitForWindowActive(shownBrowser(*run.session)->View()));
            // Esc closes the account window wherever the operator presses it.
            hv::test::keyPress(QStringLiteral("Escape"));
            QTRY_VERIFY(!window.isVisible());
        });
        // The browser stays for the text, and the session goes on without the account window.
        QVERIFY(shownBrowser(*run.session));
        typeSecurityText(run);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(run.session->iAvailable(), 150, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(!shownBrowser(*run.session), Wait);
        QCOMPARE(run.session->State(), TSMSState::Ready);
    }

    void pagePopupLeavesKeysWhereTheUserTypes()
    {
        // The page opens a pop-up at the first key typed into its field.
        FSite.server().route(
            QStringLiteral("/typing.html"),
            hv::test::MockReply::ok("<html><body><input id=\"fld\" oninput=\"if (!window.opened) {"
                                    " window.opened = true; window.open('/popup.html', 'notice'); }\">"
                                    "</body></html>",
                                    "text/html"));
        FSite.server().route(QStringLiteral("/popup.html"),
                             hv::test::MockReply::ok("<html><body>공지</body></html>", "text/html"));
        FHost->AllowPopups(QStringLiteral("127.0.0.1"));
        auto *window = static_cast<browser::TBrowserWindow *>(FHost->CreateWindow());
        QSignalSpy loaded(window, &IBrowserWindow::DocumentComplete);
        window->Navigate(FSite.server().baseUrl() + QStringLiteral("/typing.html"));
        window->SetVisible(true);
        window->BringToFront();
        QVERIFY(loaded.wait(Wait));
        QVERIFY(QTest::qWaitForWindowActive(window->View()));
        const QString fieldScript =
            QStringLiteral("(function(b){ return [b.left, b.top, b.width, b.height]; })"
                           "(document.getElementById('fld').getBoundingClientRect())");
        const QVariantList box = window->RunScript(fieldScript, false).value.toList();
        QCOMPARE(box.size(), 4);
        const QPoint at = window->View()->mapToGlobal(
            QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()).center());
        QTRY_VERIFY_WITH_TIMEOUT(
            (hv::test::pointerClick(at.x(), at.y()), focusedOn(window, QStringLiteral("fld"))), Wait);
        hv::test::keyType(QStringLiteral("a"));
        QTRY_VERIFY_WITH_TIMEOUT(FHost->Windows().size() == 2 && FHost->Windows().last()->Visible(), Wait);
        auto *popup = static_cast<browser::TBrowserWindow *>(FHost->Windows().last());
        QVERIFY(QTest::qWaitForWindowExposed(popup->View()->windowHandle()));
        hv::test::keyType(QStringLiteral("bc"));
        QString value;
        QTRY_VERIFY_WITH_TIMEOUT((ReadValueById(TopDocument(window), QStringLiteral("fld"), value), value) ==
                                     QStringLiteral("abc"),
                                 5000);
        FHost->DisallowPopups(QStringLiteral("127.0.0.1"));
    }
};

// The engine's drawing shares one context with the windows (before the application object).
HV_X11_TEST_MAIN_PREPARED(TestAccountWindows, [](QString &) {
    hv::browser::PrepareEngineSharing();
    return true;
})
#include "test_accountwindows.moc"
