#pragma once
// One probe: does the host at `address` answer an ICMP echo request? A worker thread that
// reports back on the thread of its callback object and is released by its owner.

#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace hv::monitor {

class IcmpHandle;
class IcmpLayer;
class TPingThread;

using PingCallback = std::function<void(TPingThread *probe, int index, bool answered)>;

// Thousands of probe threads each taking a malloc arena would reserve gigabytes of address
// space. Best called at program start, before other threads; the first probe calls it otherwise.
void limitMallocArenas();

class TPingThread final : public QThread {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    // A probe needs under 9 KiB of stack, its thread's TLS included. Up to 20 KiB glibc hands a
    // finished thread's stack back to its cache without madvise(), which would cost a TLB flush on
    // every processor per probe.
    static constexpr uint StackSize = 20 * 1024;

    // Starts the thread at once. The callback runs on callbackObject's thread (on the thread that
    // creates the probe when callbackObject is null) while the worker waits for it; nothing is
    // called when callback is empty or callbackObject is gone by then. Release the probe by
    // deleting it, normally once QThread::finished has arrived; deleting it earlier ends its
    // requests at once and drops the callback. Do not wait() for a probe whose callback has
    // not run on the thread that must run it.
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index,
                IcmpLayer &icmp, int timeoutMs = DefaultTimeoutMs);
    TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index);
    ~TPingThread() override;

    const QString &address() const { return FAddress; }
    int index() const { return FIndex; }
    bool answered() const { return FAnswered; }

protected:
    void run() override; // Execute
    bool event(QEvent *event) override;

private:
    enum class Delivery { None, Posted, Running, Done, Dropped };

    void startWorker();
    bool publishHandle(IcmpHandle *handle);
    void deliverResult();
    void runCallback();

    QString FAddress;
    int FIndex;
    bool FAnswered = false;
    PingCallback FCallback;
    QPointer<QObject> FCallbackObject;
    bool FHasCallbackObject;
    IcmpLayer &FIcmp;
    int FTimeoutMs;

    // Between the worker, the thread that runs the callback and the destructor.
    std::mutex FLock;
    std::condition_variable FDelivered;
    Delivery FDelivery = Delivery::None;
    bool FReleased = false;
    IcmpHandle *FHandle = nullptr;
    bool *FAlive = nullptr; // set while the callback runs, cleared when it deletes the probe
};

} // namespace hv::monitor
