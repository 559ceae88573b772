/*
 * Checks how phone numbers get their dashes, first in FormatPhoneNumber as text in and text out,
 * then in TPhoneEdit, where typing, backspace, paste and setText pass through the same rules.
 * Dashes are placed anew only at certain digit counts, called break points here; between them the
 * text stays as it stands, which is what lets a half-typed number and a half-deleted one remain.
 */
#include "app/PhoneEdit.h"
#include "app/phoneformat.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

using hv::FormatPhoneNumber;
using hv::TPhoneEdit;

class TestPhoneEdit : public QObject {
    Q_OBJECT
private slots:
    // The prefix sets the grouping: 02 takes two digits, other numbers with a leading 0 take
    // three, and the rest have no area part. In a complete number the last four digits stand
    // together and the middle takes what remains, so 021234567 splits into 02, 123 and 4567.
    void format_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters only") << "abc"
                                      << "";
        QTest::newRow("mobile") << "01012345678"
                                << "010-1234-5678";
        QTest::newRow("mobile 10") << "0111234567"
                                   << "011-123-4567";
        QTest::newRow("seoul 9") << "021234567"
                                 << "02-123-4567";
        QTest::newRow("seoul 10") << "0212345678"
                                  << "02-1234-5678";
        QTest::newRow("area 9") << "031123456"
                                << "031-12-3456";
        QTest::newRow("area 11") << "03112345678"
                                 << "031-1234-5678";
        QTest::newRow("area 3 no dash") << "031"
                                        << "031";
        QTest::newRow("lone zero") << "0"
                                   << "0";
        QTest::newRow("local 7") << "1234567"
                                 << "123-4567";
        QTest::newRow("local 8") << "12345678"
                                 << "1234-5678";
        // Five digits are no break point for a 010 number, so the text comes back as given, with
        // or without its dash.
        QTest::newRow("no break point keeps dash") << "010-12"
                                                   << "010-12";
        QTest::newRow("no break point keeps plain") << "01012"
                                                    << "01012";
        // Text already formatted must come out unchanged, because the field formats its contents
        // again after further edits.
        QTest::newRow("fixed point mobile") << "010-1234-5678"
                                            << "010-1234-5678";
        QTest::newRow("fixed point seoul") << "02-123-4567"
                                           << "02-123-4567";
        QTest::newRow("fixed point area") << "031-123-4567"
                                          << "031-123-4567";
        QTest::newRow("fixed point local") << "1234-5678"
                                           << "1234-5678";
        QTest::newRow("spaces dropped at break point") << "010 1234 5678"
                                                       << "010-1234-5678";
        QTest::newRow("space kept otherwise") << "010 12"
                                              << "010 12";
        QTest::newRow("hangul dropped at break point") << "공0212345678번"
                                                       << "02-1234-5678";
        QTest::newRow("too long unchanged") << "010123456789"
                                            << "010123456789";
    }
    void format()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(FormatPhoneNumber(input), output);
    }

    // The second column lists the text after each key. Going from ten digits to eleven moves the
    // second dash: 010-123-4567 plus 8 becomes 010-1234-5678.
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("mobile") << "01012345678"
                                << QStringList{"0",           "01",           "010",          "010-1",
                                               "010-12",      "010-123",      "010-123-4",    "010-123-45",
                                               "010-123-456", "010-123-4567", "010-1234-5678"};
        QTest::newRow("seoul") << "0212345678"
                               << QStringList{"0",           "02",          "02-1",      "02-12",
                                              "02-123",      "02-123-4",    "02-123-45", "02-123-456",
                                              "02-123-4567", "02-1234-5678"};
        QTest::newRow("area") << "03112345678"
                              << QStringList{"0",           "03",           "031",          "0311",
                                             "03112",       "031-123",      "031-1234",     "031-12345",
                                             "031-12-3456", "031-123-4567", "031-1234-5678"};
        QTest::newRow("letters and punctuation refused")
            << "0a1-0/Z~" << QStringList{"0", "0", "01", "01", "010", "010", "010", "010"};
        QTest::newRow("space stays until a break point")
            << "010 1" << QStringList{"0", "01", "010", "010 ", "010-1"};
        // The text still has four digits after the space, which is a break point, so it is rebuilt
        // as 010-1 and the space is lost.
        QTest::newRow("space vanishes at a break point")
            << "0101 " << QStringList{"0", "01", "010", "010-1", "010-1"};
    }
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        TPhoneEdit edit;
        edit.show();
        QStringList seen;
        for (QChar key : keys) {
            QTest::keyClicks(&edit, QString(key));
            seen << edit.text();
            // An inserted dash makes the text longer, so the caret has to move along; left behind,
            // it would put the next digit in the wrong place.
            QCOMPARE(edit.cursorPosition(), edit.text().size());
        }
        QCOMPARE(seen, shown);
    }

    void backspaceKeepsDash()
    {
        TPhoneEdit edit;
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("0101"));
        QCOMPARE(edit.text(), QStringLiteral("010-1"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        // Three digits are no break point, so the dash stays until it is deleted itself. If
        // formatting put it back after the next backspace, the user could not get past it.
        QCOMPARE(edit.text(), QStringLiteral("010-"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("010"));
    }

    void assignedAndPastedTextIsFormatted()
    {
        TPhoneEdit edit;
        edit.show();
        edit.setText(QStringLiteral("0212345678"));
        QCOMPARE(edit.text(), QStringLiteral("02-1234-5678"));
        QCOMPARE(edit.cursorPosition(), edit.text().size());

        // An edit in the middle still leaves the caret at the end.
        edit.setCursorPosition(4);
        // The caret at 4 is just behind the 1, so this deletes it: nine digits are left and group
        // as 02-234-5678.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("02-234-5678"));
        QCOMPARE(edit.cursorPosition(), edit.text().size());

        edit.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("010 9876 5432"));
        // The paste arrives with its spaces; eleven digits are a break point, so the spaces give
        // way to dashes.
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("010-9876-5432"));
    }
};

QTEST_MAIN(TestPhoneEdit)
#include "test_phoneedit.moc"
