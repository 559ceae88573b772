#pragma once
// Writing the address book window's state back to the Google account: the group and contact
// batch feeds (at most 50 entries each) built from the text templates, by comparing the window's
// lists with what the merge wrote into the scratch folder (group.txt, group.org, group.inf,
// member.dat, person.dat). The batches go to the connection (TGoogleConnection) for sending.

#include "addressbook/addresssession.h"
#include "addressbook/records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

namespace hv::addressbook {

inline constexpr int BatchEntryLimit = 50;

// The six text templates (resources GOOGLE_BATCH, _ADD, _EDIT, _DEL, _INDEX, _FIELD).
struct TGoogleTemplates {
    QString batch;
    QString add;
    QString edit;
    QString del;
    QStringList index;
    QStringList field;

    // The names of the resources, in member order.
    static QStringList names();
    // From the resources' texts in names() order; false when one is missing.
    bool setTexts(const QStringList &texts);
};

struct TNameParts {
    QString surname;
    QString given;
};
// Surname and given name of a full name: a Latin name is "given surname"; a Korean name starts with
// its surname (one syllable, or one of the two-syllable surnames), the rest being the given name.
TNameParts SplitKoreanName(const QString &fullName);

struct TBatchAnswer;
struct XNode;

// One change for the account: what it is, whom it is about, and what is sent.
struct TPlannedEntry {
    enum Kind { Group, Contact };
    enum Op { Insert, Update, Delete };
    Kind kind = Contact;
    Op op = Update;
    QString localId;  // the entry's batch:id: the local contact or group id
    QString googleId; // empty for an insert
    QString label;    // the name the user knows it by
    TPersonRec person;  // contacts: the state sent
    QStringList groups; // contacts: the local groups sent
    QString groupName;  // groups: the title sent
    QString entryXml;   // contacts: the entry as sent, for the next update of it
};

// What one batch answer did: entries applied, refused (their names and reasons) and never reached
// (an interrupted batch, or an answer that does not name them).
struct TBatchOutcome {
    int applied = 0;
    QStringList refused;
    int unanswered = 0;
    bool interrupted = false;
    int parsed = -1;
};

class TGoogleBatchWriter {
public:
    // account: the Google account of the settings; contactsHost: the contacts API host, whose plain
    // address the entries' ids and group links name.
    TGoogleBatchWriter(QString scratchFolder, TAddressSession &session, TGoogleTemplates templates,
                       QString account, QString contactsHost = QString());

    // BtnWriteGoogle: what the merge wrote is read once (it is the account's state as far as this
    // window knows it, and is kept up to date with every entry the account takes); the group
    // changes are planned. Throws StoreError for a baseline line that cannot be read.
    void startGroups();
    // Writes group.dat with the next planned group changes; true when it was written.
    bool BuildGroupBatch();
    bool groupsRemain() const;

    // Message 5186: the contact changes are planned (the window's contacts but the own record
    // against the baseline).
    void startContacts();
    // Writes contacts.dat with the next planned contact changes; true when it was written.
    bool BuildContactBatch();
    bool contactsRemain() const;

    // The account's answer to the batch last built: applied entries join the baseline; the others
    // stay changes that the next write plans again.
    TBatchOutcome takeAnswer(const TBatchAnswer &answer);
    // The batch last built did not reach the account (or its outcome is unknown).
    void batchFailed();
    // The group feed read again after the group batches: groups inserted without a learnt id take
    // theirs by title (group.txt now holds the feed's "google id=title" lines).
    void groupsReloaded();
    // Changes planned and not yet taken by the account in this write.
    int unsentCount() const;
    // Changes the account took in this write.
    int appliedCount() const { return FApplied; }

    const TGoogleTemplates &templates() const { return FTemplates; }

private:
    struct TGroupLine {
        QString localId;
        QString name;
        QString googleId;
    };

    QString file(const QString &name) const;
    void loadBaseline();
    QString entryText(const QString &entryTemplate, const QString &kind, const QString &googleId,
                      const QString &batchId) const;
    QString fragment(const QString &key, const TPersonRec &p) const;
    QString groupFragment(const QString &googleId) const;
    QStringList contentLines(const TPersonRec &person, const TPersonRec *baseline, const XNode *original,
                             const QStringList &groups, bool membershipChanged) const;
    QStringList fieldLines(const QString &key) const;
    QStringList mappedGroups(const QStringList &localGroups) const;
    bool buildBatch(const QString &batchFile, std::vector<TPlannedEntry> &plan);
    void commit(const TPlannedEntry &entry, const QString &googleId);

    QString FFolder;
    TAddressSession &FSession;
    TGoogleTemplates FTemplates;
    QString FAccount;

    // The baseline: the account as far as this window knows it.
    bool FLoaded = false;
    std::vector<TGroupLine> FGroupLines;
    std::vector<TPersonRec> FBase;
    QHash<QString, QString> FGoogleIds;       // local contact id -> Google id
    QHash<QString, QStringList> FMemberships; // local contact id -> local group ids
    QHash<QString, QString> FGroupMap;        // local group id -> Google id
    bool FHaveGroupMap = false;
    QHash<QString, QString> FEntries;         // Google contact id -> entry XML

    std::vector<TPlannedEntry> FGroupPlan, FContactPlan, FCurrent;
    int FApplied = 0;
    int FNotTaken = 0;
};

class TGoogleConnection;

// The steps of one write, alternating between the address book window, which builds each batch on
// a posted message (5185 to 5188), and the connection, which sends it. A write that stops
// part-way tells what reached the account; the rest is sent by the next write.
class TGoogleWriteChain {
public:
    enum Message { GroupStep = 5185, GroupsDone = 5186, ContactStep = 5187, UploadDone = 5188 };

    // post: posts a message to the address book window; error: shows a failure or what was not
    // taken, once the write has stopped (the window then offers the write again).
    TGoogleWriteChain(TGoogleBatchWriter &writer, TGoogleConnection &connection,
                      std::function<void(int)> post, std::function<void(const QString &)> error);

    // BtnWriteGoogle, after its checks: the group queue, then the first group batch.
    void start();
    // The window's messages 5185 to 5187.
    void handle(int message);
    // What the connection reports.
    void groupBatchSent(const TBatchAnswer &answer);
    void groupsReloaded();
    void contactBatchSent(const TBatchAnswer &answer);
    // A request of the write failed (message as the connection words it).
    void failed(const QString &message);
    bool running() const { return FRunning; }

private:
    void groupStep();
    void contactStep();
    bool take(const TBatchAnswer &answer);
    void stop(const QString &message);
    void finish();

    TGoogleBatchWriter &FWriter;
    TGoogleConnection &FConnection;
    std::function<void(int)> FPost;
    std::function<void(const QString &)> FError;
    bool FRunning = false;
    QStringList FRefused;
};

// Message 5184: merges the downloaded groups and contacts of the scratch folder into the window's
// lists (nothing is stored until the window saves). False with the message when the download's
// files are missing.
// progress, when given, is told every so many contacts how many of how many are merged.
bool MergeGoogleDownload(const QString &scratchFolder, TAddressSession &session, const TGeocoder &geocoder,
                         const Clock &clock, QString *message,
                         const std::function<void(int done, int total)> &progress = {});

} // namespace hv::addressbook
