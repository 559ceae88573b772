// The address book window driven offscreen as a person would: views and tabs, search, cell editing,
// marks and deletes, groups, the save and close protocol, spreadsheets, and the window frame.
#include "addressbook/address.h"
#include "addressbook/data.h"
#include "addressbook/members.h"
#include "addressbook/xlstransfer.h"
#include "app/cipher.h"
#include "app/ini.h"
#include "app/messagebox.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/services.h"
#include "app/text.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include "fakeclock.h"
#include "mockserver.h"
#include "testsupport.h"
#include "typing.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace hv;
using namespace hv::addressbook;

namespace {

// The fixed creation time lets tests compare exact texts: the grid shows it to the minute as
// 2024.05.06 07:08 and the profile adds the seconds, 09.
TPersonRec contact(const QString &id, const QString &name, const QString &mobile, const QString &phone1 = {})
{
    TPersonRec p;
    p.id = id;
    p.name = name;
    p.mobile = mobile;
    p.phone1 = phone1;
    p.created = ToDateValue(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    return p;
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Two snapshots are equal when both names and bytes agree, so a working copy left behind
    // counts as a difference as much as a changed file does. Subfolders are not entered.
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, test::readFile(QDir(folder).filePath(name)));
    return files;
}

} // namespace

// Each test gets a fresh folder with a small address book, loaded into FPersons and FGroups. The
// window receives pointers to these shared lists but edits its own session, and the lists change
// when it saves. Tests therefore compare three places: w->session() for edits in progress, the
// shared lists for what was saved, and the files in the bees folder. Dialogs, shell, browser and
// geocoder are replaced by hooks that record into the fields below.
class TestAddress : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    // Handed to the window by pointer. Editing the own record changes it at once, without a save.
    TSettings FSettings;
    TPersonList FPersons;
    TGroupList FGroups;
    // Fixed time for new contacts and for the export's file name, which ends in 20260305 because
    // of this date. Tests move it on with advance.
    test::FakeClock FClock{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    QStringList FOpened;    // files handed to the shell
    QList<QUrl> FBrowsed;   // pages opened in a browser
    QStringList FHandOvers; // "name|mobile|text"
    QStringList FGeocoded;
    QList<int> FSyncMessages; // Google events handed to the connection's hook
    QString FImportFile;
    // Stands in for the user in the group choice and the contact dialog. It gets the preset
    // values, may change them, and returns true for OK. Left empty, it counts as cancelled.
    std::function<bool(QStringList &)> FChooseGroups;
    std::function<bool(TAddressSession::TContactEntry &)> FEditContact;

    QString folder() const { return FDir->path(); }
    QString bees() const { return BeesFolder(folder()); }

    // Writes the book that the expected values below rest on. The numbers 5 and 6 are left out and
    // 7 is the highest, so the first new contact gets me00008: numbering goes on after the highest
    // id and does not fill gaps. One contact has no mobile number, one has coordinates, a homepage
    // and an e-mail address, and one has a Latin name.
    void writeBook()
    {
        TPersonList persons;
        TPersonRec own = contact(OwnRecordId, OwnRecordName, QStringLiteral("01099998888"));
        persons.append(own);
        TPersonRec kim =
            contact(QStringLiteral("me00002"), QStringLiteral("김철수"), QStringLiteral("01012345678"));
        kim.address = QStringLiteral("서울 중구 태평로 1");
        kim.homepage = QStringLiteral("http://kim.example.com");
        // The coordinates give this contact a route link. Alice, in the first row, has none, and
        // linkCells relies on the contrast.
        kim.x = 496000;
        kim.y = 1128000;
        kim.email = QStringLiteral("kim@example.com");
        persons.append(kim);
        TPersonRec hong =
            contact(QStringLiteral("me00003"), QStringLiteral("홍길동"), QStringLiteral("01022223333"));
        hong.created = ToDateValue(QDateTime(QDate(2023, 12, 31), QTime(23, 0))); // the earliest
        persons.append(hong);
        persons.append(contact(QStringLiteral("me00004"), QStringLiteral("나영희"), QString(),
                               QStringLiteral("0311234567")));
        persons.append(
            contact(QStringLiteral("me00007"), QStringLiteral("Alice"), QStringLiteral("01055556666")));
        SavePersonFile(folder(), persons);
        // The group file holds one id|name pair per line in code page 949, so the Hangul names
        // have to be converted. The member files hold plain ids, one per line. gr00003 gets no
        // member file, which is how an empty group looks on disk.
        QVERIFY(test::writeFile(
            GroupFilePath(folder()),
            text::toCp949(QStringLiteral("gr00001|친구\r\ngr00002|회사\r\ngr00003|빈그룹\r\n"))));
        QVERIFY(test::writeFile(QDir(bees()).filePath("gr00001.dat"), "me00002\r\nme00003\r\n"));
        QVERIFY(test::writeFile(QDir(bees()).filePath("gr00002.dat"), "me00004\r\n"));
        // The lists are emptied and read back through the program's own loader, so a test starts
        // from what the window would meet in real use and not from the records built above.
        FPersons.clear();
        FGroups.clear();
        LoadAddressBook(folder(), FPersons, FGroups, FSettings, FClock);
    }

    // Builds the window with its surroundings replaced by recording hooks, shows it and waits
    // until it is active, because typed keys need a focus. The hooks keep a pointer to this test
    // object and the window keeps pointers to its fields, so a window must not outlive the test
    // object.
    std::unique_ptr<TFrmAddress> open(bool realDialogs = false)
    {
        TAddressContext c;
        c.ProgramFolder = folder();
        c.clock = &FClock;
        c.settings = &FSettings;
        c.persons = &FPersons;
        c.groups = &FGroups;
        c.documentsFolder = QDir(folder()).filePath("docs");
        // Knows a single address. Any other gives a default GeoPosition, which the window takes as
        // not found.
        c.geocoder = [this](const QString &address) {
            FGeocoded << address;
            GeoPosition p;
            if (address == QStringLiteral("부산 해운대구 우동 1")) {
                p.Longitude = "129.1";
                p.Latitude = "35.1";
                p.X = "510000";
                p.Y = "1030000";
            }
            return p;
        };
        c.openWithShell = [this](const QString &file) { FOpened << file; };
        c.openBrowser = [this](const QUrl &url, bool) { FBrowsed << url; };
        c.chooseImportFile = [this](QWidget *, const QString &) { return FImportFile; };
        c.handOver = [this](const QString &name, const QString &mobile, const QString &text) {
            FHandOvers << name + '|' + mobile + '|' + text;
        };
        c.chooseGroups = [this](QWidget *, const QPoint &, QStringList &chosen, const TGroupList &) {
            return FChooseGroups && FChooseGroups(chosen);
        };
        // Fills the entry from the contact first, as the real dialog would show it, so a test sets
        // just the fields it wants changed. What the entry returns with is then applied by the
        // window's own code.
        c.editContact = [this](QWidget *, const TGroupList &, const TPersonRec &p, const QStringList &groups,
                               TAddressSession::TContactEntry &entry) {
            entry.name = p.name;
            entry.mobile = p.mobile;
            entry.phone1 = p.phone1;
            entry.phone2 = p.phone2;
            entry.fax = p.fax;
            entry.address = p.address;
            entry.groupIds = groups;
            return FEditContact && FEditContact(entry);
        };
        // Without these two hooks the window falls back to its own dialogs, which
        // editAndAssignThroughTheDialogs drives with onNextDialog.
        if (realDialogs) {
            c.chooseGroups = nullptr;
            c.editContact = nullptr;
        }
        c.googleMessage = [this](TFrmAddress &, int message) { FSyncMessages << message; };
        // Files are opened a moment after the command has finished. One millisecond keeps the
        // tests quick, but the opening still comes later, so they wait for it with QTRY_COMPARE.
        c.openResultDelayMs = 1;
        c.openTemplateDelayMs = 1;
        auto w = std::make_unique<TFrmAddress>(std::move(c));
        w->show();
        w->activateWindow();
        // QVERIFY would contain a plain return, which a function with a return value cannot use,
        // so a window that does not become active is reported as a warning.
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("window not active");
        return w;
    }

    static QString cell(TFrmAddress &w, int row, int column)
    {
        return w.HygMember->model()->index(row, column).data().toString();
    }
    // Reads the session's view and not the grid, so the empty rows that fill the grid up to ten do
    // not appear.
    static QStringList names(TFrmAddress &w)
    {
        QStringList out;
        for (const TPersonRec *p : w.session().view())
            out << p->name;
        return out;
    }
    // The cell is scrolled into view before its rectangle is taken; outside the visible part a
    // click at that position would miss it. The point is in viewport coordinates.
    static QPoint cellCentre(TFrmAddress &w, int row, int column)
    {
        const QModelIndex index = w.HygMember->model()->index(row, column);
        w.HygMember->scrollTo(index);
        return w.HygMember->visualRect(index).center();
    }
    static void clickCell(TFrmAddress &w, int row, int column)
    {
        QTest::mouseClick(w.HygMember->viewport(), Qt::LeftButton, {}, cellCentre(w, row, column));
    }
    // Selects the cell and types into it, ending with Enter, as a person does.
    static void typeCell(TFrmAddress &w, int row, int column, const QString &text)
    {
        // Makes the cell current without a click, so link and mark cells are not triggered by the
        // selection itself. The text must not be empty: with no first key no editor would open and
        // the check below would fail.
        w.HygMember->setFocus();
        w.HygMember->setCurrentIndex(w.HygMember->model()->index(row, column));
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        // For plain ASCII the first key opens the editor and replaces the old value, and the rest
        // goes to the editor: for Zed, the Z goes to the grid and ed to the editor. Hangul cannot
        // be sent as key clicks, so F2 opens the editor with its old text, which typeHangul then
        // selects and replaces.
        if (ascii) {
            QTest::keyClicks(w.HygMember, text.left(1)); // typing opens the editor
        } else {
            QTest::keyClick(w.HygMember, Qt::Key_F2);
        }
        QLineEdit *editor = gridEditor(w);
        QVERIFY(editor);
        if (ascii) {
            QTest::keyClicks(editor, text.mid(1));
        } else {
            typeHangul(editor, text);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt's item delegate commits an edit ended by Enter through a queued call, after the key
        // itself was handled. Without this the caller would still see the old value.
        QCoreApplication::processEvents();
    }
    // Hangul arrives from the input method as committed text, replacing what the editor holds.
    static void typeHangul(QLineEdit *editor, const QString &text)
    {
        editor->selectAll();
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(editor, &typed);
    }
    // A closed editor is hidden first and deleted later, so a line edit found under the viewport
    // may be a finished one. The visibility test picks the one that is open, and null means that
    // no cell is being edited.
    static QLineEdit *gridEditor(TFrmAddress &w)
    {
        for (QLineEdit *e : w.HygMember->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // The events of a double click, as the widgets get them: press, release, double click, release.
    static void doubleClickCell(TFrmAddress &w, int row, int column)
    {
        QWidget *viewport = w.HygMember->viewport();
        const QPointF at = cellCentre(w, row, column);
        const QPointF global = viewport->mapToGlobal(at);
        for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                     std::pair{QEvent::MouseButtonRelease, Qt::NoButton},
                                     std::pair{QEvent::MouseButtonDblClick, Qt::LeftButton},
                                     std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
            // The button argument names the button that caused the event, while buttons holds
            // those still down afterwards, which is why the two releases pass NoButton there.
            QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }
    static void clickTreeItem(TFrmAddress &w, QTreeWidgetItem *item)
    {
        QTest::mouseClick(w.TreeView->viewport(), Qt::LeftButton, {},
                          w.TreeView->visualItemRect(item).center());
    }
    // The groups are children of the root item, so the search has to be recursive. Null means that
    // no item has exactly this name, which tests use to check that a group is gone. The pointer
    // should be looked up again after a command, since the tree may have been rebuilt.
    static QTreeWidgetItem *groupNode(TFrmAddress &w, const QString &name)
    {
        const auto found = w.TreeView->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    static void clickHeader(TFrmAddress &w, int column)
    {
        // Uses the position within the viewport, so the click lands in the middle of the section
        // even when the grid is scrolled sideways.
        QHeaderView *header = w.HygMember->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 10));
    }
    static QLineEdit *treeEditor(TFrmAddress &w)
    {
        for (QLineEdit *e : w.TreeView->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Expects an editor already opened by the add or rename button. Enter commits through the
    // queued call described in typeCell, so events are processed before returning.
    static void typeGroupName(TFrmAddress &w, const QString &name)
    {
        QLineEdit *editor = treeEditor(w);
        QVERIFY(editor);
        typeHangul(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    // The order matters. The folder comes first because the settings path is built from it, and
    // the book comes last because loading it reads the settings filled in above. The coordinates
    // set here are the starting point of the route in linkCells.
    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        FSettings = TSettings();
        FSettings.SettingsPath = SettingsFilePath(folder());
        FSettings.CellPhone = "01099998888";
        FSettings.Address = QStringLiteral("서울 종로구 세종로 1");
        FSettings.X = "497000";
        FSettings.Y = "1129000";
        FOpened.clear();
        FBrowsed.clear();
        FHandOvers.clear();
        FGeocoded.clear();
        FSyncMessages.clear();
        FChooseGroups = nullptr;
        FEditContact = nullptr;
        SetServices(Services::builtIn());
        writeBook();
    }
    // Runs after a failed test as well, so services replaced by one test do not reach the next.
    void cleanup() { SetServices(Services::builtIn()); }

    void opensOnTheAllView();
    void tabsFilterByInitialSound_data();
    void tabsFilterByInitialSound();
    void groupViews();
    void sortsByHeaderClicks();
    void searchWithSuggestions();
    void editingCreatesAndChangesContacts();
    void typingGoesOnAcrossANewRow();
    void editingTheOwnRecordWritesTheSettings();
    void editingAnAddressGeocodes();
    void editDialogRefusesATakenNumber();
    void editAndAssignThroughTheDialogs();
    void deleteAsksFirst();
    void marksAndCheckAll();
    void groupAddRenameDelete();
    void groupAssignmentAndDrop();
    void saveChecksNumbers_data();
    void saveChecksNumbers();
    void saveWritesEverything();
    void escapeAsksWhenThereIsSomethingToSave_data();
    void escapeAsksWhenThereIsSomethingToSave();
    void closingWithoutSavingLeavesTheFiles_data();
    void closingWithoutSavingLeavesTheFiles();
    void doubleClickHandsOver();
    void linkCells();
    void homepageOpensOnlyWebPages_data();
    void homepageOpensOnlyWebPages();
    void groupNameWithPercentSign();
    void exportAndImportRoundTrip();
    void importOfAForeignLayoutOffersTheTemplate_data();
    void importOfAForeignLayoutOffersTheTemplate();
    void droppedWorkbookIsImported();
    void uploadFinishedSavesAndCloses();
    void failedWritesAreReported();
    void resizesFromTheEdges();
    void opensOnAnUnreadableIdentifier();
};

// Checks the state right after opening, which later tests take for granted: contacts sorted by
// name with Latin before Hangul, the root selected, and the first contact's profile shown. Five
// contacts leave rows 5 to 9 empty, which is why other tests type into row 5 to make a new
// contact.
void TestAddress::opensOnTheAllView()
{
    auto w = open();
    QCOMPARE(w->windowTitle(), QStringLiteral("주소록"));
    QCOMPARE(w->objectName(), QStringLiteral("TFrmAddress"));
    QCOMPARE(FindAddressWindow(), w.get());
    QCOMPARE(w->size(), QSize(1015, 581));
    QCOMPARE(names(*w), QStringList({"Alice", "김철수", "나", "나영희", "홍길동"}));
    QCOMPARE(w->HygMember->model()->rowCount(), 10); // at least ten rows
    QCOMPARE(cell(*w, 1, ColMobile), QStringLiteral("010-1234-5678"));
    QCOMPARE(cell(*w, 1, ColCreated), QStringLiteral("2024.05.06 07:08"));
    QCOMPARE(w->StatusPanel1->text(), QStringLiteral("전체 등록된 주소 5개"));
    // The first contact's profile.
    QCOMPARE(w->MmProfile->toPlainText(),
             QStringLiteral(
                 "이름: Alice (등록일: 2024.05.06 07:08:09)\n핸드폰: 010-5555-6666, 전화번호: \n주소: \n"
                 "이메일: \n(s)He is: "));
    QVERIFY(w->TreeView->topLevelItem(0)->isSelected());
    QCOMPARE(w->TreeView->topLevelItem(0)->childCount(), 3);
    QVERIFY(!w->BtnReadGoogle->isEnabled()); // no Google account
    QVERIFY(!w->BtnWriteGoogle->isEnabled());
    // Working copies exist while the window is open, and go with it.
    QVERIFY(QFile::exists(QDir(bees()).filePath("gr00001.~dat")));
    QVERIFY(QFile::exists(QDir(bees()).filePath("group.~dat")));
    // Nothing was changed, so Esc closes without a question and the result is Rejected.
    QTest::keyClick(w->HygMember, Qt::Key_Escape);
    QCOMPARE(w->result(), int(QDialog::Rejected));
    // Destroying the window is what is tested here: its working copies are looked for again after
    // the object is gone, not just after it has closed.
    w.reset();
    QVERIFY(!QFile::exists(QDir(bees()).filePath("gr00001.~dat")));
}

void TestAddress::tabsFilterByInitialSound_data()
{
    // Tab 0 shows the whole book, 가 is tab 1, 하 is tab 14 and the Latin letters are tab 15. The
    // match is on the first consonant of the name, so 김철수 belongs to 가 and 홍길동 to 하.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("가") << 1 << QStringList{"김철수"};
    QTest::newRow("나") << 2 << QStringList{"나", "나영희"};
    QTest::newRow("하") << 14 << QStringList{"홍길동"};
    QTest::newRow("A") << 15 << QStringList{"Alice"};
    QTest::newRow("다 (none)") << 3 << QStringList{};
    QTest::newRow("전체") << 0 << QStringList{"Alice", "김철수", "나", "나영희", "홍길동"};
}

void TestAddress::tabsFilterByInitialSound()
{
    QFETCH(int, tab);
    QFETCH(QStringList, shown);
    auto w = open();
    // Tab 0 is current when the window opens. Another tab is chosen first so that the click on it
    // is a real change.
    if (tab == 0)
        QTest::mouseClick(w->MDTabSet, Qt::LeftButton, {}, w->MDTabSet->tabRect(5).center());
    QTest::mouseClick(w->MDTabSet, Qt::LeftButton, {}, w->MDTabSet->tabRect(tab).center());
    QCOMPARE(names(*w), shown);
    // An empty view has no current contact, so editing is disabled and the profile is cleared.
    QCOMPARE(w->BtnEdit->isEnabled(), !shown.isEmpty());
    QCOMPARE(w->MmProfile->toPlainText().isEmpty(), shown.isEmpty());
    // A group view keeps the tab.
    clickTreeItem(*w, groupNode(*w, "친구"));
    QCOMPARE(w->session().tab(), tab);
}

// The status text is put together with the group's name and a count. If the name were inserted
// first and the count by a later arg() call, the %1 inside the name would be taken as the place
// for the count. The expected text keeps the name as typed and ends with 2개.
void TestAddress::groupNameWithPercentSign()
{
    auto w = open();
    w->TreeView->setCurrentItem(groupNode(*w, "친구"));
    QTest::mouseClick(w->BtnGroupModify, Qt::LeftButton);
    typeGroupName(*w, QStringLiteral("친%1구"));
    QVERIFY(groupNode(*w, "친%1구"));
    clickTreeItem(*w, groupNode(*w, "친%1구"));
    QCOMPARE(w->StatusPanel2->text(), QStringLiteral("'친%1구' 그룹에 등록된 주소는 2개입니다."));
}

void TestAddress::groupViews()
{
    auto w = open();
    clickTreeItem(*w, groupNode(*w, "친구"));
    QCOMPARE(names(*w), QStringList({"김철수", "홍길동"}));
    QCOMPARE(w->StatusPanel2->text(), QStringLiteral("'친구' 그룹에 등록된 주소는 2개입니다."));
    QVERIFY(groupNode(*w, "친구")->isSelected());
    // The selection has to move and not grow, because deleting groups works on the selected items.
    QVERIFY(!w->TreeView->topLevelItem(0)->isSelected());
    QCOMPARE(w->MmProfile->toPlainText().section('\n', 0, 0), QStringLiteral("그룹: 친구"));
    clickTreeItem(*w, groupNode(*w, "빈그룹"));
    QCOMPARE(names(*w), QStringList());
    QCOMPARE(w->StatusPanel2->text(), QStringLiteral("'빈그룹' 그룹에 등록된 주소가 없습니다."));
    // Deleting depends on the view, which is empty here, while the export depends on the whole
    // contact list.
    QVERIFY(!w->BtnDel->isEnabled());
    QVERIFY(w->BtnExcel->isEnabled()); // the contact list is not empty
    clickTreeItem(*w, w->TreeView->topLevelItem(0));
    QCOMPARE(names(*w).size(), 5);
    QCOMPARE(w->StatusPanel2->text(), QStringLiteral("'빈그룹' 그룹에 등록된 주소가 없습니다.")); // kept
}

// The view starts sorted by name ascending, so the first click on that column reverses it and the
// second turns it back. Changing to another sortable column starts ascending. Clicking the mobile
// column leaves the order as it was, and the tooltip appears just on headers that sort.
void TestAddress::sortsByHeaderClicks()
{
    auto w = open();
    // After a view change the first click on 이름 sorts descending.
    clickHeader(*w, ColName);
    QCOMPARE(names(*w), QStringList({"홍길동", "나영희", "나", "김철수", "Alice"}));
    clickHeader(*w, ColName);
    QCOMPARE(names(*w).first(), QStringLiteral("Alice"));
    clickHeader(*w, ColEmail); // ascending: empty e-mails first
    QCOMPARE(names(*w).last(), QStringLiteral("김철수"));
    clickHeader(*w, ColMobile); // not a sorting column
    QCOMPARE(names(*w).last(), QStringLiteral("김철수"));
    clickHeader(*w, ColCreated); // by time, not by text
    QCOMPARE(names(*w).first(), QStringLiteral("홍길동"));
    clickHeader(*w, ColCreated);
    QCOMPARE(names(*w).last(), QStringLiteral("홍길동"));
    QCOMPARE(w->HygMember->model()->headerData(ColName, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("여기를 클릭하면 정렬이 됩니다."));
    QVERIFY(w->HygMember->model()->headerData(ColMobile, Qt::Horizontal, Qt::ToolTipRole).isNull());
}

void TestAddress::searchWithSuggestions()
{
    auto w = open();
    w->EdPeople->setFocus();
    // A single letter is enough to bring up suggestions, and Alice is the one name that matches.
    QTest::keyClicks(w->EdPeople, "A");
    QVERIFY(w->LbSuggest->isVisible());
    QCOMPARE(w->LbSuggest->count(), 1);
    // Esc while the suggestions show clears them and keeps the window open.
    QTest::keyClick(w->EdPeople, Qt::Key_Escape);
    QVERIFY(!w->LbSuggest->isVisible());
    QVERIFY(w->EdPeople->text().isEmpty());
    QVERIFY(w->isVisible());

    // Hangul from the input method, then Down and Enter in the list.
    QInputMethodEvent typed;
    // This syllable stands in the middle of 홍길동, so the suggestions match anywhere in a name and
    // not just at its start.
    typed.setCommitString(QStringLiteral("길"));
    QApplication::sendEvent(w->EdPeople, &typed);
    QTRY_VERIFY(w->LbSuggest->isVisible());
    QCOMPARE(w->LbSuggest->item(0)->text(), QStringLiteral("홍길동"));
    QTest::keyClick(w->EdPeople, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), w->LbSuggest);
    // Choosing a suggestion does several things together: the view shows that one contact, the
    // search field is cleared, the list closes and the tab returns to the first.
    QTest::keyClick(w->LbSuggest, Qt::Key_Return);
    QCOMPARE(names(*w), QStringList({"홍길동"}));
    QVERIFY(w->EdPeople->text().isEmpty());
    QVERIFY(!w->LbSuggest->isVisible());
    QCOMPARE(w->MDTabSet->currentIndex(), 0);
    // The first group whose committed file lists the contact is selected.
    QVERIFY(groupNode(*w, "친구")->isSelected());
    QVERIFY(!w->TreeView->topLevelItem(0)->isSelected());

    // Text in no name: an empty grid, the second panel as it was.
    clickTreeItem(*w, groupNode(*w, "회사"));
    const QString panel = w->StatusPanel2->text();
    w->EdPeople->setFocus();
    QTest::keyClicks(w->EdPeople, "zz");
    // With no suggestion to choose, Enter searches for the typed text itself. It must not reach
    // the dialog as the key that closes it.
    QTest::keyClick(w->EdPeople, Qt::Key_Return);
    QCOMPARE(names(*w), QStringList());
    QCOMPARE(w->StatusPanel2->text(), panel);
    QVERIFY(w->isVisible());
}

void TestAddress::editingCreatesAndChangesContacts()
{
    auto w = open();
    // A phone typed into the first empty row makes a contact named 그사람.
    typeCell(*w, 5, ColMobile, "010-4444-5555");
    QCOMPARE(FPersons.size(), 5); // the shared list is untouched
    const TPersonRec &made = w->session().contacts().at(5);
    QCOMPARE(made.id, QStringLiteral("me00008"));
    QCOMPARE(made.name, QStringLiteral("그사람"));
    QCOMPARE(made.mobile, QStringLiteral("01044445555"));
    QCOMPARE(made.created, ToDateValue(FClock.now()));
    // The panel is updated a little after the edit, so this waits for it.
    QTRY_COMPARE(w->StatusPanel1->text(), QStringLiteral("전체 등록된 주소 6개"));
    QCOMPARE(cell(*w, 5, ColName), QStringLiteral("그사람"));

    // A cleared cell changes nothing.
    typeCell(*w, 0, ColName, " ");
    QCOMPARE(cell(*w, 0, ColName), QStringLiteral("Alice"));
    // Names are cut to 20 bytes, never half a character.
    clickCell(*w, 0, ColName);
    // Eleven Hangul syllables take 22 bytes in code page 949, two apiece. The limit of 20 leaves
    // ten of them, so the last one, 카, is dropped.
    typeCell(*w, 0, ColName, QStringLiteral("가나다라마바사아자차카"));
    QCOMPARE(w->session().viewAt(0)->name, QStringLiteral("가나다라마바사아자차"));
    // The profile of the edited contact shows the new name.
    QVERIFY2(w->MmProfile->toPlainText().startsWith(QStringLiteral("이름: 가나다라마바사아자차 (")),
             qPrintable(w->MmProfile->toPlainText()));
    typeCell(*w, 0, ColTitle, QStringLiteral("부장"));
    QCOMPARE(w->session().viewAt(0)->title, QStringLiteral("부장"));
    // The row was renamed from a Latin to a Hangul name and still is row 0: editing a cell does
    // not sort the view again, so the row numbers used by a test stay valid while it types.
    QCOMPARE(w->session().viewAt(0)->id, QStringLiteral("me00007"));

    // BtnAdd opens a new row's name editor; its first edit makes the contact.
    QTest::mouseClick(w->BtnAdd, Qt::LeftButton);
    // The button adds a row to the ten already there, although some of them are still empty.
    QCOMPARE(w->HygMember->model()->rowCount(), 11);
    QCOMPARE(w->HygMember->currentIndex().column(), int(ColName));
    QLineEdit *editor = gridEditor(*w);
    QVERIFY(editor);
    QTest::keyClicks(editor, "Zed");
    // The contact dialog itself is cancelled, as no FEditContact is set. What counts is that the
    // unfinished edit became a contact before the command ran.
    QTest::mouseClick(w->BtnEdit, Qt::LeftButton); // a command commits the open cell first
    QCOMPARE(w->session().contacts().at(6).name, QStringLiteral("Zed"));
    QCOMPARE(w->session().contacts().at(6).id, QStringLiteral("me00009"));
}

// 행추가, a name and Enter: the contact is made, the cell to the right of its name is current and
// takes the digits typed next; Enter in an editor commits and moves on; the profile follows.
void TestAddress::typingGoesOnAcrossANewRow()
{
    auto w = open();
    QTest::mouseClick(w->BtnAdd, Qt::LeftButton);
    QLineEdit *editor = gridEditor(*w);
    QVERIFY(editor);
    QTest::keyClicks(editor, "Zed");
    QTest::keyClick(editor, Qt::Key_Return);
    const int made = 5; // after the five contacts
    // The wait covers the queued commit, which makes the contact, and the move to the next cell.
    QTRY_COMPARE(w->HygMember->currentIndex(), w->HygMember->model()->index(made, ColMobile));
    QCOMPARE(w->session().viewAt(made)->name, QStringLiteral("Zed"));
    QCOMPARE(w->MmProfile->toPlainText().section('\n', 0, 0).startsWith(QStringLiteral("이름: Zed")), true);

    // Nothing is clicked between the cells. The first digit opens the editor of the current cell,
    // so a wrong current cell or a lost focus would send the number elsewhere.
    test::typeText(nullptr, "01098761234"); // each key to what has the focus, as a person types
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(w->session().viewAt(made)->mobile, QStringLiteral("01098761234")); // committed after the key
    QCOMPARE(w->HygMember->currentIndex(), w->HygMember->model()->index(made, ColPhone1));
    QVERIFY2(w->MmProfile->toPlainText().contains(QStringLiteral("핸드폰: 010-9876-1234")),
             qPrintable(w->MmProfile->toPlainText()));
    test::typeText(nullptr, "0317654321");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(w->session().viewAt(made)->phone1, QStringLiteral("0317654321"));
    QCOMPARE(w->HygMember->currentIndex(), w->HygMember->model()->index(made, ColPhone2));
    // The name made the contact and the two numbers changed it. Treating the row as new again on a
    // later edit would give seven or eight contacts here.
    QCOMPARE(w->session().contacts().size(), 6); // one contact, however many cells
}

// The own record mirrors the user's settings, so its edits are written to the settings file and to
// FSettings at once, without a save of the address book.
void TestAddress::editingTheOwnRecordWritesTheSettings()
{
    auto w = open();
    const int own = names(*w).indexOf(QStringLiteral("나"));
    typeCell(*w, own, ColMobile, "01011112222");
    typeCell(*w, own, ColPhone1, "021234567");
    typeCell(*w, own, ColAddress, QStringLiteral("부산 해운대구 우동 1"));
    // The file is read again from disk to see what was really written. The address is stored as
    // one value of five parts separated by bars: address, longitude, latitude, X and Y, the last
    // four coming from the geocoder hook.
    const IniFile ini(FSettings.SettingsPath);
    QCOMPARE(DecodeSetting(ini.value("Environment", "CellPhone")), QStringLiteral("01011112222"));
    QCOMPARE(DecodeSetting(ini.value("Environment", "MyPhone")), QStringLiteral("021234567"));
    QCOMPARE(DecodeSetting(ini.value("Environment", "MyAddress")),
             QStringLiteral("부산 해운대구 우동 1|129.1|35.1|510000|1030000"));
    QCOMPARE(FSettings.CellPhone, QStringLiteral("01011112222"));
    QCOMPARE(FSettings.X, QStringLiteral("510000"));
    // MyPhone is only set while it is empty.
    typeCell(*w, own, ColPhone1, "027654321");
    QCOMPARE(DecodeSetting(IniFile(FSettings.SettingsPath).value("Environment", "MyPhone")),
             QStringLiteral("021234567"));

    // A settings file that cannot be written is reported, not passed over.
    QVERIFY(QFile::remove(FSettings.SettingsPath));
    // A folder of the same name takes the file's place, so the write fails whatever rights the
    // user running the test has. rmdir at the end removes an empty folder only, so it also shows
    // that nothing was put inside.
    QVERIFY(QDir().mkdir(FSettings.SettingsPath));
    const int shown = MessageBox::shownCount();
    typeCell(*w, own, ColMobile, "01033334444");
    QCOMPARE(MessageBox::shownCount(), shown + 1);
    QVERIFY2(MessageBox::lastText().contains(QStringLiteral("hostvigil.ini")),
             qPrintable(MessageBox::lastText()));
    QVERIFY(QDir().rmdir(FSettings.SettingsPath));
}

void TestAddress::editingAnAddressGeocodes()
{
    auto w = open();
    const int kim = names(*w).indexOf(QStringLiteral("김철수"));
    typeCell(*w, kim, ColTitle, QStringLiteral("과장"));
    QCOMPARE(FGeocoded, QStringList()); // only an address edit asks the geocoder
    typeCell(*w, kim, ColAddress, QStringLiteral("부산 해운대구 우동 1"));
    QCOMPARE(FGeocoded, QStringList{QStringLiteral("부산 해운대구 우동 1")});
    // The geocoder delivers its coordinates as text, and the contact stores them as numbers.
    QCOMPARE(w->session().viewAt(kim)->x, 510000.0);
    // Not found: the coordinates stay.
    typeCell(*w, kim, ColAddress, QStringLiteral("어딘지 모를 곳"));
    // The y value is the one from the previous address. A lookup that finds nothing replaces the
    // address text and leaves the position alone.
    QCOMPARE(w->session().viewAt(kim)->y, 1030000.0);
}

void TestAddress::editDialogRefusesATakenNumber()
{
    auto w = open();
    const int hong = names(*w).indexOf(QStringLiteral("홍길동"));
    clickCell(*w, hong, ColName);
    FEditContact = [](TAddressSession::TContactEntry &entry) {
        // Written with hyphens while the stored number has none, so the comparison for duplicates
        // has to be made on the digits. The contact being edited keeps its old number after the
        // refusal.
        entry.mobile = "010-1234-5678"; // 김철수's
        return true;
    };
    QTest::mouseClick(w->BtnEdit, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'010-1234-5678' 전화번호는 이미 존재합니다."));
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QCOMPARE(w->session().viewAt(hong)->mobile, QStringLiteral("01022223333"));

    // Its own number is no duplicate; phone2 moves into an empty phone1; groups as chosen.
    FEditContact = [](TAddressSession::TContactEntry &entry) {
        // The blanks around the name are trimmed. The mobile number still is the contact's own,
        // which must not count as taken. The second phone number moves up because the first is
        // empty, and it is stored as digits.
        entry.name = QStringLiteral(" 홍길순 ");
        entry.phone2 = "02-555-6666";
        entry.groupsChanged = true;
        entry.groupIds = {"gr00002"};
        return true;
    };
    QTest::mouseClick(w->BtnEdit, Qt::LeftButton);
    // Looked up by id and not by row, since the name and the view may have changed with the edit.
    const TPersonRec *p = w->session().contacts().find("me00003");
    QCOMPARE(p->name, QStringLiteral("홍길순"));
    QCOMPARE(p->phone1, QStringLiteral("025556666"));
    QCOMPARE(p->phone2, QString());
    QCOMPARE(w->session().groupsOf("me00003"), QStringList{"gr00002"});
    // The committed member files are not touched before saving.
    QCOMPARE(test::readFile(QDir(bees()).filePath("gr00002.dat")), QByteArray("me00004\r\n"));
}

// Runs `step` on the modal dialog that the next command opens.
static void onNextDialog(const QString &objectName, std::function<void(QWidget *)> step)
{
    QTimer::singleShot(0, [=] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), objectName);
        step(dialog);
    });
}

void TestAddress::editAndAssignThroughTheDialogs()
{
    auto w = open(true);
    const int hong = names(*w).indexOf(QStringLiteral("홍길동"));
    clickCell(*w, hong, ColName);
    onNextDialog("FrmAddName", [](QWidget *dialog) {
        auto *email = dialog->findChild<QLineEdit *>("EdEmail");
        email->setText("hong@example.com");
        QTest::mouseClick(dialog->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
    });
    QTest::mouseClick(w->BtnEdit, Qt::LeftButton);
    QCOMPARE(w->session().contacts().find("me00003")->email, QStringLiteral("hong@example.com"));
    // The number passes through the dialog in its display form and has to come back unchanged as
    // digits.
    QCOMPARE(w->session().contacts().find("me00003")->mobile, QStringLiteral("01022223333"));

    // The group choice opens with the one marked contact's groups checked.
    clickCell(*w, hong, ColMark);
    QStringList checked;
    onNextDialog("FrmSetGroup", [&](QWidget *dialog) {
        auto *list = dialog->findChild<QListWidget *>("ChkGroup");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                checked << list->item(i)->text();
        // 친구 is already checked, so adding the second item gives both groups. The window then
        // shows the first of them in list order, gr00001, whose members are 김철수 and 홍길동.
        list->item(1)->setCheckState(Qt::Checked);
        QTest::mouseClick(dialog->findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
    });
    QTest::mouseClick(w->BtnGroup, Qt::LeftButton);
    QCOMPARE(checked, QStringList{QStringLiteral("친구")});
    QCOMPARE(w->session().groupsOf("me00003"), QStringList({"gr00001", "gr00002"}));
    QCOMPARE(names(*w), QStringList({"김철수", "홍길동"})); // the first checked group's view
}

void TestAddress::deleteAsksFirst()
{
    auto w = open();
    const int hong = names(*w).indexOf(QStringLiteral("홍길동"));
    clickCell(*w, hong, ColName);
    // Message boxes are not shown in these tests. The queued answer is returned to the code that
    // asks the next question, so it has to be set before the click.
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    QTest::mouseClick(w->BtnDel, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'홍길동' 주소를 삭제하시겠습니까?"));
    QCOMPARE(MessageBox::lastButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
    QCOMPARE(names(*w).size(), 5);
    // No row is marked, so the command applied to the current row and the question named its
    // contact. With marks set, as below, the marked rows count instead, and the question gives
    // their number.
    QVERIFY(w->MarkedRows().isEmpty());

    // Several marked rows.
    clickCell(*w, 0, ColMark);
    clickCell(*w, hong, ColMark);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(w->BtnDel, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'주소 2개'를 삭제하시겠습니까?"));
    QCOMPARE(names(*w), QStringList({"김철수", "나", "나영희"}));
    // Deleting a contact also takes it out of its groups: me00003 is gone from the working copy
    // and me00002 stays.
    QCOMPARE(test::readFile(QDir(bees()).filePath("gr00001.~dat")), QByteArray("me00002\r\n"));
    QVERIFY(w->MarkedRows().isEmpty());
}

void TestAddress::marksAndCheckAll()
{
    auto w = open();
    QTest::mouseClick(w->CheckAll, Qt::LeftButton);
    // The empty rows are marked too: five contacts and five empty rows make ten. Code that uses
    // the marks has to expect rows without a contact.
    QCOMPARE(w->MarkedRows().size(), 10); // every row of the grid
    clickCell(*w, 1, ColMark);            // unmarking one row unchecks CheckAll only
    QVERIFY(!w->CheckAll->isChecked());
    QCOMPARE(w->MarkedRows().size(), 9);
    // After one row was unmarked the box is unchecked, so the first click marks the whole grid
    // again and the second clears it.
    QTest::mouseClick(w->CheckAll, Qt::LeftButton);
    QTest::mouseClick(w->CheckAll, Qt::LeftButton);
    QCOMPARE(w->MarkedRows().size(), 0);
}

void TestAddress::groupAddRenameDelete()
{
    auto w = open();
    QTest::mouseClick(w->BtnGroupAdd, Qt::LeftButton);
    // The group exists as soon as the button is pressed, before its name is typed, and it takes
    // the next free number.
    QCOMPARE(w->session().groups().size(), 4);
    QCOMPARE(w->session().groups().at(3).id, QStringLiteral("gr00004"));
    typeGroupName(*w, QStringLiteral("가족"));
    QCOMPARE(w->session().groups().at(3).name, QStringLiteral("가족"));
    QVERIFY(groupNode(*w, "가족"));

    // A name another group has is refused and the old name comes back.
    w->TreeView->setCurrentItem(groupNode(*w, "가족"));
    QTest::mouseClick(w->BtnGroupModify, Qt::LeftButton);
    typeGroupName(*w, QStringLiteral("친구"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("같은 그룹이름이 이미 존재합니다."));
    QCOMPARE(w->session().groups().at(3).name, QStringLiteral("가족"));
    QVERIFY(groupNode(*w, "가족"));
    // A name is kept as the group list keeps it: cut to 100 bytes with no blank left at its end;
    // a name that is the same once cut is another group's.
    const QString cut(99, QLatin1Char('a'));
    w->TreeView->setCurrentItem(groupNode(*w, "가족"));
    QTest::mouseClick(w->BtnGroupModify, Qt::LeftButton);
    typeGroupName(*w, cut + QStringLiteral(" bc"));
    QCOMPARE(w->session().groups().at(3).name, cut);
    QVERIFY(groupNode(*w, cut));
    w->TreeView->setCurrentItem(groupNode(*w, "회사"));
    QTest::mouseClick(w->BtnGroupModify, Qt::LeftButton);
    typeGroupName(*w, cut + QStringLiteral(" xy"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("같은 그룹이름이 이미 존재합니다."));
    QVERIFY(groupNode(*w, "회사"));
    // The root cannot be renamed.
    w->TreeView->setCurrentItem(w->TreeView->topLevelItem(0));
    QTest::mouseClick(w->BtnGroupModify, Qt::LeftButton);
    QVERIFY(!treeEditor(*w));

    // Deleting: none selected, then two with the Delete key.
    clickTreeItem(*w, w->TreeView->topLevelItem(0));
    QTest::mouseClick(w->BtnGroupDel, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("삭제할 그룹을 선택하세요."));
    clickTreeItem(*w, groupNode(*w, "친구"));
    // The control key adds the second group to the selection. Delete then works on both, and the
    // question gives their number instead of a name.
    QTest::mouseClick(w->TreeView->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w->TreeView->visualItemRect(groupNode(*w, "회사")).center());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w->TreeView, Qt::Key_Delete);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'그룹 2개'를 삭제하시겠습니까?"));
    QCOMPARE(w->session().groups().size(), 2);
    QVERIFY(!groupNode(*w, "친구") && !groupNode(*w, "회사"));
    // The working copy goes with the group, while the committed member file stays until a save, so
    // the deletion can still be given up.
    QVERIFY(!QFile::exists(QDir(bees()).filePath("gr00001.~dat")));
    QVERIFY(QFile::exists(QDir(bees()).filePath("gr00001.dat"))); // until saved
    QCOMPARE(names(*w).size(), 5);                                // their contacts stay
}

void TestAddress::groupAssignmentAndDrop()
{
    auto w = open();
    QTest::mouseClick(w->BtnGroup, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("그룹지정할 주소를 체크해주시기 바랍니다!"));

    const int alice = names(*w).indexOf(QStringLiteral("Alice"));
    clickCell(*w, alice, ColMark);
    QStringList offered;
    // The hook is given the groups the marked contact is in. Alice is in none, so the list is
    // empty at first.
    FChooseGroups = [&](QStringList &chosen) {
        offered = chosen;
        chosen = {"gr00003"};
        return true;
    };
    QTest::mouseClick(w->BtnGroup, Qt::LeftButton);
    QCOMPARE(offered, QStringList());
    QCOMPARE(names(*w), QStringList{"Alice"}); // the first chosen group's view
    QVERIFY(groupNode(*w, "빈그룹")->isSelected());
    // The group had no member file before; assigning its first member creates the working copy.
    QCOMPARE(test::readFile(QDir(bees()).filePath("gr00003.~dat")), QByteArray("me00007\r\n"));
    QVERIFY(w->MarkedRows().isEmpty());

    // Dropping a grid row on a group adds the contact whose profile is shown.
    clickTreeItem(*w, w->TreeView->topLevelItem(0));
    const int kim = names(*w).indexOf(QStringLiteral("김철수"));
    // The click matters: a drop uses the contact shown in the profile, so that row has to be
    // current before the drag.
    clickCell(*w, kim, ColName);
    QCOMPARE(w->profileRow(), kim);
    QMimeData mime;
    mime.setData("application/x-hostvigil-contact", "me00002");
    const QPoint at = w->TreeView->visualItemRect(groupNode(*w, "회사")).center();
    // The three events arrive in the order Qt sends them in a real drag. Whether a drop is welcome
    // is answered in the move event, which knows the position over the tree.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(w->TreeView->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(w->TreeView->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(w->TreeView->viewport(), &drop);
    // The view is sorted by name, so 김철수 comes first and his profile is in row 0. The member file
    // keeps the order of joining, so his id stands last there.
    QCOMPARE(names(*w), QStringList({"김철수", "나영희"}));
    QCOMPARE(w->profileRow(), 0);
    QCOMPARE(w->MDTabSet->currentIndex(), 0);
    QCOMPARE(test::readFile(QDir(bees()).filePath("gr00002.~dat")), QByteArray("me00004\r\nme00002\r\n"));
    // Files dropped from elsewhere are no contacts.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.xls")});
    QDragMoveEvent foreign(at, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(w->TreeView->viewport(), &foreign);
    QVERIFY(!foreign.isAccepted());
}

void TestAddress::saveChecksNumbers_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("saved");
    // The limits differ by column: nine digits are too few for a mobile number and enough for the
    // first phone number, and eight are too few for the fax.
    QTest::newRow("9-digit mobile") << int(ColMobile) << "010123456" << false;
    QTest::newRow("10-digit mobile") << int(ColMobile) << "0101234567" << true;
    QTest::newRow("9-digit phone1") << int(ColPhone1) << "021234567" << true;
    QTest::newRow("8-digit fax") << int(ColFax) << "02123456" << false;
}

void TestAddress::saveChecksNumbers()
{
    QFETCH(int, column);
    QFETCH(QString, number);
    QFETCH(bool, saved);
    auto w = open();
    const int hong = names(*w).indexOf(QStringLiteral("홍길동"));
    typeCell(*w, hong, column, number);
    // The current cell is moved away from the number just typed, so the checks at the end can tell
    // that a refused save brings it back there.
    clickCell(*w, 0, ColName);
    QTest::mouseClick(w->BtnOk, Qt::LeftButton);
    // A short number can be typed without complaint; the check is made when OK is pressed. Passing
    // it closes the window, so the message and the cell are of interest in the refused rows alone.
    if (saved) {
        QCOMPARE(w->result(), int(QDialog::Accepted));
        QVERIFY(!w->isVisible());
        return;
    }
    QCOMPARE(MessageBox::lastText(),
             QStringLiteral("잘못된 전화번호입니다.\r\n전화번호를 다시 입력하시기 바랍니다."));
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QVERIFY(w->isVisible());
    // The refused save takes the user to the very cell with the wrong number, with the grid
    // focused so that typing can go on at once.
    QCOMPARE(w->HygMember->currentIndex().row(), hong);
    QCOMPARE(w->HygMember->currentIndex().column(), column);
    QCOMPARE(QApplication::focusWidget(), w->HygMember);
}

// Makes one change of each kind, saves through the question of the close button, and then checks
// the shared lists and the files read back from disk.
void TestAddress::saveWritesEverything()
{
    auto w = open();
    typeCell(*w, 5, ColName, "Zed");
    QTest::mouseClick(w->BtnGroupAdd, Qt::LeftButton);
    typeGroupName(*w, QStringLiteral("가족"));
    clickTreeItem(*w, groupNode(*w, "회사"));
    // 회사 has a single member, so row 0 of its view is 나영희. Deleting that contact leaves the group
    // empty.
    clickCell(*w, 0, ColName);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(w->BtnDel, Qt::LeftButton); // 나영희, the last member of 회사
    // A second answer is needed: the first was used up by the question about deleting, and this
    // one is for the question about saving.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(w->BtnClose, Qt::LeftButton); // Yes saves
    QCOMPARE(MessageBox::lastText(), QStringLiteral("바뀐 내용을 저장하시겠습니까?"));
    QCOMPARE(w->result(), int(QDialog::Accepted));
    w.reset();

    // Five contacts, plus the new one, less the deleted one, are five again, so the ids are
    // checked as well as the number.
    QCOMPARE(FPersons.size(), 5);
    QVERIFY(FPersons.find("me00008") && !FPersons.find("me00004"));
    QCOMPARE(FGroups.size(), 4);
    TPersonList reread;
    TGroupList groups;
    // Reads the book into new lists, so a change that reached just the memory would be noticed.
    LoadAddressBook(folder(), reread, groups, FSettings, FClock);
    QCOMPARE(reread.size(), 5);
    QCOMPARE(reread.find("me00008")->name, QStringLiteral("Zed"));
    QCOMPARE(groups.at(3).name, QStringLiteral("가족"));
    // A group without members keeps its line in the group file and loses its member file, the same
    // form that writeBook gives the empty group.
    QVERIFY(!QFile::exists(QDir(bees()).filePath("gr00002.dat"))); // no members left
    const QStringList left = QDir(bees()).entryList({"*.~dat"}, QDir::Files);
    QCOMPARE(left, QStringList());
}

// Esc asks what the close button asks when a save would change something, and on Yes saves;
// with nothing to save it closes at once.
void TestAddress::escapeAsksWhenThereIsSomethingToSave_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("asks");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a contact typed") << "contact" << true;
    QTest::newRow("a group added") << "group" << true;
    QTest::newRow("a member added") << "member" << true;
}

void TestAddress::escapeAsksWhenThereIsSomethingToSave()
{
    QFETCH(QString, change);
    QFETCH(bool, asks);
    auto w = open();
    if (change == "contact") {
        typeCell(*w, 5, ColName, "Zed");
    } else if (change == "group") {
        QTest::mouseClick(w->BtnGroupAdd, Qt::LeftButton);
        typeGroupName(*w, QStringLiteral("가족"));
    } else if (change == "member") {
        clickCell(*w, 0, ColMark);
        FChooseGroups = [](QStringList &chosen) {
            chosen = {"gr00001", "gr00002", "gr00003"};
            return true;
        };
        QTest::mouseClick(w->BtnGroup, Qt::LeftButton);
    }
    // Counted after the change is made, so boxes shown while making it do not matter.
    const int shown = MessageBox::shownCount();
    if (asks)
        MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w->HygMember, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(MessageBox::shownCount(), shown + (asks ? 1 : 0));
    // The queued answer has to be used up. One left over would show that Esc closed the window
    // without asking.
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    QCOMPARE(w->result(), int(asks ? QDialog::Accepted : QDialog::Rejected));
    if (change == "contact")
        QVERIFY(FPersons.find("me00008"));
    if (change == "group")
        QCOMPARE(FGroups.size(), 4);
}

void TestAddress::closingWithoutSavingLeavesTheFiles_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close, No") << "no";
    // Cancel ends like No: the window closes with Rejected and nothing is written. It does not
    // keep the window open.
    QTest::newRow("close, Cancel") << "cancel";
    QTest::newRow("Esc, No") << "esc";
}

void TestAddress::closingWithoutSavingLeavesTheFiles()
{
    QFETCH(QString, how);
    // Taken before the window opens, because opening puts working copies into the same folder. The
    // second snapshot is taken after the window is destroyed, when they should be gone again.
    const auto before = snapshot(bees());
    auto w = open();
    typeCell(*w, 0, ColName, "Zed");
    clickTreeItem(*w, groupNode(*w, "친구"));
    // Answers the question about deleting the group. The answer for closing is queued further
    // down, so that neither question takes the other's.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w->TreeView, Qt::Key_Delete);
    clickTreeItem(*w, w->TreeView->topLevelItem(0));
    clickCell(*w, 0, ColMark);
    FChooseGroups = [](QStringList &chosen) {
        chosen = {"gr00002", "gr00003"};
        return true;
    };
    QTest::mouseClick(w->BtnGroup, Qt::LeftButton);
    const int shown = MessageBox::shownCount();
    if (how == "esc") {
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::keyClick(w->HygMember, Qt::Key_Escape);
        QCOMPARE(MessageBox::shownCount(), shown + 1); // the close button's question
        QCOMPARE(MessageBox::lastText(), QStringLiteral("바뀐 내용을 저장하시겠습니까?"));
    } else {
        MessageBox::setNextAnswer(how == "no" ? QMessageBox::No : QMessageBox::Cancel);
        QTest::mouseClick(w->BtnClose, Qt::LeftButton);
    }
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QVERIFY(!w->isVisible());
    w.reset();
    QCOMPARE(snapshot(bees()), before);
    // The edits lived in the session, so the shared lists still hold the old name and the deleted
    // group.
    QCOMPARE(FPersons.find("me00007")->name, QStringLiteral("Alice"));
    QCOMPARE(FGroups.size(), 3);
}

// A double click on a contact with a mobile number passes its name and number on and closes the
// window. The hook gets the edited name, though the edit was not saved, and the third part, the
// message text, is empty.
void TestAddress::doubleClickHandsOver()
{
    auto w = open();
    const int young = names(*w).indexOf(QStringLiteral("나영희"));
    doubleClickCell(*w, young, ColName);
    QVERIFY(w->isVisible()); // no mobile: nothing happens
    QVERIFY(FHandOvers.isEmpty());
    typeCell(*w, 0, ColName, "Zed");
    doubleClickCell(*w, 0, ColName);
    QCOMPARE(FHandOvers, QStringList{"Zed|01055556666|"});
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QCOMPARE(FPersons.find("me00007")->name, QStringLiteral("Alice")); // not saved
}

void TestAddress::homepageOpensOnlyWebPages_data()
{
    // Web pages are opened, and a text without a scheme is taken as a web address with http in
    // front. Local paths and other schemes give a message that quotes the text. The scheme is
    // compared without regard to case, and QUrl turns it into lower case.
    QTest::addColumn<QString>("homepage");
    QTest::addColumn<QUrl>("opened"); // empty: a message instead
    QTest::newRow("http") << "http://kim.example.com/a?b=1" << QUrl("http://kim.example.com/a?b=1");
    QTest::newRow("https") << "HTTPS://kim.example.com" << QUrl("https://kim.example.com");
    QTest::newRow("no scheme") << "www.example.com" << QUrl("http://www.example.com");
    QTest::newRow("a file") << "file:///etc/passwd.x" << QUrl();
    QTest::newRow("a local path") << "/etc/passwd" << QUrl();
    QTest::newRow("a page script") << "javascript:alert(1)" << QUrl();
    QTest::newRow("another scheme") << "ftp://files.example.com/x" << QUrl();
    QTest::newRow("a program's scheme") << "smb://server/share" << QUrl();
}

void TestAddress::homepageOpensOnlyWebPages()
{
    QFETCH(QString, homepage);
    QFETCH(QUrl, opened);
    // Changes the shared list before the window opens, since the session takes its contacts from
    // there. The file on disk keeps the old homepage, which does not matter here.
    for (qsizetype i = 0; i < FPersons.size(); ++i)
        if (FPersons.at(i).name == QStringLiteral("김철수"))
            FPersons.item(i)->homepage = homepage;
    auto w = open();
    const int kim = names(*w).indexOf(QStringLiteral("김철수"));
    const int shown = MessageBox::shownCount();
    clickCell(*w, kim, ColHomepage);
    if (opened.isEmpty()) {
        QVERIFY(FBrowsed.isEmpty());
        QCOMPARE(MessageBox::shownCount(), shown + 1);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("http 또는 https")));
        QVERIFY(MessageBox::lastText().contains(homepage));
    } else {
        QCOMPARE(FBrowsed, QList<QUrl>{opened});
        QCOMPARE(MessageBox::shownCount(), shown);
    }
}

void TestAddress::linkCells()
{
    Services s = Services::builtIn();
    // A fixed host makes the expected address exact. Nothing connects to it, because the browser
    // hook records the page instead of opening it.
    s.MapHost = "https://127.0.0.1:9";
    SetServices(s);
    auto w = open();
    const int kim = names(*w).indexOf(QStringLiteral("김철수"));
    // This data role holds a value where the route cell is a link and none where the contact has
    // no coordinates, so the two rows have to differ.
    QVERIFY(!w->HygMember->model()->index(kim, ColRoute).data(Qt::UserRole + 78).isNull());
    QVERIFY(w->HygMember->model()->index(0, ColRoute).data(Qt::UserRole + 78).isNull());
    // Selects another cell first, so that the check after the link click can show that the current
    // cell did not move.
    clickCell(*w, kim, ColName);
    clickCell(*w, kim, ColHomepage);
    QCOMPARE(FBrowsed.size(), 1);
    QCOMPARE(FBrowsed.last(), QUrl("http://kim.example.com"));
    QCOMPARE(w->HygMember->currentIndex().column(), int(ColName)); // the cell is not selected
    clickCell(*w, kim, ColRoute);
    QCOMPARE(FBrowsed.size(), 2);
    // The route starts from the coordinates and address in the settings and ends at those of the
    // contact. The two addresses are encoded as UTF-8 bytes with a plus for a blank:
    // %ec%84%9c%ec%9a%b8 is 서울.
    QCOMPARE(
        FBrowsed.last(),
        QUrl(
            "https://127.0.0.1:9/map/index.jsp?map_type=TYPE_SKYVIEW&map_hybrid=true&target=car"
            "&sX=497000&sY=1129000&eX=496000&eY=1128000&sName=%ec%84%9c%ec%9a%b8+%ec%a2%85%eb%a1%9c%ea%b5%ac+"
            "%ec%84%b8%ec%a2%85%eb%a1%9c+1&eName=%ec%84%9c%ec%9a%b8+%ec%a4%91%ea%b5%ac+"
            "%ed%83%9c%ed%8f%89%eb%a1%9c+1"));
    // Enter walks right but stops before a contact's link cells.
    clickCell(*w, kim, ColInfo);
    QTest::keyClick(w->HygMember, Qt::Key_Return);
    QCOMPARE(w->HygMember->currentIndex().column(), int(ColInfo));
    // A route cell without coordinates does nothing and is not selected either.
    clickCell(*w, 0, ColRoute);
    QCOMPARE(FBrowsed.size(), 2);
    QCOMPARE(w->HygMember->currentIndex().column(), int(ColInfo));
}

void TestAddress::exportAndImportRoundTrip()
{
    auto w = open();
    QTest::mouseClick(w->BtnExcel, Qt::LeftButton);
    // The name comes from the documents folder given in open() and the date of the fake clock, 5
    // March 2026. The folders are missing at first, so the export has to make them.
    const QString path = QDir(folder()).filePath(QStringLiteral("docs/핑살피미/주소록(20260305).xls"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'%1' 파일로 저장되었습니다.").arg(path));
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Information);
    QVERIFY(w->BtnExcel->isEnabled());
    QVERIFY(!ProgressWindow());
    QTRY_COMPARE(FOpened, QStringList{path});

    // Edit, then read the file back: the row's values return, and every contact but the owner is
    // counted.
    typeCell(*w, 0, ColTitle, QStringLiteral("대리"));
    // One hour later, so the creation time tells whether the import stamps the contact with the
    // current time or leaves the old one.
    FClock.advance(3600 * 1000);
    FImportFile = path;
    QTest::mouseClick(w->BtnRead, Qt::LeftButton);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'주소 4개'가 추가(수정)되었습니다."));
    QCOMPARE(w->session().contacts().find("me00007")->title, QString());
    QCOMPARE(w->session().contacts().find("me00007")->created, ToDateValue(FClock.now()));
    // The four contacts were matched with those in the book and not added a second time. The fifth
    // is the owner, who is not counted.
    QCOMPARE(w->session().contacts().size(), 5);

    // Into a book without those contacts they come back new and marked.
    clickCell(*w, 0, ColMark);
    clickCell(*w, 1, ColMark);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(w->BtnDel, Qt::LeftButton);
    QTest::mouseClick(w->BtnRead, Qt::LeftButton);
    // Two contacts are added and two updated, and the message counts them together. The marks tell
    // them apart: just the two new rows carry one.
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'주소 4개'가 추가(수정)되었습니다."));
    QCOMPARE(w->session().contacts().size(), 5);
    QCOMPARE(w->MarkedRows().size(), 2);
    // A contact that comes back is given a fresh id. me00008 follows me00007, the highest number
    // the book opened with.
    QVERIFY(w->session().contacts().find("me00008"));
}

void TestAddress::importOfAForeignLayoutOffersTheTemplate_data()
{
    QTest::addColumn<QString>("served"); // what the template address gives: "", "workbook", "404"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("result"); // "", "served" or "made": the export's layout, empty
    QTest::newRow("fetched") << "workbook" << int(QMessageBox::Yes) << "served";
    QTest::newRow("no template address: made here") << "" << int(QMessageBox::Yes) << "made";
    QTest::newRow("fetch fails: made here") << "404" << int(QMessageBox::Yes) << "made";
    QTest::newRow("declined") << "workbook" << int(QMessageBox::No) << "";
}

void TestAddress::importOfAForeignLayoutOffersTheTemplate()
{
    QFETCH(QString, served);
    QFETCH(int, answer);
    QFETCH(QString, result);
    test::MockServer server;
    QVERIFY(server.start());
    // A real workbook of ten columns stands for the template too.
    xls::Workbook book;
    xls::Sheet *sheet = book.addSheet("Sheet1");
    // The export's layout has a title in column 12, so a sheet with ten columns cannot be one of
    // its files. The same workbook serves as the file to import and as the template to fetch,
    // which allows a comparison byte for byte.
    for (int c = 1; c <= 10; ++c)
        sheet->cell(1, c).setString(QString::number(c));
    const QString tenColumns = QDir(folder()).filePath("ten.xls");
    QVERIFY(book.save(tenColumns));
    if (served == "workbook")
        server.route("/address.xls", test::MockReply::ok(test::readFile(tenColumns), "application/vnd.ms-excel"));
    Services s = Services::builtIn();
    // In the 404 row the address is set but no route was added to the server, so the fetch fails
    // and the template has to be made locally.
    if (!served.isEmpty())
        s.TemplateWorkbookUrl = server.baseUrl() + "/address.xls";
    // The window has to accept the mock server's certificate, which is signed by the test's own
    // authority.
    s.TrustedCertificateFile = test::MockServer::caCertificatePath();
    SetServices(s);

    auto w = open();
    FImportFile = tenColumns;
    MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
    QTest::mouseClick(w->BtnRead, Qt::LeftButton);
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("이엑셀파일의 형식이어야 추가될 수 있습니다.")), qPrintable(MessageBox::lastText()));
    QVERIFY(MessageBox::lastText().contains(QStringLiteral("만들어 열까요?")));
    QCOMPARE(w->session().contacts().size(), 5);
    const QString target = QDir(folder()).filePath("address.xls");
    if (result.isEmpty()) {
        QVERIFY(!QFile::exists(target));
        // Opening is delayed by a millisecond, so a missing entry right away would prove nothing.
        // After 50 ms an unwanted opening would have been recorded.
        QTest::qWait(50);
        QVERIFY(FOpened.isEmpty());
        return;
    }
    QTRY_COMPARE(FOpened, QStringList{target});
    if (result == "served") {
        QCOMPARE(test::readFile(target), test::readFile(tenColumns));
    } else {
        // The layout the import reads: the title row and no contact; importing it adds nothing.
        xls::WorkbookReader made;
        QVERIFY(made.open(target));
        const auto titles = made.readSheet(made.activeSheet());
        QVERIFY(titles);
        QCOMPARE(titles->text(1, 1), QStringLiteral("이름"));
        QCOMPARE(titles->text(1, 12), QStringLiteral("등록일"));
        // One used row means the titles alone. Importing such a file gives neither a message nor a
        // contact, which the count of boxes below confirms.
        QCOMPARE(titles->lastUsedRow, 1);
        FImportFile = target;
        const int shown = MessageBox::shownCount();
        QTest::mouseClick(w->BtnRead, Qt::LeftButton);
        QCOMPARE(MessageBox::shownCount(), shown);
        QCOMPARE(w->session().contacts().size(), 5);
    }

    // Cancelling the file choice does nothing.
    FImportFile.clear();
    const int shown = MessageBox::shownCount();
    QTest::mouseClick(w->BtnRead, Qt::LeftButton);
    QCOMPARE(MessageBox::shownCount(), shown);
}

void TestAddress::droppedWorkbookIsImported()
{
    TPersonList one;
    one.append(contact("me00001", QStringLiteral("드롭"), "01077778888"));
    // The extension is in capitals, so it has to be recognised without regard to case. The drop
    // also carries a text file, listed first, which must not stop the workbook behind it from
    // being imported.
    const QString path = QDir(folder()).filePath("drop.XLS");
    ExportContacts(path, one);
    auto w = open();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QDir(folder()).filePath("notes.txt")), QUrl::fromLocalFile(path)});
    const QPoint at(w->width() / 2, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &drop);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("'주소 1개'가 추가(수정)되었습니다."));
    // The five contacts of the book come first, so the imported one is at index 5.
    QCOMPARE(w->session().contacts().at(5).name, QStringLiteral("드롭"));
}

void TestAddress::uploadFinishedSavesAndCloses()
{
    auto w = open();
    // Six digits are fewer than the OK button accepts for a mobile number in saveChecksNumbers,
    // and here they are saved.
    typeCell(*w, 1, ColMobile, "010123"); // no number check on this path
    // The Google connection's events reach the window as posted events.
    QCoreApplication::postEvent(w.get(), new QEvent(QEvent::Type(TFrmAddress::WM_GROUP_STEP)));
    QCoreApplication::processEvents();
    QCOMPARE(FSyncMessages, QList<int>{5185});
    QCoreApplication::postEvent(w.get(), new QEvent(QEvent::Type(TFrmAddress::WM_UPLOAD_DONE)));
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(QDialog::Accepted));
    QCOMPARE(FPersons.find("me00002")->mobile, QStringLiteral("010123"));
}

void TestAddress::failedWritesAreReported()
{
    // Has to be set before the window opens; without an account the two buttons are disabled, as
    // opensOnTheAllView checks.
    FSettings.GoogleId = "someone@example.com";
    auto w = open();
    // The Google buttons and events reach the connection window's hooks.
    QVERIFY(w->BtnReadGoogle->isEnabled());

    // A folder where the workbook should go: the export says why it failed and enables its button.
    const QString path = QDir(folder()).filePath(QStringLiteral("docs/핑살피미/주소록(20260305).xls"));
    // A folder that has something in it cannot be replaced by a file, so the write fails
    // regardless of the user's rights.
    QVERIFY(QDir().mkpath(path + "/inside"));
    QTest::mouseClick(w->BtnExcel, Qt::LeftButton);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QVERIFY(!MessageBox::lastText().isEmpty());
    QVERIFY(w->BtnExcel->isEnabled());
    QVERIFY(FOpened.isEmpty());

    // A contact file that cannot be replaced: the window stays open and nothing is lost.
    typeCell(*w, 0, ColName, "Zed");
    // The file has to go first, because a folder cannot be made under a name that a file still
    // has. The subfolder keeps it from being replaced when the window saves.
    QVERIFY(QFile::remove(PersonFilePath(folder())));
    QVERIFY(QDir().mkpath(PersonFilePath(folder()) + "/inside"));
    QTest::mouseClick(w->BtnOk, Qt::LeftButton);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Critical);
    QVERIFY(w->isVisible());
    // A failed save leaves the shared list as it was and keeps the edit in the session, so the
    // user can try again from the open window.
    QCOMPARE(FPersons.find("me00007")->name, QStringLiteral("Alice"));
    QCOMPARE(w->session().contacts().find("me00007")->name, QStringLiteral("Zed"));
}

void TestAddress::resizesFromTheEdges()
{
    auto w = open();
    const QSize start = w->size();
    // The right edge follows the mouse; the offscreen platform has no window manager to do it.
    const QPoint edge(w->width() - 2, w->height() / 2);
    QTest::mousePress(w.get(), Qt::LeftButton, {}, edge);
    // A move is caused by no button, but the left one has to be given as held down for the window
    // to treat it as a drag. The global position is passed too, since the window's own coordinates
    // shift while it is resized.
    QMouseEvent drag(QEvent::MouseMove, QPointF(edge + QPoint(40, 0)),
                     QPointF(w->mapToGlobal(edge + QPoint(40, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w.get(), &drag);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, edge + QPoint(40, 0));
    QCOMPARE(w->width(), start.width() + 40);
    QCOMPARE(w->height(), start.height());
    // Controls follow: BtnOk stays centred, the close button at the top right.
    QCOMPARE(w->BtnOk->x() + w->BtnOk->width() / 2, w->width() / 2);
    QCOMPARE(w->BtnClose->x(), w->width() - 21);
    // Hovering the bottom-right corner shows the sizing cursor.
    QTest::mouseMove(w.get(), QPoint(w->width() - 2, w->height() - 2));
    QCOMPARE(w->cursor().shape(), Qt::SizeFDiagCursor);
    // A double click near the top maximises and restores.
    QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(200, 15));
    QVERIFY(w->isMaximized());
    QCOMPARE(w->BtnMaximize->toolTip(), QStringLiteral("원래 화면크기로"));
    QTest::mouseClick(w->BtnMaximize, Qt::LeftButton);
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->BtnMaximize->toolTip(), QStringLiteral("최대화"));
}

void TestAddress::opensOnAnUnreadableIdentifier()
{
    // The part after me is no number, so the window cannot work out the next id from it. The
    // contact is added to the shared list in memory alone, and the files stay as writeBook made
    // them.
    TPersonRec odd = contact("meABC", QStringLiteral("이상"), "01000001111");
    FPersons.append(odd);
    const auto before = snapshot(bees());
    auto w = open();
    QVERIFY(!w->opened());
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Critical);
    // The window refused to open, so exec has to come back at once with Rejected. Waiting for the
    // user here would leave the test hanging.
    QCOMPARE(w->exec(), int(QDialog::Rejected));
    w.reset();
    // Working copies must not stay behind after the refusal either; they would show up as extra
    // names in the snapshot.
    QCOMPARE(snapshot(bees()), before);
}

// The test class is defined in this source file, so the moc output for its Q_OBJECT is included
// after it.
QTEST_MAIN(TestAddress)
#include "test_address.moc"
