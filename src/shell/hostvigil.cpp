// Program entry: the command line's commands without any window; otherwise one instance per
// user session, settings, splash, then the main window.
#include "addressbook/data.h"
#include "app/clock.h"
#include "app/data.h"
#include "app/fileio.h"
#include "app/hintwindow.h"
#include "app/services.h"
#include "app/singleinstance.h"
#include "app/splash.h"
#include "app/translations.h"
#include "app/uiutils.h"
#include "app/windowposition.h"
#include "monitor/checkrequests.h"
#include "monitor/commandline.h"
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
    // Commands are told apart before anything of the windows or the web engine is made, so that
    // they run where there is no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const hv::monitor::TCommandLine command = hv::monitor::ParseCommandLine(arguments);
    if (command.kind != hv::monitor::TCommandLine::Kind::Window) {
        QCoreApplication app(argc, argv);
        hv::monitor::TCommandContext context;
        context.programFolder = QCoreApplication::applicationDirPath();
        context.runtimeFolder = hv::TSingleInstance::defaultFolder();
        context.clock = &hv::SystemClock::instance();
        context.icmp = &hv::monitor::systemIcmp();
        context.timing.probeTimeoutMs = hv::Services::load(context.programFolder).ProbeTimeoutMs;
        QDir::setCurrent(context.programFolder);
        return hv::monitor::RunCommandLine(command, context);
    }

    // The web engine of the message pages shares its drawing contexts with the windows.
    hv::browser::PrepareEngineSharing();
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().size() > 1) { // left over by the windowing system
        std::fprintf(
            stderr, "hostvigil: %s\n",
            QStringLiteral("알 수 없는 옵션입니다: %1 ('hostvigil --help'로 사용법을 볼 수 있습니다.)")
                .arg(QCoreApplication::arguments().at(1))
                .toUtf8()
                .constData());
        return hv::monitor::ExitUsage;
    }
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
    hv::InstallWindowPositionCheck();

    hv::ShowSplash();

    hv::TMainContext context;
    context.ProgramFolder = folder;
    context.probeTimeoutMs = hv::services().ProbeTimeoutMs;
    context.instance = &instance; // checks asked for from the command line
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
