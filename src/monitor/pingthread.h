#pragma once
// One probe: does the host at `address` answer an ICMP echo request? A small object that hands
// its one or two requests to the process's ICMP layer and reports back on the thread of its
// callback object; released by its owner.

#include "monitor/icmp.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

namespace hv::monitor {

class TPingThread;

using PingCallback = std::function<void(TPingThread *probe, int index, bool answered)>;

class TPingThread final : public QObject, private EchoSink {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    // A silent host gets a second request before the probe gives up.
    static constexpr int Attempts = 2;

    // Sends the first request at once. The callback runs on callbackObject's thread (on the
    // thread that creates the probe when callbackObject is null), always after the constructor
    // has returned, then `finished` is emitted there; nothing is called when callback is empty
    // or callbackObject is gone by then. When the layer cannot run probes the result is "no
    // answer", delivered the same way. Release the probe by deleting it on that thread, normally
    // once `finished` has arrived; deleting it earlier forgets its requests and drops the
    // callback.
    // sendAtNs: when the first request goes out (monotonic clock; 0, or a moment passed: at once).
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index,
                IcmpLayer &icmp, int timeoutMs = DefaultTimeoutMs, qint64 sendAtNs = 0);
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index);
    ~TPingThread() override;

    const QString &address() const { return FAddress; }
    int index() const { return FIndex; }
    bool answered() const { return FAnswered; }
    // The result has been handed over (or dropped) and `finished` emitted.
    bool isFinished() const { return FFinished.load(std::memory_order_acquire); }

signals:
    // The end notification, after the callback, on the callback's thread.
    void finished();

protected:
    void customEvent(QEvent *event) override;

private:
    void echoFinished(bool answered) override; // on the layer's thread
    void postResult(bool answered);
    void deliver(bool answered);

    QString FAddress;
    int FIndex;
    bool FAnswered = false;
    std::atomic<bool> FFinished{false};
    bool FHasCallbackObject;
    PingCallback FCallback;
    QPointer<QObject> FCallbackObject;
    IcmpLayer &FIcmp;
    IcmpLayer::Ticket FTicket = 0;
    bool *FAlive = nullptr; // set while the callback runs, cleared when it deletes the probe
};

} // namespace hv::monitor
