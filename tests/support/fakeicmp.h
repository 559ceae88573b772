#pragma once
// An ICMP layer that answers without a network: chosen addresses answer, others do not, either
// at once or after a delay; requests can be held back until the test lets them go. Counts every
// request per address.

#include "monitor/icmp.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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
    void setPermitted(bool permitted)
    {
        std::lock_guard lock(s->mutex);
        s->permitted = permitted;
    }
    void setHandlesAvailable(bool available)
    {
        std::lock_guard lock(s->mutex);
        s->handles = available;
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
    // Requests waiting now (held or delayed).
    int waiting() const
    {
        std::lock_guard lock(s->mutex);
        return s->waiting;
    }

    // When the latest request got its outcome (steady clock); the epoch before any.
    std::chrono::steady_clock::time_point lastOutcome() const
    {
        std::lock_guard lock(s->mutex);
        return s->lastOutcome;
    }

    std::unique_ptr<hv::monitor::IcmpHandle> createHandle() override
    {
        std::lock_guard lock(s->mutex);
        if (!s->handles)
            return nullptr;
        return std::make_unique<Handle>(s);
    }
    bool permitted() override
    {
        std::lock_guard lock(s->mutex);
        return s->permitted;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        QSet<quint32> answering;
        QHash<quint32, int> perAddress;
        int total = 0;
        int waiting = 0;
        int delayMs = 0;
        bool silentWaits = false;
        bool hold = false;
        bool permitted = true;
        bool handles = true;
        std::chrono::steady_clock::time_point lastOutcome{};
    };

    class Handle final : public hv::monitor::IcmpHandle {
    public:
        explicit Handle(std::shared_ptr<State> state) : s(std::move(state)) {}
        bool sendEcho(quint32 address, int timeoutMs) override
        {
            std::unique_lock lock(s->mutex);
            if (aborted)
                return false;
            ++s->total;
            ++s->perAddress[address];
            const bool answers = s->answering.contains(address);
            int waitMs = s->delayMs;
            if (!answers && s->silentWaits)
                waitMs = timeoutMs;
            waitMs = std::min(waitMs, timeoutMs);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            ++s->waiting;
            s->changed.wait_until(lock, until, [this] { return aborted; });
            s->changed.wait_until(lock, heldUntil, [this] { return aborted || !s->hold; });
            --s->waiting;
            s->lastOutcome = std::chrono::steady_clock::now();
            if (aborted || s->hold)
                return false;
            return answers;
        }
        void abort() override
        {
            {
                std::lock_guard lock(s->mutex);
                aborted = true;
            }
            s->changed.notify_all();
        }

    private:
        std::shared_ptr<State> s;
        bool aborted = false; // guarded by s->mutex
    };

    std::shared_ptr<State> s;
};

} // namespace hv::test
