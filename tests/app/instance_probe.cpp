// A stand-in program for the single-instance test, run with the runtime folder and the answer
// wait: "primary" and waits to be activated (or, with "stay", to be killed), or prints what a
// second start says and ends. With "busy" it holds the lock as a command-line check does, for the
// milliseconds given next, and ends.
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(3) == QStringLiteral("busy")) {
        hv::TSingleInstance busy(app.arguments().value(1));
        if (!busy.acquireQuietly())
            return 1;
        busy.setBusy(true);
        std::printf("busy\n");
        std::fflush(stdout);
        QObject::connect(&busy, &hv::TSingleInstance::activationRequested, &app, [] { std::printf("activated\n"); });
        QTimer::singleShot(app.arguments().value(4).toInt(), &app, [] { QCoreApplication::exit(0); });
        return app.exec();
    }
    hv::TSingleInstance instance(app.arguments().value(1),
                                 app.arguments().value(2, QStringLiteral("3000")).toInt());
    if (!instance.acquire()) {
        std::printf("%s\n", instance.message().toUtf8().constData());
        return instance.broughtToFront() ? 0 : 1;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    const bool stay = app.arguments().value(3) == QStringLiteral("stay");
    QObject::connect(&instance, &hv::TSingleInstance::activationRequested, &app, [stay] {
        std::printf("activated\n");
        std::fflush(stdout);
        if (!stay)
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
