// Program entry: one instance per user session, settings, splash, then the main window.
#include "app/data.h"
#include "app/hintwindow.h"
#include "app/main.h"
#include "app/services.h"
#include "app/singleinstance.h"
#include "app/splash.h"
#include "app/translations.h"
#include "app/uiutils.h"
#include "monitor/icmp.h"
#include "monitor/pingthread.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

int main(int argc, char **argv)
{
    // Thousands of probe threads run at once during a check: keep each one small.
    hv::monitor::limitMallocArenas();
    hv::monitor::raiseOpenFileLimit();

    QApplication app(argc, argv);
    hv::InstallQtTranslations();
    const QString folder = QCoreApplication::applicationDirPath();
    QDir::setCurrent(folder);

    hv::TSingleInstance instance;
    if (!instance.acquire())
        return 0; // the running instance has been asked to come to the front

    hv::LoadServices(folder);
    hv::LoadSettings(folder, hv::Settings());
    // The task-bar name. The display name stays empty: Qt would append it to every caption.
    QApplication::setApplicationName(QStringLiteral("핑살피미"));
    QApplication::setApplicationDisplayName(QString());
    hv::MapWindowsFonts();
    hv::InstallHintWindow();

    hv::ShowSplash();

    hv::TMainContext context;
    context.ProgramFolder = folder;
    context.icmp = &hv::monitor::systemIcmp();
    context.openWithShell = [](const QString &file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    // Queued: a settings file that cannot be used ends the program from the first show, before
    // the event loop runs, where exit() alone would do nothing.
    context.quitApplication = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    hv::TFrmMain main(context);
    QObject::connect(&instance, &hv::TSingleInstance::activationRequested, &main, [&main] {
        if (main.isMinimized())
            main.showMaximized();
        main.raise();
        main.activateWindow();
    });
    main.showMaximized();
    return app.exec();
}
