// The batch answer parser: the answer to an uploaded batch. Every entry it keeps for the account's
// new state must read back as XML, on one line, and every id must be one that may name a file.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"
#include "addressbook/gxml.h"

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString prefix = QStringLiteral("http://127.0.0.1:8443/m8/feeds/contacts/user%40example.com/base/");
    const TBatchAnswer answer = ParseBatchAnswer(fuzz::Bytes(data, size), prefix);
    for (const TBatchResult &r : answer.entries) {
        fuzz::Check(r.googleId.isEmpty() || IsSafeGoogleId(r.googleId), "an unsafe id");
        fuzz::Check(!r.entryXml.contains(u'\n') && !r.entryXml.contains(u'\r'), "an entry over several lines");
        XNode back;
        fuzz::Check(ParseXmlTree(r.entryXml, back), "a kept entry does not read back");
    }
    return 0;
}
