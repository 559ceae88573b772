#pragma once
// A local stand-in for the SK Telecom message site (127.0.0.1, https and http on one port): the
// start page that sends a visitor without a session to the login page, the security-text page,
// the message page with its content frame (own number, free count, editor, numbered recipient
// fields, send script, result box), the two pop-up pages, the monthly verification page and the
// unregistered-id page. It records the logins and every message sent, exactly as they arrived.

#include "mockserver.h"

#include <QStringList>

namespace hv::test {

class MockSktSite {
public:
    struct Login {
        QString id;
        QString password;
    };
    struct Sent {
        QString callback;
        QStringList numbers;
        QString text;
    };

    bool start();
    MockServer &server() { return FServer; }
    QString hostAndPort() const { return FServer.hostAndPort(); }

    // Ends every session (the next visitor logs in again) and clears the modes and the records.
    void reset();

    // Modes of the next pages.
    QString UserId = QStringLiteral("hvuser");
    QString SecurityText = QStringLiteral("7K3P9");
    int FreeCount = 150;
    QString OwnNumber = QStringLiteral("01012345678");
    bool AlwaysLoggedIn = false;    // the start page needs no session
    bool Verification = false;      // the message page sends to the verification page
    bool FrameUnreachable = false;  // the content frame comes from another origin
    bool NoLoginPage = false;       // the start page leads to a page with neither form nor frame
    bool NothingAfterLogin = false; // the security text leads to such a page
    bool Frameless = false;         // the message page comes without its frame and count
    bool NoticeAfterLogin = false;  // the notice pop-up opens with the message page as well

    QList<Login> Logins;
    QList<Sent> Messages;
    int OkClicks = 0;

private:
    MockReply startPage(const RecordedRequest &request);
    MockReply loginPage() const;
    MockReply loginProcess(const RecordedRequest &request);
    MockReply securityPage(const QString &notice) const;
    MockReply securityProcess(const RecordedRequest &request);
    MockReply messageFrame() const;
    MockReply send(const RecordedRequest &request);
    bool hasSession(const RecordedRequest &request) const;

    MockServer FServer;
    int FGeneration = 1;
};

} // namespace hv::test
