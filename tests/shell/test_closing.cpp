// Closing the main window after the message window was opened, in real windows under a window
// manager: the close-time questions stay until they are answered, whatever the message window's
// watch for a vanished main window does meanwhile, and what they ask for is done.
#include "app/messagebox.h"
#include "app/text.h"
#include "fakeclock.h"
#include "fakeicmp.h"
#include "monitor/dayfiles.h"
#include "shell/main.h"
#include "testsupport.h"
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace hv;

namespace {

const QByteArray Network = "[Group]\r\nMember0=강남\r\nCount=1\r\n"
                           "[Member0]\r\nCount=1\r\nUnit0=역삼\r\n"
                           "[Store0]\r\nStart=127.0.1.1\r\nEnd=127.0.1.3\r\n";

// Answers every box that shows, by a click on its button, once the message window's watch has
// run a few times under it. Records the boxes and whether the program was ended under one.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer(QTimer *watch, const int &quits, std::function<QMessageBox::StandardButton(const QString &)> answer)
        : FQuits(quits), FAnswer(std::move(answer))
    {
        connect(watch, &QTimer::timeout, this, [this] { ++FWatchTicks; });
        connect(&FTimer, &QTimer::timeout, this, &BoxAnswerer::look);
        FTimer.start(20);
        FClock.start();
    }
    QStringList texts; // the boxes answered, in order
    bool endedUnderABox = false;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            FBox = nullptr;
            return;
        }
        // Boxes of one function may come at one address: the text tells them apart too.
        if (box != FBox || box->text() != FText) {
            FBox = box;
            FText = box->text();
            FTicksAtShow = FWatchTicks;
            FShownAt = FClock.elapsed();
            FClicked = false;
        }
        if (FQuits > 0)
            endedUnderABox = true;
        // Three ticks of the watch, or a bound when the watch no longer runs.
        QAbstractButton *button = box->button(FAnswer(box->text()));
        if (!button)
            button = box->buttons().value(0);
        if (FClicked) {
            // A click the pointer did not deliver is made on the button, after a bound.
            if (FClock.elapsed() - FClickedAt > 5000)
                button->click();
            return;
        }
        if (FWatchTicks - FTicksAtShow < 3 && FClock.elapsed() - FShownAt < 8000)
            return;
        const QPoint centre = button->mapToGlobal(button->rect().center());
        texts << box->text();
        FClicked = true;
        FClickedAt = FClock.elapsed();
        if (!test::pointerClick(centre.x(), centre.y()))
            button->click();
    }

    const int &FQuits;
    std::function<QMessageBox::StandardButton(const QString &)> FAnswer;
    QTimer FTimer;
    QElapsedTimer FClock;
    QMessageBox *FBox = nullptr;
    int FWatchTicks = 0;
    int FTicksAtShow = 0;
    qint64 FShownAt = 0;
    qint64 FClickedAt = 0;
    QString FText;
    bool FClicked = false;
};

} // namespace

class TestClosing : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    test::FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    test::FakeIcmp icmp;
    int quits = 0;

private slots:
    void init()
    {
        MessageBox::reset();
        quits = 0;
    }

    void closeQuestionsOutlastTheMessageWindowsWatch_data()
    {
        QTest::addColumn<bool>("dayFileFails");
        QTest::newRow("report question") << false;
        QTest::newRow("failed day file, then the report question") << true;
    }
    void closeQuestionsOutlastTheMessageWindowsWatch()
    {
        QFETCH(bool, dayFileFails);
        if (!test::haveXdotool())
            QSKIP("xdotool is missing");
        QVERIFY(dir.isValid());
        QDir(dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dir.path()));
        QVERIFY(test::writeFile(dir.filePath("hostvigil.ini"), text::toCp949(QString::fromUtf8(Network))));
        TMainContext context;
        context.ProgramFolder = dir.path();
        context.clock = &clock;
        context.icmp = &icmp;
        context.probeTimeoutMs = 50;
        context.workIntervalMs = 20;
        context.openWithShell = [](const QString &) {};
        context.quitApplication = [this] { ++quits; };
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 10)));
        TFrmMain w(context);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // The message window, opened once and left open.
        QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("BtnSMS")), Qt::LeftButton);
        QWidget *sms = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("FrmSMS"))
                sms = top;
        QVERIFY(sms && sms->isVisible());
        auto *watch = sms->findChild<QTimer *>(QStringLiteral("TmrApp"));
        QVERIFY(watch);

        // The half-past check: afterwards closing asks for the report.
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(w.statusText(), QStringLiteral("14시 30분 검사를 완료하였습니다."), 10000);
        const QString dayPath = monitor::DayFilePath(dir.path(), QDate(2026, 3, 5));
        if (dayFileFails) {
            QVERIFY(QFile::remove(dayPath));
            QVERIFY(QDir().mkpath(dayPath)); // a folder where the day file belongs
        }

        BoxAnswerer answerer(watch, quits, [](const QString &) { return QMessageBox::Yes; });
        // Closed as a person closes it: the window manager's close key on the active window.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(test::keyPress(QStringLiteral("alt+F4")));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
        QVERIFY2(!answerer.endedUnderABox, qPrintable(answerer.texts.join(" / ")));
        const QString report = QStringLiteral("이내용을 엑셀로 저장하시겠습니까?");
        if (dayFileFails) {
            QCOMPARE(answerer.texts.size(), 3); // the failure, its question, the report question
            QVERIFY(answerer.texts[1].startsWith(QStringLiteral("오늘 검사 결과를 저장하지 못하였습니다.")));
        } else {
            QCOMPARE(answerer.texts.size(), 1);
        }
        QCOMPARE(answerer.texts.last(), report);
        QVERIFY(QFile::exists(monitor::ReportFilePath(dir.path(), QDate(2026, 3, 5))));
        // Now the main window is gone, and the watch ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(quits > 0, 5000);
    }
};

HV_X11_TEST_MAIN(TestClosing)
#include "test_closing.moc"
