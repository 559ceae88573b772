/*
 * Gives the user Korean wording where Qt or the system would speak English. Qt's message
 * catalogues are loaded into the application object, which must exist by then. The error functions
 * keep no state: they map an errno value or a QFileDevice error to a finished sentence, and codes
 * without wording of their own end at a general one.
 */
#include "app/translations.h"

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace hv {

// The catalogues load independently and only qtbase decides the result; a missing qtwebengine
// catalogue goes unreported.
bool InstallQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    bool base = false;
    for (const char *catalogue : {"qtbase", "qtwebengine"}) {
        // installTranslator does not take ownership, so the application as parent keeps the
        // translator alive while its texts are in use.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(korean, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            base = base || qstrcmp(catalogue, "qtbase") == 0;
        } else {
            delete translator;
        }
    }
    return base;
}

QString SystemErrorReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("디스크 공간이 부족합니다.");
    case EACCES:
    case EPERM:
        return QStringLiteral("권한이 없습니다.");
    case EROFS:
        return QStringLiteral("읽기 전용 파일 시스템입니다.");
    case ENOENT:
        return QStringLiteral("파일이나 폴더가 없습니다.");
    case ENOTDIR:
        return QStringLiteral("경로 중에 폴더가 아닌 것이 있습니다.");
    case EISDIR:
        return QStringLiteral("파일이 아니라 폴더입니다.");
    case EEXIST:
        return QStringLiteral("같은 이름이 이미 있습니다.");
    case ENAMETOOLONG:
        return QStringLiteral("이름이 너무 깁니다.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("열 수 있는 파일 수를 넘었습니다.");
    case EIO:
        return QStringLiteral("입출력 오류가 났습니다.");
    case EBUSY:
        return QStringLiteral("다른 곳에서 쓰고 있습니다.");
    case EFBIG:
        return QStringLiteral("파일이 너무 큽니다.");
    case ELOOP:
        return QStringLiteral("연결(링크)이 너무 많이 이어집니다.");
    default:
        // The system's message is converted at once, since strerror may reuse its buffer. On Linux
        // in an English locale, 32 gives "시스템 오류 32 (Broken pipe)".
        return QStringLiteral("시스템 오류 %1 (%2)")
            .arg(errorNumber)
            .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

// NoError gives an empty string. There is no default label, so a compiler that checks enum
// switches can report an unhandled value; UnspecifiedError and values outside the enum reach the
// general sentence at the end.
QString FileErrorReason(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::NoError:
        return QString();
    case QFileDevice::ReadError:
        return QStringLiteral("파일을 읽을 수 없습니다.");
    case QFileDevice::WriteError:
        return QStringLiteral("파일에 쓸 수 없습니다. 쓰기 권한이 없거나 디스크 공간이 부족합니다.");
    case QFileDevice::FatalError:
        return QStringLiteral("파일을 다루는 중에 심각한 오류가 났습니다.");
    case QFileDevice::ResourceError:
        return QStringLiteral("시스템 자원(디스크 공간, 열 수 있는 파일 수 등)이 부족합니다.");
    case QFileDevice::OpenError:
        return QStringLiteral("파일을 열 수 없습니다. 폴더가 없거나 권한이 없습니다.");
    case QFileDevice::AbortError:
        return QStringLiteral("작업이 취소되었습니다.");
    case QFileDevice::TimeOutError:
        return QStringLiteral("시간이 초과되었습니다.");
    case QFileDevice::RemoveError:
        return QStringLiteral("파일을 지울 수 없습니다.");
    case QFileDevice::RenameError:
        return QStringLiteral("임시 파일을 제 이름으로 바꿀 수 없습니다.");
    case QFileDevice::PositionError:
        return QStringLiteral("파일 안의 위치를 옮길 수 없습니다.");
    case QFileDevice::ResizeError:
        return QStringLiteral("파일 크기를 바꿀 수 없습니다.");
    case QFileDevice::PermissionsError:
        return QStringLiteral("파일 권한을 바꿀 수 없습니다.");
    case QFileDevice::CopyError:
        return QStringLiteral("파일을 복사할 수 없습니다.");
    case QFileDevice::UnspecifiedError:
        break;
    }
    return QStringLiteral("알 수 없는 파일 오류가 났습니다.");
}

} // namespace hv
