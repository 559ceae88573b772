// The settings file reader: hostvigil.ini as the start-up loader and the network model read it,
// the enciphered personal values decoded on the way. A file that reads is rewritten in full (as
// the network dialog's OK does) and must read back the same.

#include "fuzzsupport.h"

#include "app/data.h"
#include "app/text.h"

using namespace hv;

namespace {

// The order of the arguments matters: a is the first reading and decides whether the position is
// compared, b is the reading after the rewrite.
bool sameShared(const TSettings &a, const TSettings &b)
{
    // The account counts are compared here so that the loop below can index both lists with the
    // same i.
    if (a.GoogleId != b.GoogleId || a.GooglePw != b.GooglePw || a.AutoExe != b.AutoExe ||
        a.CellPhone != b.CellPhone || a.MyPhone != b.MyPhone || a.Accounts.size() != b.Accounts.size())
        return false;
    // With an empty address in a, the address and the four position texts are left out of the
    // comparison, whatever b holds.
    if (!a.Address.isEmpty() && (a.Address != b.Address || a.Longitude != b.Longitude ||
                                 a.Latitude != b.Latitude || a.X != b.X || a.Y != b.Y))
        return false;
    for (qsizetype i = 0; i < a.Accounts.size(); ++i)
        if (a.Accounts[i].type != b.Accounts[i].type || a.Accounts[i].id != b.Accounts[i].id ||
            a.Accounts[i].password != b.Accounts[i].password)
            return false;
    return true;
}

// Groups and stores are compared by position, so the same stores in another order count as a
// difference. Each size check comes before the loop that relies on it.
bool sameNetwork(const TNetworkSettings &a, const TNetworkSettings &b)
{
    if (a.groups.size() != b.groups.size())
        return false;
    for (qsizetype i = 0; i < a.groups.size(); ++i) {
        const TGroupSettings &x = a.groups[i], &y = b.groups[i];
        if (x.name != y.name || x.stores.size() != y.stores.size())
            return false;
        for (qsizetype j = 0; j < x.stores.size(); ++j)
            if (x.stores[j].name != y.stores[j].name || x.stores[j].start != y.stores[j].start ||
                x.stores[j].end != y.stores[j].end)
                return false;
    }
    return true;
}

// Values that CP949 cannot hold come back as '?' by design; only texts it holds must survive.
bool cp949Clean(const QString &s)
{
    // U+FFFD is what a decoder puts in for bytes it cannot read, so a text holding it has already
    // lost its original bytes.
    return !s.contains(QChar::ReplacementCharacter) && !s.contains(QChar(0));
}

// Gathers the texts that sameShared and sameNetwork compare. One text that cannot survive the
// rewrite is enough to give up the input; a text compared there but missing here could raise a
// false alarm.
bool allClean(const TSettings &s, const TNetworkSettings &net)
{
    QStringList texts{s.GoogleId, s.GooglePw, s.CellPhone, s.MyPhone, s.Address, s.Longitude, s.Latitude, s.X, s.Y};
    for (const TAccountRec &a : s.Accounts)
        texts << a.id << a.password;
    for (const TGroupSettings &g : net.groups) {
        texts << g.name;
        for (const TStoreSettings &st : g.stores)
            texts << st.name << st.start << st.end;
    }
    for (const QString &t : texts)
        if (!cp949Clean(t))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::FreshFolder();
    fuzz::WriteFile(folder, QStringLiteral("hostvigil.ini"), fuzz::Bytes(data, size));
    TSettings shared;
    QString error;
    if (!LoadSettings(folder, shared, nullptr, &error))
        return 0;
    const TSettingsFile file(folder);
    const TNetworkSettings net = file.readNetwork();
    // Has to come before the rewrite: past this point any difference between the two readings is
    // reported as a failure.
    if (net.damaged || !allClean(shared, net))
        return 0;

    const QString other = folder + QStringLiteral("/again");
    // WriteFile creates the sub-folder and an empty file in it, so what is read back can come only
    // from the rewrite and not from the input. The next FreshFolder call clears it away with the
    // rest.
    fuzz::WriteFile(other, QStringLiteral("hostvigil.ini"), QByteArray());
    fuzz::Check(TSettingsFile(other).rewrite(shared, net, &error), "a full rewrite failed");
    TSettings back;
    // Reads into a new TSettings, so no value of the first reading can hide one that was not
    // written.
    fuzz::Check(LoadSettings(other, back, nullptr, &error), "a rewritten file does not read");
    fuzz::Check(sameShared(shared, back), "shared settings read back different");
    fuzz::Check(sameNetwork(net, TSettingsFile(other).readNetwork()), "network reads back different");
    return 0;
}
