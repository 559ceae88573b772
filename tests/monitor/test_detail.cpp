/*
 * Drives the store detail window through its own widgets and checks what it shows against the
 * network model it writes to and the requests a fake ICMP layer has counted. Before each test,
 * init() rebuilds the shared model, replaces the fake's state and clears the static MessageBox
 * record; open() then builds a window on those same objects. Probe answers and the reply to the
 * next question are scripted before the click that needs them. A re-check then runs on the event
 * loop until waitDone() sees it end, or is held half way so that a test can sort, refill or close
 * the window meanwhile.
 */
#include "fakeclock.h"
#include "fakeicmp.h"
#include "modelfixture.h"
#include "monitor/detail.h"

#include "app/messagebox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace hv::monitor;
using hv::MessageBox;

namespace {

// Given to both the clock and buildModel(), so the window's current day is the day the model
// holds.
const QDate Today(2026, 3, 5);
constexpr int Hour = 14; // the fake clock's hour
// If both requests to a silent host wait their full time, that is 4000 ms, still under the 5000 ms
// the QTRY macros allow by default.
constexpr int ProbeTimeoutMs = 2000;

// Reads the rows in the order now listed, so after a header click the result is the sorted order,
// not the model's address order.
QStringList column(const QTreeView *view, int c)
{
    QStringList texts;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        texts << view->model()->index(r, c).data().toString();
    return texts;
}

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The row is a list position. It equals the index into model.Addresses only for store A, whose
// addresses come first, and only while the list is unsorted.
void selectRow(QTreeView *view, int row)
{
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Clicks the middle of a section, away from the edges where a press would start a resize. A
// section at 60 that is 100 wide is clicked at x = 110.
void clickHeader(QTreeView *view, int section)
{
    QHeaderView *header = view->header();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

} // namespace

// The members outlive the single test: init() renews the model, the fake ICMP layer and the
// message box record, while the clock stays at 14:10 throughout.
class TestDetail : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    TNetworkModel model;
    hv::test::FakeClock clock{QDateTime(Today, QTime(Hour, 10))};
    hv::test::FakeIcmp icmp;

    // Slot counts of the total, group 1 and store A.
    QList<int> counts(int slot = Hour) const
    {
        // Entities holds the total first, then the two groups (1 and 2), then the stores from 3
        // on. An answer in store A must show in all three counts.
        return {model.Entities[0].answered[slot], model.Entities[1].answered[slot],
                model.Entities[3].answered[slot]};
    }

    // Shown, not executed modally, so the test keeps control. Closing only hides the window;
    // result() and changed() can still be read until the pointer is released.
    std::unique_ptr<TFrmDetail> open()
    {
        auto w = std::make_unique<TFrmDetail>(model, clock, icmp, ProbeTimeoutMs);
        w->show();
        return w;
    }

    // Waits with the event loop running, since outcomes are delivered there. Both conditions are
    // needed: the re-check has ended and no probe is left behind.
    static void waitDone(TFrmDetail &w)
    {
        QTRY_VERIFY(!w.recheckRunning());
        QTRY_COMPARE(w.outstandingProbes(), 0);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QVERIFY(hv::test::buildModel(model, dir.path(), hv::test::twoGroups(), Today));
        // The starting state the expected texts rest on: indexes 1 and 4 answered in slot 14,
        // giving 2/12, and index 4 alone in slot 13, giving 1/12. Indexes count from 0, so index 4
        // is 127.0.0.5.
        hv::test::setAnswered(model, 1, Hour); // 127.0.0.2
        hv::test::setAnswered(model, 4, Hour); // 127.0.0.5
        hv::test::setAnswered(model, 4, Hour - 1);
        // Assigned in place, so the fake keeps its address and only its state is replaced.
        icmp = hv::test::FakeIcmp(); // fresh answers and request counts
        // The record is static and would carry over from the test before, upsetting the
        // shownCount() checks.
        MessageBox::reset();
        MessageBox::setNeverShow(true);
    }

    // Names of up to 20 bytes are shown whole in the lists that drop down, and as the box's tip.
    void longNamesShowWholeInTheDropDowns()
    {
        // Ten Hangul syllables each, 20 bytes at two bytes a syllable as in EUC-KR; UTF-8 would
        // take 30.
        const QString group = QStringLiteral("강남역삼성동지점본점");
        const QString store = QStringLiteral("테헤란로역삼동가게점");
        QVERIFY(hv::test::buildModel(
            model, dir.path(), {{group, {{store, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3")}}}},
            Today));
        auto w = open();
        for (QComboBox *box : {w->CbGroup, w->CbStore}) {
            QTest::mouseClick(box, Qt::LeftButton);
            // The list's width is measured only once it is open, because it is laid out when it
            // drops down.
            QTRY_VERIFY(box->view()->isVisible());
            const QString name = box->itemText(0);
            const int needed = box->view()->fontMetrics().horizontalAdvance(name);
            QVERIFY2(box->view()->viewport()->width() > needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(box->view()->viewport()->width()).arg(needed)));
            box->hidePopup();
            QCOMPARE(box->toolTip(), name);
        }
        QCOMPARE(w->CbGroup->width(), 119); // the boxes keep their designed size
    }

    // What the window shows after opening, after choosing another group, and for a past slot.
    void listsFromModel()
    {
        auto w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("아이피 현황"));
        QCOMPARE(w->size(), QSize(262, 510));
        QCOMPARE(items(w->CbGroup), (QStringList{"본점", "지점"}));
        QCOMPARE(items(w->CbStore), (QStringList{"가게A", "가게B"}));
        QCOMPARE(w->CbTime->count(), 24);
        // The clock's 14:10 falls into slot 14, which is listed under the label 14:30.
        QCOMPARE(w->CbTime->currentText(), QStringLiteral("14:30"));
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: 2/12"));
        QCOMPARE(w->LVIP->model()->headerData(1, Qt::Horizontal).toString().trimmed(),
                 QStringLiteral("IP 주소"));
        const QStringList states = column(w->LVIP, 0);
        QCOMPARE(states.size(), 12);
        QCOMPARE(states.mid(0, 5), (QStringList{"꺼짐", "사용중", "꺼짐", "꺼짐", "사용중"}));
        QCOMPARE(column(w->LVIP, 1).front(), QStringLiteral("127.0.0.1"));
        QVERIFY(!w->LVIP->model()->index(1, 0).data(Qt::DecorationRole).isNull());
        // With nothing selected, value(0) yields an invalid index whose row is -1, so the
        // comparison fails instead of reading past the list.
        QCOMPARE(w->LVIP->selectionModel()->selectedRows().value(0).row(), 0);
        QVERIFY(w->BtnIP->isEnabled());
        QVERIFY(w->guageBar->isHidden());

        // setCurrentIndex() does not emit activated(), which QComboBox keeps for the user's
        // choice. The test therefore sets the index and then emits the signal itself.
        w->CbGroup->setCurrentIndex(1);
        emit w->CbGroup->activated(1);
        QCOMPARE(items(w->CbStore), QStringList{"가게C"});
        QCOMPARE(column(w->LVIP, 1), (QStringList{"127.0.2.5", "127.0.2.6"}));
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: 0/2"));

        // A past slot can be viewed, not re-checked.
        w->CbGroup->setCurrentIndex(0);
        emit w->CbGroup->activated(0);
        w->CbTime->setCurrentIndex(Hour - 1);
        emit w->CbTime->activated(Hour - 1);
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: 1/12"));
        QVERIFY(!w->BtnIP->isEnabled());
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        // A double click on an address is tried as well as the button; for a past slot neither may
        // ask or probe.
        QTest::mouseDClick(w->LVIP->viewport(), Qt::LeftButton, {},
                           w->LVIP->visualRect(w->LVIP->model()->index(0, 1)).center());
        QCOMPARE(MessageBox::shownCount(), 0);
        QCOMPARE(icmp.requestCount(), 0);
    }

    // Header clicks: first ascending (2 before 10), then reversed; a refill starts over.
    void sortingByHeader()
    {
        auto w = open();
        clickHeader(w->LVIP, 1);
        QStringList addresses = column(w->LVIP, 1);
        QCOMPARE(addresses.mid(0, 3), (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
        QCOMPARE(addresses.at(9), QStringLiteral("127.0.0.10"));
        clickHeader(w->LVIP, 1);
        addresses = column(w->LVIP, 1);
        QCOMPARE(addresses.mid(0, 3), (QStringList{"127.0.0.12", "127.0.0.11", "127.0.0.10"}));
        QCOMPARE(addresses.back(), QStringLiteral("127.0.0.1"));
        QCOMPARE(w->LVIP->selectionModel()->selectedRows().value(0).row(), 0);
        clickHeader(w->LVIP, 0); // ascending: the addresses in use come last
        QCOMPARE(column(w->LVIP, 0).mid(10), (QStringList{"사용중", "사용중"}));
        // Rows of equal state keep the order they had. The addresses were descending before, so .5
        // stays ahead of .2.
        clickHeader(w->LVIP, 0);
        QCOMPARE(column(w->LVIP, 1).mid(0, 2), (QStringList{"127.0.0.5", "127.0.0.2"}));

        emit w->CbStore->activated(0); // refill: model order, directions reset
        clickHeader(w->LVIP, 1);
        QCOMPARE(column(w->LVIP, 1).front(), QStringLiteral("127.0.0.1"));
    }

    // One address probed again (Yes to the question).
    void singleRecheck_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("changed");
        QTest::newRow("still answers") << 4 << true << 0 << false;
        QTest::newRow("answer lost") << 4 << false << -1 << true;
        QTest::newRow("newly answers") << 6 << true << 1 << true;
        QTest::newRow("still silent") << 6 << false << 0 << false;
    }
    void singleRecheck()
    {
        QFETCH(int, row);
        QFETCH(bool, answers);
        QFETCH(int, delta);
        QFETCH(bool, changed);
        const QString address = QStringLiteral("127.0.0.%1").arg(row + 1);
        icmp.setAnswers(address, answers);
        // Would answer if probed, so the total request count below shows that no address but the
        // selected one was asked.
        icmp.setAnswers(QStringLiteral("127.0.0.2"), true);
        const QList<int> start = counts();
        auto w = open();
        selectRow(w->LVIP, row);
        // Set before the click, because the question is put and answered while the click is being
        // handled.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QCOMPARE(MessageBox::lastText().isEmpty(), false);
        waitDone(*w);

        QCOMPARE(icmp.requestCount(address), answers ? 1 : 2); // a silent host gets a second request
        QCOMPARE(icmp.requestCount(), icmp.requestCount(address));
        // With starting counts of 2, 2, 2 a lost answer gives 1, 1, 1 and a new one 3, 3, 3;
        // total, group and store move together.
        QCOMPARE(counts(), (QList<int>{start[0] + delta, start[1] + delta, start[2] + delta}));
        QCOMPARE(model.Addresses[row].status[Hour],
                 answers ? quint8(StatusAnswered) : quint8(StatusNotAnswered));
        QCOMPARE(w->changed(), changed);
        QVERIFY(w->BtnIP->isEnabled());
        // One box is the question; a silent address adds the notice that it did not answer.
        QCOMPARE(MessageBox::shownCount(), answers ? 1 : 2);
        if (!answers)
            QCOMPARE(MessageBox::lastText(), address + QStringLiteral(" IP는 응답이 없습니다."));
        QCOMPARE(w->LVIP->model()->index(row, 0).data().toString(),
                 answers ? QStringLiteral("사용중") : QStringLiteral("꺼짐"));
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: %1/12").arg(2 + delta));
        // The day rate is spread over all 24 slots. Only slots 13 and 14 hold answers here, so the
        // other 22 add nothing to the sum.
        QCOMPARE(model.Entities[3].dayRate,
                 model.Entities[3].rate[Hour - 1] / 24 + model.Entities[3].rate[Hour] / 24);
    }

    // Yes probes the selected address, No the whole store, and Cancel leaves counts, button and
    // network untouched. The question names the selected address, row 4 being 127.0.0.5.
    void questionAsked()
    {
        auto w = open();
        selectRow(w->LVIP, 4);
        MessageBox::setNextAnswer(QMessageBox::Cancel);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("이 '127.0.0.5' IP만 검사하시겠습니까?"));
        QCOMPARE(MessageBox::lastCaption(), QStringLiteral("아이피 현황"));
        QCOMPARE(MessageBox::lastButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Information);
        QVERIFY(!w->recheckRunning());
        QVERIFY(w->BtnIP->isEnabled());
        QCOMPARE(icmp.requestCount(), 0);
        QCOMPARE(counts(), (QList<int>{2, 2, 2}));
    }

    // No to the question: every address of the store is probed; the other stores stay as they were.
    void wholeStoreRecheck()
    {
        // Store A takes indexes 0 to 11, so index 12 is the first address of store B.
        hv::test::setAnswered(model, 12, Hour); // store B keeps its answer
        icmp.setAnswering({"127.0.0.1", "127.0.0.5", "127.0.0.12", "127.0.1.2"});
        // Holding the answers keeps all 12 probes under way while the list is sorted and refilled.
        icmp.setHold(true);
        auto w = open();
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QVERIFY(w->recheckRunning());
        QVERIFY(!w->BtnIP->isEnabled());
        QVERIFY(w->guageBar->isVisible());
        QTRY_COMPARE(icmp.waiting(), 12);
        // Sorting and refilling meanwhile neither misdirect the answers nor allow a second re-check.
        clickHeader(w->LVIP, 1);
        clickHeader(w->LVIP, 1);
        // Choosing the current slot refills the list, which otherwise leaves the button enabled;
        // during a re-check it has to stay disabled.
        emit w->CbTime->activated(Hour);
        QVERIFY(!w->BtnIP->isEnabled());
        icmp.setHold(false);
        waitDone(*w);

        for (int n = 1; n <= 12; ++n)
            QVERIFY(icmp.requestCount(QStringLiteral("127.0.0.%1").arg(n)) >= 1);
        QCOMPARE(icmp.requestCount(QStringLiteral("127.0.1.2")), 0);
        // Store A has .1, .5 and .12, which makes 3. With store B's one answer, group 1 and the
        // total come to 4.
        QCOMPARE(model.Entities[3].answered[Hour], 3);
        QCOMPARE(model.Entities[4].answered[Hour], 1);
        QCOMPARE(model.Entities[1].answered[Hour], 4);
        QCOMPARE(model.Entities[0].answered[Hour], 4);
        QCOMPARE(model.Addresses[1].status[Hour], quint8(StatusNotAnswered));
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: 3/12"));
        QVERIFY(w->guageBar->isHidden());
        QCOMPARE(w->guageBar->value(), 100);
        QVERIFY(w->BtnIP->isEnabled());
        QVERIFY(w->changed());
        QCOMPARE(MessageBox::shownCount(), 1); // the question only, no per-address notice
    }

    // Silent addresses hold a re-check back for the probes' whole wait: meanwhile the window shows
    // what it still waits for, not a full bar or a bare label behind a greyed button.
    void recheckShowsWhatIsWaitedFor_data()
    {
        QTest::addColumn<bool>("wholeStore");
        QTest::addColumn<QString>("waiting"); // the label while silent addresses are waited for
        QTest::addColumn<int>("bar");         // -1: a busy bar
        // Two of 12 have answered: 10 are still awaited, and the bar stands at 200 / 12 = 16.67,
        // rounded to 17.
        QTest::newRow("whole store") << true << QStringLiteral("응답 기다리는 IP: 10개") << qRound(200.0 / 12);
        QTest::newRow("one address") << false << QStringLiteral("'127.0.0.7' 응답 기다리는 중") << -1;
    }
    void recheckShowsWhatIsWaitedFor()
    {
        QFETCH(bool, wholeStore);
        QFETCH(QString, waiting);
        QFETCH(int, bar);
        icmp.setAnswering({"127.0.0.1", "127.0.0.5"});
        // Silent addresses now take up their waiting time, which leaves a span in which the label
        // and the bar can be read.
        icmp.setSilentWaits(true);
        auto w = open();
        selectRow(w->LVIP, 6);
        MessageBox::setNextAnswer(wholeStore ? QMessageBox::No : QMessageBox::Yes);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QVERIFY(!w->BtnIP->isEnabled());
        QVERIFY(w->guageBar->isVisible());
        if (wholeStore) {
            // The count falls to 10 only after both answers have been delivered, so this case
            // needs the event loop; the single address is named as soon as the click returns.
            QTRY_COMPARE(w->LblResult->text(), waiting); // the two answers are in
        } else {
            QCOMPARE(w->LblResult->text(), waiting);
        }
        QVERIFY(w->recheckRunning());
        // QProgressBar shows a busy indicator when minimum and maximum are both 0.
        if (bar < 0)
            QCOMPARE(w->guageBar->maximum(), 0); // busy: no end can be told
        else
            QCOMPARE(w->guageBar->value(), bar);
        waitDone(*w);
        QVERIFY(w->guageBar->isHidden());
        QVERIFY(w->LblResult->text().startsWith(QStringLiteral("사용중 IP 갯수: ")));
        QVERIFY(w->BtnIP->isEnabled());
    }

    // While the main window checks, re-checks wait; when the check ends the list shows its
    // results. The window says when a re-check of its own starts and ends, and a closed
    // window's re-check ends too.
    void checksAndRechecksTakeTurns()
    {
        auto w = open();
        QSignalSpy running(w.get(), &TFrmDetail::recheckRunningChanged);
        w->SetCheckRunning(true);
        QVERIFY(!w->BtnIP->isEnabled());
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QVERIFY(!w->recheckRunning());
        // Written to the model behind the open window. The list picks it up when the check is
        // reported as ended, so 2 in use become 3.
        hv::test::setAnswered(model, 0, Hour); // the check's answer for 127.0.0.1
        w->SetCheckRunning(false);
        QVERIFY(w->BtnIP->isEnabled());
        QCOMPARE(w->LblResult->text(), QStringLiteral("사용중 IP 갯수: 3/12"));
        // The signal is for the window's own re-checks; the main window's check must not set it
        // off.
        QCOMPARE(running.count(), 0);

        icmp.setHold(true);
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QCOMPARE(running.count(), 1);
        QCOMPARE(running.last().front().toBool(), true);
        icmp.setHold(false);
        waitDone(*w);
        QCOMPARE(running.count(), 2);
        QCOMPARE(running.last().front().toBool(), false);

        icmp.setHold(true);
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QTest::keyClick(w->LVIP, Qt::Key_Escape);
        // The second re-check adds a start and an end. The end comes from closing the window,
        // while the answers are still held back.
        QCOMPARE(running.count(), 4);
        QCOMPARE(running.last().front().toBool(), false);
        icmp.setHold(false);
    }

    // Closing while probes are out: they are released, their results never arrive, and their
    // addresses keep what was listed.
    void closeWhileProbing()
    {
        // An address listed as silent that would answer now: if a late outcome were applied, the
        // counts would rise to 3.
        icmp.setAnswering({"127.0.0.1"});
        icmp.setHold(true);
        const QList<int> start = counts();
        auto w = open();
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton);
        QTRY_VERIFY(icmp.waiting() >= 1);
        // All 12 addresses are marked as being checked, so the two that had answered drop out of
        // the store, the group and the total.
        QCOMPARE(counts(), (QList<int>{0, 0, 0})); // out of the counts while being probed
        QTest::keyClick(w->LVIP, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Rejected));
        QCOMPARE(w->outstandingProbes(), 0);
        QVERIFY(!w->recheckRunning());
        QCOMPARE(counts(), start);
        for (int a = 0; a < 12; ++a)
            QCOMPARE(model.Addresses[a].status[Hour],
                     (a == 1 || a == 4) ? quint8(StatusAnswered) : quint8(StatusNotAnswered));
        // Let go only after the window has closed, so the outcomes arrive when no probe is left to
        // take them.
        icmp.setHold(false);
        QVERIFY(icmp.waitHandedOut());
        QCoreApplication::sendPostedEvents(); // the late outcomes arrive, or find no probe
        QCOMPARE(counts(), start);
        QVERIFY(!w->changed());
        // Destroying the window must not restore the statuses a second time, which would count the
        // two answers twice.
        w.reset();
        QCOMPARE(counts(), start);
    }

    // BtnStart closes with Accepted and leaves recheckAsked() set for whoever opened the window;
    // BtnOk closes without asking for a check.
    void startAsksForCompleteCheck()
    {
        auto w = open();
        QTest::mouseClick(w->BtnStart, Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Accepted));
        QVERIFY(w->recheckAsked());

        auto other = open();
        QTest::mouseClick(other->BtnOk, Qt::LeftButton);
        QVERIFY(!other->isVisible());
        QVERIFY(!other->recheckAsked());
        QVERIFY(!other->changed());
    }

    // Replaces the model from init() before the window opens. With no store there is no row to
    // select, and the button click must end quietly.
    void emptyNetwork()
    {
        QVERIFY(hv::test::buildModel(model, dir.path(), {}, Today));
        auto w = open();
        QCOMPARE(w->CbGroup->count(), 0);
        QCOMPARE(w->CbStore->count(), 0);
        QCOMPARE(w->LVIP->model()->rowCount(), 0);
        QTest::mouseClick(w->BtnIP, Qt::LeftButton); // nothing to probe, nothing asked
        waitDone(*w);
        QCOMPARE(MessageBox::shownCount(), 0);
    }
};

// Widgets need the QApplication this macro creates. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDetail)
#include "test_detail.moc"
