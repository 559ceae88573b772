#pragma once
// The file format behind Workbook::save: BIFF8 records and their OLE2 compound-file container.

#include <QByteArray>
#include <QString>

namespace hv::xls {

class Workbook;

// The "Workbook" stream: the global records followed by one substream per sheet.
QByteArray buildWorkbookStream(const Workbook &workbook);

// Wraps a workbook stream into a compound file, the bytes of a whole .xls file.
bool packCompoundFile(const QByteArray &workbookStream, QByteArray &file, QString *error);

} // namespace hv::xls
