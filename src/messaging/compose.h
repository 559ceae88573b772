#pragma once
// What the compose window decides without widgets: fitting a message to the byte limit, the
// recipient list and its rules, and splitting the recipients into the numbers of one send.

#include "addressbook/records.h"

#include <QStringList>

#include <vector>

namespace hv::messaging {

inline constexpr int ShortMessageBytes = 80;
inline constexpr int KtMessageBytes = 140;
inline constexpr int MaxBatchNumbers = 10;

// Trims characters up to blank at both ends, turns CR LF into LF and cuts the text to `limit`
// CP949 bytes without leaving half a double-byte character.
QString FitMessage(const QString &text, int limit);

struct TRecipient {
    QString name;
    QString number; // digits only
};
using TRecipientList = std::vector<TRecipient>;

// Adds a mobile number (it begins with "01" and has at least 9 digits) that is not yet listed;
// without a name, the name of the contact holding the number. False, silently, otherwise.
bool AddRecipient(TRecipientList &list, const QString &name, const QString &number,
                  const addressbook::TPersonList &persons);

struct TSendNumbers {
    QStringList valid;   // begin with "01" and have at least 10 digits
    QStringList invalid; // every other number, in display form
};
TSendNumbers SplitSendNumbers(const TRecipientList &list);

// Sort of names: CP949 bytes, ASCII letters without regard to case, times the direction.
int CompareNames(const QString &a, const QString &b, int direction);

} // namespace hv::messaging
