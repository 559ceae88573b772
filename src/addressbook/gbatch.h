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

class TGoogleBatchWriter {
public:
    // account: the Google account of the settings.
    TGoogleBatchWriter(QString scratchFolder, TAddressSession &session, TGoogleTemplates templates,
                       QString account);

    // BtnWriteGoogle: the group queue takes copies of all the window's groups.
    void startGroups();
    // Writes group.dat when there are group changes left; true when it was written.
    bool BuildGroupBatch();
    // Groups still to be sent (queued groups, or lines of group.txt left for the next batch).
    bool groupsRemain() const;

    // Message 5186: the contact queue (the window's contacts but the own record) and the baseline
    // read back from person.dat. Throws StoreError for a baseline line that cannot be read.
    void startContacts();
    // Writes contacts.dat when there are contact changes left; true when it was written.
    bool BuildContactBatch();
    bool contactsRemain() const;

    const TGoogleTemplates &templates() const { return FTemplates; }

private:
    QString file(const QString &name) const;
    void writeEntry(const QString &entryTemplate, const QString &kind, const QString &googleId);
    void writeGroupTitle(const QString &name);
    void writeContactContent(const TPersonRec &person, const QString &membershipLine,
                             const QHash<QString, QString> &groupMap, bool haveGroupMap);
    QStringList fieldLines(const QString &key) const;
    void saveBatch(const QString &name);
    QString membershipLine(const TPersonRec &person) const;

    QString FFolder;
    TAddressSession &FSession;
    TGoogleTemplates FTemplates;
    QString FAccount;

    std::vector<TGroupRec> FGroupQueue;
    std::vector<TPersonRec> FContactQueue;
    std::vector<QString> FBaselineLines; // the text form of each baseline record
    QStringList FBatch;
    int FEntries = 0;
};

class TGoogleConnection;

// The steps of one write, alternating between the address book window, which builds each batch on
// a posted message (5185 to 5188), and the connection, which sends it.
class TGoogleWriteChain {
public:
    enum Message { GroupStep = 5185, GroupsDone = 5186, ContactStep = 5187, UploadDone = 5188 };

    // post: posts a message to the address book window; error: shows a failure (the chain stops).
    TGoogleWriteChain(TGoogleBatchWriter &writer, TGoogleConnection &connection,
                      std::function<void(int)> post, std::function<void(const QString &)> error);

    // BtnWriteGoogle, after its checks: the group queue, then the first group batch.
    void start();
    // The window's messages 5185 to 5187.
    void handle(int message);
    // What the connection reports.
    void groupBatchSent();
    void groupsReloaded();
    void contactBatchSent();

private:
    void groupStep();
    void contactStep();

    TGoogleBatchWriter &FWriter;
    TGoogleConnection &FConnection;
    std::function<void(int)> FPost;
    std::function<void(const QString &)> FError;
};

// Message 5184: merges the downloaded groups and contacts of the scratch folder into the window's
// lists (nothing is stored until the window saves). False with the message when the download's
// files are missing.
bool MergeGoogleDownload(const QString &scratchFolder, TAddressSession &session, const TGeocoder &geocoder,
                         const Clock &clock, QString *message);

} // namespace hv::addressbook
