// The token answer: the JSON of the token endpoint, for a code exchange (first byte odd) or a
// refresh, taken by the connection as its token step does.

#include "fuzzsupport.h"

#include "addressbook/gclient.h"
#include "app/clock.h"

#include <QCoreApplication>

using namespace hv;
using namespace hv::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_token";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const TSettings settings;
    static const Services services = Services::builtIn();
    static TGoogleConnection google(fuzz::FreshFolder(), settings, services, SystemClock::instance(), {});
    try {
        google.TakeTokenAnswer(QString::fromUtf8(fuzz::Bytes(data + 1, size - 1)), data[0] & 1);
    } catch (const GoogleError &e) {
        fuzz::Check(!e.message().isEmpty(), "a refusal without a message");
    }
    return 0;
}
