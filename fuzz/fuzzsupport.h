#pragma once
// What every fuzz target shares: one private scratch folder per process, emptied before each
// input, quiet Qt logging, and a check that stops the run when a reader broke a rule.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace hv::fuzz {

// A fresh private folder (mkdtemp) made on the first call; every later call empties it first.
// The program folder of the readers under test.
QString FreshFolder();
// Writes bytes to <folder>/<name>, creating the sub-folders of name.
void WriteFile(const QString &folder, const QString &name, const QByteArray &bytes);
// The input as bytes (no copy is kept past the call).
inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}
// Splits the input at its first NUL byte: the part before and the part after (empty when there is
// none). Targets that need two files take them this way.
void SplitAtNul(const QByteArray &input, QByteArray &first, QByteArray &second);
// A broken invariant: prints what and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char *what);
inline void Check(bool condition, const char *what)
{
    if (!condition)
        Fail(what);
}

} // namespace hv::fuzz
