// Program entry: one instance per user session, settings, splash, then the main window.
#include "addressbook/data.h"
#include "app/data.h"
#include "app/fileio.h"
#include "app/hintwindow.h"
#include "app/services.h"
#include "app/singleinstance.h"
#include "app/splash.h"
#include "app/translations.h"
#include "app/uiutils.h"
#include "monitor/dayfiles.h"
#include "monitor/icmp.h"
#include "providers/browser.h"
#include "providers/sessions.h"
#include "shell/main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    // The web engine of the message pages shares its drawing contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    hv::InstallQtTranslations();
    const QString folder = QCoreApplication::applicationDirPath();
    QDir::setCurrent(folder);

    hv::TSingleInstance instance;
    if (!instance.acquire()) {
        // Said on the terminal, so that a start from a script never ends without a word.
        std::fprintf(instance.broughtToFront() ? stdout : stderr, "%s\n", qPrintable(instance.message()));
        return instance.broughtToFront() ? 0 : 1;
    }
    // Only the running instance may take away temporary files that a killed run left behind.
    for (const QString &data :
         {folder, hv::monitor::MonitorFolder(folder), hv::addressbook::BeesFolder(folder),
          QDir(folder).filePath(QStringLiteral("smsout"))})
        hv::files::removeStaleTemporaries(data);

    hv::LoadServices(folder);
    // The web engine starts only once a page is needed: the monitor alone never starts it.
    hv::providers::TProviderSessions sessions(&hv::browser::DeferredHost());
    hv::providers::SetSharedSessions(&sessions);
    QString settingsError;
    if (!hv::LoadSettings(folder, hv::Settings(), &sessions, &settingsError)) // the first show reports it too
        std::fprintf(stderr, "%s\n", qPrintable(settingsError));
    // The task-bar name. The display name stays empty: Qt would append it to every caption.
    QApplication::setApplicationName(QStringLiteral("핑살피미"));
    QApplication::setApplicationDisplayName(QString());
    hv::MapWindowsFonts();
    hv::InstallHintWindow();

    hv::ShowSplash();

    hv::TMainContext context;
    context.ProgramFolder = folder;
    context.icmp = &hv::monitor::systemIcmp();
    context.browserHost = &hv::browser::DeferredHost();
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
