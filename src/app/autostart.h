#pragma once
// Start at log-on: the per-user XDG autostart entry.

#include <QString>

namespace hv {

// The entry's file: <config>/autostart/hostvigil.desktop (config = XDG config home unless given).
QString AutostartEntryPath(const QString &configHome = QString());

// Writes the entry (name "핑살피미", the executable's path) when `on`, removes it otherwise.
// Does nothing when the autostart folder is missing and cannot be made.
void SetAutostart(bool on, const QString &executablePath, const QString &configHome = QString());

} // namespace hv
