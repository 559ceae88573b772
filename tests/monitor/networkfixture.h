/*
 * Turns groups and their stores into the lines of the settings file and writes them to the path
 * SettingsFilePath() gives for a folder.
 */
#pragma once
// Writes the network part of hostvigil.ini into a program folder, the way the network dialog
// numbers its sections.

#include "app/data.h"
#include "app/text.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hv::test {

struct StoreSpec {
    QString name;
    QString start;
    QString end;
};

struct GroupSpec {
    QString name;
    QList<StoreSpec> stores;
};

// Units are numbered from 0 within each group, but stores run on through all groups: with two
// stores in the first group and one in the second, the latter's Unit0 belongs to Store2. Store
// sections are collected apart and follow all Member sections.
inline QStringList networkLines(const QList<GroupSpec> &groups)
{
    QStringList lines{QStringLiteral("[Group]")};
    for (int i = 0; i < groups.size(); ++i)
        lines << QStringLiteral("Member%1=%2").arg(i).arg(groups[i].name);
    lines << QStringLiteral("Count=%1").arg(groups.size());
    int k = 0;
    QStringList storeLines;
    for (int i = 0; i < groups.size(); ++i) {
        lines << QStringLiteral("[Member%1]").arg(i)
              << QStringLiteral("Count=%1").arg(groups[i].stores.size());
        for (int j = 0; j < groups[i].stores.size(); ++j) {
            const StoreSpec &s = groups[i].stores[j];
            lines << QStringLiteral("Unit%1=%2").arg(j).arg(s.name);
            storeLines << QStringLiteral("[Store%1]").arg(k++) << QStringLiteral("Start=%1").arg(s.start)
                       << QStringLiteral("End=%1").arg(s.end);
        }
    }
    return lines + storeLines;
}

// Returns what writeLines() reports, so callers can stop on false.
inline bool writeNetwork(const QString &folder, const QList<GroupSpec> &groups)
{
    return hv::text::writeLines(hv::SettingsFilePath(folder), networkLines(groups));
}

} // namespace hv::test
