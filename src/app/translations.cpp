#include "app/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace hv {

bool InstallQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    bool base = false;
    for (const char *catalogue : {"qtbase", "qtwebengine"}) {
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

QString FileErrorText(QFileDevice::FileError error, const QString &path)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), FileErrorReason(error));
}

} // namespace hv
