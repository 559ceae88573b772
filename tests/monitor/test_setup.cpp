// The network configuration dialog driven offscreen: the tree read from the settings file, the
// pop-up menu, the address edits, delete with its question, OK's rewrite and Cancel's restore.

#include "app/cipher.h"
#include "app/data.h"
#include "app/ini.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "monitor/ipedit.h"
#include "monitor/setup.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace hv;
using namespace hv::monitor;

namespace {

// The Store sections are numbered through all groups in turn: A and B of G0 are Store0 and Store1,
// and C of G1 is Store2. Between them they cover a full range, a blank one and a start whose last
// part is not a number. Tests compare the file byte for byte with this constant, so its CRLF line
// ends matter.
const QByteArray TwoGroups =
    "[Login]\r\nGoogleId=\r\n[Group]\r\nMember0=G0\r\nMember1=G1\r\nCount=2\r\n"
    "[Member0]\r\nCount=2\r\nUnit0=A\r\nUnit1=B\r\n[Member1]\r\nCount=1\r\nUnit0=C\r\n"
    "[Store0]\r\nStart=192.168.0.1\r\nEnd=192.168.0.40\r\n"
    "[Store1]\r\nStart=\r\nEnd=\r\n"
    "[Store2]\r\nStart=172.16.1.x\r\nEnd=172.16.1.9\r\n";

// Flattens the two-level tree to one string per group, such as "G0[A,B]", so that a single
// comparison checks names, order and nesting. A group without stores gives "G2[]".
QStringList treeTexts(const QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *group = tree->topLevelItem(i);
        QStringList stores;
        for (int j = 0; j < group->childCount(); ++j)
            stores << group->child(j)->text(0);
        texts << group->text(0) + "[" + stores.join(",") + "]";
    }
    return texts;
}

} // namespace

// The tests share one folder and one settings object, which init() brings back to a known state.
// They act through real clicks and keys where the focus or the menu matters, and trigger the
// action directly where only its effect does. Message boxes are read back through MessageBox
// instead of being shown.
class TestSetup : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Handed to each form; the OK test expects its CellPhone and AutoExe in the rewritten file.
    TSettings settings;

    QString ini() const { return SettingsFilePath(dir.path()); }
    QString previous() const { return PreviousSettingsPath(dir.path()); }

    // The settings file has to be in place before this call, because the form reads it and takes
    // its copy while opening.
    std::unique_ptr<TFrmEnv> open()
    {
        // The form belongs to the test and goes with its unique_ptr, so tree items and edits taken
        // from it must not outlive that.
        auto form = std::make_unique<TFrmEnv>(dir.path(), settings);
        form->show();
        form->activateWindow();
        // Focus and shortcuts need an active window. A platform that never activates it gives only
        // a warning here, and the checks that depend on focus then decide.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("window not active");
        return form;
    }

    // Clicks BtnMenu and the item in the pop-up that opens, as a person does.
    static void chooseFromMenu(TFrmEnv &form, QAction *item)
    {
        // The QTest macros leave a function with a plain return, which is why these helpers return
        // void.
        QTest::mouseClick(form.BtnMenu, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(form.PopupMenu));
        // The menu opens 15 pixels right of the button's left edge and 120 above its top.
        QCOMPARE(form.PopupMenu->pos(), form.BtnMenu->mapToGlobal(QPoint(15, -120)));
        // actionGeometry() is in the menu's own coordinates, so the item has to belong to
        // PopupMenu; any other action has no rectangle there to click.
        QTest::mouseClick(form.PopupMenu, Qt::LeftButton, {}, form.PopupMenu->actionGeometry(item).center());
        // An open pop-up takes the mouse and keys, so the next step must wait until it has gone.
        QTRY_VERIFY(!form.PopupMenu->isVisible());
    }

    // Types a name (through the input method) into the open in-place editor and accepts it.
    static void typeName(TFrmEnv &form, const QString &name)
    {
        // Closed editors linger until deleted later; the open one is the visible one.
        QLineEdit *editor = nullptr;
        // The in-place editor is a child of the viewport, not of the tree itself, so the search
        // starts there.
        for (QLineEdit *e : form.TreeView->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        QVERIFY(editor);
        // With the old name selected, the committed text replaces it instead of being added to it.
        editor->selectAll();
        // Hangul arrives from the input method as committed text.
        QInputMethodEvent typed;
        // Only a commit string is set and no preedit text, so the whole name enters the editor in
        // one step.
        typed.setCommitString(name);
        QApplication::sendEvent(editor, &typed);
        // The view may delete the editor once it has accepted the text. The QPointer then turns
        // null, and the wait below does not touch a destroyed widget.
        QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!open || !open->isVisible()); // the view takes the text on its next turn
    }

    // Fields count from 0, so field 2 is the third number of the address. Real key presses are
    // sent one by one, so the edit reacts after each digit, as it does to a person.
    static void typeField(TIpEdit *edit, int field, const QString &value)
    {
        QLineEdit *f = edit->field(field);
        f->setFocus();
        // Without the selection the digits would be inserted into the number already there.
        f->selectAll();
        QTest::keyClicks(f, value);
    }

private slots:
    // Runs once, before the first form is built, so the resource library's path is known by then.
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    void init()
    {
        // Removing a file that is not there just returns false, so the first test needs no special
        // case. A folder at this path would not be removed; the test that makes one clears it
        // itself.
        QFile::remove(ini());
        QFile::remove(previous());
        MessageBox::reset();
        // Offscreen nobody could answer a shown box, and a modal one would hold up the test.
        MessageBox::setNeverShow(true);
        // Starts from the defaults, so nothing a form may have changed reaches the next test.
        settings = TSettings();
        settings.CellPhone = "01099998888";
        settings.AutoExe = false;
    }

    // Follows the selection from a group to each of the three stores and checks what the two edits
    // show for it.
    void showsTheTree()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        QCOMPARE(form->windowTitle(), "IP 설정");
        QCOMPARE(form->frameColour(), QColor(88, 0, 176));
        QCOMPARE(form->clientColour(), QColor(242, 242, 242));
        QCOMPARE(test::readFile(previous()), TwoGroups); // the copy is taken on opening
        // The order of Member and Unit numbers in the file becomes the order in the tree.
        QCOMPARE(treeTexts(form->TreeView), QStringList({"G0[A,B]", "G1[C]"}));
        QVERIFY(form->TreeView->topLevelItem(0)->isExpanded() &&
                form->TreeView->topLevelItem(1)->isExpanded());
        // The first group is current on opening. A group has no range of its own, hence the blank
        // edits checked next.
        QCOMPARE(form->TreeView->currentItem(), form->TreeView->topLevelItem(0));
        QVERIFY(form->EdStart->isBlank() && form->EdEnd->isBlank());
        QVERIFY(form->MenuStore->isEnabled() && form->MenuEdit->isEnabled() && form->MenuDel->isEnabled());

        // Making a store current loads its range into the two edits.
        form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0)->child(0));
        QCOMPARE(form->EdStart->text(), "192.168.0.1");
        QCOMPARE(form->EdEnd->text(), "192.168.0.40");
        // Blank addresses show empty edits; a fourth field that is no number reads as 1.
        form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0)->child(1));
        QVERIFY(form->EdStart->isBlank() && form->EdEnd->isBlank());
        // A blank edit still gives an address as its text, so blankness has to be asked with
        // isBlank() and not by comparing with an empty string.
        QCOMPARE(form->EdStart->text(), "0.0.0.0");
        form->TreeView->setCurrentItem(form->TreeView->topLevelItem(1)->child(0));
        // The file holds 172.16.1.x here, and the x is shown as 1.
        QCOMPARE(form->EdStart->text(), "172.16.1.1");
        QCOMPARE(form->EdEnd->text(), "172.16.1.9");
        // Showing a range never changes the store.
        QCOMPARE(form->network().startText({0, 0}), "192.168.0.1");
        // The index pair is group, then store, both from 0: {1, 0} is C in G1.
        QCOMPARE(form->network().endText({1, 0}), "172.16.1.9");
    }

    // init() has removed the file, so the form opens with no nodes. Adding a group is then the
    // only one of the four menu actions that makes sense, since the others need a node to work on.
    void emptyFileDisablesStoreItems()
    {
        auto form = open();
        QCOMPARE(form->TreeView->topLevelItemCount(), 0);
        QVERIFY(form->MenuGroup->isEnabled());
        QVERIFY(!form->MenuStore->isEnabled() && !form->MenuEdit->isEnabled() && !form->MenuDel->isEnabled());
    }

    // Walks the whole way from an empty tree to the written file: group, store, range, OK, then
    // the sections read back.
    void addGroupAndStoreThenOk()
    {
        auto form = open();
        chooseFromMenu(*form, form->MenuGroup);
        // The group enters the tree at once under a default name with its editor open, which is
        // what typeName() relies on.
        QCOMPARE(treeTexts(form->TreeView), QStringList({"새그룹 이름[]"}));
        typeName(*form, "본점");
        QVERIFY(form->MenuStore->isEnabled());

        chooseFromMenu(*form, form->MenuStore);
        // The store goes under the group that was just named, because that group is still current.
        QCOMPARE(treeTexts(form->TreeView), QStringList({"본점[새멤버 이름]"}));
        // A new store starts with a full default range, not with blank edits.
        QCOMPARE(form->EdStart->text(), "111.111.111.1");
        QCOMPARE(form->EdEnd->text(), "111.111.111.255");
        typeName(*form, "일호점");

        // A new third number gives the end the start's prefix and 255.
        typeField(form->EdStart, 2, "5");
        QCOMPARE(form->EdEnd->text(), "111.111.5.255");
        typeField(form->EdEnd, 3, "30");
        QCOMPARE(form->EdEnd->text(), "111.111.5.30");

        QTest::mouseClick(form->BtnOk, Qt::LeftButton);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(!form->isVisible());

        // Read only after OK has closed the form, since the file is not written before that.
        const IniFile file(ini());
        QCOMPARE(file.value("Group", "Count"), "1");
        QCOMPARE(file.value("Group", "Member0"), "본점");
        QCOMPARE(file.value("Member0", "Count"), "1");
        QCOMPARE(file.value("Member0", "Unit0"), "일호점");
        // The start kept its last number 1 while its third went from 111 to 5.
        QCOMPARE(file.value("Store0", "Start"), "111.111.5.1");
        QCOMPARE(file.value("Store0", "End"), "111.111.5.30");
        // The rest of the file comes from the shared settings.
        QCOMPARE(file.value("Environment", "AutoExe"), "0");
        // The phone number is stored encoded, so it is decoded before the comparison; AutoExe is
        // stored as plain "0" for false.
        QCOMPARE(DecodeSetting(file.value("Environment", "CellPhone")), "01099998888");
    }

    void storeNeedsAGroup()
    {
        auto form = open();
        form->MenuStore->setEnabled(true); // reachable only when a node exists; the rule still holds
        // Triggering the action directly skips the menu, so this reaches the check inside the
        // handler.
        form->MenuStore->trigger();
        QCOMPARE(MessageBox::lastText(), "그룹을 선택한 후 상점을 추가하세요.");
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(MessageBox::lastCaption(), "IP 설정");
        QCOMPARE(form->TreeView->topLevelItemCount(), 0);
    }

    // Runs the three keyboard shortcuts against the tree, which must hold the focus to receive
    // them.
    void shortcutsAndEdit()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        form->TreeView->setFocus();
        // With a store current, a new store becomes its sibling: Ctrl+S on C adds D to G1, not
        // beneath C.
        form->TreeView->setCurrentItem(form->TreeView->topLevelItem(1)->child(0));
        QTest::keyClick(form->TreeView, Qt::Key_S, Qt::ControlModifier);
        typeName(*form, "D");
        QCOMPARE(treeTexts(form->TreeView), QStringList({"G0[A,B]", "G1[C,D]"}));
        // The added store is now the current item, so Ctrl+E opens the editor on D.
        QTest::keyClick(form->TreeView, Qt::Key_E, Qt::ControlModifier);
        typeName(*form, QString(50, QChar(0xB098))); // 100 bytes: cut to 80
        // A Hangul syllable counts as two bytes here, so the limit of 80 leaves 40 of the 50 and
        // never splits one.
        QCOMPARE(form->TreeView->topLevelItem(1)->child(1)->text(0), QString(40, QChar(0xB098)));
        // A new group goes to the end of the top level even though a store is current.
        QTest::keyClick(form->TreeView, Qt::Key_G, Qt::ControlModifier);
        typeName(*form, "G2");
        QCOMPARE(treeTexts(form->TreeView).last(), "G2[]");
    }

    // A start beginning 10.0.0 does not update the range while it is being edited; OK reads the
    // edit again and takes it.
    void tenZeroZeroStartIsTakenAtOk()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0)->child(0));
        form->EdStart->setText("10.0.0.1"); // the start counts as blank: the end stays
        QCOMPARE(form->EdEnd->text(), "192.168.0.40");
        QCOMPARE(form->network().startText({0, 0}), "192.168.0.1");
        QTest::mouseClick(form->BtnOk, Qt::LeftButton);
        const IniFile file(ini());
        QCOMPARE(file.value("Store0", "Start"), "10.0.0.1");
        QCOMPARE(file.value("Store0", "End"), "10.0.0.40");
    }

    // A group's mark goes down to its stores, but a store's unmarking goes up to the group only.
    void checkMarksPropagate()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        QTreeWidgetItem *g0 = form->TreeView->topLevelItem(0);
        form->TreeView->setFocus();
        form->TreeView->setCurrentItem(g0);
        QTest::keyClick(form->TreeView, Qt::Key_Space);
        QCOMPARE(g0->checkState(0), Qt::Checked);
        QCOMPARE(g0->child(0)->checkState(0), Qt::Checked);
        QCOMPARE(g0->child(1)->checkState(0), Qt::Checked);
        // The group loses its mark because it is no longer complete. That change must not run down
        // again, or A would lose its mark as well.
        g0->child(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(g0->checkState(0), Qt::Unchecked);
        QCOMPARE(g0->child(0)->checkState(0), Qt::Checked);
    }

    // Deletes a single store, then a mixed selection, then the last group, checking how the
    // question is worded for each.
    void deleteAsksFirst()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        // This pointer is good only until the deletion is confirmed, so it is not used after the
        // Yes below.
        QTreeWidgetItem *b = form->TreeView->topLevelItem(0)->child(1);
        form->TreeView->setCurrentItem(b);
        form->TreeView->setFocus();

        // The answer has to be set before the key is sent, because the question is asked and
        // answered while the key is being handled.
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::keyClick(form->TreeView, Qt::Key_Delete);
        // Nothing was marked, so the current item B is marked and named in the question.
        QCOMPARE(MessageBox::lastText(), "'B 멤버'를 삭제하시겠습니까?");
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Information);
        QCOMPARE(MessageBox::lastButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(b->checkState(0), Qt::Checked); // after No the mark stays
        QCOMPARE(treeTexts(form->TreeView), QStringList({"G0[A,B]", "G1[C]"}));

        // B is still marked from the refused question. Marking G1 also marks C, so the next
        // question counts three: B, G1 and C.
        form->TreeView->topLevelItem(1)->setCheckState(0, Qt::Checked);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        chooseFromMenu(*form, form->MenuDel);
        QCOMPARE(MessageBox::lastText(), "'3개'를 삭제하시겠습니까?");
        QCOMPARE(treeTexts(form->TreeView), QStringList({"G0[A]"}));
        // The current item was deleted, so the first group takes its place and the next delete
        // works on G0.
        QCOMPARE(form->TreeView->currentItem(), form->TreeView->topLevelItem(0));

        MessageBox::setNextAnswer(QMessageBox::Yes);
        form->MenuDel->trigger();
        // The question names the group alone, though its store A goes with it.
        QCOMPARE(MessageBox::lastText(), "'G0 그룹'을 삭제하시겠습니까?");
        QCOMPARE(form->TreeView->topLevelItemCount(), 0);
        QVERIFY(!form->MenuStore->isEnabled() && !form->MenuDel->isEnabled());
        QVERIFY(form->EdStart->isBlank());
        // Nothing reaches the file before OK.
        QCOMPARE(test::readFile(ini()), TwoGroups);
    }

    // The two buttons put the copy taken on opening back; Escape and a close by the system only
    // reject the dialog.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("restores");
        QTest::newRow("cancel button") << "cancel" << true;
        QTest::newRow("close button") << "close" << true;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("system close") << "system" << false;
    }
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(bool, restores);
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        // Leaves an unsaved group in the tree, so each way of closing has something to throw away.
        form->MenuGroup->trigger();
        typeName(*form, "new");
        // Someone changed the file while the dialog was open (as a failed rewrite could).
        const QByteArray changed = "[Group]\r\nCount=0\r\n";
        QVERIFY(test::writeFile(ini(), changed));
        if (how == "cancel")
            QTest::mouseClick(form->BtnCancel, Qt::LeftButton);
        else if (how == "close")
            QTest::mouseClick(form->BtnClose, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(form->TreeView, Qt::Key_Escape);
        else
            form->close();
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
        // Either expected content lacks the group "new", so this also shows that none of the four
        // ways saves the edited tree.
        QCOMPARE(test::readFile(ini()), restores ? TwoGroups : changed);
    }

    void cancelWithoutFileWritesNothing()
    {
        // A stale copy from an earlier session must not replace settings that were never there.
        QVERIFY(test::writeFile(previous(), TwoGroups));
        auto form = open();
        QTest::mouseClick(form->BtnCancel, Qt::LeftButton);
        // init() removed the settings file before the form opened, so there was nothing to restore
        // and Cancel must not create one.
        QVERIFY(!QFile::exists(ini()));
    }

    // The focused part of the form gets a coloured background and gives it back when the focus
    // leaves.
    void focusColours()
    {
        QVERIFY(test::writeFile(ini(), TwoGroups));
        auto form = open();
        const QColor focus(223, 254, 143);
        form->TreeView->setFocus();
        QCOMPARE(form->TreeView->palette().color(QPalette::Base), focus);
        QCOMPARE(form->EdStart->palette().color(QPalette::Base), QColor(Qt::white));
        // The focus sits in one of the inner fields, yet the colour belongs to the whole address
        // edit.
        form->EdStart->field(1)->setFocus();
        QCOMPARE(form->EdStart->palette().color(QPalette::Base), focus);
        QCOMPARE(form->TreeView->palette().color(QPalette::Base), QColor(Qt::white));
        // Moves straight from one address edit to the other, so one must lose the colour as the
        // other gains it.
        form->EdEnd->field(3)->setFocus();
        QCOMPARE(form->EdStart->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(form->EdEnd->palette().color(QPalette::Base), focus);
    }

    void failedRewriteKeepsTheDialogOpen()
    {
        // A folder where the settings file should be: the atomic write cannot replace it.
        QVERIFY(QDir().mkpath(ini()));
        auto form = open();
        form->MenuGroup->trigger();
        typeName(*form, "G");
        QTest::mouseClick(form->BtnOk, Qt::LeftButton);
        QVERIFY(form->isVisible());
        // Rejected is also the result of a dialog that has not finished, so this says that OK did
        // not accept it.
        QCOMPARE(form->result(), int(QDialog::Rejected));
        // Only the start of the text is fixed here; what follows it is left open.
        QVERIFY(MessageBox::lastText().startsWith("설정 파일을 저장하지 못했습니다."));
        QCOMPARE(MessageBox::lastCaption(), "IP 설정");
        QVERIFY(QFileInfo(ini()).isDir());
        // QFile::remove() in init() cannot delete a folder, so it has to go here or a later test
        // could not write its file.
        QDir(ini()).removeRecursively();
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSetup)
#include "test_setup.moc"
