#pragma once
// The embeddable browser view of the browser layer (the Google sign-in page's).

#include "providers/browserapi.h"

namespace hv::browser {

// A view on the shared host's profile, a child of parent; scriptLimitMs bounds every script wait.
providers::IBrowserView *CreateEmbeddedView(QWidget *parent, int scriptLimitMs = 5000);

// The page shown instead of the engine's error page: what failed, in Korean, with the address.
QString LoadFailurePage(const QString &url, int errorCode, const QString &errorText);

} // namespace hv::browser
