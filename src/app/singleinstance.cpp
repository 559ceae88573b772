#include "app/singleinstance.h"

#include <QLocalSocket>

#include <unistd.h>

namespace hv {
namespace {
const QByteArray ActivateRequest = "activate\n";
constexpr int ConnectTimeoutMs = 1000;
} // namespace

TSingleInstance::TSingleInstance(const QString &name, QObject *parent) : QObject(parent), FName(name) {}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close(); // removes the socket file, so nothing is left behind
}

QString TSingleInstance::defaultName()
{
    return QStringLiteral("hostvigil.exe-%1").arg(getuid());
}

bool TSingleInstance::acquire()
{
    QLocalSocket probe;
    probe.connectToServer(FName);
    if (probe.waitForConnected(ConnectTimeoutMs)) {
        probe.write(ActivateRequest);
        probe.waitForBytesWritten(ConnectTimeoutMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a crashed run is stale and may go.
    QLocalServer::removeServer(FName);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FName)) {
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = FServer->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains("activate"))
                    emit activationRequested();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace hv
