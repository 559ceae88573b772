#include "monitor/pingthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QThread>

namespace hv::monitor {

namespace {

QEvent::Type resultEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class ResultEvent final : public QEvent {
public:
    explicit ResultEvent(bool answered) : QEvent(resultEventType()), answered(answered) {}
    const bool answered;
};

} // namespace

TPingThread::TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index,
                         IcmpLayer &icmp, int timeoutMs, qint64 sendAtNs)
    : FAddress(address), FIndex(index), FHasCallbackObject(callbackObject != nullptr),
      FCallback(std::move(callback)), FCallbackObject(callbackObject), FIcmp(icmp)
{
    // The result arrives as an event to this object, which therefore lives where the callback
    // must run; the probe stays valid until its owner deletes it, unlike the callback object.
    if (callbackObject && callbackObject->thread() != thread())
        moveToThread(callbackObject->thread());
    FTicket = FIcmp.startProbeAt(parseIPv4(FAddress), timeoutMs, Attempts, this, sendAtNs);
    if (FTicket == 0) // the layer cannot run probes: no answer, told like any other result
        postResult(false);
}

TPingThread::TPingThread(const QString &address, PingCallback callback, QObject *callbackObject, int index)
    : TPingThread(address, std::move(callback), callbackObject, index, systemIcmp())
{
}

TPingThread::~TPingThread()
{
    // After this no result can be posted; one posted already goes with the object. A finished
    // probe's ticket is unknown to the layer by now.
    if (FTicket)
        FIcmp.cancelProbe(FTicket);
    if (FAlive)
        *FAlive = false;
}

void TPingThread::echoFinished(bool answered)
{
    if (thread() == QThread::currentThread()) // the layer's event loop runs where we live
        deliver(answered);
    else
        postResult(answered);
}

void TPingThread::postResult(bool answered)
{
    QCoreApplication::postEvent(this, new ResultEvent(answered));
}

void TPingThread::customEvent(QEvent *event)
{
    if (event->type() == resultEventType())
        deliver(static_cast<ResultEvent *>(event)->answered);
}

void TPingThread::deliver(bool answered)
{
    FAnswered = answered;
    bool alive = true;
    FAlive = &alive;
    const auto done = qScopeGuard([this, &alive] {
        if (!alive) // the callback deleted the probe
            return;
        FFinished.store(true, std::memory_order_release);
        FAlive = nullptr;
        emit finished();
    });
    if (FCallback && (!FHasCallbackObject || FCallbackObject))
        FCallback(this, FIndex, FAnswered);
}

} // namespace hv::monitor
