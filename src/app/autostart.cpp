#include "app/autostart.h"

#include "app/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace hv {
namespace {

// Exec= quoting of the desktop entry format: the path is one quoted argument, so blanks or
// shell characters in the folder name cannot split or change the command. False for a path with a
// control character that a desktop entry value has no form for.
bool quoteExecArgument(const QString &path, QString &value)
{
    QString out = QStringLiteral("\"");
    for (QChar c : path) {
        if ((c.unicode() < 0x20 && c != u'\n' && c != u'\t' && c != u'\r') || c.unicode() == 0x7F)
            return false;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // The value is then a string of the format: a backslash is escaped once more, line breaks and
    // tabs take their escapes (a raw one would end the line or be read otherwise), and % is the
    // field code mark.
    out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    out.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    out.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    out.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    out.replace(QStringLiteral("%"), QStringLiteral("%%"));
    value = out;
    return true;
}

} // namespace

QString AutostartEntryPath(const QString &configHome)
{
    const QString home = configHome.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             : configHome;
    return home + QStringLiteral("/autostart/hostvigil.desktop");
}

void SetAutostart(bool on, const QString &executablePath, const QString &configHome)
{
    const QString path = AutostartEntryPath(configHome);
    if (!on) {
        QFile::remove(path);
        return;
    }
    if (!files::ensureFolder(QFileInfo(path).absolutePath()))
        return;
    QString exec;
    if (!quoteExecArgument(executablePath, exec)) {
        // No entry rather than one that starts something else.
        QFile::remove(path);
        return;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=핑살피미\nExec=%1\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(exec);
    files::writeAtomic(path, entry.toUtf8());
}

} // namespace hv
