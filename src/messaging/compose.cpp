#include "messaging/compose.h"

#include "addressbook/data.h"
#include "app/phoneformat.h"
#include "app/text.h"

namespace hv::messaging {

QString FitMessage(const QString &text, int limit)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= 32)
        ++from;
    while (to > from && text[to - 1].unicode() <= 32)
        --to;
    QString fitted = text.mid(from, to - from);
    // Done before measuring, so a line break costs one byte of the limit instead of two:
    // "ab\r\ncd" counts as 5, not 6.
    fitted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text::byteLength(fitted) > limit)
        fitted = text::cutToBytes(fitted, limit);
    return fitted;
}

QString LimitMessage(const QString &text, int limit)
{
    QString limited = text;
    limited.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text::byteLength(limited) > limit)
        limited = text::cutToBytes(limited, limit);
    return limited;
}

bool AddRecipient(TRecipientList &list, const QString &name, const QString &number,
                  const addressbook::TPersonList &persons)
{
    const QString digits = addressbook::DigitsOnly(number);
    if (!digits.startsWith(QStringLiteral("01")) || digits.size() < 9)
        return false;
    // Stored numbers are digits only, so "010-1234-5678" is recognised as a duplicate of
    // "01012345678".
    for (const TRecipient &recipient : list)
        if (recipient.number == digits)
            return false;
    list.push_back({name.isEmpty() ? addressbook::NameForPhone(digits, persons) : name, digits});
    return true;
}

TSendNumbers SplitSendNumbers(const TRecipientList &list)
{
    TSendNumbers numbers;
    for (const TRecipient &recipient : list) {
        const QString digits = addressbook::DigitsOnly(recipient.number);
        // One digit stricter than AddRecipient: a nine-digit "01" number can be listed, yet ends
        // up among the invalid ones here.
        if (digits.startsWith(QStringLiteral("01")) && digits.size() >= 10)
            numbers.valid << digits;
        else
            numbers.invalid << FormatPhoneNumber(digits);
    }
    return numbers;
}

int CompareNames(const QString &a, const QString &b, int direction)
{
    return text::compareBytesNoCase(a, b) * direction;
}

} // namespace hv::messaging
