// The token answer: the JSON of the token endpoint, for a code exchange (first byte odd) or a
// refresh.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool exchange = data[0] & 1;
    try {
        const TTokenAnswer token = ParseTokenAnswer(QString::fromUtf8(fuzz::Bytes(data + 1, size - 1)), exchange);
        fuzz::Check(!token.accessToken.isEmpty() && (!exchange || !token.refreshToken.isEmpty()),
                    "a token answer without its tokens");
        fuzz::Check(token.expiresInSeconds >= 0, "a lifetime before now");
    } catch (const GoogleError &) {
    }
    return 0;
}
