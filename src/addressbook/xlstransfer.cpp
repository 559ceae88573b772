#include "addressbook/xlstransfer.h"

#include "addressbook/data.h"
#include "app/phoneformat.h"
#include "app/text.h"
#include "xls/reader.h"
#include "xls/workbook.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <vector>

namespace hv::addressbook {
namespace {

using xls::BorderWeight;
using xls::Edge;
using xls::HorizontalAlignment;
using xls::Rgb;

const QString SheetName = QStringLiteral("주소록");
// The order is shared by three places: these titles, the values array in BuildContactSheet and the
// column numbers read by ImportContactSheet. A column moved in one must move in all.
const QStringList Titles{QStringLiteral("이름"),      QStringLiteral("핸드폰"),   QStringLiteral("전화번호1"),
                         QStringLiteral("전화번호2"), QStringLiteral("팩스번호"), QStringLiteral("이메일"),
                         QStringLiteral("홈페이지"),  QStringLiteral("주소"),     QStringLiteral("직위"),
                         QStringLiteral("회사"),      QStringLiteral("(s)He is"), QStringLiteral("등록일")};

constexpr Rgb TitleFill{204, 204, 255};
constexpr Rgb TitleFont{0, 0, 128};
constexpr Rgb MobileTitleFill{51, 204, 204};
constexpr Rgb White{255, 255, 255};
constexpr Rgb MobileFill{204, 255, 204};
constexpr int ProgressStep = 250;

void report(const TTransferProgress &progress, int position, int maximum)
{
    // An empty callback is allowed. With 600 contacts the export reports 250, 500 and 600; an
    // import of 600 rows also reports 0 at its start.
    if (progress && (position % ProgressStep == 0 || position == maximum))
        progress(position, maximum);
}

QString phoneText(const QString &digits)
{
    return digits.isEmpty() ? QString() : FormatPhoneNumber(digits);
}

// A number cell as stored: trimmed, then digits only when not empty.
QString numberOf(const QString &cell)
{
    const QString trimmed = cell.trimmed();
    // The cut to the field width happens before the lookup, so the index is searched for exactly
    // the text that is stored afterwards.
    return trimmed.isEmpty() ? QString() : text::cutToBytes(DigitsOnly(trimmed), PhoneWidth);
}

// First contact (list order) holding each number, kept up to date while the import changes the
// list, so that a sheet of thousands of rows is not matched against every contact row by row.
class TNumberIndex {
public:
    // Positions in the list serve as values, so contacts may be appended or edited while the index
    // lives, but not removed or reordered.
    explicit TNumberIndex(const TPersonList &contacts) : FContacts(contacts)
    {
        for (qsizetype i = 0; i < contacts.size(); ++i)
            add(i);
    }

    // What FindDuplicatePhone answers for the numbers.
    DuplicatePhone find(const QStringList &numbers) const
    {
        // The first pass finds the earliest contact holding any of the numbers, the second which
        // of the numbers it holds. If the first number belongs to contact 7 and the second to
        // contact 3, the answer is number 1 of contact 3, both counted from 0.
        qsizetype first = -1;
        for (const QString &n : numbers) {
            const auto it = FFirst.constFind(n);
            if (!n.trimmed().isEmpty() && it != FFirst.constEnd() && (first < 0 || *it < first))
                first = *it;
        }
        if (first < 0)
            return {};
        const TPersonRec &p = FContacts.at(first);
        for (int n = 0; n < numbers.size(); ++n)
            for (int f = 0; f < PhoneFieldCount; ++f)
                if (!numbers[n].trimmed().isEmpty() && p.phone(f) == numbers[n])
                    return {n, first};
        return {};
    }

    void add(qsizetype index)
    {
        const TPersonRec &p = FContacts.at(index);
        for (int f = 0; f < PhoneFieldCount; ++f) {
            const QString &n = p.phone(f);
            if (n.isEmpty())
                continue;
            auto it = FFirst.find(n);
            // The lowest position wins. The replacement matters after an update, when an earlier
            // contact can take on a number that so far was only known from a later one.
            if (it == FFirst.end())
                FFirst.insert(n, index);
            else if (index < *it)
                *it = index;
        }
    }

    // The contact's numbers changed from `before`.
    void changed(qsizetype index, const QStringList &before)
    {
        const TPersonRec &p = FContacts.at(index);
        for (const QString &n : before) {
            // Only numbers for which this contact was the first holder need work; for the others
            // the entry already names an earlier contact.
            if (n.isEmpty() || FFirst.value(n, -1) != index)
                continue;
            bool kept = false;
            for (int f = 0; f < PhoneFieldCount; ++f)
                kept = kept || p.phone(f) == n;
            // A number that merely moved to another field of the contact, say from phone1 to
            // phone2, keeps its entry.
            if (kept)
                continue;
            FFirst.remove(n);
            // No contact before index can hold the number, since index was its first holder, so
            // the search starts right after it.
            for (qsizetype i = index + 1; i < FContacts.size(); ++i) { // the next holder, if any
                const TPersonRec &q = FContacts.at(i);
                if (q.mobile == n || q.phone1 == n || q.phone2 == n || q.fax == n) {
                    FFirst.insert(n, i);
                    break;
                }
            }
        }
        add(index);
    }

private:
    const TPersonList &FContacts;
    QHash<QString, qsizetype> FFirst;
};

} // namespace

QString ContactExportPath(const QString &documentsFolder, const QDate &day)
{
    return QDir(documentsFolder)
        .filePath(QStringLiteral("핑살피미/주소록(%1).xls").arg(day.toString(QStringLiteral("yyyyMMdd"))));
}

QString TemplateWorkbookPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("address.xls"));
}

void DrawTableBorders(xls::Sheet &sheet, int firstRow, int lastColumn, int rowSpan)
{
    // The span counts the rows after the first: firstRow 2 and rowSpan 9 cover rows 2 to 11.
    if (rowSpan == 0)
        rowSpan = 1;
    const int lastRow = firstRow + rowSpan;
    xls::Range block = sheet.range(firstRow, 1, lastRow, lastColumn);
    // Thin lines come first, so that the medium outline set next replaces them along the right and
    // bottom rim of the block.
    block.setBorder(Edge::Right, BorderWeight::Thin).setBorder(Edge::Bottom, BorderWeight::Thin);
    block.setEdgeBorder(Edge::Top, BorderWeight::Medium)
        .setEdgeBorder(Edge::Left, BorderWeight::Medium)
        .setEdgeBorder(Edge::Right, BorderWeight::Medium)
        .setEdgeBorder(Edge::Bottom, BorderWeight::Medium);
    sheet.range(firstRow, 1, lastRow, 1).setHorizontalAlignment(HorizontalAlignment::Center);
}

void BuildContactSheet(xls::Workbook &book, const TPersonList &contacts, const TTransferProgress &progress)
{
    xls::Sheet *sheet = book.addSheet(SheetName);
    if (!sheet)
        return;
    std::vector<std::pair<QByteArray, const TPersonRec *>> keyed;
    keyed.reserve(size_t(contacts.size()));
    for (const TPersonRec &p : contacts)
        keyed.emplace_back(SortKey(p.name), &p);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    const int n = int(keyed.size());
    sheet->all()
        .setFontName(QStringLiteral("맑은 고딕"))
        .setFontSize(9)
        .setHorizontalAlignment(HorizontalAlignment::Left)
        .setVerticalAlignment(xls::VerticalAlignment::Center)
        .setRowHeight(20);

    xls::Range title = sheet->range(1, 1, 1, ContactSheetColumns);
    title.setHorizontalAlignment(HorizontalAlignment::Center)
        .setBold(true)
        .setFill(TitleFill)
        .setFontColor(TitleFont)
        .setBorder(Edge::Right, BorderWeight::Thin)
        .setBorder(Edge::Bottom, BorderWeight::Thin);
    for (int c = 0; c < ContactSheetColumns; ++c)
        sheet->cell(1, c + 1).setString(Titles[c]);
    sheet->cell(1, 2).setFill(MobileTitleFill).setFontColor(White);

    if (n > 0) {
        sheet->range(2, 1, n + 1, 1).setHorizontalAlignment(HorizontalAlignment::Center);
        sheet->range(2, 2, n + 1, 2).setFill(MobileFill).setFontColor(TitleFont);
    }
    DrawTableBorders(*sheet, 2, ContactSheetColumns, std::max(n - 1, 0)); // an empty book: an empty frame

    for (int i = 0; i < n; ++i) {
        const TPersonRec &p = *keyed[size_t(i)].second;
        const int row = i + 2;
        const QString values[ContactSheetColumns] = {p.name,
                                                     phoneText(p.mobile),
                                                     phoneText(p.phone1),
                                                     phoneText(p.phone2),
                                                     phoneText(p.fax),
                                                     p.email,
                                                     p.homepage,
                                                     p.address,
                                                     p.title,
                                                     p.office,
                                                     p.info,
                                                     CreatedText(p.created)};
        for (int c = 0; c < ContactSheetColumns; ++c)
            if (!values[c].isEmpty())
                sheet->cell(row, c + 1).setString(values[c]);
        report(progress, i + 1, n);
    }
    sheet->range(1, 1, n + 1, ContactSheetColumns).autoFitColumns();
}

void ExportContacts(const QString &path, const TPersonList &contacts, const TTransferProgress &progress)
{
    xls::Workbook book;
    BuildContactSheet(book, contacts, progress);
    QString error;
    if (!book.save(path, &error))
        throw StoreError(error);
}

TImportResult ImportContactSheet(const xls::SheetContent &sheet, TPersonList &contacts, int &contactCounter,
                                 const QDateTime &now, const TGeocoder &geocoder,
                                 const TTransferProgress &progress)
{
    TImportResult result;
    const int columns = sheet.usedColumnCount();
    // The twelfth column, the creation date, is not read, so a sheet without it is accepted too.
    // At least 11 columns are needed because cells[10] is read below.
    if (columns != 11 && columns != 12)
        return result;
    result.recognised = true;
    const double created = ToDateValue(now);
    TNumberIndex index(contacts);
    const int rows = sheet.usedRowCount();
    // Cells of the used range, whose top left cell counts as (1, 1).
    auto cell = [&](int row, int column) {
        // With a used range starting at row 3, column 2, cell(1, 1) reads row 3, column 2 of the
        // sheet.
        return sheet.text(sheet.firstUsedRow + row - 1, sheet.firstUsedColumn + column - 1).trimmed();
    };

    // Going upwards decides between rows with the same number and name: the lower one is taken
    // first and the upper one then updates it, so the upper row's values remain. New contacts are
    // appended in reverse sheet order.
    for (int row = rows; row >= 1; --row) {
        report(progress, rows - row, rows);
        QStringList numbers{numberOf(cell(row, 2)), numberOf(cell(row, 3)), numberOf(cell(row, 4)),
                            numberOf(cell(row, 5))};
        // A second phone number without a first moves into the first field, before both the lookup
        // and the storing.
        if (!numbers[2].isEmpty() && numbers[1].isEmpty())
            std::swap(numbers[1], numbers[2]);

        QStringList cells;
        bool empty = true;
        for (int c = 1; c <= columns; ++c) {
            cells << cell(row, c);
            empty = empty && cells.back().isEmpty();
        }
        // The title row, the owner's own record (named 나) and rows without any value.
        if (empty || cells.contains(QStringLiteral("이름")) || cells.contains(QStringLiteral("주소")) ||
            cells[0] == OwnRecordName)
            continue;

        // The name is cut before the comparison, so a long name in the sheet still matches the
        // shortened one that an earlier import stored.
        const QString name = text::cutToBytes(cells[0], NameWidth);
        const DuplicatePhone hit = index.find(numbers);
        TPersonRec *person = nullptr;
        QStringList before;
        if (hit.numberIndex >= 0) {
            if (contacts.at(hit.personIndex).name != name)
                continue;
            person = contacts.item(hit.personIndex);
            // The old numbers are copied before the fields are overwritten, because
            // index.changed() has to know which entries may have lost their holder.
            before = {person->mobile, person->phone1, person->phone2, person->fax};
        }
        TPersonRec fresh;
        // One reference serves both cases: the assignments below write straight into the listed
        // contact, or into a record that is appended afterwards.
        TPersonRec &p = person ? *person : fresh;
        if (!person) {
            // After the first new contact the counter is above every identifier of the list.
            p.id = result.added.isEmpty()
                       ? NextId(contacts, QStringLiteral("me"), contactCounter)
                       : NextId(QStringList{result.added.back()->id}, QStringLiteral("me"), contactCounter);
        }
        p.name = name;
        // An update replaces the fields completely, so an empty cell in the sheet clears what the
        // contact had there.
        for (int i = 0; i < PhoneFieldCount; ++i)
            p.phone(i) = numbers[i];
        p.email = text::cutToBytes(cells[5], EmailWidth);
        p.homepage = text::cutToBytes(cells[6], HomepageWidth);
        p.address = text::cutToBytes(cells[7], AddressWidth);
        p.title = text::cutToBytes(cells[8], TitleWidth);
        p.office = text::cutToBytes(cells[9], OfficeWidth);
        p.info = text::cutToBytes(cells[10], InfoWidth);
        PlaceContact(p, geocoder);
        p.created = created;
        ++result.count;
        if (person) {
            // The index reads the new numbers from the list itself, so it is told only after the
            // contact has been written or appended.
            index.changed(hit.personIndex, before);
        } else {
            // The returned pointer is read again for the identifier of the next new contact, so it
            // has to stay valid while the list grows.
            result.added << contacts.append(std::move(fresh));
            index.add(contacts.size() - 1);
        }
    }
    report(progress, rows, rows);
    return result;
}

TImportResult ImportContactFile(const QString &path, TPersonList &contacts, int &contactCounter,
                                const QDateTime &now, const TGeocoder &geocoder,
                                const TTransferProgress &progress)
{
    xls::WorkbookReader reader;
    // A failure here or in readSheet returns before the contact list and the counter are touched.
    if (!reader.open(path))
        return {};
    const std::optional<xls::SheetContent> sheet = reader.readSheet(reader.activeSheet());
    if (!sheet)
        return {};
    return ImportContactSheet(*sheet, contacts, contactCounter, now, geocoder, progress);
}

} // namespace hv::addressbook
