// The engine's drawing context is shared with the windows but made only when the engine starts:
// a run that never shows a web page never loads the graphics drivers, and a page shown later still
// draws. In real windows (Xvfb with openbox), where the drivers are real.
#include "providers/browser.h"
#include "xsession.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

constexpr int Wait = 20000;

[[maybe_unused]] bool graphicsDriverLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("_dri.so");
}

} // namespace

class TestEngineSharing : public QObject {
    Q_OBJECT

private slots:
    void contextIsMadeWithTheEngine();
};

void TestEngineSharing::contextIsMadeWithTheEngine()
{
    QVERIFY(QOpenGLContext::globalShareContext());
    QVERIFY(!QOpenGLContext::globalShareContext()->isValid());
#if !defined(__SANITIZE_ADDRESS__) // the X session keeps the driver loaded for the leak check there
    QVERIFY(!graphicsDriverLoaded());
#endif

    hv::browser::TBrowserHost host(5000);
    QVERIFY(QOpenGLContext::globalShareContext()->isValid());
    auto *window = static_cast<hv::browser::TBrowserWindow *>(host.CreateWindow());
    QSignalSpy loaded(window, &hv::providers::IBrowserWindow::DocumentComplete);
    window->Navigate(
        QStringLiteral("data:text/html,<html><body style='background:%23ff0000'></body></html>"));
    window->SetVisible(true);
    QVERIFY(loaded.wait(Wait));
    // The page draws: its red shows in the window.
    QTRY_VERIFY_WITH_TIMEOUT(window->View()->grab().toImage().pixelColor(50, 50) == QColor(Qt::red), Wait);
    window->Quit();
}

int main(int argc, char **argv)
{
    hv::test::XSession session;
    if (!session.start()) {
        std::printf("SKIP: %s\n", qPrintable(session.error()));
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    hv::browser::PrepareEngineSharing();
    QApplication app(argc, argv);
    TestEngineSharing test;
    const int failures = QTest::qExec(&test, argc, argv);
    hv::test::keepGlDriversLoaded();
    return failures;
}

#include "test_enginesharing.moc"
