#pragma once
// The monitor's files in the "xls" folder: one day file per day ("yyyy.mm.dd.tmp", one line
// "address=s|s|...|s" per address) and one year file per year ("yyyy.tmp", 384 lines of daily
// utilisation rates). Both are CP949 with CR LF and stay read-only between writes.

#include "monitor/model.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv::monitor {

QString MonitorFolder(const QString &programFolder);
QString DayFilePath(const QString &programFolder, const QDate &day);
QString YearFilePath(const QString &programFolder, int year);
QString ReportFilePath(const QString &programFolder, const QDate &day);
QString MonthReportFilePath(const QString &programFolder, int year, int month); // "yyyy.mm.xls"
QString NonSmokingFilePath(const QString &programFolder);

// A stored day file, indexed by address (letters without regard to case, first line wins).
class TDayFile {
public:
    // False when the file is missing or cannot be read; for one that exists and cannot be read
    // the reason goes to `error`.
    bool load(const QString &path, QString *error = nullptr);
    void setContent(QByteArray content);
    bool isEmpty() const { return FLines.empty(); }
    // The text after "=" of the address's line (CP949 bytes of the address).
    std::optional<std::string_view> values(const QByteArray &address) const;
    // True when line i names addresses[i] for every i, so that, with addresses that are all
    // different, line i is the first line of addresses[i] and no lookup is needed.
    bool alignedWith(const std::vector<QByteArray> &addresses) const;
    std::string_view lineValues(size_t line) const { return FLines[line].second; }

private:
    struct NoCaseHash {
        size_t operator()(std::string_view s) const;
    };
    struct NoCaseEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    QByteArray FContent;
    std::vector<std::pair<std::string_view, std::string_view>> FLines; // name, values
    // Built on the first lookup; most files are read in line order.
    mutable std::unordered_map<std::string_view, std::string_view, NoCaseHash, NoCaseEqual> FIndex;
    mutable bool FIndexed = false;
};

// The 24 statuses of one day-file line; missing or non-numeric values read as not answered.
std::array<quint8, SlotCount> ParseStatuses(std::string_view values);
// Number of the line's first 24 values that are "1".
int CountAnswered(std::string_view values);

// The day's utilisation fraction in the year file's number form ("0.458333333333333").
QByteArray FormatRate(double value);
// nullopt for anything but a number from 0 to 1.
std::optional<double> ParseRate(std::string_view text);

QByteArray DayFileContent(const TNetworkModel &model);
QByteArray YearFileContent(const TNetworkModel &model);

// Writes the day file of the shown day at dayPath and the year file of CurYear. On failure
// `error` says why and `failedPath` names the first file that could not be written.
bool SaveDayFile(const TNetworkModel &model, const QString &dayPath, const QString &yearPath,
                 QString *error = nullptr, QString *failedPath = nullptr);
bool SaveDayFile(const TNetworkModel &model, const QString &programFolder, QString *error = nullptr,
                 QString *failedPath = nullptr);

// Fills YearTable from the year file of CurYear, or rebuilds it from the day files when the
// file is missing. False when a year file exists but the model has fewer than two entity columns.
bool LoadYearTable(TNetworkModel &model, const QString &programFolder, const TProgress &progress = {});
// Cells of day d of month m from a stored day file, computed for the current model.
void AddDayToYearTable(TNetworkModel &model, const TDayFile &file, int month, int day);

} // namespace hv::monitor
