// The Google group and contact feed parsers: an answer as the download receives it (the first
// byte picks the feed), taken by the connection into its scratch files. Every id written must be
// one that may name a file, every index must point into member.txt, and every entry kept for the
// upload must read back as XML.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"
#include "addressbook/gscratch.h"
#include "addressbook/gxml.h"
#include "app/clock.h"
#include "app/text.h"

#include <QCoreApplication>
#include <QFile>

using namespace hv;
using namespace hv::addressbook;

namespace {

TGoogleConnection &connection(const QString &folder)
{
    static int argc = 1;
    static char name[] = "fuzz_googlefeeds";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TSettings settings = [] {
        TSettings s;
        s.GoogleId = QStringLiteral("user@example.com");
        return s;
    }();
    static Services services = [] {
        Services s = Services::builtIn();
        s.GoogleContactsHost = QStringLiteral("https://127.0.0.1:8443");
        return s;
    }();
    static TGoogleConnection google(folder, settings, services, SystemClock::instance(), {});
    return google;
}

void checkIds(const QString &path, bool withIndex, qsizetype memberLines)
{
    QStringList lines;
    fuzz::Check(text::readLines(path, lines), "a scratch file missing");
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        fuzz::Check(eq > 0 && IsSafeGoogleId(line.left(eq)), "an unsafe id in a scratch file");
        if (withIndex) {
            bool ok = false;
            const int start = line.mid(eq + 1).toInt(&ok);
            fuzz::Check(ok && start >= 0 && start <= memberLines, "an index past the member lines");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString folder = fuzz::FreshFolder();
    TGoogleConnection &google = connection(folder);
    const bool contacts = data[0] & 1;
    try {
        google.TakeFeedAnswer(contacts ? 1 : 0, fuzz::Bytes(data + 1, size - 1));
    } catch (const GoogleError &) {
        return 0;
    }
    if (!contacts) {
        checkIds(google.scratchFile(GroupTextFile), false, 0);
        return 0;
    }
    QStringList members;
    fuzz::Check(text::readLines(google.scratchFile(MemberTextFile), members), "member.txt missing");
    checkIds(google.scratchFile(MemberIndexFile), true, members.size());
    QFile entries(google.scratchFile(MemberEntryFile));
    if (entries.open(QIODevice::ReadOnly))
        for (const QByteArray &line : entries.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (line.isEmpty())
                continue;
            XNode entry;
            fuzz::Check(eq > 0 && ParseXmlTree(line.mid(eq + 1), entry), "a kept entry does not read back");
        }
    return 0;
}
