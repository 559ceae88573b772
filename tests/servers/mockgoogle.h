#pragma once
// A local stand-in for the Google accounts host and the contacts API host on one HTTPS server
// (127.0.0.1): the sign-in and approval pages, the token endpoint with codes, refresh tokens and
// expiry, the group and contact feeds of one account, and batch endpoints that parse and record
// every entry they receive.

#include "mockserver.h"

#include "app/services.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hv::test {

class MockGoogle {
public:
    struct Group {
        QString id;
        QString title;
        bool system = false;
    };
    struct Contact {
        QString id;
        QString inner; // the entry's XML after its id (name, numbers, ...), in the feed's namespaces
    };
    // One entry of a received batch.
    struct BatchEntry {
        QString batchId;
        QString operation; // insert, update, delete
        QString id;        // the last part of the entry's id, empty for an insert
        QString title;     // groups: the title
        QString fullName;  // contacts
        QString givenName;
        QString familyName;
        QStringList phones;
        QStringList groups; // the last part of each groupMembershipInfo href
        QString orgName;
        QString orgTitle;
        QString email;
        QString content;
    };
    using Batch = QList<BatchEntry>;

    explicit MockGoogle(QString account);

    bool start() { return FServer.start(); }
    QString baseUrl() const { return FServer.baseUrl(); }
    MockServer &server() { return FServer; }
    const QString &account() const { return FAccount; }
    static QString clientId() { return QStringLiteral("123456789012-test.apps.example.com"); }
    static QString clientSecret() { return QStringLiteral("abcdefghijklmnopqrstuvwx"); }

    // The built-in services with every Google address and the OAuth client on this server, and
    // its certificate trusted.
    hv::Services services() const;

    // An id as the feeds write it: on the plain address of the host.
    QString feedId(const QString &kind, const QString &id) const;

    // The account the approval page reports as signed in (the account by default).
    QString signedInAccount;
    // A code that the token endpoint takes once.
    QString issueCode();
    int expiresIn = 3600;
    // Every access token handed out so far stops working (the server's own expiry).
    void expireAccessTokens() { FAccessTokens.clear(); }
    QString lastAccessToken() const { return FLastAccess; }
    QString refreshToken() const { return FRefresh; }
    int tokenGrants(const QString &grantType) const;

    QList<Group> groups;
    QList<Contact> contacts;
    // Contact feed answers with this status when set (an error in the middle of a download).
    int contactFeedStatus = 0;
    // The n-th contact batch (0-based) answers with this status.
    int failContactBatch = -1;
    int failStatus = 500;

    // Batch entries with these ids are answered with status 404 inside a successful batch answer
    // and not applied.
    QSet<QString> rejectedIds;
    // The n-th contact batch (0-based) stops after this many entries with <batch:interrupted>.
    int interruptContactBatch = -1;
    int interruptAfter = 0;
    // Answers of the feeds come in pieces of this many bytes, one every trickleMs.
    int trickleMs = 0;
    int trickleBytes = 4096;
    // The size of the last feed answer.
    qint64 lastFeedBytes = 0;

    // The batches change the account as Google does: an insert adds an entry with a new id, an
    // update replaces the whole entry with what was sent, a delete removes it.
    // A contact as a sorted list of "path attributes = text" facts, for comparing accounts.
    static QStringList facts(const Contact &contact);
    // All contacts' facts by id.
    QHash<QString, QStringList> accountFacts() const;

    QList<Batch> groupBatches;
    QList<Batch> contactBatches;
    // The raw bodies of the batches, in arrival order.
    QList<QByteArray> batchBodies;

private:
    MockReply feed(const RecordedRequest &request, bool contactsFeed);
    MockReply token(const RecordedRequest &request);
    MockReply batch(const RecordedRequest &request, bool contactsBatch);
    bool authorised(const RecordedRequest &request) const;

    QString FAccount;
    MockServer FServer;
    QSet<QString> FCodes;
    QSet<QString> FAccessTokens;
    QString FLastAccess;
    QString FRefresh;
    int FIssued = 0;
    int FNewIds = 0;
};

} // namespace hv::test
