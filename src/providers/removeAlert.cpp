/*
 * Tries at intervals to answer a dialog, on one single-shot timer that first drives Search and,
 * after a hit, End.
 */
#include "providers/removeAlert.h"

namespace hv::providers {

TFindDialog::TFindDialog(IBrowserHost *host, const QString &caption, bool keepSearching, int periodMs,
                         int tries, QObject *parent)
    : QObject(parent), FHost(host), FCaption(caption), FTriesLeft(tries), FKeepSearching(keepSearching)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(periodMs);
    connect(&FTimer, &QTimer::timeout, this, &TFindDialog::Search);
    QTimer::singleShot(0, this, &TFindDialog::Search);
}

void TFindDialog::Terminate()
{
    FTimer.stop();
    End();
}

void TFindDialog::Search()
{
    // Terminate stops FTimer but not the queued first search, which may still arrive.
    if (FEnded)
        return;
    if (FHost->AnswerDialog(FCaption)) {
        FFound = true;
        // The answer takes effect before the creator hears of it, as after the pause of a search.
        FTimer.disconnect(this);
        connect(&FTimer, &QTimer::timeout, this, &TFindDialog::End);
        FTimer.start();
        return;
    }
    --FTriesLeft;
    // When searching without limit, FTriesLeft simply goes on below zero.
    if (FTriesLeft <= 0 && !FKeepSearching) {
        End();
        return;
    }
    FTimer.start();
}

void TFindDialog::End()
{
    // Keeps Finished to one emission when Terminate is called more than once.
    if (FEnded)
        return;
    FEnded = true;
    emit Finished(this, FFound);
    deleteLater();
}

} // namespace hv::providers
