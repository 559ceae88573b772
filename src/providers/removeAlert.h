#pragma once
// Answers a dialog box of a given caption with Enter, as soon as it shows. Searches a few times
// (or until told to stop), then reports whether it found one and deletes itself.

#include "providers/browserapi.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace hv::providers {

class TFindDialog : public QObject {
    Q_OBJECT
public:
    // Starts searching as soon as the event loop runs, so the creator attaches to Finished first.
    TFindDialog(IBrowserHost *host, const QString &caption, bool keepSearching, int periodMs = 2000,
                int tries = 10, QObject *parent = nullptr);

    QString Caption() const { return FCaption; }
    bool Found() const { return FFound; }
    int TriesLeft() const { return FTriesLeft; }
    // Stops searching; Finished follows.
    void Terminate();

signals:
    // The search has ended; the object deletes itself afterwards.
    void Finished(hv::providers::TFindDialog *sender, bool found);

private:
    void Search();
    void End();

    IBrowserHost *FHost;
    QString FCaption;
    int FTriesLeft;
    bool FKeepSearching;
    bool FFound = false;
    bool FEnded = false;
    QTimer FTimer;
};

} // namespace hv::providers
