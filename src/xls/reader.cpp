#include "xls/reader.h"

#include "app/translations.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

#ifdef Q_OS_UNIX
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hv::xls {

namespace {

QString freexlMessage(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("파일을 열 수 없습니다.");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("통합 문서를 읽을 메모리가 부족합니다.");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("엑셀 통합 문서가 아닙니다.");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("통합 문서 파일이 손상되었거나 불완전합니다.");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("파일에 엑셀 통합 문서가 들어 있지 않습니다.");
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("통합 문서의 내용이 손상되었습니다.");
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("통합 문서에 쓰인 문자 집합을 읽을 수 없습니다.");
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("통합 문서에 디코딩할 수 없는 텍스트가 있습니다.");
    default:
        return QStringLiteral("통합 문서를 읽을 수 없습니다(오류 %1).").arg(code);
    }
}

QString numberText(double number)
{
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// The sheet that was active when the file was saved: the WINDOW1 record of the global part.
int readActiveSheet(const QString &path)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { gsf_init(); });
    int active = 0;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!input)
        return active;
    GsfInfile *container = gsf_infile_msole_new(input, nullptr);
    g_object_unref(input);
    if (!container)
        return active;
    GsfInput *stream = gsf_infile_child_by_name(container, "Workbook");
    if (!stream)
        stream = gsf_infile_child_by_name(container, "Book");
    if (stream) {
        guint8 header[4];
        while (gsf_input_read(stream, 4, header)) {
            const unsigned type = header[0] | header[1] << 8;
            const unsigned length = header[2] | header[3] << 8;
            if (type == 0x000A) // end of the global part
                break;
            if (type == 0x003D && length >= 12) {
                guint8 window[12];
                if (gsf_input_read(stream, sizeof window, window))
                    active = window[10] | window[11] << 8;
                break;
            }
            if (length > 0 && gsf_input_seek(stream, length, G_SEEK_CUR))
                break;
        }
        g_object_unref(stream);
    }
    g_object_unref(container);
    return active;
}

} // namespace

// For handing sheets from the reading child process to the parent.
QDataStream &operator<<(QDataStream &out, const SheetContent &sheet)
{
    return out << sheet.name << sheet.rowCount << sheet.columnCount << sheet.firstUsedRow
               << sheet.firstUsedColumn << sheet.lastUsedRow << sheet.lastUsedColumn << sheet.rows;
}

QDataStream &operator>>(QDataStream &in, SheetContent &sheet)
{
    return in >> sheet.name >> sheet.rowCount >> sheet.columnCount >> sheet.firstUsedRow >>
           sheet.firstUsedColumn >> sheet.lastUsedRow >> sheet.lastUsedColumn >> sheet.rows;
}

QString SheetContent::text(int row, int column) const
{
    if (row < 1 || row > rows.size() || column < 1 || column > rows[row - 1].size())
        return {};
    return rows[row - 1][column - 1];
}

namespace {

using Contents = WorkbookReader::Contents;

QByteArray serialise(const Contents &contents)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << contents.error << contents.biffVersion << contents.activeSheet << contents.sheetNames
        << contents.sheets << contents.sheetErrors;
    return bytes;
}

bool deserialise(const QByteArray &bytes, Contents &contents)
{
    QDataStream in(bytes);
    in >> contents.error >> contents.biffVersion >> contents.activeSheet >> contents.sheetNames >>
        contents.sheets >> contents.sheetErrors;
    return in.status() == QDataStream::Ok && contents.sheets.size() == contents.sheetNames.size() &&
           contents.sheetErrors.size() == contents.sheetNames.size();
}

std::optional<SheetContent> readSheetWithFreexl(const void *handle, int index, const QString &name,
                                                QString &error)
{
    int code = freexl_select_active_worksheet(handle, static_cast<unsigned short>(index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (code == FREEXL_OK)
        code = freexl_worksheet_dimensions(handle, &rows, &columns);
    if (code != FREEXL_OK) {
        error = freexlMessage(code);
        return std::nullopt;
    }
    SheetContent sheet;
    sheet.name = name;
    sheet.rowCount = int(rows);
    sheet.columnCount = int(columns);
    sheet.rows.reserve(sheet.rowCount);
    for (unsigned int row = 0; row < rows; ++row) {
        QStringList texts;
        texts.reserve(columns);
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue value;
            code = freexl_get_cell_value(handle, row, column, &value);
            if (code != FREEXL_OK) {
                error = freexlMessage(code);
                return std::nullopt;
            }
            QString text;
            switch (value.type) {
            case FREEXL_CELL_INT:
                text = QString::number(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = numberText(value.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = QString::fromUtf8(value.value.text_value);
                break;
            default:
                break;
            }
            if (!text.isEmpty()) {
                const int r = int(row) + 1, c = int(column) + 1;
                if (sheet.isEmpty()) {
                    sheet.firstUsedRow = sheet.lastUsedRow = r;
                    sheet.firstUsedColumn = sheet.lastUsedColumn = c;
                }
                sheet.firstUsedRow = std::min(sheet.firstUsedRow, r);
                sheet.lastUsedRow = std::max(sheet.lastUsedRow, r);
                sheet.firstUsedColumn = std::min(sheet.firstUsedColumn, c);
                sheet.lastUsedColumn = std::max(sheet.lastUsedColumn, c);
            }
            texts << text;
        }
        sheet.rows << texts;
    }
    return sheet;
}

Contents readWithFreexl(const QString &path)
{
    Contents contents;
    const void *handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    auto finish = [&](const QString &error) {
        if (handle)
            freexl_close(handle); // also after a failed open, as FreeXL asks
        contents.error = error;
        return contents;
    };
    if (opened != FREEXL_OK)
        return finish(freexlMessage(opened));
    if (!handle) // FreeXL gives up on some damaged string tables this way
        return finish(QStringLiteral("통합 문서의 내용이 손상되었습니다."));
    unsigned int value = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value == FREEXL_BIFF_OBFUSCATED)
        return finish(QStringLiteral("통합 문서가 암호로 보호되어 있어 읽을 수 없습니다."));
    if (freexl_get_info(handle, FREEXL_BIFF_VERSION, &value) == FREEXL_OK)
        contents.biffVersion = int(value);
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
        return finish(QStringLiteral("통합 문서의 시트 목록을 가져올 수 없습니다."));
    for (unsigned int i = 0; i < sheets; ++i) {
        const char *name = nullptr;
        const int found = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
        if (found != FREEXL_OK)
            return finish(freexlMessage(found));
        contents.sheetNames << QString::fromUtf8(name ? name : "");
    }
    if (contents.sheetNames.isEmpty())
        return finish(QStringLiteral("통합 문서에 시트가 없습니다."));
    for (int i = 0; i < contents.sheetNames.size(); ++i) {
        QString error;
        std::optional<SheetContent> sheet = readSheetWithFreexl(handle, i, contents.sheetNames[i], error);
        contents.sheets << (sheet ? *sheet : SheetContent{});
        contents.sheetErrors << (sheet ? QString() : error);
    }
    contents.activeSheet = readActiveSheet(path);
    if (contents.activeSheet < 0 || contents.activeSheet >= contents.sheetNames.size())
        contents.activeSheet = 0;
    return finish(QString());
}

#ifdef Q_OS_UNIX
// Longest wait for the child; a workbook of 65536 rows reads in a few seconds.
constexpr int ChildTimeoutMs = 60000;

Contents readInChildProcess(const QString &path)
{
    Contents failed;
    failed.error = QStringLiteral("통합 문서의 내용이 손상되어 읽을 수 없습니다.");
    int fds[2];
    if (pipe(fds) != 0)
        return readWithFreexl(path);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return readWithFreexl(path);
    }
    if (child == 0) {
        close(fds[0]);
        const QByteArray bytes = serialise(readWithFreexl(path));
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(fds[1], bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(1);
            written += n;
        }
        _exit(0);
    }
    close(fds[1]);
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        pollfd poller{fds[0], POLLIN, 0};
        const int remaining = int(std::max<qint64>(0, ChildTimeoutMs - clock.elapsed()));
        const int ready = poll(&poller, 1, remaining);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    close(fds[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        failed.error =
            QStringLiteral("통합 문서를 읽는 데 시간이 너무 오래 걸렸습니다. 파일이 손상되었을 수 있습니다.");
        return failed;
    }
    Contents contents;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialise(bytes, contents))
        return failed;
    return contents;
}
#endif

} // namespace

WorkbookReader::~WorkbookReader()
{
    close();
}

void WorkbookReader::close()
{
    m_open = false;
    m_sheetNames.clear();
    m_sheets.clear();
    m_sheetErrors.clear();
    m_activeSheet = 0;
    m_biffVersion = 0;
}

bool WorkbookReader::open(const QString &path, QString *error)
{
    close();
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("%1 파일이 없습니다.").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1은(는) 파일이 아닙니다.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 파일을 열 수 없습니다: %2").arg(path, FileErrorReason(file.error())));
    const QByteArray head = file.read(8);
    file.close();
    if (head.isEmpty())
        return fail(QStringLiteral("%1 파일이 비어 있습니다.").arg(path));
    if (head.startsWith("PK\x03\x04"))
        return fail(QStringLiteral("이 파일은 Excel 2007 이상의 통합 문서(.xlsx)입니다. 먼저 Excel 97-2003 "
                                   "통합 문서(.xls)로 저장해 주세요."));
    // A bare record stream starting with the BOF of Excel 2, 3 or 4 (no compound file around it).
    if (head.size() >= 2 && uchar(head[0]) == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04))
        return fail(QStringLiteral("이 파일은 Excel 2, 3 또는 4의 통합 문서라서 읽을 수 없습니다. 먼저 "
                                   "Excel 97-2003 통합 문서(.xls)로 저장해 주세요."));
    if (!head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return fail(QStringLiteral("엑셀 통합 문서가 아닙니다."));

#ifdef Q_OS_UNIX
    const Contents contents = readInChildProcess(path);
#else
    const Contents contents = readWithFreexl(path);
#endif
    if (!contents.error.isEmpty())
        return fail(contents.error);
    m_open = true;
    m_sheetNames = contents.sheetNames;
    m_sheets = contents.sheets;
    m_sheetErrors = contents.sheetErrors;
    m_activeSheet = contents.activeSheet;
    m_biffVersion = contents.biffVersion;
    return true;
}

std::optional<SheetContent> WorkbookReader::readSheet(int index, QString *error) const
{
    auto fail = [&](const QString &message) -> std::optional<SheetContent> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!m_open)
        return fail(QStringLiteral("열려 있는 통합 문서가 없습니다."));
    if (index < 0 || index >= sheetCount())
        return fail(QStringLiteral("통합 문서에 %1번째 시트가 없습니다.").arg(index + 1));
    if (!m_sheetErrors[index].isEmpty())
        return fail(m_sheetErrors[index]);
    return m_sheets[index];
}

} // namespace hv::xls
