// The compose window in a real window under a window manager (Xvfb with openbox), driven with the
// real pointer: a press on one of its picture buttons is a click on the button, never a drag of
// the window, even when the pointer drifts a little before the release.

#include "addressbook/records.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "messaging/sms.h"
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::messaging;

class TestSmsWindows : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    TSettings FSettings;
    addressbook::TPersonList FPersons;
    addressbook::TGroupList FGroups;

private slots:
    void initTestCase()
    {
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        MessageBox::setNeverShow(true);
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(QDir().mkpath(FDir.filePath("bees")));
        QVERIFY(QDir().mkpath(FDir.filePath("smsout")));
        addressbook::TPersonRec person;
        person.id = "me00001";
        person.name = "김철수";
        person.mobile = "01012345678";
        FPersons.append(person);
    }

    void aDriftingPressOnAButtonClicksWithoutMoving()
    {
        TSmsContext context;
        context.ProgramFolder = FDir.path();
        context.settings = &FSettings;
        context.persons = &FPersons;
        context.groups = &FGroups;
        TFrmSMS w(std::move(context));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.move(100, 120);
        QTRY_COMPARE(w.geometry().topLeft(), QPoint(100, 120));
        auto *menu = w.findChild<QWidget *>("PnlMenu");
        auto *button = w.findChild<QWidget *>("BtnOpen");
        QVERIFY(menu && button);
        QVERIFY(!menu->isVisible());

        const QPoint at = button->mapToGlobal(QPoint(4, 4));
        test::pointerDrag(at.x(), at.y(), at.x() + 7, at.y() + 7, 7);
        QTRY_VERIFY(menu->isVisible()); // the button took the click
        QCOMPARE(w.geometry().topLeft(), QPoint(100, 120));

        // The background still drags the window.
        const QPoint background = w.mapToGlobal(QPoint(300, 12));
        test::pointerDrag(background.x(), background.y(), background.x() + 40, background.y() + 30, 6);
        QTRY_COMPARE(w.geometry().topLeft(), QPoint(140, 150));
    }
};

HV_X11_TEST_MAIN(TestSmsWindows)
#include "test_smswindows.moc"
