// A stand-in program for the single-instance test: "primary" and waits to be activated, or
// "secondary" and ends at once.
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    hv::TSingleInstance instance(app.arguments().value(1));
    if (!instance.acquire()) {
        std::printf("secondary\n");
        return 0;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QObject::connect(&instance, &hv::TSingleInstance::activationRequested, &app, [] {
        std::printf("activated\n");
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
