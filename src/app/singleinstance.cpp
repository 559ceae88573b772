#include "app/singleinstance.h"

#include "app/fileio.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv {
namespace {

const QByteArray ActivateRequest = "activate\n";
constexpr int RetryPauseMs = 50;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TSingleInstance::TSingleInstance(const QString &folder, int answerWaitMs, QObject *parent)
    : QObject(parent), FFolder(folder), FAnswerWaitMs(answerWaitMs)
{
}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close(); // removes the socket file, so nothing is left behind
    if (FLock >= 0)
        ::close(FLock);
}

QString TSingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (files::isPrivateFolder(runtime))
        return runtime;
    // Without HOME (a start from cron or a service), the home folder of the account itself.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        if (const passwd *account = ::getpwuid(::getuid()); account && account->pw_dir && *account->pw_dir)
            home = QFile::decodeName(account->pw_dir);
    if (home.isEmpty())
        return QString();
    const QString own = home + QStringLiteral("/.cache/hostvigil");
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0700);
    return own; // acquire() refuses it, naming it, when it could not be made private
}

QString TSingleInstance::lockPath() const
{
    return FFolder + QStringLiteral("/hostvigil.lock");
}

QString TSingleInstance::socketPath() const
{
    return FFolder + QStringLiteral("/hostvigil.socket");
}

bool TSingleInstance::acquire()
{
    if (FFolder.isEmpty()) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: 실행 폴더를 정할 수 없습니다. "
                                  "XDG_RUNTIME_DIR와 HOME 환경 변수가 모두 없고 사용자의 홈 폴더도 "
                                  "알 수 없습니다.");
        return false;
    }
    if (!files::isPrivateFolder(FFolder)) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1 폴더를 사용자 전용 실행 폴더로 "
                                  "쓸 수 없습니다 (없거나, 만들 수 없거나, 다른 사용자도 들어갈 수 "
                                  "있습니다).")
                       .arg(QDir::toNativeSeparators(FFolder));
        return false;
    }
    FLock =
        ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FLock < 0) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1: %2").arg(lockPath(), systemError());
        return false;
    }
    if (::flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1: %2").arg(lockPath(), systemError());
        ::close(FLock);
        FLock = -1;
        if (taken)
            FRaised = askRunningInstance();
        return false;
    }
    // Holding the lock, any socket file is a crashed run's.
    QLocalServer::removeServer(socketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(socketPath())) {
        // Still the only instance; it only cannot be brought to the front by a second start.
        FServer->deleteLater();
        FServer = nullptr;
        return true;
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

bool TSingleInstance::askRunningInstance()
{
    // The running instance listens right after taking the lock; a start at the same moment may
    // have to wait for it a little.
    const QDeadlineTimer deadline(FAnswerWaitMs);
    do {
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        if (peer.waitForConnected(RetryPauseMs)) {
            peer.write(ActivateRequest);
            peer.waitForBytesWritten(RetryPauseMs * 10);
            peer.disconnectFromServer();
            FMessage = QStringLiteral("핑살피미가 이미 실행 중입니다. 실행 중인 창을 앞으로 가져왔습니다.");
            return true;
        }
        QThread::msleep(RetryPauseMs);
    } while (!deadline.hasExpired());
    FMessage = QStringLiteral("핑살피미가 이미 실행 중이지만 응답하지 않습니다.");
    return false;
}

} // namespace hv
