#include "monitor/pingthread.h"

#include "monitor/icmp.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QTimer>

#include <cxxabi.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>

namespace hv::monitor {

namespace {

// Probe threads allocate a few small blocks each; two arenas keep them from queueing on one
// lock without reserving 64 MiB of address space per thread.
constexpr int MallocArenas = 2;
// A probe whose thread could not be created (thread or memory limit) tries again this late.
constexpr int StartRetryMs = 100;
// How often a worker waiting for its callback looks for requestInterruption(): soon at first,
// then less often, so thousands of results held up by a busy GUI thread cost little.
constexpr auto FirstInterruptionPoll = std::chrono::milliseconds(50);
constexpr auto LastInterruptionPoll = std::chrono::milliseconds(1600);

QEvent::Type deliveryEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A probe's thread runs no event loop. Qt would otherwise give every thread its own dispatcher,
// with an eventfd and glib's per-thread memory: one descriptor and tens of KiB per probe.
class NoEventDispatcher final : public QAbstractEventDispatcher {
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier *) override {}
    void unregisterSocketNotifier(QSocketNotifier *) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject *) override { return false; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

} // namespace

void limitMallocArenas()
{
    ::mallopt(M_ARENA_MAX, MallocArenas);
}

TPingThread::TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index,
                         IcmpLayer &icmp, int timeoutMs)
    : FAddress(address), FIndex(index), FCallback(std::move(callback)), FCallbackObject(callbackObject),
      FHasCallbackObject(callbackObject != nullptr), FIcmp(icmp), FTimeoutMs(timeoutMs)
{
    // In case the program did not limit them before its first probe.
    [[maybe_unused]] static const bool arenasLimited = (limitMallocArenas(), true);
    // The result is handed over as an event to this object, which therefore lives where the
    // callback must run; the probe stays valid until its owner deletes it, unlike the callback object.
    if (callbackObject && callbackObject->thread() != thread())
        moveToThread(callbackObject->thread());
    setStackSize(StackSize);
    setEventDispatcher(new NoEventDispatcher);
    startWorker();
}

TPingThread::TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index)
    : TPingThread(address, std::move(callback), callbackObject, index, systemIcmp())
{
}

TPingThread::~TPingThread()
{
    {
        std::unique_lock lock(FLock);
        FReleased = true;
        if (FHandle)
            FHandle->abort();
        // A callback running on another thread still uses this probe.
        if (FDelivery == Delivery::Running && QThread::currentThread() != thread())
            FDelivered.wait(lock, [this] { return FDelivery == Delivery::Done; });
        if (FDelivery != Delivery::Done)
            FDelivery = Delivery::Dropped;
    }
    FDelivered.notify_all();
    wait();
    if (FAlive)
        *FAlive = false;
}

void TPingThread::startWorker()
{
    start();
    if (!isRunning() && !isFinished())
        QTimer::singleShot(StartRetryMs, this, &TPingThread::startWorker);
}

bool TPingThread::publishHandle(IcmpHandle *handle)
{
    std::lock_guard lock(FLock);
    FHandle = handle;
    return !FReleased;
}

void TPingThread::run()
{
    bool answered = false;
    try {
        if (std::unique_ptr<IcmpHandle> handle = FIcmp.createHandle()) {
            if (publishHandle(handle.get())) {
                const quint32 address = parseIPv4(FAddress);
                answered = handle->sendEcho(address, FTimeoutMs) || handle->sendEcho(address, FTimeoutMs);
            }
            publishHandle(nullptr);
        }
    } catch (const abi::__forced_unwind &) {
        throw; // thread cancellation must go on
    } catch (...) {
        publishHandle(nullptr);
        answered = false;
    }
    FAnswered = answered;
    deliverResult();
}

void TPingThread::deliverResult()
{
    if (!FCallback)
        return;
    if (thread() == QThread::currentThread()) { // nobody else could run it
        runCallback();
        return;
    }
    {
        std::lock_guard lock(FLock);
        if (FReleased)
            return;
        FDelivery = Delivery::Posted;
    }
    QCoreApplication::postEvent(this, new QEvent(deliveryEvent()));
    std::unique_lock lock(FLock);
    for (auto poll = FirstInterruptionPoll;; poll = std::min(2 * poll, LastInterruptionPoll)) {
        if (FDelivery == Delivery::Done || FDelivery == Delivery::Dropped)
            return;
        // An owner that asks the probe to stop and waits for it must not wait for us.
        if (FDelivery == Delivery::Posted && isInterruptionRequested()) {
            FDelivery = Delivery::Dropped;
            return;
        }
        FDelivered.wait_for(lock, poll);
    }
}

bool TPingThread::event(QEvent *event)
{
    if (event->type() != deliveryEvent())
        return QThread::event(event);
    {
        std::lock_guard lock(FLock);
        if (FDelivery != Delivery::Posted)
            return true;
        FDelivery = Delivery::Running;
    }
    bool alive = true;
    FAlive = &alive;
    const auto done = qScopeGuard([this, &alive] {
        if (!alive) // the callback deleted the probe
            return;
        FAlive = nullptr;
        {
            std::lock_guard lock(FLock);
            FDelivery = Delivery::Done;
        }
        FDelivered.notify_all();
    });
    runCallback();
    return true;
}

void TPingThread::runCallback()
{
    if (FHasCallbackObject && !FCallbackObject)
        return;
    FCallback(this, FIndex, FAnswered);
}

} // namespace hv::monitor
