/*
 * Polls the host's window list on a single-shot timer that Pass starts again until a window has
 * been closed or the passes are used up.
 */
#include "providers/offAlert.h"

namespace hv::providers {

TOffAlertThread::TOffAlertThread(IBrowserHost *host, const QString &url, int periodMs, int passes,
                                 QObject *parent)
    : QObject(parent), FHost(host), FUrl(url), FPassesLeft(passes)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(periodMs);
    connect(&FTimer, &QTimer::timeout, this, &TOffAlertThread::Pass);
    // Queued, not called, so the creator can connect to Finished before the first pass.
    QTimer::singleShot(0, this, &TOffAlertThread::Pass);
}

void TOffAlertThread::Pass()
{
    bool closedOne = false;
    // Every matching window of the pass goes, not just the first.
    for (IBrowserWindow *window : FHost->Windows()) {
        if (window->Closed())
            continue;
        const QString location = window->LocationUrl();
        if (location.isEmpty() || !location.contains(FUrl))
            continue;
        window->SetVisible(false);
        window->Quit();
        closedOne = true;
        ++FClosed;
    }
    --FPassesLeft;
    // With 3 passes and no match, the third pass ends the watch and reports 0 closed windows.
    if (closedOne || FPassesLeft <= 0) {
        emit Finished(this, FClosed);
        deleteLater();
        return;
    }
    FTimer.start();
}

} // namespace hv::providers
