// The services.ini reader: every value either passes its form check or leaves the built-in one.

#include "fuzzsupport.h"

#include "app/services.h"

using namespace hv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteFile(folder, QStringLiteral("services.ini"), fuzz::Bytes(data, size));
    const Services s = Services::load(folder);
    for (const QString *host : {&s.GeocoderHost, &s.MapHost, &s.GoogleAccountsHost, &s.GoogleAuthUrl,
                                &s.GoogleTokenUrl, &s.GoogleContactsHost})
        fuzz::Check(host->startsWith(QLatin1String("https://")), "a service address that is not https");
    // The size counts UTF-16 units, not bytes. These rules hold whether a value came from the
    // input or was left built in.
    fuzz::Check(s.CipherKeyText.size() == 5, "a cipher key text of the wrong length");
    fuzz::Check(s.RequestTimeoutMs > 0, "a timeout that is no wait");
    return 0;
}
