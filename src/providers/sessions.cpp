/*
 * Owns the provider sessions and hands out plain pointers to them, which are valid until
 * DestroySessions or the destructor runs.
 */
#include "providers/sessions.h"

#include "providers/chollian.h"
#include "providers/ktobj.h"
#include "providers/sktobj.h"

namespace hv::providers {

TProviderSessions::TProviderSessions(IBrowserHost *host, const TSMSTiming &timing)
    : FHost(host), FTiming(timing)
{
}

TProviderSessions::~TProviderSessions()
{
    DestroySessions();
}

void TProviderSessions::CreateSessions()
{
    // The sessions are made and deleted together, so FSkt stands for all four here and in All.
    if (FSkt)
        return;
    FSkt = std::make_unique<TSKTObj>(FHost, FTiming);
    FKtInternet = std::make_unique<TKTObj>(FHost, FTiming);
    FKtMobile = std::make_unique<TKTMobile>(FHost, FTiming);
    FChollian = std::make_unique<TChollian>(FHost, FTiming);
}

// The KT internet session has no type number and is reached through KtInternet or All.
TSMSObj *TProviderSessions::SessionForType(int type) const
{
    switch (type) {
    case 0:
        return FSkt.get();
    case 1:
        return FKtMobile.get();
    case 2:
        return FChollian.get();
    }
    return nullptr;
}

void TProviderSessions::DestroySessions()
{
    // Deleted in the reverse of the order in which they were made.
    FChollian.reset();
    FKtMobile.reset();
    FKtInternet.reset();
    FSkt.reset();
}

QList<TSMSObj *> TProviderSessions::All() const
{
    if (!FSkt)
        return {};
    return {FSkt.get(), FKtInternet.get(), FKtMobile.get(), FChollian.get()};
}

namespace {
// Not owned: whoever sets it must reset it to null before the object goes.
TProviderSessions *shared = nullptr;
}

TProviderSessions *SharedSessions()
{
    return shared;
}

void SetSharedSessions(TProviderSessions *sessions)
{
    shared = sessions;
}

} // namespace hv::providers
