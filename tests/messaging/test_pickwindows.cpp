/*
 * Drives the small windows in which a person picks something: a sender number, a special
 * character, or one of several numbers a message went to. The tests click inside the window's
 * table and then read the dialog result and the chosen text, or the value returned by the call
 * that opened the window. One temporary folder serves the whole class, so init removes the sender
 * list before each test. Answers to message boxes are set before the click that asks the question.
 */
#include "messaging/phonelist.h"
#include "messaging/sent.h"
#include "messaging/special.h"

#include "app/messagebox.h"
#include "app/resources.h"
#include "app/text.h"
#include "app/uiutils.h"
#include "messaging/history.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::messaging;

namespace {

// Finds the table by its Qt object name, so renaming it in the window breaks the tests. The result
// is null when there is no such child.
QTableWidget *grid(QWidget *window, const char *name = "HygData")
{
    return window->findChild<QTableWidget *>(QString::fromLatin1(name));
}

// The point is in viewport coordinates, so mouse events that use it must be sent to
// table->viewport() and not to the table.
QPoint cellCentre(QTableWidget *table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

// A person's double click: the first click, then the second.
void doubleClick(QTableWidget *table, int row, int col)
{
    const QPoint at = cellCentre(table, row, col);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

// A cell without an item gives an empty string, which keeps the result at one entry per row.
QStringList column(QTableWidget *table, int col)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return out;
}

} // namespace

class TestPickWindows : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc")); }
    void init()
    {
        MessageBox::reset();
        MessageBox::setNeverShow(true);
        // The folder outlives a single test, so a list saved by the previous one would add rows
        // here. Removing a file that does not exist does no harm.
        QFile::remove(SenderListPath(dir.path()));
    }

    void senderListTakesSettings_data()
    {
        QTest::addColumn<QStringList>("file");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no file") << QStringList() << "01012345678"
                                 << "0212345678" << QStringList{"010-1234-5678", "02-1234-5678"};
        QTest::newRow("same digits once") << QStringList{"01012345678"} << "01012345678"
                                          << "0212345678" << QStringList{"010-1234-5678", "02-1234-5678"};
        // Numbers are compared as written, not by their digits: 010-1234-5678 differs from
        // 01012345678 and is added, although both rows then look the same.
        QTest::newRow("dashes count apart")
            << QStringList{"01012345678"} << "010-1234-5678"
            << "0212345678" << QStringList{"010-1234-5678", "010-1234-5678", "02-1234-5678"};
        // An empty setting is not skipped; it takes a row of its own with no text.
        QTest::newRow("empty setting") << QStringList{"01012345678"} << ""
                                       << "0212345678" << QStringList{"010-1234-5678", "", "02-1234-5678"};
    }
    void senderListTakesSettings()
    {
        QFETCH(QStringList, file);
        QFETCH(QString, cell);
        QFETCH(QString, phone);
        QFETCH(QStringList, shown);
        if (!file.isEmpty())
            QVERIFY(text::writeLines(SenderListPath(dir.path()), file));
        TSettings settings;
        settings.CellPhone = cell;
        settings.MyPhone = phone;
        // The second argument is the number to preselect. It equals MyPhone, which is added after
        // the file's numbers and CellPhone, so the last row is expected to be current.
        TFrmSent window(dir.path(), "0212345678", settings);
        QCOMPARE(column(grid(&window), 1), shown);
        QCOMPARE(grid(&window)->currentRow(), int(shown.size()) - 1); // the preselected number
    }

    void deleteAndPick()
    {
        TSettings settings;
        settings.CellPhone = "01012345678";
        settings.MyPhone = "0212345678";
        TFrmSent window(dir.path(), {}, settings);
        window.show();
        QTableWidget *table = grid(&window);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(table, 0, 0)); // mark row 1
        // The click below does not return until the question is answered, so the answer has to be
        // in place first.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(window.findChild<QPushButton *>("BtnDel"), Qt::LeftButton);
        QCOMPARE(MessageBox::lastText(), "'010-1234-5678' 번호를 삭제하시겠습니까?");
        QCOMPARE(MessageBox::lastButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(column(table, 1), QStringList{"02-1234-5678"});
        // The file keeps bare digits while the table shows dashes. It also holds the number that
        // came from the settings, although no file existed at the start.
        QCOMPARE(LoadSenderList(dir.path()), QStringList{"0212345678"});

        doubleClick(table, 0, 1);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.ChosenText(), "02-1234-5678");
    }

    void titleMarkMarksAllAndNoKeepsThem()
    {
        QVERIFY(text::writeLines(SenderListPath(dir.path()), {"01011112222", "01033334444"}));
        TSettings settings;
        settings.CellPhone = "01011112222";
        settings.MyPhone = "01033334444";
        TFrmSent window(dir.path(), {}, settings);
        window.show();
        QTableWidget *table = grid(&window);
        QHeaderView *header = table->horizontalHeader();
        // Five pixels into the first section hits the title cell itself and stays clear of the
        // section's edge.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionPosition(0) + 5, header->height() / 2));
        // MarkedRows counts from 1, while the table's own row numbers start at 0.
        QCOMPARE(MarkedRows(table), (QList<int>{1, 2}));
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(window.findChild<QPushButton *>("BtnDel"), Qt::LeftButton);
        // With one mark the question names the number; with two it gives the count.
        QCOMPARE(MessageBox::lastText(), "'번호 2개'를 삭제하시겠습니까?");
        // Answering No also clears the marks, while the rows and the file stay as they were.
        QVERIFY(MarkedRows(table).isEmpty());
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(LoadSenderList(dir.path()).size(), 2);
    }

    void specialCharacterPick()
    {
        QCOMPARE(TFrmSpecial::Characters().size(), 44);
        for (QChar c : TFrmSpecial::Characters())
            QCOMPARE(text::byteLength(QString(c)), 2);
        TFrmSpecial window;
        window.show();
        QTableWidget *table = grid(&window, "HygMark");
        QCOMPARE(table->item(0, 7)->text(), "♥");
        QCOMPARE(table->item(3, 10)->text(), "◐");
        doubleClick(table, 0, 7);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.ChosenText(), "♥");
    }

    void numbersSentTogether()
    {
        const QString file = dir.path() + "/ca00001.lst";
        QVERIFY(text::writeLines(file, {"01012345678", "01099998888"}));
        addressbook::TPersonList persons;
        addressbook::TPersonRec lee;
        lee.id = "ps00001";
        lee.name = "이영희";
        lee.mobile = "01099998888";
        persons.append(lee);
        // ShowNumberList runs a modal loop and returns after the window closes. The zero timer is
        // set first and fires inside that loop, where the window can be found and clicked.
        QTimer::singleShot(0, [] {
            auto *window = qobject_cast<TFrmList *>(QApplication::activeModalWidget());
            QVERIFY(window);
            QCOMPARE(window->pos(), QPoint(120, 80));
            QTableWidget *table = grid(window);
            // Names come from matching the number with a contact's mobile. Nobody holds the first
            // number, so its name is blank.
            QCOMPARE(column(table, 0), (QStringList{"", "이영희"}));
            doubleClick(table, 1, 0);
        });
        QCOMPARE(ShowNumberList(nullptr, file, 120, 80, persons), "010-9999-8888");

        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        // A missing file still opens the window, and Escape makes the call return an empty string.
        QCOMPARE(ShowNumberList(nullptr, dir.path() + "/missing.lst", 0, 0, persons), QString());
    }
};

QTEST_MAIN(TestPickWindows)
#include "test_pickwindows.moc"
