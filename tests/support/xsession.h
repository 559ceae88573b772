#pragma once
// A private X server with a real window manager for the tests of window behaviour that only a
// window manager shows (moves, placement, stacking, pointer clicks): Xvfb picks a free display
// itself (-displayfd) and openbox manages it. Start it before the application object exists.

#include <QList>
#include <QRect>
#include <QString>

#include <cstdio>

#include <sys/types.h>

namespace hv::test {

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts Xvfb and openbox and points DISPLAY at them; false with a reason when either
    // program is missing or does not come up.
    bool start();
    QString error() const { return FError; }
    QString display() const { return FDisplay; }

private:
    bool startServer();
    bool startWindowManager();
    void stop();

    pid_t FServer = -1;
    pid_t FManager = -1;
    QString FDisplay;
    QString FError;
    QString FReadyFile;
};

// Real pointer and keys through the X server (XTest), as a person's hand would: the window
// manager and the stacking order decide which window gets them. False when xdotool is missing.
bool pointerMove(int x, int y);
bool pointerClick(int x, int y);
bool pointerDrag(int fromX, int fromY, int toX, int toY, int steps = 10);
// Turns the wheel by that many notches at the point: down for positive notches, up for negative.
bool pointerWheel(int x, int y, int notches);
// Types the text into the window that has the keyboard focus, key by key.
bool keyType(const QString &text);
// One key (an X key name: "Return", "Escape", "Tab", "ctrl+a").
bool keyPress(const QString &key);
bool haveXdotool();
// Under the sanitizer, keeps the GL drivers this process has loaded from being unloaded when the
// application closes its display, so that the few bytes Mesa keeps for the process are named in
// the leak report and passed over (tests/sanitizer/lsan.supp). Call it before the application goes.
void keepGlDriversLoaded();
// Takes the system move and resize (_NET_WM_MOVERESIZE) out of the features the window manager
// announces, as on a platform that offers neither; call it before the application object exists.
// False with a reason when xprop is missing or the list cannot be rewritten.
bool withoutSystemMoveResize(QString &error);
// Where the X server has the window on the screen and its size, whatever the program believes
// (xdotool getwindowgeometry); empty when it cannot be read.
QRect serverGeometry(quint64 window);
// A widget's rectangle on the screen as the X server has it: its window's place there (not what
// the program believes of it) and the widget's place inside the window; empty when it cannot be
// read. W is a QWidget (this library does not link the widgets).
template <typename W> QRect serverRect(const W *w)
{
    const QRect window = serverGeometry(w->window()->winId());
    if (window.isEmpty())
        return {};
    return QRect(window.topLeft() + w->mapTo(w->window(), QPoint(0, 0)), w->size());
}
// "x,y wxh", for a test's failure message.
QString describeRect(const QRect &r);
// The window the window manager has made the active one (_NET_ACTIVE_WINDOW): it has placed,
// shown and focused it. 0 when it cannot be read.
quint64 activeWindow();
// The client windows the window manager manages, bottom to top (_NET_CLIENT_LIST_STACKING);
// empty when it cannot be read.
QList<quint64> stackingOrder();

} // namespace hv::test

// main() of a test that needs real windows: the test skips (CTest's skip code 77) with a message
// when Xvfb or openbox cannot be had.
#define HV_X11_TEST_MAIN(TestObject) HV_X11_TEST_MAIN_PREPARED(TestObject, [](QString &) { return true; })
// The same with a preparation of the session (such as withoutSystemMoveResize) before the
// application object exists; the test skips when it fails.
#define HV_X11_TEST_MAIN_PREPARED(TestObject, prepare)                                                       \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        hv::test::XSession session;                                                                          \
        if (!session.start()) {                                                                              \
            std::printf("SKIP: %s\n", qPrintable(session.error()));                                          \
            return 77;                                                                                       \
        }                                                                                                    \
        if (QString reason; !(prepare)(reason)) {                                                            \
            std::printf("SKIP: %s\n", qPrintable(reason));                                                   \
            return 77;                                                                                       \
        }                                                                                                    \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                   \
        QApplication app(argc, argv);                                                                        \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        const int failures = QTest::qExec(&tc, argc, argv);                                                  \
        hv::test::keepGlDriversLoaded();                                                                     \
        return failures;                                                                                     \
    }
