#pragma once
// Small helpers shared by the tests: fixture paths and files written in one call.

#include <QByteArray>
#include <QString>

namespace hv::test {

QString fixture(const QString &name);
// Writes raw bytes to path (creating folders); returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace hv::test
