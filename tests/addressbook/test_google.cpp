// The Google connection without its window, against the local mock Google: sign-in tokens, the
// download into the scratch folder, the merge, and the batches that arrive at the account.
#include "addressbook/addresssession.h"
#include "addressbook/data.h"
#include "addressbook/gbatch.h"
#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"
#include "addressbook/gxml.h"
#include "app/services.h"
#include "app/text.h"

#include "fakeclock.h"
#include "mockgoogle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

using namespace hv;
using namespace hv::addressbook;
using hv::test::MockGoogle;

namespace {

// Runs the Google connection, the merge and the write chain against a mock account, with no
// window. A typical test opens a session, calls makeConnection, fills the mock, signs in so that
// the feeds land as text files in the scratch folder, and merges those files into the session. It
// then edits the session, lets runWrite pump the chain's messages, and compares the batches the
// mock recorded. The session, scratch folder, settings, services and clock are shared by the
// connection and the writer, so replacing the session or the scratch folder means calling
// makeConnection again.
const QString Account = QStringLiteral("hong@gmail.com");

// The texts go to setTexts as a bare list, so their order is what ties a text to its template: one
// entry per name, in the order names() gives. Skipping a name here would shift every later
// template by one.
TGoogleTemplates loadTemplates()
{
    QStringList texts;
    for (const QString &name : TGoogleTemplates::names()) {
        QStringList lines;
        text::readLines(QStringLiteral(HV_TEMPLATES "/%1.txt").arg(name), lines);
        texts << lines.join(u'\n');
    }
    TGoogleTemplates t;
    t.setTexts(texts);
    return t;
}

QStringList linesOf(const QString &path)
{
    QStringList lines;
    text::readLines(path, lines);
    return lines;
}

// Both values are filled in by one arg call, so a percent sign inside a number could not be taken
// for a placeholder. The text goes in as given, hyphens included, which lets the tests check how
// the download reduces numbers to digits.
QString phone(const char *rel, const char *number)
{
    return QStringLiteral("<gd:phoneNumber rel='http://schemas.google.com/g/2005#%1'>%2</gd:phoneNumber>")
        .arg(QLatin1String(rel), QLatin1String(number));
}

// The created value is a fixed number and not taken from the test clock, so a record built here
// can be told from one the merge creates, which is dated by FClock. Fields not set here keep their
// defaults.
TPersonRec person(const QString &id, const QString &name, const QString &mobile)
{
    TPersonRec p;
    p.id = id;
    p.name = name;
    p.mobile = mobile;
    p.created = 46000.5;
    return p;
}

// The list is a function-local static because a Qt message handler is a plain function pointer and
// cannot carry a pointer to the fixture. It therefore outlives each test, and init has to empty
// it.
QStringList &loggedMessages()
{
    static QStringList messages;
    return messages;
}

// While this handler is installed, messages are only collected and not printed. A warning raised
// during a test is seen in the list that cleanup searches, not on the console.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedMessages() << message;
}

} // namespace

// Holds everything one test needs and rebuilds it in init. Results are gathered in plain members:
// errors from both the connection and the chain go to FErrors, skipped items to FNotices, and
// finished downloads are counted in FDownloads. Tests compare these right after a call, without
// spinning an event loop, so they depend on requests having finished when the call returns.
class TestGoogle : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TScratchFolder> FScratch;
    std::unique_ptr<MockGoogle> FGoogle;
    std::unique_ptr<test::FakeClock> FClock;
    TSettings FSettings;
    Services FServices;
    std::unique_ptr<TAddressSession> FSession;
    std::unique_ptr<TGoogleConnection> FConnection;
    std::unique_ptr<TGoogleBatchWriter> FWriter;
    std::unique_ptr<TGoogleWriteChain> FChain;
    QStringList FErrors, FNotices;
    // Stands in for the window's message queue: the chain posts its next step here and runWrite
    // hands it back. A deque, because messages are taken from the front while new ones are added
    // at the back.
    std::deque<int> FPosted;
    int FDownloads = 0;

    QString scratch() const { return FScratch->path(); }
    // The path is worked out anew at each call, since the round trip test swaps the scratch folder
    // halfway and must then read the new one.
    QString g(const QString &name) const { return QDir(scratch()).filePath(name); }

    // Needs FSession, FScratch and FClock to exist. It can be called again in the same test to
    // start over with a fresh connection, writer and chain while the session keeps its edits;
    // queued edits that were not sent stay in the session's records.
    void makeConnection()
    {
        TGoogleHooks hooks;
        hooks.downloadComplete = [this] { ++FDownloads; };
        hooks.error = [this](const QString &m) { FErrors << m; };
        hooks.notice = [this](const QString &m) { FNotices << m; };
        // The connection and the chain need each other. The hooks look up FChain only when they
        // are called, so the connection can be built first and the chain, which takes a reference
        // to it, afterwards. Nothing may be sent before this method has ended.
        hooks.groupBatchSent = [this](const TBatchAnswer &a) { FChain->groupBatchSent(a); };
        hooks.groupsReloaded = [this] { FChain->groupsReloaded(); };
        hooks.contactBatchSent = [this](const TBatchAnswer &a) { FChain->contactBatchSent(a); };
        hooks.uploadFailed = [this](const QString &m) { FChain->failed(m); };
        // The error tests change FServices after this call and expect the requests to follow the
        // change, so they depend on the connection reading the fixture's own FServices and not a
        // copy made here.
        FConnection = std::make_unique<TGoogleConnection>(scratch(), FSettings, FServices, *FClock, hooks);
        FWriter = std::make_unique<TGoogleBatchWriter>(scratch(), *FSession, loadTemplates(), FSettings.GoogleId,
                                                       FServices.GoogleContactsHost);
        // Failures of an upload arrive through the uploadFailed hook, and the chain then reports
        // them with its own text added. That is why a failed write gives one entry in FErrors and
        // not two.
        FChain = std::make_unique<TGoogleWriteChain>(
            *FWriter, *FConnection, [this](int m) { FPosted.push_back(m); },
            [this](const QString &m) { FErrors << m; });
    }

    // Signs in with a fresh code from the approval page and downloads.
    void signInAndDownload()
    {
        // The code has to be in place before the exchange. Issuing a new one each time lets a test
        // sign in twice, as the test of the failed batch does after building a second connection.
        FConnection->setAuthorizationCode(FGoogle->issueCode());
        // The argument says what is to follow once the tokens are there. With PendingDownload the
        // exchange below goes straight on to read the feeds; tests that want a sign-in alone pass
        // PendingNone.
        FConnection->EnsureSignedIn(TGoogleConnection::PendingDownload);
        FConnection->ExchangeCode();
    }

    // A failed check here returns from this helper only. The test is marked as failed but its next
    // line still runs, so later failures in the same test may be consequences of a merge that did
    // not succeed.
    void mergeDownload()
    {
        QString message;
        QVERIFY2(MergeGoogleDownload(scratch(), *FSession, {}, *FClock, &message), qPrintable(message));
    }

    // Runs a write to its end the way the window's posted messages would.
    bool runWrite()
    {
        // A write that failed may have left messages behind; without this they would be handled as
        // the first steps of the new write.
        FPosted.clear();
        FChain->start();
        // The loop ends in one of two ways: UploadDone is taken from the queue and gives true, or
        // the queue runs dry because the chain stopped without posting a next step and gives
        // false. A failure is thus recognized by silence, with the reason in FErrors.
        while (!FPosted.empty()) {
            const int m = FPosted.front();
            // Taken out before it is handled, because handling a message may post the next one to
            // the same queue.
            FPosted.pop_front();
            if (m == TGoogleWriteChain::UploadDone)
                return true;
            FChain->handle(m);
        }
        return false;
    }

    // Joins the batches in the order they were recorded. The mock keeps its batches for the whole
    // test, so after a second write the entries of the first one are still included; tests that
    // care about one write index contactBatches themselves.
    QList<MockGoogle::BatchEntry> contactEntries() const
    {
        QList<MockGoogle::BatchEntry> all;
        for (const auto &b : FGoogle->contactBatches)
            all += b;
        return all;
    }

    // An account of 300 contacts in 12 groups: Korean names, several numbers and e-mails each,
    // fields the program does not show, memberships listed in another order than the local groups.
    void fillLargeAccount()
    {
        // Eight surnames and seven given names repeat with different periods, and the four-digit
        // number makes each full name unique. Contact 5 gets n = 0005 and the name 남궁수아0005. Two
        // of the surnames have two syllables, so the names are not uniform in how they split.
        static const char *const surnames[] = {"김", "이", "박", "최", "정", "남궁", "황보", "조"};
        static const char *const given[] = {"민수", "서연", "지훈", "하은", "도윤", "수아", "예준"};
        for (int g = 0; g < 12; ++g)
            FGoogle->groups << MockGoogle::Group{QStringLiteral("grp%1").arg(g), QStringLiteral("모임%1").arg(g)};
        // The third value marks a group as one of the account's own. Every contact below belongs
        // to it, yet it has no local counterpart, so the round trip also shows that such a
        // membership is not lost when a contact is updated.
        FGoogle->groups << MockGoogle::Group{QStringLiteral("6"), QStringLiteral("System Group: My Contacts"), true};
        auto member = [this](const QString &id) {
            return QStringLiteral("<gContact:groupMembershipInfo deleted='false' href='%1'/>")
                .arg(FGoogle->feedId(QStringLiteral("groups"), id));
        };
        for (int i = 0; i < 300; ++i) {
            // Padding to four digits keeps the ids equally long, from c0000 to c0299, and n goes
            // whole into each number below. No two contacts share a number, which matters because
            // the merge joins contacts by their numbers and the test expects 300 of them.
            const QString n = QString::number(i).rightJustified(4, u'0');
            QString inner = QStringLiteral("<gd:name><gd:fullName>%1%2%3</gd:fullName><gd:givenName>%2%3</gd:givenName>"
                                           "<gd:familyName>%1</gd:familyName></gd:name>")
                                .arg(QString::fromUtf8(surnames[i % 8]), QString::fromUtf8(given[i % 7]), n);
            // The pointer from qPrintable is valid only until the end of the statement, which is
            // enough because phone copies the text. For contact 5 this gives 010-7000-00051.
            inner += phone("mobile", qPrintable(QStringLiteral("010-7%1-%2").arg(n.left(3), n + u'1')));
            inner += phone("work", qPrintable(QStringLiteral("02-5%1-%2").arg(n.left(2), n)));
            if (i % 3 == 0)
                inner += phone("home", qPrintable(QStringLiteral("031-6%1-%2").arg(n.left(2), n)));
            if (i % 5 == 0)
                inner += phone("other", qPrintable(QStringLiteral("032-8%1-%2").arg(n.left(2), n)));
            if (i % 7 == 0)
                inner += phone("work_fax", qPrintable(QStringLiteral("02-9%1-%2").arg(n.left(2), n)));
            inner += QStringLiteral("<gd:email rel='http://schemas.google.com/g/2005#work' primary='true' "
                                    "address='w%1@example.kr'/><gd:email rel='http://schemas.google.com/g/2005#home' "
                                    "address='h%1@example.kr'/>")
                         .arg(n);
            if (i % 2 == 0)
                inner += QStringLiteral("<gd:email label='옛 주소' address='old%1@example.kr'/>").arg(n);
            // The two blanks inside the address are deliberate test data: they must come back
            // unchanged after a write. The separate city element is one the address line alone
            // does not carry, so dropping it on an unrelated edit would show up in the comparison.
            inner += QStringLiteral("<gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#home'>"
                                    "<gd:formattedAddress>서울시  중구 세종대로 %1</gd:formattedAddress>"
                                    "<gd:city>서울</gd:city></gd:structuredPostalAddress>")
                         .arg(i);
            inner += QStringLiteral("<gd:organization rel='http://schemas.google.com/g/2005#work'><gd:orgName>가게%1"
                                    "</gd:orgName><gd:orgTitle>점원</gd:orgTitle><gd:orgDepartment>판매</gd:orgDepartment>"
                                    "</gd:organization>")
                         .arg(i % 10);
            // Chat addresses and birthdays have no field in the lists checked here, so they can
            // survive an update only if the account's own entry is sent back with them. The day is
            // 1 + i % 28: contact 27 gets 28 and contact 28 starts again at 01, so it is a valid
            // day of January.
            inner += QStringLiteral("<gd:im address='im%1@example.kr' protocol='http://schemas.google.com/g/2005#JABBER'/>"
                                    "<gContact:birthday when='1980-01-%2'/>")
                         .arg(n)
                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            if (i % 4 == 0)
                inner += QStringLiteral("<content type='text'>메모 %1</content>").arg(i);
            // Memberships: the feed lists the later local group first.
            inner += member(QStringLiteral("grp%1").arg((i + 5) % 12)) + member(QStringLiteral("grp%1").arg(i % 12)) +
                     member(QStringLiteral("6"));
            // The feed is built with two memberships besides the system group, and the two differ
            // for every contact because they lie five places apart in a ring of twelve. Contact 8
            // lists grp1 and then grp8, which are gr00011 and gr00004 locally, so the feed's order
            // and the local order disagree.
            FGoogle->contacts << MockGoogle::Contact{QStringLiteral("c%1").arg(n), inner};
        }
    }

    // The local groups of the same names, in another order than the account's.
    static TGroupList largeLocalGroups()
    {
        TGroupList groups;
        // Counts down, so 모임11 becomes gr00001 and 모임0 becomes gr00012. The merge can pair these
        // with the account's groups only by name, since neither the ids nor the order match.
        for (int g = 11; g >= 0; --g)
            groups.append({QStringLiteral("gr%1").arg(12 - g, 5, 10, QLatin1Char('0')), QStringLiteral("모임%1").arg(g)});
        return groups;
    }

    TPersonRec *contactNamed(const QString &name)
    {
        for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
            if (FSession->contacts().at(i).name == name)
                return FSession->contacts().item(i);
        return nullptr;
    }
    // Goes from an account id to the local record through the index file. It works only after the
    // merge, when each line reads local id = account id; before it, the file has the account id
    // first and a line position after it. Gives null when the contact is not in the index or was
    // deleted, and the callers use the result unchecked.
    TPersonRec *contactOf(const QString &googleId)
    {
        const QStringList index = linesOf(g(MemberIndexFile));
        for (const QString &line : index)
            if (line.section(u'=', 1) == googleId)
                for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
                    if (FSession->contacts().at(i).id == line.section(u'=', 0, 0))
                        return FSession->contacts().item(i);
        return nullptr;
    }

private slots:
    // The handler goes in first, so that messages from building the fixture are searched too. No
    // connection is made here: a test opens the session with its own lists first, and may still
    // change the time limit before it calls makeConnection.
    void init()
    {
        loggedMessages().clear();
        qInstallMessageHandler(keepMessage);
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(FDir->path()).mkpath(QStringLiteral("bees")));
        FScratch = std::make_unique<TScratchFolder>(FDir->path());
        QVERIFY2(FScratch->isValid(), qPrintable(FScratch->error()));
        FGoogle = std::make_unique<MockGoogle>(Account);
        QVERIFY(FGoogle->start());
        FClock = std::make_unique<test::FakeClock>();
        // The test object is the same for every test function, so settings and services changed by
        // an earlier test have to be put back by hand. The services are taken after the mock has
        // started because they point to it.
        FSettings = TSettings();
        FSettings.GoogleId = Account;
        FServices = FGoogle->services();
        FServices.RequestTimeoutMs = 5000;
        FSession = std::make_unique<TAddressSession>(FDir->path(), FSettings, *FClock, TGeocoder());
        FErrors.clear();
        FNotices.clear();
        FDownloads = 0;
    }
    // Runs after every test and row. If a token or code is found in a message, the check returns
    // at once and the resets below are skipped; the next init then replaces the old objects.
    void cleanup()
    {
        // Put back before the list is walked, so that a message written meanwhile cannot be added
        // to the list under the loop.
        qInstallMessageHandler(nullptr);
        // Codes and tokens never reach the log, whatever happened.
        for (const QString &m : loggedMessages())
            QVERIFY2(!m.contains(QLatin1String("4/code")) && !m.contains(QLatin1String("ya29.")) &&
                         !m.contains(QLatin1String("1/refresh")) && !m.contains(MockGoogle::clientSecret()),
                     qPrintable(m));
        // From the dependent to what it depends on: the chain refers to the writer and the
        // connection, the writer to the session, and the scratch folder lies inside the temporary
        // folder. Another order would leave an object with references to something already gone
        // while it is being destroyed.
        FChain.reset();
        FWriter.reset();
        FConnection.reset();
        FSession.reset();
        FGoogle.reset();
        FScratch.reset();
        FDir.reset();
    }

    // Follows one download from the feed to the files, with items that must be cleaned up or left
    // out. The groups hold a system group, a name with blanks around it, and an id that would
    // leave the folder if used as a file name.
    void downloadWritesTheScratchFiles()
    {
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        FGoogle->groups = {{QStringLiteral("6"), QStringLiteral("System Group: My Contacts"), true},
                           {QStringLiteral("1a2b"), QStringLiteral(" 친구 "), false},
                           {QStringLiteral("../x"), QStringLiteral("나쁜"), false}};
        const QString member = QStringLiteral("<gContact:groupMembershipInfo deleted='false' href='%1'/>")
                                   .arg(FGoogle->feedId(QStringLiteral("groups"), QStringLiteral("1a2b")));
        // The first contact puts one difficulty in each field: a note of two lines, a number that
        // is only a hyphen, an address with a line break and a website without a dot. The second
        // has an id that decodes to a path upwards, and the third has no content at all.
        FGoogle->contacts = {
            {QStringLiteral("c1"),
             QStringLiteral("<content type='text'>첫 줄\n둘째 줄</content>"
                            "<gd:name><gd:fullName>홍길동</gd:fullName></gd:name>") +
                 phone("mobile", "010-1234-5678") + phone("work_fax", "02-555-0000") + phone("work", "-") +
                 QStringLiteral("<gd:email rel='x' address='a@b.kr'/><gd:email rel='y' address='c@d.kr'/>"
                                "<gd:structuredPostalAddress><gd:formattedAddress>서울시 중구\n세종대로"
                                "</gd:formattedAddress></gd:structuredPostalAddress>"
                                "<gd:organization><gd:orgName>가게</gd:orgName></gd:organization>"
                                "<gContact:website href='example.kr'/><gContact:website href='nodot'/>"
                                "<gContact:groupMembershipInfo deleted='false' href='%1'/>")
                     .arg(FGoogle->feedId(QStringLiteral("groups"), QStringLiteral("6"))) +
                 member},
            {QStringLiteral("..%2Fetc"), QStringLiteral("<gd:name><gd:fullName>x</gd:fullName></gd:name>")},
            {QStringLiteral("c2"), QString()}};
        signInAndDownload();

        QCOMPARE(FErrors, QStringList());
        // Exactly one completion: the hook fires after both feeds are in, not once per feed.
        QCOMPARE(FDownloads, 1);
        QCOMPARE(linesOf(g(GroupTextFile)), QStringList{QStringLiteral("1a2b=친구")});
        QCOMPARE(linesOf(g(MemberIndexFile)), (QStringList{QStringLiteral("c1=0"), QStringLiteral("c2=10")}));
        // Numbers are reduced to digits, and the lone hyphen becomes 0 instead of an empty value.
        // The line break in the address turns into a blank, because a value must stay on one line
        // of this format. The website without a dot and the system group leave no line, and the
        // note goes to a file of its own.
        QCOMPARE(linesOf(g(MemberTextFile)),
                 (QStringList{"name=홍길동", "address=서울시 중구 세종대로", "office=가게",
                              "mobile=01012345678", "fax=025550000", "phone=0", "email=a@b.kr",
                              "email=c@d.kr", "homepage=example.kr", "group=1a2b"}));
        QCOMPARE(linesOf(NotesFile(scratch(), QStringLiteral("c1"))), (QStringList{"첫 줄", "둘째 줄"}));
        // The system group is left out without a notice; only the two entries refused for their
        // ids are told.
        QCOMPARE(FNotices.size(), 2); // one skipped group, one skipped contact
        QVERIFY(!QDir(scratch()).entryList().join(u' ').contains(QLatin1String("etc")));

        // The token exchange in its fixed order, and the headers of every feed request.
        const auto tokens = FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/token"));
        QCOMPARE(tokens.size(), 1);
        // The slash of the code must be escaped in the form body. The check looks at the raw
        // bytes, so it also fixes which field comes first.
        QVERIFY(tokens[0].body.startsWith("code=4%2Fcode"));
        QVERIFY(tokens[0].body.endsWith(
            "&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob&grant_type=authorization_code"));
        const auto feed =
            FGoogle->server().requestsTo(QStringLiteral("/m8/feeds/contacts/%1/full").arg(Account));
        QCOMPARE(feed.size(), 1);
        QCOMPARE(feed[0].query, QStringLiteral("max-results=999999"));
        // The token travels in the header, and the check on the query above shows that it is not
        // in the address as well, where it could end up in logs.
        QCOMPARE(feed[0].headers.value("authorization"), "Bearer " + FGoogle->lastAccessToken().toUtf8());
        QCOMPARE(feed[0].headers.value("gdata-version"), QByteArray("3.0"));
        for (const QString &n : FNotices)
            QVERIFY(!n.contains(FGoogle->lastAccessToken()));
    }

    // The last column counts the requests the mock saw. It is 0 where the exchange breaks off
    // before a request is delivered, with no server at the address or with a certificate that is
    // not accepted, and 1 where the mock gave an answer that was then refused.
    void requestErrorsStopTheDownload_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("tokenRequests");
        QTest::newRow("feed status") << "feed"
                                     << "서버 요청 실패: 500 - Internal Server Error" << 1;
        QTest::newRow("bad code") << "code"
                                  << "서버 요청 실패: 400 - Bad Request" << 1;
        QTest::newRow("no server") << "down"
                                   << "알 수 없는 오류가 발생하였습니다." << 0;
        QTest::newRow("untrusted certificate") << "tls"
                                               << "알 수 없는 오류가 발생하였습니다." << 0;
        QTest::newRow("token answer without members") << "json"
                                                      << "알 수 없는 오류가 발생하였습니다." << 1;
    }
    // Each row breaks the read at another place and expects the same outcome: one message, no
    // completed download and no index file. The last point matters since a leftover index could be
    // merged as if the read had succeeded.
    void requestErrorsStopTheDownload()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(int, tokenRequests);
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        FGoogle->contactFeedStatus = failure == QLatin1String("feed") ? 500 : 0;
        // The answer is valid JSON with status 200, so only a check of its members can refuse it.
        if (failure == QLatin1String("json"))
            FGoogle->server().route(QStringLiteral("/o/oauth2/token"),
                                    test::MockReply::json("{\"token_type\":\"x\"}"));
        // Makes the client trust a different authority than the one behind the mock's certificate.
        // The connection must then fail in the handshake, before the code is sent.
        if (failure == QLatin1String("tls"))
            FServices.TrustedCertificateFile = test::MockServer::otherCaCertificatePath();
        if (failure == QLatin1String("down"))
            FServices.GoogleTokenUrl = QStringLiteral("https://127.0.0.1:1/o/oauth2/token");
        // A code the mock did not issue, which it answers with 400. The other rows use a good one
        // so that the failure comes from their own cause.
        FConnection->setAuthorizationCode(failure == QLatin1String("code") ? QStringLiteral("4/forged")
                                                                           : FGoogle->issueCode());
        FConnection->EnsureSignedIn(TGoogleConnection::PendingDownload);
        FConnection->ExchangeCode();
        QCOMPARE(FErrors, QStringList{message});
        QCOMPARE(FDownloads, 0);
        QCOMPARE(FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/token")).size(), tokenRequests);
        QVERIFY(!QFile::exists(g(MemberIndexFile)));
        // A refused code is not tried again: the next read signs in anew.
        QCOMPARE(FConnection->authorizationCode().isEmpty(), failure != QLatin1String("feed"));
        // The merge is tried after the failed read on purpose: it has to report the failure itself
        // and must not treat missing files as an empty account.
        QString merge;
        QVERIFY(!MergeGoogleDownload(scratch(), *FSession, {}, *FClock, &merge));
        QCOMPARE(merge, QStringLiteral("구글 주소록 읽기에 실패하였습니다."));
    }

    void timeLimitsCountSilenceOnly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("a feed that keeps coming past the limit") << "trickle" << "";
        QTest::newRow("a server that says nothing") << "hang" << "구글 서버가 1초 동안 응답하지 않아 요청을 멈추었습니다.";
        // The figure in the message is the limit set in the test: 64 * 1024 bytes are 65536, and
        // divided by 1048576 that is 0.0625 MB.
        QTest::newRow("a feed beyond the size limit") << "huge" << "구글 서버의 응답이 너무 큽니다 (0.0625 MB 넘음).";
    }
    // The time limit applies to the gap between bytes and not to the whole answer. With a limit of
    // one second, the slow feed takes longer in total and still succeeds, while a server that
    // stays silent is given up.
    void timeLimitsCountSilenceOnly()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        FServices.RequestTimeoutMs = 1000;
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        // Set on the connection itself, so it has to come after makeConnection; a connection built
        // later would start with its usual limit.
        FConnection->setAnswerLimit(64 * 1024);
        for (int i = 0; i < 40; ++i)
            FGoogle->contacts << MockGoogle::Contact{QStringLiteral("t%1").arg(i),
                                                     QStringLiteral("<gd:name><gd:fullName>천천히%1</gd:fullName></gd:name>")
                                                         .arg(i)};
        if (answer == QLatin1String("trickle")) {
            // About 2.5 s in all, never more than 0.25 s without a byte.
            FGoogle->trickleMs = 250;
            FGoogle->trickleBytes = 400;
        } else if (answer == QLatin1String("hang")) {
            FGoogle->server().route(QStringLiteral("/m8/feeds/contacts/%1/full").arg(Account), test::MockReply::hang());
        } else {
            // 200 KB against a limit of 64 KB. The route replaces only the contact feed, so the
            // sign-in and the group feed before it are answered as usual.
            FGoogle->server().route(QStringLiteral("/m8/feeds/contacts/%1/full").arg(Account),
                                    test::MockReply::huge(200 * 1024));
        }
        signInAndDownload();
        QCOMPARE(FErrors, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(FDownloads, message.isEmpty() ? 1 : 0);
        // The slow feed must also be complete: 40 contacts went in and 40 index lines are
        // expected, so an answer cut off in the middle would be noticed.
        if (message.isEmpty())
            QCOMPARE(linesOf(g(MemberIndexFile)).size(), 40);
    }

    // Covers both ways a contact can go in the merge: one is recognized by a number the local
    // record already has, the other has no number and becomes a new record. The groups show the
    // same split, one matched by name and one created.
    void mergeMatchesNumbersAndReusesGroups()
    {
        TPersonList persons;
        TPersonRec known = person(QStringLiteral("me00003"), QStringLiteral("김가게"), QString());
        // Stored as digits only, while the feed has 02-555-1234. The match depends on comparing
        // the reduced form. It sits in phone2 with phone1 left empty, so the test can see where
        // the further numbers go.
        known.phone2 = QStringLiteral("025551234");
        known.email = QStringLiteral("old@x.kr");
        persons.append(known);
        TGroupList groups;
        groups.append({QStringLiteral("gr00001"), QStringLiteral("가족")});
        FSession->open(persons, groups);
        makeConnection();
        FGoogle->groups = {{QStringLiteral("aaaa1"), QStringLiteral("가족")},
                           {QStringLiteral("bbbb2"), QStringLiteral("회사")}};
        const QString inFamily = QStringLiteral("<gContact:groupMembershipInfo deleted='false' href='%1'/>")
                                     .arg(FGoogle->feedId(QStringLiteral("groups"), QStringLiteral("aaaa1")));
        FGoogle->contacts = {
            {QStringLiteral("k1"), QStringLiteral("<gd:name><gd:fullName>김사장</gd:fullName></gd:name>") +
                                       phone("work", "02-555-1234") + phone("home", "031-111-2222") +
                                       phone("other", "031-333-4444") +
                                       QStringLiteral("<gd:email address='new@x.kr'/>") + inFamily},
            {QStringLiteral("k2"), QStringLiteral("<gd:name><gd:fullName>번호없음</gd:fullName></gd:name>"
                                                  "<content>메모</content>")}};
        signInAndDownload();
        mergeDownload();

        const TPersonList &c = FSession->contacts();
        QCOMPARE(c.size(), 2);
        // A match takes over the account's name, while the e-mail already stored is kept in the
        // checks below. The two fields follow different rules, so neither result can be inferred
        // from the other.
        QCOMPARE(c.at(0).name, QStringLiteral("김사장"));
        // The matching number is not taken twice; phone1 was empty; a later number does not push
        // out a number the contact had.
        QCOMPARE(c.at(0).phone1, QStringLiteral("0311112222"));
        QCOMPARE(c.at(0).phone2, QStringLiteral("025551234"));
        QCOMPARE(c.at(0).email, QStringLiteral("old@x.kr"));
        QCOMPARE(c.at(1).name, QStringLiteral("번호없음"));
        QCOMPARE(c.at(1).info, QStringLiteral("메모"));
        QCOMPARE(c.at(1).created, ToDateValue(FClock->now()));
        QCOMPARE(FSession->groups().size(), 2);
        // The id of a new group is generated by the session, so it is read back here and used to
        // build the expected file lines.
        const QString work = FSession->groups().at(1).id;
        QCOMPARE(FSession->groups().at(1).name, QStringLiteral("회사"));
        QCOMPARE(FSession->groupsOf(QStringLiteral("me00003")), QStringList{QStringLiteral("gr00001")});

        // The merge turns the file around: after the download a line was account id = name, now it
        // is local id = name|account id. The writer needs both ids to tell renamed, deleted and
        // new groups apart.
        QCOMPARE(linesOf(g(GroupTextFile)),
                 (QStringList{"gr00001=가족|aaaa1", work + QStringLiteral("=회사|bbbb2")}));
        QCOMPARE(linesOf(g(GroupMapFile)), (QStringList{"gr00001=aaaa1", work + QStringLiteral("=bbbb2")}));
        QCOMPARE(linesOf(g(GroupMembershipFile)), QStringList{"me00003=gr00001"});
        QCOMPARE(linesOf(g(MemberIndexFile)),
                 (QStringList{"me00003=k1", c.at(1).id + QStringLiteral("=k2")}));
        // New records are written before the ones that were matched, so the order here is the
        // reverse of the contact list.
        QCOMPARE(linesOf(g(MergedPersonFile)),
                 (QStringList{FormatPersonLine(c.at(1)), FormatPersonLine(c.at(0))}));
    }

    // Four cases of a group in one write: one unchanged, one renamed, one deleted and one made
    // since the read. The three groups match the account by name during the merge, and that link
    // is what allows a later rename to be sent as an update of the same group.
    void groupChangesBecomeBatchEntries()
    {
        TGroupList groups;
        // The size is read before the append takes place, so the ids come out as gr00001, gr00002
        // and gr00003.
        for (const char *name : {"유지", "바꿀", "지울"})
            groups.append({QStringLiteral("gr0000%1").arg(groups.size() + 1), QString::fromUtf8(name)});
        FSession->open(TPersonList(), groups);
        makeConnection();
        FGoogle->groups = {{"g1111", "유지"}, {"g2222", "바꿀"}, {"g3333", "지울"}};
        signInAndDownload();
        mergeDownload();
        // The name holds characters with a meaning in XML. The mock reads the title back from the
        // batch it received, so the comparison below fails if they were not escaped, or were
        // escaped twice.
        FSession->renameGroup(QStringLiteral("gr00002"), QStringLiteral("바뀐 <이름> & 곳"));
        FSession->deleteGroups({QStringLiteral("gr00003")});
        FSession->addGroup()->name = QStringLiteral("새 그룹");

        QVERIFY(runWrite());
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(FGoogle->groupBatches.size(), 1);
        const auto &b = FGoogle->groupBatches[0];
        // Deletes come first, then updates, then inserts, and the unchanged group has no entry.
        // The checks go by position, so a different order of sending breaks this test.
        QCOMPARE(b.size(), 3);
        QCOMPARE(b[0].operation, QStringLiteral("delete"));
        QCOMPARE(b[0].id, QStringLiteral("g3333"));
        QCOMPARE(b[1].operation, QStringLiteral("update"));
        QCOMPARE(b[1].id, QStringLiteral("g2222"));
        QCOMPARE(b[1].title, QStringLiteral("바뀐 <이름> & 곳"));
        QCOMPARE(b[2].operation, QStringLiteral("insert"));
        QCOMPARE(b[2].title, QStringLiteral("새 그룹"));
        // The group feed is read again after the groups are sent.
        QCOMPARE(FGoogle->server().requestsTo(QStringLiteral("/m8/feeds/groups/%1/full").arg(Account)).size(),
                 2);
        QCOMPARE(FGoogle->contactBatches.size(), 0); // no contact changed
    }

    // One contact for each kind of change: u1 untouched, u2 edited, u3 deleted, u4 changed only in
    // its groups, plus a new one. The owner's own record is in the list too and must stay off the
    // account.
    void contactChangesBecomeBatchEntries()
    {
        TPersonList persons;
        persons.append(person(OwnRecordId, OwnRecordName, QStringLiteral("01099998888")));
        TGroupList groups;
        groups.append({QStringLiteral("gr00001"), QStringLiteral("가족")});
        FSession->open(persons, groups);
        makeConnection();
        FGoogle->groups = {{QStringLiteral("fam01"), QStringLiteral("가족")}};
        const QString inFamily = QStringLiteral("<gContact:groupMembershipInfo deleted='false' href='%1'/>")
                                     .arg(FGoogle->feedId(QStringLiteral("groups"), QStringLiteral("fam01")));
        auto contact = [&](const char *id, const char *name, const char *mobile, bool family) {
            return MockGoogle::Contact{QLatin1String(id),
                                       QStringLiteral("<gd:name><gd:fullName>%1</gd:fullName></gd:name>")
                                               .arg(QString::fromUtf8(name)) +
                                           phone("mobile", mobile) + (family ? inFamily : QString())};
        };
        FGoogle->contacts = {
            contact("u1", "그대로", "01000000001", false), contact("u2", "남궁민수", "01000000002", false),
            contact("u3", "지울사람", "01000000003", false), contact("u4", "그룹만", "01000000004", true)};
        signInAndDownload();
        mergeDownload();
        // Looks the record up by name because the local ids are given out during the merge. The
        // cast in its last line gives both returns the same type, which the lambda needs. A null
        // result would crash the edits below, so the names must match the feed exactly.
        auto find = [&](const QString &name) {
            for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
                if (FSession->contacts().at(i).name == name)
                    return FSession->contacts().item(i);
            return static_cast<TPersonRec *>(nullptr);
        };
        find(QStringLiteral("남궁민수"))->office = QStringLiteral("상사");
        FSession->deleteContacts({find(QStringLiteral("지울사람"))});
        FSession->assignMembers({}, {find(QStringLiteral("그룹만"))->id}); // leaves every group
        // The group is made after the download and has no account id yet. The contact that joins
        // it can therefore be written only after the group batch was answered and the groups were
        // read again.
        TGroupRec *fresh = FSession->addGroup();
        fresh->name = QStringLiteral("새 모임");
        TPersonRec *newcomer =
            FSession->contacts().append(person(QStringLiteral("me00100"), "John Smith", "0105551111"));
        FSession->addMember(QStringLiteral("gr00001"), newcomer->id);
        FSession->addMember(fresh->id, newcomer->id);

        QVERIFY(runWrite());
        QCOMPARE(FErrors, QStringList());
        const auto entries = contactEntries();
        // Two updates, one delete and one insert. A fifth entry would mean that the untouched
        // contact or the owner's record was sent.
        QCOMPARE(entries.size(), 4);
        // Gives the first entry that fits, or an empty one when none does, so a missing entry
        // shows up as a failed comparison. There are two updates in this write, so those have to
        // be asked for by id.
        auto entry = [&](const char *operation, const char *id = nullptr) {
            for (const auto &e : entries)
                if (e.operation == QLatin1String(operation) && (!id || e.id == QLatin1String(id)))
                    return e;
            return MockGoogle::BatchEntry();
        };
        const auto update = entry("update", "u2"), removal = entry("delete"), insert = entry("insert");
        // Leaving every group is sent: the membership goes, nothing else changes.
        const auto left = entry("update", "u4");
        QCOMPARE(left.batchId, find(QStringLiteral("그룹만"))->id); // each entry named by its contact
        QCOMPARE(left.groups, QStringList());
        // The entry must still carry the number although only the groups changed; an update
        // without it would delete the number on the account.
        QCOMPARE(left.phones, QStringList{QStringLiteral("01000000004")});
        QCOMPARE(update.id, QStringLiteral("u2"));
        QCOMPARE(update.fullName, QStringLiteral("남궁민수")); // the account's own name element
        QCOMPARE(update.orgName, QStringLiteral("상사"));
        // Unchanged fields go back as the account had them.
        QCOMPARE(update.phones, QStringList{QStringLiteral("01000000002")});
        QCOMPARE(update.groups, QStringList());
        QCOMPARE(removal.id, QStringLiteral("u3"));
        // A name in Latin letters is split at the blank, with the last word as the family name.
        // The reverse order holds for the Korean names, which begin with the surname.
        QCOMPARE(insert.givenName, QStringLiteral("John"));
        QCOMPARE(insert.familyName, QStringLiteral("Smith"));
        // The group made since the read has the id its insert was answered with.
        QCOMPARE(insert.groups.mid(0, 2), (QStringList{QStringLiteral("6"), QStringLiteral("fam01")}));
        QCOMPARE(insert.groups.size(), 3);
        QVERIFY(insert.groups[2].startsWith(QLatin1String("newgroup")));
        // Checked in two ways: no entry has the owner's name, and the raw text of the batches does
        // not contain the owner's number, which would also catch it inside another contact's
        // entry.
        for (const auto &e : entries)
            QVERIFY(e.fullName != OwnRecordName);
        QVERIFY(!FGoogle->batchBodies.join().contains("01099998888"));
    }

    // The merge joins contacts by number, so the owner's number on the account finds the owner's
    // record, and the two equal entries become one. Three contacts on the account thus leave two
    // records here.
    void ownNumberAndDuplicatesOnTheAccount()
    {
        TPersonList persons;
        persons.append(person(OwnRecordId, OwnRecordName, QStringLiteral("01099998888")));
        FSession->open(persons, TGroupList());
        makeConnection();
        // The owner's own number on the account, and one person twice.
        FGoogle->contacts = {
            {QStringLiteral("own1"), QStringLiteral("<gd:name><gd:fullName>내 번호</gd:fullName></gd:name>") +
                                         phone("mobile", "010-9999-8888")},
            {QStringLiteral("dup1"), QStringLiteral("<gd:name><gd:fullName>둘</gd:fullName></gd:name>") +
                                         phone("mobile", "010-2222-3333")},
            {QStringLiteral("dup2"), QStringLiteral("<gd:name><gd:fullName>둘</gd:fullName></gd:name>") +
                                         phone("mobile", "010-2222-3333")}};
        signInAndDownload();
        mergeDownload();
        QCOMPARE(FSession->contacts().size(), 2);
        FSession->contacts().item(1)->title = QStringLiteral("대리");

        QVERIFY(runWrite());
        const auto entries = contactEntries();
        // The single edit is sent once, although two account contacts had that number. An update
        // for each of them, or one for the owner's record, would raise the count.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].operation, QStringLiteral("update"));
        QCOMPARE(entries[0].fullName, QStringLiteral("둘"));
    }

    void manyChangesGoInBatchesOfFifty_data()
    {
        QTest::addColumn<bool>("expireMidway");
        QTest::newRow("token valid") << false;
        QTest::newRow("token expires after the first batch") << true;
    }
    // 120 changes make batches of 50, 50 and 20. In the second row the token runs out between the
    // first and the second batch, and the chain has to go on after a refresh without losing or
    // repeating a batch.
    void manyChangesGoInBatchesOfFifty()
    {
        QFETCH(bool, expireMidway);
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        for (int i = 0; i < 120; ++i)
            FGoogle->contacts << MockGoogle::Contact{
                // The number ends in 1000 + i, from 01070001000 to 01070001119, so the merge finds
                // no two contacts alike and keeps 120 records.
                QStringLiteral("id%1").arg(i),
                QStringLiteral("<gd:name><gd:fullName>사람%1</gd:fullName></gd:name>").arg(i) +
                    phone("mobile", QByteArray("0107000" + QByteArray::number(1000 + i)).constData())};
        signInAndDownload();
        mergeDownload();
        for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
            FSession->contacts().item(i)->title = QStringLiteral("과장");

        int sent = 0;
        if (expireMidway) {
            // The second contact batch finds the token out of date on both sides.
            TGoogleHooks hooks;
            // A connection takes its hooks when it is built, so a new one is needed to slip code
            // in between the batches. The writer stays, with what it knows from the download. The
            // old chain still refers to the connection dropped here and must not be used before it
            // is replaced below.
            FConnection.reset();
            hooks.error = [this](const QString &m) { FErrors << m; };
            hooks.groupsReloaded = [this] { FChain->groupsReloaded(); };
            hooks.uploadFailed = [this](const QString &m) { FChain->failed(m); };
            hooks.contactBatchSent = [this, &sent](const TBatchAnswer &a) {
                // Runs when the first answer has arrived but before the chain hears of it, so the
                // clock and the mock change exactly between two batches. Doing it after the call
                // to the chain could be too late, as the next batch may already be on its way.
                if (++sent == 1) {
                    FClock->advance(3601 * 1000);
                    FGoogle->expireAccessTokens();
                }
                FChain->contactBatchSent(a);
            };
            const QString code = FGoogle->issueCode();
            FConnection =
                std::make_unique<TGoogleConnection>(scratch(), FSettings, FServices, *FClock, hooks);
            FChain = std::make_unique<TGoogleWriteChain>(
                *FWriter, *FConnection, [this](int m) { FPosted.push_back(m); },
                [this](const QString &m) { FErrors << m; });
            FConnection->setAuthorizationCode(code);
            // Only the sign-in is wanted here. Another download would write the scratch files anew
            // and undo the pairing of ids that the merge left in them.
            FConnection->EnsureSignedIn(TGoogleConnection::PendingNone);
            FConnection->ExchangeCode();
        }
        QVERIFY(runWrite());
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(FGoogle->contactBatches.size(), 3);
        QCOMPARE(FGoogle->contactBatches[0].size(), 50);
        QCOMPARE(FGoogle->contactBatches[1].size(), 50);
        QCOMPARE(FGoogle->contactBatches[2].size(), 20);
        // Batch sizes alone would not reveal a contact sent twice in place of another. 120 entries
        // with 120 different ids prove that each was sent once.
        QSet<QString> ids;
        for (const auto &e : contactEntries()) {
            QCOMPARE(e.operation, QStringLiteral("update"));
            ids.insert(e.id);
        }
        QCOMPARE(ids.size(), 120);
        // The refresh happens once and serves the remaining two batches; in the first row the
        // original token lasts to the end.
        QCOMPARE(FGoogle->tokenGrants(QStringLiteral("refresh_token")), expireMidway ? 1 : 0);
    }

    // Deletes have to be divided into batches as well. With 60 groups and 60 contacts there are 10
    // of each left after the first batch, and the chain must come back for them even though there
    // are no edits or new entries to send.
    void deletesBeyondOneBatchAreAllSent()
    {
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        for (int i = 0; i < 60; ++i) {
            FGoogle->groups << MockGoogle::Group{QStringLiteral("grp%1").arg(i),
                                                 QStringLiteral("그룹%1").arg(i)};
            FGoogle->contacts << MockGoogle::Contact{
                QStringLiteral("id%1").arg(i),
                QStringLiteral("<gd:name><gd:fullName>사람%1</gd:fullName></gd:name>").arg(i)};
        }
        signInAndDownload();
        mergeDownload();
        // Everything is deleted locally: the queues are empty while deletes remain.
        QStringList groupIds;
        // The ids are collected first because deleteGroups changes the very list this loop walks
        // over.
        for (const TGroupRec &g : FSession->groups())
            groupIds << g.id;
        FSession->deleteGroups(groupIds);
        // Holds pointers into the session's contact list, so it is valid only as long as nothing
        // is added or removed. The list is handed over at once and not used afterwards.
        QList<const TPersonRec *> everyone;
        for (const TPersonRec &p : FSession->contacts())
            everyone << &p;
        FSession->deleteContacts(everyone);

        QVERIFY(runWrite());
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(FGoogle->groupBatches.size(), 2);
        QCOMPARE(FGoogle->groupBatches[0].size() + FGoogle->groupBatches[1].size(), 60);
        QCOMPARE(FGoogle->groupBatches[0].size(), 50);
        QCOMPARE(FGoogle->contactBatches.size(), 2);
        QCOMPARE(FGoogle->contactBatches[1].size(), 10);
        for (const auto &e : contactEntries())
            QCOMPARE(e.operation, QStringLiteral("delete"));
    }

    // A batch can be accepted as a whole while an entry inside it is refused. The write must then
    // count each entry by its own answer, name the contact concerned and keep that change for the
    // next write.
    void entriesTheAccountRefusesAreTold()
    {
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        FGoogle->contacts = {
            {QStringLiteral("gone1"), QStringLiteral("<gd:name><gd:fullName>하나</gd:fullName></gd:name>")},
            {QStringLiteral("kept2"), QStringLiteral("<gd:name><gd:fullName>둘</gd:fullName></gd:name>")}};
        FGoogle->rejectedIds = {QStringLiteral("gone1")};
        signInAndDownload();
        mergeDownload();
        for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
            FSession->contacts().item(i)->title = QStringLiteral("과장");
        FNotices.clear();
        QVERIFY(!runWrite()); // the write does not end as done: the refused entry is left
        QCOMPARE(FErrors.size(), 1);
        QVERIFY2(FErrors[0].contains(QStringLiteral("구글 계정에 반영되지 않은 항목이 1개 있습니다: 하나 (404 Not Found)")),
                 qPrintable(FErrors[0]));
        // The two counts add up to the entries of this write. The change that was taken is not
        // sent again, which the second write below confirms with a batch of one entry.
        QVERIFY(FErrors[0].contains(QStringLiteral("반영된 변경: 1개, 보내지 못한 변경: 1개")));
        QCOMPARE(contactEntries().size(), 2);
        // A second write sends the refused one only.
        FGoogle->rejectedIds.clear();
        FErrors.clear();
        QVERIFY(runWrite());
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(FGoogle->contactBatches.size(), 2);
        QCOMPARE(FGoogle->contactBatches[1].size(), 1);
        QCOMPARE(FGoogle->contactBatches[1][0].id, QStringLiteral("gone1"));
    }

    // Separates two kinds of failure. When the server refuses a batch, it is certain that nothing
    // of it was applied; when no answer comes, that cannot be known, and the message has to say
    // so.
    void aFailedBatchStopsTheChain()
    {
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        for (int i = 0; i < 60; ++i)
            FGoogle->contacts << MockGoogle::Contact{
                QStringLiteral("id%1").arg(i),
                QStringLiteral("<gd:name><gd:fullName>사람%1</gd:fullName></gd:name>").arg(i)};
        signInAndDownload();
        mergeDownload();
        for (qsizetype i = 0; i < FSession->contacts().size(); ++i)
            FSession->contacts().item(i)->info = QStringLiteral("메모");
        // Counted from zero, so this is the first of the two batches that 60 changes would need.
        // The value -1 further down switches the failure off again.
        FGoogle->failContactBatch = 0;
        QVERIFY(!runWrite());
        QCOMPARE(FErrors.size(), 1);
        QVERIFY(FErrors[0].startsWith(QStringLiteral("서버 요청 실패: 500 - Internal Server Error\r\n")));
        // All 60 changes count as unsent, not just the 50 of the refused batch. Together with the
        // single recorded batch this shows that the chain stopped and did not try the remaining
        // 10.
        QVERIFY(FErrors[0].contains(QStringLiteral("반영된 변경: 0개, 보내지 못한 변경: 60개")));
        QCOMPARE(FGoogle->contactBatches.size(), 1);
        QVERIFY(!FErrors[0].contains(QStringLiteral("알 수 없습니다"))); // refused: surely not taken

        // A batch sent that is never answered may have been taken: the user is told so.
        FErrors.clear();
        // The shorter limit keeps the test quick and determines the one second named in the
        // expected message. The connection is then rebuilt, while the edits that were not sent are
        // still in the session.
        FServices.RequestTimeoutMs = 1000;
        makeConnection();
        signInAndDownload();
        FErrors.clear();
        FGoogle->failContactBatch = -1;
        FGoogle->server().route(QStringLiteral("/m8/feeds/contacts/%1/full/batch").arg(Account),
                                test::MockReply::hang());
        QVERIFY(!runWrite());
        QCOMPARE(FErrors.size(), 1);
        QVERIFY2(FErrors[0].startsWith(QStringLiteral("구글 서버가 1초 동안 응답하지 않아 요청을 멈추었습니다.\r\n"
                                                      "보낸 묶음이 구글 계정에 반영되었는지 알 수 없습니다.")),
                 qPrintable(FErrors[0]));
    }

    // Checks the folder over its whole life: a name of its own each time, access for the owner
    // alone, removal at the end, and the choice of its parent when none is given.
    void scratchFolderIsFreshAndPrivate()
    {
        QString first;
        {
            // Both are made under the same parent at the same time, so equal names would collide
            // here.
            TScratchFolder a(FDir->path()), b(FDir->path());
            QVERIFY(a.isValid() && b.isValid());
            QVERIFY(a.path() != b.path()); // no name another user could make first
            first = a.path();
            QCOMPARE(QFileInfo(first).ownerId(), ::getuid());
            // Qt keeps each class of permission in one hex digit, and 0x0077 covers the last two,
            // group and others. The result must be 0: neither may read, write or enter.
            QCOMPARE(int(QFile::permissions(first) & 0x0077), 0);
            QVERIFY(QFileInfo(QDir(first).filePath(NotesFolder)).isDir());
            QVERIFY(WriteScratchLines(NotesFile(first, QStringLiteral("x1")), {QStringLiteral("메모")}));
            QCOMPARE(int(QFile::permissions(NotesFile(first, QStringLiteral("x1"))) & 0x0077), 0);
        }
        QVERIFY(!QDir(first).exists()); // gone with everything in it
        // Without a base: the user's private runtime folder when there is one.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // A folder made for this test takes the place of the real runtime folder, so the outcome
        // does not depend on how the machine is set up. The variable is put back at the end
        // because it belongs to the whole process.
        QTemporaryDir privateRuntime;
        QVERIFY(QFile::setPermissions(privateRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", privateRuntime.path().toLocal8Bit());
        {
            TScratchFolder inRuntime;
            QCOMPARE(QFileInfo(inRuntime.path()).absolutePath(), privateRuntime.path());
        }
        // A runtime folder others may enter is not used.
        QVERIFY(QFile::setPermissions(privateRuntime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ExeOwner | QFile::ReadOther |
                                                                 QFile::ExeOther));
        {
            // The same folder now lets others read and enter it, and the scratch folder must go to
            // the general temporary path instead of failing.
            TScratchFolder elsewhere;
            QVERIFY(elsewhere.isValid());
            QCOMPARE(QFileInfo(elsewhere.path()).absolutePath(), QDir::tempPath());
        }
        qputenv("XDG_RUNTIME_DIR", runtime);
    }

    void scratchFilesAreNeverWrittenThroughALink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file of the user") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("plain file") << "file";
    }
    // Puts something at the place of a scratch file before it is written. Only a plain file may be
    // replaced; a link or a pipe must lead to a refusal with an error text, and the file outside
    // must stay as it was.
    void scratchFilesAreNeverWrittenThroughALink()
    {
        QFETCH(QString, kind);
        const QString victim = FDir->filePath(QStringLiteral("bashrc"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("mine\n");
        v.close();
        // The scratch folder is new in each test and this file does not exist yet, so the link or
        // pipe can be made without removing anything.
        const QString at = g(GroupTextFile);
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(victim, at));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(FDir->filePath(QStringLiteral("made-by-them")), at));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
        else
            QVERIFY(WriteScratchLines(at, {QStringLiteral("old"), QStringLiteral("older")}));
        QString error;
        // For the pipe the call must also return at all: opening a pipe for writing normally waits
        // for a reader, and there is none here.
        const bool written = WriteScratchLines(at, {QStringLiteral("gr00001=친구|g1")}, &error);
        QCOMPARE(written, kind == QLatin1String("file"));
        QCOMPARE(error.isEmpty(), written);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("mine\n"));
        // Writing through the dangling link would create its target, so the file must still be
        // missing afterwards.
        QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("made-by-them"))));
        // The old content had two lines and the new one has one. Finding exactly one line shows
        // that the file was replaced and no remainder was left behind.
        if (written)
            QCOMPARE(linesOf(at), QStringList{QStringLiteral("gr00001=친구|g1")});
    }

    // Tries the access for real: a child process gives up its rights and then attempts to list the
    // folder, read a file in it and create a new one. Changing the user needs root, so the test is
    // skipped otherwise.
    void anotherLocalUserCannotReachTheScratchFiles()
    {
        if (::getuid() != 0)
            QSKIP("needs root to run a child as another user");
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        FGoogle->contacts = {{QStringLiteral("c1"), QStringLiteral("<gd:name><gd:fullName>홍길동</gd:fullName>"
                                                                   "</gd:name><content>비밀</content>")}};
        signInAndDownload();
        QVERIFY(QFile::exists(g(MemberTextFile)));
        // The temporary test folder above must be passable for the other user to get that far.
        QFile::setPermissions(FDir->path(), QFileDevice::Permissions(0x7755));
        // The paths are prepared before the fork, so the child has nothing left to do but make
        // system calls on ready text.
        const QByteArray folder = QFile::encodeName(scratch());
        const QByteArray member = QFile::encodeName(g(MemberTextFile));
        const QByteArray planted = folder + "/planted";
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to be changed first, since after setuid the process no longer has the
            // right to do it. Exit code 2 keeps a failure to change the user apart from a
            // successful access, which gives 1.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            // The three attempts are made independently of each other, and one success is enough
            // for exit code 1. The child leaves through _exit, so it does not run the destructors
            // that would remove the parent's temporary folders.
            const bool listed = ::opendir(folder.constData()) != nullptr;
            const bool read = ::open(member.constData(), O_RDONLY) >= 0;
            const bool wrote = ::open(planted.constData(), O_WRONLY | O_CREAT, 0644) >= 0;
            ::_exit(listed || read || wrote ? 1 : 0);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code to compare, so this is checked before the
        // code is read.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(!QFile::exists(QString::fromLocal8Bit(planted)));
    }

    // The two statuses differ in what a client may resend: after 307 the request is repeated with
    // its body, which here would hand over the code and the client secret. The last row is the
    // counterpart, a redirect that should be followed.
    void secretsNeverFollowARedirectElsewhere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("feed 302 to another server") << "feed" << 302 << false;
        QTest::newRow("token 307 to another server") << "token" << 307 << false;
        QTest::newRow("feed 302 on the same server") << "feed" << 302 << true;
    }
    // A second server records whatever reaches it. When the redirect points there, the read must
    // end with an error; when it stays on the same server, the download must succeed.
    void secretsNeverFollowARedirectElsewhere()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, sameOrigin);
        test::MockServer elsewhere;
        QVERIFY(elsewhere.start());
        elsewhere.setFallback([](const test::RecordedRequest &) { return test::MockReply::json("{}"); });
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        const QString feedPath = QStringLiteral("/m8/feeds/groups/%1/full").arg(Account);
        const QString from = path == QLatin1String("feed") ? feedPath : QStringLiteral("/o/oauth2/token");
        // For the foreign server the path stays the same and only the server differs, so the
        // refusal cannot be put down to an unusual path.
        const QString to = (sameOrigin ? FGoogle->baseUrl() : elsewhere.baseUrl()) +
                           (sameOrigin ? QStringLiteral("/moved/groups") : from);
        if (sameOrigin) {
            // The moved feed is the account's own feed.
            FGoogle->server().route(QStringLiteral("/moved/groups"), [this](const test::RecordedRequest &) {
                return test::MockReply::ok("<feed xmlns='http://www.w3.org/2005/Atom'/>",
                                           "application/atom+xml");
            });
        }
        test::MockReply moved = test::MockReply::error(status);
        // An error reply serves as the base because it takes any status; the header turns it into
        // a redirect. The query is repeated in the target so that it has the form of a normal feed
        // request.
        moved.headers << qMakePair(QByteArray("Location"), (to + QStringLiteral("?max-results=999999")).toUtf8());
        FGoogle->server().route(from, moved);
        signInAndDownload();
        if (sameOrigin) {
            QCOMPARE(FErrors, QStringList());
            QCOMPARE(FGoogle->server().requestsTo(QStringLiteral("/moved/groups")).size(), 1);
            return;
        }
        QCOMPARE(FErrors.size(), 1);
        QCOMPARE(FDownloads, 0);
        for (const test::RecordedRequest &r : elsewhere.requests()) {
            QVERIFY(!r.headers.contains("authorization"));
            QVERIFY(!r.body.contains("code=") && !r.body.contains("client_secret"));
        }
        // The strictest check comes last: no request at all may arrive. The loop above it tells,
        // in case one does, whether a secret was in it.
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void badTokenLifetimesAreTold_data()
    {
        QTest::addColumn<QByteArray>("expires");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("negative") << QByteArray("-100");
        QTest::newRow("absurd") << QByteArray("1e300");
        // The quotation marks are part of the value, so the answer holds a string where a number
        // is expected. This counts as an unreadable answer and gives the general message, while
        // the numbers out of range get the message about the lifetime.
        QTest::newRow("text") << QByteArray("\"3600\"");
    }
    // A lifetime of zero or less would make the token out of date on arrival, and a huge one
    // cannot be turned into a sensible time. Each is refused after one request, without another
    // attempt and without a download.
    void badTokenLifetimesAreTold()
    {
        QFETCH(QByteArray, expires);
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        FGoogle->server().route(QStringLiteral("/o/oauth2/token"),
                                test::MockReply::json("{\"access_token\":\"ya29.x\",\"refresh_token\":\"1/r\","
                                                      "\"expires_in\":" + expires + "}"));
        signInAndDownload();
        QCOMPARE(FErrors.size(), 1);
        QVERIFY2(expires.startsWith('"') ? FErrors[0] == QStringLiteral("알 수 없는 오류가 발생하였습니다.")
                                         : FErrors[0].contains(QStringLiteral("유효 시간")),
                 qPrintable(FErrors[0]));
        QCOMPARE(FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/token")).size(), 1);
        QCOMPARE(FDownloads, 0);
    }

    // Guards against an endless loop of refreshing. If each new token already counts as expired,
    // the step must give up with an error after one try.
    void oneRefreshPerStep()
    {
        // The token is out of date again as soon as it came (a clock far ahead of the server's).
        FSession->open(TPersonList(), TGroupList());
        makeConnection();
        // One second of validity; the clock moves five seconds after the sign-in, so StartDownload
        // finds the token expired and has to refresh.
        FGoogle->expiresIn = 1;
        FConnection->setAuthorizationCode(FGoogle->issueCode());
        FConnection->EnsureSignedIn(TGoogleConnection::PendingNone);
        FConnection->ExchangeCode();
        QCOMPARE(FErrors, QStringList());
        FClock->advance(5000);
        // Each refresh answer is dated by a clock that jumps past its end.
        FGoogle->server().route(QStringLiteral("/o/oauth2/token"), [this](const test::RecordedRequest &) {
            // Moves the clock while the request is under way. The new token lasts one second from
            // then on the client's reckoning of the request, and five have passed before it can be
            // used.
            FClock->advance(5000);
            return test::MockReply::json("{\"access_token\":\"ya29.y\",\"expires_in\":1}");
        });
        FConnection->StartDownload();
        QCOMPARE(FErrors.size(), 1);
        // One request for the exchange of the code and one for the single refresh. A third would
        // mean that the refreshed token was refreshed again.
        QCOMPARE(FGoogle->server().requestsTo(QStringLiteral("/o/oauth2/token")).size(), 2);
        QCOMPARE(FDownloads, 0);
    }

    void onlyTheAccountsHostApproves_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("approval");
        const QString home = QStringLiteral("https://accounts.example.com");
        // The refused rows show why the address must be compared by its parts. The look-alike host
        // begins with the same text as the real one, so comparing beginnings would accept it, and
        // the row with the query contains the expected path, so searching the text would accept
        // that too.
        QTest::newRow("the accounts host") << "https://accounts.example.com/o/oauth2/approval?x=1" << true;
        QTest::newRow("host in another case") << "https://ACCOUNTS.example.com/o/oauth2/approval" << true;
        QTest::newRow("another host") << "https://evil.example.net/o/oauth2/approval" << false;
        QTest::newRow("a look-alike host") << "https://accounts.example.com.evil.net/oauth2/approval" << false;
        QTest::newRow("plain http") << "http://accounts.example.com/o/oauth2/approval" << false;
        QTest::newRow("another port") << "https://accounts.example.com:8443/o/oauth2/approval" << false;
        QTest::newRow("in the query of another host") << "https://evil.net/?u=oauth2/approval" << false;
        QTest::newRow("not the approval page") << "https://accounts.example.com/o/oauth2/auth" << false;
    }
    void onlyTheAccountsHostApproves()
    {
        QFETCH(QString, location);
        QFETCH(bool, approval);
        QCOMPARE(IsApprovalPage(location, QStringLiteral("https://accounts.example.com")), approval);
    }

    void roundTripChangesOnlyWhatWasEdited_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("every batch taken") << "none";
        QTest::newRow("token refused after 2 of 5 batches") << "token";
        QTest::newRow("third batch interrupted after 20") << "interrupted";
        QTest::newRow("server gone after 2 batches") << "status";
    }
    // The full circle on 300 contacts: read, write with nothing changed, edit, write, compare the
    // account, and read again. In the failing rows the write stops in its third batch and a second
    // write has to complete it, with the same state of the account at the end.
    void roundTripChangesOnlyWhatWasEdited()
    {
        QFETCH(QString, failure);
        fillLargeAccount();
        FSession->open(TPersonList(), largeLocalGroups());
        makeConnection();
        signInAndDownload();
        mergeDownload();
        QCOMPARE(FErrors, QStringList());
        QCOMPARE(FSession->contacts().size(), 300);
        // The mock describes each contact as a list of lines such as name[]/fullName[] = value.
        // Taken before the edits, it is the reference for everything that must not change.
        const QHash<QString, QStringList> before = FGoogle->accountFacts();

        // Nothing edited: nothing is sent, although the feed lists memberships in another order.
        QVERIFY(runWrite());
        QCOMPARE(FGoogle->contactBatches.size(), 0);
        QCOMPARE(FGoogle->groupBatches.size(), 0);

        // A few edits of every kind; many title edits and deletes when a batch is to fail.
        QHash<QString, QString> edited; // google id -> the element path that may change
        contactOf(QStringLiteral("c0001"))->name = QStringLiteral("새이름");
        // The value is the beginning of the lines allowed to differ for this contact. It names
        // only the element, since old and new values both appear in the comparison.
        edited.insert(QStringLiteral("c0001"), QStringLiteral("name["));
        contactOf(QStringLiteral("c0002"))->mobile = QStringLiteral("01099990002");
        edited.insert(QStringLiteral("c0002"), QStringLiteral("phoneNumber[rel=http://schemas.google.com/g/2005#mobile]"));
        contactOf(QStringLiteral("c0003"))->address = QStringLiteral("부산시  해운대구 우동 1");
        edited.insert(QStringLiteral("c0003"), QStringLiteral("structuredPostalAddress["));
        contactOf(QStringLiteral("c0004"))->email = QStringLiteral("new0004@example.kr");
        edited.insert(QStringLiteral("c0004"), QStringLiteral("email[address="));
        // c0005 leaves one of its groups.
        FSession->assignMembers({}, {contactOf(QStringLiteral("c0005"))->id});
        edited.insert(QStringLiteral("c0005"), QStringLiteral("groupMembershipInfo["));
        FSession->deleteContacts({contactOf(QStringLiteral("c0006"))});
        TPersonRec *added = FSession->contacts().append(person(QStringLiteral("me09999"), "박새사람", "01055556666"));
        FSession->addMember(FSession->groups().at(0).id, added->id);
        // Five batches when one is to fail: 125 more edits and 80 more deletes.
        const int many = failure == QLatin1String("none") ? 0 : 250;
        // Runs over c0010 to c0259, clear of the contacts edited above. Even numbers give 125
        // title edits; odd ones below 160 give 80 deletes, and the other odd ones stay untouched
        // as a control.
        for (int i = 0; i < many; ++i) {
            const QString id = QStringLiteral("c%1").arg(QString::number(10 + i).rightJustified(4, u'0'));
            if (i % 2 == 0) {
                contactOf(id)->title = QStringLiteral("과장");
                edited.insert(id, QStringLiteral("organization["));
            } else if (i < 160) {
                FSession->deleteContacts({contactOf(id)});
            }
        }
        // Five updates, one delete and one insert make 7; with the 205 further changes it is 212,
        // which fills four batches of 50 and leaves 12 for the fifth.
        const int expectedEntries = 7 + (many ? 125 + 80 : 0);

        if (failure == QLatin1String("token")) {
            // Counted from zero, so the third batch fails after 100 entries have been taken.
            FGoogle->failContactBatch = 2;
            FGoogle->failStatus = 401;
        } else if (failure == QLatin1String("interrupted")) {
            FGoogle->interruptContactBatch = 2;
            FGoogle->interruptAfter = 20;
        } else if (failure == QLatin1String("status")) {
            FGoogle->failContactBatch = 2;
            FGoogle->failStatus = 503;
        }
        const bool done = runWrite();
        QCOMPARE(done, failure == QLatin1String("none"));
        int sentFirst = 0;
        for (const auto &b : FGoogle->contactBatches)
            sentFirst += int(b.size());
        if (!done) {
            // Told which part reached the account; the rest is kept and sent by the next write.
            QCOMPARE(FErrors.size(), 1);
            // Two full batches are 100 entries, and the interrupted third adds the 20 it got
            // through. Of 212 entries that leaves 92 to send after the interruption and 112 in the
            // other two cases.
            const int applied = failure == QLatin1String("interrupted") ? 120 : 100;
            QVERIFY2(FErrors[0].contains(QStringLiteral("반영된 변경: %1개, 보내지 못한 변경: %2개")
                                             .arg(applied)
                                             .arg(expectedEntries - applied)),
                     qPrintable(FErrors[0]));
            FErrors.clear();
            FGoogle->failContactBatch = -1;
            FGoogle->interruptContactBatch = -1;
            // Remembered so that only the batches of the second write are counted. Their sum must
            // equal the number reported as unsent: less would be a lost change, more a change sent
            // twice.
            const qsizetype batchesBefore = FGoogle->contactBatches.size();
            QVERIFY(runWrite());
            QCOMPARE(FErrors, QStringList());
            int resent = 0;
            for (qsizetype b = batchesBefore; b < FGoogle->contactBatches.size(); ++b)
                resent += int(FGoogle->contactBatches[b].size());
            QCOMPARE(resent, expectedEntries - applied);
        } else {
            QCOMPARE(sentFirst, expectedEntries);
        }
        // The ids in a batch are addresses, and they must be built with the host from the
        // services, which is the mock here. A fixed host name in a template would be found by this
        // search.
        QVERIFY(!FGoogle->batchBodies.join().contains("www.google.com"));

        // On the account: exactly the edits; every other field, e-mail and number as it was.
        const QHash<QString, QStringList> after = FGoogle->accountFacts();
        // One contact was deleted and one added, so the number stays at 300 when no batch fails.
        // With the 80 further deletes it is 220.
        QCOMPARE(after.size(), before.size() - 1 - (many ? 80 : 0) + 1);
        QVERIFY(!after.contains(QStringLiteral("c0006")));
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!after.contains(it.key()))
                continue;
            const QStringList &was = it.value(), &now = after.value(it.key());
            // A contact that was not edited must be equal line by line, including the order, so
            // even an update that only rearranges its elements would be noticed.
            if (!edited.contains(it.key())) {
                QCOMPARE(now, was);
                continue;
            }
            const QString changed = edited.value(it.key());
            // Lines that disappeared and lines that are new. A changed value appears in both
            // lists, an added or removed element in one of them; all of them must belong to the
            // element that was edited.
            QStringList gone, come;
            for (const QString &f : was)
                if (!now.contains(f))
                    gone << f;
            for (const QString &f : now)
                if (!was.contains(f))
                    come << f;
            // Without this check, an edit that did not reach the account would pass, because there
            // would be no difference to object to.
            QVERIFY2(!gone.isEmpty() || !come.isEmpty(), qPrintable(it.key()));
            for (const QString &f : gone + come)
                QVERIFY2(f.startsWith(changed) || f.contains(u'/' + changed), qPrintable(it.key() + u' ' + f));
        }
        const QStringList c2 = after.value(QStringLiteral("c0002"));
        // The session holds digits only, and the number is written to the account with hyphens:
        // 01099990002 becomes 010-9999-0002.
        QVERIFY(c2.contains(QStringLiteral("phoneNumber[rel=http://schemas.google.com/g/2005#mobile] = 010-9999-0002")));
        const QStringList c3 = after.value(QStringLiteral("c0003"));
        // An edited address is stored under the work type, although the contact had it as a home
        // address. The two blanks in it are kept.
        QVERIFY(c3.contains(QStringLiteral("structuredPostalAddress[rel=http://schemas.google.com/g/2005#work]/"
                                           "formattedAddress[] = 부산시  해운대구 우동 1")));
        QStringList newcomer;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (!before.contains(it.key()))
                newcomer = it.value();
        QVERIFY(newcomer.contains(QStringLiteral("name[]/fullName[] = 박새사람")));

        // A second read finds nothing new: no number twice, addresses as they were; nothing to send.
        TPersonList savedPersons;
        TGroupList savedGroups;
        FSession->save(savedPersons, savedGroups);
        // Starts over as the program would after a restart: a new session from the saved lists and
        // an empty scratch folder. The writer and the connection still refer to the old ones at
        // this point, so makeConnection has to follow before anything is read or sent.
        FSession = std::make_unique<TAddressSession>(FDir->path(), FSettings, *FClock, TGeocoder());
        FSession->open(savedPersons, savedGroups);
        FScratch = std::make_unique<TScratchFolder>(FDir->path());
        makeConnection();
        signInAndDownload();
        mergeDownload();
        QCOMPARE(FSession->contacts().size(), savedPersons.size());
        for (qsizetype i = 0; i < savedPersons.size(); ++i) {
            const TPersonRec &p = FSession->contacts().at(i);
            // Compares the whole stored line of each record, position by position, so a changed
            // order of the contacts counts as a difference too.
            QCOMPARE(FormatPersonLine(p), FormatPersonLine(savedPersons.at(i)));
            QVERIFY2(p.phone1.isEmpty() || p.phone1 != p.phone2, qPrintable(p.name));
        }
        const qsizetype batches = FGoogle->contactBatches.size();
        // Both sides now agree, so the write must end as done without adding a batch. This would
        // fail if values changed their form on the way, for instance a number that came back with
        // hyphens.
        QVERIFY(runWrite());
        QCOMPARE(FGoogle->contactBatches.size(), batches);
    }

    void splitKoreanName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("given");
        QTest::newRow("two-syllable surname") << "남궁민수"
                                              << "남궁"
                                              << "민수";
        // One blank is taken as the separator and the second stays at the start of the given name.
        // The Latin row also has two blanks but loses both, so the two kinds of name are split by
        // different rules.
        QTest::newRow("blank after the surname") << "김  철수"
                                                 << "김"
                                                 << " 철수";
        QTest::newRow("latin") << "John  Smith"
                               << "Smith"
                               << "John";
        QTest::newRow("one latin word") << "Madonna"
                                        << ""
                                        << "Madonna";
        QTest::newRow("one syllable") << "이"
                                      << "이"
                                      << "";
    }
    // A known surname of two syllables has to be tried before the single first syllable; otherwise
    // 남궁민수 would become 남 and 궁민수. A name with only one part leaves the other part empty: a single
    // syllable counts as the surname, a single Latin word as the given name.
    void splitKoreanName()
    {
        QFETCH(QString, name);
        QFETCH(QString, surname);
        QFETCH(QString, given);
        const TNameParts parts = SplitKoreanName(name);
        QCOMPARE(parts.surname, surname);
        QCOMPARE(parts.given, given);
    }

    void idsThatNameFilesAreChecked_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("safe");
        QTest::newRow("hex") << "3f9a2c0b8d1e" << true;
        QTest::newRow("system") << "6" << true;
        QTest::newRow("dots inside") << "a.b_c-d" << true;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        // Both characters divide the fields in the scratch files, as in gr00001=가족|aaaa1. An id
        // containing them would be split in the wrong place when the line is read back.
        QTest::newRow("separator") << "a=b|c" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("url") << "http://x/base/1" << false;
    }
    // An account id becomes part of a file name for the notes, so what the server sends must not
    // be able to point outside the folder. Dots are allowed inside an id, but not as the parent
    // folder's name.
    void idsThatNameFilesAreChecked()
    {
        QFETCH(QString, id);
        QFETCH(bool, safe);
        QCOMPARE(IsSafeGoogleId(id), safe);
    }

    // An answer nested deeper than any feed is refused, not followed until the stack runs out.
    void deeplyNestedAnswersAreRefused_data()
    {
        // Half a million elements are opened and none is closed. The second row puts them inside
        // an otherwise normal entry, so that the limit must also hold below the level where
        // entries are read.
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("elements inside elements") << QByteArray("<a>").repeated(500000);
        QTest::newRow("inside an entry")
            << "<feed xmlns='http://www.w3.org/2005/Atom'><entry>" + QByteArray("<b>").repeated(500000);
    }
    // Reaching the checks at all is half of the result, since a parser that calls itself for each
    // level would exhaust the stack first. The batch reader must report such an answer as
    // unreadable and not as one with no entries, which would look like success.
    void deeplyNestedAnswersAreRefused()
    {
        QFETCH(QByteArray, answer);
        XNode root;
        QVERIFY(!ParseXmlTree(answer, root));
        QVERIFY(ParseBatchAnswer(answer, QString()).unreadable);
    }
};

// Starts without a graphical application, since nothing here opens a window; the tests can run on
// a machine without a display.
QTEST_GUILESS_MAIN(TestGoogle)
#include "test_google.moc"
