// The Google connection window in a real X session with a window manager, opened from the address
// book window while that runs modally (as the message window runs it): the sign-in is completed
// by a person's clicks and keys on the edits, 연결 and the page.
#include "addressbook/address.h"
#include "addressbook/navigate.h"
#include "addressbook/signinpage.h"
#include "app/net.h"
#include "app/resources.h"

#include "fakeclock.h"
#include "mockgoogle.h"
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace hv;
using namespace hv::addressbook;
using hv::test::MockGoogle;

namespace {

QPoint centre(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

bool clickOn(const QWidget *w)
{
    const QPoint at = centre(w);
    return test::pointerClick(at.x(), at.y());
}

TFrmNavigate *navigateWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *n = qobject_cast<TFrmNavigate *>(w))
            return n;
    return nullptr;
}

} // namespace

class TestNavigateWindow : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    std::unique_ptr<MockGoogle> FGoogle;
    test::FakeClock FClock;
    TSettings FSettings;
    Services FServices;
    TPersonList FPersons;
    TGroupList FGroups;

    // What a person does, once the address book window runs modally.
    void signInByHand(TFrmAddress &book)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&book));
        QVERIFY(clickOn(book.BtnReadGoogle));
        QTRY_VERIFY_WITH_TIMEOUT(navigateWindow() && navigateWindow()->isVisible(), 10000);
        TFrmNavigate *n = navigateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(n));
        QTRY_VERIFY_WITH_TIMEOUT(n->isActiveWindow(), 5000);
        // The password was never stored: the person types it.
        QVERIFY(clickOn(n->EdGooglePw));
        QTRY_VERIFY_WITH_TIMEOUT(n->EdGooglePw->hasFocus(), 5000);
        QVERIFY(test::keyType(QStringLiteral("pw-typed")));
        QTRY_COMPARE_WITH_TIMEOUT(n->EdGooglePw->text(), QStringLiteral("pw-typed"), 5000);
        QVERIFY(clickOn(n->BtnConnect));
        QTRY_VERIFY_WITH_TIMEOUT(!FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/auth")).isEmpty(),
                                 20000);
        // The page needs one click on its button; the engine may take a moment to draw it.
        auto *page = qobject_cast<TWebSignInPage *>(n->page());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->LocationUrl().contains(QLatin1String("/o/oauth2/auth")), 20000);
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (!FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/approval")).isEmpty())
                break;
            QVERIFY(clickOn(n->WebBrowser));
            QTest::qWait(250);
        }
        QVERIFY(!FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/approval")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(book.BtnWriteGoogle->isEnabled(), 20000);
        QCOMPARE(book.session().contacts().size(), 1);
        QCOMPARE(book.session().contacts().at(0).name, QStringLiteral("김철수"));
        QCOMPARE(FSettings.GooglePw, QStringLiteral("pw-typed"));
        QVERIFY(!n->isVisible());
    }

private slots:
    void initTestCase()
    {
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("bees")));
        FGoogle = std::make_unique<MockGoogle>(QStringLiteral("hong@gmail.com"));
        QVERIFY(FGoogle->start());
        FServices = FGoogle->services();
        SetServices(FServices);
        FGoogle->contacts = {{QStringLiteral("abc1"),
                              QStringLiteral("<gd:name><gd:fullName>김철수</gd:fullName></gd:name>"
                                             "<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile'>"
                                             "010-1111-2222</gd:phoneNumber>")}};
    }
    void cleanupTestCase() { FGoogle.reset(); }

    void theSignInTakesClicksAndKeysWhileTheBookIsModal()
    {
        FSettings.GoogleId = QStringLiteral("hong");
        TAddressContext c;
        c.ProgramFolder = FDir.path();
        c.clock = &FClock;
        c.settings = &FSettings;
        c.persons = &FPersons;
        c.groups = &FGroups;
        c.geocoder = [](const QString &) { return GeoPosition(); };
        TNavigateContext n;
        n.ScratchBase = FDir.path();
        n.services = &FServices;
        n.clock = &FClock;
        n.tokenIntervalMs = 50;
        InstallGoogleSync(c, n);
        TFrmAddress book(std::move(c));
        bool ran = false;
        QTimer::singleShot(0, &book, [&] {
            signInByHand(book);
            ran = true;
            book.reject();
        });
        // The modal run of the message window's 주소록 button.
        QTimer::singleShot(120000, &book, &QDialog::reject); // bound: a blocked window fails, never hangs
        book.exec();
        QVERIFY(ran);
    }
};

HV_X11_TEST_MAIN(TestNavigateWindow)
#include "test_navigatewindow.moc"
