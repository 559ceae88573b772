/*
 * Turns a workbook held in memory into the bytes of an .xls file in two steps: buildWorkbookStream
 * lays out the BIFF8 record stream, and packCompoundFile wraps that stream in an OLE compound
 * file. The sheets are encoded before the global part, because encoding them registers fonts, cell
 * formats, colours and shared strings in one GlobalTables object, which answers with the indexes
 * the records store. The global part is then written from those tables in the order the indexes
 * were handed out, and the sheet streams follow it. Rows and columns count from 1 in the workbook
 * and from 0 in the file, so the conversion happens where a record is filled.
 */
#include "xls/biff8writer.h"

#include "xls/workbook.h"

#include <QHash>

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace hv::xls {

namespace {

// Record types.
enum : std::uint16_t {
    RecEof = 0x000A,
    RecExternSheet = 0x0017,
    RecName = 0x0018,
    RecSelection = 0x001D,
    RecDateMode = 0x0022,
    RecFont = 0x0031,
    // Carries on a shared string table that outgrows one record; writeStrings is where such a
    // split is made.
    RecContinue = 0x003C,
    RecWindow1 = 0x003D,
    RecCodePage = 0x0042,
    RecLeftMargin = 0x0026,
    RecRightMargin = 0x0027,
    RecTopMargin = 0x0028,
    RecBottomMargin = 0x0029,
    RecDefColWidth = 0x0055,
    RecWsBool = 0x0081,
    RecPageSetup = 0x00A1,
    RecColInfo = 0x007D,
    RecBoundSheet = 0x0085,
    RecPalette = 0x0092,
    RecXf = 0x00E0,
    RecMergedCells = 0x00E5,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecExtSst = 0x00FF,
    RecDimensions = 0x0200,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecRow = 0x0208,
    RecDefaultRowHeight = 0x0225,
    RecWindow2 = 0x023E,
    RecStyle = 0x0293,
    RecSupBook = 0x01AE,
    RecBof = 0x0809,
};

// Largest data part of one record, without its 4-byte header. Neither record() nor appendRecord()
// checks it, so code that writes lists of open length has to split them itself, as writeStrings
// and the merged areas do.
constexpr int MaxRecordData = 8224;
constexpr int MinimumStreamSize = 4096;
// One area takes 8 bytes and the count 2, so a full record has 1026 * 8 + 2 = 8210 bytes and stays
// under MaxRecordData.
constexpr int MergesPerRecord = 1026;
constexpr int RowsPerBlock = 32;
constexpr std::uint16_t AutomaticColor = 0x7FFF;
// The two window colours are system colours that lie past the palette's last index, 63, so
// replacing palette entries never changes them.
constexpr std::uint16_t WindowTextColor = 64;
constexpr std::uint16_t WindowBackColor = 65;
constexpr std::uint16_t BlackIndex = 8;
constexpr int DefaultStyleXfCount = 15; // XF 0 (Normal) and 14 more built-in style XFs
// Must equal the number of style XFs, since writeXfs puts the first cell XF right behind them and
// an XF's index is its position in the file.
constexpr int FirstCellXf = 15;
constexpr int DefaultFontTwips = 200;
constexpr int DefaultRowTwips = 255;

// The colours 8 to 63 of a fresh workbook; entries are replaced by the colours the workbook uses.
constexpr std::array<std::uint32_t, 56> DefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Appends little-endian values to a byte array that it only refers to. The array must outlive the
// object; it may be cleared between writes, which writeStrings relies on when it starts a new
// record.
class Bytes {
public:
    explicit Bytes(QByteArray &out) : m_out(out) {}
    // Keeps the low 8 bits only, so callers can pass a shifted value such as color >> 8 without
    // masking it first.
    void u8(unsigned value) { m_out.append(char(value & 0xFF)); }
    void u16(unsigned value)
    {
        u8(value);
        u8(value >> 8);
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void f64(double value)
    {
        std::uint64_t bits;
        // Takes the bit pattern of the double as it is; the low half goes out first, which gives
        // the little-endian IEEE form the format stores.
        std::memcpy(&bits, &value, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void raw(const QByteArray &bytes) { m_out.append(bytes); }
    // Characters of a string, one byte each when all fit in Latin-1, else UTF-16LE.
    void chars(const QString &text, bool wide)
    {
        // Walks UTF-16 code units, the same units text.size() counts, so a surrogate pair is two
        // in both the length field and the data. Narrow output drops the high byte, so `wide` has
        // to come from needsWideChars for the whole string.
        for (QChar ch : text) {
            if (wide)
                u16(ch.unicode());
            else
                u8(ch.unicode());
        }
    }

private:
    QByteArray &m_out;
};

// One character above U+00FF makes the whole string wide: "é" (U+00E9) still fits in a byte, "가"
// (U+AC00) does not.
bool needsWideChars(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() > 0xFF; });
}

// Writes the 4-byte header, type and then data length, and the data after it. A record without
// data is the header alone: EOF becomes 0A 00 00 00.
void appendRecord(QByteArray &out, std::uint16_t type, const QByteArray &data)
{
    Bytes b(out);
    b.u16(type);
    b.u16(std::uint16_t(data.size()));
    out.append(data);
}

// The length stands in front of the data, so `fill` writes into a buffer of its own and the record
// is appended once its size is known.
template <typename Fill> void record(QByteArray &out, std::uint16_t type, Fill fill)
{
    QByteArray data;
    Bytes b(data);
    fill(b);
    appendRecord(out, type, data);
}

// A string with a one-byte length (sheet and font names).
void shortString(Bytes &b, const QString &text)
{
    // The length counts characters, not bytes, and the flag after it tells the reader which width
    // follows. "Arial" becomes 05, 00 and five bytes.
    const bool wide = needsWideChars(text);
    b.u8(unsigned(text.size()));
    b.u8(wide ? 1 : 0);
    b.chars(text, wide);
}

// Converts a width in characters to the file's unit. For 10 characters: 10 * 7 + 5 = 75 pixels,
// and 75 * 256 / 7 gives 2742, rounded down.
std::uint16_t columnWidthUnits(double characters)
{
    // A width of 0 gets no padding, because sheetStream takes exactly 0 as the sign of a hidden
    // column.
    if (characters <= 0)
        return 0;
    // The spreadsheet stores the width of the text area plus 5 pixels of padding, in 1/256 of the
    // default font's digit width (7 pixels).
    const int pixels = int(characters * 7 + 0.5) + 5;
    // Caps the result at what the 16-bit field holds; from 1792 pixels on the quotient would be
    // 65536 or more and wrap round to a narrow column.
    return std::uint16_t(std::min(65535, pixels * 256 / 7));
}

// What makes two fonts the same font in the file. Styles that agree in these four fields share one
// font record.
struct FontKey {
    QString name;
    int twips = DefaultFontTwips;
    bool bold = false;
    std::uint16_t color = AutomaticColor;
    friend bool operator==(const FontKey &, const FontKey &) = default;
};
// Has to hash the fields that operator== compares, and no others, or equal fonts could land in
// different buckets and be written twice.
size_t qHash(const FontKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.twips, key.bold, key.color);
}

// The workbook's 56 colour slots. A slot is claimed when its index is first handed out and its
// colour is not changed afterwards, so indexes already stored in XFs and fonts stay right. Each
// colour has to be requested before write() is called.
class Palette {
public:
    Palette()
    {
        for (size_t i = 0; i < m_colors.size(); ++i)
            m_colors[i] = DefaultPalette[i];
    }
    // Palette index (8 to 63) of the colour, reusing an equal entry or replacing one from the end.
    std::uint16_t indexOf(Rgb rgb)
    {
        // Packs the colour as 0xRRGGBB, the layout of DefaultPalette, so that the two can be
        // compared directly.
        const std::uint32_t value = std::uint32_t(rgb.red) << 16 | std::uint32_t(rgb.green) << 8 | rgb.blue;
        auto known = m_assigned.constFind(value);
        if (known != m_assigned.constEnd())
            return *known;
        // An equal default entry is used where it stands. Some defaults occur twice, such as
        // 0x000080 in slots 10 and 24; the lower slot is found first.
        for (size_t i = 0; i < m_colors.size(); ++i) {
            if (m_colors[i] == value && !m_replaced[i]) {
                m_claimed[i] = true;
                return remember(value, i);
            }
        }
        // Gives up an unclaimed default colour, searching from the back. If slot 55 is free, the
        // first colour without an equal entry lands there and gets index 63.
        for (size_t i = m_colors.size(); i-- > 0;) {
            if (!m_claimed[i]) {
                m_colors[i] = value;
                m_claimed[i] = m_replaced[i] = true;
                return remember(value, i);
            }
        }
        // More than 56 colours: the nearest one already there.
        size_t best = 0;
        // A negative distance means that no slot has been measured yet. Later slots must be
        // strictly closer to win, so a tie keeps the lowest one.
        long bestDistance = -1;
        for (size_t i = 0; i < m_colors.size(); ++i) {
            const long dr = long(m_colors[i] >> 16) - rgb.red, dg = long(m_colors[i] >> 8 & 0xFF) - rgb.green,
                       db = long(m_colors[i] & 0xFF) - rgb.blue;
            const long distance = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        // Records the approximation under the colour asked for, so the next request gets the same
        // index without another search.
        return remember(value, best);
    }
    void write(QByteArray &out) const
    {
        // Goes out as a count and the 56 entries in slot order, each as red, green, blue and a
        // zero byte. The position of an entry is what gives it its index.
        record(out, RecPalette, [&](Bytes &b) {
            b.u16(std::uint16_t(m_colors.size()));
            for (std::uint32_t color : m_colors) {
                b.u8(color >> 16);
                b.u8(color >> 8);
                b.u8(color);
                b.u8(0);
            }
        });
    }

private:
    std::uint16_t remember(std::uint32_t value, size_t slot)
    {
        // Palette indexes start at 8, so slot 0 is index 8 and slot 55 is index 63.
        const std::uint16_t index = std::uint16_t(8 + slot);
        m_assigned.insert(value, index);
        return index;
    }
    std::array<std::uint32_t, 56> m_colors{};
    // Slots whose index has been handed out, whether they keep their default colour or not; these
    // must not be replaced any more.
    std::array<bool, 56> m_claimed{};
    std::array<bool, 56> m_replaced{};
    // Answers by requested colour, including colours that were only matched to the nearest slot.
    QHash<std::uint32_t, std::uint16_t> m_assigned;
};

// The attributes of one cell format, already turned into file values. The defaults describe the
// plain format: font 0, number format 0, general and bottom aligned, without borders or fill.
struct XfRecord {
    std::uint16_t font = 0;
    std::uint16_t format = 0;
    std::uint8_t alignment = 0x20; // bottom
    std::uint8_t borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
    // 0 can mean "no fill" because real palette indexes begin at 8.
    std::uint16_t fillColor = 0; // 0: no fill
};

// Packs one format record. Style XFs and cell XFs share the layout and differ in the type and
// parent field and in the byte that says which attributes count.
void writeXf(QByteArray &out, const XfRecord &xf, bool styleXf)
{
    record(out, RecXf, [&](Bytes &b) {
        b.u16(xf.font);
        b.u16(xf.format);
        b.u16(styleXf ? 0xFFF5 : 0x0001); // style XF without parent / locked cell XF of style 0
        b.u8(xf.alignment);
        b.u8(0);                     // rotation
        b.u8(0);                     // indent, shrink, reading order
        b.u8(styleXf ? 0x00 : 0xFC); // a cell XF uses all of its own attributes
        // An edge without a line keeps colour 0; an edge with one is drawn in the palette's black.
        auto edgeColor = [](std::uint8_t line) { return std::uint32_t(line ? BlackIndex : 0); };
        // Four bits for each line style, then seven for the left and seven for the right colour.
        // Thin lines on all sides give 0x1111 | 8 << 16 | 8 << 23 = 0x04081111.
        b.u32(std::uint32_t(xf.borderLeft) | std::uint32_t(xf.borderRight) << 4 |
              std::uint32_t(xf.borderTop) << 8 | std::uint32_t(xf.borderBottom) << 12 |
              edgeColor(xf.borderLeft) << 16 | edgeColor(xf.borderRight) << 23);
        // The top and bottom colours in seven bits each, and the fill pattern from bit 26: 1 is
        // solid, 0 is none. With lines on both edges and no fill the value is 8 | 8 << 7 = 0x0408.
        b.u32(edgeColor(xf.borderTop) | edgeColor(xf.borderBottom) << 7 |
              std::uint32_t(xf.fillColor ? 1 : 0) << 26);
        if (xf.fillColor)
            b.u16(xf.fillColor | WindowTextColor << 7);
        else
            b.u16(WindowTextColor | WindowBackColor << 7);
    });
}

std::uint8_t borderLine(BorderWeight weight)
{
    switch (weight) {
    case BorderWeight::None:
        return 0;
    case BorderWeight::Thin:
        return 1;
    case BorderWeight::Medium:
        return 2;
    }
    // Reached only by a value outside the enumeration, which then counts as no line.
    return 0;
}

// The enumerators' numeric values go straight into the file, the horizontal one in the low bits
// and the vertical one from bit 4, so their order must not change. Centred and bottom aligned is 2
// | 2 << 4 = 0x22.
std::uint8_t alignmentByte(const CellStyle &style)
{
    const std::uint8_t horizontal = std::uint8_t(style.horizontal); // general, left, centre, right
    const std::uint8_t vertical = std::uint8_t(style.vertical);     // top, centre, bottom
    return std::uint8_t(horizontal | vertical << 4);
}

// Everything of the global part that the cells refer to: fonts, XFs, colours, shared strings.
class GlobalTables {
public:
    explicit GlobalTables(const Workbook &book) : m_book(book)
    {
        // Position 0 is the default font, which the style XFs and XF 15 use. A style that asks for
        // the same font finds it in the index and adds no record.
        m_fonts.push_back(FontKey{QStringLiteral("Arial"), DefaultFontTwips, false, AutomaticColor});
        m_fontIndex.insert(m_fonts.front(), 0);
        // Style 0 is tied to XF 15 from the start, so cells of the default style never create an
        // XF of their own.
        m_xfOfStyle.insert(0, FirstCellXf);
    }

    // Returns the XF index of a workbook style and creates the XF on first use. Creating it may
    // also add a font and claim palette colours, so each call has to come before the global part
    // is written.
    std::uint16_t xfOf(int style)
    {
        auto found = m_xfOfStyle.constFind(style);
        if (found != m_xfOfStyle.constEnd())
            return *found;
        const CellStyle &s = m_book.style(style);
        XfRecord xf;
        xf.font = fontOf(s);
        xf.format = std::uint16_t(s.numberFormat);
        xf.alignment = alignmentByte(s);
        xf.borderLeft = borderLine(s.border(Edge::Left));
        xf.borderRight = borderLine(s.border(Edge::Right));
        xf.borderTop = borderLine(s.border(Edge::Top));
        xf.borderBottom = borderLine(s.border(Edge::Bottom));
        xf.fillColor = s.fill ? m_palette.indexOf(*s.fill) : 0;
        // XF 15 is the default cell format, so the first other style gets 16, the next 17. The
        // index is taken before the push, while the size still equals the new element's position.
        const std::uint16_t index = std::uint16_t(FirstCellXf + 1 + m_cellXfs.size());
        m_cellXfs.push_back(xf);
        m_xfOfStyle.insert(style, index);
        return index;
    }

    // Returns the position of a text in the shared string table and adds it when it is new. Equal
    // texts share one entry.
    std::uint32_t stringOf(const QString &text)
    {
        // Counts uses, not entries, because the table's header states both: three text cells of
        // which two are equal give 3 references and 2 strings.
        ++m_stringReferences;
        auto found = m_stringIndex.constFind(text);
        if (found != m_stringIndex.constEnd())
            return *found;
        const std::uint32_t index = std::uint32_t(m_strings.size());
        m_strings.push_back(text);
        m_stringIndex.insert(text, index);
        return index;
    }

    void writeFonts(QByteArray &out) const
    {
        auto writeFont = [&](const FontKey &font) {
            record(out, RecFont, [&](Bytes &b) {
                b.u16(std::uint16_t(font.twips));
                // Not italic, not struck out; bit 0 repeats the bold weight for readers that
                // still look at the older flag.
                b.u16(font.bold ? 0x0001 : 0x0000);
                b.u16(font.color);
                b.u16(font.bold ? 700 : 400);
                b.u16(0);                                  // no super- or subscript
                b.u8(0);                                   // no underline
                b.u8(0);                                   // family
                b.u8(needsWideChars(font.name) ? 129 : 0); // Hangul character set for Korean names
                b.u8(0);
                shortString(b, font.name);
            });
        };
        // Font index 4 does not exist in the format; the first four records are the default font.
        for (int i = 0; i < 4; ++i)
            writeFont(m_fonts.front());
        // These follow the four default copies, so position 1 is the fifth record, which the
        // format numbers 5 and not 4. fontOf counts the same way, and the order here must not
        // change.
        for (size_t i = 1; i < m_fonts.size(); ++i)
            writeFont(m_fonts[i]);
    }

    void writeXfs(QByteArray &out) const
    {
        // The order is what gives each XF its number: 15 style XFs as 0 to 14, the default cell
        // format as 15, then the XFs of xfOf in the order it created them.
        XfRecord normal;
        for (int i = 0; i < DefaultStyleXfCount; ++i)
            writeXf(out, normal, true);
        writeXf(out, normal, false); // XF 15: the default cell format
        for (const XfRecord &xf : m_cellXfs)
            writeXf(out, xf, false);
    }

    void writePalette(QByteArray &out) const { m_palette.write(out); }

    // SST with CONTINUE records, and EXTSST with the stream offsets of every bucket's first string.
    void writeStrings(QByteArray &out) const
    {
        const int unique = int(m_strings.size());
        // Keeps the index at 128 buckets or fewer while no bucket has under 8 strings. 2000
        // strings give (2000 + 127) / 128 = 16 per bucket and 125 buckets.
        const int perBucket = std::max(8, (unique + 127) / 128);
        QList<std::pair<std::uint32_t, std::uint16_t>> buckets;

        QByteArray data;
        Bytes b(data);
        // The two counts stand only at the start of the SST record; the CONTINUE records go
        // straight on with string data.
        b.u32(m_stringReferences);
        b.u32(std::uint32_t(unique));
        std::uint16_t type = RecSst;
        // Ends the record in progress and starts an empty one. The first flush writes the SST
        // record, the later ones write CONTINUE records.
        auto flush = [&]() {
            appendRecord(out, type, data);
            data.clear();
            type = RecContinue;
        };
        for (int i = 0; i < unique; ++i) {
            const QString &text = m_strings[size_t(i)];
            const bool wide = needsWideChars(text);
            const int charSize = wide ? 2 : 1;
            // The 3-byte header and the first character share a record; the rest may continue
            // in the next ones.
            if (data.size() + 3 + charSize > MaxRecordData)
                flush();
            // Measured after a possible flush, so the entry belongs to the record that really
            // holds the string. out.size() is where that record will start and 4 is its header.
            // The first offset is the absolute stream position, so `out` must already hold the
            // stream from its very beginning; the second counts from the record's start and is 12
            // for the first string.
            if (i % perBucket == 0)
                buckets.append({std::uint32_t(out.size() + 4 + data.size()), std::uint16_t(4 + data.size())});
            b.u16(std::uint16_t(text.size()));
            b.u8(wide ? 1 : 0);
            qsizetype done = 0;
            while (done < text.size()) {
                // Whole characters only. If a 5000-character wide string opens the table, 11 bytes
                // are taken and (8224 - 11) / 2 = 4106 characters fit. One byte stays unused, room
                // becomes 0 on the next pass, and the other 894 go into a CONTINUE record.
                qsizetype room = (MaxRecordData - data.size()) / charSize;
                if (room <= 0) {
                    flush();
                    b.u8(wide ? 1 : 0); // a continued string restates its character size
                    room = (MaxRecordData - 1) / charSize;
                }
                const qsizetype count = std::min(room, text.size() - done);
                b.chars(text.mid(done, count), wide);
                done += count;
            }
        }
        // Writes what is left. Without any text in the workbook this is an SST record with just
        // the two zero counts.
        flush();
        record(out, RecExtSst, [&](Bytes &e) {
            e.u16(std::uint16_t(perBucket));
            for (const auto &[streamOffset, recordOffset] : buckets) {
                e.u32(streamOffset);
                e.u16(recordOffset);
                e.u16(0);
            }
        });
    }

private:
    // Finds or adds the font of a style. The size is rounded to whole twips, so 10 points become
    // 200, and a font colour claims a palette slot just as a fill does.
    std::uint16_t fontOf(const CellStyle &s)
    {
        FontKey key{s.fontName, int(std::lround(s.fontSize * 20)), s.bold,
                    s.fontColor ? m_palette.indexOf(*s.fontColor) : AutomaticColor};
        auto found = m_fontIndex.constFind(key);
        if (found != m_fontIndex.constEnd())
            return *found;
        const size_t position = m_fonts.size(); // record position after the four default copies
        m_fonts.push_back(key);
        const std::uint16_t index = std::uint16_t(position + 4); // 4 is skipped: position 1 is index 5
        m_fontIndex.insert(key, index);
        return index;
    }

    // Only referred to, so the workbook must outlive the tables and its styles must not change
    // while the stream is built.
    const Workbook &m_book;
    std::vector<FontKey> m_fonts;
    QHash<FontKey, std::uint16_t> m_fontIndex;
    // Holds XF 16 and up; XF 15 is written separately and has no element here.
    std::vector<XfRecord> m_cellXfs;
    QHash<int, std::uint16_t> m_xfOfStyle;
    Palette m_palette;
    std::vector<QString> m_strings;
    QHash<QString, std::uint32_t> m_stringIndex;
    std::uint32_t m_stringReferences = 0;
};

// Opens a substream: kind 0x0005 for the workbook's global part, 0x0010 for a worksheet. writeEof
// closes it.
void writeBof(QByteArray &out, std::uint16_t kind)
{
    record(out, RecBof, [&](Bytes &b) {
        b.u16(0x0600); // BIFF8
        b.u16(kind);
        b.u16(0x0DBB); // build
        b.u16(0x07CC); // year
        b.u32(0);
        b.u32(0x0006); // lowest version that reads the file
    });
}

void writeEof(QByteArray &out)
{
    appendRecord(out, RecEof, {});
}

// Encodes one sheet as a complete substream from BOF to EOF and registers its styles and texts in
// `tables` on the way. The result holds no absolute stream positions, so it can be appended
// wherever the global part ends.
QByteArray sheetStream(const Sheet &sheet, bool active, GlobalTables &tables)
{
    QByteArray out;
    writeBof(out, 0x0010);

    const std::optional<double> defaultHeight = sheet.defaultRowHeight();
    record(out, RecDefaultRowHeight, [&](Bytes &b) {
        b.u16(defaultHeight ? 0x0001 : 0x0000); // custom height for all rows
        b.u16(defaultHeight ? std::uint16_t(std::lround(*defaultHeight * 20)) : DefaultRowTwips);
    });
    const PageSetup &page = sheet.pageSetup();
    // One limit is enough to switch the sheet to fitting; a limit of 0 leaves that direction free,
    // and the scale below then has no effect.
    const bool fitted = page.fitPagesWide > 0 || page.fitPagesTall > 0;
    record(out, RecWsBool, [&](Bytes &b) {
        // automatic page breaks, summary rows below and columns right, outline symbols; fit to pages
        b.u16(0x04C1 | (fitted ? 0x0100 : 0));
    });
    for (const auto &margin :
         {std::pair{RecLeftMargin, page.leftRightMargin}, std::pair{RecRightMargin, page.leftRightMargin},
          std::pair{RecTopMargin, page.topBottomMargin}, std::pair{RecBottomMargin, page.topBottomMargin}})
        record(out, margin.first, [&](Bytes &b) { b.f64(margin.second); });
    record(out, RecPageSetup, [&](Bytes &b) {
        b.u16(9);   // A4
        b.u16(100); // scale in percent when not fitted
        b.u16(1);   // first page number
        b.u16(std::uint16_t(page.fitPagesWide));
        b.u16(std::uint16_t(page.fitPagesTall));
        b.u16(page.landscape ? 0x0000 : 0x0002); // orientation, paper and scale are valid
        b.u16(600);
        b.u16(600);
        b.f64(0.3); // header and footer margins in inches
        b.f64(0.3);
        b.u16(1); // copies
    });
    record(out, RecDefColWidth, [](Bytes &b) { b.u16(8); });

    // Column records: explicit widths, or every column when the sheet has its own defaults.
    const bool sheetWide = sheet.defaultStyle() != 0 || sheet.defaultColumnWidth() != DefaultColumnWidth;
    // One XF serves all column records of the sheet: it formats the cells that have no record of
    // their own.
    const std::uint16_t columnXf = tables.xfOf(sheet.defaultStyle());
    struct ColumnRun {
        int first, last;
        std::uint16_t width;
        bool userSet;
    };
    // Neighbouring columns with equal width and flag are joined in one record. If only B to D are
    // set, to 10 characters each, a single record covers columns 1 to 3 with width 2742.
    QList<ColumnRun> runs;
    for (int column = 1; column <= MaxColumns; ++column) {
        const bool explicitWidth = sheet.columnWidths().count(column) > 0;
        if (!sheetWide && !explicitWidth)
            continue;
        const ColumnRun run{column, column, columnWidthUnits(sheet.columnWidth(column)),
                            explicitWidth || sheet.defaultColumnWidth() != DefaultColumnWidth};
        if (!runs.isEmpty() && runs.back().last == column - 1 && runs.back().width == run.width &&
            runs.back().userSet == run.userSet)
            runs.back().last = column;
        else
            runs.append(run);
    }
    for (const ColumnRun &run : runs) {
        record(out, RecColInfo, [&](Bytes &b) {
            b.u16(std::uint16_t(run.first - 1));
            b.u16(std::uint16_t(run.last - 1));
            b.u16(run.width);
            b.u16(columnXf);
            // Bit 0 hides the column, which a width of 0 asks for; bit 1 marks the width as set by
            // hand.
            b.u16((run.width == 0 ? 0x0001 : 0) | (run.userSet ? 0x0002 : 0));
            b.u16(0);
        });
    }

    // Cells worth writing: values, and empty cells that carry a style.
    const auto &cells = sheet.cells();
    auto written = [](const Cell &cell) {
        return cell.value.kind != CellValue::Kind::Empty || cell.style != 0;
    };
    // Starts with an inverted range, so the first written cell sets all four limits and lastRow
    // stays 0 when there is none.
    int firstRow = MaxRows + 1, lastRow = 0, firstColumn = MaxColumns + 1, lastColumn = 0;
    std::set<int> rows;
    for (const auto &[key, cell] : cells) {
        if (!written(cell))
            continue;
        firstRow = std::min(firstRow, key.first);
        lastRow = std::max(lastRow, key.first);
        firstColumn = std::min(firstColumn, key.second);
        lastColumn = std::max(lastColumn, key.second);
        rows.insert(key.first);
    }
    // A row with a height of its own needs a record even without cells. It does not widen the used
    // range, which was taken from the cells above.
    for (const auto &[row, height] : sheet.rowHeights())
        rows.insert(row);
    // The first row and column count from 0 and the last ones point one past the end, which is the
    // same number as counting from 1. Cells from B2 to D5 give rows 1 to 5 and columns 1 to 4.
    record(out, RecDimensions, [&](Bytes &b) {
        const bool empty = lastRow == 0;
        b.u32(empty ? 0 : std::uint32_t(firstRow - 1));
        b.u32(empty ? 0 : std::uint32_t(lastRow));
        b.u16(empty ? 0 : std::uint16_t(firstColumn - 1));
        b.u16(empty ? 0 : std::uint16_t(lastColumn));
        b.u16(0);
    });

    const int defaultTwips = defaultHeight ? int(std::lround(*defaultHeight * 20)) : DefaultRowTwips;
    auto rowIt = rows.cbegin();
    while (rowIt != rows.cend()) {
        // Blocks are fixed groups of 32 rows, not the next 32 rows present: row 32 ends its block
        // at 32, row 33 belongs to the one that ends at 64. Each block writes its row records
        // first and its cells after them.
        const int blockEnd = ((*rowIt - 1) / RowsPerBlock + 1) * RowsPerBlock;
        std::vector<int> block;
        while (rowIt != rows.cend() && *rowIt <= blockEnd)
            block.push_back(*rowIt++);
        for (int row : block) {
            // Cells are ordered by row and then column, and columns start at 1, so these two
            // bounds enclose exactly the cells of one row, from left to right.
            auto first = cells.lower_bound({row, 0});
            auto end = cells.lower_bound({row + 1, 0});
            // The columns the row uses, first from 0 and last one past the end. high == 0 says
            // that no cell was found yet; cells in B and D give low 1 and high 4.
            int low = 0, high = 0;
            for (auto it = first; it != end; ++it) {
                if (!written(it->second))
                    continue;
                if (high == 0)
                    low = it->first.second - 1;
                high = it->first.second;
            }
            const bool custom = sheet.rowHeights().count(row) > 0 || defaultHeight.has_value();
            const int twips = int(std::lround(sheet.rowHeight(row) * 20));
            // Carries the default cell XF in the upper half. Bit 0x40 keeps the given height
            // instead of one fitted to the font, and bit 0x20 hides a row of height 0.
            std::uint32_t flags = 0x0100 | std::uint32_t(FirstCellXf) << 16;
            if (custom)
                flags |= 0x0040;
            if (twips == 0)
                flags |= 0x0020;
            if (!custom && twips == defaultTwips && high == 0)
                continue; // nothing to say about this row
            record(out, RecRow, [&](Bytes &b) {
                b.u16(std::uint16_t(row - 1));
                b.u16(std::uint16_t(low));
                b.u16(std::uint16_t(high));
                b.u16(std::uint16_t(twips));
                b.u16(0);
                b.u16(0);
                b.u32(flags);
            });
        }
        for (int row : block) {
            auto first = cells.lower_bound({row, 0});
            auto end = cells.lower_bound({row + 1, 0});
            for (auto it = first; it != end; ++it) {
                const Cell &cell = it->second;
                if (!written(cell))
                    continue;
                const std::uint16_t rw = std::uint16_t(row - 1), col = std::uint16_t(it->first.second - 1);
                // Registers the style on its first use; together with stringOf below this is why
                // the sheets have to be encoded before the global part.
                const std::uint16_t xf = tables.xfOf(cell.style);
                switch (cell.value.kind) {
                case CellValue::Kind::Text: {
                    const std::uint32_t sst = tables.stringOf(cell.value.text);
                    record(out, RecLabelSst, [&](Bytes &b) {
                        b.u16(rw);
                        b.u16(col);
                        b.u16(xf);
                        b.u32(sst);
                    });
                    break;
                }
                case CellValue::Kind::Number:
                    record(out, RecNumber, [&](Bytes &b) {
                        b.u16(rw);
                        b.u16(col);
                        b.u16(xf);
                        b.f64(cell.value.number);
                    });
                    break;
                // An empty cell gets here only with a style, which the blank record keeps, for
                // example a border or fill without a value.
                case CellValue::Kind::Empty:
                    record(out, RecBlank, [&](Bytes &b) {
                        b.u16(rw);
                        b.u16(col);
                        b.u16(xf);
                    });
                    break;
                }
            }
        }
    }

    record(out, RecWindow2, [&](Bytes &b) {
        // grid lines, headers, zeros, default header colour, outline symbols; selected and shown
        b.u16(0x00B6 | (active ? 0x0600 : 0));
        b.u16(0);
        b.u16(0);
        b.u32(WindowTextColor);
        b.u16(0);
        b.u16(0);
        b.u32(0);
    });
    record(out, RecSelection, [](Bytes &b) {
        b.u8(3); // the only pane
        b.u16(0);
        b.u16(0);
        b.u16(0);
        b.u16(1);
        b.u16(0);
        b.u16(0);
        b.u8(0);
        b.u8(0);
    });
    const QList<CellRect> &merges = sheet.merges();
    // Starts another record after each 1026 areas; a sheet without merges writes none.
    for (qsizetype start = 0; start < merges.size(); start += MergesPerRecord) {
        const qsizetype count = std::min<qsizetype>(MergesPerRecord, merges.size() - start);
        record(out, RecMergedCells, [&](Bytes &b) {
            b.u16(std::uint16_t(count));
            for (qsizetype i = start; i < start + count; ++i) {
                b.u16(std::uint16_t(merges[i].firstRow - 1));
                b.u16(std::uint16_t(merges[i].lastRow - 1));
                b.u16(std::uint16_t(merges[i].firstColumn - 1));
                b.u16(std::uint16_t(merges[i].lastColumn - 1));
            }
        });
    }
    writeEof(out);
    return out;
}

// The built-in name Print_Titles of every sheet that repeats rows or columns on each page. Its
// areas refer to the sheet through the workbook's own reference table.
void writePrintTitles(QByteArray &out, const Workbook &workbook)
{
    // Sheet positions of the titled sheets. A place in this list, not the sheet's own number, is
    // what the formulas use as reference: with titles on sheets 0 and 2, references 0 and 1 point
    // to them.
    std::vector<int> titled;
    for (int i = 0; i < workbook.sheetCount(); ++i)
        if (workbook.sheet(i)->pageSetup().hasPrintTitles())
            titled.push_back(i);
    if (titled.empty())
        return;
    record(out, RecSupBook, [&](Bytes &b) {
        b.u16(std::uint16_t(workbook.sheetCount()));
        b.u16(0x0401); // this workbook
    });
    record(out, RecExternSheet, [&](Bytes &b) {
        b.u16(std::uint16_t(titled.size()));
        for (int sheet : titled) {
            b.u16(0);
            b.u16(std::uint16_t(sheet));
            b.u16(std::uint16_t(sheet));
        }
    });
    for (size_t reference = 0; reference < titled.size(); ++reference) {
        const PageSetup &page = workbook.sheet(titled[reference])->pageSetup();
        QByteArray formula;
        Bytes f(formula);
        // One area takes 11 bytes: the token, the reference and four 16-bit limits. Limits come in
        // counted from 1.
        auto area = [&](int firstRow, int lastRow, int firstColumn, int lastColumn) {
            f.u8(0x3B); // 3-D area reference, absolute
            f.u16(std::uint16_t(reference));
            f.u16(std::uint16_t(firstRow - 1));
            f.u16(std::uint16_t(lastRow - 1));
            f.u16(std::uint16_t(firstColumn - 1));
            f.u16(std::uint16_t(lastColumn - 1));
        };
        const bool columns = page.repeatColumns.first > 0, rows = page.repeatRows.first > 0;
        if (columns && rows) {
            f.u8(0x29); // the two areas as one union
            // The byte length of what the union covers: two areas of 11 bytes and the operator's
            // single byte.
            f.u16(23);
        }
        // Repeated columns reach over all rows, and repeated rows below over all columns. The
        // operands have to stand before the union operator that joins them.
        if (columns)
            area(1, MaxRows, page.repeatColumns.first, page.repeatColumns.second);
        if (rows)
            area(page.repeatRows.first, page.repeatRows.second, 1, MaxColumns);
        if (columns && rows)
            f.u8(0x10);
        record(out, RecName, [&](Bytes &b) {
            b.u16(0x0020); // built-in name
            b.u8(0);
            b.u8(1); // one character: the built-in name's code
            b.u16(std::uint16_t(formula.size()));
            b.u16(0);
            // Counts from 1, unlike the sheet numbers in the reference table.
            b.u16(std::uint16_t(titled[reference] + 1)); // local to the sheet
            b.u32(0);                                    // no menu, description, help or status texts
            b.u8(0);
            b.u8(0x07); // Print_Titles
            b.raw(formula);
        });
    }
}

} // namespace

// Builds the whole Workbook stream: global part, then each sheet in workbook order. The tables
// must be full before the first of them is written, and the strings need `out` to start at stream
// position 0 for their offsets.
QByteArray buildWorkbookStream(const Workbook &workbook)
{
    GlobalTables tables(workbook);
    // The sheets first: they fill the tables that the global part lists.
    std::vector<QByteArray> sheets;
    for (int i = 0; i < workbook.sheetCount(); ++i)
        sheets.push_back(sheetStream(*workbook.sheet(i), i == workbook.activeSheet(), tables));

    QByteArray out;
    writeBof(out, 0x0005);
    record(out, RecCodePage, [](Bytes &b) { b.u16(1200); }); // UTF-16 strings
    record(out, RecWindow1, [&](Bytes &b) {
        b.u16(360);
        b.u16(270);
        b.u16(14940);
        b.u16(9150);
        b.u16(0x0038); // horizontal and vertical scroll bars, sheet tabs
        b.u16(std::uint16_t(workbook.activeSheet()));
        b.u16(0);
        b.u16(1); // one selected sheet
        b.u16(600);
    });
    record(out, RecDateMode, [](Bytes &b) { b.u16(0); }); // dates count from 1900
    tables.writeFonts(out);
    tables.writeXfs(out);
    record(out, RecStyle, [](Bytes &b) {
        b.u16(0x8000); // built-in style on XF 0
        b.u8(0);       // Normal
        b.u8(0xFF);
    });
    tables.writePalette(out);
    std::vector<qsizetype> offsetFields;
    for (int i = 0; i < workbook.sheetCount(); ++i) {
        // Remembers where the offset field will lie, right behind the record's 4-byte header,
        // since the sheets' positions depend on records that are still to come.
        offsetFields.push_back(out.size() + 4);
        record(out, RecBoundSheet, [&](Bytes &b) {
            b.u32(0); // stream offset of the sheet, filled in below
            b.u16(0); // visible worksheet
            shortString(b, workbook.sheet(i)->name());
        });
    }
    writePrintTitles(out, workbook);
    tables.writeStrings(out);
    writeEof(out);

    // The first sheet starts where the global part ends, and each later one after the sizes before
    // it: with 3000 global bytes and a first sheet of 1200 the offsets are 3000 and 4200. The
    // bytes are overwritten in place, low byte first, so nothing moves.
    std::uint32_t offset = std::uint32_t(out.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            out[offsetFields[i] + k] = char(offset >> (8 * k) & 0xFF);
        offset += std::uint32_t(sheets[i].size());
    }
    for (const QByteArray &sheet : sheets)
        out.append(sheet);
    // A stream under 4096 bytes would go to the compound file's small-block area, which some
    // readers of the format handle badly; zeros after the last EOF are never read.
    if (out.size() < MinimumStreamSize)
        out.append(QByteArray(MinimumStreamSize - out.size(), '\0'));
    return out;
}

// Puts the stream into a compound file built in memory. `file` is assigned only on success; on
// failure `error`, which may be null, gets the message and false is returned.
bool packCompoundFile(const QByteArray &workbookStream, QByteArray &file, QString *error)
{
    static std::once_flag initialised;
    // The library is set up once per process, also when several threads arrive here together.
    std::call_once(initialised, [] { gsf_init(); });

    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *container = gsf_outfile_msole_new(sink);
    // Readers of BIFF8 look for the stream under exactly this name.
    GsfOutput *stream = gsf_outfile_new_child(container, "Workbook", FALSE);
    bool ok = stream != nullptr;
    if (ok)
        ok = gsf_output_write(stream, size_t(workbookStream.size()),
                              reinterpret_cast<const guint8 *>(workbookStream.constData()));
    if (stream) {
        // The close call stands to the left of && so that it runs even after a failed write. The
        // child has to be closed before its container, which completes the file when it is closed
        // itself.
        ok = gsf_output_close(stream) && ok;
        g_object_unref(stream);
    }
    ok = gsf_output_close(GSF_OUTPUT(container)) && ok;
    g_object_unref(container);
    if (ok) {
        const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        const gsf_off_t size = gsf_output_size(sink);
        // Copies the bytes, because the buffer belongs to the sink and goes away with it below.
        file = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
    } else if (error) {
        *error = QStringLiteral("복합 문서 파일을 만들지 못했습니다.");
    }
    // Covers the case that closing the container has left the sink open, so it is closed before
    // its last reference here is given up.
    if (!gsf_output_is_closed(sink))
        gsf_output_close(sink);
    g_object_unref(sink);
    return ok;
}

} // namespace hv::xls
