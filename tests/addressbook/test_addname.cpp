/*
 * Drives the contact entry dialog as a user would, with clicks and keys sent to its cells, fields
 * and buttons, and then checks cell texts, button states, message boxes and the values read back.
 * Most cases build a dialog on a temporary folder, optionally give it groups through Prepare and a
 * person through Fill, show it, and act on widgets found by object name. Prepare reads member
 * files from that folder, so the label case rebuilds the folder first. Message boxes are kept off
 * the screen and judged by the count and text they record. The group dialog is modal, so its steps
 * are scheduled before the click that opens it.
 */
#include "addressbook/addname.h"
#include "addressbook/members.h"
#include "addressbook/setgroup.h"
#include "app/browser.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "app/text.h"
#include "typing.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace hv;
using namespace hv::addressbook;

namespace {

// The order matters to the callers: the group label takes the name of the first chosen group in
// this list, and chosen ids come back in this order. Item 0 is gr00001, item 1 gr00002 and item 2
// gr00003, which is how the group dialog's rows are addressed below.
TGroupList threeGroups()
{
    TGroupList groups;
    groups.append({QStringLiteral("gr00001"), QStringLiteral("친구")});
    groups.append({QStringLiteral("gr00002"), QStringLiteral("회사")});
    groups.append({QStringLiteral("gr00003"), QStringLiteral("가족")});
    return groups;
}

// Runs `act` on the group dialog as soon as it is shown modally.
void onGroupDialog(std::function<void(TFrmSetGroup *)> act)
{
    // The click that opens the dialog does not return until the dialog closes, so this has to be
    // called before that click. The zero timer then fires inside the dialog's own event loop. A
    // failed QVERIFY here leaves the lambda alone and does not end the test function at that
    // point.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<TFrmSetGroup *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(dialog);
    });
}

} // namespace

class TestAddName : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Keys are sent to QApplication::focusWidget(), which is null while no window of the program
    // is active, so tests that type wait here first. The QVERIFY returns from this helper; the
    // calling test still runs on, though it is marked as failed.
    void showActive(QWidget *window)
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // Clicks the cell in row 0, the row that holds the person. visualRect gives viewport
    // coordinates, so the click goes to the viewport and not to the table widget. The final
    // compare confirms that the cell really became current before a test types into it.
    void selectCell(TFrmAddName &dialog, int column)
    {
        auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("HygMember"));
        const QRect cell = grid->visualRect(grid->model()->index(0, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(grid->currentColumn(), column);
    }

private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    // Runs before each test and each data row. mobileCellChecksLength expects a count of exactly 0
    // or 1 boxes, which works because the count starts afresh here.
    void init()
    {
        MessageBox::reset();
        MessageBox::setNeverShow(true);
    }

    void groupLabelFromMemberFiles_data()
    {
        QTest::addColumn<QStringList>("memberOf");
        QTest::addColumn<QString>("label");
        // The label has three forms: a fixed text for no group, the bare name for one, and the
        // first name followed by 외 for more. With gr00002 and gr00003 the first is 회사, so the cell
        // reads 회사외.
        QTest::newRow("none") << QStringList() << "그룹 미지정";
        QTest::newRow("one") << QStringList{"gr00002"} << "회사";
        QTest::newRow("two") << QStringList{"gr00002", "gr00003"} << "회사외";
    }
    void groupLabelFromMemberFiles()
    {
        QFETCH(QStringList, memberOf);
        QFETCH(QString, label);
        // Member files of the previous data row would put the person into groups that this row
        // does not list. The whole folder goes, so mkpath has to create it again together with
        // bees.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/bees");
        const TGroupList groups = threeGroups();
        // The row without groups skips this loop and leaves the folder without member files. In
        // the other rows, reading the working copy would give 친구 instead of a label starting with
        // 회사.
        for (const QString &id : memberOf) {
            QVERIFY(text::writeLines(MemberFilePath(dir.path(), id, MemberFile::Committed), {"ps00007"}));
            // The working copy says otherwise: the committed files were asked for.
            QVERIFY(
                text::writeLines(MemberFilePath(dir.path(), "gr00001", MemberFile::Working), {"ps00007"}));
        }
        TFrmAddName dialog(dir.path());
        dialog.Prepare(groups, "ps00007", MemberFile::Committed);
        QCOMPARE(dialog.CellText(TFrmAddName::ColGroup), label);
        QCOMPARE(dialog.ChosenGroupIds(), memberOf);
        // Reading the groups in Prepare is no change; groupChoiceCancelKeepsConfirmSets shows that
        // confirming the group dialog is what sets the flag.
        QVERIFY(!dialog.GroupsChanged());
    }

    void mobileCellChecksLength_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        // Ten digits would be long enough, yet this number is refused in the mobile column. The
        // same digits are accepted in the fax column by enterWalksTheFieldsAndOkTakesTheOpenEdit.
        QTest::newRow("seoul number") << "0212345678" << false << "0212345678";
        QTest::newRow("too short") << "0101234" << false << "0101234";
        // Nine mobile digits are no break point of the display form: shown as typed.
        QTest::newRow("nine digits") << "010123456" << true << "010123456";
        QTest::newRow("eleven digits") << "01012345678" << true << "010-1234-5678";
    }
    void mobileCellChecksLength()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        TFrmAddName dialog(dir.path());
        showActive(&dialog);
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("BtnOk"));
        // OK starts out disabled. It is enabled further down in the refused rows too, so it
        // follows the fact that something was entered, not whether the number is valid.
        QVERIFY(!ok->isEnabled());
        selectCell(dialog, TFrmAddName::ColMobile);
        hv::test::typeText(nullptr, typed);
        // The first typed key opens an editor inside the cell, which takes the focus. The focus
        // widget is therefore looked up again for Enter.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dialog.CellText(TFrmAddName::ColMobile), shown);
        QCOMPARE(MessageBox::shownCount(), accepted ? 0 : 1);
        auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("HygMember"));
        // Refused: the cell keeps the focus; accepted: Enter moved on to the next column.
        QCOMPARE(grid->currentColumn(), accepted ? int(TFrmAddName::ColPhone1) : int(TFrmAddName::ColMobile));
        if (!accepted)
            QCOMPARE(MessageBox::lastText(), "전화 번호 길이 오류입니다. 빠진 번호가 없는지 확인해주세요.");
        QVERIFY(ok->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    // Follows Enter from the title cell through the office cell to the address and e-mail fields,
    // then presses OK with a fax edit still open. The record read back shows which changes belong
    // to the dialog and which to ApplyContactEntry.
    void enterWalksTheFieldsAndOkTakesTheOpenEdit()
    {
        TFrmAddName dialog(dir.path());
        dialog.Prepare(threeGroups(), {}, MemberFile::Committed);
        TPersonRec person;
        person.name = "홍길동";
        person.mobile = "01011112222";
        person.phone2 = "0311234567";
        person.office = "한빛";
        dialog.Fill(person);
        showActive(&dialog);
        selectCell(dialog, TFrmAddName::ColTitle);
        hv::test::typeText(nullptr, "boss");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // 회사: on to the address
        QCOMPARE(QApplication::focusWidget()->objectName(), "EdAddress");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), "EdEmail");

        // A phone cell still being edited when OK is pressed is applied first.
        selectCell(dialog, TFrmAddName::ColFax);
        hv::test::typeText(nullptr, "0212345678");
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.CellText(TFrmAddName::ColFax), "02-1234-5678");
        // The dialog still shows the number in the second phone column. Moving it to the empty
        // first one happens later, in ApplyContactEntry, as the check on phone1 shows. The display
        // form is also the dialog's own: 031-123-4567 is read back as 0311234567.
        QCOMPARE(dialog.CellText(TFrmAddName::ColPhone2), "031-123-4567");

        TContactEntry entry;
        dialog.ReadEntry(entry);
        TPersonRec read;
        // The id is set by the caller and has to survive, while the other fields of the record are
        // filled from the entry.
        read.id = "ps00001";
        QVERIFY(!ApplyContactEntry(read, entry, {}, {}));
        QCOMPARE(read.id, "ps00001");
        QCOMPARE(read.name, "홍길동");
        QCOMPARE(read.mobile, "01011112222");
        QCOMPARE(read.phone1, "0311234567"); // phone2 moved into the empty phone1
        QCOMPARE(read.phone2, QString());
        QCOMPARE(read.fax, "0212345678");
        QCOMPARE(read.title, "boss");
        QCOMPARE(read.x, 0.0); // no place found
    }

    void commentEnterPressesOkOnlyWhenEnabled()
    {
        TFrmAddName dialog(dir.path());
        showActive(&dialog);
        auto *comment = dialog.findChild<QLineEdit *>(QStringLiteral("EdComment"));
        comment->setFocus();
        QTest::keyClick(comment, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        // Filling in even an empty record enables OK, so the same key that did nothing before now
        // accepts the dialog.
        dialog.Fill(TPersonRec{});
        QTest::keyClick(comment, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void addressDropsDirectCityWord()
    {
        TFrmAddName dialog(dir.path());
        showActive(&dialog);
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("EdAddress"));
        auto *map = dialog.findChild<QPushButton *>(QStringLiteral("BtnMap"));
        QVERIFY(!map->isEnabled());
        address->setFocus();
        // Typing goes through the field's change handling as a user's input does. Of 서울직할시 중구 the
        // part 직할시 is dropped and the blank and 중구 stay.
        hv::test::typeText(nullptr, QStringLiteral("서울직할시 중구"));
        QCOMPARE(address->text(), "서울 중구");
        QVERIFY(map->isEnabled());
    }

    void mapNotFoundLeavesDialogOpen()
    {
        QList<QUrl> opened;
        SetBrowserOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        TFrmAddName dialog(dir.path());
        showActive(&dialog);
        auto *address = dialog.findChild<QLineEdit *>(QStringLiteral("EdAddress"));
        address->setText("중구"); // fewer than two blanks: nothing is asked of the geocoder
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("BtnMap")), Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), "'중구' 주소는 지도상에 존재하지 않습니다.");
        QCOMPARE(MessageBox::lastCaption(), "주소록 추가");
        QVERIFY(opened.isEmpty());
        // No place was found, so the coordinate keeps the value it has before a successful lookup.
        QCOMPARE(dialog.X(), -1.0);

        auto *url = dialog.findChild<QLineEdit *>(QStringLiteral("EdUrl"));
        auto *open = dialog.findChild<QPushButton *>(QStringLiteral("BtnUrl"));
        QVERIFY(!open->isEnabled());
        url->setText("http://127.0.0.1/home");
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl("http://127.0.0.1/home")});
        // The opener writes into a list local to this test, so it is taken out before that list
        // goes out of scope.
        SetBrowserOpener({});
    }

    // Opens the group dialog three times on one contact dialog: cancelled, confirmed unchanged,
    // and confirmed with two groups. The second visit also proves that the box ticked in the first
    // was dropped, because its result is empty.
    void groupChoiceCancelKeepsConfirmSets()
    {
        TFrmAddName dialog(dir.path());
        dialog.Prepare(threeGroups(), {}, MemberFile::Committed);
        showActive(&dialog);
        auto *button = dialog.findChild<QToolButton *>(QStringLiteral("BtnGroup"));

        onGroupDialog([](TFrmSetGroup *groups) {
            auto *list = groups->findChild<QListWidget *>(QStringLiteral("ChkGroup"));
            QCOMPARE(list->count(), 3);
            list->item(1)->setCheckState(Qt::Checked);
            QTest::keyClick(list, Qt::Key_Escape);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!dialog.GroupsChanged());
        QCOMPARE(dialog.CellText(TFrmAddName::ColGroup), "그룹 미지정");

        // Confirming the same (empty) choice still counts as a change.
        onGroupDialog([](TFrmSetGroup *groups) {
            QTest::keyClick(groups->findChild<QListWidget *>(QStringLiteral("ChkGroup")), Qt::Key_Return);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dialog.GroupsChanged());
        QVERIFY(dialog.ChosenGroupIds().isEmpty());

        QPoint shownAt;
        onGroupDialog([&shownAt](TFrmSetGroup *groups) {
            shownAt = groups->pos();
            auto *list = groups->findChild<QListWidget *>(QStringLiteral("ChkGroup"));
            // Ticked in reverse on purpose: 가족 comes first here, but the ids and the label 친구외
            // follow the list, where 친구 is first.
            list->item(2)->setCheckState(Qt::Checked);
            list->item(0)->setCheckState(Qt::Checked);
            QTest::mouseClick(groups->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialog.ChosenGroupIds(), (QStringList{"gr00001", "gr00003"})); // list order
        QCOMPARE(dialog.CellText(TFrmAddName::ColGroup), "친구외");
        auto *grid = dialog.findChild<QTableWidget *>(QStringLiteral("HygMember"));
        QCOMPARE(shownAt, grid->mapToGlobal(QPoint(0, 0)) + QPoint(-43, 55));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included here,
// after the class.
QTEST_MAIN(TestAddName)
#include "test_addname.moc"
