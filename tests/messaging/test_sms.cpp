/*
 * Drives the SMS window with simulated mouse and key input and checks what reaches the recipients
 * grid, the settings, the history files and the carrier sessions. Before a test, init builds a
 * temporary program folder, three contacts, one group and two fake sessions; the test then adds
 * its accounts and calls open, which hands the window pointers to those same objects. From there
 * the test plays two parts: the operator, through clicks and keys, and the carrier, through LogIn,
 * Finish or a raised OnError. Message boxes are kept from showing, and their text and count are
 * read back afterwards. cleanup destroys the window before init replaces what it points to.
 */
#include "messaging/sms.h"

#include "addressbook/addname.h"
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "app/browser.h"
#include "app/messagebox.h"
#include "app/phoneformat.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "app/utils.h"
#include "messaging/addresspanel.h"
#include "messaging/hi.h"
#include "messaging/history.h"
#include "messaging/sentpanel.h"
#include "messaging/special.h"
#include "providers/env.h"
#include "providers/smsobj.h"
#include "testsupport.h"
#include "typing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>

using namespace hv;
using namespace hv::messaging;
using hv::providers::TSMSObj;

namespace {

// A provider session that records what the window asks of it; the test plays the carrier's part
// by raising the session's notifications.
class TFakeSession : public TSMSObj {
public:
    // The session stays owned by the test, as a unique_ptr member or a local; accounts and the
    // window hold plain pointers to it. addAccount reads the provider code back to set the
    // account's type.
    explicit TFakeSession(int code) : TSMSObj(nullptr) { FProviderCode = code; }

    // Records the request and gives no answer, so a log-in stays pending until the test calls
    // LogIn or raises OnError. Tests use that gap to look at the account while it waits.
    void Connect(const QString &id, const QString &password) override
    {
        connects << id;
        SetUserId(id);
        SetUserPasswd(password);
    }
    // Keeps the arguments of the latest call, while sends counts the calls. A message to two
    // numbers is one call and adds 1.
    void SendFrom(const QStringList &numbers, const QString &sender, const QString &message) override
    {
        sentNumbers = numbers;
        sentFrom = sender;
        sentText = message;
        ++sends;
        // Finish raises the same OnAlarm as LogIn, so the signal alone does not tell a finished
        // send from a log-in; the state set here is one thing that does.
        FState = providers::TSMSState::Sending;
    }
    // Goes through SendFrom so that both forms are counted in one place. A message sent without a
    // sender leaves sentFrom empty.
    void Send(const QStringList &numbers, const QString &message) override
    {
        SendFrom(numbers, QString(), message);
    }
    // The carrier's answers.
    void LogIn(int count)
    {
        // The count is stored before the signal is raised, so a handler that asks the session for
        // it already gets the new value.
        SetiAvailable(count);
        emit OnAlarm(this, count);
    }
    // Passes the stored count on as it is; nothing in this class subtracts the numbers just sent
    // to.
    void Finish() { emit OnAlarm(this, iAvailable()); }

    QStringList connects;
    QStringList sentNumbers;
    QString sentFrom;
    QString sentText;
    int sends = 0;
};

// Reads the texts of the first rows of a column. A cell without an item gives an empty string, so
// a caller may ask for more rows than are filled and check that the rest are blank.
QStringList column(QTableWidget *grid, int col, int rows)
{
    QStringList out;
    for (int row = 0; row < rows; ++row)
        out << (grid->item(row, col) ? grid->item(row, col)->text() : QString());
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each test and around each row of its data. A slot ending in
// _data supplies the rows for the test of the same name.
class TestSms : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Shared with the window by address: a test changes an account here to act as a saved setting,
    // and reads here the account states the window sets.
    TSettings settings;
    addressbook::TPersonList persons;
    addressbook::TGroupList groups;
    std::unique_ptr<TFakeSession> skt;
    std::unique_ptr<TFakeSession> kt;
    // Declared after the sessions and lists it points to, so that even without cleanup the reverse
    // order of destruction would end the window first.
    std::unique_ptr<TFrmSMS> window;
    // The tab asked for at each opening of the account settings. An expected list of {1} checks
    // both the tab and that there was a single opening.
    QList<int> settingsOpened;
    std::function<void()> openAccountSettingsHook; // runs while the account window is open
    // Read through the context's callback each time the window asks, so a test can change it after
    // open.
    bool mainAlive = true;
    int quits = 0;
    std::function<void(TSmsContext &)> contextStep; // changes the next open's context

    // findChild matches the type as well as the object name, at any depth, and gives null when
    // either differs. A renamed widget therefore shows up as a null pointer at its first use.
    template <class T> T *child(const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QPlainTextEdit *memo() { return child<QPlainTextEdit>("MmContent"); }
    QTableWidget *recipients() { return child<QTableWidget>("HygData"); }
    QString folder() const { return dir->path(); }

    // Call it before open, which collects the sessions of the accounts present at that moment. The
    // order of the calls is the order in which connecting goes through the accounts.
    void addAccount(TSMSObj *session, const QString &id)
    {
        TAccountRec account;
        account.type = session->ProviderCode();
        account.id = id;
        account.password = "pw";
        account.session = session;
        settings.Accounts << account;
    }

    // Builds the context from the fixture and shows the window. A short clockMs makes the status
    // clock and the watch on the main window act within a few milliseconds instead of a second.
    void open(int clockMs = 1000)
    {
        TSmsContext context;
        context.ProgramFolder = folder();
        context.settings = &settings;
        context.sessions = {skt.get(), kt.get()};
        // An account may use a session other than the two of the fixture, as the third one in
        // connectRotatesAccounts does. The check for contained sessions keeps skt and kt from
        // being listed twice.
        for (const TAccountRec &account : settings.Accounts)
            if (!context.sessions.contains(account.session))
                context.sessions << account.session;
        context.persons = &persons;
        context.groups = &groups;
        // The tab is recorded before the hook runs, so a hook that starts an event loop of its own
        // already finds the opening counted.
        context.openAccountSettings = [this](int tab) {
            settingsOpened << tab;
            if (openAccountSettingsHook)
                openAccountSettingsHook();
            return false;
        };
        context.mainWindowAlive = [this] { return mainAlive; };
        context.quitApplication = [this] { ++quits; };
        context.clockIntervalMs = clockMs;
        context.popupCloseDelayMs = 1;
        // The program's own contact dialog.
        context.editContact = [folder = folder()](QWidget *owner, const addressbook::TGroupList &groups,
                                                  const addressbook::TPersonRec &person,
                                                  const QStringList &groupIds,
                                                  addressbook::TContactEntry &entry) {
            // The real dialog runs here, in its own modal loop, so a test has to arrange its input
            // with whenDialogShows before it causes the dialog to open.
            return addressbook::EditContact(folder, owner, groups, person, groupIds, entry);
        };
        // Runs after the defaults are in place, so it can replace any of them, and before the
        // context is moved into the window, after which a change would not reach it.
        if (contextStep)
            contextStep(context);
        window = std::make_unique<TFrmSMS>(std::move(context));
        window->show();
        window->activateWindow();
        // Key input goes by focus, and focus needs an active window. A failed check here returns
        // from open alone; the calling test goes on with the failure recorded.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Types into the first free row: recipients fill the grid from the top, so with two of them
    // the third row, index 2, is used. A refused number leaves the count as it was, and the next
    // call uses the same row again.
    void typeRecipient(const QString &number)
    {
        QTableWidget *grid = recipients();
        const int row = int(window->Recipients().size());
        grid->setFocus();
        const QRect cell = grid->visualRect(grid->model()->index(row, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        // The click must have made the row current, or the keys below would edit another
        // recipient.
        QCOMPARE(grid->currentRow(), row);
        QTest::keyClick(grid, Qt::Key_F2);
        hv::test::typeText(nullptr, number); // the grid's first key opens its cell editor
        // While a cell is edited the focus is in its editor, not in the grid, so Return goes to
        // whichever widget has the focus and commits the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Lets work queued by the commit run before the caller looks at the recipients.
        QCoreApplication::processEvents();
    }

    // Types at the caret and clears nothing first, so a second call adds to the text already
    // there.
    void writeMessage(const QString &text)
    {
        memo()->setFocus();
        hv::test::typeText(memo(), text);
    }

    // Runs step on the next modal dialog once it is up; the timer goes with the window.
    void whenDialogShows(std::function<void(QWidget *)> step)
    {
        auto *timer = new QTimer(window.get());
        // A modal dialog blocks the code that opened it but runs an event loop, in which this
        // timer still fires. Polling finds the dialog without knowing when it opens.
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, timer, [timer, step] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                // Stopped before the step, because the step may run events itself and a further
                // timeout would start it a second time on the same dialog.
                timer->stop();
                // Deletion is put off because the running lambda and the step it holds belong to
                // the timer's connection and would be destroyed in the middle of the call.
                timer->deleteLater();
                step(dialog);
            }
        });
        timer->start();
    }

    // Column 1 holds the name. For a recipient without one the click brings up the contact dialog,
    // so whenDialogShows has to be called first.
    void clickRecipientName(int row)
    {
        QTableWidget *grid = recipients();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
    }

private slots:
    // Runs once, before any window is built, so the resources are there when the first one asks
    // for them. HV_PROGRAM_DIR must be a string literal, since it is joined with the file name at
    // compile time.
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }

    void init()
    {
        contextStep = nullptr;
        // The message box record is shared by the whole process. Without the reset, tests that
        // compare the count with 0 would see the boxes of the tests before them.
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        // Assigning the new folder deletes the previous one with its files, so history ids and
        // lists start afresh: the first message sent is ca00001 again.
        dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(folder() + "/bees");
        QDir().mkpath(folder() + "/smsout");
        settings = TSettings();
        // Serves as the sender when a test types none; sendRecordsAndReuses expects it in the
        // message handed to the carrier.
        settings.CellPhone = "01055556666";
        persons.clear();
        groups.clear();
        const auto person = [this](const char *id, const char *name, const char *mobile, const char *phone1) {
            addressbook::TPersonRec p;
            p.id = id;
            p.name = QString::fromUtf8(name);
            p.mobile = mobile;
            p.phone1 = phone1;
            persons.append(p);
        };
        // The three contacts cover the cases that matter for adding: a mobile number alone, a
        // mobile number with a landline, and a landline alone. Adding them all thus gives two
        // recipients. The ids run up to me00003, so the next new contact is me00004.
        person("me00001", "김철수", "01012345678", "");
        person("me00002", "이영희", "01099998888", "0212345678");
        person("me00003", "Kim", "", "0311112222");
        groups.append({"gr00001", "친구"});
        // Membership is kept in a file of its own, not in the group record, so it has to be
        // written before the window reads the group.
        QVERIFY(text::writeLines(
            addressbook::MemberFilePath(folder(), "gr00001", addressbook::MemberFile::Committed),
            {"me00002"}));
        // New sessions start with empty records and no log-in. Replacing them is possible here
        // because cleanup has already destroyed the window that pointed to the old ones.
        skt = std::make_unique<TFakeSession>(providers::ProviderSkt);
        kt = std::make_unique<TFakeSession>(providers::ProviderKtMobile);
        settingsOpened.clear();
        openAccountSettingsHook = nullptr;
        mainAlive = true;
        quits = 0;
    }
    // The window goes first, while the sessions, contacts and settings it points to still exist. A
    // test may end with a log-in or send pending, so the progress display is closed as well.
    void cleanup()
    {
        window.reset();
        CloseProgress();
    }

    void messageKeptWithinLimit()
    {
        addAccount(kt.get(), "ktuser");
        open();
        auto *counter = child<QLabel>("LblLong");
        // Blanks and breaks at the end stay while the next word is typed, but are not counted.
        writeMessage("a b\nc \n");
        QCOMPARE(memo()->toPlainText(), "a b\nc \n");
        // Counted are a, blank, b, break and c, which makes 5: the inner break is one byte, and
        // the blank and break at the end add nothing.
        QCOMPARE(counter->text(), "5/80 Bytes");
        QVERIFY(!child<QToolButton>("BtnSend")->isEnabled()); // no recipient yet
        child<QPushButton>("BtnReset")->click();
        writeMessage(QString(79, 'x') + "가");
        // 79 single bytes and 2 for the Korean character would be 81, one over the limit. The
        // character is refused whole and the text before it stays.
        QCOMPARE(memo()->toPlainText(), QString(79, 'x')); // the double-byte character does not fit
        QCOMPARE(counter->text(), "79/80 Bytes");

        // No connect was pressed: the window takes a log-in from a session it was given at open,
        // and the text already written stays when the limit rises.
        kt->LogIn(100); // a KT session allows 140 bytes
        QCOMPARE(window->MessageLimit(), 140);
        writeMessage(QString(60, 'y') + "가나");
        // The 79 bytes from before and 60 more make 139. The next character needs 2 and would give
        // 141, so neither of the two Korean ones gets in.
        QCOMPARE(text::byteLength(memo()->toPlainText()), 139);
        QCOMPARE(counter->text(), "139/140 Bytes");
        // The log-in to KT also locks the sender field.
        QVERIFY(child<QLineEdit>("EdSender")->isReadOnly());
    }

    void recipientsFromAddressBookAndGrid()
    {
        open();
        auto *tabs = child<QTabBar>("MDTabSet");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        auto *contacts = child<QTableWidget>("HygMember");
        // Sorted by name, Latin before Korean, not in the order init added them. The row numbers
        // clicked below rest on this: 0 is Kim, 2 is 이영희.
        QCOMPARE(column(contacts, 0, 3), (QStringList{"Kim", "김철수", "이영희"}));
        // 이영희: mobile checked, phone 1 offered unchecked.
        QTest::mouseClick(contacts->viewport(), Qt::LeftButton, {},
                          contacts->visualRect(contacts->model()->index(2, 0)).center());
        QVERIFY(child<QCheckBox>("CheckNum1")->isChecked());
        QVERIFY(!child<QCheckBox>("CheckNum2")->isChecked());
        child<QCheckBox>("CheckNum2")->setChecked(true); // a landline is never added
        QTest::mouseClick(child<QPushButton>("BtnAddrAdd"), Qt::LeftButton);
        QCOMPARE(window->Recipients().size(), size_t(1));
        QCOMPARE(child<QLabel>("LblCapture")->text(), "받는 사람: 1명");

        // Kim has only a landline, shown checked in the first place; adding it adds nothing.
        QTest::mouseClick(contacts->viewport(), Qt::LeftButton, {},
                          contacts->visualRect(contacts->model()->index(0, 0)).center());
        // CheckNum2 stands for phone 1. With no mobile number to show, it moves up to the height
        // of CheckNum1, which the next check compares.
        QVERIFY(child<QCheckBox>("CheckNum2")->isChecked());
        QCOMPARE(child<QCheckBox>("CheckNum2")->y(), child<QCheckBox>("CheckNum1")->y());
        QTest::mouseClick(child<QPushButton>("BtnAddrAdd"), Qt::LeftButton);
        QCOMPARE(window->Recipients().size(), size_t(1));

        typeRecipient("01012345678");
        typeRecipient("010-1234-5678"); // the same number again
        typeRecipient("0101234");       // too short
        // One recipient came from the address book and one from the three typed numbers: the
        // hyphenated form counts as the same number, and the short one is refused.
        QCOMPARE(window->Recipients().size(), size_t(2));
        // Just the number was typed; the name was looked up in the contacts.
        QCOMPARE(window->Recipients()[1].name, "김철수");
        // The grid shows the hyphenated form while the recipient itself keeps bare digits, as the
        // last check of this test shows. The empty third entry confirms that the refused number
        // left no text behind.
        QCOMPARE(column(recipients(), 2, 3), (QStringList{"010-9999-8888", "010-1234-5678", ""}));

        // The delete column removes at once.
        QTest::mouseClick(recipients()->viewport(), Qt::LeftButton, {},
                          recipients()->visualRect(recipients()->model()->index(0, 3)).center());
        // The check waits, so it holds even if the row is removed after the click has returned.
        QTRY_COMPARE(window->Recipients().size(), size_t(1));
        QCOMPARE(window->Recipients()[0].number, "01012345678");
    }

    void groupTreeAndNameTabs()
    {
        open();
        auto *panel = window->addressPanel();
        auto *names = child<QTabBar>("NameTabSet");
        QTest::mouseClick(names, Qt::LeftButton, {}, names->tabRect(names->count() - 1).center());
        QCOMPARE(panel->Selection().size(), size_t(1)); // "A": Kim
        QCOMPARE(panel->Selection()[0]->name, "Kim");
        // The second argument is the index of the name tab: 0 takes the whole group, 1 narrows it
        // to names under 가. 이영희 starts with another letter, so the narrowed group is empty.
        panel->FillMembers("gr00001", 0);
        QCOMPARE(panel->Selection().size(), size_t(1));
        QCOMPARE(panel->Selection()[0]->name, "이영희");
        panel->FillMembers("gr00001", 1); // "가" inside the group: none
        QVERIFY(panel->Selection().empty());

        // The whole of the root into the recipients, from the tree's menu: every contact with a
        // mobile number.
        auto *tree = child<QTreeWidget>("TVGroup");
        const QPoint root = tree->visualItemRect(tree->topLevelItem(0)).center();
        // The click makes the root the selected item before the menu is asked for, since the
        // menu's command works on the tree's selection.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, root);
        QContextMenuEvent press(QContextMenuEvent::Mouse, root, tree->viewport()->mapToGlobal(root));
        QApplication::sendEvent(tree->viewport(), &press); // what the right button gives
        auto *menu = child<QMenu>("PopupTree");
        QTRY_VERIFY(menu->isVisible());
        QAction *add = menu->findChild<QAction *>("MenuAdd");
        QVERIFY(add);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(add).center());
        // Two of the three contacts: Kim has no mobile number and is left out.
        QTRY_COMPARE(window->Recipients().size(), size_t(2));
    }

    void nameSearchSelectsGroupOfFirstFound()
    {
        open();
        auto *edit = child<QLineEdit>("EdPeople");
        auto *tabs = child<QTabBar>("MDTabSet");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        edit->setFocus();
        // The syllable is in the middle of 이영희, so the search looks inside names and not just at
        // their start. No other contact contains it.
        hv::test::typeText(edit, "영");
        auto *suggestions = window->findChild<QListWidget *>("LbSuggest");
        QVERIFY(suggestions->isVisible());
        QCOMPARE(suggestions->count(), 1);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!suggestions->isVisible());
        QCOMPARE(window->addressPanel()->Selection().size(), size_t(1));
        auto *tree = child<QTreeWidget>("TVGroup");
        QCOMPARE(tree->selectedItems().size(), 1);
        // The group is found through the contact: 이영희 belongs to 친구, so that node becomes the
        // selected one in the tree.
        QCOMPARE(tree->selectedItems()[0]->text(0), "친구");

        hv::test::typeText(edit, "없는이름");
        QVERIFY(!suggestions->isVisible());
        QTest::keyClick(edit, Qt::Key_Return);
        // A search that finds nothing clears the earlier selection and the group marked in the
        // tree, so the panel does not go on showing the last hit as if it matched.
        QVERIFY(window->addressPanel()->Selection().empty());
        QVERIFY(tree->selectedItems().isEmpty());

        hv::test::typeText(edit, "김");
        QVERIFY(suggestions->isVisible());
        // The key is sent to the native window, so it takes the way of a real key press through
        // focus and shortcuts. The same key closes the list at first and the window the second
        // time.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape); // Esc closes the list first
        QVERIFY(!suggestions->isVisible());
        QVERIFY(window->isVisible());
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void sendRecordsAndReuses()
    {
        addAccount(skt.get(), "sktuser");
        open();
        typeRecipient("01012345678");
        typeRecipient("01099998888");
        writeMessage(" 안녕\n하세요\n"); // sent without the blank and break at its ends
        // Covers a whole send without an earlier log-in: the press connects and leaves the message
        // pending, the log-in sends it, and Finish records it, empties the form and closes the
        // session.
        auto *send = child<QToolButton>("BtnSend");
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(skt->connects, QStringList{"sktuser"}); // the first account logs in
        QCOMPARE(skt->sends, 0);
        skt->LogIn(30); // and its log-in sends the pending message
        QCOMPARE(skt->sends, 1);
        QCOMPARE(skt->sentNumbers, (QStringList{"01012345678", "01099998888"}));
        // No sender was typed, so the cell phone from the settings is used, in bare digits.
        QCOMPARE(skt->sentFrom, "01055556666");
        QCOMPARE(skt->sentText, "안녕\n하세요");

        skt->Finish();
        // Waits because the box opens from the event loop after the session's handler has
        // returned.
        QTRY_COMPARE(MessageBox::lastText(), "문자발송이 완료되었습니다.");
        QCOMPARE(MessageBox::lastCaption(), "문자전송");
        // 30 messages at log-in less one for each of the two numbers leaves 28.
        QCOMPARE(window->StatusText(0), "[SK 텔레콤] 남은 문자: 28");
        QVERIFY(window->Recipients().empty());
        QCOMPARE(memo()->toPlainText(), QString());
        QCOMPARE(settings.Accounts[0].state, TAccountState::Closed); // the session was ended after the send
        QCOMPARE(LoadSenderList(folder()), QStringList{"01055556666"});
        QCOMPARE(LoadNumberList(NumberListPath(folder(), HistoryFolderName, "ca00001")).size(), 2);
        // 안녕 takes 4 bytes and 하세요 takes 6, which leaves 4 for the two line ends, 2 for each. The
        // recorded text thus ends in a break that the sent text did not have.
        QCOMPARE(text::byteLength(ReadTextFile(HistoryTextPath(folder(), HistoryFolderName, "ca00001"))), 14);

        // The sent panel shows it; reusing it brings back both recipients and the text.
        auto *sent = child<QTableWidget>("HygPhone");
        QVERIFY(sent->isVisible());
        QCOMPARE(sent->item(0, 2)->text(), "010-1234-5678");
        // The grid shows the text on one line, with each break as a blank; the one at the end is
        // the recorded final break.
        QCOMPARE(sent->item(0, 4)->text(), "안녕 하세요 ");
        QTest::mouseClick(child<QPushButton>("BtnCopy"), Qt::LeftButton);
        QCOMPARE(window->Recipients().size(), size_t(2));
        QCOMPARE(memo()->toPlainText(), "안녕\n하세요\n"); // as recorded: each line ends in a break

        // The next send logs in again.
        QTest::mouseClick(send, Qt::LeftButton);
        // The first send closed the session, so this press cannot send at once. The account is
        // marked as waiting, and the log-in below lets the message go.
        QCOMPARE(settings.Accounts[0].state, TAccountState::SendPending);
        QCOMPARE(skt->connects.size(), 2);
        skt->LogIn(28);
        QCOMPARE(skt->sends, 2);
        skt->Finish();
        QCOMPARE(window->sentPanel()->Entries().size(), size_t(2));
        // The newest entry comes first, so the second message is at index 0.
        QCOMPARE(window->sentPanel()->Entries()[0].id, "ca00002");
    }

    // The boxes column holds the expected texts in order; the test compares their number and the
    // last of them.
    void sendRefusals_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("sends");
        QStringList eleven;
        // Gives 01012345000 to 01012345010, eleven different valid numbers, one more than the
        // limit.
        for (int i = 0; i < 11; ++i)
            eleven << QStringLiteral("0101234%1").arg(5000 + i);
        QTest::newRow("no sender") << "" << QStringList{"01012345678"}
                                   << QStringList{"보내는 번호를 입력하세요."} << 0;
        // An invalid number is added as a twelfth, yet one box is expected, about the limit: the
        // count is checked before the numbers themselves.
        QTest::newRow("over ten") << "01055556666" << (eleven << "010123456")
                                  << QStringList{"최대 10개까지 동시전송이 가능합니다."} << 0;
        // An invalid number does not stop the others. The box names it, and the message still goes
        // out once, to the valid one.
        QTest::newRow("some invalid")
            << "01055556666" << QStringList{"01012345678", "010123456"}
            << QStringList{"'010123456' -> 잘못된 전화번호입니다.\r\n다시 확인하시기 바랍니다."} << 1;
        // Two boxes in a row: the first names the invalid numbers in one joined text, the second
        // says that nothing is left to send to.
        QTest::newRow("none valid")
            << "01055556666" << QStringList{"010123456", "010987654"}
            << QStringList{"'010123456, 010987654' -> 잘못된 전화번호입니다.\r\n다시 확인하시기 바랍니다.",
                           "보낼 번호가 없어 문자전송을 취소합니다."}
            << 0;
    }
    void sendRefusals()
    {
        QFETCH(QString, sender);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, boxes);
        QFETCH(int, sends);
        addAccount(skt.get(), "sktuser");
        open();
        // Logging in first lets the press send at once, so the number of sends can be compared
        // right after the click.
        skt->LogIn(30);
        // HandOver takes numbers that are too short as well, which typing into the grid refuses.
        // That is how invalid numbers get as far as the send.
        for (const QString &number : numbers)
            window->HandOver({}, number, {});
        child<QLineEdit>("EdSender")->clear();
        child<QLineEdit>("EdSender")->setText(sender);
        writeMessage("hello");
        QStringList seen;
        const int before = MessageBox::shownCount();
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        // Compared as a difference, so boxes shown before the press do not count.
        QCOMPARE(MessageBox::shownCount() - before, int(boxes.size()));
        QCOMPARE(MessageBox::lastText(), boxes.last());
        QCOMPARE(skt->sends, sends);
    }

    void noAccountOpensSettings()
    {
        open();
        // Fills in a recipient and a text in one call, which is what enables the send button.
        window->HandOver({}, "01012345678", "hi");
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), "무료문자 계정을 입력하세요.");
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        // Checked without waiting: here the request comes from the button press, so it is done by
        // the time the click returns, unlike the one after a session error.
        QCOMPARE(settingsOpened, QList<int>{1});
    }

    void altKeysReachTheirButtons()
    {
        addAccount(skt.get(), "sktuser");
        open();
        skt->LogIn(30);
        typeRecipient("01012345678");
        writeMessage("hello");
        // Each underlined letter belongs to one button of the window: Alt+S sends at once.
        QStringList clashes;
        QHash<QChar, QString> owners;
        // Takes in hidden buttons too, since findChildren does not look at visibility. Qt does not
        // press a button whose shortcut is shared with another active one, so a clash would make
        // Alt+S do nothing.
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            const QString text = button->text();
            const int amp = text.indexOf(u'&');
            // Without an ampersand, or with one as the last character, the caption has no shortcut
            // letter.
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            // Upper case makes &s and &S the same key, as they are on the keyboard.
            const QChar key = text.at(amp + 1).toUpper();
            if (owners.contains(key))
                clashes << owners[key] + " / " + button->objectName();
            // The later button replaces the earlier one as owner, so with three on one key each
            // clash names the button found just before.
            owners.insert(key, button->objectName());
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(", ")));
        QTest::keyClick(memo(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(skt->sends, 1); // a shortcut presses its button after a short animation
        QCOMPARE(skt->sentNumbers, QStringList{"01012345678"});
    }

    void flatButtonsReadableUnderThePointer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("보내기") << "BtnSend";
        QTest::newRow("주소록") << "BtnAddr";
        QTest::newRow("무료문자연결") << "BtnConnect";
        QTest::newRow("환경설정") << "BtnConfigure";
    }
    void flatButtonsReadableUnderThePointer()
    {
        QFETCH(QString, name);
        open();
        auto *button = window->findChild<QToolButton *>(name);
        QVERIFY(button);
        // Moves the pointer off the button first, so that its plain look is compared and not one
        // left from an earlier position.
        QTest::mouseMove(memo());
        if (name == "BtnSend") {
            // Disabled, it keeps its plain look under the pointer.
            QVERIFY(!button->isEnabled());
            const QImage plain = button->grab().toImage();
            QTest::mouseMove(button);
            QTRY_VERIFY(button->underMouse());
            QCOMPARE(button->grab().toImage(), plain);
            QTest::mouseMove(memo());
            // A recipient and a text enable the button, so the hover checks below apply to it as
            // well.
            window->HandOver({}, "01012345678", "hi");
            QVERIFY(button->isEnabled());
        }
        QTest::mouseMove(button);
        // The bold font shows that the hover look has been applied. Taking the picture earlier
        // could measure the plain look.
        QTRY_VERIFY(button->font().bold());
        // The caption (right of the picture) against the button's face: the contrast ratio of the
        // most distinct pixel to the most common one, as text contrast is measured.
        const QImage face = button->grab().toImage();
        // Relative luminance as WCAG defines it: each channel is made linear and then weighted,
        // which gives 0 for black and 1 for white.
        const auto luminance = [](QRgb c) {
            const auto channel = [](int v) {
                const double s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
        };
        QHash<QRgb, int> counts;
        // Leaves out the picture and the frame, whose colours would otherwise pass for the text.
        // With a face 100 wide and a picture of 24, it starts at 32 and is 65 wide, so it covers
        // columns 32 to 96 and skips the last three.
        const QRect caption(button->iconSize().width() + 8, 3, face.width() - button->iconSize().width() - 11,
                            face.height() - 6);
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                ++counts[face.pixel(x, y)];
        // The start value needs no special case: value() gives 0 for a colour not in the table, so
        // the first one counted takes its place.
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        double best = 1;
        // The larger luminance is divided by the smaller, so light text on dark counts like dark
        // on light. White on black gives 1.05 / 0.05 = 21, equal colours give 1. The best pixel is
        // taken because smoothed letter edges are blends of both colours.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double a = luminance(it.key()) + 0.05;
            const double b = luminance(background) + 0.05;
            best = std::max(best, std::max(a, b) / std::min(a, b));
        }
        // 4.5 is the WCAG minimum for text of normal size. The message gives the measured ratio,
        // so a failure shows how far off the colours are.
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(best)));
        QTest::mouseMove(memo());
        QTRY_VERIFY(!button->font().bold());
    }

    void connectRotatesAccounts()
    {
        // Not one of the fixture's sessions: it reaches the window because open adds the sessions
        // of the accounts it finds.
        TFakeSession third(providers::ProviderChollian);
        addAccount(skt.get(), "one");
        addAccount(kt.get(), "two");
        addAccount(&third, "three");
        open();
        auto *connect = child<QToolButton>("BtnConnect");
        QTest::mouseClick(connect, Qt::LeftButton); // the first press starts with the first account
        QCOMPARE(skt->connects, QStringList{"one"});
        // The second account answers although the first was asked. That makes it the current one,
        // and the next press goes on from there to the third, not from the account last pressed.
        kt->LogIn(5);
        QCOMPARE(window->CurrentSession(), kt.get());
        QTest::mouseClick(connect, Qt::LeftButton);
        QCOMPARE(third.connects, QStringList{"three"});
        emit third.OnAlarm(&third, 7);
        QTest::mouseClick(connect, Qt::LeftButton);
        // After the last account the turn goes back to the first, which has now been asked twice.
        QCOMPARE(skt->connects, (QStringList{"one", "one"}));
        // The third session is a local and ends with this function, before cleanup runs, so the
        // window that points to it has to go now.
        window.reset();
    }

    void settingsWindowEndsTheSession()
    {
        addAccount(skt.get(), "sktuser");
        open();
        QTest::mouseClick(child<QToolButton>("BtnConnect"), Qt::LeftButton);
        QCOMPARE(skt->connects, QStringList{"sktuser"});
        skt->LogIn(30);
        QCOMPARE(window->CurrentSession(), skt.get());
        window->CheckCurrentSession(); // as saved: kept
        QCOMPARE(window->CurrentSession(), skt.get());
        // Just the saved account changes; the session stays logged in with the old password. That
        // difference is what makes the second check end it.
        settings.Accounts[0].password = "changed";
        window->CheckCurrentSession();
        QCOMPARE(window->CurrentSession(), nullptr);
        QCOMPARE(settings.Accounts[0].state, TAccountState::Closed);

        // A send with no current session starts over with the first account.
        window->HandOver({}, "01012345678", "hi");
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        QCOMPARE(skt->connects.size(), 2);
        skt->LogIn(30);
        // The press above found no current session, so it connected and kept the message pending;
        // this log-in sent it.
        QCOMPARE(skt->sends, 1);
    }

    void sessionErrorShowsAndOpensSettings()
    {
        addAccount(skt.get(), "sktuser");
        open();
        emit skt->OnError(skt.get(), "로그인 실패");
        // The box and the account window have event loops of their own: neither opens inside
        // the session's handler.
        QCOMPARE(MessageBox::shownCount(), 0);
        QVERIFY(settingsOpened.isEmpty());
        // The status text changes inside the handler, while the box and the account settings come
        // later from the event loop.
        QCOMPARE(window->StatusText(1), "로그인 실패");
        // By the time the settings open the box has been shown, so its text and count can be
        // compared without another wait.
        QTRY_COMPARE(settingsOpened, QList<int>{1});
        QCOMPARE(MessageBox::lastText(), "로그인 실패");
        QCOMPARE(MessageBox::shownCount(), 1);
        emit skt->OnError(skt.get(), "본인인증이 필요합니다");
        QTRY_COMPARE(MessageBox::shownCount(), 2);
        // This message asks for identity verification: it gets a box, but the account settings are
        // not opened a second time.
        QCOMPARE(settingsOpened.size(), 1);
    }

    void typedSenderSurvivesTheLoginItTriggers_data()
    {
        QTest::addColumn<bool>("typed");      // the operator types the sender; else opens the list and cancels it
        QTest::addColumn<QString>("sentFrom");
        QTest::newRow("typed sender kept") << true << "0277778888";
        QTest::newRow("sender list cancelled: the page's number") << false << "01099990000";
    }

    void typedSenderSurvivesTheLoginItTriggers()
    {
        QFETCH(bool, typed);
        QFETCH(QString, sentFrom);
        // Set before open, which puts it in the sender field as the starting value.
        settings.CellPhone = "01011112222";
        addAccount(skt.get(), "sktuser");
        open();
        typeRecipient("01012345678");
        writeMessage("안녕");
        auto *sender = child<QLineEdit>("EdSender");
        if (typed) {
            sender->clear();
            // Real key presses make the field report an edit by the user, which setText does not.
            QTest::keyClicks(sender, "0277778888");
        } else {
            // Arranged before the click, because the click does not return until the list it opens
            // has been closed.
            whenDialogShows([](QWidget *picker) { QTest::keyClick(picker, Qt::Key_Escape); });
            QTest::mouseClick(child<QLabel>("BtnSendList"), Qt::LeftButton);
            // Cancelling the list leaves the sender as it was. It was not typed by the operator,
            // so the page's number may still replace it.
            QCOMPARE(sender->text(), "010-1111-2222");
        }
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        // Has to come before LogIn, which sends the pending message at once with the sender known
        // by then.
        skt->SetSendPhoneNum("01099990000"); // the page's own number
        skt->LogIn(30);
        QCOMPARE(skt->sends, 1);
        QCOMPARE(skt->sentFrom, sentFrom);
    }

    void failureEndsTheAccountsConnection()
    {
        // A send waiting on a log-in that fails: the account is no longer "sending" or connected,
        // so the next press logs in again.
        addAccount(skt.get(), "sktuser");
        open();
        typeRecipient("01012345678");
        writeMessage("안녕");
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        skt->LogIn(30);
        skt->Finish(); // sent; the session ends after every send
        // First of three log-ins: this one succeeds and ends with its send. The second fails while
        // a message waits, and the third is the new try.
        QCOMPARE(settings.Accounts[0].state, TAccountState::Closed);
        typeRecipient("01012345678");
        writeMessage("또");
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        QCOMPARE(settings.Accounts[0].state, TAccountState::SendPending); // waiting for its log-in
        emit skt->OnError(skt.get(), "로그인 실패");
        QCOMPARE(settings.Accounts[0].state, TAccountState::Closed);
        // Waits for the box and the settings opening that the failure queued, so they do not fall
        // into the next press.
        QTRY_COMPARE(settingsOpened.size(), 1);
        // Nothing is typed again: a failed send leaves the recipient and the text in place, so the
        // button is still enabled.
        QTest::mouseClick(child<QToolButton>("BtnSend"), Qt::LeftButton);
        QCOMPARE(skt->connects.size(), 3);
        QCOMPARE(settings.Accounts[0].state, TAccountState::SendPending);
    }

    void failureWhileAccountWindowIsOpenShowsOneBox()
    {
        // The account window takes the sessions' events while it is open (its own test connect
        // fails there): the message window adds no box and no second account window.
        addAccount(skt.get(), "sktuser");
        open();
        // Starts at -1 so that a hook that did not run is told apart from one that saw no boxes.
        int boxesInside = -1;
        openAccountSettingsHook = [&] {
            emit skt->OnError(skt.get(), "로그인 실패");
            // Gives a box the window may have queued the chance to appear while the account
            // settings are still open.
            QCoreApplication::processEvents();
            boxesInside = MessageBox::shownCount();
        };
        QTest::mouseClick(child<QToolButton>("BtnConfigure"), Qt::LeftButton);
        QCOMPARE(settingsOpened, QList<int>{1});
        QCOMPARE(boxesInside, 0);
        // Run again after the settings have closed, to show that the box was dropped and not just
        // put off until then.
        QCoreApplication::processEvents();
        QCOMPARE(MessageBox::shownCount(), 0);
        QCOMPARE(settingsOpened.size(), 1);
        QCOMPARE(window->StatusText(1), "로그인 실패");
    }

    // A cell of the account window's grid as the operator edits it: a double-click opens its
    // editor, then the text is typed (a drop-down: `text` is the number of Down keys).
    static void editAccountCell(QTableWidget *grid, int row, int column, const QString &text)
    {
        // Qt Test runs slots that take no parameters, so this one is a helper although it stands
        // among the tests. Its checks return from here alone, not from the caller.
        const QPoint centre = grid->visualRect(grid->model()->index(row, column)).center();
        grid->setFocus();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
        // Guarded, because picking from the drop-down can destroy the editor while the loop below
        // still sends it keys; the pointer then turns null and the loop stops.
        QPointer<QWidget> editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        if (qobject_cast<QComboBox *>(editor.data())) {
            // Presses only: a pick refills the grid and takes the editor with it.
            for (int i = 0; i < text.toInt() && editor; ++i)
                QTest::keyPress(editor, Qt::Key_Down);
            return;
        }
        // Selects the old text first, so that typing replaces it instead of adding to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        hv::test::typeText(editor, text);
        // A press without a release: Tab closes the editor, and the release would go to a widget
        // that may be gone.
        QTest::keyPress(editor, Qt::Key_Tab);
    }

    void accountWindowTestStaysThere_data()
    {
        QTest::addColumn<bool>("saved"); // the tested row is a saved account; else one typed there
        QTest::addColumn<bool>("fails");
        QTest::newRow("saved account logs in") << true << false;
        QTest::newRow("saved account fails") << true << true;
        QTest::newRow("typed row logs in") << false << false;
        QTest::newRow("typed row fails") << false << true;
    }

    void accountWindowTestStaysThere()
    {
        // A test connection in the open account window is that window's: its log-in or its
        // failure (one box) shows there, and the message window shows no box or pop-up and keeps
        // its status, its current session and its accounts as the test's start left them.
        QFETCH(bool, saved);
        QFETCH(bool, fails);
        // The message window's own session, logged in first, and the one the account window tests
        // in its second row (a typed row: the first pick of its drop-down).
        TFakeSession *own = saved ? skt.get() : kt.get();
        // The two sessions swap parts. For a saved account the tested one is the second in the
        // settings; for a typed row it must be SK 텔레콤, the drop-down's first pick.
        TFakeSession *tested = saved ? kt.get() : skt.get();
        addAccount(own, "own");
        // For a typed row the settings keep one account, and the row added in the account window
        // takes index 1. The tested row is thus the second in both cases.
        if (saved)
            addAccount(tested, "tested");
        open();
        QTest::mouseClick(child<QToolButton>("BtnConnect"), Qt::LeftButton);
        own->LogIn(30);
        QCOMPARE(window->CurrentSession(), own);

        // Copies the states as they are now, so that they can be compared after the test
        // connection has ended.
        const auto states = [this] {
            QList<TAccountState> out;
            for (const TAccountRec &account : std::as_const(settings.Accounts))
                out << account.state;
            return out;
        };
        // A failed check inside the nested lambdas leaves just the innermost one. This flag, set
        // on its last line, shows that the whole sequence ran.
        bool driven = false;
        openAccountSettingsHook = [&] {
            // As the main window opens it: owned by the message window, shown modally.
            providers::TSMSEnvContext context;
            context.ProgramFolder = folder();
            context.Sessions = {skt.get(), kt.get()};
            context.SessionForType = [this](int type) -> TSMSObj * {
                return type == providers::ProviderSkt        ? skt.get()
                       : type == providers::ProviderKtMobile ? kt.get()
                                                             : nullptr;
            };
            // Done before the account window is built, since that window takes its context in the
            // constructor.
            providers::LinkMessageWindow(context, window.get());
            providers::TFrmSMSEnv accounts(context, window.get(), settings);
            accounts.SelectTab(1);
            // Kept in a lambda of its own because a failed check returns from the function it is
            // in. The caller below still reaches reject, so the modal loop ends instead of
            // hanging.
            const auto drive = [&] {
                accounts.activateWindow();
                QApplication::setActiveWindow(&accounts);
                QVERIFY(QTest::qWaitForWindowActive(&accounts));
                QTableWidget *grid = accounts.HygSMS;
                if (!saved) {
                    QTest::mouseClick(accounts.BtnAdd, Qt::LeftButton);
                    editAccountCell(grid, 1, 2, "tested");
                    editAccountCell(grid, 1, 3, "pw");
                    // The type comes last because a pick refills the grid. The text is the number
                    // of Down presses, here one.
                    editAccountCell(grid, 1, 1, "1"); // SK 텔레콤
                    QCOMPARE(accounts.Entries().size(), 2);
                }
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(grid->model()->index(1, 5)).center());
                QCOMPARE(tested->connects, QStringList{"tested"});
                // The test's start ended the message window's session.
                QCOMPARE(window->CurrentSession(), nullptr);
                // Taken after the test connection has started, because the start itself ends the
                // window's session and may change the states. From here on nothing on the message
                // window may change.
                const QString status0 = window->StatusText(0), status1 = window->StatusText(1);
                const QList<TAccountState> before = states();
                const int boxes = MessageBox::shownCount();
                if (fails) {
                    emit tested->OnError(tested, "로그인 실패");
                    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::shownCount(), boxes + 1, 5000);
                    // The caption is that of the account window, which shows that the one box
                    // comes from there.
                    QCOMPARE(MessageBox::lastCaption(), QStringLiteral("환경설정"));
                } else {
                    tested->LogIn(25);
                    QTRY_COMPARE_WITH_TIMEOUT(accounts.Entries().at(1).Account.state,
                                              TAccountState::Connected, 5000);
                    // 30 from the session logged in first and 25 from the tested one make 55.
                    QCOMPARE(accounts.StatusBar->text(), QStringLiteral("전체 남은 문자: 55"));
                }
                QCoreApplication::processEvents(); // what the message window queued, if anything
                QCOMPARE(MessageBox::shownCount(), boxes + (fails ? 1 : 0));
                QVERIFY(window->Popups().isEmpty());
                QCOMPARE(window->StatusText(0), status0);
                QCOMPARE(window->StatusText(1), status1);
                QCOMPARE(window->CurrentSession(), nullptr);
                QCOMPARE(states(), before);
                driven = true;
            };
            // Queued before exec so that it runs inside the modal loop; called directly, it would
            // act before the window is up.
            QTimer::singleShot(0, &accounts, [&] {
                drive();
                accounts.reject();
            });
            accounts.exec();
        };
        // Does not return until the account window has closed, so the checks after it see the
        // final state.
        QTest::mouseClick(child<QToolButton>("BtnConfigure"), Qt::LeftButton);
        QVERIFY(driven);
        QCoreApplication::processEvents();
        QCOMPARE(settingsOpened, QList<int>{1}); // no second account window
        QCOMPARE(MessageBox::shownCount(), fails ? 1 : 0);
        QVERIFY(window->Popups().isEmpty());
    }

    void popupRingAndMainWindowWatch()
    {
        open(5);
        window->PopupMessage("보낼 수있는 무료 문자 계정이 없습니다.");
        // The same text a second time adds no pop-up while the first is still up; a different text
        // does.
        window->PopupMessage("보낼 수있는 무료 문자 계정이 없습니다.");
        QCOMPARE(window->Popups().size(), 1);
        window->PopupMessage("other");
        QCOMPARE(window->Popups().size(), 2);
        QTest::mouseClick(window->Popups()[0]->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        // The pop-up stays for a short delay after the press, 1 ms as set in open, so the check
        // has to wait.
        QTRY_COMPARE(window->Popups().size(), 1);

        QTRY_VERIFY(!window->StatusText(2).isEmpty());
        // The third status field shows the date and time; 월 is the Korean word for month.
        QVERIFY(window->StatusText(2).contains("월"));
        // Nothing tells the window about the change: it asks on a clock tick and then quits the
        // application.
        mainAlive = false;
        QTRY_COMPARE(quits, 1);
    }

    void specialCharacterAtCaret()
    {
        open();
        writeMessage("ab");
        QTextCursor cursor = memo()->textCursor();
        cursor.setPosition(1);
        // textCursor gives a copy, so moving it has no effect on the editor until it is set back.
        memo()->setTextCursor(cursor);
        // Queued before the click because the picker is modal and the click does not return until
        // it closes. The double-click on the chosen cell ends it.
        QTimer::singleShot(0, [] {
            auto *picker = qobject_cast<TFrmSpecial *>(QApplication::activeModalWidget());
            QVERIFY(picker);
            auto *grid = picker->findChild<QTableWidget *>("HygMark");
            const QPoint at = grid->visualRect(grid->model()->index(0, 7)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        });
        QTest::mouseClick(child<QPushButton>("BtnSpecial"), Qt::LeftButton);
        QCOMPARE(memo()->toPlainText(), "a♥b");
    }

    void sentPanelSearchDeleteAndDrop()
    {
        WriteHistory(folder(), HistoryFolderName, "01012345678", QDateTime(QDate(2026, 1, 2), QTime(9, 0)),
                     "first one");
        // The history is written before open so that the panel finds it when it loads. Fixed dates
        // a day apart settle the order: this later entry is the first row.
        const QString listed = WriteHistory(folder(), HistoryFolderName, "01077776666",
                                            QDateTime(QDate(2026, 1, 3), QTime(9, 0)), "second");
        // The third number is too short on purpose: the drop below has to leave it out.
        SaveNumberList(folder(), HistoryFolderName, listed, {"01077776666", "01099998888", "0101234"});
        open();
        auto *sent = child<QTableWidget>("HygPhone");
        QCOMPARE(sent->item(0, 4)->text(), "second ");
        QCOMPARE(sent->item(1, 1)->text(), "김철수");
        // Six letters and the line end recorded after them, counted here as one byte.
        QCOMPARE(child<QLabel>("LblLength")->text(), "글자수: 7 Bytes");

        // Search by text, then jump to the found entry.
        auto *search = child<QLineEdit>("EdContent");
        search->setFocus();
        hv::test::typeText(search, "first");
        auto *results = window->findChild<QListWidget *>("LbContent");
        QVERIFY(results->isVisible());
        QCOMPARE(results->item(0)->text(), "[26.01.02] first one ");
        // Down moves from the search field into the list of results, where Return then picks the
        // entry.
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(results, Qt::Key_Return);
        QVERIFY(!results->isVisible());
        QCOMPARE(sent->currentRow(), 1);
        QCOMPARE(search->text(), QString());

        // Dropping the listed entry on the recipients adds its valid numbers.
        QTest::mousePress(sent->viewport(), Qt::LeftButton, {},
                          sent->visualRect(sent->model()->index(0, 4)).center());
        QTest::mouseRelease(sent->viewport(), Qt::LeftButton, {},
                            sent->visualRect(sent->model()->index(0, 4)).center());
        QMimeData data;
        // The data carry just the name of the source, no numbers; the window takes those from the
        // entry current in the sent panel.
        data.setData(RecipientDragFormat, DragFromSent.toUtf8());
        QDragEnterEvent enter(QPoint(40, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        // The events are sent by hand, because a real drag would run its own loop until the mouse
        // is released. A drop follows an accepted enter, so that comes first.
        QCoreApplication::sendEvent(recipients()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(40, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(recipients()->viewport(), &drop);
        // Three numbers are listed and the short one is left out, which leaves two.
        QCOMPARE(window->Recipients().size(), size_t(2));
        QCOMPARE(window->Recipients()[1].name, "이영희");

        // Deleting the current (newest) entry asks first; No keeps it, Yes removes its files.
        QTest::mouseClick(sent->viewport(), Qt::LeftButton, {},
                          sent->visualRect(sent->model()->index(0, 3)).center());
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(child<QPushButton>("BtnDel"), Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), "'010-7777-6666 내역'을 삭제하시겠습니까?");
        QCOMPARE(window->sentPanel()->Entries().size(), size_t(2));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(child<QPushButton>("BtnDel"), Qt::LeftButton);
        QCOMPARE(window->sentPanel()->Entries().size(), size_t(1));
        QVERIFY(!QFile::exists(NumberListPath(folder(), HistoryFolderName, listed)));
        // The id of the deleted newest entry is given out again. A number list left behind under
        // it would then attach itself to the new message.
        QCOMPARE(WriteHistory(folder(), HistoryFolderName, "01012345678", QDateTime::currentDateTime(), "x"),
                 listed);
    }

    void sentNumbersShownWhole_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("listed"); // sent to several numbers: the list picture beside it
        QTest::newRow("mobile") << "01055551234" << false;
        QTest::newRow("mobile, with list") << "01055551234" << true;
        QTest::newRow("0505") << "050512345678" << true;
    }
    void sentNumbersShownWhole()
    {
        QFETCH(QString, number);
        QFETCH(bool, listed);
        const QString id = WriteHistory(folder(), HistoryFolderName, number,
                                        QDateTime(QDate(2026, 1, 2), QTime(9, 0)), "hello");
        if (listed)
            SaveNumberList(folder(), HistoryFolderName, id, {number, "01099998888"});
        open();
        auto *sent = child<QTableWidget>("HygPhone");
        const QRect cell = sent->visualRect(sent->model()->index(0, 2));
        QVERIFY(!cell.isEmpty());
        // Ink of the cell right of the list picture against the same text drawn alone: a number
        // cut at the cell's edge or shortened with ".." leaves less ink.
        const auto inkColumns = [](const QImage &image, int from) {
            int first = -1, last = -1;
            for (int x = from; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qGray(image.pixel(x, y)) < 128) {
                        first = first < 0 ? x : first;
                        last = x;
                        // One dark pixel is enough to count the column, so the rest of it is
                        // skipped.
                        break;
                    }
            return first < 0 ? 0 : last - first + 1;
        };
        sent->clearSelection(); // dark text on white
        // Without a current item no focus frame is drawn, whose lines would count as ink.
        sent->setCurrentItem(nullptr);
        QCoreApplication::processEvents();
        const QImage shown = sent->viewport()->grab(cell).toImage();
        // 200 pixels wider than the cell, so the reference text cannot itself be cut off.
        QImage alone(cell.width() + 200, cell.height(), QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setFont(sent->font());
            painter.setPen(Qt::black);
            // Starts at 20, past the column from which ink is counted, so its first digit is
            // measured whole.
            painter.drawText(alone.rect().adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             FormatPhoneNumber(number));
        }
        // Compares widths and not pictures, so it does not matter that the two texts start at
        // different places. Counting from 19 leaves the list picture out of the shown cell.
        QCOMPARE(inkColumns(shown, 19), inkColumns(alone, 19));
    }

    void numberIntoAddressBook()
    {
        QStringList geocoded;
        contextStep = [&geocoded](TSmsContext &context) {
            context.geocoder = [&geocoded](const QString &address) {
                geocoded << address;
                GeoPosition place;
                place.Latitude = "35.1";
                place.X = "512345";
                place.Y = "1087654";
                return place;
            };
        };
        open();
        window->HandOver({}, "01044443333", {});
        QCOMPARE(window->Recipients()[0].name, QString());
        // A click on the recipient without a name opens the contact dialog. A new contact whose
        // phone 1 another contact holds is refused.
        bool shown = false;
        whenDialogShows([&shown](QWidget *dialog) {
            auto *grid = dialog->findChild<QTableWidget *>("HygMember");
            // The dialog comes up with the recipient's number filled in. The landline set below is
            // phone 1 of 이영희, which causes the refusal.
            QCOMPARE(grid->item(0, 2)->text(), "010-4444-3333");
            grid->item(0, 1)->setText("박새롬");
            grid->item(0, 3)->setText("02-1234-5678");
            shown = true;
            QTest::mouseClick(dialog->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        });
        MessageBox::setNextAnswer(QMessageBox::Ok);
        clickRecipientName(0);
        QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), "'02-1234-5678' 전화번호는 이미 존재합니다.", 5000);
        QVERIFY(shown);
        // The refusal comes before anything is stored or looked up: no contact was added and the
        // geocoder was not asked.
        QCOMPARE(persons.size(), 3);
        QCOMPARE(geocoded, QStringList());

        // Stored with the next id, the place the geocoder gives for its address, and the contact
        // file written; the recipient takes the name.
        whenDialogShows([](QWidget *dialog) {
            dialog->findChild<QTableWidget *>("HygMember")->item(0, 1)->setText("박새롬");
            dialog->findChild<QLineEdit *>("EdAddress")->setText("부산 해운대구 우동 1");
            QTest::mouseClick(dialog->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        });
        // The refused try left the recipient without a name, so the same click opens the dialog
        // again.
        clickRecipientName(0);
        QTRY_COMPARE_WITH_TIMEOUT(persons.size(), 4, 5000);
        QCOMPARE(persons.at(3).id, "me00004");
        QCOMPARE(persons.at(3).name, "박새롬");
        QCOMPARE(geocoded, QStringList{"부산 해운대구 우동 1"});
        // The geocoder gives the coordinates as text, and the contact stores them as numbers.
        QCOMPARE(persons.at(3).x, 512345.0);
        QCOMPARE(persons.at(3).y, 1087654.0);
        QTRY_COMPARE_WITH_TIMEOUT(window->Recipients()[0].name, "박새롬", 5000);
        QStringList lines;
        QVERIFY(text::readLines(addressbook::PersonFilePath(folder()), lines));
        // The file holds the number in bare digits, although the dialog showed it with hyphens.
        QVERIFY(lines.last().startsWith("me00004|박새롬|01044443333"));

        // A known number opens its contact with the groups of the committed member files; the
        // groups chosen there are written to them.
        QString label;
        whenDialogShows([&label](QWidget *dialog) {
            label = dialog->findChild<QLabel *>("LblGroup")->text();
            QTest::mouseClick(dialog->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        });
        QString name;
        // Called directly and not through a click; it returns after the dialog has closed and
        // gives the contact's name back in the second argument.
        QVERIFY(window->addressPanel()->AddToAddressBook("01099998888", name));
        QCOMPARE(label, "친구");
        QCOMPARE(name, "이영희");
        // Confirming a contact that is already known edits it in place, so the number of contacts
        // stays at 4.
        QCOMPARE(persons.size(), 4);
    }

    void senderListAndLinks()
    {
        addAccount(kt.get(), "ktuser");
        settings.X = "497656";
        settings.Y = "1129820";
        settings.Address = "서울특별시 중구 세종대로 110";
        // Written before open. The picker then offers this number in row 0 and the cell phone from
        // the settings in row 1.
        QVERIFY(text::writeLines(SenderListPath(folder()), {"0299998888"}));
        open();
        auto *sender = child<QLineEdit>("EdSender");
        QLabel *list = child<QLabel>("BtnSendList");
        QTimer::singleShot(0, [] {
            auto *picker = QApplication::activeModalWidget();
            QVERIFY(picker);
            auto *grid = picker->findChild<QTableWidget *>("HygData");
            QCOMPARE(grid->currentRow(), 1); // the number in the edit is preselected
            const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        });
        QTest::mouseClick(list, Qt::LeftButton);
        QCOMPARE(sender->text(), "02-9999-8888");

        kt->LogIn(9); // a KT session fixes the sender: the list does not open
        QTest::mouseClick(list, Qt::LeftButton);
        QVERIFY(!QApplication::activeModalWidget());

        QList<QUrl> opened;
        // Takes the place of the browser: it notes the address and reports success, so nothing is
        // started on the desktop.
        SetBrowserOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        QTest::mouseClick(child<QLabel>("BtnOpen"), Qt::LeftButton);
        QVERIFY(child<QWidget>("PnlMenu")->isVisible());
        QTest::mouseClick(child<QPushButton>("BtnLink3"), Qt::LeftButton);
        // Put back before the checks, since a failed one returns at once and would leave the
        // process with an opener that refers to a local list.
        SetBrowserOpener({});
        QCOMPARE(opened.size(), 1);
        const QString road = opened[0].toString(QUrl::FullyEncoded);
        QVERIFY(road.startsWith(services().MapHost +
                                "/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car"));
        // The end point is the start moved by 1000 both ways: 497656 becomes 498656 and 1129820
        // becomes 1130820. The start is passed as saved, the end as a number with six decimals.
        QVERIFY(road.contains("&sX=497656&sY=1129820&eX=498656.000000&eY=1130820.000000"));
        // The first two words of the address serve as the name, with a plus sign for the blank
        // between them.
        QVERIFY(opened[0].toString(QUrl::FullyDecoded).endsWith("&eName=서울특별시+중구"));
        QCOMPARE(MessageBox::lastText(), QString()); // opened: nothing to say

        // A desktop without a browser: the button says so and names the page.
        SetBrowserOpener([](const QUrl &) { return false; });
        QTest::mouseClick(child<QPushButton>("BtnLink4"), Qt::LeftButton);
        SetBrowserOpener({});
        QVERIFY2(MessageBox::lastText().contains("브라우저") &&
                     MessageBox::lastText().contains(services().PostOfficeHost),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(MessageBox::lastCaption(), window->windowTitle());
    }

    void desktopWithoutBrowser_data()
    {
        QTest::addColumn<QStringList>("programs"); // on PATH; xdg-mime names no handler
        QTest::addColumn<QByteArray>("browserVariable");
        QTest::addColumn<bool>("opens");
        QTest::newRow("nothing") << QStringList{"xdg-mime"} << QByteArray() << false;
        QTest::newRow("no xdg-mime either") << QStringList{} << QByteArray() << false;
        QTest::newRow("x-www-browser") << QStringList{"xdg-mime", "x-www-browser"} << QByteArray() << true;
        QTest::newRow("$BROWSER") << QStringList{"xdg-mime"} << QByteArray("lynx") << true;
    }
    void desktopWithoutBrowser()
    {
        QFETCH(QStringList, programs);
        QFETCH(QByteArray, browserVariable);
        QFETCH(bool, opens);
        QTemporaryDir bin;
        for (const QString &name : programs) {
            // Prints nothing, as xdg-mime does for a scheme without a handler; nothing is launched.
            QVERIFY(hv::test::writeFile(bin.filePath(name), "#!/bin/sh\nexit 0\n"));
            // A program has to be executable to be found on PATH, so the permission is what makes
            // it count.
            QFile::setPermissions(bin.filePath(name), QFile::ReadOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        // PATH is replaced, not extended, so programs installed on the machine cannot change the
        // result.
        qputenv("PATH", bin.path().toLocal8Bit());
        qputenv("BROWSER", browserVariable);
        const bool shows = DesktopShowsWebPages(QStringLiteral("https"));
        // The environment belongs to the whole process, so it is put back before the comparison,
        // which returns early when it fails.
        qputenv("PATH", path);
        qputenv("BROWSER", browser);
        QCOMPARE(shows, opens);
    }

    void groupDropAndDeleteTitle()
    {
        open();
        auto *tree = child<QTreeWidget>("TVGroup");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)->child(0)).center()); // 친구: 이영희
        // The key is the id of the clicked group, and it limits the panel to that group's members.
        QCOMPARE(window->addressPanel()->FilterKey(), "gr00001");
        QMimeData data;
        // As with the sent panel, the data name just the source; the contacts come from the group
        // selected in the tree.
        data.setData(RecipientDragFormat, DragFromGroup.toUtf8());
        QDragEnterEvent enter(QPoint(40, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(recipients()->viewport(), &enter);
        QDropEvent drop(QPointF(40, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(recipients()->viewport(), &drop);
        QCOMPARE(window->Recipients().size(), size_t(1));
        QCOMPARE(window->Recipients()[0].name, "이영희");

        // The title of the delete column marks every row and asks to delete them.
        window->HandOver({}, "01012345678", {});
        QHeaderView *header = recipients()->horizontalHeader();
        MessageBox::setNextAnswer(QMessageBox::Yes);
        // Clicks 5 pixels inside the left edge of the section, clear of the border between
        // columns.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(3) + 5, header->height() / 2));
        QCOMPARE(MessageBox::lastText(), "'번호 2개'를 삭제하시겠습니까?");
        QVERIFY(window->Recipients().empty());
        // With no recipients left the label drops the number instead of showing 0.
        QCOMPARE(child<QLabel>("LblCapture")->text(), "받는 사람:");
    }

    void rowCountLimit()
    {
        open();
        auto *rows = child<QLineEdit>("EdRows");
        rows->setText("12");
        QTest::mouseClick(child<QPushButton>("BtnRows"), Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), "최대 10개까지 동시전송이 가능합니다.");
        // A number over the limit is not just refused: the field is set to the highest one
        // allowed.
        QCOMPARE(rows->text(), "10");
        rows->setText("5");
        // Return in the field does the same as the button beside it.
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(recipients()->rowCount(), 5);
    }
};

// Creates the QApplication the widgets need and runs the slots of the class. The class is declared
// in a source file, so its generated code has to be included after it, in the next line.
QTEST_MAIN(TestSms)
#include "test_sms.moc"
