// The account settings window driven as a person would: the account grid's rules, test
// connections through the sessions' events, deleting, the own details, and OK writing the settings.
#include "app/PhoneEdit.h"
#include "app/data.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "fakebrowser.h"
#include "providers/env.h"
#include "providers/smsobj.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::providers;

namespace {

// A session whose carrier answers every connection with a count, or with an error for "bad" and
// "unreachable".
class TFakeSession final : public TSMSObj {
public:
    TFakeSession(hv::test::FakeHost *host, int code) : TSMSObj(host)
    {
        FProviderCode = code;
        FDisplayName = ProviderNameOf(code);
    }
    void Connect(const QString &id, const QString &password) override
    {
        Connects.append(id + u'/' + password);
        QTimer::singleShot(1, this, [this, id] {
            if (id == QLatin1String("bad")) {
                emit OnError(this, QStringLiteral("잘못된 아이디(bad) 또는 비밀번호입니다!"));
                return;
            }
            if (id == QLatin1String("unreachable")) {
                emit OnError(this,
                             QStringLiteral("페이지에 접속할 수 없습니다\n(net::ERR_CONNECTION_REFUSED)"));
                return;
            }
            FiAvailable = 42;
            emit OnAlarm(this, 42);
        });
    }
    QStringList Connects;
};

// Typed text, one key event per character (Korean included).
void typeText(QWidget *widget, const QString &text)
{
    // The key code is 0 and the character travels as the event's text, because a Hangul syllable
    // has no Qt key code. Each character is a separate press and release, so handlers that rewrite
    // the text while it is typed run after every one.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

class TestEnv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addingRowsKeepsOneAccountPerProvider();
    void connectTestThroughEvents();
    void failureShowsOnTheStatusLine();
    void deleteCurrentRowAfterQuestion();
    void dragSwapsRowsAndEnterMoves();
    void ownDetailsChecks();
    void okWritesTheSettings();
    void okWhileEditingNeedsThePointerOnIt();
    void emptiedRowShowsNoIcons_data();
    void emptiedRowShowsNoIcons();
    void endedSessionShowsDisconnected();

private:
    std::unique_ptr<TFrmSMSEnv> open(int tab, std::function<void()> stopCurrent = {});
    QPoint cellCentre(int row, int column) const;
    void clickCell(int row, int column);
    // An empty text clears the cell.
    void typeCell(int row, int column, const QString &text);
    bool hasIcon(int row, int column) const;
    void pickProvider(int row, int steps);
    QString cell(int row, int column) const;

    QTemporaryDir FDir;
    // Declared before FSessions, so it is destroyed after the sessions that hold its address.
    hv::test::FakeHost FHost;
    // Account rows and the window's context hold raw pointers into this array. init() replaces the
    // sessions, which is possible because each window belongs to a test's local variable and is
    // gone by then.
    std::unique_ptr<TFakeSession> FSessions[4];
    hv::TSettings FSettings;
    // Not owning: open() sets it and cleanup() clears it. The cell helpers dereference it
    // unchecked, so open() must come first. A second open() in the same test redirects the helpers
    // to the newer window.
    TFrmSMSEnv *FWindow = nullptr;
};

void TestEnv::initTestCase()
{
    // The grid's icons are pictures of the program's resources.
    hv::SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
}

void TestEnv::init()
{
    hv::MessageBox::reset();
    hv::MessageBox::setNeverShow(true);
    FSettings = hv::TSettings();
    // Indexes 1 and 2 share code 1. The lookup by type in open() returns index 2 for type 1, so
    // rows of that type must use FSessions[2].
    const int codes[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
        FSessions[i] = std::make_unique<TFakeSession>(&FHost, codes[i]);
}

void TestEnv::cleanup()
{
    FWindow = nullptr;
}

std::unique_ptr<TFrmSMSEnv> TestEnv::open(int tab, std::function<void()> stopCurrent)
{
    TSMSEnvContext context;
    context.StopCurrentConnection = std::move(stopCurrent);
    context.ProgramFolder = FDir.path();
    for (auto &s : FSessions)
        context.Sessions.append(s.get());
    context.SessionForType = [this](int type) -> TSMSObj * {
        return type == 0   ? FSessions[0].get()
               : type == 1 ? FSessions[2].get()
               : type == 2 ? FSessions[3].get()
                           : nullptr;
    };
    context.Host = &FHost;
    context.Geocode = [](const QString &) { return hv::GeoPosition{"127.1", "37.5", "100", "200"}; };
    context.AutostartConfigHome = FDir.filePath(QStringLiteral("config"));
    context.ExecutablePath = FDir.filePath(QStringLiteral("hostvigil"));
    auto window = std::make_unique<TFrmSMSEnv>(context, nullptr, FSettings);
    window->SelectTab(tab);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    (void)QTest::qWaitForWindowActive(window.get());
    FWindow = window.get();
    return window;
}

// The result is in viewport coordinates, so mouse events built from it must go to the grid's
// viewport and not to the grid itself.
QPoint TestEnv::cellCentre(int row, int column) const
{
    QTableWidget *grid = FWindow->HygSMS;
    return grid->visualRect(grid->model()->index(row, column)).center();
}

void TestEnv::clickCell(int row, int column)
{
    QTest::mouseClick(FWindow->HygSMS->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
}

void TestEnv::typeCell(int row, int column, const QString &text)
{
    QTableWidget *grid = FWindow->HygSMS;
    grid->setFocus();
    clickCell(row, column);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Backspace);
    else
        typeText(editor, text);
    // The edit may refill the grid and take the editor with it: no release to send it then.
    QTest::keyPress(editor, Qt::Key_Tab);
}

bool TestEnv::hasIcon(int row, int column) const
{
    const QTableWidgetItem *item = FWindow->HygSMS->item(row, column);
    return item && !item->data(Qt::DecorationRole).value<QPixmap>().isNull();
}

// Opens the provider cell's combo box and presses Down at least once, so steps 0 and 1 do the
// same. The guarded pointer turns null when a pick destroys the box, which ends the loop before
// another press reaches a dead editor.
void TestEnv::pickProvider(int row, int steps)
{
    QTableWidget *grid = FWindow->HygSMS;
    grid->setFocus();
    clickCell(row, 1);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(row, 1));
    auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget());
    QVERIFY(box);
    // Presses only: a pick may refill the grid and take the editor with it.
    QPointer<QComboBox> alive(box);
    for (int i = 0; i < qMax(1, steps) && alive; ++i)
        QTest::keyPress(box, Qt::Key_Down);
}

// A cell without an item reads as empty text, so a wrong row shows up as a failed comparison
// instead of a null dereference.
QString TestEnv::cell(int row, int column) const
{
    const QTableWidgetItem *item = FWindow->HygSMS->item(row, column);
    return item ? item->text() : QString();
}

void TestEnv::addingRowsKeepsOneAccountPerProvider()
{
    auto window = open(1);
    QCOMPARE(window->HygSMS->rowCount(), 1); // one empty row without accounts
    QVERIFY(!window->BtnDel->isEnabled());
    typeCell(0, 2, QStringLiteral("skt"));
    typeCell(0, 3, QStringLiteral("pw1"));
    // The provider is picked last, when id and password are already in the row; the finished row
    // then counts as an entry.
    pickProvider(0, 0);
    QCOMPARE(window->Entries().size(), 1);
    QCOMPARE(window->Entries().first().Account.id, QStringLiteral("skt"));
    QCOMPARE(window->Entries().first().Account.password, QStringLiteral("pw1"));
    QCOMPARE(cell(0, 1), QStringLiteral("SK 텔레콤"));
    QCOMPARE(cell(0, 3), QStringLiteral("***")); // masked
    QCOMPARE(cell(0, 4), QStringLiteral("-"));
    QVERIFY(window->BtnDel->isEnabled());

    // A second SK Telecom account is not taken; the typed row goes.
    QTest::mouseClick(window->BtnAdd, Qt::LeftButton);
    QCOMPARE(window->HygSMS->rowCount(), 2);
    typeCell(1, 2, QStringLiteral("other"));
    pickProvider(1, 0);
    QCOMPARE(window->Entries().size(), 1);
    QCOMPARE(window->HygSMS->rowCount(), 1);

    // Editing the password cell shows the real one, and a new one replaces it.
    typeCell(0, 3, QStringLiteral("longer"));
    QCOMPARE(window->Entries().first().Account.password, QStringLiteral("longer"));
    // The mask has one star per character: three for "pw1" above, six for "longer".
    QCOMPARE(cell(0, 3), QStringLiteral("******"));
}

void TestEnv::failureShowsOnTheStatusLine()
{
    // The status line is one line high: a reason of two lines shows on one, the box has it whole.
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "unreachable", "pw", FSessions[0].get()}};
    auto window = open(1);
    clickCell(0, 5);
    QTRY_COMPARE(hv::MessageBox::lastText(),
                 QStringLiteral("페이지에 접속할 수 없습니다\n(net::ERR_CONNECTION_REFUSED)"));
    QCOMPARE(window->StatusBar->text(),
             QStringLiteral("페이지에 접속할 수 없습니다 (net::ERR_CONNECTION_REFUSED)"));
}

void TestEnv::connectTestThroughEvents()
{
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 1, QString(), "pw", FSessions[2].get()}};
    auto window = open(1);
    clickCell(0, 5);
    QCOMPARE(cell(0, 4), QStringLiteral("0"));
    QVERIFY(window->Entries().at(0).Connecting);
    QTRY_COMPARE(window->Entries().at(0).Account.state, hv::TAccountState::Connected);
    QCOMPARE(FSessions[0]->Connects, QStringList{"skt/pw"});
    QCOMPARE(cell(0, 4), QStringLiteral("42"));
    QCOMPARE(window->HygSMS->item(0, 5)->data(Qt::UserRole).toString(), QStringLiteral("IMAGE_CONNECT"));
    QCOMPARE(window->StatusBar->text(), QStringLiteral("전체 남은 문자: 42"));

    // A row without an id shows connecting, starts nothing, and keeps further tries waiting.
    clickCell(1, 5);
    QCOMPARE(window->HygSMS->item(1, 5)->data(Qt::UserRole).toString(), QStringLiteral("IMAGE_CONNECTING"));
    QVERIFY(FSessions[2]->Connects.isEmpty());
    clickCell(1, 5);
    QCOMPARE(
        hv::MessageBox::lastText(),
        QStringLiteral("현재 'KT 올레 모바일' 사이트 접속중입니다.\r\n잠시후 접속시도해주시기 바랍니다."));
    QCOMPARE(hv::MessageBox::lastCaption(), QStringLiteral("환경설정"));
}

void TestEnv::deleteCurrentRowAfterQuestion()
{
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", "pw", FSessions[3].get()}};
    auto window = open(1);
    QSignalSpy closes(FSessions[3].get(), &TSMSObj::OnClose);
    clickCell(1, 2);
    hv::MessageBox::setNextAnswer(QMessageBox::No);
    QTest::mouseClick(window->BtnDel, Qt::LeftButton);
    QCOMPARE(hv::MessageBox::lastText(), QStringLiteral("'천리안 계정'을 삭제하시겠습니까?"));
    QCOMPARE(window->Entries().size(), 2);
    clickCell(1, 2);
    hv::MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(window->BtnDel, Qt::LeftButton);
    QCOMPARE(window->Entries().size(), 1);
    QCOMPARE(window->Entries().first().Account.id, QStringLiteral("skt"));
    QCOMPARE(closes.size(), 1);

    // Marked rows: the question counts them.
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", "pw", FSessions[3].get()}};
    auto again = open(1);
    QTest::mouseClick(again->CheckAll, Qt::LeftButton);
    hv::MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(again->BtnDel, Qt::LeftButton);
    QCOMPARE(hv::MessageBox::lastText(), QStringLiteral("'2개 계정'을 삭제하시겠습니까?"));
    QVERIFY(again->Entries().isEmpty());
    QVERIFY(!again->CheckAll->isChecked());
}

void TestEnv::dragSwapsRowsAndEnterMoves()
{
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", "pw", FSessions[3].get()}};
    auto window = open(1);
    QWidget *viewport = window->HygSMS->viewport();
    const QPoint from = cellCentre(0, 2), to = cellCentre(1, 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 6)), viewport->mapToGlobal(QPointF(from)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(window->Entries().at(0).Account.id, QStringLiteral("chol"));
    QCOMPARE(cell(0, 1), QStringLiteral("천리안"));
    QCOMPARE(cell(1, 1), QStringLiteral("SK 텔레콤"));
    // A click without movement swaps nothing.
    clickCell(1, 2);
    QCOMPARE(window->Entries().at(0).Account.id, QStringLiteral("chol"));

    // Enter moves from the provider to the id, and from elsewhere to the next row's provider.
    window->HygSMS->setFocus();
    window->HygSMS->setCurrentCell(0, 1);
    QTest::keyClick(window->HygSMS, Qt::Key_Return);
    QCOMPARE(window->HygSMS->currentColumn(), 2);
    QTest::keyClick(window->HygSMS, Qt::Key_Return);
    QCOMPARE(window->HygSMS->currentRow(), 1);
    QCOMPARE(window->HygSMS->currentColumn(), 1);
    QTest::keyClick(window->HygSMS, Qt::Key_Return);
    QTest::keyClick(window->HygSMS, Qt::Key_Return);
    QCOMPARE(window->HygSMS->currentRow(), 1); // not beyond the last row
}

void TestEnv::ownDetailsChecks()
{
    auto window = open(0);
    window->EdAddress->setFocus();
    typeText(window->EdAddress, QStringLiteral("부산직할시 중구"));
    // The focus has not left the field yet, so the old city name was shortened while the keys
    // arrived: "부산직할시" became "부산".
    QCOMPARE(window->EdAddress->text(), QStringLiteral("부산 중구"));
    QVERIFY(window->BtnMap->isEnabled());
    window->EdCell->setFocus();
    // Seven digits are too few for a number. The check runs when the field loses the focus, which
    // is why the address field takes it next; the count of 1 makes sure that the message comes up
    // once.
    QTest::keyClicks(window->EdCell, QStringLiteral("0212345"));
    window->EdAddress->setFocus();
    QCOMPARE(hv::MessageBox::lastText(), QStringLiteral("전화 번호 입력 오류입니다."));
    QCOMPARE(hv::MessageBox::shownCount(), 1);
}

void TestEnv::okWritesTheSettings()
{
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", QString(), FSessions[3].get()}};
    auto window = open(2);
    QTest::keyClicks(window->EdGoogle, QStringLiteral("me"));
    QTest::keyClicks(window->EdGooglePw, QStringLiteral("gpw"));
    window->SelectTab(0);
    QTest::keyClicks(window->EdMyPhone, QStringLiteral("0212345678"));
    typeText(window->EdAddress, QStringLiteral("서울 중구 세종대로"));
    window->ChkWindow->setChecked(false);
    QTest::mouseClick(window->ChkWindow, Qt::LeftButton);
    QTest::mouseClick(window->BtnOk, Qt::LeftButton);
    QCOMPARE(window->result(), int(QDialog::Accepted));

    hv::TSettings read;
    hv::LoadSettings(FDir.path(), read);
    QCOMPARE(read.Accounts.size(), 1); // the account without a password is dropped
    QCOMPARE(read.Accounts.first().id, QStringLiteral("skt"));
    QCOMPARE(read.GoogleId, QStringLiteral("me@gmail.com"));
    QCOMPARE(read.GooglePw, QStringLiteral("gpw"));
    QCOMPARE(read.MyPhone, FSettings.MyPhone);
    QVERIFY(!read.MyPhone.isEmpty());
    QVERIFY(read.Address.endsWith(QStringLiteral("서울 중구 세종대로")));
    QCOMPARE(read.X, QStringLiteral("100"));
    QVERIFY(read.AutoExe);
    QVERIFY(QFile::exists(FDir.filePath(QStringLiteral("config/autostart/hostvigil.desktop"))));
}

void TestEnv::okWhileEditingNeedsThePointerOnIt()
{
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", "pw2", FSessions[3].get()}};
    auto window = open(1);
    QTableWidget *grid = window->HygSMS;
    grid->setFocus();
    clickCell(1, 2);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(1, 2));
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    QCursor::setPos(window->mapToGlobal(QPoint(5, 5)));
    // The button's shortcut while the id is being edited: nothing happens.
    QTest::keyClick(editor, Qt::Key_O, Qt::AltModifier);
    // A shortcut presses the button with a short animation; its click comes when that ends.
    QTRY_VERIFY(!window->BtnOk->isDown());
    QVERIFY(window->isVisible());
    QCOMPARE(window->result(), int(QDialog::Rejected));
    // A real click, with the pointer on the button, saves.
    QCursor::setPos(window->BtnOk->mapToGlobal(window->BtnOk->rect().center()));
    QTest::mouseClick(window->BtnOk, Qt::LeftButton);
    QCOMPARE(window->result(), int(QDialog::Accepted));
}

void TestEnv::emptiedRowShowsNoIcons_data()
{
    QTest::addColumn<bool>("connected"); // tested in the window before it is emptied
    QTest::addColumn<bool>("byDelete");  // the account deleted rather than its fields cleared
    QTest::newRow("id and password cleared") << false << false;
    QTest::newRow("connected account cleared") << true << false;
    QTest::newRow("only account deleted") << false << true;
    QTest::newRow("connected account deleted") << true << true;
}

void TestEnv::emptiedRowShowsNoIcons()
{
    QFETCH(bool, connected);
    QFETCH(bool, byDelete);
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()}};
    auto window = open(1);
    QVERIFY(hasIcon(0, 5));
    QVERIFY(hasIcon(0, 6));
    if (connected) {
        clickCell(0, 5);
        QTRY_COMPARE(window->Entries().at(0).Account.state, hv::TAccountState::Connected);
        QCOMPARE(cell(0, 4), QStringLiteral("42"));
    }
    if (byDelete) {
        clickCell(0, 2);
        hv::MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(window->BtnDel, Qt::LeftButton);
        QVERIFY(window->Entries().isEmpty());
        QCOMPARE(window->HygSMS->rowCount(), 1);
    } else {
        typeCell(0, 2, QString());
        typeCell(0, 3, QString());
        QCOMPARE(window->Entries().size(), 1);
        QCOMPARE(window->Entries().at(0).Account.id, QString());
        QCOMPARE(window->Entries().at(0).Account.password, QString());
    }
    QCOMPARE(cell(0, 2), QString());
    QCOMPARE(cell(0, 3), QString());
    QCOMPARE(cell(0, 4), byDelete ? QString() : QStringLiteral("-"));
    QVERIFY(!hasIcon(0, 5));
    QVERIFY(!hasIcon(0, 6));
    QCOMPARE(window->HygSMS->item(0, 5)->data(Qt::UserRole), QVariant());

    // Where no icon shows, a click connects nothing and opens no page; the typed password of a
    // deleted account is not what a new row's editor starts with.
    const int connects = FSessions[0]->Connects.size();
    const int windows = FHost.All.size();
    clickCell(0, 5);
    clickCell(0, 6);
    QCOMPARE(FSessions[0]->Connects.size(), connects);
    QVERIFY(!hasIcon(0, 5));
    QCOMPARE(FHost.All.size(), windows);
    QCOMPARE(window->HygSMS->item(0, 3)->data(Qt::UserRole + 1).toString(), QString());

    // The emptied account is not saved.
    QTest::mouseClick(window->BtnOk, Qt::LeftButton);
    QCOMPARE(window->result(), int(QDialog::Accepted));
    hv::TSettings read;
    hv::LoadSettings(FDir.path(), read);
    QVERIFY(read.Accounts.isEmpty());
}

void TestEnv::endedSessionShowsDisconnected()
{
    // Testing a second account ends the message window's current session, which the first test
    // made current: the first row shows that, and can be tested again.
    FSettings.Accounts = {{hv::TAccountState::Untried, 0, "skt", "pw", FSessions[0].get()},
                          {hv::TAccountState::Untried, 2, "chol", "pw", FSessions[3].get()}};
    TSMSObj *current = nullptr;
    auto window = open(1, [&current] {
        if (current)
            std::exchange(current, nullptr)->Disconnect();
    });
    const auto image = [&window](int row) {
        return window->HygSMS->item(row, 5)->data(Qt::UserRole).toString();
    };
    clickCell(0, 5);
    QTRY_COMPARE(image(0), QStringLiteral("IMAGE_CONNECT"));
    current = FSessions[0].get();
    clickCell(1, 5);
    QCOMPARE(image(0), QStringLiteral("IMAGE_DISCONNECT"));
    QCOMPARE(window->Entries().at(0).Account.state, hv::TAccountState::Closed);
    QTRY_COMPARE(image(1), QStringLiteral("IMAGE_CONNECT"));
    clickCell(0, 5);
    QTRY_COMPARE(image(0), QStringLiteral("IMAGE_CONNECT"));
    QCOMPARE(FSessions[0]->Connects, (QStringList{"skt/pw", "skt/pw"}));
}

QTEST_MAIN(TestEnv)
#include "test_env.moc"
