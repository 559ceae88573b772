#pragma once
// The record of sent messages in the history folder ("smsout" beside the executable): the index
// call.dat, one text file per message and, for a message sent to several numbers, its number list.
// Also the list of sender numbers used (sent.dat). Files are CP949 with CR LF line ends, read and
// written whole.

#include "addressbook/records.h"

#include <QDateTime>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace hv::messaging {

inline const QString HistoryFolderName = QStringLiteral("smsout");
inline constexpr int HistoryTextBytes = 140;

// A history file that could not be written; the message names the file.
class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(const QString &message);
    QString message() const { return FMessage; }

private:
    QString FMessage;
};

struct THistoryEntry {
    QString id;
    bool flag = false;
    bool hasList = false; // a number list file existed when the index was read
    QString name;         // of the contact holding the number, when reading
    QString number;
    QDateTime time;
    QString text; // CR LF line breaks, a CR LF after the last line, at most 140 bytes
    QString extra;
};
using THistoryList = std::vector<THistoryEntry>;

QString HistoryIndexPath(const QString &programFolder, const QString &folder);
QString HistoryTextPath(const QString &programFolder, const QString &folder, const QString &id);
QString NumberListPath(const QString &programFolder, const QString &folder, const QString &id);
QString SenderListPath(const QString &programFolder);

// The entries of the index, newest first. Lines whose time is not a number of a day in the years
// 1 to 9999 are passed over. Of each message file only the start is read: the text is kept to
// HistoryTextBytes.
void ReadHistory(const QString &programFolder, const QString &folder, THistoryList &list,
                 const addressbook::TPersonList &persons);
// Records one sent message and returns its id. "<br>" line breaks (or else LF ones) become CR LF.
// A message sent to more than one number gets its number list with it: the message, its text
// and its numbers are recorded together or not at all. The folder is created when missing.
// Throws HistoryError.
QString WriteHistory(const QString &programFolder, const QString &folder, const QString &number,
                     const QDateTime &time, const QString &text, const QStringList &numbers = {});
// The numbers of a message sent to several numbers. Throws HistoryError.
void SaveNumberList(const QString &programFolder, const QString &folder, const QString &id,
                    const QStringList &numbers);
// The lines of a number list file; none when it is missing.
QStringList LoadNumberList(const QString &path);
// Removes the entries' files and their index lines, then rewrites the index. Throws HistoryError.
void DeleteHistory(const QString &programFolder, const QString &folder,
                   const std::vector<THistoryEntry> &entries);

// Sender numbers in the order first used; none when the list is missing. Throws HistoryError when
// it is there but cannot be read.
QStringList LoadSenderList(const QString &programFolder);
void SaveSenderList(const QString &programFolder, const QStringList &numbers); // throws HistoryError
// Appends the number (digits only) unless listed; true when the file was written. Throws HistoryError.
bool AddSender(const QString &programFolder, const QString &number);

// Byte length of a text once every CR LF has become one LF.
int MessageByteLength(const QString &text);

} // namespace hv::messaging
