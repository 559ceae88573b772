#pragma once
// One probe: does the host at `address` answer an ICMP echo request? A worker thread that
// reports back on the thread of its callback object and is released by its owner.

#include <QPointer>
#include <QThread>

#include <functional>

namespace hv::monitor {

class IcmpLayer;
class TPingThread;

using PingCallback = std::function<void(TPingThread *probe, int index, bool answered)>;

class TPingThread final : public QThread {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;

    // Starts the thread at once. The callback runs on callbackObject's thread while the worker
    // waits for it; nothing is called when callback is empty or callbackObject is gone.
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index,
                IcmpLayer &icmp, int timeoutMs = DefaultTimeoutMs);
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index);
    ~TPingThread() override;

    const QString &address() const { return FAddress; }
    int index() const { return FIndex; }
    bool answered() const { return FAnswered; }

protected:
    void run() override; // Execute

private:
    QString FAddress;
    int FIndex;
    bool FAnswered = false;
    PingCallback FCallback;
    QPointer<QObject> FCallbackObject;
    IcmpLayer &FIcmp;
    int FTimeoutMs;
};

} // namespace hv::monitor
