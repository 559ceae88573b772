/*
 * Reduces a text to its ASCII digits and regroups them by total length; the leading digits choose
 * the table, an unlisted length returns the text unchanged, and a text without digits gives an
 * empty result.
 */
#include "app/phoneformat.h"

#include <initializer_list>

namespace hv {
namespace {

struct BreakPoint {
    int count;
    std::initializer_list<int> groups;
};

// The groups of a row must add up to its count, or digits would be dropped or an empty group
// added.
const BreakPoint SeoulBreaks[] = {{3, {2, 1}}, {6, {2, 3, 1}}, {9, {2, 3, 4}}, {10, {2, 4, 4}}};
const BreakPoint MobileBreaks[] = {{4, {3, 1}}, {7, {3, 3, 1}}, {10, {3, 3, 4}}, {11, {3, 4, 4}}};
const BreakPoint AreaBreaks[] = {{3, {3}}, {6, {3, 3}}, {9, {3, 2, 4}}, {10, {3, 3, 4}}, {11, {3, 4, 4}}};
const BreakPoint LocalBreaks[] = {{4, {3, 1}}, {7, {3, 4}}, {8, {4, 4}}};

template <size_t N> const BreakPoint *findBreak(const BreakPoint (&table)[N], int count)
{
    for (const BreakPoint &point : table)
        if (point.count == count)
            return &point;
    return nullptr;
}

} // namespace

QString FormatPhoneNumber(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    const int count = static_cast<int>(digits.size());
    if (count == 0)
        return {};

    const BreakPoint *point = nullptr;
    // Without a leading 0 there is no area code: 12345678 becomes 1234-5678, while 021234567 uses
    // SeoulBreaks and becomes 02-123-4567.
    if (digits[0] != u'0')
        point = findBreak(LocalBreaks, count);
    else if (count >= 2 && digits[1] == u'2')
        point = findBreak(SeoulBreaks, count);
    else if (count >= 2 && digits[1] == u'1')
        point = findBreak(MobileBreaks, count);
    else
        point = findBreak(AreaBreaks, count);
    if (!point)
        return text;

    QString out;
    int from = 0;
    for (int size : point->groups) {
        if (from > 0)
            out += u'-';
        out += digits.mid(from, size);
        from += size;
    }
    return out;
}

} // namespace hv
