#include "monitor/deadlinetimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace hv::monitor {

TDeadlineTimer::TDeadlineTimer(QObject *parent) : QObject(parent)
{
    FFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FFd >= 0) {
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] {
            // Arming the descriptor again resets it: a handler that starts the next deadline
            // spares the read of this expiry. The wake-up may also be stale, from an expiry
            // that a stop or a new deadline has reset since.
            if (FActive && nowNs() < FDueNs)
                return;
            fire();
            if (!FActive) {
                const itimerspec off{};
                timerfd_settime(FFd, 0, &off, nullptr);
            }
        });
    }
    FFallback.setSingleShot(true);
    FFallback.setTimerType(Qt::PreciseTimer);
    connect(&FFallback, &QTimer::timeout, this, &TDeadlineTimer::fire);
}

TDeadlineTimer::~TDeadlineTimer()
{
    delete FNotifier;
    if (FFd >= 0)
        ::close(FFd);
}

qint64 TDeadlineTimer::nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void TDeadlineTimer::startAt(qint64 monotonicNs)
{
    FActive = true;
    FDueNs = monotonicNs;
    if (FFd >= 0) {
        // An absolute time already past (or zero) would disarm the descriptor: ask for the next
        // nanosecond instead, which fires at once.
        const qint64 at = std::max(monotonicNs, qint64(1));
        itimerspec when{};
        when.it_value.tv_sec = at / 1000000000;
        when.it_value.tv_nsec = at % 1000000000;
        if (timerfd_settime(FFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
            return;
    }
    const qint64 remainingNs = monotonicNs - nowNs();
    FFallback.start(static_cast<int>(std::max<qint64>(0, (remainingNs + 999999) / 1000000)));
}

void TDeadlineTimer::stop()
{
    if (!FActive) // never armed, stopped, or fired: a fired one-shot is disarmed already
        return;
    FActive = false;
    FFallback.stop();
    if (FFd >= 0) {
        itimerspec off{};
        timerfd_settime(FFd, 0, &off, nullptr);
    }
}

void TDeadlineTimer::fire()
{
    if (!FActive)
        return;
    FActive = false;
    emit timeout();
}

} // namespace hv::monitor
