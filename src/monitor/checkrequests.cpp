/*
 * Collects the checks that other processes or local callers ask for and turns the outcome of a
 * check into the lines and exit code the command line prints. Each request becomes a waiter in one
 * list and is passed on to the check cycle; the cycle's signals for a completed, skipped or ended
 * check then answer the whole list at once. A timer runs while there are waiters and tells the
 * socket peers that work goes on. An answer reaches a peer as JSON and a callback as the plain
 * struct.
 */
#include "monitor/checkrequests.h"

#include "app/singleinstance.h"
#include "monitor/checkcycle.h"
#include "monitor/figures.h"
#include "monitor/model.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace hv::monitor {
namespace {

// Pads to two digits, so slot 9 reads "09".
QString hourText(int slot)
{
    return QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0'));
}

// Indexes the entity's arrays without a check, so the caller must pass a slot from 0 to SlotCount
// - 1.
QString figureLine(const QString &name, const TEntityRec &entity, int slot)
{
    return QStringLiteral("%1\t%2/%3\t%4")
        .arg(name)
        .arg(entity.answered[size_t(slot)])
        .arg(entity.addressCount)
        .arg(FormatPercent(entity.rate[size_t(slot)]));
}

QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

} // namespace

QByteArray TCheckAnswer::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("exit"), exitCode},
                                     {QStringLiteral("out"), out},
                                     {QStringLiteral("err"), err}})
        .toJson(QJsonDocument::Compact);
}

// Only a numeric "exit" is required. A missing "out" or "err", or one that is not a string,
// becomes empty text.
std::optional<TCheckAnswer> TCheckAnswer::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue exit = object.value(QStringLiteral("exit"));
    if (!exit.isDouble())
        return std::nullopt;
    TCheckAnswer answer;
    answer.exitCode = exit.toInt();
    answer.out = object.value(QStringLiteral("out")).toString();
    answer.err = object.value(QStringLiteral("err")).toString();
    return answer;
}

// Entity 0 is the total, 1 up to FirstStore - 1 are the groups, and the stores are found through
// their group. A store is written as "[group] store" to tell equal store names apart. An empty
// model or a slot out of range gives no lines.
QStringList SlotSummary(const TNetworkModel &model, int slot)
{
    QStringList lines;
    if (model.Entities.empty() || slot < 0 || slot >= SlotCount)
        return lines;
    lines << figureLine(model.Entities[0].name, model.Entities[0], slot);
    for (int g = 1; g < model.FirstStore; ++g) {
        const TEntityRec &group = model.Entities[size_t(g)];
        lines << figureLine(group.name, group, slot);
        for (int store : model.StoresOfGroup(g))
            lines << figureLine(QStringLiteral("[%1] %2").arg(group.name, model.Entities[size_t(store)].name),
                                model.Entities[size_t(store)], slot);
    }
    return lines;
}

TCheckAnswer CompletedCheckAnswer(const TCheckCycle &cycle)
{
    TCheckAnswer answer;
    const int slot = cycle.slot();
    answer.out = joinLines(QStringList{QStringLiteral("%1시 30분 검사를 완료하였습니다.").arg(hourText(slot))} +
                           SlotSummary(cycle.model(), slot));
    QStringList problems;
    if (!cycle.saveFailedPath().isEmpty()) {
        answer.exitCode = ExitFailed;
        problems << QStringLiteral("%1 파일을 저장하지 못하였습니다: %2")
                        .arg(QDir::toNativeSeparators(cycle.saveFailedPath()), cycle.saveFailure());
    }
    if (!cycle.icmpHint().isEmpty()) {
        // A failed save keeps its exit code even when ICMP was unavailable too; both messages
        // still reach err.
        if (answer.exitCode == ExitDone)
            answer.exitCode = ExitNoIcmp;
        problems << cycle.icmpHint();
    }
    // The reasons may contain line breaks, but err has to stay a single line.
    answer.err = problems.join(u' ').replace(u'\n', u' ');
    return answer;
}

TCheckRequests::TCheckRequests(TCheckCycle &cycle, int workingIntervalMs, QObject *parent)
    : QObject(parent), FCycle(cycle)
{
    FWorking.setInterval(workingIntervalMs);
    connect(&FWorking, &QTimer::timeout, this, [this] {
        // Waiters with a callback have no peer, and a peer whose socket was deleted reads as null;
        // both are passed over.
        for (const TWaiter &w : FWaiters)
            if (w.peer)
                TSingleInstance::sendWorking(w.peer);
    });
    connect(&cycle, &TCheckCycle::checkCompleted, this, [this] { answerAll(CompletedCheckAnswer(FCycle)); });
    connect(&cycle, &TCheckCycle::checkSkipped, this, [this] {
        // No check ran for this request, so the figures come from the last checked hour, not from
        // slot(). The exit code stays ExitDone.
        const int hour = FCycle.lastHour();
        TCheckAnswer answer;
        answer.out = joinLines(QStringList{QStringLiteral("%1시 30분 검사는 이미 끝났습니다.").arg(hourText(hour))} +
                               SlotSummary(FCycle.model(), hour));
        answerAll(answer);
    });
    // Queued: a rebuild that ends a check may start the next one right after.
    connect(&cycle, &TCheckCycle::checkEnded, this, &TCheckRequests::checkEnded, Qt::QueuedConnection);
}

TCheckRequests::~TCheckRequests()
{
    answerAll({ExitFailed, {}, QStringLiteral("핑살피미가 끝나 검사를 마치지 못하였습니다.")});
}

void TCheckRequests::add(QLocalSocket *peer, bool scheduled)
{
    enqueue({peer, {}}, scheduled);
}

void TCheckRequests::add(Reply reply, bool scheduled)
{
    enqueue({{}, std::move(reply)}, scheduled);
}

void TCheckRequests::enqueue(TWaiter waiter, bool scheduled)
{
    // The waiter is listed and the timer started before the cycle is asked, so an answer given
    // inside RequestCheck finds the waiter and stops the timer.
    FWaiters.append(std::move(waiter));
    FWorking.start();
    FCycle.RequestCheck(scheduled); // a running check serves it
}

// When another check runs or is still due, the waiters stay listed and that one answers them.
void TCheckRequests::checkEnded()
{
    // Ended without completing (a rebuild took it away) and nothing takes its place.
    if (FWaiters.isEmpty() || FCycle.checkRunning() || FCycle.checkRequested())
        return;
    answerAll({ExitFailed, {}, QStringLiteral("검사가 끝나기 전에 중단되었습니다.")});
}

void TCheckRequests::answerAll(const TCheckAnswer &answer)
{
    // The list is emptied before the first answer goes out, so a callback that asks for another
    // check adds to a fresh list and not to the one being walked.
    const QList<TWaiter> waiters = std::exchange(FWaiters, {});
    FWorking.stop();
    for (const TWaiter &w : waiters) {
        if (w.peer)
            TSingleInstance::sendAnswer(w.peer, answer.toJson());
        else if (w.reply)
            w.reply(answer);
    }
}

} // namespace hv::monitor
