// The network description of the configuration dialog: reading it from the settings file, the
// address edits' change rule, check marks, the delete question and the full rewrite.

#include "app/cipher.h"
#include "app/data.h"
#include "app/ini.h"
#include "app/services.h"
#include "app/text.h"
#include "monitor/netconfig.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::monitor;

namespace {

// "group[store=start-end,...];..." in tree order; a check mark shows as "*" before the name.
QString describe(const TNetConfig &net)
{
    // Walks the tree by index, because checks, names and addresses are asked for through a
    // reference of group and store number. A store without addresses shows as "b=-" and a group
    // without stores as "g[]".
    QStringList groups;
    for (int i = 0; i < net.groups.size(); ++i) {
        QStringList stores;
        for (int j = 0; j < net.groups[i].stores.size(); ++j) {
            const TNodeRef ref{i, j};
            stores << (net.isChecked(ref) ? "*" : "") + net.name(ref) + "=" + net.startText(ref) + "-" +
                          net.endText(ref);
        }
        groups << (net.groups[i].checked ? "*" : "") + net.groups[i].name + "[" + stores.join(",") + "]";
    }
    // A tree without groups gives an empty string, which the missing file row and the "everything"
    // delete row expect.
    return groups.join(";");
}

// Two groups: 가 with stores a (1.2.3.1-9) and b (1.2.4.5-6), 나 with store c (7.7.7.10-20).
TNetConfig sample()
{
    // Stores are added by group number, so a group has to exist before its stores. Several tests
    // count on these numbers: group 0 with two stores, group 1 with one.
    TNetConfig net;
    net.addGroup("가");
    net.addStore(0, "a", "1.2.3.1", "1.2.3.9");
    net.addStore(0, "b", "1.2.4.5", "1.2.4.6");
    net.addGroup("나");
    net.addStore(1, "c", "7.7.7.10", "7.7.7.20");
    return net;
}

// Refs in tree order for the sample: g0, s0, s1, g1, s2.
TNodeRef sampleRef(const QString &name)
{
    // The first number is the group, the second the store, with -1 for the group itself. "-" gives
    // the default reference and stands for no focus. An unknown name gives the same reference, so
    // a misspelt row would act as if nothing had been focused.
    static const QHash<QString, TNodeRef> refs{{"g0", {0, -1}}, {"s0", {0, 0}}, {"s1", {0, 1}},
                                               {"g1", {1, -1}}, {"s2", {1, 0}}, {"-", {}}};
    return refs.value(name);
}

// One digit per node in the fixed order g0 s0 s1 g1 s2: "01100" means both stores of the first
// group are checked but the group is not.
QString checkMarks(const TNetConfig &net)
{
    QString marks;
    for (const QString &n : QStringList{"g0", "s0", "s1", "g1", "s2"})
        marks += net.isChecked(sampleRef(n)) ? u'1' : u'0';
    return marks;
}

} // namespace

class TestNetConfig : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString ini() const { return SettingsFilePath(dir.path()); }

private slots:
    // The result is ignored, since at the first test there is nothing to delete yet.
    void init() { QFile::remove(ini()); }

    void readsTree_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("tree");
        // An empty byte array means that no file is written at all; loading must then give an
        // empty tree.
        QTest::newRow("missing file") << QByteArray() << "";
        // Store sections are numbered through the whole file, not per group: A is Store0, and the
        // stores of the second group go on with Store1 and Store2.
        QTest::newRow("groups and running store numbers")
            << QByteArray("[Group]\r\nMember0=G0\r\nMember1=G1\r\nCount=2\r\n"
                          "[Member0]\r\nCount=1\r\nUnit0=A\r\n[Member1]\r\nCount=2\r\nUnit0=B\r\nUnit1=C\r\n"
                          "[Store0]\r\nStart=10.1.1.1\r\nEnd=10.1.1.30\r\n"
                          "[Store1]\r\nStart=192.168.0.7\r\nEnd=192.168.0.9\r\n"
                          "[Store2]\r\nStart=172.16.5.1\r\nEnd=172.16.5.255\r\n")
            << "G0[A=10.1.1.1-10.1.1.30];G1[B=192.168.0.7-192.168.0.9,C=172.16.5.1-172.16.5.255]";
        // Only the 9 is taken from the end address; the first three numbers come from the start,
        // giving 1.1.1.9.
        QTest::newRow("end keeps the start's template")
            << QByteArray("[Group]\r\nCount=1\r\nMember0=G\r\n[Member0]\r\nCount=1\r\nUnit0=A\r\n"
                          "[Store0]\r\nStart=1.1.1.5\r\nEnd=2.2.2.9\r\n")
            << "G[A=1.1.1.5-1.1.1.9]";
        // The first store has blank values and the second has no section at all. Both read as
        // empty texts, not as 0.
        QTest::newRow("blank and missing addresses show empty")
            << QByteArray("[Group]\r\nCount=1\r\nMember0=G\r\n[Member0]\r\nCount=2\r\nUnit0=A\r\nUnit1=B\r\n"
                          "[Store0]\r\nStart= \r\nEnd=\r\n")
            << "G[A=-,B=-]";
        // With a usable start, a missing end is shown on the start's first three numbers with 0 as
        // the fourth.
        QTest::newRow("blank end shows as 0")
            << QByteArray("[Group]\r\nCount=1\r\nMember0=G\r\n[Member0]\r\nCount=1\r\nUnit0=A\r\n"
                          "[Store0]\r\nStart=1.2.3.4\r\n")
            << "G[A=1.2.3.4-1.2.3.0]";
        // A fourth field that is empty after its dot, as in "1.2.3.", counts as 1 like a letter
        // does. That differs from the row above, where the whole end is missing and gives 0.
        QTest::newRow("fourth field not a number is 1")
            << QByteArray("[Group]\r\nCount=1\r\nMember0=G\r\n[Member0]\r\nCount=1\r\nUnit0=A\r\n"
                          "[Store0]\r\nStart=1.2.3.x\r\nEnd=1.2.3.\r\n")
            << "G[A=1.2.3.1-1.2.3.1]";
        // The counts are believed: the second store appears without name and addresses as "=-",
        // and the second group as "[]".
        QTest::newRow("counts past stored sections")
            << QByteArray("[Group]\r\nCount=2\r\nMember0=G\r\n[Member0]\r\nCount=2\r\nUnit0=A\r\n"
                          "[Store0]\r\nStart=1.2.3.4\r\nEnd=1.2.3.5\r\n")
            << "G[A=1.2.3.4-1.2.3.5,=-];[]";
        // A count below zero reads as no stores.
        QTest::newRow("negative count")
            << QByteArray("[Group]\r\nCount=1\r\nMember0=G\r\n[Member0]\r\nCount=-4\r\n") << "G[]";
    }
    void readsTree()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, tree);
        if (!file.isEmpty())
            QVERIFY(test::writeFile(ini(), file));
        QCOMPARE(describe(TNetConfig::load(TSettingsFile(dir.path()))), tree);
    }

    void hugeCountIsBounded()
    {
        QVERIFY(test::writeFile(ini(), "[Group]\r\nCount=2000000000\r\n[Member0]\r\nCount=2000000000\r\n"));
        const TNetConfig net = TNetConfig::load(TSettingsFile(dir.path()));
        // Both counts ask for two billion entries. They are cut to the limits, so a damaged file
        // cannot make the load run on or use up the memory.
        QCOMPARE(net.groups.size(), MaxSettingsGroups);
        QCOMPARE(net.groups[0].stores.size(), MaxSettingsStores); // all stores together stay bounded
        QVERIFY(net.groups[1].stores.isEmpty());
    }

    void namesCutTo80Bytes()
    {
        // The limit is in CP949 bytes, not in characters; this syllable takes two, so 40 of them
        // fill the 80 bytes.
        const QString longName = QString(41, QChar(0xAC00)); // 82 bytes in CP949
        QVERIFY(test::writeFile(ini(), "[Group]\r\nCount=1\r\nMember0=" + text::toCp949(longName) +
                                           "\r\n[Member0]\r\nCount=1\r\nUnit0=" + QByteArray(90, 'x') +
                                           "\r\n"));
        TNetConfig net = TNetConfig::load(TSettingsFile(dir.path()));
        QCOMPARE(net.groups[0].name, QString(40, QChar(0xAC00)));
        QCOMPARE(net.groups[0].stores[0].name, QString(80, u'x'));
        net.rename({0, 0}, "a" + longName); // 83 bytes: the cut never splits a character
        // "a" and 39 syllables make 79 bytes. A fortieth would need byte 81, so the name stays one
        // byte below the limit instead of ending in half a character.
        QCOMPARE(net.name({0, 0}), "a" + QString(39, QChar(0xAC00)));
    }

    // The rule takes both edits as text and tells whether the change applies, whether the end has
    // to be replaced, and which mask and range result. The rows with apply false leave mask, first
    // and last unchecked.
    void addressEditRule_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<QString>("newEnd"); // empty: end left as it is
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("blank start") << "0.0.0.0"
                                     << "1.2.3.4" << false << ""
                                     << "" << 0 << 0;
        QTest::newRow("10.0.0.x counts as blank") << "10.0.0.5"
                                                  << "10.0.0.9" << false << ""
                                                  << "" << 0 << 0;
        QTest::newRow("100.0.0.x counts as blank") << "100.0.0.1"
                                                   << "9.9.9.9" << false << ""
                                                   << "" << 0 << 0;
        // With equal first three numbers the end stays. The mask is the start with %d for its
        // fourth number, and 7 to 20 are the fourth numbers of both addresses.
        QTest::newRow("same prefix") << "192.168.1.7"
                                     << "192.168.1.20" << true << ""
                                     << "192.168.1.%d" << 7 << 20;
        // 192.168.2 and 192.168.1 differ, so the end moves into the start's network with 255 as
        // its fourth number, and the range becomes 7 to 255.
        QTest::newRow("other prefix resets the end") << "192.168.2.7"
                                                     << "192.168.1.20" << true << "192.168.2.255"
                                                     << "192.168.2.%d" << 7 << 255;
        // A blank end is handled like one from another network: it becomes 10.1.0.255.
        QTest::newRow("blank end resets the end") << "10.1.0.3"
                                                  << "0.0.0.0" << true << "10.1.0.255"
                                                  << "10.1.0.%d" << 3 << 255;
        QTest::newRow("zeros elsewhere are not blank") << "10.10.0.1"
                                                       << "10.10.0.2" << true << ""
                                                       << "10.10.0.%d" << 1 << 2;
    }
    void addressEditRule()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, apply);
        QFETCH(QString, newEnd);
        const TAddressChange change = AddressEditRule(start, end);
        QCOMPARE(change.apply, apply);
        // An empty newEnd also says that the end must not be replaced; in that case the returned
        // text has to be empty as well.
        QCOMPARE(change.adjustEnd, !newEnd.isEmpty());
        QCOMPARE(change.end, newEnd);
        // QTEST compares with the column of the given name. The casts are there because it needs
        // the type of the column, which is int.
        if (apply) {
            QTEST(change.mask, "mask");
            QTEST(int(change.first), "first");
            QTEST(int(change.last), "last");
        }
    }

    // Checking a group checks its stores and unchecking clears them. In the other direction only
    // unchecking travels: clearing a store clears its group, but checking the last store does not
    // check the group.
    void checkPropagation_data()
    {
        QTest::addColumn<QString>("steps"); // "+node" checks, "-node" unchecks
        QTest::addColumn<QString>("marks"); // g0 s0 s1 g1 s2
        QTest::newRow("group checks its stores") << "+g0"
                                                 << "11100";
        QTest::newRow("group unchecks its stores") << "+g0 -g0"
                                                   << "00000";
        QTest::newRow("store alone") << "+s1"
                                     << "00100";
        QTest::newRow("all stores do not check the group") << "+s0 +s1"
                                                           << "01100";
        // Checking g0 gives 11100; clearing s0 then takes the mark of g0 with it and leaves s1
        // alone, 00100.
        QTest::newRow("unchecked store unchecks its group") << "+g0 -s0"
                                                            << "00100";
        QTest::newRow("other group untouched") << "+g0 +g1 -s2"
                                               << "11100";
        QTest::newRow("unchecking under an unchecked group") << "+s0 +s1 -s0"
                                                             << "00100";
    }
    void checkPropagation()
    {
        QFETCH(QString, steps);
        TNetConfig net = sample();
        // The first character of a step is the action and the rest the node's name.
        for (const QString &step : steps.split(u' '))
            net.setChecked(sampleRef(step.mid(1)), step.front() == u'+');
        QTEST(checkMarks(net), "marks");
    }

    // Checked nodes decide what is deleted. Without any the focused node is used, and without a
    // focus the first node of the tree. One node is asked about by name, with 멤버 for a store and
    // 그룹 for a group; several are asked about by number.
    void deleteQuestion_data()
    {
        QTest::addColumn<QString>("checks");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("after"); // tree after the delete
        QTest::newRow("nothing checked, focused store") << ""
                                                        << "s1"
                                                        << "'b 멤버'를 삭제하시겠습니까?"
                                                        << "가[a=1.2.3.1-1.2.3.9];나[c=7.7.7.10-7.7.7.20]";
        QTest::newRow("nothing checked, focused group") << ""
                                                        << "g1"
                                                        << "'나 그룹'을 삭제하시겠습니까?"
                                                        << "가[a=1.2.3.1-1.2.3.9,b=1.2.4.5-1.2.4.6]";
        QTest::newRow("nothing checked, nothing focused") << ""
                                                          << "-"
                                                          << "'가 그룹'을 삭제하시겠습니까?"
                                                          << "나[c=7.7.7.10-7.7.7.20]";
        // The focus on s0 is ignored because s2 is checked. Group 나 stays in the tree although its
        // last store is gone.
        QTest::newRow("one checked store wins over the focus")
            << "s2"
            << "s0"
            << "'c 멤버'를 삭제하시겠습니까?"
            << "가[a=1.2.3.1-1.2.3.9,b=1.2.4.5-1.2.4.6];나[]";
        // Checking the group checked its two stores as well, so three nodes are counted.
        QTest::newRow("group with its stores") << "g0"
                                               << "s2"
                                               << "'3개'를 삭제하시겠습니까?"
                                               << "나[c=7.7.7.10-7.7.7.20]";
        QTest::newRow("stores of two groups") << "s0 s2"
                                              << "-"
                                              << "'2개'를 삭제하시겠습니까?"
                                              << "가[b=1.2.4.5-1.2.4.6];나[]";
        // Two groups and three stores make the five.
        QTest::newRow("everything") << "g0 g1"
                                    << "-"
                                    << "'5개'를 삭제하시겠습니까?"
                                    << "";
    }
    void deleteQuestion()
    {
        QFETCH(QString, checks);
        QFETCH(QString, focused);
        TNetConfig net = sample();
        // Without SkipEmptyParts an empty list would still give one empty name, and the loop would
        // run once with an invalid reference.
        for (const QString &n : checks.split(u' ', Qt::SkipEmptyParts))
            net.setChecked(sampleRef(n), true);
        // prepareDelete does more than word the question: when nothing is checked it marks the
        // node it asks about. deleteChecked removes what is marked, so it has to come second.
        QTEST(net.prepareDelete(sampleRef(focused)), "question");
        net.deleteChecked();
        QTEST(describe(net), "after");
        // The first node must be valid exactly when something is left, as the selection after a
        // delete would need.
        QCOMPARE(net.firstNode().isValid(), !net.isEmpty());
    }

    void answeringNoKeepsTheMark()
    {
        TNetConfig net = sample();
        // Store b gets its mark here. Answering no simply means that deleteChecked is not called,
        // and the mark stays.
        net.prepareDelete({0, 1});
        QCOMPARE(checkMarks(net), "00100");
        // Asked again: the mark from the first question now counts as the checked node.
        QCOMPARE(net.prepareDelete({1, 0}), "'b 멤버'를 삭제하시겠습니까?");
        // The second call named c, but because b was already marked no further mark was set.
        QCOMPARE(net.checkedCount(), 1);
    }

    void deleteOnEmptyTree()
    {
        TNetConfig net;
        // The reference points to a store that does not exist. An empty question tells the caller
        // that there is nothing to ask, and the delete that follows must leave the tree empty.
        QVERIFY(net.prepareDelete({0, 0}).isEmpty());
        net.deleteChecked();
        QVERIFY(net.isEmpty());
    }

    void fullRewrite_data()
    {
        QTest::addColumn<bool>("withAddress");
        QTest::newRow("with address") << true;
        QTest::newRow("address part empty") << false;
    }
    void fullRewrite()
    {
        QFETCH(bool, withAddress);
        // Whatever stood in the file before is gone after the rewrite.
        QVERIFY(test::writeFile(ini(),
                                "[Extra]\r\nKey=1\r\n[Group]\r\nCount=7\r\n[Store9]\r\nStart=1.1.1.1\r\n"));
        TSettings s;
        s.GoogleId = "me@" + services().GoogleMailDomain;
        s.GooglePw = "pw";
        s.AutoExe = false;
        s.CellPhone = "01012345678";
        s.MyPhone = "0212345678";
        if (withAddress) {
            s.Address = "서울 중구 세종대로 110";
            s.Longitude = "126.97";
            s.Latitude = "37.56";
            s.X = "497";
            s.Y = "1129";
        }
        s.Accounts.append({hv::TAccountState::Untried, 2, "id0", "pw0", nullptr});
        s.Accounts.append({hv::TAccountState::SendPending, 0, "아이디", "p|w", nullptr});

        TNetConfig net;
        net.addGroup("본점");
        net.addStore(0, "일호점", "192.168.0.1", "192.168.0.40");
        net.addStore(0, "b", "", "");
        net.addGroup("empty");
        net.addGroup("g");
        net.addStore(2, "c", "10.0.0.1", "10.0.0.254");

        QString error;
        QVERIFY2(TSettingsFile(dir.path()).rewrite(s, net.toSettings(), &error), qPrintable(error));

        QStringList lines{"[Login]",
                          "GoogleId=" + EncodeSetting(s.GoogleId),
                          "GooglePw=" + EncodeSetting(s.GooglePw),
                          "[Environment]",
                          "AutoExe=0",
                          "CellPhone=" + EncodeSetting(s.CellPhone),
                          "MyPhone=" + EncodeSetting(s.MyPhone)};
        if (withAddress)
            lines << "MyAddress=" + EncodeSetting("서울 중구 세종대로 110|126.97|37.56|497|1129");
        lines << "[SMS]"
              << "Count=2"
              << "Account0=" + EncodeSetting("2|id0|pw0") << "Account1=" + EncodeSetting("0|아이디|p|w")
              << "[Group]"
              << "Member0=본점"
              << "Member1=empty"
              << "Member2=g"
              << "Count=3"
              << "[Member0]"
              << "Count=2"
              << "Unit0=일호점"
              << "Unit1=b"
              << "[Store0]"
              << "Start=192.168.0.1"
              << "End=192.168.0.40"
              << "[Store1]"
              << "Start="
              << "End="
              << "[Member1]"
              << "Count=0"
              << "[Member2]"
              << "Count=1"
              << "Unit0=c"
              << "[Store2]"
              << "Start=10.0.0.1"
              << "End=10.0.0.254";
        // Sections stand in the order the rewrite creates them: each group's member section is
        // followed by the store sections of its stores.
        QCOMPARE(test::readFile(ini()), text::joinLines(lines));

        // Read back: the shared settings and the tree come out as they went in.
        TSettings back;
        LoadSettings(dir.path(), back);
        QCOMPARE(back.GoogleId, s.GoogleId);
        QCOMPARE(back.GooglePw, s.GooglePw);
        QCOMPARE(back.AutoExe, false);
        QCOMPARE(back.CellPhone, s.CellPhone);
        QCOMPARE(back.MyPhone, s.MyPhone);
        if (withAddress)
            QCOMPARE(QStringList({back.Address, back.Longitude, back.Latitude, back.X, back.Y}),
                     QStringList({s.Address, s.Longitude, s.Latitude, s.X, s.Y}));
        QCOMPARE(back.Accounts.size(), 2);
        QCOMPARE(back.Accounts[1].type, 0);
        QCOMPARE(back.Accounts[1].id, "아이디");
        QCOMPARE(back.Accounts[1].password, "p|w");
        QCOMPARE(describe(TNetConfig::load(TSettingsFile(dir.path()))), describe(net));
    }

    void fullRewriteBytes()
    {
        // The literal layout, CP949 and CR LF, for a file with only the network and empty values.
        TSettings s;
        TNetConfig net;
        net.addGroup("가");
        net.addStore(0, "나", "1.2.3.4", "1.2.3.5");
        QVERIFY(TSettingsFile(dir.path()).rewrite(s, net.toSettings()));
        // Written out byte by byte, so a slip shared by the reading and writing helpers cannot
        // hide here. \xB0\xA1 and \xB3\xAA are the two names in CP949. AutoExe is 1 because a
        // fresh TSettings has it switched on, and empty values still keep their keys.
        const QByteArray expected = "[Login]\r\nGoogleId=\r\nGooglePw=\r\n"
                                    "[Environment]\r\nAutoExe=1\r\nCellPhone=\r\nMyPhone=\r\n"
                                    "[SMS]\r\nCount=0\r\n"
                                    "[Group]\r\nMember0=\xB0\xA1\r\nCount=1\r\n"
                                    "[Member0]\r\nCount=1\r\nUnit0=\xB3\xAA\r\n"
                                    "[Store0]\r\nStart=1.2.3.4\r\nEnd=1.2.3.5\r\n";
        QCOMPARE(test::readFile(ini()), expected);
    }

    void rewriteFailureIsReported()
    {
        TNetConfig net;
        QString error;
        // The folder does not exist, so no file can be created in it; rewrite has to return false
        // and fill the error text instead of creating the folder.
        QVERIFY(!TSettingsFile(dir.filePath("missing")).rewrite(TSettings(), net.toSettings(), &error));
        QVERIFY(!error.isEmpty());
    }
};

// Only data and files are used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestNetConfig)
#include "test_netconfig.moc"
