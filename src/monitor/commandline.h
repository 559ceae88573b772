#pragma once
// The program's command line: a check of the current hour, the day and month reports, help and
// version, run without a display, a window or the web engine. Read before anything of the
// windows is made; with no option the program opens its window.

#include "monitor/checkcycle.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace hv {
class Clock;
}

namespace hv::monitor {

class IcmpLayer;

struct TCommandLine {
    enum class Kind { Window, Help, Version, Check, Report, MonthReport, Error };
    Kind kind = Kind::Window;
    bool scheduled = false; // --check --scheduled: the half-past rule holds
    QDate day;              // --report
    int year = 0;           // --month-report
    int month = 0;
    QString error; // Kind::Error: one line for the user
};

// `arguments` without the program's name. Options of the windowing system (one dash, such as
// "-platform offscreen") are left to the window when no command is given.
TCommandLine ParseCommandLine(const QStringList &arguments);
QString HelpText();
QString VersionText();

struct TCommandContext {
    QString programFolder;
    QString runtimeFolder; // of the single-instance lock
    const Clock *clock = nullptr;
    IcmpLayer *icmp = nullptr;
    TCycleTiming timing;
};

// Runs a command (not Kind::Window) in a QCoreApplication, printing to standard output and
// standard error; returns the exit code.
int RunCommandLine(const TCommandLine &command, const TCommandContext &context);

} // namespace hv::monitor
