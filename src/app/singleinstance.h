#pragma once
// One running instance per user. The first process takes an exclusive lock on a file in the
// user's private runtime folder and then listens on a local socket beside it; a later process
// finds the lock taken, asks the running one through the socket to come to the front, and ends
// without creating anything of its own. The lock goes with the process, also when it crashes.

#include <QLocalServer>
#include <QObject>

namespace hv {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` must be private to the user (defaultFolder()); `answerWaitMs` is how long a
    // second start waits for the running instance to answer.
    explicit TSingleInstance(const QString &folder = defaultFolder(), int answerWaitMs = 3000,
                             QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the running instance. Otherwise message() says what happened
    // (the running instance was brought to the front, did not answer, or no guard could be had)
    // and this process should end.
    bool acquire();
    const QString &message() const { return FMessage; }
    // acquire() was false because the running instance was asked to come to the front.
    bool broughtToFront() const { return FRaised; }

    // XDG_RUNTIME_DIR when it is a folder of the user's own that nobody else may enter, else
    // a folder under the user's home (HOME, or the account's home when HOME is not set) made
    // private; empty when no home folder is known.
    static QString defaultFolder();
    QString lockPath() const;
    QString socketPath() const;

signals:
    void activationRequested();

private:
    bool askRunningInstance();

    QString FFolder;
    int FAnswerWaitMs;
    int FLock = -1;
    bool FRaised = false;
    QString FMessage;
    QLocalServer *FServer = nullptr;
};

} // namespace hv
