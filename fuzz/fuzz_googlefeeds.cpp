// The Google group and contact feed parsers: an answer as the download receives it, cut into
// lines like every answer and written to the scratch files. The first byte picks the feed.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"
#include "app/text.h"

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString folder = fuzz::FreshFolder();
    const QString account = QStringLiteral("user@example.com");
    const QString host = QStringLiteral("https://127.0.0.1:8443");
    const QStringList response = SplitResponseLines(fuzz::Bytes(data + 1, size - 1));
    const QString groupPrefix = GoogleIdPrefix(host, QStringLiteral("groups"), account);
    try {
        if (data[0] & 1) {
            WriteContactFeed(response, folder, GoogleIdPrefix(host, QStringLiteral("contacts"), account), groupPrefix);
            QStringList members, index;
            fuzz::Check(text::readLines(folder + u'/' + MemberTextFile, members) &&
                            text::readLines(folder + u'/' + MemberIndexFile, index),
                        "contact files missing");
            for (const QString &line : index) {
                const qsizetype eq = line.indexOf(u'=');
                fuzz::Check(eq > 0 && IsSafeGoogleId(line.left(eq)), "an unsafe contact id");
                bool ok = false;
                const int start = line.mid(eq + 1).toInt(&ok);
                fuzz::Check(ok && start >= 0 && start <= members.size(), "an index past the member lines");
            }
        } else {
            WriteGroupFeed(response, folder, groupPrefix);
            QStringList lines;
            fuzz::Check(text::readLines(folder + u'/' + GroupTextFile, lines), "group file missing");
            for (const QString &line : lines) {
                const qsizetype eq = line.indexOf(u'=');
                fuzz::Check(eq > 0 && IsSafeGoogleId(line.left(eq)), "an unsafe group id");
            }
        }
    } catch (const GoogleError &) {
    }
    return 0;
}
