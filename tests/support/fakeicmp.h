#pragma once
// An ICMP layer that answers without a network: chosen addresses answer, others do not, either
// at once or after a delay; requests can be held back until the test lets them go. Counts every
// request per address. Its own thread hands out the outcomes, as the real layer's does.

#include "monitor/icmp.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace hv::test {

class FakeIcmp final : public hv::monitor::IcmpLayer {
public:
    FakeIcmp() : s(std::make_shared<State>()) {}

    // The addresses that answer (dotted); every other address stays silent.
    void setAnswering(const QStringList &addresses)
    {
        std::lock_guard lock(s->mutex);
        s->answering.clear();
        for (const QString &a : addresses)
            s->answering.insert(hv::monitor::parseIPv4(a));
    }
    void setAnswers(const QString &address, bool answers)
    {
        std::lock_guard lock(s->mutex);
        if (answers)
            s->answering.insert(hv::monitor::parseIPv4(address));
        else
            s->answering.remove(hv::monitor::parseIPv4(address));
    }
    // Every request waits this long before its outcome (never longer than its timeout).
    void setDelayMs(int ms)
    {
        std::lock_guard lock(s->mutex);
        s->delayMs = ms;
    }
    // Unanswered requests wait out their whole timeout, like a silent host.
    void setSilentWaits(bool wait)
    {
        std::lock_guard lock(s->mutex);
        s->silentWaits = wait;
    }
    // While held, requests wait (up to their timeout) until released.
    void setHold(bool hold)
    {
        {
            std::lock_guard lock(s->mutex);
            s->hold = hold;
        }
        s->changed.notify_all();
    }
    // Not permitted: no probe can run, and the reason is the permission hint.
    void setPermitted(bool permitted)
    {
        setUnavailable(permitted ? QString() : hv::monitor::icmpPermissionHint());
    }
    // The layer cannot start for `reason` (empty: it can again).
    void setUnavailable(const QString &reason)
    {
        std::lock_guard lock(s->mutex);
        s->unavailable = reason;
    }

    int requestCount() const
    {
        std::lock_guard lock(s->mutex);
        return s->total;
    }
    int requestCount(const QString &address) const
    {
        std::lock_guard lock(s->mutex);
        return s->perAddress.value(hv::monitor::parseIPv4(address));
    }
    // Requests waiting now for their outcome.
    int waiting() const
    {
        std::lock_guard lock(s->mutex);
        return int(s->pending.size());
    }

    // Waits (at most timeoutMs) until no request waits for its outcome. Outcomes are handed to
    // their sinks under the lock that waiting() takes, so afterwards every result has been
    // delivered or posted to its probe. False when requests still wait at the bound.
    bool waitHandedOut(int timeoutMs = 5000) const
    {
        const auto bound = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (waiting() > 0) {
            if (Clock::now() >= bound)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // When the latest request got its outcome (steady clock); the epoch before any.
    std::chrono::steady_clock::time_point lastOutcome() const
    {
        std::lock_guard lock(s->mutex);
        return s->lastOutcome;
    }

    Ticket startProbeAt(quint32 address, int timeoutMs, int attempts, hv::monitor::EchoSink *sink,
                        qint64 sendAtNs) override
    {
        std::lock_guard lock(s->mutex);
        if (!s->unavailable.isEmpty())
            return 0;
        if (!s->worker.joinable())
            s->worker = std::thread([state = s.get()] { state->run(); });
        // steady_clock is the monotonic clock the layer's moments are given on
        const Clock::time_point sendAt{std::chrono::nanoseconds(sendAtNs)};
        Request r{++s->nextTicket, sink, address, timeoutMs, std::max(attempts, 1),
                  sendAt,          {},   {},      false,     false};
        if (sendAt <= Clock::now())
            s->send(r);
        s->pending.push_back(r);
        s->changed.notify_all();
        return r.ticket;
    }
    void cancelProbe(Ticket ticket) override
    {
        std::lock_guard lock(s->mutex);
        s->pending.remove_if([ticket](const Request &r) { return r.ticket == ticket; });
    }
    bool permitted() override
    {
        std::lock_guard lock(s->mutex);
        return s->unavailable.isEmpty();
    }
    QString unavailableReason() override
    {
        std::lock_guard lock(s->mutex);
        return s->unavailable;
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Request {
        Ticket ticket;
        hv::monitor::EchoSink *sink;
        quint32 address;
        int timeoutMs;
        int attemptsLeft;
        Clock::time_point sendAt, readyAt, timeoutAt;
        bool answers;
        bool sent; // the first request has gone out
    };

    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        QSet<quint32> answering;
        QHash<quint32, int> perAddress;
        std::list<Request> pending;
        Ticket nextTicket = 0;
        int total = 0;
        int delayMs = 0;
        bool silentWaits = false;
        bool hold = false;
        bool stop = false;
        QString unavailable;
        Clock::time_point lastOutcome{};
        std::thread worker;

        ~State()
        {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            if (worker.joinable())
                worker.join();
        }

        // One request of r goes out now.
        void send(Request &r)
        {
            r.sent = true;
            --r.attemptsLeft;
            ++total;
            ++perAddress[r.address];
            r.answers = answering.contains(r.address);
            int waitMs = delayMs;
            if (!r.answers && silentWaits)
                waitMs = r.timeoutMs;
            const auto now = Clock::now();
            r.readyAt = now + std::chrono::milliseconds(std::min(waitMs, r.timeoutMs));
            r.timeoutAt = now + std::chrono::milliseconds(r.timeoutMs);
        }

        void run()
        {
            std::unique_lock lock(mutex);
            while (!stop) {
                const auto now = Clock::now();
                auto next = Clock::time_point::max();
                for (auto it = pending.begin(); it != pending.end();) {
                    if (!it->sent) {
                        if (it->sendAt <= now) {
                            send(*it);
                            next = now;
                        } else
                            next = std::min(next, it->sendAt);
                        ++it;
                        continue;
                    }
                    const auto due = hold ? it->timeoutAt : it->readyAt;
                    if (due > now) {
                        next = std::min(next, due);
                        ++it;
                        continue;
                    }
                    lastOutcome = now;
                    const bool answered = !hold && it->answers;
                    if (!answered && it->attemptsLeft > 0) {
                        send(*it);
                        next = now;
                        ++it;
                        continue;
                    }
                    hv::monitor::EchoSink *sink = it->sink;
                    it = pending.erase(it);
                    if (sink)
                        sink->echoFinished(answered);
                }
                if (next == Clock::time_point::max())
                    changed.wait(lock);
                else if (next > now)
                    changed.wait_until(lock, next);
            }
        }
    };

    std::shared_ptr<State> s;
};

} // namespace hv::test
