// The address book window in a real window under a window manager that offers no system resize
// (Xvfb with openbox, _NET_WM_MOVERESIZE withdrawn), driven with the real pointer: an edge follows
// the pointer while it is pressed, and a drag on the title band afterwards moves the window.

#include "addressbook/address.h"
#include "addressbook/data.h"
#include "app/messagebox.h"
#include "app/resources.h"
#include "xsession.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::addressbook;

class TestAddressWindows : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    TSettings FSettings;
    TPersonList FPersons;
    TGroupList FGroups;

    std::unique_ptr<TFrmAddress> open(const QPoint &at)
    {
        TAddressContext c;
        c.ProgramFolder = FDir.path();
        c.settings = &FSettings;
        c.persons = &FPersons;
        c.groups = &FGroups;
        c.geocoder = [](const QString &) { return GeoPosition(); };
        c.openWithShell = [](const QString &) {};
        c.openBrowser = [](const QUrl &, bool) {};
        auto w = std::make_unique<TFrmAddress>(std::move(c));
        w->move(at);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("window not active");
        return w;
    }

private slots:
    void initTestCase()
    {
        if (!test::haveXdotool())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        MessageBox::setNeverShow(true);
        SetResourceLibraryPath(QStringLiteral(HV_PROGRAM_DIR "/rscdata.rcc"));
        QVERIFY(QDir().mkpath(BeesFolder(FDir.path())));
        TPersonRec own;
        own.id = OwnRecordId;
        own.name = OwnRecordName;
        FPersons.append(own);
    }

    void titleDragMovesAfterAnEdgeResize()
    {
        auto w = open(QPoint(60, 80));
        QTRY_COMPARE(w->geometry().topLeft(), QPoint(60, 80));
        const QRect start = w->geometry();

        // The right edge follows the pointer; the left edge stays.
        const QPoint edge = w->mapToGlobal(QPoint(w->width() - 2, w->height() / 2));
        test::pointerDrag(edge.x(), edge.y(), edge.x() - 120, edge.y(), 8);
        QTRY_COMPARE(w->geometry(), QRect(start.topLeft(), start.size() - QSize(120, 0)));
        const QRect resized = w->geometry();

        // Then the title band moves the window and leaves its size alone.
        const QPoint title = w->mapToGlobal(QPoint(200, 12));
        test::pointerDrag(title.x(), title.y(), title.x() + 30, title.y() + 20, 6);
        QTRY_COMPARE(w->geometry(), resized.translated(30, 20));

        // A second resize from the bottom edge starts from where the window is now.
        const QPoint bottom = w->mapToGlobal(QPoint(w->width() / 2, w->height() - 2));
        test::pointerDrag(bottom.x(), bottom.y(), bottom.x(), bottom.y() + 40, 6);
        QTRY_COMPARE(w->geometry(),
                     QRect(resized.translated(30, 20).topLeft(), resized.size() + QSize(0, 40)));
    }
};

HV_X11_TEST_MAIN_PREPARED(TestAddressWindows, hv::test::withoutSystemMoveResize)
#include "test_addresswindows.moc"
