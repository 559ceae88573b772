// The message window end to end, once for each carrier: its session in the real browser engine
// against the local carrier site. A message written in the window reaches the site with its
// recipients, is recorded in the history folder, shows in the sent panel, and the next send logs
// in again.
#include "messaging/sms.h"

#include "addressbook/data.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "messaging/history.h"
#include "messaging/sentpanel.h"
#include "mockchollian.h"
#include "mockktsite.h"
#include "mocksktsite.h"
#include "providers/browser.h"
#include "providers/chollian.h"
#include "providers/ktobj.h"
#include "providers/sktobj.h"
#include "typing.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace hv;
using namespace hv::messaging;
using namespace hv::providers;

namespace {

constexpr int Wait = 20000; // the engine starts its processes on the first page

// Starts from the defaults of TSMSTiming, so a field not set here keeps its normal value.
// LoginLimitMs, at 15000, stays below Wait, at 20000: a login that runs out of time does so before
// the test gives up waiting.
TSMSTiming quick()
{
    TSMSTiming t;
    t.CaptchaFirstMs = 100;
    t.CaptchaMs = 150;
    t.TypeKeyMs = 40;
    t.TypeMonitorMs = 20;
    t.PollMs = 200;
    t.EmptyPageMs = 200;
    t.RetryReadMs = 200;
    t.PollTicks = 80;
    t.PostSendMs = 200;
    t.PopupTicks = 30;
    t.FindDialogMs = 100;
    t.FindDialogTries = 40;
    t.OffAlertMs = 100;
    t.OffAlertPasses = 50;
    t.LoginLimitMs = 15000;
    return t;
}

// A message as one of the sites recorded it; `from` is the number it shows as the sender's.
struct TArrived {
    QStringList numbers;
    QString text;
    QString from;
};

// The sites name the sender's field differently, so the caller passes a pointer to that member and
// message.*from reads it from each record. The site type only needs a Messages list whose records
// have numbers and text. The result is a copy that doesn't follow later arrivals.
template <class Site, class From> QList<TArrived> arrivedAt(const Site &site, From from)
{
    QList<TArrived> list;
    for (const auto &message : site.Messages)
        list.append({message.numbers, message.text, message.*from});
    return list;
}

} // namespace

class TestSmsProviders : public QObject {
    Q_OBJECT

    hv::test::MockSktSite FSkt;
    hv::test::MockKtSite FKt;
    hv::test::MockChollianSite FChollian;
    // Null until initTestCase() builds it, then shared by all rows. Being declared after the
    // sites, it is destroyed before them.
    std::unique_ptr<browser::TBrowserHost> FHost;

    // Converts the records anew on each call, which lets the QTRY macros poll it. A type that is
    // neither SKT nor KT mobile is read from the Chollian site.
    QList<TArrived> arrived(int type) const
    {
        if (type == ProviderSkt)
            return arrivedAt(FSkt, &hv::test::MockSktSite::Sent::callback);
        if (type == ProviderKtMobile)
            return arrivedAt(FKt, &hv::test::MockKtSite::Sent::sender);
        return arrivedAt(FChollian, &hv::test::MockChollianSite::Sent::callback);
    }

private slots:
    // The sites are started first, because their addresses go into the services, and the services
    // are set before the browser host is built. A failed start ends this method, and QtTest then
    // runs none of the rows.
    void initTestCase()
    {
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(FSkt.start());
        QVERIFY(FKt.start());
        QVERIFY(FChollian.start());
        Services s = Services::builtIn();
        s.SktPortalHost = s.SktMessageHost = FSkt.hostAndPort();
        s.SktDomain = QStringLiteral("127.0.0.1");
        s.KtLoginHost = FKt.login().hostAndPort();
        // KT takes two servers: the login host has its own, while the portal, zone and message
        // hosts share the web one.
        s.KtPortalHost = s.KtZoneHost = s.KtMobileMmsHost = s.KtZoneMmsHost = FKt.web().hostAndPort();
        s.KtPortalDomain = QStringLiteral("olleh.invalid");
        s.ChollianMobileHost = FChollian.hostAndPort();
        s.TrustedCertificateFile = hv::test::MockServer::caCertificatePath();
        SetServices(s);
        FHost = std::make_unique<browser::TBrowserHost>(5000);
    }

    // Runs before every row, since the sites outlive a row: messages left by the previous one
    // would upset the counts of 1 and 2.
    void init()
    {
        FSkt.reset();
        FKt.reset();
        FChollian.reset();
        // Set after the resets, so the flags hold whatever reset() does to them. The same goes for
        // setNeverShow() below.
        FSkt.AlwaysLoggedIn = FKt.AlwaysLoggedIn = FChollian.AlwaysLoggedIn = true;
        MessageBox::reset();
        MessageBox::setNeverShow(true);
    }

    // Runs after every row, also after a failed check, so pages and dialogs may still be open. The
    // row's session and window, locals of the test function, are already gone.
    void cleanup()
    {
        // Answers one page dialog per pass until none with this caption is left; the wait runs the
        // event loop, so a further dialog can come up.
        while (FHost->AnswerDialog(browser::PageMessageCaption))
            QTest::qWait(50);
        for (IBrowserWindow *browser : FHost->Windows())
            browser->Quit();
        // Polls until the host lists no window, so the next row starts without the pages of this
        // one.
        QTRY_VERIFY(FHost->Windows().isEmpty());
        CloseProgress();
    }

    void composedMessageReachesSite_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("arrives"); // the typed message as the site receives it
        QTest::addColumn<QString>("counter"); // the byte counter with the message back in the memo
        // Counts as 29 bytes with two for each Hangul syllable and one for any other character: 17
        // for the first line, 1 for the line break and 11 for the second line.
        const QString typed = QStringLiteral("회의는 3시 \"본관\"\n늦지 마세요");
        QTest::newRow("SK Telecom") << int(ProviderSkt) << typed << "29/80 Bytes";
        QTest::newRow("KT olleh mobile") << int(ProviderKtMobile) << typed << "29/140 Bytes";
        // Its page submits the message field as a form, which sends line breaks as CR LF.
        QTest::newRow("Chollian") << int(ProviderChollian) << QString(typed).replace("\n", "\r\n")
                                  << "29/80 Bytes";
    }

    void composedMessageReachesSite()
    {
        QFETCH(int, type);
        QFETCH(QString, arrives);
        QFETCH(QString, counter);
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/bees");
        TSettings settings;
        settings.CellPhone = "01055556666";
        std::unique_ptr<TSMSObj> session;
        TAccountRec account;
        QString ownNumber;
        if (type == ProviderSkt) {
            session = std::make_unique<TSKTObj>(FHost.get(), quick());
            account.id = FSkt.UserId;
            account.password = "secret";
            ownNumber = FSkt.OwnNumber;
        } else if (type == ProviderKtMobile) {
            session = std::make_unique<TKTMobile>(FHost.get(), quick());
            account.id = FKt.UserId;
            account.password = FKt.Password;
            ownNumber = FKt.OwnNumber;
        } else {
            session = std::make_unique<TChollian>(FHost.get(), quick());
            account.id = FChollian.UserId;
            account.password = FChollian.Password;
            ownNumber = FChollian.OwnNumber;
        }
        account.type = type;
        account.session = session.get();
        settings.Accounts << account;
        addressbook::TPersonList persons;
        addressbook::TGroupList groups;
        addressbook::TPersonRec kim;
        kim.id = "me00001";
        kim.name = "김철수";
        kim.mobile = "01011112222";
        persons.append(kim);

        TSmsContext context;
        context.ProgramFolder = dir.path();
        context.settings = &settings;
        context.sessions = {session.get()};
        context.persons = &persons;
        context.groups = &groups;
        context.openAccountSettings = [](int) { return false; };
        context.mainWindowAlive = [] { return true; };
        TFrmSMS window(context);
        window.show();

        window.HandOver("김철수", "01011112222", {});
        window.HandOver({}, "010-3333-4444", {});
        auto *memo = window.findChild<QPlainTextEdit *>("MmContent");
        memo->setFocus();
        hv::test::typeText(memo, QStringLiteral("회의는 3시 \"본관\"\n늦지 마세요"));
        QTest::mouseClick(window.findChild<QToolButton *>("BtnSend"), Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(arrived(type).size(), 1, Wait);
        const TArrived first = arrived(type).at(0);
        QCOMPARE(first.numbers, (QStringList{"01011112222", "01033334444"}));
        QCOMPARE(first.text, arrives);
        // The carrier page shows the account's own number as the sender's.
        QCOMPARE(first.from, ownNumber);
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("문자발송이 완료되었습니다."), Wait);
        QCOMPARE(window.CurrentSession(), session.get());
        QVERIFY(window.Recipients().empty());
        QCOMPARE(settings.Accounts[0].state, TAccountState::Closed);
        QCOMPARE(LoadNumberList(NumberListPath(dir.path(), HistoryFolderName, "ca00001")).size(), 2);
        QCOMPARE(window.sentPanel()->Entries().size(), size_t(1));
        QCOMPARE(window.sentPanel()->Entries()[0].name, "김철수");
        QCOMPARE(window.sentPanel()->Entries()[0].text,
                 QStringLiteral("회의는 3시 \"본관\"\r\n늦지 마세요\r\n"));
        QCOMPARE(window.findChild<QTableWidget *>("HygPhone")->item(0, 2)->text(), "010-1111-2222");

        // Reuse it; the next send logs in again and reaches the site once more.
        QTest::mouseClick(window.sentPanel()->findChild<QPushButton *>("BtnCopy"), Qt::LeftButton);
        QCOMPARE(window.Recipients().size(), size_t(2));
        QCOMPARE(window.findChild<QLabel *>("LblLong")->text(), counter);
        QTest::mouseClick(window.findChild<QToolButton *>("BtnSend"), Qt::LeftButton);
        QCOMPARE(settings.Accounts[0].state, TAccountState::SendPending);
        QTRY_COMPARE_WITH_TIMEOUT(arrived(type).size(), 2, Wait);
        QCOMPARE(arrived(type).at(1).text, arrives);
        QTRY_COMPARE_WITH_TIMEOUT(window.sentPanel()->Entries().size(), size_t(2), Wait);
        QCOMPARE(window.sentPanel()->Entries()[0].id, "ca00002");
    }
};

// Creates the QApplication that the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSmsProviders)
#include "test_sms_providers.moc"
