#pragma once
// The four provider sessions of the run, made by the settings loader in the order SK Telecom,
// KT olleh internet, KT olleh mobile, Chollian, and the session that serves an account type.

#include "app/data.h"
#include "providers/smsobj.h"

#include <memory>

namespace hv::providers {

class TSKTObj;
class TKTObj;
class TKTMobile;
class TChollian;

class TProviderSessions final : public TProviderSessionSource {
public:
    explicit TProviderSessions(IBrowserHost *host, const TSMSTiming &timing = {});
    ~TProviderSessions() override;

    // Makes the four sessions once; later calls keep them.
    void CreateSessions() override;
    // Type 0 the SK Telecom session, 1 KT olleh mobile, 2 Chollian; none for other types.
    TSMSObj *SessionForType(int type) const override;
    // Deletes the sessions (they go with the message window).
    void DestroySessions();

    // The four, in the order they were made; empty before CreateSessions.
    QList<TSMSObj *> All() const;

private:
    IBrowserHost *FHost;
    TSMSTiming FTiming;
    std::unique_ptr<TSKTObj> FSkt;
    std::unique_ptr<TKTObj> FKtInternet;
    std::unique_ptr<TKTMobile> FKtMobile;
    std::unique_ptr<TChollian> FChollian;
};

// The program's sessions, set once at start-up (none in tests unless they set their own).
TProviderSessions *SharedSessions();
void SetSharedSessions(TProviderSessions *sessions);

} // namespace hv::providers
