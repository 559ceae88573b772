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
#include <utility>

namespace hv {
namespace {

const QByteArray ActivateRequest = "activate\n";
const QByteArray CheckRequest = "check";
const QByteArray ScheduledWord = "scheduled";
const QByteArray ActivatedAnswer = "activated";
const QByteArray BusyAnswer = "busy";
const QByteArray AcceptedLine = "accepted";
const QByteArray WorkingLine = "wait";
const QByteArray AnswerPrefix = "result ";
constexpr int RetryPauseMs = 50;
constexpr int BusyPauseMs = 100;
constexpr int RequestMaxBytes = 256;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// One line from a blocking socket, without its line end; empty when none came within `waitMs`.
QByteArray readLine(QLocalSocket &peer, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (!peer.canReadLine()) {
        const qint64 left = deadline.remainingTime();
        if (peer.state() != QLocalSocket::ConnectedState || left <= 0)
            return {};
        peer.waitForReadyRead(int(left));
    }
    return peer.readLine().trimmed();
}

} // namespace

TSingleInstance::TSingleInstance(const QString &folder, int answerWaitMs, QObject *parent, int busyWaitMs)
    : QObject(parent), FFolder(folder), FAnswerWaitMs(answerWaitMs), FBusyWaitMs(busyWaitMs)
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

TSingleInstance::Lock TSingleInstance::takeLock()
{
    FHeldElsewhere = false;
    if (FFolder.isEmpty()) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: 실행 폴더를 정할 수 없습니다. "
                                  "XDG_RUNTIME_DIR와 HOME 환경 변수가 모두 없고 사용자의 홈 폴더도 "
                                  "알 수 없습니다.");
        return Lock::Failed;
    }
    if (!files::isPrivateFolder(FFolder)) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1 폴더를 사용자 전용 실행 폴더로 "
                                  "쓸 수 없습니다 (없거나, 만들 수 없거나, 다른 사용자도 들어갈 수 "
                                  "있습니다).")
                       .arg(QDir::toNativeSeparators(FFolder));
        return Lock::Failed;
    }
    FLock =
        ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FLock < 0) {
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1: %2").arg(lockPath(), systemError());
        return Lock::Failed;
    }
    if (::flock(FLock, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        FMessage = QStringLiteral("핑살피미를 시작할 수 없습니다: %1: %2").arg(lockPath(), systemError());
        ::close(FLock);
        FLock = -1;
        FHeldElsewhere = taken;
        return taken ? Lock::HeldElsewhere : Lock::Failed;
    }
    return Lock::Taken;
}

bool TSingleInstance::acquireQuietly()
{
    return takeLock() == Lock::Taken && listen();
}

bool TSingleInstance::acquire()
{
    // A command-line check that holds the lock ends soon: the window starts after it.
    const QDeadlineTimer busyDeadline(FBusyWaitMs);
    for (;;) {
        switch (takeLock()) {
        case Lock::Taken:
            return listen();
        case Lock::Failed:
            return false;
        case Lock::HeldElsewhere:
            break;
        }
        const QByteArray answer = askRunningInstance();
        if (answer != BusyAnswer) {
            FRaised = !answer.isEmpty();
            FMessage = FRaised
                           ? QStringLiteral("핑살피미가 이미 실행 중입니다. 실행 중인 창을 앞으로 가져왔습니다.")
                           : QStringLiteral("핑살피미가 이미 실행 중이지만 응답하지 않습니다.");
            return false;
        }
        if (busyDeadline.hasExpired()) {
            FMessage = QStringLiteral("명령줄 검사가 끝나지 않아 핑살피미를 시작할 수 없습니다.");
            return false;
        }
        QThread::msleep(BusyPauseMs);
    }
}

bool TSingleInstance::listen()
{
    // Holding the lock, any socket file is a crashed run's.
    QLocalServer::removeServer(socketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(socketPath())) {
        // Still the only instance; it only cannot be reached by a second start.
        FServer->deleteLater();
        FServer = nullptr;
        return true;
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = FServer->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->property("hvServed").toBool())
                    return;
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > RequestMaxBytes)
                        peer->disconnectFromServer();
                    return;
                }
                peer->setProperty("hvServed", true);
                serve(peer, peer->readLine().trimmed());
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

void TSingleInstance::serve(QLocalSocket *peer, const QByteArray &request)
{
    if (request == ActivateRequest.trimmed()) {
        // A command-line run has no window to show; the start waits for it to end.
        peer->write(FBusy ? BusyAnswer + '\n' : ActivatedAnswer + '\n');
        peer->flush();
        if (!FBusy)
            emit activationRequested();
        return;
    }
    const QList<QByteArray> words = request.split(' ');
    if (words.value(0) != CheckRequest) {
        peer->disconnectFromServer();
        return;
    }
    const bool scheduled = words.value(1) == ScheduledWord;
    sendAccepted(peer);
    if (FCheckHandler)
        FCheckHandler(peer, scheduled);
    else
        FPendingChecks.append({peer, scheduled});
}

void TSingleInstance::setCheckHandler(CheckHandler handler)
{
    FCheckHandler = std::move(handler);
    const QList<TPending> pending = std::exchange(FPendingChecks, {});
    for (const TPending &p : pending)
        if (p.peer && FCheckHandler)
            FCheckHandler(p.peer, p.scheduled);
}

QByteArray TSingleInstance::askRunningInstance()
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
            QByteArray answer = readLine(peer, RetryPauseMs * 10);
            peer.disconnectFromServer();
            // A holder that reads the request and says nothing has come to the front too.
            return answer.isEmpty() ? ActivatedAnswer : answer;
        }
        QThread::msleep(RetryPauseMs);
    } while (!deadline.hasExpired());
    return {};
}

bool TSingleInstance::requestCheck(bool scheduled, QByteArray &answer, QString *error, int silenceMs) const
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QLocalSocket peer;
    const QDeadlineTimer connectDeadline(FAnswerWaitMs);
    for (;;) {
        peer.connectToServer(socketPath());
        if (peer.waitForConnected(RetryPauseMs))
            break;
        if (connectDeadline.hasExpired())
            return fail(QStringLiteral("실행 중인 핑살피미에 연결할 수 없습니다."));
        QThread::msleep(RetryPauseMs);
    }
    peer.write(scheduled ? CheckRequest + ' ' + ScheduledWord + '\n' : CheckRequest + '\n');
    peer.waitForBytesWritten(RetryPauseMs * 10);
    if (readLine(peer, FAnswerWaitMs) != AcceptedLine)
        return fail(QStringLiteral("실행 중인 핑살피미가 검사 요청을 받지 않습니다."));
    for (;;) {
        const QByteArray line = readLine(peer, silenceMs);
        if (line.isEmpty())
            return fail(peer.state() == QLocalSocket::ConnectedState
                            ? QStringLiteral("실행 중인 핑살피미가 응답하지 않습니다.")
                            : QStringLiteral("실행 중인 핑살피미가 검사를 마치지 않고 연결을 끊었습니다."));
        if (line.startsWith(AnswerPrefix)) {
            answer = line.mid(AnswerPrefix.size());
            return true;
        }
    }
}

void TSingleInstance::sendAccepted(QLocalSocket *peer)
{
    peer->write(AcceptedLine + '\n');
    peer->flush();
}

void TSingleInstance::sendWorking(QLocalSocket *peer)
{
    peer->write(WorkingLine + '\n');
    peer->flush();
}

void TSingleInstance::sendAnswer(QLocalSocket *peer, const QByteArray &answer)
{
    QByteArray line = AnswerPrefix + answer;
    line.replace('\n', ' ');
    peer->write(line + '\n');
    peer->flush();
    peer->disconnectFromServer();
}

} // namespace hv
