// Draws the program's pictures (PNG, ICO, GIF) into the resources folder. Run it by hand after a
// change to a picture and commit what it writes; the normal build only packs the files.
//   draw_pictures <resources folder>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <functional>

namespace {

// The shared palette.
const QColor Blue(47, 124, 211);
// Many shapes derive their outline or highlight from the fill with darker() and lighter(), so
// changing a palette colour shifts those edges with it.
const QColor Navy(31, 58, 95);
const QColor Sky(120, 184, 240);
const QColor Green(59, 165, 92);
const QColor Orange(242, 155, 48);
const QColor Red(217, 71, 59);
const QColor Grey(138, 148, 160);
const QColor Pale(238, 243, 249);
const QColor White(255, 255, 255);
const QColor Ink(52, 60, 72);

// Set once by main() before drawAll(). The save functions read it and add their own png, ico or
// gif subfolder.
QString outDir;

using Symbol = std::function<void(QPainter &)>; // draws in a 32 x 32 design space

// Scales the painter so that a symbol drawn in 32 units fills whatever size is asked for. Pen
// widths scale too: at 16 pixels the factor is 0.5 and a 3.6 pen becomes 1.8 pixels wide.
QImage render(int w, int h, const Symbol &draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(w / 32.0, h / 32.0);
    draw(p);
    return img;
}

// Unlike render(), this leaves the painter in real pixels and passes the size to the callback. It
// serves the larger pictures that are not square, where scaling both axes to 32 units would
// distort shapes and text.
QImage renderPlain(int w, int h, const std::function<void(QPainter &, int, int)> &draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, w, h);
    return img;
}

void savePng(const QString &name, const QImage &img)
{
    QDir().mkpath(outDir + "/png");
    // Painting uses premultiplied alpha; the conversion restores the plain colour values, which is
    // how PNG stores them.
    img.convertToFormat(QImage::Format_ARGB32).save(outDir + "/png/" + name + ".png", "PNG");
}

// --- ICO: 32-bit DIB entries, several sizes in one file --------------------------------------

void put16(QByteArray &b, int v)
{
    // Low byte first, as both ICO and GIF require, whatever the byte order of the host: 0x0120 is
    // written as 20 01.
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
// The low half goes first, so 40 becomes 28 00 00 00.
void put32(QByteArray &b, quint32 v)
{
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}

// Builds one bitmap per size, then writes the file header, a directory entry for each bitmap and
// the bitmaps themselves. The bitmaps come first in the code because the directory needs their
// byte counts. The order of sizes is kept in both parts, so entry i describes bitmap i.
void saveIco(const QString &name, const Symbol &draw, const QList<int> &sizes)
{
    QList<QByteArray> entries;
    for (int s : sizes) {
        // Each size is drawn afresh rather than scaled from another one, which keeps small icons
        // sharp. The format gives plain alpha, as the 32-bit entry needs.
        const QImage img = render(s, s, draw).convertToFormat(QImage::Format_ARGB32);
        QByteArray d;
        // The bitmap header is 40 bytes long and starts with its own length. The fields up to the
        // bit count are filled in; the six 32-bit fields after it stay zero, the first of them
        // meaning no compression.
        put32(d, 40);
        put32(d, s);
        // An icon bitmap states twice its height because the colour rows and the mask rows are
        // counted together: a 16-pixel icon says 32.
        put32(d, s * 2);
        put16(d, 1);
        put16(d, 32);
        put32(d, 0);
        put32(d, 0);
        put32(d, 0);
        put32(d, 0);
        put32(d, 0);
        put32(d, 0);
        // Bitmap rows run from the bottom up, and each pixel is stored as blue, green, red, alpha.
        for (int y = s - 1; y >= 0; --y)
            for (int x = 0; x < s; ++x) {
                const QRgb c = img.pixel(x, y);
                d.append(char(qBlue(c)))
                    .append(char(qGreen(c)))
                    .append(char(qRed(c)))
                    .append(char(qAlpha(c)));
            }
        // The mask has one bit per pixel, with rows padded to four bytes: 16 and 32 pixels both
        // take 4 bytes, 48 would take 8.
        const int maskStride = ((s + 31) / 32) * 4;
        for (int y = s - 1; y >= 0; --y) {
            // A set bit marks a fully transparent pixel, and the leftmost pixel is the highest
            // bit. Pixel x = 10 is bit 0x20 of byte 1. Partly transparent pixels stay clear here
            // and rely on their alpha byte.
            QByteArray row(maskStride, 0);
            for (int x = 0; x < s; ++x)
                if (qAlpha(img.pixel(x, y)) == 0)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            d.append(row);
        }
        entries.append(d);
    }
    QByteArray f;
    // The file header is a zero word, type 1 for an icon, and the number of images.
    put16(f, 0);
    put16(f, 1);
    put16(f, int(sizes.size()));
    // Bitmap data starts after the 6-byte header and one 16-byte entry per size. For 16 and 32
    // pixels that is 38; the first bitmap takes 40 + 1024 + 64 = 1128 bytes, so the second starts
    // at 1166.
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        // Width and height have one byte each, in which 0 stands for 256.
        f.append(char(sizes[i] >= 256 ? 0 : sizes[i])).append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        f.append(char(0)).append(char(0));
        put16(f, 1);
        put16(f, 32);
        put32(f, quint32(entries[i].size()));
        put32(f, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &e : entries)
        f.append(e);
    QDir().mkpath(outDir + "/ico");
    QFile out(outDir + "/ico/" + name + ".ico");
    out.open(QIODevice::WriteOnly);
    out.write(f);
}

// --- GIF89a: one local colour table per frame, transparency by alpha threshold ---------------

struct IndexedFrame {
    QList<QRgb> palette; // index 0 is transparent
    // One palette index per pixel, row after row without padding.
    QByteArray pixels;
};

// Maps the picture to at most 256 palette entries, one of them transparent. Each pass starts over
// with an empty palette and one colour bit less per channel, until the colours fit. A picture with
// few colours therefore keeps them exactly.
IndexedFrame toIndexed(const QImage &src)
{
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    // Drop colour precision until the opaque colours fit in 255 entries.
    for (int dropped = 0; dropped <= 6; ++dropped) {
        // With dropped = 3 the mask is 0xF8, so channel values 200 to 207 all become 200. The last
        // pass keeps two bits per channel, at most 64 colours, which is sure to fit.
        const quint32 mask = (0xffu << dropped) & 0xffu;
        QHash<QRgb, int> index;
        IndexedFrame f;
        // Takes slot 0 for transparency before any colour is seen. Opaque black therefore gets an
        // entry of its own and is not shown as a hole.
        f.palette.append(qRgb(0, 0, 0));
        f.pixels.resize(qsizetype(img.width()) * img.height());
        bool fits = true;
        for (int y = 0; y < img.height() && fits; ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                // A GIF pixel is either opaque or transparent, so soft edges are cut at half
                // alpha: 127 vanishes, 128 becomes solid.
                if (qAlpha(c) < 128) {
                    f.pixels[y * img.width() + x] = 0;
                    continue;
                }
                const QRgb key = qRgb(int(qRed(c) & mask), int(qGreen(c) & mask), int(qBlue(c) & mask));
                auto it = index.find(key);
                if (it == index.end()) {
                    // A new colour does not fit in a full palette. The break leaves the row, and
                    // the cleared flag ends the outer loop, so the next pass can start with a
                    // coarser mask.
                    if (f.palette.size() == 256) {
                        fits = false;
                        break;
                    }
                    // The size is read before the append, so it equals the position the colour is
                    // about to take.
                    it = index.insert(key, int(f.palette.size()));
                    f.palette.append(key);
                }
                f.pixels[y * img.width() + x] = char(it.value());
            }
        if (fits)
            return f;
    }
    return {};
}

// Packs codes of varying width into bytes, lowest bits first, as GIF expects. Call flush() after
// the last code, or up to seven bits stay behind in the buffer.
class BitWriter {
public:
    // The code must fit in the given number of bits, since higher bits would spill into the next
    // code. Fewer than eight bits are left over between calls, so a 12-bit code has ample room in
    // the buffer. Writing 4, 1 and 5 with three bits each gives the byte 0x4C and leaves a single
    // 1 bit waiting.
    void write(int code, int bits)
    {
        FBuffer |= quint32(code) << FCount;
        FCount += bits;
        while (FCount >= 8) {
            bytes.append(char(FBuffer & 0xff));
            FBuffer >>= 8;
            FCount -= 8;
        }
    }
    // The unused high bits of the last byte are zero. Nothing is added when the codes ended on a
    // byte boundary.
    void flush()
    {
        if (FCount > 0)
            bytes.append(char(FBuffer & 0xff));
        FBuffer = 0;
        FCount = 0;
    }
    QByteArray bytes;

private:
    quint32 FBuffer = 0;
    int FCount = 0;
};

// Compresses the indexes with the GIF form of LZW. It keeps the longest sequence already in the
// dictionary as current and writes its code when the next pixel no longer extends it. The input
// must not be empty, and its values must lie below 1 << minCodeSize. With a minimum of 2, the
// pixels 1 1 1 1 give the codes 4, 1, 6, 1, 5: clear, one pixel, the new pair 6, one pixel, end.
QByteArray lzw(const QByteArray &pixels, int minCodeSize)
{
    const int clearCode = 1 << minCodeSize;
    int codeSize = minCodeSize + 1;
    // The two codes after the pixel values are reserved for clear and end. With a minimum of 2
    // these are 4 and 5, so the first dictionary entry becomes 6.
    int maxCode = clearCode + 1;
    QHash<quint32, int> dict;
    BitWriter out;
    // Starting with a clear code makes the decoder set up its table and code width the same way.
    out.write(clearCode, codeSize);
    int current = quint8(pixels[0]);
    for (qsizetype i = 1; i < pixels.size(); ++i) {
        const int next = quint8(pixels[i]);
        // A sequence is identified by the code of its beginning plus one more pixel. Codes stay
        // within 12 bits and pixels within 8, so different pairs cannot share a key.
        const quint32 key = (quint32(current) << 8) | quint32(next);
        auto it = dict.constFind(key);
        if (it != dict.constEnd()) {
            current = it.value();
            continue;
        }
        out.write(current, codeSize);
        dict.insert(key, ++maxCode);
        // The width grows as soon as the newest entry needs it: adding entry 8 moves from three to
        // four bits. The decoder builds its table one code behind, and this timing matches the
        // point where it widens as well. A shift by one code would garble the rest of the picture.
        if (maxCode >= (1 << codeSize))
            ++codeSize;
        // 4095 is the largest 12-bit code, the limit of the format. The clear code is still
        // written at the old width, because the decoder narrows its codes only after reading it.
        if (maxCode == 4095) {
            out.write(clearCode, codeSize);
            dict.clear();
            codeSize = minCodeSize + 1;
            maxCode = clearCode + 1;
        }
        // The pixel that broke the match has not been written yet, so it begins the next sequence.
        current = next;
    }
    // The loop always ends with one sequence pending. It must go out before the end code, and the
    // flush must follow both.
    out.write(current, codeSize);
    out.write(clearCode + 1, codeSize);
    out.flush();
    return out.bytes;
}

// Writes a GIF with one or more full-size frames. The list must not be empty, and the frames must
// share the size of the first, since its width and height are written for each of them. The delay
// is in hundredths of a second.
void saveGif(const QString &name, const QList<QImage> &frames, int delayCs)
{
    const int w = frames.first().width();
    const int h = frames.first().height();
    QByteArray f("GIF89a");
    put16(f, w);
    put16(f, h);
    // Zero flags say there is no global colour table, as each frame brings its own. The other two
    // bytes are the background index and the pixel aspect ratio.
    f.append(char(0)).append(char(0)).append(char(0));
    if (frames.size() > 1) {
        // The loop extension is written only for animations. The length is given explicitly, and
        // the count of 0 that follows means repeat for ever.
        f.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        put16(f, 0);
        f.append(char(0));
    }
    for (const QImage &frame : frames) {
        const IndexedFrame ix = toIndexed(frame);
        // Colour tables come in powers of two, so this finds the smallest one that holds the
        // palette: 20 colours need 5 bits, that is 32 entries.
        int tableBits = 1;
        while ((1 << tableBits) < ix.palette.size())
            ++tableBits;
        // The graphic control block applies to the image right after it, so it is written anew
        // before each frame.
        f.append("\x21\xf9\x04", 3);
        f.append(char((2 << 2) | 1)); // restore to background, index 0 transparent
        put16(f, delayCs);
        f.append(char(0)).append(char(0));
        f.append(char(0x2c));
        put16(f, 0);
        put16(f, 0);
        put16(f, w);
        put16(f, h);
        // The high bit announces a local colour table; the low three bits hold its size as the bit
        // count minus one, so 32 entries are stored as 4.
        f.append(char(0x80 | (tableBits - 1)));
        // The decoder reads the full table, so entries beyond the palette are filled with black.
        // No pixel refers to them.
        for (int i = 0; i < (1 << tableBits); ++i) {
            const QRgb c = i < ix.palette.size() ? ix.palette[i] : qRgb(0, 0, 0);
            f.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
        // GIF does not allow a minimum code size below 2, even for a table of two colours.
        const int minCode = qMax(2, tableBits);
        f.append(char(minCode));
        const QByteArray data = lzw(ix.pixels, minCode);
        // Image data is cut into blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero length after the loop ends the data.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = qMin<qsizetype>(255, data.size() - at);
            f.append(char(n));
            f.append(data.mid(at, n));
        }
        f.append(char(0));
    }
    f.append(char(0x3b));
    QDir().mkpath(outDir + "/gif");
    QFile out(outDir + "/gif/" + name + ".gif");
    out.open(QIODevice::WriteOnly);
    out.write(f);
}

// --- Shapes ----------------------------------------------------------------------------------

QPen pen(const QColor &c, double w = 2.0)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Background of the round buttons. With half the pen width added, the disc spans 1.9 to 30.1, so
// the outline is not clipped at the canvas edge.
void disc(QPainter &p, const QColor &c)
{
    p.setPen(pen(c.darker(125), 1.2));
    p.setBrush(c);
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
}

void tick(QPainter &p, const QColor &c, double w = 3.6)
{
    p.setPen(pen(c, w));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
}

// The inset is measured from all four sides, so a larger one gives a smaller cross: 10.5 spans
// 10.5 to 21.5.
void cross(QPainter &p, const QColor &c, double inset = 10.5, double w = 3.6)
{
    p.setPen(pen(c, w));
    p.drawLine(QPointF(inset, inset), QPointF(32 - inset, 32 - inset));
    p.drawLine(QPointF(32 - inset, inset), QPointF(inset, 32 - inset));
}

// cx is the middle of the figure and top its upper reference line; scale stretches it from there.
// At scale 1 the shoulders are 18 units wide and end 21 units below top, so a scale of 0.75 at top
// 8 ends at 23.75.
void person(QPainter &p, const QColor &c, double cx, double top, double scale = 1.0)
{
    p.setPen(pen(c.darker(130), 1.0));
    p.setBrush(c);
    p.drawEllipse(QPointF(cx, top + 5 * scale), 4.6 * scale, 4.6 * scale);
    QPainterPath body;
    body.moveTo(cx - 9 * scale, top + 21 * scale);
    body.cubicTo(cx - 9 * scale, top + 12 * scale, cx + 9 * scale, top + 12 * scale, cx + 9 * scale,
                 top + 21 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void sheet(QPainter &p, const QColor &fill, const QColor &line)
{
    QPainterPath s;
    s.moveTo(7, 3);
    s.lineTo(20, 3);
    s.lineTo(26, 9);
    s.lineTo(26, 29);
    s.lineTo(7, 29);
    s.closeSubpath();
    p.setPen(pen(line, 1.4));
    p.setBrush(fill);
    p.drawPath(s);
    p.setBrush(line.lighter(160));
    // The small triangle fills the cut corner and looks like a folded edge.
    p.drawPolygon(QPolygonF({QPointF(20, 3), QPointF(20, 9), QPointF(26, 9)}));
}

void bubble(QPainter &p, const QColor &c)
{
    QPainterPath b;
    b.addRoundedRect(QRectF(3, 5, 26, 17), 5, 5);
    QPainterPath tail;
    tail.moveTo(9, 20);
    tail.lineTo(7, 28);
    tail.lineTo(16, 21);
    tail.closeSubpath();
    p.setPen(pen(c.darker(130), 1.2));
    p.setBrush(c);
    // The tail starts at y = 20, inside the balloon that reaches down to 22. Uniting the two paths
    // removes the outline where they overlap.
    p.drawPath(b.united(tail));
    p.setPen(pen(White, 2));
    p.drawLine(QPointF(9, 11), QPointF(23, 11));
    p.drawLine(QPointF(9, 16), QPointF(19, 16));
}

// Walks once round the centre in 16 steps of 22.5 degrees, alternating between radius 13 for a
// tooth and 10 for a gap. Each step covers 11.25 degrees to either side, so neighbours meet at the
// same angle and the line between them is the flank of a tooth. r scales the radii, not the
// outline width.
void gear(QPainter &p, const QColor &c, QPointF centre = {16, 16}, double r = 1.0)
{
    QPainterPath g;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = M_PI * i / teeth;
        const double rad = (i % 2 ? 10.0 : 13.0) * r;
        const double a1 = a - M_PI / teeth / 2, a2 = a + M_PI / teeth / 2;
        const QPointF p1 = centre + QPointF(qCos(a1) * rad, qSin(a1) * rad);
        const QPointF p2 = centre + QPointF(qCos(a2) * rad, qSin(a2) * rad);
        if (i == 0)
            g.moveTo(p1);
        else
            g.lineTo(p1);
        g.lineTo(p2);
    }
    g.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 4.5 * r, 4.5 * r);
    p.setPen(pen(c.darker(130), 1.2));
    p.setBrush(c);
    // Subtracting the hole, rather than painting over it, lets the background show through the
    // middle.
    p.drawPath(g.subtracted(hole));
}

// Draws arcs of radius 6, 12 and so on to the upper right of origin. Qt counts angles in
// sixteenths of a degree, anticlockwise from three o'clock, so each arc runs from 10 to 80
// degrees.
void waves(QPainter &p, const QColor &c, QPointF origin, int count, double w = 2.4)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(c, w));
    for (int i = 1; i <= count; ++i) {
        const double r = 6.0 * i;
        p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2 * r, 2 * r), 10 * 16, 70 * 16);
    }
}

// danger matters only while hovering, where it gives red instead of light blue. At rest the button
// is a faint white veil that lets the title bar show through. The caller draws the symbol on top
// afterwards.
void titleButton(QPainter &p, bool hover, bool danger)
{
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? (danger ? Red : Sky) : QColor(255, 255, 255, 46));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
}

void monitorShape(QPainter &p, const QColor &frame)
{
    p.setPen(pen(frame.darker(130), 1.2));
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(3, 4, 26, 18), 2, 2);
    p.setBrush(Pale);
    p.drawRect(QRectF(6, 7, 20, 12));
    p.setBrush(frame);
    p.drawRect(QRectF(13, 22, 6, 4));
    p.drawRoundedRect(QRectF(9, 26, 14, 3), 1, 1);
}

void folder(QPainter &p, const QColor &c)
{
    QPainterPath f;
    f.moveTo(3, 8);
    f.lineTo(12, 8);
    f.lineTo(15, 11);
    f.lineTo(29, 11);
    f.lineTo(29, 26);
    f.lineTo(3, 26);
    f.closeSubpath();
    p.setPen(pen(c.darker(135), 1.2));
    p.setBrush(c);
    p.drawPath(f);
    p.setBrush(c.lighter(125));
    // The lighter front covers the lower part of the folder outline, so it has to be drawn after
    // it.
    p.drawRect(QRectF(3, 14, 26, 12));
}

void store(QPainter &p)
{
    p.setPen(pen(Navy, 1.2));
    p.setBrush(Pale);
    p.drawRect(QRectF(5, 13, 22, 15));
    // awning stripes
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 ? White : Orange);
        // Four stripes of 6.5 units run from x = 3 to 29, so the awning overhangs the wall by two
        // units on each side.
        p.drawRect(QRectF(3 + i * 6.5, 6, 6.5, 7));
    }
    p.setBrush(Blue);
    p.drawRect(QRectF(9, 18, 6, 10));
    p.setBrush(Sky);
    p.drawRect(QRectF(18, 17, 6, 5));
}

void magnifier(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 3));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.setPen(pen(c.darker(130), 5));
    // The handle starts about 8.5 units from the centre of the lens, just beyond its radius of 8,
    // so it hardly cuts into the glass.
    p.drawLine(QPointF(19, 19), QPointF(27, 27));
}

// The dot and the waves share one origin, so moving the mark means changing both points. The same
// drawing serves the icon file and the header of the progress picture.
void pingMark(QPainter &p)
{
    disc(p, Blue);
    p.setPen(Qt::NoPen);
    p.setBrush(White);
    p.drawEllipse(QPointF(10.5, 21.5), 3, 3);
    waves(p, White, QPointF(10.5, 21.5), 2, 2.8);
}

void arrowDown(QPainter &p, const QColor &c)
{
    p.setPen(pen(c.darker(130), 1));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(9, 12), QPointF(23, 12), QPointF(16, 21)}));
}

// --- The pictures ----------------------------------------------------------------------------

void drawHello(QPainter &p, int w, int h)
{
    // The picture is built from back to front: background, rings, hosts, title and finally the
    // border, which would otherwise be partly covered.
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(36, 84, 150));
    bg.setColorAt(1, QColor(20, 40, 76));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 14, 14);
    // radar rings behind the title
    const QPointF origin(w - 70, h - 40);
    for (int i = 1; i <= 6; ++i) {
        // The rings fade outwards, from alpha 96 for the first to 26 for the sixth. The larger
        // ones run past the picture and are clipped.
        p.setPen(pen(QColor(120, 184, 240, 110 - i * 14), 3));
        p.setBrush(Qt::NoBrush);
        const double r = 26.0 * i;
        p.drawEllipse(origin, r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 230, 150));
    p.drawEllipse(origin, 7, 7);
    // a row of small hosts, most of them answering
    for (int i = 0; i < 8; ++i) {
        const QRectF host(34 + i * 28, 168, 20, 14);
        p.setPen(pen(QColor(200, 220, 245), 1.2));
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(host, 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(i == 5 ? Red : QColor(120, 230, 150));
        p.drawEllipse(QPointF(host.center().x(), host.bottom() + 8), 3, 3);
    }
    // The fonts are looked up by family name on the machine that runs the tool. If one is not
    // installed, Qt substitutes another and the title looks different.
    QFont title(QStringLiteral("NanumMyeongjo"));
    // A size in pixels keeps the text independent of the screen resolution that Qt assumes.
    title.setPixelSize(54);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 90));
    // This is the shadow, two pixels lower and to the right; the white title must follow so that
    // it lies on top.
    p.drawText(QRectF(32, 52, w, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("핑살피미"));
    p.setPen(White);
    p.drawText(QRectF(30, 50, w, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("핑살피미"));
    QFont sub(QStringLiteral("NanumGothic"));
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(QColor(200, 220, 245));
    p.drawText(QRectF(34, 118, w, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("hostvigil"));
    p.setPen(pen(QColor(255, 255, 255, 60), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel line on pixel centres, which keeps its straight
    // parts crisp.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 14, 14);
}

void drawProgressBack(QPainter &p, int w, int h)
{
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, White);
    bg.setColorAt(1, QColor(214, 228, 244));
    p.setPen(pen(Blue, 2));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawRoundedRect(QRectF(1, 1, w - 2, 24), 8, 8);
    // Covers the rounded lower corners of the header bar, so only its top corners stay round.
    p.drawRect(QRectF(1, 14, w - 2, 11));
    p.save();
    // Places the mark as a 16 x 16 picture at (8, 5), since pingMark() draws in 32 units. The
    // saved state keeps the scaling from affecting later drawing.
    p.translate(8, 5);
    p.scale(16 / 32.0, 16 / 32.0);
    pingMark(p);
    p.restore();
}

void drawMenuBack(QPainter &p, int w, int h)
{
    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, QColor(232, 240, 250));
    bg.setColorAt(1, QColor(205, 222, 243));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRect(0, 0, w, h);
    p.setPen(pen(QColor(255, 255, 255, 120), 1));
    for (int y = 12; y < h; y += 24)
        p.drawLine(QPointF(8, y), QPointF(w - 8, y));
}

// open turns the arrow and hover changes only the fill, so the four combinations give the four
// handle pictures.
void drawMenuHandle(QPainter &p, int w, int h, bool open, bool hover)
{
    p.setPen(pen(Navy, 1));
    p.setBrush(hover ? Sky : Blue);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(White);
    const double cx = w / 2.0, cy = h / 2.0;
    if (open) // the menu is shown: the arrow points away to hide it
        p.drawPolygon(QPolygonF({QPointF(cx - 4, cy - 7), QPointF(cx + 4, cy), QPointF(cx - 4, cy + 7)}));
    else
        p.drawPolygon(QPolygonF({QPointF(cx + 4, cy - 7), QPointF(cx - 4, cy), QPointF(cx + 4, cy + 7)}));
}

// One frame of the night sky. Only the stars depend on phase, so the rest stays still while the
// animation plays.
QImage nightFrame(int w, int h, int phase)
{
    return renderPlain(w, h, [phase](QPainter &p, int w, int h) {
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor(14, 26, 58));
        sky.setColorAt(1, QColor(40, 70, 130));
        p.setPen(Qt::NoPen);
        p.setBrush(sky);
        p.drawRect(0, 0, w, h);
        p.setBrush(QColor(250, 236, 170));
        QPainterPath moon;
        moon.addEllipse(QPointF(w - 32, 22), 12, 12);
        QPainterPath bite;
        bite.addEllipse(QPointF(w - 26, 17), 11, 11);
        // Cutting a shifted circle out of the disc leaves a crescent.
        p.drawPath(moon.subtracted(bite));
        const QPointF stars[] = {{14, 12}, {36, 30},  {58, 10}, {80, 40},
                                 {98, 18}, {120, 34}, {30, 48}, {70, 52}};
        for (int i = 0; i < 8; ++i) {
            // Over phases 0, 1 and 2 each star is bright exactly once: star 0 in phase 0, star 1
            // in phase 2. The cycle therefore repeats without a jump.
            const bool bright = (i + phase) % 3 == 0;
            p.setBrush(bright ? White : QColor(170, 190, 230));
            const double r = bright ? 2.2 : 1.2;
            p.drawEllipse(stars[i], r, r);
        }
        // roof line of the stores
        p.setBrush(QColor(10, 18, 40));
        p.drawPolygon(QPolygonF({QPointF(0, h), QPointF(0, h - 10), QPointF(30, h - 10), QPointF(30, h - 16),
                                 QPointF(64, h - 16), QPointF(64, h - 8), QPointF(w, h - 8), QPointF(w, h)}));
    });
}

// Phase 0 is the rest position, 1 lifts the face and enlarges the sparkles, and 2 narrows the eyes
// and hides the sparkles. At 48 pixels the lift of 1.5 units is 2.25 pixels.
QImage cheerFrame(int phase)
{
    return render(48, 48, [phase](QPainter &p) {
        const double lift = phase == 1 ? -1.5 : 0.0;
        p.translate(0, lift);
        disc(p, Orange);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawEllipse(QPointF(11.5, 13), 1.8, phase == 2 ? 0.6 : 2.2);
        p.drawEllipse(QPointF(20.5, 13), 1.8, phase == 2 ? 0.6 : 2.2);
        p.setPen(pen(Ink, 2));
        p.setBrush(Qt::NoBrush);
        // From 200 degrees anticlockwise through 270, the bottom, to 340: the lower part of the
        // ellipse, which makes a smile.
        p.drawArc(QRectF(9, 12, 14, 10), 200 * 16, 140 * 16);
        if (phase != 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 246, 150));
            const double s = phase == 0 ? 2.4 : 3.2;
            p.drawEllipse(QPointF(27, 5), s, s);
            p.drawEllipse(QPointF(4, 6), s * 0.7, s * 0.7);
        }
    });
}

// Draws and saves the pictures one by one. The first argument of each call becomes the file name
// without its extension. Symbols used more than once are kept in variables, so that their copies
// stay alike.
void drawAll()
{
    const int S = 16;
    savePng("IMAGE_ADD", render(S, S, [](QPainter &p) {
                disc(p, Green);
                p.setPen(pen(White, 3.6));
                p.drawLine(QPointF(16, 9), QPointF(16, 23));
                p.drawLine(QPointF(9, 16), QPointF(23, 16));
            }));
    const Symbol addrbook = [](QPainter &p) {
        p.setPen(pen(Navy, 1.2));
        p.setBrush(Blue);
        p.drawRoundedRect(QRectF(6, 2.5, 22, 27), 2, 2);
        p.setBrush(Navy);
        p.drawRect(QRectF(6, 2.5, 4, 27));
        person(p, White, 19, 8, 0.75);
        p.setPen(pen(Orange, 2));
        for (int y : {8, 14, 20})
            p.drawLine(QPointF(3.5, y), QPointF(7.5, y));
    };
    savePng("IMAGE_ADDRBOOK", render(S, S, addrbook));
    savePng("IMAGE_BUSY", render(32, 32, [](QPainter &p) {
                for (int i = 0; i < 8; ++i) {
                    p.save();
                    p.translate(16, 16);
                    // Each spoke is drawn straight up from the centre and turned by 45 degrees
                    // more than the last. Without save and restore the turns would add up.
                    p.rotate(i * 45);
                    QColor c = Blue;
                    // Alpha rises from 60 to 228 round the circle, which suggests a spinning
                    // motion.
                    c.setAlpha(60 + i * 24);
                    p.setPen(pen(c, 3.4));
                    p.drawLine(QPointF(0, -7), QPointF(0, -12.5));
                    p.restore();
                }
            }));
    savePng("IMAGE_CANCEL", render(S, S, [](QPainter &p) {
                disc(p, Red);
                cross(p, White);
            }));
    savePng(
        "IMAGE_CAR", render(S, S, [](QPainter &p) {
            p.setPen(pen(Navy, 1.2));
            p.setBrush(Blue);
            QPainterPath body;
            body.moveTo(3, 22);
            body.lineTo(3, 16);
            body.lineTo(8, 15);
            body.lineTo(12, 9);
            body.lineTo(22, 9);
            body.lineTo(26, 15);
            body.lineTo(29, 16);
            body.lineTo(29, 22);
            body.closeSubpath();
            p.drawPath(body);
            p.setBrush(Pale);
            p.drawPolygon(QPolygonF({QPointF(12.5, 15), QPointF(14, 11), QPointF(17, 11), QPointF(17, 15)}));
            p.drawPolygon(QPolygonF({QPointF(19, 15), QPointF(19, 11), QPointF(21.5, 11), QPointF(24, 15)}));
            p.setBrush(Ink);
            p.drawEllipse(QPointF(9.5, 23), 3.6, 3.6);
            p.drawEllipse(QPointF(22.5, 23), 3.6, 3.6);
        }));
    // Returns the drawing for one state of the box. The flag is captured by value because the
    // returned function outlives this call.
    const auto checkBox = [](bool marked) {
        return [marked](QPainter &p) {
            p.setPen(pen(marked ? Navy : Grey, 2));
            p.setBrush(marked ? Blue : White);
            p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
            if (marked)
                tick(p, White, 4.2);
        };
    };
    savePng("IMAGE_CHECK", render(14, 14, checkBox(false)));
    savePng("IMAGE_CHECKCLICK", render(14, 14, checkBox(true)));

    const int T = 18; // title buttons
    savePng("IMAGE_CLOSE", render(T, T, [](QPainter &p) {
                titleButton(p, false, true);
                cross(p, White, 10, 3);
            }));
    savePng("IMAGE_CLOSE_ON", render(T, T, [](QPainter &p) {
                titleButton(p, true, true);
                cross(p, White, 10, 3);
            }));
    const Symbol minimise = [](QPainter &p) {
        p.setPen(pen(White, 3));
        p.drawLine(QPointF(10, 21), QPointF(22, 21));
    };
    const Symbol maximise = [](QPainter &p) {
        p.setPen(pen(White, 2.6));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(9.5, 9.5, 13, 13));
    };
    const Symbol normal = [](QPainter &p) {
        p.setPen(pen(White, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(23, 9), QPointF(23, 20)}));
        p.drawRect(QRectF(8.5, 12.5, 11, 11));
    };
    const QList<std::pair<QString, Symbol>> titleSymbols = {
        {"IMAGE_MINIMIZE", minimise}, {"IMAGE_MAXMIZE", maximise}, {"IMAGE_NORMAL", normal}};
    // Each symbol is saved twice, once on the resting button and once, with _ON added to the name,
    // on the highlighted one.
    for (const auto &[name, symbol] : titleSymbols) {
        savePng(name, render(T, T, [symbol](QPainter &p) {
                    titleButton(p, false, false);
                    symbol(p);
                }));
        savePng(name + "_ON", render(T, T, [symbol](QPainter &p) {
                    titleButton(p, true, false);
                    symbol(p);
                }));
    }

    const Symbol configure = [](QPainter &p) { gear(p, Grey); };
    savePng("IMAGE_CONFIGURE", render(S, S, configure));
    // The unbroken plug is one line with a dot; the broken one leaves a gap from 13.5 to 18.5 with
    // a slanted stroke in it.
    const auto plugState = [](const QColor &c, bool broken) {
        return [c, broken](QPainter &p) {
            disc(p, c);
            p.setPen(pen(White, 3.2));
            if (broken) {
                p.drawLine(QPointF(9, 16), QPointF(13.5, 16));
                p.drawLine(QPointF(18.5, 16), QPointF(23, 16));
                p.setPen(pen(White, 1.8));
                p.drawLine(QPointF(14.5, 11), QPointF(17.5, 21));
            } else {
                p.drawLine(QPointF(9, 16), QPointF(23, 16));
                p.setBrush(White);
                p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
            }
        };
    };
    savePng("IMAGE_CONNECT", render(S, S, plugState(Green, false)));
    savePng("IMAGE_CONNECTING", render(S, S, [](QPainter &p) {
                disc(p, Orange);
                p.setPen(pen(White, 2.6));
                p.setBrush(Qt::NoBrush);
                // The arc leaves 100 degrees open, and the triangle near its starting end turns it
                // into a circular arrow.
                p.drawArc(QRectF(9, 9, 14, 14), 30 * 16, 260 * 16);
                p.setPen(Qt::NoPen);
                p.setBrush(White);
                p.drawPolygon(QPolygonF({QPointF(21, 6.5), QPointF(25.5, 13), QPointF(18, 13)}));
            }));
    savePng("IMAGE_DISCONNECT", render(S, S, plugState(Grey, true)));
    savePng("IMAGE_CONNECTSERVER", render(S, S, [](QPainter &p) {
                for (int i = 0; i < 3; ++i) {
                    p.setPen(pen(Navy, 1.2));
                    p.setBrush(i == 1 ? Sky : Blue);
                    p.drawRoundedRect(QRectF(4, 3 + i * 9, 18, 8), 2, 2);
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor(120, 230, 150));
                    p.drawEllipse(QPointF(8, 7 + i * 9), 1.6, 1.6);
                }
                p.setPen(pen(Orange.darker(120), 1));
                p.setBrush(Orange);
                p.drawPolygon(QPolygonF({QPointF(26, 8), QPointF(20, 19), QPointF(25, 19), QPointF(22, 30),
                                         QPointF(30, 16), QPointF(25, 16), QPointF(29, 8)}));
            }));
    savePng("IMAGE_DOWN", render(S, S, [](QPainter &p) {
                p.setPen(pen(Grey, 1.2));
                p.setBrush(Pale);
                p.drawRoundedRect(QRectF(2, 2, 28, 28), 4, 4);
                arrowDown(p, Ink);
            }));
    savePng("IMAGE_DOWNED", render(S, S, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Sky);
                p.drawRoundedRect(QRectF(2, 2, 28, 28), 4, 4);
                // The shift comes after the frame is drawn, so only the arrow moves down, as on a
                // pressed button.
                p.translate(0, 1.5);
                arrowDown(p, White);
            }));
    savePng("IMAGE_EDIT", render(S, S, [](QPainter &p) {
                p.save();
                p.translate(16, 16);
                // The pencil is drawn upright around the origin and then turned clockwise, so its
                // tip lands at the lower left. The state is restored before the ground line, which
                // must stay level.
                p.rotate(45);
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Orange);
                p.drawRect(QRectF(-4, -13, 8, 18));
                p.setBrush(Red);
                p.drawRect(QRectF(-4, -15, 8, 3));
                p.setBrush(QColor(240, 214, 170));
                p.drawPolygon(QPolygonF({QPointF(-4, 5), QPointF(4, 5), QPointF(0, 12)}));
                p.restore();
                p.setPen(pen(Grey, 1.6));
                p.drawLine(QPointF(4, 29), QPointF(28, 29));
            }));
    savePng("IMAGE_FILE", render(S, S, [](QPainter &p) {
                sheet(p, White, Blue);
                p.setPen(pen(Sky, 1.8));
                for (int y : {14, 18, 22})
                    p.drawLine(QPointF(11, y), QPointF(22, y));
            }));
    const Symbol group = [](QPainter &p) {
        person(p, Sky, 9, 6, 0.8);
        person(p, Sky, 23, 6, 0.8);
        // The front figure comes last, so that it overlaps the two behind it.
        person(p, Blue, 16, 8, 1.0);
    };
    savePng("IMAGE_GROUP", render(S, S, group));
    savePng("IMAGE_HELLO", renderPlain(400, 250, drawHello));
    savePng("IMAGE_LIST", render(S, S, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(White);
                p.drawRoundedRect(QRectF(4, 3, 24, 26), 3, 3);
                for (int i = 0; i < 4; ++i) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(Blue);
                    p.drawEllipse(QPointF(9, 9 + i * 5.5), 1.8, 1.8);
                    p.setPen(pen(Grey, 1.8));
                    p.drawLine(QPointF(13, 9 + i * 5.5), QPointF(24, 9 + i * 5.5));
                }
            }));
    savePng("IMAGE_MAP", render(S, S, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(QColor(214, 236, 200));
                p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(11, 4), QPointF(21, 7), QPointF(29, 4),
                                         QPointF(29, 26), QPointF(21, 29), QPointF(11, 26), QPointF(3, 29)}));
                p.setPen(pen(QColor(160, 190, 150), 1));
                p.drawLine(QPointF(11, 4), QPointF(11, 26));
                p.drawLine(QPointF(21, 7), QPointF(21, 29));
                QPainterPath pin;
                pin.moveTo(16, 25);
                pin.cubicTo(8, 15, 10, 6, 16, 6);
                pin.cubicTo(22, 6, 24, 15, 16, 25);
                p.setPen(pen(Red.darker(130), 1));
                p.setBrush(Red);
                p.drawPath(pin);
                p.setBrush(White);
                p.drawEllipse(QPointF(16, 12), 2.6, 2.6);
            }));
    savePng("IMAGE_MENU", render(S, S, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Blue);
                p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 5, 5);
                p.setPen(pen(White, 3));
                for (int y : {10, 16, 22})
                    p.drawLine(QPointF(9, y), QPointF(23, y));
            }));
    // The two IMAGE_MENU handles are drawn with open false and the two IMAGE_MENUOFF handles with
    // open true; the _ON names are the hover versions.
    savePng("IMAGE_MENU_NORMAL",
            renderPlain(24, 48, [](QPainter &p, int w, int h) { drawMenuHandle(p, w, h, false, false); }));
    savePng("IMAGE_MENU_ON",
            renderPlain(24, 48, [](QPainter &p, int w, int h) { drawMenuHandle(p, w, h, false, true); }));
    savePng("IMAGE_MENUOFF",
            renderPlain(24, 48, [](QPainter &p, int w, int h) { drawMenuHandle(p, w, h, true, false); }));
    savePng("IMAGE_MENUOFF_ON",
            renderPlain(24, 48, [](QPainter &p, int w, int h) { drawMenuHandle(p, w, h, true, true); }));
    savePng("IMAGE_MENU_BACK", renderPlain(160, 420, drawMenuBack));
    savePng("IMAGE_OK", render(S, S, [](QPainter &p) {
                disc(p, Green);
                tick(p, White);
            }));
    savePng("IMAGE_PERSON", render(S, S, [](QPainter &p) { person(p, Blue, 16, 4, 1.25); }));
    savePng("IMAGE_PROGRESS", renderPlain(236, 90, drawProgressBack));
    savePng("IMAGE_SEARCH", render(S, S, [](QPainter &p) { magnifier(p, Blue); }));
    const Symbol sms = [](QPainter &p) { bubble(p, Blue); };
    savePng("IMAGE_SMS", render(S, S, sms));
    savePng("IMAGE_SMS_OUT", render(S, S, [](QPainter &p) {
                bubble(p, Sky);
                p.setPen(pen(Orange.darker(120), 1));
                p.setBrush(Orange);
                p.drawPolygon(QPolygonF({QPointF(18, 22), QPointF(24, 22), QPointF(24, 18), QPointF(31, 25),
                                         QPointF(24, 32), QPointF(24, 28), QPointF(18, 28)}));
            }));
    savePng("IMAGE_TRASH", render(S, S, [](QPainter &p) {
                p.setPen(pen(Ink, 1.2));
                p.setBrush(Grey);
                p.drawRoundedRect(QRectF(5, 6, 22, 4), 1, 1);
                p.drawRect(QRectF(13, 3, 6, 3));
                p.setBrush(Pale);
                p.drawPolygon(QPolygonF({QPointF(7, 11), QPointF(25, 11), QPointF(23, 29), QPointF(9, 29)}));
                p.setPen(pen(Grey, 1.8));
                for (double x : {12.5, 16.0, 19.5})
                    p.drawLine(QPointF(x, 14), QPointF(x, 26));
            }));
    savePng("IMAGE_VISIT_SITE", render(S, S, [](QPainter &p) {
                p.setPen(pen(Navy, 1.4));
                p.setBrush(Sky);
                p.drawEllipse(QPointF(14, 17), 11, 11);
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(9, 6, 10, 22));
                p.drawLine(QPointF(3, 17), QPointF(25, 17));
                p.setPen(pen(Orange.darker(120), 1));
                p.setBrush(Orange);
                p.drawPolygon(QPolygonF({QPointF(19, 2), QPointF(30, 2), QPointF(30, 13), QPointF(26.5, 9.5),
                                         QPointF(22, 14), QPointF(18, 10), QPointF(22.5, 5.5)}));
            }));

    // Toolbar and tab pictures of the main window, in the order of its image list.
    const int B = 24;
    savePng("TOOL_OPEN", render(B, B, [](QPainter &p) { folder(p, Orange); }));
    savePng("TOOL_CHECK", render(B, B, [](QPainter &p) {
                disc(p, Green);
                p.setPen(Qt::NoPen);
                p.setBrush(White);
                p.drawEllipse(QPointF(10.5, 21.5), 3, 3);
                waves(p, White, QPointF(10.5, 21.5), 2, 2.8);
            }));
    savePng("TOOL_VIEW", render(B, B, [](QPainter &p) {
                monitorShape(p, Blue);
                p.setPen(Qt::NoPen);
                for (int i = 0; i < 4; ++i) {
                    p.setBrush(i == 2 ? Red : Green);
                    p.drawEllipse(QPointF(9 + i * 4.7, 13), 1.7, 1.7);
                }
            }));
    savePng("TOOL_CHART", render(B, B, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(White);
                p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
                const double heights[] = {8, 14, 10, 18};
                for (int i = 0; i < 4; ++i) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(i == 3 ? Orange : Sky);
                    // The top is 26 minus the height, so the bars share one baseline.
                    p.drawRect(QRectF(7 + i * 5, 26 - heights[i], 3.6, heights[i]));
                }
                p.setPen(pen(Blue, 2));
                p.drawPolyline(QPolygonF({QPointF(7, 16), QPointF(13, 11), QPointF(18, 14), QPointF(26, 6)}));
            }));
    savePng("TOOL_SAVE", render(B, B, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Blue);
                p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
                p.setBrush(White);
                p.drawRect(QRectF(9, 4, 14, 9));
                p.setBrush(Navy);
                p.drawRect(QRectF(18, 6, 3, 5));
                p.setBrush(Pale);
                p.drawRect(QRectF(8, 17, 16, 11));
            }));
    savePng("TOOL_EXIT", render(B, B, [](QPainter &p) {
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Pale);
                p.drawRect(QRectF(5, 3, 14, 26));
                p.setBrush(Blue);
                p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(14, 6), QPointF(14, 29), QPointF(5, 29)}));
                p.setPen(pen(Red, 3));
                p.drawLine(QPointF(17, 16), QPointF(28, 16));
                p.setPen(Qt::NoPen);
                p.setBrush(Red);
                p.drawPolygon(QPolygonF({QPointF(24, 10), QPointF(30.5, 16), QPointF(24, 22)}));
            }));
    savePng("TOOL_ENV", render(B, B, [](QPainter &p) {
                gear(p, Grey, QPointF(13, 13), 0.8);
                p.setPen(pen(Navy, 1.2));
                p.setBrush(Blue);
                p.drawRoundedRect(QRectF(17, 19, 13, 10), 2, 2);
                p.setBrush(Pale);
                p.drawRect(QRectF(19, 21, 9, 5));
            }));
    savePng("TOOL_GROUP", render(B, B, [](QPainter &p) { store(p); }));
    savePng("TOOL_SMS", render(B, B, sms));
    savePng("TOOL_REPAIR", render(B, B, [](QPainter &p) {
                sheet(p, White, Grey);
                p.setPen(pen(Blue, 2.6));
                p.setBrush(Qt::NoBrush);
                // The 300-degree arc leaves a gap for the arrowhead that follows.
                p.drawArc(QRectF(10, 11, 12, 12), 60 * 16, 300 * 16);
                p.setPen(Qt::NoPen);
                p.setBrush(Blue);
                p.drawPolygon(QPolygonF({QPointF(17, 8), QPointF(22.5, 12), QPointF(17, 15.5)}));
            }));
    // Tree pictures of the network dialog.
    savePng("TREE_GROUP", render(S, S, [](QPainter &p) { folder(p, Blue); }));
    savePng("TREE_STORE", render(S, S, [](QPainter &p) { store(p); }));

    saveIco("IMAGE_PING", pingMark, {16, 32});
    saveIco("IMAGE_GOOGLE",
            [](QPainter &p) {
                disc(p, White);
                const QColor colours[] = {Blue, Red, Orange, Green};
                for (int i = 0; i < 4; ++i) {
                    p.setPen(pen(colours[i], 4));
                    p.setBrush(Qt::NoBrush);
                    // Each colour covers 80 of its 90 degrees; the round caps of the wide pen
                    // close the gaps between them.
                    p.drawArc(QRectF(7, 7, 18, 18), (45 + i * 90) * 16, 80 * 16);
                }
                person(p, Navy, 16, 10, 0.55);
            },
            {16, 32});

    // The rest frame is used twice, between the lift and the blink. Four frames of 0.25 seconds
    // make a cycle of one second.
    saveGif("IMAGE_CHEER", {cheerFrame(0), cheerFrame(1), cheerFrame(0), cheerFrame(2)}, 25);
    saveGif("IMAGE_EXCEL",
            {render(S, S,
                    [](QPainter &p) {
                        sheet(p, White, Green);
                        p.setPen(pen(Green, 1.2));
                        for (int y : {13, 18, 23})
                            p.drawLine(QPointF(9, y), QPointF(24, y));
                        p.drawLine(QPointF(15, 11), QPointF(15, 26));
                    })},
            0);
    saveGif("IMAGE_MEMBER",
            {render(S, S,
                    [](QPainter &p) {
                        person(p, Orange, 11, 6, 0.9);
                        person(p, Blue, 20, 8, 1.0);
                    })},
            0);
    saveGif("IMAGE_MENU_NIGHT", {nightFrame(160, 60, 0), nightFrame(160, 60, 1), nightFrame(160, 60, 2)}, 60);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object exists, so that the tool also runs without a
    // display. The application itself is needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is constructed, because Qt removes the options it recognises
    // from argc and argv.
    if (argc < 2) {
        qWarning("usage: draw_pictures <resources folder>");
        return 2;
    }
    // Decodes the argument with the system's encoding, so a folder name outside ASCII works. It
    // has to be set before drawAll(), as the save functions build their paths from it.
    outDir = QString::fromLocal8Bit(argv[1]);
    drawAll();
    return 0;
}
