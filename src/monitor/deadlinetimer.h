#pragma once
// A one-shot timer for an absolute moment of the monotonic clock, in nanoseconds. The check
// starts probe k at check start + k × 10 ms: deadlines that a re-armed millisecond timer would
// miss or drift from, and that no busy wait should chase.

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace hv::monitor {

class TDeadlineTimer final : public QObject {
    Q_OBJECT
public:
    explicit TDeadlineTimer(QObject *parent = nullptr);
    ~TDeadlineTimer() override;

    // CLOCK_MONOTONIC now, in nanoseconds.
    static qint64 nowNs();

    // Fires once at `monotonicNs`; at once when that moment has passed. Replaces an armed one.
    void startAt(qint64 monotonicNs);
    void stop();
    bool isActive() const { return FActive; }

signals:
    void timeout();

private:
    void fire();

    int FFd = -1;
    QSocketNotifier *FNotifier = nullptr;
    QTimer FFallback; // where no timer descriptor can be had
    bool FActive = false;
    qint64 FDueNs = 0;
};

} // namespace hv::monitor
