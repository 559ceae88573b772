#pragma once
// One running instance per user. The first process takes an exclusive lock on a file in the
// user's private runtime folder and then listens on a local socket beside it; a later process
// finds the lock taken, asks the running one through the socket to come to the front, and ends
// without creating anything of its own. The lock goes with the process, also when it crashes.
//
// The same socket carries the command line's check: a `--check` that finds the lock taken asks
// the holder to check, and the holder answers when its check is done. A holder that is itself a
// command-line check (setBusy) tells a window start to wait until it has finished.
//
// Lines on the socket: the caller sends "activate", "check" or "check scheduled"; the holder
// answers "activated" or "busy" to the first, "accepted", then "wait" now and then, then
// "result " and the answer in one line to a check.

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <functional>

class QLocalSocket;

namespace hv {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` must be private to the user (defaultFolder()); `answerWaitMs` is how long a
    // second start waits for the running instance to answer; `busyWaitMs` how long a window start
    // waits for a command-line check that holds the lock.
    explicit TSingleInstance(const QString &folder = defaultFolder(), int answerWaitMs = 3000,
                             QObject *parent = nullptr, int busyWaitMs = 180000);
    ~TSingleInstance() override;

    // True when this process is the running instance. Otherwise message() says what happened
    // (the running instance was brought to the front, did not answer, or no guard could be had)
    // and this process should end.
    bool acquire();
    // The same without asking anyone anything: false, with heldElsewhere(), when another process
    // holds the lock.
    bool acquireQuietly();
    bool heldElsewhere() const { return FHeldElsewhere; }
    const QString &message() const { return FMessage; }
    // acquire() was false because the running instance was asked to come to the front.
    bool broughtToFront() const { return FRaised; }

    // The holder is a command-line run: a window start waits for it instead of coming forward.
    void setBusy(bool busy) { FBusy = busy; }
    // Serves the check requests; those that came before are handed over now. The handler owns
    // the answer on the socket (it stays open until the handler closes it).
    using CheckHandler = std::function<void(QLocalSocket *peer, bool scheduled)>;
    void setCheckHandler(CheckHandler handler);

    // Asks the holder of the lock to check, and waits for its answer while it keeps saying that
    // it is working (at most `silenceMs` between two lines). True with the answer's text.
    bool requestCheck(bool scheduled, QByteArray &answer, QString *error = nullptr, int silenceMs = 30000) const;

    // XDG_RUNTIME_DIR when it is a folder of the user's own that nobody else may enter, else
    // a folder under the user's home (HOME, or the account's home when HOME is not set) made
    // private; empty when no home folder is known.
    static QString defaultFolder();
    QString lockPath() const;
    QString socketPath() const;

    // The lines of a check's answer, for the handler.
    static void sendAccepted(QLocalSocket *peer);
    static void sendWorking(QLocalSocket *peer);
    static void sendAnswer(QLocalSocket *peer, const QByteArray &answer);

signals:
    void activationRequested();

private:
    enum class Lock { Taken, HeldElsewhere, Failed };
    Lock takeLock();
    bool listen();
    void serve(QLocalSocket *peer, const QByteArray &request);
    // "activated", "busy", or empty when nobody answered.
    QByteArray askRunningInstance();

    QString FFolder;
    int FAnswerWaitMs;
    int FBusyWaitMs;
    int FLock = -1;
    bool FRaised = false;
    bool FHeldElsewhere = false;
    bool FBusy = false;
    QString FMessage;
    QLocalServer *FServer = nullptr;
    CheckHandler FCheckHandler;
    struct TPending {
        QPointer<QLocalSocket> peer;
        bool scheduled = false;
    };
    QList<TPending> FPendingChecks;
};

} // namespace hv
