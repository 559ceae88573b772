#pragma once
// The Google synchronisation's scratch folder: made fresh (mkdtemp, mode 0700) in a private place
// for each address book window and removed with everything in it when the window closes. Its files
// are written only inside it, never through a link, and without a flush to the disk: they are
// scratch, and a download writes one notes file per contact.

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace hv::addressbook {

// Sub-folder of the contacts' notes, so that a contact id never names another scratch file.
inline const QString NotesFolder = QStringLiteral("notes");

// The notes file of a Google contact id in the scratch folder.
QString NotesFile(const QString &scratchFolder, const QString &googleId);

// Writes the bytes as the file's whole content (0600); refuses a link or anything but a plain
// file at the path. False with the reason.
bool WriteScratchFile(const QString &path, const QByteArray &content, QString *error = nullptr);
// The lines in code page 949 with CR LF ends.
bool WriteScratchLines(const QString &path, const QStringList &lines, QString *error = nullptr);

class TScratchFolder {
public:
    // In base when given (tests), else in XDG_RUNTIME_DIR when that is the user's own and
    // private, else in the temporary-files folder. isValid() is false when none could be made.
    explicit TScratchFolder(const QString &base = QString());
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder &) = delete;
    TScratchFolder &operator=(const TScratchFolder &) = delete;

    bool isValid() const;
    QString path() const;
    QString error() const { return FError; }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FError;
};

} // namespace hv::addressbook
