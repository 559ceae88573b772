/*
 * Has ssconvert turn an .xls into Gnumeric's XML and reads that into a GnumericBook.
 * convertWithGnumeric runs the program, gunzip unpacks its output, and one forward pass over the
 * elements fills the sheets. The lookups of GnumericSheet then answer from the filled lists and
 * maps. Gnumeric counts rows and columns from 0, so the parser adds 1 wherever it stores a
 * position.
 */
#include "gnumericfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gsf/gsf-input-gzip.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

namespace hv::test {

// The first region in file order that contains the cell wins; null when none does. The pointer
// leads into styles and holds only while that list is unchanged.
const GnumericStyle *GnumericSheet::styleAt(int row, int column) const
{
    for (const GnumericStyle &style : styles)
        if (row >= style.firstRow && row <= style.lastRow && column >= style.firstColumn &&
            column <= style.lastColumn)
            return &style;
    return nullptr;
}

double GnumericSheet::columnWidth(int column) const
{
    // Only columns listed in the XML are in the map; the others have the sheet's default width.
    return columnPoints.value(column, defaultColumnPoints);
}

double GnumericSheet::rowHeight(int row) const
{
    return rowPoints.value(row, defaultRowPoints);
}

QString ssconvertPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
}

namespace {

// Data without the gzip signature comes back as it is, so uncompressed XML works too. The result
// is empty when the gzip input cannot be opened.
QByteArray gunzip(const QByteArray &compressed)
{
    if (!compressed.startsWith("\x1f\x8b"))
        return compressed;
    gsf_init();
    // FALSE leaves the buffer with the caller: compressed must outlive the reading.
    GsfInput *memory = gsf_input_memory_new(reinterpret_cast<const guint8 *>(compressed.constData()),
                                            compressed.size(), FALSE);
    GsfInput *gzip = gsf_input_gzip_new(memory, nullptr);
    // The gzip input keeps its own reference to its source, so ours can go even when creating it
    // failed.
    g_object_unref(memory);
    QByteArray plain;
    if (!gzip)
        return plain;
    guint8 buffer[65536];
    while (gsf_input_remaining(gzip) > 0) {
        // A read must not ask for more than remains: 150000 bytes are taken as 65536, 65536 and
        // 18928.
        const gsf_off_t chunk = std::min<gsf_off_t>(sizeof buffer, gsf_input_remaining(gzip));
        if (!gsf_input_read(gzip, size_t(chunk), buffer))
            break;
        plain.append(reinterpret_cast<const char *>(buffer), qsizetype(chunk));
    }
    g_object_unref(gzip);
    return plain;
}

// Keys are local names without a namespace prefix. The texts are copied because the reader's views
// do not outlive its next step.
QMap<QString, QString> attributesOf(const QXmlStreamReader &xml)
{
    QMap<QString, QString> map;
    for (const QXmlStreamAttribute &attribute : xml.attributes())
        map.insert(attribute.name().toString(), attribute.value().toString());
    return map;
}

} // namespace

bool convertWithGnumeric(const QString &xlsPath, const QString &workFolder, GnumericBook &book,
                         QString &error)
{
    const QString output = workFolder + QStringLiteral("/converted.gnumeric");
    // Without this, an earlier run's file could pass for the result of a conversion that wrote
    // nothing.
    QFile::remove(output);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Creates the work folder as well when it is missing.
    QDir().mkpath(workFolder + QStringLiteral("/home"));
    environment.insert(QStringLiteral("HOME"), workFolder + QStringLiteral("/home")); // its settings go here
    process.setProcessEnvironment(environment);
    process.start(ssconvertPath(), {QStringLiteral("--export-type=Gnumeric_XmlIO:sax"), xlsPath, output});
    // Also false when ssconvert could not be started, for example because its path is empty.
    if (!process.waitForFinished(60000)) {
        process.kill();
        error = QStringLiteral("ssconvert did not finish");
        return false;
    }
    QFile file(output);
    if (process.exitCode() != 0 || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("ssconvert failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    QXmlStreamReader xml(gunzip(file.readAll()));
    // The caller's book is untouched by the failures above, but an XML error further down leaves
    // it partly filled.
    book.sheets.clear();
    // sheet and style point at the last element of a list. Appending may move the elements, so
    // each pointer is taken again right after its append.
    GnumericSheet *sheet = nullptr;
    GnumericStyle *style = nullptr;
    // Tells apart elements that share a name: a Name is the sheet's title only while this is
    // empty, and a lower-case name is a defined name only after Names.
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        // From here on, Font or Top elements outside a region no longer match a style.
        if (xml.isEndElement() && xml.name() == QLatin1String("StyleRegion"))
            style = nullptr;
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("Sheet")) {
            book.sheets.append(GnumericSheet{});
            sheet = &book.sheets.back();
            context.clear();
        } else if (!sheet) {
            // Elements ahead of the first Sheet are passed over.
            continue;
        } else if (name == QLatin1String("Name") && sheet->name.isEmpty() && context.isEmpty()) {
            sheet->name = xml.readElementText();
        } else if (name == QLatin1String("Names")) {
            context = QStringLiteral("names");
        } else if (name == QLatin1String("StyleRegion")) {
            context = QStringLiteral("styles");
            const auto a = attributesOf(xml);
            sheet->styles.append(GnumericStyle{});
            style = &sheet->styles.back();
            // Both ends are inclusive: startRow 0 and endRow 28 become rows 1 to 29.
            style->firstRow = a.value(QStringLiteral("startRow")).toInt() + 1;
            style->firstColumn = a.value(QStringLiteral("startCol")).toInt() + 1;
            style->lastRow = a.value(QStringLiteral("endRow")).toInt() + 1;
            style->lastColumn = a.value(QStringLiteral("endCol")).toInt() + 1;
        } else if (style && name == QLatin1String("Style")) {
            style->attributes = attributesOf(xml);
        } else if (style && name == QLatin1String("Font")) {
            style->fontAttributes = attributesOf(xml);
            style->fontName = xml.readElementText();
        } else if (style && (name == QLatin1String("Top") || name == QLatin1String("Bottom") ||
                             name == QLatin1String("Left") || name == QLatin1String("Right"))) {
            style->borders.insert(name.toString(), attributesOf(xml).value(QStringLiteral("Style")));
        } else if (name == QLatin1String("Cols")) {
            sheet->defaultColumnPoints = attributesOf(xml).value(QStringLiteral("DefaultSizePts")).toDouble();
        } else if (name == QLatin1String("Rows")) {
            sheet->defaultRowPoints = attributesOf(xml).value(QStringLiteral("DefaultSizePts")).toDouble();
        } else if (name == QLatin1String("ColInfo") || name == QLatin1String("RowInfo")) {
            const auto a = attributesOf(xml);
            const int first = a.value(QStringLiteral("No")).toInt() + 1;
            // One element can stand for a run of equal columns or rows: No 2 with Count 3 fills 3,
            // 4 and 5. A missing Count means one.
            const int count = a.value(QStringLiteral("Count"), QStringLiteral("1")).toInt();
            const double points = a.value(QStringLiteral("Unit")).toDouble();
            for (int i = first; i < first + count; ++i) {
                if (name == QLatin1String("ColInfo")) {
                    sheet->columnPoints.insert(i, points);
                } else {
                    sheet->rowPoints.insert(i, points);
                    sheet->hardRowHeight.insert(i, a.value(QStringLiteral("HardSize")) == QLatin1String("1"));
                }
            }
        } else if (context == QLatin1String("names") && name == QLatin1String("name")) {
            const QString key = xml.readElementText();
            // The value follows its name as a separate element, so the reader moves on to it. The
            // atEnd test ends the search in a broken file.
            while (!xml.atEnd() && !(xml.isStartElement() && xml.name() == QLatin1String("value")))
                xml.readNext();
            sheet->names.insert(key, xml.readElementText());
        } else if (name == QLatin1String("orientation")) {
            sheet->orientation = xml.readElementText();
        } else if (name == QLatin1String("Scale")) {
            sheet->printScale = attributesOf(xml);
        } else if (name == QLatin1String("Merge")) {
            sheet->merges << xml.readElementText();
        } else if (name == QLatin1String("Cell")) {
            const auto a = attributesOf(xml);
            const QPair<int, int> key(a.value(QStringLiteral("Row")).toInt() + 1,
                                      a.value(QStringLiteral("Col")).toInt() + 1);
            sheet->cells.insert(key, xml.readElementText());
        }
    }
    // readElementText raises an error on a nested element; any error makes atEnd true and so ends
    // the loop above.
    if (xml.hasError()) {
        error = QStringLiteral("unreadable Gnumeric XML: ") + xml.errorString();
        return false;
    }
    return true;
}

} // namespace hv::test
