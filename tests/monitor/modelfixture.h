#pragma once
// A small built model for the detail and chart tests: settings written to a program folder,
// BuildModel run for a fixed day, answers set slot by slot through the counting operations.

#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "networkfixture.h"

#include <QDir>

namespace hv::test {

inline bool buildModel(hv::monitor::TNetworkModel &model, const QString &folder,
                       const QList<GroupSpec> &groups, const QDate &day)
{
    QDir().mkpath(hv::monitor::MonitorFolder(folder));
    if (!writeNetwork(folder, groups))
        return false;
    model = hv::monitor::TNetworkModel();
    model.setDay(day);
    return hv::monitor::BuildModel(model, folder).ok;
}

inline void setAnswered(hv::monitor::TNetworkModel &model, int address, int slot)
{
    model.Addresses[address].status[slot] = hv::monitor::StatusAnswered;
    model.TallySlot(address, slot);
    model.RecomputeAverages();
}

// A day-file line in which the address answered in the given slots only.
inline QByteArray answeredLine(const QString &address, std::initializer_list<int> answeredSlots)
{
    QStringList parts(hv::monitor::SlotCount, QStringLiteral("2"));
    for (int s : answeredSlots)
        parts[s] = QStringLiteral("1");
    return (address + QLatin1Char('=') + parts.join(QLatin1Char('|')) + QStringLiteral("\r\n")).toLatin1();
}

// Two groups; group 1 has two stores, group 2 one (addresses 127.0.0.x, .1.x, .2.x).
inline QList<GroupSpec> twoGroups()
{
    return {{QStringLiteral("본점"),
             {{QStringLiteral("가게A"), QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.12")},
              {QStringLiteral("가게B"), QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.3")}}},
            {QStringLiteral("지점"),
             {{QStringLiteral("가게C"), QStringLiteral("127.0.2.5"), QStringLiteral("127.0.2.6")}}}};
}

} // namespace hv::test
