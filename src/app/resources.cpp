/*
 * Reads pictures and text lines from a Qt binary resource file that stays registered only while
 * one resource is read. readBytes finds the entry and tells a missing library from a failed read,
 * readImages decodes its bytes, and the public loaders convert the result to the type the caller
 * holds. Each loader sets its target only once that has succeeded, so a failure leaves the old
 * content. The override path is the only state kept between calls.
 */
#include "app/resources.h"

#include "app/text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QResource>

namespace hv {
namespace {

QString &libraryOverride()
{
    static QString path;
    return path;
}

// Both tables are indexed by the ResourceKind value, so their order must follow that enum. The
// null entry belongs to KindTxt, which readImages turns away before it looks up a format.
const char *const TypeNames[] = {"PNG", "ICO", "GIF", "JPG", "TXT"};
const char *const ImageFormats[] = {"png", "ico", "gif", "jpeg", nullptr};

// Registered for one load and released after it, so a library replaced while the program runs is
// picked up by the next window.
class LibraryScope {
public:
    // FOpen is computed from FRoot, so it must stay declared after it: members are initialised in
    // declaration order.
    explicit LibraryScope(const QString &path)
        : FPath(path), FRoot(QStringLiteral("/hv-rscdata")),
          FOpen(QFileInfo::exists(path) && QResource::registerResource(path, FRoot))
    {
    }
    ~LibraryScope()
    {
        // Unregistering needs the same path and root that were registered, which is why both are
        // kept as members.
        if (FOpen)
            QResource::unregisterResource(FPath, FRoot);
    }
    bool isOpen() const { return FOpen; }
    QString pathOf(const char *type, const QString &name) const
    {
        return QStringLiteral(":") + FRoot + QLatin1Char('/') + QLatin1String(type) + QLatin1Char('/') + name;
    }

private:
    QString FPath;
    QString FRoot;
    bool FOpen;
};

// The constant false lets callers report and return in one statement. A null error still gets the
// console warning.
bool fail(QString *error, const QString &message)
{
    qWarning("%s", qPrintable(message));
    if (error)
        *error = message;
    return false;
}

bool validKind(int kind)
{
    return kind >= KindPng && kind <= KindTxt;
}

enum class ReadResult { NoLibrary, Ok, Failed };

// The kind is checked before the library is opened, so an unknown kind is reported even when the
// library is absent. NoLibrary leaves error empty, which is how a caller can tell it from Failed.
ReadResult readBytes(int kind, const QString &name, QByteArray &bytes, QString &error)
{
    error.clear();
    if (!validKind(kind)) {
        fail(&error, QStringLiteral("Resource kind %1 is unknown (%2)").arg(kind).arg(name));
        return ReadResult::Failed;
    }
    LibraryScope library(ResourceLibraryPath());
    if (!library.isOpen())
        return ReadResult::NoLibrary;
    // Declared after library, so the file is closed before the library is unregistered.
    QFile file(library.pathOf(TypeNames[kind], name));
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        fail(&error, QStringLiteral("Resource %1 not found").arg(name));
        return ReadResult::Failed;
    }
    bytes = file.readAll();
    return ReadResult::Ok;
}

// The images of a picture resource: every size of an icon, the first frame of anything else.
bool readImages(int kind, const QString &name, QList<QImage> &images, QByteArray *raw, QString *error)
{
    QString reason;
    if (kind == KindTxt)
        return fail(error, QStringLiteral("Resource %1 is a text, not a picture").arg(name));
    QByteArray bytes;
    const ReadResult result = readBytes(kind, name, bytes, reason);
    // Copied on success too, which clears a message left from an earlier call.
    if (error)
        *error = reason;
    if (result != ReadResult::Ok)
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, ImageFormats[kind]);
    // An icon reader may report no count, so at least one read is tried. If a later size cannot be
    // read, the loop ends and the sizes already decoded are kept.
    const int count = kind == KindIco ? qMax(1, reader.imageCount()) : 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        QImage image = reader.read();
        if (image.isNull())
            break;
        images.append(image);
    }
    if (images.isEmpty())
        return fail(error,
                    QStringLiteral("Resource %1 is not a readable %2 picture").arg(name, TypeNames[kind]));
    if (raw)
        *raw = bytes;
    return true;
}

} // namespace

QString ResourceLibraryPath()
{
    if (!libraryOverride().isEmpty())
        return libraryOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/rscdata.rcc");
}

void SetResourceLibraryPath(const QString &path)
{
    libraryOverride() = path;
}

bool ReadResource(int kind, const QString &name, QByteArray &bytes, QString *error)
{
    QString reason;
    const bool ok = readBytes(kind, name, bytes, reason) == ReadResult::Ok;
    if (error)
        *error = reason;
    return ok;
}

bool LoadResourceImage(int kind, const QString &name, QImage &target, QString *error)
{
    QList<QImage> images;
    if (!readImages(kind, name, images, nullptr, error))
        return false;
    target = images.first();
    return true;
}

bool LoadResourceImage(int kind, const QString &name, QPixmap &target, QString *error)
{
    QImage image;
    if (!LoadResourceImage(kind, name, image, error))
        return false;
    target = QPixmap::fromImage(image);
    return true;
}

bool LoadResourceImage(int kind, const QString &name, QIcon &target, QString *error)
{
    QList<QImage> images;
    if (!readImages(kind, name, images, nullptr, error))
        return false;
    // Filled separately, so sizes the target already had do not mix with the new ones.
    QIcon icon;
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    target = icon;
    return true;
}

bool LoadResourceImage(int kind, const QString &name, QMovie &target, QString *error)
{
    QList<QImage> images;
    QByteArray bytes;
    if (!readImages(kind, name, images, &bytes, error))
        return false;
    // The movie reads lazily, so it gets its own copy of the bytes.
    target.stop();
    auto *buffer = new QBuffer(&target);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    // Only a buffer parented to the movie, as an earlier load leaves it, is deleted. The movie
    // still uses it at this point, so deletion waits for the event loop, after setDevice has
    // switched to the new one.
    if (auto *old = target.device(); old && old->parent() == &target)
        old->deleteLater();
    target.setFormat(ImageFormats[kind]);
    target.setDevice(buffer);
    target.setCacheMode(QMovie::CacheAll);
    target.start();
    return true;
}

bool LoadResourceImage(int kind, const QString &name, QStringList &target, QString *error)
{
    // ReadResource accepts picture kinds as well, so the kind must be checked here.
    if (kind != KindTxt)
        return fail(error, QStringLiteral("Resource kind %1 is not a text (%2)").arg(kind).arg(name));
    QByteArray bytes;
    if (!ReadResource(kind, name, bytes, error))
        return false;
    target = text::splitLines(bytes);
    return true;
}

bool LoadResourcePng(const QString &name, QImage &png, QString *error)
{
    return LoadResourceImage(KindPng, name, png, error);
}

} // namespace hv
