/*
 * Resolves fixture names against the compiled-in HV_FIXTURES folder, or else the working
 * directory, and reads and writes whole files.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hv::test {

QString fixture(const QString &name)
{
#ifdef HV_FIXTURES
    return QStringLiteral(HV_FIXTURES "/") + name;
#else
    return QStringLiteral("tests/fixtures/") + name;
#endif
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An empty file and one that cannot be opened both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace hv::test
