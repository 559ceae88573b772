#include "providers/ktobj.h"

namespace hv::providers {

TKTObj::TKTObj(IBrowserHost *host, const TSMSTiming &timing, QObject *parent) : TSMSObj(host, timing, parent)
{
    TKTObj::Reset();
}

void TKTObj::Reset()
{
    TSMSObj::Reset();
    FProviderCode = ProviderKtMobile;
    FKtInternet = true;
    FDisplayName = QStringLiteral("KT 올레 인터넷");
    FRetryCount = 5;
}

TKTMobile::TKTMobile(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : TKTObj(host, timing, parent)
{
    TKTMobile::Reset();
}

void TKTMobile::Reset()
{
    TKTObj::Reset();
    FProviderCode = ProviderKtMobile;
    FKtInternet = false;
    FDisplayName = QStringLiteral("KT 올레 모바일");
}

TChollian::TChollian(IBrowserHost *host, const TSMSTiming &timing, QObject *parent)
    : TSMSObj(host, timing, parent)
{
    TChollian::Reset();
}

void TChollian::Reset()
{
    TSMSObj::Reset();
    FProviderCode = ProviderChollian;
    FDisplayName = QStringLiteral("천리안");
}

} // namespace hv::providers
