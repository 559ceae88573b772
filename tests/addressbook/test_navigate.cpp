// The Google connection window and the address book window's Google read and write, offscreen,
// against the local mock Google; the sign-in page is a stand-in that loads the mock's pages.
#include "addressbook/address.h"
#include "addressbook/data.h"
#include "addressbook/gscratch.h"
#include "addressbook/navigate.h"
#include "addressbook/signinpage.h"
#include "app/messagebox.h"
#include "app/net.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/text.h"

#include "fakeclock.h"
#include "mockgoogle.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTcpServer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace hv;
using namespace hv::addressbook;
using hv::test::MockGoogle;

namespace {

// Loads every POSTed page as the approval page the accounts host would end on.
class TFakePage final : public ISignInPage {
public:
    // The services are held by reference, so the fixture's FServices has to outlive the page. The
    // widget is a bare child of the given parent, as nothing is drawn.
    TFakePage(QWidget *parent, const Services &services)
        : ISignInPage(parent), FWidget(new QWidget(parent)), FServices(services)
    {
    }
    QWidget *widget() override { return FWidget; }
    // Records the form, then fetches the approval page at once instead of posting: in the address
    // "/auth" becomes "/approval", so ".../o/oauth2/auth" is read from ".../o/oauth2/approval".
    // The body never reaches the mock; tests look at it in posts.
    void NavigatePost(const QUrl &url, const QByteArray &body, const QByteArray &headers) override
    {
        posts << body;
        postHeaders << headers;
        FLocation = url.toString().replace(QStringLiteral("/auth"), QStringLiteral("/approval"));
        FHtml = FetchText(FLocation, FServices);
        // Queued, so that DocumentComplete arrives from the event loop after NavigatePost has
        // returned, as it would from a real page load. A direct call would run the window's
        // handler inside its own call.
        QMetaObject::invokeMethod(this, &ISignInPage::DocumentComplete, Qt::QueuedConnection);
    }
    QString LocationUrl() const override { return FLocation; }
    QString BodyHtml() const override { return FHtml; }
    // Reads the value out of the fetched HTML with a pattern: "id" has to stand before "value" in
    // the same tag, as [^>]* cannot pass the end of it. Without a match value becomes empty and
    // the result is false.
    bool ElementValue(const QString &id, QString &value) const override
    {
        const auto m =
            QRegularExpression(QStringLiteral("id=\"%1\"[^>]*value=\"([^\"]*)\"").arg(id)).match(FHtml);
        value = m.captured(1);
        return m.hasMatch();
    }
    void ScrollToBottom() override {}

    // Both lists grow by one entry for each NavigatePost and share their index, so entry 0 of each
    // belongs to the first sign-in.
    QList<QByteArray> posts, postHeaders;

private:
    QWidget *FWidget;
    const Services &FServices;
    QString FLocation, FHtml;
};

} // namespace

// The settings, lists, clock and services are members because the contexts built in open() keep
// pointers to them. init() refills them for each test, while windows live inside the test
// functions and are gone before cleanup().
class TestNavigate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<MockGoogle> FGoogle;
    test::FakeClock FClock;
    TSettings FSettings;
    Services FServices;
    TPersonList FPersons;
    TGroupList FGroups;
    // Set by the makePage callback when the connection window asks for its page, and not owned
    // here. It stays unset in tests that open with the real web page.
    TFakePage *FPage = nullptr;

    QString folder() const { return FDir->path(); }
    // The private scratch folder the address book window's Google handling made (empty before).
    QString scratch() const
    {
        // The filter matches the prefix only, since the rest of the folder name differs from run
        // to run.
        const QStringList made =
            QDir(folder()).entryList({QStringLiteral("hostvigil-google-*")}, QDir::Dirs | QDir::Hidden);
        // Anything but exactly one match gives an empty path, so a test that finds a path has also
        // shown that there is no second scratch folder.
        return made.size() == 1 ? QDir(folder()).filePath(made[0]) : QString();
    }

    // Builds and shows an address book window wired to the mock. With webPage true makePage stays
    // unset and the connection window uses its own web page instead of TFakePage.
    std::unique_ptr<TFrmAddress> open(bool webPage = false)
    {
        TAddressContext c;
        c.ProgramFolder = folder();
        c.clock = &FClock;
        c.settings = &FSettings;
        c.persons = &FPersons;
        c.groups = &FGroups;
        // Answers each address with a default position, so that no test depends on a map lookup.
        c.geocoder = [](const QString &) { return GeoPosition(); };
        TNavigateContext n;
        n.ScratchBase = folder();
        n.services = &FServices;
        n.clock = &FClock;
        n.tokenIntervalMs = 1;
        if (!webPage)
            n.makePage = [this](QWidget *parent) { return FPage = new TFakePage(parent, FServices); };
        // Has to run before c is moved into the window below: it fills in the Google part of c,
        // and c must not be used after the move.
        InstallGoogleSync(c, n);
        auto w = std::make_unique<TFrmAddress>(std::move(c));
        w->show();
        return w;
    }

    // Searches the top-level widgets, hidden ones included, so a test can still reach the
    // connection window after it has closed itself. Gives null while none has been created.
    static TFrmNavigate *navigate()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *n = qobject_cast<TFrmNavigate *>(w))
                return n;
        return nullptr;
    }

private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QDir(folder()).mkpath(QStringLiteral("bees"));
        FGoogle = std::make_unique<MockGoogle>(QStringLiteral("hong@gmail.com"));
        QVERIFY(FGoogle->start());
        FSettings = TSettings();
        FSettings.GoogleId = QStringLiteral("hong");
        FSettings.GooglePw = QStringLiteral("secret-pw");
        FServices = FGoogle->services();
        // Hands over the services as they are now. A test that changes FServices later reaches the
        // connection window through the pointer in its context.
        SetServices(FServices);
        FPersons.clear();
        FGroups.clear();
        // The local group and the mock's group share a name but not an id. Reading pairs them by
        // that name, which later shows as "gr00001=친구|f00d1" in group.txt.
        FGroups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
        FGoogle->groups = {{QStringLiteral("f00d1"), QStringLiteral("친구")}};
        FGoogle->contacts = {{QStringLiteral("abc1"),
                              QStringLiteral("<gd:name><gd:fullName>김철수</gd:fullName></gd:name>"
                                             "<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile'>"
                                             "010-1111-2222</gd:phoneNumber><content>노트</content>")}};
    }
    void cleanup()
    {
        FGoogle.reset();
        FDir.reset();
    }

    void readMergeEditAndWriteBack()
    {
        auto w = open();
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        // The read goes on in the event loop after the click, and the write button is enabled once
        // it has finished, so the tests wait for that button before looking at the contacts.
        QTRY_VERIFY(w->BtnWriteGoogle->isEnabled());
        TFrmNavigate *n = navigate();
        QVERIFY(n);
        QVERIFY(!n->isVisible());
        // The account typed without its domain was completed, sent and stored.
        QCOMPARE(FSettings.GoogleId, QStringLiteral("hong@gmail.com"));
        // Read into a fresh object from the folder, because FSettings would show the completed
        // account even if nothing had been written to disk.
        TSettings stored;
        QVERIFY(TSettingsFile(folder()).readShared(stored));
        QCOMPARE(stored.GoogleId, QStringLiteral("hong@gmail.com"));
        QCOMPARE(stored.GooglePw, QStringLiteral("secret-pw"));
        QVERIFY(FPage->posts.value(0).startsWith("client_id=" + MockGoogle::clientId().toUtf8() +
                                                 "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&scope="));
        QCOMPARE(FPage->postHeaders.value(0),
                 QByteArray("Content-type: application/x-www-form-urlencoded\r\n"));
        QVERIFY(!w->BtnReadGoogle->isEnabled());
        QCOMPARE(w->session().contacts().size(), 1);
        QCOMPARE(w->session().contacts().at(0).name, QStringLiteral("김철수"));
        QCOMPARE(w->session().contacts().at(0).info, QStringLiteral("노트"));
        QVERIFY(QFile::exists(QDir(scratch()).filePath(QStringLiteral("person.dat"))));

        // Changes one field of a contact that came from Google, so the write has to send it as an
        // update and not as a new contact.
        w->session().contacts().item(0)->email = QStringLiteral("kim@x.kr");
        QTest::mouseClick(w->BtnWriteGoogle, Qt::LeftButton);
        QTRY_COMPARE(w->result(), int(QDialog::Accepted));
        QCOMPARE(FGoogle->contactBatches.size(), 1);
        QCOMPARE(FGoogle->contactBatches[0].value(0).operation, QStringLiteral("update"));
        QCOMPARE(FGoogle->contactBatches[0].value(0).email, QStringLiteral("kim@x.kr"));
        QCOMPARE(FPersons.size(), 1); // saved to the shared list
        // Kept before the window goes: afterwards scratch() finds no folder and returns an empty
        // path, which could not show that this one was deleted.
        const QString made = scratch();
        QVERIFY(!made.isEmpty());
        w.reset();
        QVERIFY(!QDir(made).exists());
    }

    void signInOnTheWebPage()
    {
        auto w = open(true);
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        TFrmNavigate *n = navigate();
        QVERIFY(n);
        auto *page = qobject_cast<TWebSignInPage *>(n->page());
        QVERIFY(page);
        // The long limit leaves time for the web engine to start and load its first page.
        QTRY_VERIFY_WITH_TIMEOUT(page->LocationUrl().contains(QLatin1String("/o/oauth2/auth")), 20000);
        const auto auth = FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/auth"));
        QCOMPARE(auth.size(), 1);
        QCOMPARE(auth[0].method, QByteArray("POST"));
        QCOMPARE(auth[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(auth[0].body.endsWith("&response_type=code"));
        // The user approves on the page.
        n->activateWindow();
        // Keys have to go to the focus proxy, the widget inside the web view that takes input, and
        // it may not exist yet when the page's address is already set.
        QTRY_VERIFY_WITH_TIMEOUT(page->widget()->focusProxy(), 10000);
        bool pressed = false;
        // A key pressed before the page is ready is lost, so Return is repeated, at most 50 times
        // with 100 ms between, until the mock has seen a request for the approval page.
        for (int attempt = 0; attempt < 50 && !pressed; ++attempt) {
            QTest::keyClick(page->widget()->focusProxy(), Qt::Key_Return);
            QTest::qWait(100);
            pressed = !FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/approval")).isEmpty();
        }
        QVERIFY(pressed);
        QTRY_VERIFY_WITH_TIMEOUT(w->BtnWriteGoogle->isEnabled(), 20000);
        QCOMPARE(w->session().contacts().size(), 1);
        QCOMPARE(w->session().contacts().at(0).name, QStringLiteral("김철수"));
    }

    void aWriteThatStopsTellsAndCanBeRepeated()
    {
        // With abc1 from init() this makes 61 contacts. Changes go out in batches of 50, so the
        // write below needs two: 50 and 11.
        for (int i = 0; i < 60; ++i)
            FGoogle->contacts << MockGoogle::Contact{
                QStringLiteral("m%1").arg(i),
                QStringLiteral("<gd:name><gd:fullName>사람%1</gd:fullName></gd:name>").arg(i)};
        auto w = open();
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        QTRY_VERIFY(w->BtnWriteGoogle->isEnabled());
        for (qsizetype i = 0; i < w->session().contacts().size(); ++i)
            w->session().contacts().item(i)->title = QStringLiteral("과장");
        // The second contact batch: the token is refused.
        FGoogle->failContactBatch = 1;
        // failContactBatch counts from 0, so 1 lets the first 50 changes through and answers the
        // batch of 11 with status 401.
        FGoogle->failStatus = 401;
        // Has to be set before the click, since the message box takes its answer from here instead
        // of waiting for a person.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(w->BtnWriteGoogle, Qt::LeftButton);
        QTRY_VERIFY(MessageBox::lastText().contains(QStringLiteral("보내지 못한 변경: 11개")));
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("서버 요청 실패: 401")), qPrintable(MessageBox::lastText()));
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("반영된 변경: 50개")));
        QVERIFY(!ProgressWindow()); // no bar left standing at 3/3
        QVERIFY(w->BtnWriteGoogle->isEnabled());
        QVERIFY(w->isVisible()); // nothing saved, the window stays
        QCOMPARE(w->result(), 0);
        // Pressed again: only the rest goes, and the book is saved and closed.
        FGoogle->failContactBatch = -1;
        QTest::mouseClick(w->BtnWriteGoogle, Qt::LeftButton);
        QTRY_COMPARE(w->result(), int(QDialog::Accepted));
        // The three are the accepted 50, the refused 11 and the repeated 11. Sending the first 50
        // again would change both this count and the size below.
        QCOMPARE(FGoogle->contactBatches.size(), 3);
        QCOMPARE(FGoogle->contactBatches[2].size(), 11);
    }

    void anUnreachableSignInPageSaysWhyInKorean()
    {
        // A port nothing listens on any more.
        quint16 closed = 0;
        {
            // Listening lets the system pick a free port. The probe closes at the end of the
            // block, so a connection to that port is refused at once instead of timing out.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        }
        FServices.GoogleAuthUrl = QStringLiteral("https://127.0.0.1:%1/o/oauth2/auth").arg(closed);
        auto w = open(true);
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        TFrmNavigate *n = navigate();
        QVERIFY(n);
        QString body;
        // The body is assigned inside the condition, so the checks below look at the same text
        // that ended the wait.
        QTRY_VERIFY_WITH_TIMEOUT((body = n->page()->BodyHtml()).contains(QStringLiteral("페이지에 연결할 수 없습니다")),
                                 20000);
        QVERIFY2(body.contains(QStringLiteral("서버가 연결을 거부하였습니다.")), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("127.0.0.1:%1").arg(closed)));
        // The web engine's own error page is in English; none of its "reached" wording may remain
        // in the Korean page.
        QVERIFY(!body.contains(QLatin1String("reached")));
        QCOMPARE(FGoogle->tokenGrants(QStringLiteral("authorization_code")), 0);
    }

    void theScratchFolderIsFreshPrivateAndGoesWithTheWindow()
    {
        // What another local user could have prepared under a name they can guess.
        QVERIFY(QDir().mkpath(QDir(folder()).filePath(QStringLiteral("google"))));
        QFile target(QDir(folder()).filePath(QStringLiteral("bashrc")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("kept\n");
        target.close();
        // A window that wrote to a fixed "google" folder would follow this link and replace the
        // text of bashrc. The last lines read that file again to show it was left alone.
        QVERIFY(QFile::link(target.fileName(), QDir(folder()).filePath(QStringLiteral("google/group.txt"))));
        // A contact whose id is the name of another scratch file.
        FGoogle->contacts << MockGoogle::Contact{QStringLiteral("group"),
                                                 QStringLiteral("<gd:name><gd:fullName>그룹씨</gd:fullName>"
                                                                "</gd:name><content>그룹씨 메모</content>")};
        auto w = open();
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        QTRY_VERIFY(w->BtnWriteGoogle->isEnabled());
        const QString made = scratch();
        QVERIFY(!made.isEmpty());
        QFileInfo info(made);
        QCOMPARE(info.ownerId(), ::getuid());
        // Qt keeps one hex digit for each class of user, with group and others in the two lowest.
        // Rights for the owner alone, such as 0x7700, give 0 under this mask.
        QCOMPARE(int(QFile::permissions(made) & 0x0077), 0); // nothing for the group and others
        QCOMPARE(QFileInfo(QDir(made).filePath(QStringLiteral("group.txt"))).permissions() & 0x0077, 0);
        // The notes of contact "group" must not land in group.txt, which holds the group pairs.
        // Both notes files exist, and the pairs below are still intact.
        QVERIFY(QFile::exists(NotesFile(made, QStringLiteral("abc1"))));
        QVERIFY(QFile::exists(NotesFile(made, QStringLiteral("group"))));
        QStringList groups;
        QVERIFY(text::readLines(QDir(made).filePath(QStringLiteral("group.txt")), groups));
        QCOMPARE(groups, QStringList{QStringLiteral("gr00001=친구|f00d1")});
        QCOMPARE(w->session().contacts().size(), 2);
        QCOMPARE(w->session().contacts().at(1).info, QStringLiteral("그룹씨 메모"));
        w.reset();
        QVERIFY(!QDir(made).exists());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("kept\n"));
    }

    void anotherAccountAtApprovalIsRefused()
    {
        FGoogle->signedInAccount = QStringLiteral("other@gmail.com");
        auto w = open();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(w->BtnReadGoogle, Qt::LeftButton);
        TFrmNavigate *n = navigate();
        QVERIFY(n);
        QTRY_COMPARE(MessageBox::lastText(),
                     QStringLiteral("등록된 구글아이디와 다른 아이디입니다.\r\n다시 접속하시기 바랍니다."));
        // After the refusal the window is ready for another try, and it no longer stays on top of
        // the message.
        QVERIFY(n->BtnConnect->isEnabled());
        QVERIFY(!n->topmost());
        QCOMPARE(FGoogle->tokenGrants(QStringLiteral("authorization_code")), 0);
        QVERIFY(!w->BtnWriteGoogle->isEnabled());
        // The queued answer was used up, so the text came from a message box that was really shown
        // and closed.
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        // Esc closes the connection window only.
        QTest::keyClick(n->EdGoogle, Qt::Key_Escape);
        QVERIFY(!n->isVisible());
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(TestNavigate)
#include "test_navigate.moc"
