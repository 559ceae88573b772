#include "messaging/hi.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>
#include <QtTest>

using hv::messaging::TFrmHi;

namespace {

// Stands in for the message window: records the slots whose pop-ups asked to be disposed of.
class TOwner : public QWidget {
public:
    QList<qint32> requests;
    void HiCloseRequest(qint32 slot) { requests << slot; }
};

} // namespace

class TestHi : public QObject {
    Q_OBJECT

    static void pressOnWindow(QWidget *window, Qt::Key key)
    {
        QVERIFY(window->windowHandle());
        QTest::keyClick(window->windowHandle(), key);
    }

private slots:
    void autoCloseAsksOwner()
    {
        TOwner owner;
        TFrmHi hi(nullptr, 20);
        hi.SetOwner(&owner, 7, &TOwner::HiCloseRequest);
        hi.ShowText(QStringLiteral("문자발송이 완료되었습니다."), true);
        QVERIFY(hi.AutoCloseEnabled());
        hi.show();
        QTRY_VERIFY(!owner.requests.isEmpty());
        QCOMPARE(owner.requests.first(), 7);
        QVERIFY(hi.isVisible()); // the owner disposes of it, not the pop-up itself

        TFrmHi manual(nullptr, 20);
        manual.ShowText(QStringLiteral("x"), false);
        QVERIFY(!manual.AutoCloseEnabled());
        QCOMPARE(manual.findChild<QTimer *>(QStringLiteral("TmrOff"))->interval(), 20);
        QCOMPARE(TFrmHi().findChild<QTimer *>(QStringLiteral("TmrOff"))->interval(), 60000);
    }

    void buttonsAskOwnerLater_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("ok") << "BtnOk";
        QTest::newRow("close") << "BtnClose";
    }
    void buttonsAskOwnerLater()
    {
        QFETCH(QString, button);
        TOwner owner;
        TFrmHi hi;
        hi.SetOwner(&owner, 3, &TOwner::HiCloseRequest);
        hi.ShowText(QStringLiteral("보낼 수있는 무료 문자 계정이 없습니다."), false);
        hi.show();
        auto *widget = hi.findChild<QWidget *>(button);
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        QTest::mouseClick(widget, Qt::LeftButton);
        QVERIFY(owner.requests.isEmpty()); // queued, like a posted message
        QTRY_COMPARE(owner.requests, (QList<qint32>{3, 3}));
    }

    void enterAndEscapeActOnNewestOpen()
    {
        TOwner owner;
        owner.resize(100, 60);
        auto *edit = new QLineEdit(&owner); // Enter in an edit travels on to its parent
        owner.show();
        owner.activateWindow();
        edit->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        auto *older = new TFrmHi;
        older->SetOwner(&owner, 1, &TOwner::HiCloseRequest);
        older->show();
        auto *newer = new TFrmHi;
        newer->SetOwner(&owner, 2, &TOwner::HiCloseRequest);
        newer->show();
        QCOMPARE(hv::TFrameWindow::hookOwner(), static_cast<hv::TFrameWindow *>(newer));

        pressOnWindow(&owner, Qt::Key_Return); // anywhere in the program, acting once
        QTRY_COMPARE(owner.requests, (QList<qint32>{2}));
        QCoreApplication::processEvents();
        QCOMPARE(owner.requests, (QList<qint32>{2}));

        delete newer; // released by its owner: keys go to the older one again
        owner.requests.clear();
        pressOnWindow(&owner, Qt::Key_Escape);
        QTRY_COMPARE(owner.requests, (QList<qint32>{1}));
        QVERIFY(older->isVisible());
        pressOnWindow(older, Qt::Key_Escape); // typed in the pop-up itself: it stays for its owner
        QVERIFY(older->isVisible());
        QTRY_COMPARE(owner.requests, (QList<qint32>{1, 1}));

        older->hide(); // closed by its owner, not yet released
        owner.requests.clear();
        pressOnWindow(&owner, Qt::Key_Enter);
        QCoreApplication::processEvents();
        QVERIFY(owner.requests.isEmpty());
        QVERIFY(!hv::TFrameWindow::hookOwner());
        delete older;
        pressOnWindow(&owner, Qt::Key_Return); // no pop-up left: nothing happens
    }

    void keysStillReachTheirWindow()
    {
        QDialog window; // a window of the program with an edit: Enter and Esc are its keys too
        auto *edit = new QLineEdit(&window);
        int returns = 0;
        connect(edit, &QLineEdit::returnPressed, this, [&returns] { ++returns; });
        window.show();
        window.activateWindow();
        edit->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        TOwner owner;
        TFrmHi hi;
        hi.SetOwner(&owner, 4, &TOwner::HiCloseRequest);
        hi.show();
        pressOnWindow(&window, Qt::Key_Return);
        QCOMPARE(returns, 1);
        QTRY_COMPARE(owner.requests, (QList<qint32>{4})); // once, though the edit passed it on
        pressOnWindow(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible()); // the window's own Esc
        QTRY_COMPARE(owner.requests, (QList<qint32>{4, 4}));
    }

    void slidesInOnce()
    {
        TFrmHi hi;
        hi.show();
        QCOMPARE(hi.findChildren<QVariantAnimation *>().size(), 1);
        hi.hide();
        hi.show();
        QVERIFY(hi.findChildren<QVariantAnimation *>().size() <= 1);
    }

    void requestOutlivesNeitherSide()
    {
        int delivered = 0;
        auto *owner = new QObject;
        {
            TFrmHi hi;
            hi.SetOwner(owner, 5, [&delivered](qint32) { ++delivered; });
            hi.show();
            QTest::mouseClick(hi.findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        }
        delete owner; // gone before the request arrives
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);

        // A pop-up released right after asking still gets its request to a living owner.
        TOwner living;
        auto *hi = new TFrmHi;
        hi->SetOwner(&living, 9, &TOwner::HiCloseRequest);
        hi->show();
        QTest::mouseClick(hi->BtnClose, Qt::LeftButton);
        delete hi;
        QTRY_COMPARE(living.requests, (QList<qint32>{9}));

        TFrmHi orphan; // no owner: nothing to tell
        orphan.show();
        QTest::mouseClick(orphan.findChild<QPushButton *>("BtnOk"), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void wideTextWidensAndCentres()
    {
        TFrmHi hi;
        QCOMPARE(hi.size(), QSize(300, 168));
        const QString wide = QStringLiteral("아주 긴 알림 문장입니다. ").repeated(4);
        hi.ShowText(wide, false);
        auto *label = hi.findChild<QLabel *>(QStringLiteral("LblMent"));
        auto *panel = hi.findChild<QWidget *>(QStringLiteral("PnlMain"));
        QVERIFY(label->width() > 280);
        QCOMPARE(hi.width(), label->width() + 68);
        QCOMPARE(label->x(), (panel->width() - label->width()) / 2);
        auto *ok = hi.findChild<QPushButton *>(QStringLiteral("BtnOk"));
        QCOMPARE(ok->x(), (hi.width() - 75) / 2);
        QCOMPARE(hi.BtnClose->x(), hi.width() - 21);
    }

    void linesGrowTheWindow()
    {
        TFrmHi hi;
        const QStringList lines{QStringLiteral("결과"), QStringLiteral("[SK] 010-1234-5678 성공"),
                                QStringLiteral("010-9876-5432 실패")};
        hi.ShowLines(lines, false);
        QCOMPARE(hi.height(), 168 + 20 * 3 - 10);
        QCOMPARE(hi.Text(), lines.first());
        auto *panel = hi.findChild<QWidget *>(QStringLiteral("PnlMain"));
        QList<QLabel *> shown;
        for (QLabel *label : panel->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (lines.indexOf(label->text()) > 0)
                shown << label;
        QCOMPARE(shown.size(), 2);
        for (QLabel *label : shown)
            QCOMPARE(label->y(), 45 + 20 * lines.indexOf(label->text()) + 10);
        // Showing one line again drops the extra ones.
        hi.ShowText(QStringLiteral("한 줄"), false);
        QCOMPARE(panel->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(), 2); // text and picture
    }
};

QTEST_MAIN(TestHi)
#include "test_hi.moc"
