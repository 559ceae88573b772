#pragma once
// The KT olleh sessions: internet customers (the olleh zone message page, worked inside its frame)
// and mobile customers (the olleh mobile message page). Both log in on the olleh login page, where
// the id and password are typed as key strokes and the user types the security text, read the
// free count from the page, and send through the page's own add-recipient and send functions.

#include "providers/smsobj.h"

namespace hv::providers {

class TKTObj : public TSMSObj {
    Q_OBJECT
public:
    explicit TKTObj(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

    void Connect(const QString &id, const QString &password) override;
    // The whole KT send; the page's own sender number is used.
    void Send(const QStringList &numbers, const QString &message) override;

    // The carrier's pages, from the service settings.
    static QString ZoneHomeUrl();
    static QString MobileHomeUrl();
    static QString LoginUrl(const QString &homeUrl);
    static QString MobileBlankPopupUrl();
    static QString ZoneSendAfterPopupUrl();

protected:
    void Reset() override;
    void DocumentComplete(const QString &url) override;

private:
    // Done: reported or failed; Again: a zero count to read again; NotYet: no count on the page.
    enum class TRead { Done, Again, NotYet };

    // Reads the count of the message page; fromPoll: a zero count is read again by the calling
    // poll instead of a new one.
    TRead ReadCount(const TDocument &document, bool fromPoll);
    void TypingMonitorTick(QTimer *poll);
    void CaptchaTick(QTimer *poll);
    void StartAuthPoll(int intervalMs);
    void AuthTick(QTimer *poll);
    TPopupLook LookForPreSendPopup();
    // The message page's document: the top page, or for internet accounts its message frame.
    TDocument MessagePage(const TDocument &document) const;

    int FAuthTicks = 0;
    QPointer<QTimer> FAlertWatch; // the page-alert watch of the login's confirmation
    bool FSendConfirmed = false; // the pre-send pop-up's confirmation has run
};

class TKTMobile : public TKTObj {
    Q_OBJECT
public:
    explicit TKTMobile(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

protected:
    void Reset() override;
};

} // namespace hv::providers
