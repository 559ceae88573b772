// The day file reader: the shown day's "xls/yyyy.mm.dd.tmp" as BuildModel reads it into a small
// network. Every status read is one the model knows, and the day file the program writes from
// that model reads back with the same statuses.

#include "fuzzsupport.h"
#include "monitorfixture.h"

#include "monitor/dayfiles.h"

using namespace hv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteNetwork(folder);
    const QDate day = fuzz::ShownDay();
    // An empty year file: the table is not rebuilt from a year of day files on every input.
    fuzz::WriteFile(folder, QStringLiteral("xls/%1.tmp").arg(day.year()), QByteArray());
    fuzz::WriteFile(folder, QStringLiteral("xls/") + QStringLiteral("%1.tmp").arg(day.toString(QStringLiteral("yyyy.MM.dd"))),
                    fuzz::Bytes(data, size));
    monitor::TNetworkModel model;
    model.setDay(day);
    const monitor::TBuildResult built = monitor::BuildModel(model, folder);
    fuzz::Check(built.ok, "the fixed network did not build");
    for (const monitor::TAddressRec &a : model.Addresses)
        for (quint8 s : a.status)
            fuzz::Check(s <= monitor::StatusNotAnswered, "a status the model does not know");

    fuzz::Check(monitor::SaveDayFile(model, folder), "the day file could not be written");
    monitor::TNetworkModel again;
    again.setDay(day);
    monitor::BuildModel(again, folder);
    fuzz::Check(again.Addresses.size() == model.Addresses.size(), "address count changed");
    for (size_t i = 0; i < model.Addresses.size(); ++i)
        fuzz::Check(again.Addresses[i].status == model.Addresses[i].status, "statuses read back different");
    return 0;
}
