// The message history reader: smsout/call.dat and the message file of ca00001 (the input up to
// its first NUL byte, and after it) as ReadHistory reads them. Recording one more message adds
// exactly that entry.

#include "fuzzsupport.h"

#include "app/text.h"
#include "messaging/history.h"

using namespace hv;
using namespace hv::messaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    QByteArray index, message;
    fuzz::SplitAtNul(fuzz::Bytes(data, size), index, message);
    fuzz::WriteFile(folder, QStringLiteral("smsout/call.dat"), index);
    fuzz::WriteFile(folder, QStringLiteral("smsout/ca00001.dat"), message);
    const addressbook::TPersonList persons;
    THistoryList list;
    try {
        ReadHistory(folder, HistoryFolderName, list, persons);
    } catch (const HistoryError &) {
        return 0;
    }
    for (const THistoryEntry &e : list) {
        fuzz::Check(text::byteLength(e.text) <= HistoryTextBytes, "a text longer than kept");
        fuzz::Check(text::byteLength(e.id) <= 12 && text::byteLength(e.number) <= 20 &&
                        text::byteLength(e.extra) <= 200,
                    "a field longer than kept");
    }
    QString id;
    try {
        id = WriteHistory(folder, HistoryFolderName, QStringLiteral("01012345678"),
                          QDateTime(QDate(2030, 1, 1), QTime(12, 0)), QStringLiteral("fuzz"));
    } catch (const HistoryError &) {
        // Refused (no id left below the widest one stored): the history stays as it was.
        THistoryList kept;
        ReadHistory(folder, HistoryFolderName, kept, persons);
        fuzz::Check(kept.size() == list.size(), "a refused recording changed the history");
        return 0;
    }
    THistoryList after;
    ReadHistory(folder, HistoryFolderName, after, persons);
    fuzz::Check(after.size() == list.size() + 1, "recording a message changed other entries");
    if (id.size() <= 12) {
        const auto found = std::find_if(after.begin(), after.end(), [&](const THistoryEntry &e) { return e.id == id; });
        fuzz::Check(found != after.end() && found->text == QStringLiteral("fuzz\r\n"), "the new entry reads wrong");
    }
    return 0;
}
