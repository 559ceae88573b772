#pragma once
// Closes the program's browser windows that have gone to a given page (its address equal to, or
// containing, the one watched). Passes over the window list a few times, ends after the first
// pass that closed a window, and deletes itself.

#include "providers/browserapi.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace hv::providers {

class TOffAlertThread : public QObject {
    Q_OBJECT
public:
    TOffAlertThread(IBrowserHost *host, const QString &url, int periodMs = 1000, int passes = 10,
                    QObject *parent = nullptr);

    QString Url() const { return FUrl; }
    int PassesLeft() const { return FPassesLeft; }

signals:
    void Finished(hv::providers::TOffAlertThread *sender, int closed);

private:
    void Pass();

    IBrowserHost *FHost;
    QString FUrl;
    int FPassesLeft;
    int FClosed = 0;
    QTimer FTimer;
};

} // namespace hv::providers
