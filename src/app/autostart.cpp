#include "app/autostart.h"

#include "app/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace hv {
namespace {

// Exec= quoting of the desktop entry format: the path is one quoted argument, so blanks or
// shell characters in the folder name cannot split or change the command.
QString quoteExecArgument(const QString &path)
{
    QString out = QStringLiteral("\"");
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // In a desktop entry value a backslash itself is escaped once more, and % is the field code mark.
    out.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    out.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return out;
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
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=핑살피미\nExec=%1\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoteExecArgument(executablePath));
    files::writeAtomic(path, entry.toUtf8());
}

} // namespace hv
