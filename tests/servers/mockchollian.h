#pragma once
// A local stand-in for the Chollian mobile message site (http on 127.0.0.1): the page that shows
// the login form ("username", "passwd", "ExecuteSubmit();") or, with a session, the account in
// upper case with its free count, own number, message field, recipient input and send script;
// the identity-theft and password-change notices; the confirmation pop-up after a send. It
// records the logins, every message sent exactly as it arrived, and the pop-up's closing.

#include "mockserver.h"

#include <QStringList>

#include <functional>

namespace hv::test {

class MockChollianSite {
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

    // Ends every session and clears the modes and the records.
    void reset();

    QString UserId = QStringLiteral("cholid");
    QString Password = QStringLiteral("pw\"'\\1");
    QString OwnNumber = QStringLiteral("01077778888");
    int FreeCount = 20;

    // Modes of the next pages.
    bool AlwaysLoggedIn = false;     // the page shows the account without a login
    bool IdentityTheftOnce = false;  // the first page after a login is the identity-theft notice
    bool PasswordChangeOnce = false; // the first page after a login is the password-change notice
    bool LowerCaseId = false;        // the account shows in lower case only
    bool NoConfirmPopup = false;     // a send opens no confirmation pop-up
    // Called for a login with a wrong password, before it is answered (a test shows the browser's
    // security warning here).
    std::function<void()> OnWrongLogin;

    QList<Login> Logins;
    QList<Sent> Messages;
    QStringList PopupAnswers;

private:
    MockReply startPage(const RecordedRequest &request);
    MockReply loginPage() const;
    MockReply messagePage() const;
    MockReply loginProcess(const RecordedRequest &request);
    MockReply send(const RecordedRequest &request);

    MockServer FServer;
    int FGeneration = 1;
};

} // namespace hv::test
