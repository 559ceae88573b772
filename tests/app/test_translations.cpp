// Qt's own texts in Korean once the translations are in, and failed file operations worded in
// Korean with the file they concern.

#include "app/fileio.h"
#include "app/translations.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

namespace {

// The range covers the composed Hangul syllables; single letters outside it do not count. One
// syllable anywhere is enough, so mixed text passes.
bool hasHangul(const QString &text)
{
    return text.contains(QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7A3}]")));
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Has to come before any dialog is built, since the widgets fetch their texts when they
        // are created. A skip in initTestCase() skips all tests of the class.
        if (!InstallQtTranslations())
            QSKIP(
                "Qt's Korean translations are not installed (scripts/setup installs qt6-translations-l10n)");
    }

    void qtTextsAreKorean()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("핑살피미"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
        // The box is never shown; its buttons have their texts as soon as they are added.
        for (QAbstractButton *button : box.buttons())
            QVERIFY2(hasHangul(button->text()), qPrintable(button->text()));

        QFileDialog dialog;
        // A native dialog has no Qt child widgets to look into. The label is found by the object
        // name Qt gives it internally.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QVERIFY2(hasHangul(lookIn->text()), qPrintable(lookIn->text()));
    }

    void fileFailuresAreWordedInKorean()
    {
        QTemporaryDir dir;
        // A plain file stands where a folder is needed, so writing below it fails for every user,
        // even one whom permissions do not stop.
        const QString notAFolder = dir.filePath(QStringLiteral("plain"));
        QVERIFY(test::writeFile(notAFolder, "x"));
        const QString path = notAFolder + QStringLiteral("/day.txt");
        QString error;
        QVERIFY(!files::writeAtomic(path, "content", &error));
        // "<what, naming the place>: <reason>"
        QVERIFY2(error.contains(QDir::toNativeSeparators(notAFolder)), qPrintable(error));
        // Takes the text after the last ": ", so a colon earlier in the message does not matter.
        const QString reason = error.mid(error.lastIndexOf(QStringLiteral(": ")) + 2);
        // The ban on Latin letters catches a system error text passed on untranslated, even if
        // Korean words surround it.
        QVERIFY2(hasHangul(reason) && !reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(error));
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
