#pragma once
// Checks asked for from the command line (`hostvigil --check`), served by whichever process
// holds the single-instance lock: the main window, or the first command-line check itself. Every
// request is answered when the check that serves it is done, with the lines the command prints.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QLocalSocket;

namespace hv::monitor {

class TCheckCycle;
class TNetworkModel;

// The command line's exit codes.
enum ExitCode : int {
    ExitDone = 0,
    ExitFailed = 1, // the work could not be done
    ExitUsage = 2,  // an unknown option or a malformed date
    ExitNoIcmp = 3, // the check ran, but no probe could be sent
};

// What the command prints and the code it ends with.
struct TCheckAnswer {
    int exitCode = ExitDone;
    QString out; // lines for standard output, each ended by a line break
    QString err; // one line for standard error, or empty

    QByteArray toJson() const;
    static std::optional<TCheckAnswer> fromJson(const QByteArray &json);
};

// One line per entity for slot `slot`, as the grid shows it (answered / addresses and the
// rate): the total, then every group followed by its stores.
QStringList SlotSummary(const TNetworkModel &model, int slot);
// The answer of the check that the cycle has just completed.
TCheckAnswer CompletedCheckAnswer(const TCheckCycle &cycle);

class TCheckRequests final : public QObject {
    Q_OBJECT
public:
    // While a check runs, every waiting peer hears "wait" each `workingIntervalMs`.
    explicit TCheckRequests(TCheckCycle &cycle, int workingIntervalMs = 2000, QObject *parent = nullptr);
    // Requests still waiting hear that their check will not be done.
    ~TCheckRequests() override;

    using Reply = std::function<void(const TCheckAnswer &)>;
    void add(QLocalSocket *peer, bool scheduled);
    void add(Reply reply, bool scheduled);
    int waiting() const { return int(FWaiters.size()); }

private:
    struct TWaiter {
        QPointer<QLocalSocket> peer; // or
        Reply reply;
    };
    void enqueue(TWaiter waiter, bool scheduled);
    void answerAll(const TCheckAnswer &answer);
    void checkEnded();

    TCheckCycle &FCycle;
    QList<TWaiter> FWaiters;
    QTimer FWorking;
};

} // namespace hv::monitor
