#pragma once
// Time is a seam: core units ask a Clock, tests hand them one they can move.

#include <QDateTime>

namespace hv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    static SystemClock &instance()
    {
        static SystemClock clock;
        return clock;
    }
};

} // namespace hv
