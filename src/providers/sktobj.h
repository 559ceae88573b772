#pragma once
// The SK Telecom session: logs in on the portal's login page (the user types the security text in
// the shown browser), reads the free message count and the account's own number from the message
// page, and sends one message to a list of numbers through the page's send form.

#include "providers/smsobj.h"

namespace hv::providers {

class TSKTObj : public TSMSObj {
    Q_OBJECT
public:
    explicit TSKTObj(IBrowserHost *host, const TSMSTiming &timing = {}, QObject *parent = nullptr);

    void Connect(const QString &id, const QString &password) override;
    void SendFrom(const QStringList &numbers, const QString &callbackNumber, const QString &message) override;

    // The body of a named inline frame; for the message frame the free count instead, and the own
    // number into OwnNumber(). False (html unchanged) when the frame cannot be reached.
    static bool ReadFrameBody(const TDocument &document, const QString &frameName, QString &html);
    // The own number last read from the message frame, shared by every SK Telecom session.
    static QString OwnNumber();

    // The carrier's pages, from the service settings.
    static QString StartPageUrl();
    static QString NoticePopupUrl();
    static QString SavedMessagePopupUrl();

protected:
    void Reset() override;
    void DocumentComplete(const QString &url) override;

private:
    void CaptchaTick(QTimer *poll);
    void PostSendTick(QTimer *poll);
    void ReadCount(const TDocument &document);
    void CloseMessagePopups(bool notice);

    int FPostSendStep = 0;
    int FPostSendTicks = 0;
};

// "보안문자를 입력해주세요." with the caption "문자 전송": shown when the user must type the text.
inline const QString SktSecurityTextNotice = QStringLiteral("보안문자를 입력해주세요.");
inline const QString SktNoticeCaption = QStringLiteral("문자 전송");

} // namespace hv::providers
