#pragma once
// The Chollian session: fills the mobile message page's login form and submits it, treats the
// browser's security warning after the submit as a failed login, polls until the page shows the
// account with its free count, and sends through the page's own recipient and send functions.

#include "providers/smsobj.h"

#include <QPointer>

namespace hv::providers {

class TFindDialog;

class TChollian : public TSMSObj {
    Q_OBJECT
public:
    explicit TChollian(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

    void Connect(const QString &id, const QString &password) override;
    void SendFrom(const QStringList &numbers, const QString &callbackNumber, const QString &message) override;

    // The carrier's pages, from the service settings.
    static QString StartPageUrl();
    static QString ConfirmPopupUrl();

protected:
    void Reset() override;
    void DocumentComplete(const QString &url) override;

private:
    void StartLoginPoll();
    void PollTick(QTimer *poll);
    void ReadCount(const TDocument &document);
    void CheckLoginDialog(TFindDialog *watch, bool found);
    TPopupLook LookForConfirmPopup();

    // The security-warning watch of the last login.
    QPointer<TFindDialog> FLoginDialogWatch;
    int FPollTicks = 0;
};

} // namespace hv::providers
