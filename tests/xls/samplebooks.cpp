/*
 * Makes sample workbooks whose contents depend on the arguments alone. Two functions fill a Sheet
 * through its own interface, one with a formatted day report and one with plain text.
 * longStringStream instead assembles the bytes of a workbook stream record by record, around a
 * single string that can be longer than one record holds.
 */
#include "samplebooks.h"

namespace hv::test {

using namespace hv::xls;

void fillDayReportSheet(Sheet &sheet, int entities, int seed)
{
    // One label column plus two columns for each entity: 3 entities end at column 7.
    const int last = 2 * entities + 1;
    const Rgb header{255, 255, 204};
    sheet.all()
        .setFontName(QStringLiteral("맑은 고딕"))
        .setFontSize(9)
        .setHorizontalAlignment(HorizontalAlignment::Right)
        .setVerticalAlignment(VerticalAlignment::Center);
    Range title = sheet.range(1, 1, 1, last);
    title.merge().setFontSize(15).setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(1, 1).setValue(QStringLiteral("   2013년 5월 1일  "));
    // The cast and the integer division both drop the fraction: a width of 13.5 becomes 13, then
    // 6.
    const double width = int(sheet.cell(1, 1).columnWidth()) / 2;
    sheet.range(1, 1, 1, last).setColumnWidth(width);

    // Rows 2 and 3 are the heading, 4 and 5 the totals, and 6 to 29 the 24 half-hour slots. The
    // medium left edge comes after the thin borders so that it replaces them there.
    sheet.range(2, 1, 29, 1)
        .setRowHeight(16)
        .setBold(true)
        .setFill(header)
        .setBorders(BorderWeight::Thin)
        .setBorder(Edge::Left, BorderWeight::Medium);
    sheet.range(2, 1, 3, 1)
        .merge()
        .setHorizontalAlignment(HorizontalAlignment::Center)
        .setValue(QStringLiteral("시간"));
    sheet.cell(4, 1).setValue(QStringLiteral("현황")).setHorizontalAlignment(HorizontalAlignment::Center);
    sheet.cell(5, 1).setValue(QStringLiteral("1일")).setHorizontalAlignment(HorizontalAlignment::Center);
    for (int slot = 0; slot < 24; ++slot)
        sheet.cell(6 + slot, 1).setValue(QStringLiteral("%1:30").arg(slot, 2, 10, QLatin1Char('0')));

    sheet.range(2, 2, 3, last).setBold(true).setFill(header).setBorders(BorderWeight::Thin);
    for (int k = 0; k < entities; ++k) {
        // Entity 0 takes columns 2 and 3, entity 1 takes 4 and 5; the final rate column equals
        // last.
        const int count = 2 * k + 2, rate = 2 * k + 3;
        sheet.range(2, count, 2, rate)
            .merge()
            .setValue(k == 0 ? QStringLiteral("집계") : QStringLiteral("매장%1").arg(k));
        sheet.range(2, count, 3, rate).setHorizontalAlignment(HorizontalAlignment::Center);
        sheet.cell(3, count).setValue(k == 0 ? QStringLiteral("전체") : QStringLiteral("활성IP"));
        sheet.cell(3, rate).setValue(QStringLiteral("가동률"));
        // Between 20 and 49 for a seed of 0 or more, so the division for the rate never meets
        // zero.
        const int addresses = 20 + (seed + k) % 30;
        sheet.cell(4, count).setValue(QString::number(addresses));
        sheet.cell(5, count).setValue(QString::number(addresses / 2));
        sheet.cell(5, rate).setValue(QStringLiteral("%1%").arg(50));
        for (int slot = 0; slot < 24; ++slot) {
            // The remainder is at most addresses, which keeps the rate within 100%. With seed 1, k
            // 1 and slot 0 there are 22 addresses and 10 % 23 = 10 answers, shown as 45%.
            const int answered = (seed * 7 + k * 3 + slot) % (addresses + 1);
            sheet.cell(6 + slot, count).setValue(QString::number(answered));
            sheet.cell(6 + slot, rate)
                .setValue(QStringLiteral("%1%").arg(qRound(100.0 * answered / addresses)));
        }
    }
    sheet.range(5, 1, 5, last).setBorder(Edge::Bottom, BorderWeight::Medium);
    sheet.range(29, 1, 29, last).setBorder(Edge::Bottom, BorderWeight::Medium);
}

namespace {

// Low byte first: 0x0809 is written as 09 08.
void add16(QByteArray &out, unsigned value)
{
    out += char(value & 0xFF);
    out += char(value >> 8 & 0xFF);
}

void add32(QByteArray &out, std::uint32_t value)
{
    add16(out, value & 0xFFFF);
    add16(out, value >> 16);
}

// A record is its type, the length of its data and the data, so 4 bytes precede the data.
void addRecord(QByteArray &out, unsigned type, const QByteArray &data)
{
    add16(out, type);
    add16(out, unsigned(data.size()));
    out += data;
}

} // namespace

QByteArray longStringStream(int characters)
{
    QByteArray bof;
    for (unsigned v : {0x0600u, 0x0005u, 0x0DBBu, 0x07CCu})
        add16(bof, v);
    add32(bof, 0);
    add32(bof, 6);
    QByteArray globals;
    addRecord(globals, 0x0809, bof);
    // Where the first field of the next record's data will lie, past its 4-byte header. The zero
    // written there is replaced once the sheet's offset is known.
    const qsizetype offsetAt = globals.size() + 4;
    QByteArray bound;
    add32(bound, 0);
    add16(bound, 0);
    bound += char(1);
    bound += char(0);
    bound += 'S';
    addRecord(globals, 0x0085, bound);
    // The string table: counts, header, then characters, each record of at most 8224 bytes.
    QByteArray part;
    add32(part, 1);
    add32(part, 1);
    // The count has 16 bits, so characters must not exceed 65535.
    add16(part, unsigned(characters));
    part += char(1);
    unsigned type = 0x00FC;
    for (int i = 0; i < characters; ++i) {
        // A character's two bytes never straddle records. The first has 11 bytes ahead of the text
        // and takes 4106 characters, later ones have 1 and take 4111; 5000 characters split into
        // 4106 and 894.
        if (part.size() + 2 > 8224) {
            addRecord(globals, type, part);
            type = 0x003C;
            part = QByteArray(1, char(1)); // the character size again
        }
        // Runs through the Hangul syllables from U+AC00 to U+D7A3, then starts over.
        add16(part, 0xAC00 + unsigned(i % 11172));
    }
    addRecord(globals, type, part);
    addRecord(globals, 0x000A, {});

    QByteArray sheet;
    bof[2] = char(0x10);
    addRecord(sheet, 0x0809, bof);
    QByteArray cell;
    for (unsigned v : {0u, 0u, 15u})
        add16(cell, v);
    add32(cell, 0);
    addRecord(sheet, 0x00FD, cell);
    addRecord(sheet, 0x000A, {});
    // The sheet is appended directly after the globals, so their size is its offset. Overwriting
    // four bytes in place does not change that size.
    const std::uint32_t offset = std::uint32_t(globals.size());
    for (int k = 0; k < 4; ++k)
        globals[offsetAt + k] = char(offset >> (8 * k));
    return globals + sheet;
}

void fillTextRows(Sheet &sheet, int rows, int columns)
{
    // Each cell names its own position, so a misplaced one shows: row 2, column 3 holds "행2 열3".
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column)
            sheet.cell(row, column).setString(QStringLiteral("행%1 열%2").arg(row).arg(column));
}

} // namespace hv::test
