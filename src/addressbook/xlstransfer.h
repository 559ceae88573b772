#pragma once
// Contact workbooks: the formatted sheet that the export writes and the import that reads such a
// sheet back (or one in the same layout made elsewhere), adding new contacts and updating those
// whose number and name it finds again.
//
// Layout: row 1 titles, one contact per further row; columns 이름, 핸드폰, 전화번호1, 전화번호2,
// 팩스번호, 이메일, 홈페이지, 주소, 직위, 회사, (s)He is, 등록일 (the last is not read back).

#include "addressbook/addresssession.h"
#include "addressbook/records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace hv::xls {
class Sheet;
class Workbook;
struct SheetContent;
} // namespace hv::xls

namespace hv::addressbook {

inline constexpr int ContactSheetColumns = 12;
// Reports work done: position of maximum.
using TTransferProgress = std::function<void(int position, int maximum)>;

// "<documents>/핑살피미/주소록(yyyymmdd).xls"
QString ContactExportPath(const QString &documentsFolder, const QDate &day);
// "<program folder>/address.xls", where the template workbook is fetched to.
QString TemplateWorkbookPath(const QString &programFolder);

// Thin right and bottom lines on every cell of rows firstRow..firstRow+rowSpan (a span of 0 counts
// as 1), columns 1..lastColumn, a medium line around the block, and its first column centred.
void DrawTableBorders(xls::Sheet &sheet, int firstRow, int lastColumn, int rowSpan);

// Fills the sheet "주소록" of an empty workbook with the contacts, sorted by name.
void BuildContactSheet(xls::Workbook &book, const TPersonList &contacts,
                       const TTransferProgress &progress = {});
// Builds and saves the workbook. Throws StoreError with the reason when it cannot be written.
void ExportContacts(const QString &path, const TPersonList &contacts, const TTransferProgress &progress = {});

struct TImportResult {
    bool recognised = false;         // the sheet has the layout (11 or 12 used columns)
    int count = 0;                   // rows added or updated
    QList<const TPersonRec *> added; // new contacts, in the order they were made
};

// Reads the sheet from its last used row up into the contact list: a row whose number belongs to a
// contact of the same name updates that contact, a number of a contact with another name skips the
// row, any other row becomes a new contact. The title row, the owner's own row and empty rows are
// skipped. Every counted contact gets `now` as its creation time.
TImportResult ImportContactSheet(const xls::SheetContent &sheet, TPersonList &contacts, int &contactCounter,
                                 const QDateTime &now, const TGeocoder &geocoder,
                                 const TTransferProgress &progress = {});

// Opens the workbook and imports its active sheet; a file that cannot be read is not recognised.
TImportResult ImportContactFile(const QString &path, TPersonList &contacts, int &contactCounter,
                                const QDateTime &now, const TGeocoder &geocoder,
                                const TTransferProgress &progress = {});

} // namespace hv::addressbook
