#pragma once
// Second opinion on written workbooks: Gnumeric's ssconvert turns an .xls into its own XML, which
// lists the styles, merges, widths and heights that it understood. Rows and columns from 1.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace hv::test {

struct GnumericStyle {
    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    QMap<QString, QString> attributes;     // HAlign, VAlign, Back, Fore, Shade, Format, ...
    QMap<QString, QString> fontAttributes; // Unit, Bold, ...
    QString fontName;
    QMap<QString, QString> borders; // "Top" -> Style number ("1" thin, "2" medium)
};

struct GnumericSheet {
    QString name;
    QList<GnumericStyle> styles;
    QStringList merges; // "A1:L1"
    double defaultColumnPoints = 0;
    double defaultRowPoints = 0;
    QMap<int, double> columnPoints;
    QMap<int, double> rowPoints;
    QMap<int, bool> hardRowHeight;
    QMap<QPair<int, int>, QString> cells;
    QMap<QString, QString> names;      // the sheet's own names: name -> value
    QString orientation;               // "portrait" or "landscape"
    QMap<QString, QString> printScale; // type ("percentage", "size_fit"), cols, rows

    const GnumericStyle *styleAt(int row, int column) const;
    double columnWidth(int column) const;
    double rowHeight(int row) const;
};

struct GnumericBook {
    QList<GnumericSheet> sheets;
};

// Path of ssconvert, or empty when Gnumeric is not installed.
QString ssconvertPath();
// Converts the .xls with ssconvert and parses the result; false with a reason on failure.
bool convertWithGnumeric(const QString &xlsPath, const QString &workFolder, GnumericBook &book,
                         QString &error);

} // namespace hv::test
