#pragma once
// A local stand-in for the KT olleh sites: the login page over https (form "authWebOlleh" with id,
// password and security-text fields, page alerts for a wrong login), and over http the mobile
// message page and the zone message page with its message frame (own number, free count,
// member notice, editor frame, recipient input and list, send button), the pre-send check pop-up
// that sends, and the pop-up pages after a send. It records the logins and every message sent,
// exactly as they arrived.

#include "mockserver.h"

#include <QStringList>

namespace hv::test {

class MockKtSite {
public:
    struct Login {
        QString id;
        QString password;
        QString captcha;
    };
    struct Sent {
        QString sender;
        QStringList numbers;
        QString text;
    };

    // Two servers on 127.0.0.1: the login host (https) and the message hosts (http).
    bool start();
    MockServer &login() { return FLogin; }
    MockServer &web() { return FWeb; }

    // Ends every session and clears the modes and the records.
    void reset();

    QString UserId = QStringLiteral("ktuser");
    QString Password = QStringLiteral("Pa$s-w0rd");
    QString Captcha = QStringLiteral("4KX9");
    QString OwnNumber = QStringLiteral("01055557777");
    int FreeCount = 99;

    // Modes of the next pages.
    bool AlwaysLoggedIn = false; // the login page lets every visitor through
    bool WrongIdPage = false;    // a login leads to a login-host page without the count
    bool ErrorPage = false;      // the message page is the browser's error page
    bool Guide = false;          // the message page shows the service-conditions notice
    bool NotMember = false;      // the message page shows the member notice
    bool PasswordChange = false; // the first message page shows the password-change notice
    bool IdentityCheck = false;  // the pre-send pop-up asks for identity verification
    bool NoPopup = false;        // the send button opens no pop-up
    bool AlertLater = false;     // the message page shows no count and alerts a moment later
    bool NoCount = false;        // the message page shows no count

    QList<Login> Logins;
    QList<Sent> Messages;

private:
    MockReply loginPage(const QString &alert) const;
    MockReply loginEntry(const RecordedRequest &request);
    MockReply loginProcess(const RecordedRequest &request);
    MockReply messagePage(const RecordedRequest &request, bool zone);
    MockReply messageContent(const QString &popupKind);
    MockReply beforeCheck(const RecordedRequest &request) const;
    MockReply send(const RecordedRequest &request);
    bool hasSession(const RecordedRequest &request) const;

    MockServer FLogin;
    MockServer FWeb;
    int FGeneration = 1;
};

} // namespace hv::test
