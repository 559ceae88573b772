#include "messaging/history.h"

#include "addressbook/data.h"
#include "app/fileio.h"
#include "app/text.h"
#include "app/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <thread>

namespace hv::messaging {

namespace {

const QString IdPrefix = QStringLiteral("ca");
// Ids are written with at least five digits; one past ca99999 has more, and is read whole.
constexpr int IdBytes = 12;
const QString CrLf = QStringLiteral("\r\n");

QString cut(const QString &value, int bytes)
{
    return text::cutToBytes(value, bytes);
}

QString folderPath(const QString &programFolder, const QString &folder)
{
    return programFolder + u'/' + folder;
}

QStringList readIndex(const QString &path)
{
    QStringList lines;
    // A missing index is an empty history, but one that exists and cannot be read throws.
    // Returning an empty list there would let WriteHistory replace all older lines with its single
    // new one.
    if (QFile::exists(path) && !text::readLines(path, lines))
        throw HistoryError(
            QStringLiteral("'%1' 파일을 읽을 수 없습니다.").arg(QDir::toNativeSeparators(path)));
    return lines;
}

void write(const QString &path, const QStringList &lines)
{
    QString error;
    files::ensureFolder(QFileInfo(path).absolutePath(), files::Access::Private);
    if (!text::writeLines(path, lines, &error, files::Access::Private))
        throw HistoryError(
            QStringLiteral("'%1' 파일을 저장할 수 없습니다. %2").arg(QDir::toNativeSeparators(path), error));
}

// Bytes of a message file that are read: every stored byte gives at least one byte of the kept
// text (a lone LF gives two), so its first HistoryTextBytes come from well within them.
constexpr qint64 MessageReadBytes = 4096;

// Lines of the message file as stored: its lines joined by CR LF, a CR LF after the last one. Only
// the start of the file is read, what the kept text can come from.
QString messageText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.read(MessageReadBytes);
    if (file.error() != QFileDevice::NoError)
        return {};
    QString joined;
    for (const QString &line : text::splitLines(content))
        joined += line + CrLf;
    return joined;
}

} // namespace

HistoryError::HistoryError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

QString HistoryIndexPath(const QString &programFolder, const QString &folder)
{
    return folderPath(programFolder, folder) + QStringLiteral("/call.dat");
}

QString HistoryTextPath(const QString &programFolder, const QString &folder, const QString &id)
{
    return folderPath(programFolder, folder) + u'/' + id + QStringLiteral(".dat");
}

QString NumberListPath(const QString &programFolder, const QString &folder, const QString &id)
{
    return folderPath(programFolder, folder) + u'/' + id + QStringLiteral(".lst");
}

QString SenderListPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/sent.dat");
}

void ReadHistory(const QString &programFolder, const QString &folder, THistoryList &list,
                 const addressbook::TPersonList &persons)
{
    list.clear();
    const QStringList lines = readIndex(HistoryIndexPath(programFolder, folder));
    list.reserve(static_cast<size_t>(lines.size()));
    // One listing of the folder instead of a look-up per entry.
    const QStringList listFiles =
        QDir(folderPath(programFolder, folder)).entryList({QStringLiteral("*.lst")}, QDir::Files);
    const QSet<QString> withList(listFiles.begin(), listFiles.end());
    for (const QString &line : lines) {
        QString rest = line;
        QString fields[4];
        for (QString &field : fields)
            SplitFirst(QStringLiteral("|"), rest, field);
        bool ok = false;
        const double days = fields[3].toDouble(&ok);
        const QDateTime time = addressbook::FromDateValue(days);
        if (!ok || !time.isValid())
            continue;
        THistoryEntry entry;
        entry.id = cut(fields[0], IdBytes);
        entry.flag = fields[1] == QStringLiteral("1");
        entry.number = cut(fields[2], 20);
        entry.time = time;
        entry.extra = cut(rest.trimmed(), 200);
        entry.hasList = withList.contains(entry.id + QStringLiteral(".lst"));
        entry.name = cut(addressbook::NameForPhone(entry.number, persons), 20);
        list.push_back(std::move(entry));
    }
    // The message files are many small reads, which mostly wait on the system: a few threads read
    // them side by side, each into its own entries, and all are done before this returns.
    const size_t count = list.size();
    const size_t threads =
        count < 256 ? 1 : std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    const auto readTexts = [&](size_t first) {
        for (size_t i = first; i < count; i += threads)
            list[i].text =
                cut(messageText(HistoryTextPath(programFolder, folder, list[i].id)), HistoryTextBytes);
    };
    std::vector<std::thread> readers;
    for (size_t t = 1; t < threads; ++t)
        readers.emplace_back(readTexts, t);
    readTexts(0);
    for (std::thread &reader : readers)
        reader.join();
    std::stable_sort(list.begin(), list.end(),
                     [](const THistoryEntry &a, const THistoryEntry &b) { return a.time > b.time; });
}

QString WriteHistory(const QString &programFolder, const QString &folder, const QString &number,
                     const QDateTime &time, const QString &text, const QStringList &numbers)
{
    const QString indexPath = HistoryIndexPath(programFolder, folder);
    QStringList index = readIndex(indexPath);
    // The highest number among the ids in use, read straight from the index lines.
    qint64 highest = 0;
    for (const QString &line : index) {
        const QString id = line.section(u'|', 0, 0).trimmed();
        if (id.startsWith(IdPrefix))
            highest = std::max(highest, id.mid(IdPrefix.size()).toLongLong());
    }
    const QString id = IdPrefix + QStringLiteral("%1").arg(highest + 1, 5, 10, QLatin1Char('0'));
    if (id.size() > IdBytes)
        throw HistoryError(QStringLiteral("'%1' 파일의 번호가 너무 커서 문자를 기록할 수 없습니다.")
                               .arg(QDir::toNativeSeparators(indexPath)));

    QString body = text;
    if (body.contains(QStringLiteral("<br>")))
        body.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    body.replace(CrLf, QStringLiteral("\n"));
    // The index line is written last: until it is there the message does not exist, and its id
    // is given again, so a kill or a failure on the way leaves no entry without its text or its
    // numbers. A number list left by such an earlier try goes when this message has none.
    const QString listPath = NumberListPath(programFolder, folder, id);
    if (numbers.size() > 1)
        write(listPath, numbers);
    else if (QFileInfo::exists(listPath) && !QFile::remove(listPath))
        throw HistoryError(
            QStringLiteral("'%1' 파일을 지울 수 없습니다.").arg(QDir::toNativeSeparators(listPath)));
    // Written line by line, each line ending in CR LF: the message and one CR LF after it.
    write(HistoryTextPath(programFolder, folder, id), body.split(u'\n'));

    index << QStringLiteral("%1|0|%2|%3")
                 .arg(id, number, addressbook::FormatDateValue(addressbook::ToDateValue(time)));
    write(indexPath, index);
    return id;
}

void SaveNumberList(const QString &programFolder, const QString &folder, const QString &id,
                    const QStringList &numbers)
{
    write(NumberListPath(programFolder, folder, id), numbers);
}

QStringList LoadNumberList(const QString &path)
{
    QStringList lines;
    // Unlike readIndex, a file that cannot be read gives an empty list here and no exception.
    if (!text::readLines(path, lines))
        return {};
    return lines;
}

void DeleteHistory(const QString &programFolder, const QString &folder,
                   const std::vector<THistoryEntry> &entries)
{
    const QString indexPath = HistoryIndexPath(programFolder, folder);
    QStringList index = readIndex(indexPath);
    for (const THistoryEntry &entry : entries) {
        // Only the line of this id: "ca00001" must not take "ca000012" with it.
        for (qsizetype i = index.size() - 1; i >= 0; --i)
            if (index[i].section(u'|', 0, 0).trimmed() == entry.id)
                index.removeAt(i);
    }
    // The entries go from the index first: files left by a kill after it belong to no entry.
    write(indexPath, index);
    for (const THistoryEntry &entry : entries) {
        QFile::remove(HistoryTextPath(programFolder, folder, entry.id));
        if (entry.hasList)
            QFile::remove(NumberListPath(programFolder, folder, entry.id));
    }
}

QStringList LoadSenderList(const QString &programFolder)
{
    // A list that is there but cannot be read is not taken as empty: saving it would leave one
    // number of all the senders it holds.
    const QString path = SenderListPath(programFolder);
    QByteArray content;
    QString reason;
    if (QFileInfo::exists(path) && !files::readAll(path, content, &reason))
        throw HistoryError(QStringLiteral("'%1' 파일을 읽을 수 없습니다. %2").arg(QDir::toNativeSeparators(path), reason));
    return text::splitLines(content);
}

void SaveSenderList(const QString &programFolder, const QStringList &numbers)
{
    write(SenderListPath(programFolder), numbers);
}

bool AddSender(const QString &programFolder, const QString &number)
{
    QStringList senders = LoadSenderList(programFolder);
    // Compares the strings exactly, so the same number with dashes would count as a new sender.
    if (senders.contains(number))
        return false;
    senders << number;
    SaveSenderList(programFolder, senders);
    return true;
}

int MessageByteLength(const QString &text)
{
    // Works on a copy, leaving the caller's text as it was. "ab\r\ncd" gives 5, the same count
    // FitMessage compares with its limit.
    return text::byteLength(QString(text).replace(CrLf, QStringLiteral("\n")));
}

} // namespace hv::messaging
