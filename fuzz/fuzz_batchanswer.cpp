// The batch answer parser: the answer to an uploaded batch, cut into lines like every answer.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList response = SplitResponseLines(fuzz::Bytes(data, size));
    fuzz::Check(RefusedBatchEntries(response) >= 0, "a negative count");
    return 0;
}
