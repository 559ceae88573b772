#pragma once
// Pictures and text templates of the resource library rscdata.rcc beside the executable, stored as
// "/<TYPE>/<NAME>" with TYPE one of PNG, ICO, GIF, JPG, TXT.
//
// Every loader returns true when the target was set. When the library file is missing the target is
// left as it was, false is returned and nothing is reported (the windows then show without their
// pictures). A name missing from the library, or a resource that cannot be read as the kind asked
// for, returns false with the reason in *error and a warning on the console.

#include <QString>
#include <QStringList>

class QIcon;
class QImage;
class QMovie;
class QPixmap;

namespace hv {

enum ResourceKind { KindPng = 0, KindIco = 1, KindGif = 2, KindJpg = 3, KindTxt = 4 };

// The library file; by default "rscdata.rcc" in the application's folder. Tests point it elsewhere.
QString ResourceLibraryPath();
void SetResourceLibraryPath(const QString &path); // empty: back to the default

// Kinds 0 to 3 into a picture; kind 1 gives the first (smallest) image of the icon.
bool LoadResourceImage(int kind, const QString &name, QPixmap &target, QString *error = nullptr);
bool LoadResourceImage(int kind, const QString &name, QImage &target, QString *error = nullptr);
// Kinds 0 to 3; an icon resource keeps all of its sizes.
bool LoadResourceImage(int kind, const QString &name, QIcon &target, QString *error = nullptr);
// Any picture kind; a GIF runs its animation (the movie is started and owns a copy of the data).
bool LoadResourceImage(int kind, const QString &name, QMovie &target, QString *error = nullptr);
// Kind 4: the CP949 lines of a text template.
bool LoadResourceImage(int kind, const QString &name, QStringList &target, QString *error = nullptr);

// A "PNG" resource for grids that draw it directly.
bool LoadResourcePng(const QString &name, QImage &png, QString *error = nullptr);

// The raw bytes of a resource; false as above.
bool ReadResource(int kind, const QString &name, QByteArray &bytes, QString *error = nullptr);

} // namespace hv
