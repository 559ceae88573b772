#pragma once
// The KT olleh sessions (internet and mobile accounts) and the Chollian session: their codes, names
// and budgets. Their pages are driven by their own connect and send steps.

#include "providers/smsobj.h"

namespace hv::providers {

class TKTObj : public TSMSObj {
    Q_OBJECT
public:
    explicit TKTObj(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

protected:
    void Reset() override;
};

class TKTMobile : public TKTObj {
    Q_OBJECT
public:
    explicit TKTMobile(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

protected:
    void Reset() override;
};

class TChollian : public TSMSObj {
    Q_OBJECT
public:
    explicit TChollian(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

protected:
    void Reset() override;
};

} // namespace hv::providers
