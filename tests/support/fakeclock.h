#pragma once
#include "app/clock.h"

namespace hv::test {

// A clock that stands still until the test moves it.
class FakeClock final : public hv::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(14, 10))) : t(start) {}
    QDateTime now() const override { return t; }
    void set(const QDateTime &when) { t = when; }
    void advance(qint64 ms) { t = t.addMSecs(ms); }

private:
    QDateTime t;
};

} // namespace hv::test
