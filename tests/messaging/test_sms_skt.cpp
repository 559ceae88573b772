// The message window end to end: the SK Telecom session in the real browser engine against the
// local carrier site. A message written in the window reaches the site with its recipients, is
// recorded in the history folder, shows in the sent panel, and the next send logs in again.
#include "messaging/sms.h"

#include "addressbook/data.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "messaging/history.h"
#include "messaging/sentpanel.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/sktobj.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace hv;
using namespace hv::messaging;
using namespace hv::providers;

namespace {

constexpr int Wait = 20000; // the engine starts its processes on the first page

// Shortens only the waits named here and leaves the others at their defaults. LoginLimitMs, at
// 8000, is well below Wait, so a login timeout shows up before the test stops waiting.
TSMSTiming quick()
{
    TSMSTiming t;
    t.CaptchaFirstMs = 100;
    t.CaptchaMs = 150;
    t.PostSendMs = 200;
    t.OffAlertMs = 100;
    t.OffAlertPasses = 50;
    t.LoginLimitMs = 8000;
    return t;
}

} // namespace

class TestSmsSkt : public QObject {
    Q_OBJECT

    hv::test::MockSktSite FSite;
    // Built in initTestCase() once the services are set, and destroyed before FSite because it is
    // declared after it.
    std::unique_ptr<browser::TBrowserHost> FHost;

private slots:
    // FSite must be running before its address is put into the services. If it doesn't start,
    // QtTest skips the test below.
    void initTestCase()
    {
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(FSite.start());
        Services s = Services::builtIn();
        // One local site plays both the portal and the message host.
        s.SktPortalHost = FSite.hostAndPort();
        s.SktMessageHost = FSite.hostAndPort();
        s.SktDomain = QStringLiteral("127.0.0.1");
        s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
        SetServices(s);
        FHost = std::make_unique<browser::TBrowserHost>(5000);
        MessageBox::setNeverShow(true);
    }

    void composedMessageReachesSite()
    {
        FSite.AlwaysLoggedIn = true;
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/bees");
        TSettings settings;
        settings.CellPhone = "01055556666";
        // Declared before the window, which therefore goes first; the account and the context only
        // point to it.
        TSKTObj skt(FHost.get(), quick());
        TAccountRec account;
        account.id = FSite.UserId;
        account.password = "secret";
        account.session = &skt;
        // Stores a copy: later changes of state are seen in settings.Accounts[0], not in account.
        settings.Accounts << account;
        addressbook::TPersonList persons;
        addressbook::TGroupList groups;
        addressbook::TPersonRec kim;
        kim.id = "me00001";
        kim.name = "김철수";
        kim.mobile = "01011112222";
        persons.append(kim);

        // Holds pointers to the locals above, so they have to live as long as the window does.
        TSmsContext context;
        context.ProgramFolder = dir.path();
        context.settings = &settings;
        context.sessions = {&skt};
        context.persons = &persons;
        context.groups = &groups;
        context.openAccountSettings = [](int) { return false; };
        context.mainWindowAlive = [] { return true; };
        TFrmSMS window(context);
        window.show();

        window.HandOver("김철수", "01011112222", {});
        // No name this time, and dashes in the number, which must be gone when it reaches the site
        // as 01033334444.
        window.HandOver({}, "010-3333-4444", {});
        auto *memo = window.findChild<QPlainTextEdit *>("MmContent");
        memo->setFocus();
        QTest::keyClicks(memo, "meeting at 3");
        QTest::mouseClick(window.findChild<QToolButton *>("BtnSend"), Qt::LeftButton);

        // Arrival depends on the event loop, so it is polled for up to Wait; the record can then
        // be checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(FSite.Messages.size(), 1, Wait);
        QCOMPARE(FSite.Messages[0].numbers, (QStringList{"01011112222", "01033334444"}));
        QCOMPARE(FSite.Messages[0].text, "meeting at 3");
        // The carrier fixes the callback number: the account's own number.
        QCOMPARE(FSite.Messages[0].callback, FSite.OwnNumber);
        // Completion is reported after the site has the message. The recipients, account state,
        // history and panel are checked only after this text, and so need no further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("문자발송이 완료되었습니다."), Wait);
        QVERIFY(window.Recipients().empty());
        QCOMPARE(settings.Accounts[0].state, 2);
        // The history file of the first send has one entry per recipient, hence 2.
        QCOMPARE(LoadNumberList(NumberListPath(dir.path(), HistoryFolderName, "ca00001")).size(), 2);
        QCOMPARE(window.sentPanel()->Entries().size(), size_t(1));
        QCOMPARE(window.sentPanel()->Entries()[0].name, "김철수");
        // The number was handed over as 01011112222; the table shows it with dashes.
        QCOMPARE(window.findChild<QTableWidget *>("HygPhone")->item(0, 2)->text(), "010-1111-2222");

        // Reuse it; the next send logs in again and reaches the site once more.
        QTest::mouseClick(window.sentPanel()->findChild<QPushButton *>("BtnCopy"), Qt::LeftButton);
        // BtnCopy brings back both recipients, which the finished send had cleared.
        QCOMPARE(window.Recipients().size(), size_t(2));
        QTest::mouseClick(window.findChild<QToolButton *>("BtnSend"), Qt::LeftButton);
        // Must already be 3 when the click returns, so there is no wait here.
        QCOMPARE(settings.Accounts[0].state, 3);
        QTRY_COMPARE_WITH_TIMEOUT(FSite.Messages.size(), 2, Wait);
        // The panel gets its second entry later than the site gets the message, so it has a wait
        // of its own.
        QTRY_COMPARE_WITH_TIMEOUT(window.sentPanel()->Entries().size(), size_t(2), Wait);
        // Index 0 is the newest entry, the second send.
        QCOMPARE(window.sentPanel()->Entries()[0].id, "ca00002");
        // The session and the window still exist here, as they are destroyed only when this
        // function returns.
        for (IBrowserWindow *browser : FHost->Windows())
            browser->Quit();
        CloseProgress();
    }
};

QTEST_MAIN(TestSmsSkt)
#include "test_sms_skt.moc"
