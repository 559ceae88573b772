/*
 * Turns the program's arguments into one command and carries it out without a window. Parsing
 * yields either a command or an error with its message, and running it returns the process's exit
 * code, with results on standard output and reasons on standard error. The report commands build a
 * model from the files in the program folder and write a spreadsheet from it. A check depends on
 * the single-instance lock: whoever holds it does the check, so this process either checks by
 * itself in its own event loop or asks the holder and prints the answer it gets.
 */
#include "monitor/commandline.h"

#include "app/clock.h"
#include "app/data.h"
#include "app/singleinstance.h"
#include "monitor/checkrequests.h"
#include "monitor/dayfiles.h"
#include "monitor/model.h"
#include "monitor/report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace hv::monitor {
namespace {

const QString Program = QStringLiteral("hostvigil");

// Writes UTF-8 whatever the locale, and flushes so that the text keeps its order relative to the
// other stream.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(int code, const QString &message)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(Program, message));
    return code;
}

// Starts from a fresh command, so nothing parsed before the mistake is carried along with the
// error.
TCommandLine usageError(const QString &message)
{
    TCommandLine command;
    command.kind = TCommandLine::Kind::Error;
    command.error = message + QStringLiteral(" ('hostvigil --help'로 사용법을 볼 수 있습니다.)");
    return command;
}

// The form demands leading zeros, so "2024.3.5" is refused at once, while "2024.02.30" fits the
// form and fails only as a date. In that second case day has already been overwritten, so it may
// be used only after a true result.
bool parseDay(const QString &text, QDate &day)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    day = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return day.isValid();
}

bool parseMonth(const QString &text, int &year, int &month)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})\\.(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    year = m.captured(1).toInt();
    month = m.captured(2).toInt();
    // No QDate is made here to reject bad numbers, so the ranges are tested by hand: "2024.13" and
    // "0000.05" both fit the form and are refused here.
    return year >= 1 && month >= 1 && month <= 12;
}

// The settings file that exists but cannot be read stops every command, with the reason.
bool settingsReadable(const QString &folder, QString &why)
{
    TSettings settings;
    // Only success and the reason matter; the settings read here are dropped.
    return TSettingsFile(folder).readShared(settings, &why);
}

// The model of `day` from the settings and the files of the program folder.
bool buildModel(TNetworkModel &model, const TCommandContext &context, const QDate &day, bool needYearTable,
                QString &why)
{
    // Asked first, so that an unreadable settings file is reported with its own reason instead of
    // the general settings error below.
    if (!settingsReadable(context.programFolder, why))
        return false;
    // BuildModel is not given the day separately, so it has to be in the model before the call.
    model.setDay(day);
    const TBuildResult built = BuildModel(model, context.programFolder);
    // A wish to restore the previous settings stops only callers that need the year table; the day
    // report goes on without it.
    if (!built.ok || (needYearTable && built.askRestore)) {
        why = QStringLiteral("환경 파일에 오류가 있습니다: %1")
                  .arg(QDir::toNativeSeparators(SettingsFilePath(context.programFolder)));
        return false;
    }
    // A report without a day or year file that exists but cannot be read would show it as empty.
    if (!built.unreadable.isEmpty()) {
        // One reason is enough to stop, so only the first unreadable file is named.
        const auto &[path, reason] = built.unreadable.first();
        why = QStringLiteral("%1 파일을 읽을 수 없습니다: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

int runReport(const TCommandLine &command, const TCommandContext &context)
{
    const QString dayFile = DayFilePath(context.programFolder, command.day);
    // A day without a file is refused before the model is built, so no report is written for it.
    if (!QFileInfo::exists(dayFile))
        return fail(ExitFailed, QStringLiteral("%1의 기록이 없습니다: %2")
                                    .arg(command.day.toString(QStringLiteral("yyyy.MM.dd")),
                                         QDir::toNativeSeparators(dayFile)));
    TNetworkModel model;
    QString why;
    if (!buildModel(model, context, command.day, false, why))
        return fail(ExitFailed, why);
    const QString path = ReportFilePath(context.programFolder, command.day);
    if (!WriteDayReport(model, DayLabel(command.day), path, &why, true))
        return fail(ExitFailed, why.replace(u'\n', u' '));
    // The path is printed only after the report was written, so a script can take a line on
    // standard output as success.
    print(stdout, QDir::toNativeSeparators(path) + u'\n');
    return ExitDone;
}

int runMonthReport(const TCommandLine &command, const TCommandContext &context)
{
    // Today's figures come from today's day file when the month lies in this year.
    const QDate today = context.clock->now().date();
    // With today at 2024.05.17, a request for 2024.03 builds the model for 2024.05.17, and one for
    // 2023.03 builds it for 2023.03.01, which selects the other year.
    const QDate day = today.year() == command.year ? today : QDate(command.year, command.month, 1);
    TNetworkModel model;
    QString why;
    if (!buildModel(model, context, day, true, why))
        return fail(ExitFailed, why);
    bool recorded = false;
    // Stops at the first recorded day, since one is enough to make the report worthwhile; a month
    // without any is refused rather than written out empty.
    for (int d = 1; d <= QDate(command.year, command.month, 1).daysInMonth() && !recorded; ++d)
        recorded = DayRecorded(model, context.programFolder, command.month, d);
    if (!recorded)
        return fail(ExitFailed, QStringLiteral("%1년 %2월의 기록이 없습니다.").arg(command.year).arg(command.month));
    const QString path = MonthReportFilePath(context.programFolder, command.year, command.month);
    if (!WriteMonthReport(model, context.programFolder, command.month, path, &why))
        return fail(ExitFailed, why.replace(u'\n', u' '));
    print(stdout, QDir::toNativeSeparators(path) + u'\n');
    return ExitDone;
}

int printAnswer(const TCheckAnswer &answer)
{
    print(stdout, answer.out);
    if (!answer.err.isEmpty())
        print(stderr, QStringLiteral("%1: %2\n").arg(Program, answer.err));
    return answer.exitCode;
}

// This process holds the lock: it checks, and serves the checks asked for meanwhile.
int runOwnCheck(TSingleInstance &instance, const TCommandLine &command, const TCommandContext &context)
{
    instance.setBusy(true);
    QString why;
    if (!settingsReadable(context.programFolder, why))
        return fail(ExitFailed, why);
    TCheckCycleHost host; // nothing to show
    TCheckCycle cycle(context.programFolder, *context.clock, *context.icmp, host, context.timing);
    // Declared after the cycle it refers to, and therefore destroyed before it.
    TCheckRequests requests(cycle);
    // Checks asked for by other processes join the same list as this process's own, so one check
    // can answer them all.
    instance.setCheckHandler([&requests](QLocalSocket *peer, bool scheduled) { requests.add(peer, scheduled); });
    if (!cycle.Begin())
        return fail(ExitFailed, QStringLiteral("환경 파일에 오류가 있습니다: %1")
                                    .arg(QDir::toNativeSeparators(SettingsFilePath(context.programFolder))));
    std::optional<TCheckAnswer> answer;
    requests.add(
        [&answer](const TCheckAnswer &a) {
            // The answer is stored before the loop is told to end, because the code after exec()
            // decides by it whether the check was finished.
            answer = a;
            QCoreApplication::exit(0);
        },
        command.scheduled);
    // The answer may already have come inside add(). QCoreApplication::exit() has no effect before
    // the loop runs, so entering exec() then would wait for an end that was already asked for.
    if (!answer)
        QCoreApplication::exec();
    cycle.shutdown();
    // The handler refers to the local requests object while the instance belongs to the caller, so
    // it is taken back here.
    instance.setCheckHandler({});
    // The loop can also be ended from elsewhere, for example by QCoreApplication::quit(), and then
    // there is no answer to print.
    if (!answer)
        return fail(ExitFailed, QStringLiteral("검사를 마치지 못하였습니다."));
    return printAnswer(*answer);
}

int runCheck(const TCommandLine &command, const TCommandContext &context)
{
    TSingleInstance instance(context.runtimeFolder);
    // The holder may end between our look at the lock and our question: then look again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (instance.acquireQuietly())
            return runOwnCheck(instance, command, context);
        // The lock was not obtained, yet nobody else holds it: taking it failed for another
        // reason, and asking a holder would be pointless.
        if (!instance.heldElsewhere())
            return fail(ExitFailed, instance.message());
        QByteArray json;
        QString why;
        if (instance.requestCheck(command.scheduled, json, &why)) {
            // The holder has replied, so an unreadable reply is final; asking again could start a
            // second check.
            const std::optional<TCheckAnswer> answer = TCheckAnswer::fromJson(json);
            if (!answer)
                return fail(ExitFailed, QStringLiteral("실행 중인 핑살피미의 답을 읽을 수 없습니다."));
            return printAnswer(*answer);
        }
        // The request may have failed because the holder ended in the meantime, which leaves the
        // lock free for this process.
        if (instance.acquireQuietly())
            return runOwnCheck(instance, command, context);
        // Another try makes sense only while somebody still holds the lock; the reason reported is
        // that of the failed request.
        if (attempt == 2 || !instance.heldElsewhere())
            return fail(ExitFailed, why);
    }
    // Not reached, since the pass with attempt 2 returns on each of its paths.
    return ExitFailed;
}

} // namespace

// Expects the arguments without the program's name, which would be refused as an unknown argument.
// A command that is still of kind Window after the loop means that no command was given. The first
// mistake ends the parsing.
TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine command;
    bool scheduled = false;
    QStringList windowOptions;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool hasValue = false;
        if (option.startsWith(QStringLiteral("--"))) {
            const qsizetype equals = option.indexOf(u'=');
            // "--report=2024.03.05" is split into "--report" and "2024.03.05". With "--report="
            // the value counts as given but empty, so the next argument is not taken and the date
            // is refused.
            if (equals > 0) {
                value = option.mid(equals + 1);
                option.truncate(equals);
                hasValue = true;
            }
        } else if (option != QStringLiteral("-h")) {
            // A lone "-" is not taken for a window option and ends up as an unknown argument, like
            // a bare word.
            if (option.startsWith(u'-') && option.size() > 1) {
                // The windowing system's, such as "-platform offscreen": a word after one may be
                // its value. The window refuses what Qt does not take.
                windowOptions << option;
                // In "-platform offscreen" the second word is skipped here, otherwise it would be
                // refused as an unknown argument.
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-'))
                    ++i;
                continue;
            }
            return usageError(QStringLiteral("알 수 없는 인수입니다: %1").arg(option));
        }
        TCommandLine::Kind kind = TCommandLine::Kind::Error;
        if (option == QStringLiteral("--help") || option == QStringLiteral("-h"))
            kind = TCommandLine::Kind::Help;
        else if (option == QStringLiteral("--version"))
            kind = TCommandLine::Kind::Version;
        else if (option == QStringLiteral("--check"))
            kind = TCommandLine::Kind::Check;
        else if (option == QStringLiteral("--report"))
            kind = TCommandLine::Kind::Report;
        else if (option == QStringLiteral("--month-report"))
            kind = TCommandLine::Kind::MonthReport;
        else if (option == QStringLiteral("--scheduled")) {
            if (hasValue)
                return usageError(QStringLiteral("%1 옵션에는 값을 붙일 수 없습니다.").arg(option));
            // Only noted here and tested after the loop, so "--scheduled --check" works as well as
            // "--check --scheduled".
            scheduled = true;
            continue;
        } else
            return usageError(QStringLiteral("알 수 없는 옵션입니다: %1").arg(arguments[i]));

        const bool takesValue = kind == TCommandLine::Kind::Report || kind == TCommandLine::Kind::MonthReport;
        if (takesValue && !hasValue) {
            if (i + 1 >= arguments.size())
                return usageError(QStringLiteral("%1 옵션에 날짜가 없습니다.").arg(option));
            // The next argument is taken whatever it looks like: in "--report --check" the word
            // "--check" becomes the value and is refused as a date.
            value = arguments[++i];
        } else if (!takesValue && hasValue) {
            return usageError(QStringLiteral("%1 옵션에는 값을 붙일 수 없습니다.").arg(option));
        }
        // Any second command is refused, even a repeated one or "--help" after "--check".
        if (command.kind != TCommandLine::Kind::Window)
            return usageError(QStringLiteral("명령은 하나만 줄 수 있습니다."));
        command.kind = kind;
        if (kind == TCommandLine::Kind::Report && !parseDay(value, command.day))
            return usageError(QStringLiteral("날짜가 잘못되었습니다: '%1' (yyyy.mm.dd)").arg(value));
        if (kind == TCommandLine::Kind::MonthReport && !parseMonth(value, command.year, command.month))
            return usageError(QStringLiteral("달이 잘못되었습니다: '%1' (yyyy.mm)").arg(value));
    }
    if (scheduled && command.kind != TCommandLine::Kind::Check)
        return usageError(QStringLiteral("--scheduled 옵션은 --check와 함께만 쓸 수 있습니다."));
    command.scheduled = scheduled;
    // Window options make sense only when a window opens. Beside a command they are refused,
    // naming the first, so "-platform offscreen --check" is an error.
    if (command.kind != TCommandLine::Kind::Window && !windowOptions.isEmpty())
        return usageError(QStringLiteral("알 수 없는 옵션입니다: %1").arg(windowOptions.first()));
    return command;
}

// The options and exit codes are spelled out by hand, so a change in ParseCommandLine or ExitCode
// has to be repeated here.
QString HelpText()
{
    return QStringLiteral(
        "사용법: hostvigil [명령]\n"
        "명령 없이 실행하면 핑살피미 창을 엽니다. 명령은 화면 없이도 실행됩니다.\n"
        "\n"
        "  --check                 지금 시각의 검사를 \"지금 검사\"와 같이 한 번 하고, 전체와 그룹,\n"
        "                          상점마다 응답한 주소/주소 수와 가동률을 출력합니다.\n"
        "                          창이 실행 중이면 창이 검사하고 그 결과를 출력합니다.\n"
        "  --check --scheduled     정각 30분 검사로서: 이 시각의 검사가 이미 끝났으면 다시 하지 않고\n"
        "                          그 결과를 출력합니다 (타이머가 씁니다).\n"
        "  --report yyyy.mm.dd     그날의 기록 파일로 보고서 xls/yyyy.mm.dd.xls를 만들고 경로를 출력합니다.\n"
        "  --month-report yyyy.mm  그달의 일별 가동률 보고서 xls/yyyy.mm.xls를 만들고 경로를 출력합니다.\n"
        "  --help                  이 도움말을 출력합니다.\n"
        "  --version               버전을 출력합니다.\n"
        "\n"
        "종료 코드: 0 완료, 1 작업을 할 수 없음(이유는 표준 오류에), 2 잘못된 옵션이나 날짜,\n"
        "3 검사는 했으나 ICMP가 허용되지 않아 모든 주소가 응답 없음으로 기록됨.\n");
}

QString VersionText()
{
    // HOSTVIGIL_VERSION has to expand to a string literal, as QStringLiteral accepts nothing else.
    return QStringLiteral("핑살피미 (hostvigil) %1\n").arg(QStringLiteral(HOSTVIGIL_VERSION));
}

int RunCommandLine(const TCommandLine &command, const TCommandContext &context)
{
    switch (command.kind) {
    // Opening the window is left to the caller; a command of this kind that gets here prints
    // nothing and counts as wrong use.
    case TCommandLine::Kind::Window:
        return ExitUsage;
    case TCommandLine::Kind::Error:
        return fail(ExitUsage, command.error);
    case TCommandLine::Kind::Help:
        print(stdout, HelpText());
        return ExitDone;
    case TCommandLine::Kind::Version:
        print(stdout, VersionText());
        return ExitDone;
    case TCommandLine::Kind::Check:
        return runCheck(command, context);
    case TCommandLine::Kind::Report:
        return runReport(command, context);
    case TCommandLine::Kind::MonthReport:
        return runMonthReport(command, context);
    }
    // Reached only with a kind that none of the cases names.
    return ExitUsage;
}

} // namespace hv::monitor
