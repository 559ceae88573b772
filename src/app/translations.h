#pragma once
// Korean for the texts that come from Qt itself (message-box buttons, file dialogs, edit menus)
// and for the reasons of failed file operations, which Qt only words in English.

#include <QFileDevice>
#include <QString>

namespace hv {

// Loads Qt's own Korean translations into the application; false when they are not installed
// (Qt's texts then stay English).
bool InstallQtTranslations();

// Why a file operation failed, as one Korean phrase.
QString FileErrorReason(QFileDevice::FileError error);
// Why a system call failed (an errno value), as one Korean phrase; unusual errors keep the
// system's own words with their number.
QString SystemErrorReason(int errorNumber);

} // namespace hv
