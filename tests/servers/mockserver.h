#pragma once
// A local HTTPS server for tests: listens on 127.0.0.1 only, with the test certificate of certs/,
// answers each request from a handler (200 with a body, an error status, after a delay, never, or
// with a huge body) and records every request it got.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace hv::test {

struct RecordedRequest {
    QByteArray method;
    QString path;                          // as sent, still percent-encoded
    QString query;                         // as sent, without "?", still percent-encoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // A query value, percent-decoded (UTF-8); empty when missing.
    QString queryValue(const QString &key) const;
};

struct MockReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;      // wait before answering
    bool never = false;   // keep the connection open and never answer
    qint64 hugeBytes = 0; // when > 0: a body of that many bytes instead of `body`
    int trickleMs = 0;    // when > 0: the body in pieces of trickleBytes, one every trickleMs
    int trickleBytes = 4096;

    static MockReply ok(const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    static MockReply json(const QByteArray &body);
    static MockReply error(int status);
    static MockReply hang();
    static MockReply huge(qint64 bytes);
};

class MockServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<MockReply(const RecordedRequest &)>;

    explicit MockServer(QObject *parent = nullptr);
    ~MockServer() override;

    // Listens on 127.0.0.1 on a free port; false when it cannot. With plainToo, the same port
    // also answers plain HTTP (a connection that does not open with a TLS handshake).
    bool start(bool plainToo = false);
    // Another loopback address to listen on (127.0.0.2 stands for a different site); before start.
    void setAddress(const QString &loopbackAddress) { FAddress = loopbackAddress; }
    quint16 port() const;
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    // "http://127.0.0.1:<port>", for a server started with plainToo.
    QString plainBaseUrl() const;
    // "127.0.0.1:<port>"
    QString hostAndPort() const;

    // Answers for an exact path; other paths go to the fallback handler (404 unless set).
    void route(const QString &path, const MockReply &reply);
    void route(const QString &path, Handler handler);
    void setFallback(Handler handler);

    // Switches for a site that fails the way real ones do; clearTrouble() turns them off.
    bool Stalled = false; // every request is taken in and never answered
    int SlowMs = 0;       // every answer comes this much later
    QString RedirectTo;   // every request is answered with a redirect to this address
    void clearTrouble();
    // A stopped server: the port refuses connections and every open one is dropped. resume()
    // listens on the same port again.
    void stop();
    bool resume();
    bool stopped() const { return !FServer; }

    const QList<RecordedRequest> &requests() const { return FRequests; }
    // Only the requests to one path.
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { FRequests.clear(); }

    // The test CA that signed the server's certificate, and an unrelated one.
    static QString caCertificatePath();
    static QString otherCaCertificatePath();

private:
    void accept();
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void send(QTcpSocket *socket, const MockReply &reply);

    bool listen(quint16 port);

    std::unique_ptr<QTcpServer> FServer;
    bool FPlainToo = false;
    quint16 FPort = 0;
    QHash<QString, Handler> FRoutes;
    Handler FFallback;
    QList<RecordedRequest> FRequests;
    QString FAddress = QStringLiteral("127.0.0.1");
};

} // namespace hv::test
