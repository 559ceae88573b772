#include "mockserver.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace hv::test {

namespace {

// An unreadable file gives an empty array, which start() then notices as an empty chain or a null
// key.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Parses one complete request from the front of `buffer`; false while it is incomplete.
bool takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    // The buffer stays untouched until head and body are both there, so the caller can append more
    // bytes and try again from the start.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line; the trimming below removes
    // it.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request = RecordedRequest();
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // "/a?x=1" is split into path "/a" and query "x=1". Routes match on the path alone.
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are dropped. Names are lowered so lookups need one
        // spelling; a repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Without the header this is 0, and the request counts as complete right after its head.
    const qint64 length = request.headers.value("content-length").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    // With the blank line found at 60 and a length of 10, the body starts at 64 and 74 bytes are
    // needed.
    if (buffer.size() - bodyStart < length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return true;
}

// Takes TLS and plain connections on one port: a connection that opens with a TLS handshake
// record is encrypted, any other stays plain.
class DualServer final : public QTcpServer {
public:
    DualServer(const QSslConfiguration &tls, std::function<void(QTcpSocket *)> ready)
        : FTls(tls), FReady(std::move(ready))
    {
    }

protected:
    // Sockets are not put into the server's pending queue; they are handed over through FReady,
    // once their kind is known and any handshake is done.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(FTls);
        // The handler has to disconnect itself, but its connection exists only after connect()
        // returns, hence the shared holder filled in afterwards.
        auto decide = std::make_shared<QMetaObject::Connection>();
        *decide = connect(socket, &QTcpSocket::readyRead, this, [this, socket, decide] {
            char first = 0;
            // Peeking leaves the byte in the socket, since the handshake or the request parser
            // still has to read it.
            if (socket->peek(&first, 1) != 1)
                return;
            // The choice is made once; later data belongs to the handshake or to serve().
            disconnect(*decide);
            if (first == 0x16) {
                // Connected before the handshake starts. If the handshake fails, FReady is not
                // called and no request is recorded.
                connect(socket, &QSslSocket::encrypted, this, [this, socket] { FReady(socket); });
                socket->startServerEncryption();
            } else {
                FReady(socket);
            }
        });
    }

private:
    QSslConfiguration FTls;
    std::function<void(QTcpSocket *)> FReady;
};

} // namespace

QString RecordedRequest::queryValue(const QString &key) const
{
    // Form-style "+" is left alone; the program encodes blanks as %20.
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

MockReply MockReply::ok(const QByteArray &body, const QByteArray &contentType)
{
    MockReply reply;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

MockReply MockReply::json(const QByteArray &body)
{
    return ok(body, "application/json; charset=utf-8");
}

MockReply MockReply::error(int status)
{
    MockReply reply;
    reply.status = status;
    reply.body = reasonPhrase(status);
    return reply;
}

MockReply MockReply::hang()
{
    MockReply reply;
    reply.never = true;
    return reply;
}

MockReply MockReply::huge(qint64 bytes)
{
    MockReply reply;
    reply.hugeBytes = bytes;
    return reply;
}

MockServer::MockServer(QObject *parent) : QObject(parent) {}

MockServer::~MockServer() = default;

QString MockServer::caCertificatePath()
{
    return QStringLiteral(HV_MOCK_CERTS "/ca.pem");
}

QString MockServer::otherCaCertificatePath()
{
    return QStringLiteral(HV_MOCK_CERTS "/other-ca.pem");
}

bool MockServer::start(bool plainToo)
{
    FPlainToo = plainToo;
    return listen(0);
}

bool MockServer::resume()
{
    return FServer || listen(FPort);
}

void MockServer::stop()
{
    // The open connections are the listening server's children and go with it.
    FServer.reset();
}

void MockServer::clearTrouble()
{
    Stalled = false;
    SlowMs = 0;
    RedirectTo.clear();
    resume();
}

bool MockServer::listen(quint16 port)
{
    const bool plainToo = FPlainToo;
    const QList<QSslCertificate> chain =
        QSslCertificate::fromData(readWhole(QStringLiteral(HV_MOCK_CERTS "/server.pem")), QSsl::Pem);
    const QSslKey key(readWhole(QStringLiteral(HV_MOCK_CERTS "/server.key")), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients do not present certificates

    std::unique_ptr<QTcpServer> server;
    if (plainToo) {
        server = std::make_unique<DualServer>(tls, [this](QTcpSocket *socket) { serve(socket); });
    } else {
        auto tlsServer = std::make_unique<QSslServer>();
        tlsServer->setSslConfiguration(tls);
        server = std::move(tlsServer);
    }
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, &MockServer::accept);
    if (!server->listen(QHostAddress(FAddress), port))
        return false;
    FServer = std::move(server);
    FPort = FServer->serverPort();
    return true;
}

quint16 MockServer::port() const
{
    return FPort;
}

QString MockServer::baseUrl() const
{
    return QStringLiteral("https://%1:%2").arg(FAddress).arg(port());
}

QString MockServer::plainBaseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(FAddress).arg(port());
}

QString MockServer::hostAndPort() const
{
    return QStringLiteral("%1:%2").arg(FAddress).arg(port());
}

void MockServer::route(const QString &path, const MockReply &reply)
{
    // The reply is copied into the handler and returned unchanged for each request. Setting a path
    // again replaces its earlier handler.
    FRoutes.insert(path, [reply](const RecordedRequest &) { return reply; });
}

void MockServer::route(const QString &path, Handler handler)
{
    FRoutes.insert(path, std::move(handler));
}

void MockServer::setFallback(Handler handler)
{
    FFallback = std::move(handler);
}

QList<RecordedRequest> MockServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : FRequests)
        if (request.path == path)
            found.append(request);
    return found;
}

void MockServer::accept()
{
    // One signal may find several connections queued, so the queue is emptied.
    while (QTcpSocket *socket = FServer->nextPendingConnection())
        serve(socket);
}

void MockServer::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the reader below, so a request arriving in pieces adds up across calls and the
    // buffer lives as long as the connection needs it.
    auto buffer = std::make_shared<QByteArray>();
    auto read = [this, socket, buffer] {
        buffer->append(socket->readAll());
        RecordedRequest request;
        // One request per connection: every answer closes it.
        if (takeRequest(*buffer, request)) {
            // Stops reading after the first request, so further bytes on this socket cannot
            // trigger a second answer.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            FRequests.append(request);
            answer(socket, request);
        }
    };
    connect(socket, &QTcpSocket::readyRead, this, read);
    // Data that arrived before the connect above will not be signalled again. That is the usual
    // case for a plain connection, whose first bytes were already announced when its kind was
    // decided.
    if (socket->bytesAvailable() > 0)
        read();
}

void MockServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    if (Stalled)
        return; // taken in, never answered
    const auto route = FRoutes.constFind(request.path);
    MockReply reply;
    if (!RedirectTo.isEmpty()) {
        reply.status = 302;
        reply.headers.append({"Location", RedirectTo.toUtf8()});
    } else {
        reply = route != FRoutes.constEnd() ? (*route)(request)
                : FFallback                 ? FFallback(request)
                                            : MockReply::error(404);
    }
    reply.delayMs += SlowMs;
    if (reply.never)
        return; // the client gives up; the socket goes with its connection or the server
    if (reply.delayMs > 0) {
        // The socket as context: nothing is sent once the client has gone.
        QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { send(socket, reply); });
        return;
    }
    send(socket, reply);
}

void MockServer::send(QTcpSocket *socket, const MockReply &reply)
{
    const QByteArray body = reply.hugeBytes > 0 ? QByteArray(reply.hugeBytes, 'x') : reply.body;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (reply.trickleMs > 0 && !body.isEmpty()) {
        // A slow server that keeps sending: one piece per tick until the body is out.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QPointer<QTcpSocket> alive(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [alive, timer, sent, body, pieces = reply.trickleBytes] {
            if (!alive)
                return;
            alive->write(body.mid(*sent, pieces));
            *sent += pieces;
            if (*sent >= body.size()) {
                timer->stop();
                alive->disconnectFromHost();
            }
        });
        timer->start(reply.trickleMs);
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}

} // namespace hv::test
