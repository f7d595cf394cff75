// Interface records across starts and while running: tables follow the
// interface (name, then address), not the kernel's index; interfaces that
// appear get a record at the end; hidden kinds get no tables.
#include <gtest/gtest.h>

#include "storage/SQLFunctions.h"
#include "support/MonitorTestSupport.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using qvtest::MonitorTest;

IfRow Link(std::uint32_t index, const char* name, std::uint64_t in, std::uint64_t out,
           std::uint8_t macTail = 0) {
  IfRow r = qvtest::Row(index, in, out);
  r.description = name;
  r.mac[5] = macTail == 0 ? static_cast<std::uint8_t>(index) : macTail;
  return r;
}

// The host end of a container's veth: enslaved to a bridge.
IfRow Enslaved(std::uint32_t index, std::uint64_t in = 0) {
  IfRow r = Link(index, ("veth" + std::to_string(index)).c_str(), in, in);
  r.kind = "veth";
  r.master = 3;
  return r;
}

IfRow Bridge(std::uint32_t index, const char* name) {
  IfRow r = Link(index, name, 5000, 5000);
  r.kind = "bridge";
  return r;
}

// A dial-up link: no hardware address.
IfRow Ppp(std::uint32_t index, const char* name, std::uint64_t in = 5000,
          std::uint64_t out = 5000) {
  IfRow r = Link(index, name, in, out);
  r.arphrd = 512;  // ARPHRD_PPP
  r.type = 23;
  r.mac = {};
  return r;
}

class Records : public MonitorTest {
 protected:
  QStringList Tables(Run& run) {
    QStringList tables = ListTables(run.db);
    tables.removeIf([](const QString& t) { return t.startsWith(u"quorvel_"_s) || t == u"db"_s; });
    tables.sort();
    return tables;
  }
  QStringList Names(Run& run) {
    QStringList names;
    for (const auto& nic : run.monitor->Records()) names << nic->GetName() + u'=' + nic->GetIndex();
    return names;
  }
};

// A table of starts: each start sees other indices; the tables stay with the names.
TEST_F(Records, TablesFollowTheInterfaceAcrossStarts) {
  struct Start {
    const char* what;
    std::vector<IfRow> rows;
    std::vector<const char*> expected;
  };
  const std::vector<Start> starts = {
      {"first",
       {Link(2, "eth0", 0, 0, 0xa1), Link(3, "wlan0", 0, 0, 0xa2)},
       {"eth0=0002", "wlan0=0003"}},
      {"indices moved",
       {Link(3, "eth0", 0, 0, 0xa1), Link(7, "wlan0", 0, 0, 0xa2)},
       {"eth0=0002", "wlan0=0003"}},
      // A new interface on an index whose name is taken gets a free name of that form.
      {"new on a taken index",
       {Link(2, "wwan0", 0, 0, 0xa3), Link(4, "eth0", 0, 0, 0xa1)},
       {"wwan0=0004", "eth0=0002"}},
      // eth0 and wlan0 swap names and addresses: the names keep their tables.
      {"swapped",
       {Link(5, "eth0", 0, 0, 0xa2), Link(6, "wlan0", 0, 0, 0xa1)},
       {"eth0=0002", "wlan0=0003"}},
      // A renamed device, with the address wlan0 last had, keeps its table.
      {"renamed",
       {Link(8, "wlp2s0", 0, 0, 0xa1), Link(2, "wwan0", 0, 0, 0xa3)},
       {"wlp2s0=0003", "wwan0=0004"}},
      // The last four digits of the index name a known table.
      {"collision",
       {Link(0x10002, "usb0", 0, 0, 0xa4), Link(2, "eth0", 0, 0, 0xa2)},
       {"usb0=0005", "eth0=0002"}},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    table.Set(start.rows);
    Run run(*this);
    QStringList expected;
    for (const char* e : start.expected) expected << QString::fromLatin1(e);
    EXPECT_EQ(Names(run), expected);
    run.monitor->SaveAtClose();
  }
  Run run(*this);
  EXPECT_EQ(Tables(run), (QStringList{u"0002"_s, u"0002_prefs"_s, u"0003"_s, u"0003_prefs"_s,
                                      u"0004"_s, u"0004_prefs"_s, u"0005"_s, u"0005_prefs"_s}));
}

// The mapping names a table somebody dropped: the interface keeps the name,
// and the tables are made again. The link came back with a new index, so it
// was made again while the program was stopped: its whole counter counts.
TEST_F(Records, MappedTableThatNoLongerExistsIsMadeAgain) {
  table.Set({Link(2, "eth0", 0, 0)});
  {
    Run run(*this);
    run.monitor->SaveAtClose();
    run.db.Execute(u"DROP TABLE 0002"_s);
    run.db.Execute(u"DROP TABLE 0002_prefs"_s);
  }
  table.Set({Link(9, "eth0", 100, 100)});
  Run run(*this);
  EXPECT_EQ(Names(run), QStringList{u"eth0=0002"_s});
  EXPECT_TRUE(run.monitor->Records()[0]->Prefs().ShowLivedata);
  Poll(run, {Link(9, "eth0", 400, 300)});
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0002"_s), QStringList{u"2026-12-11|400|300"_s});
}

// Appears while running: a record at the end (after the dial-up record), its
// tables, and every byte since its creation.
class RecordsWithDialup : public Records {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                                 "[General]\nCacheInterval=1\ndfu_engine=1\n"));
  }
};

TEST_F(RecordsWithDialup, AppearingInterfaceIsAppendedAndCountedFromItsCreation) {
  table.Set({Link(2, "eth0", 1000, 1000)});
  Run run(*this);
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  ASSERT_TRUE(run.monitor->Records()[1]->GetIsDialup());
  int changes = 0;
  QObject::connect(run.monitor.get(), &TrafficMonitor::recordsChanged, [&] { ++changes; });

  // Not up yet: no record until it is.
  IfRow wg = Link(7, "wg0", 0, 0);
  wg.kind = "wireguard";
  wg.arphrd = 65534;
  wg.type = 131;
  wg.operStatus = kOperNonOperational;
  Poll(run, {Link(2, "eth0", 1000, 1000), wg});
  EXPECT_EQ(run.monitor->Records().size(), 2u);
  wg.operStatus = kOperOperational;
  wg.inOctets = 600;
  wg.outOctets = 60;
  Poll(run, {Link(2, "eth0", 1000, 1000), wg});
  ASSERT_EQ(run.monitor->Records().size(), 3u);
  EXPECT_EQ(changes, 1);
  const TNic& nic = *run.monitor->Records()[2];
  EXPECT_EQ(nic.GetName(), u"wg0"_s);
  EXPECT_EQ(nic.GetIndex(), u"0007"_s);
  EXPECT_TRUE(nic.Prefs().ShowLivedata);  // a VPN is shown and counted
  EXPECT_EQ(nic.GetTotal_Received(), 600);
  wg.inOctets = 900;
  Poll(run, {Link(2, "eth0", 1000, 1000), wg});
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0007"_s), QStringList{u"2026-12-11|900|60"_s});
}

// Deleted and made again within one poll: a new index and counters from 0.
// The decrease is a reset; the new reading is all traffic since it.
TEST_F(Records, RecreatedWithinOnePollKeepsItsRecordAndCountsExactly) {
  table.Set({Link(2, "eth0", 0, 0), Link(4, "veth1", 1000, 1000)});
  Run run(*this);
  Poll(run, {Link(2, "eth0", 0, 0), Link(4, "veth1", 5000, 3000)});
  Poll(run, {Link(2, "eth0", 0, 0), Link(9, "veth1", 700, 200)});  // lower than before
  Poll(run, {Link(2, "eth0", 0, 0), Link(9, "veth1", 900, 250)});
  Poll(run, {Link(2, "eth0", 0, 0), Link(11, "veth1", 8000, 9000)});  // higher than before
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  EXPECT_EQ(run.monitor->Records()[1]->GetIfIndex(), 11u);
  EXPECT_EQ(Names(run), (QStringList{u"eth0=0002"_s, u"veth1=0004"_s}));
  EXPECT_EQ(run.monitor->Records()[1]->GetTotal_Received(), 4000 + 900 + 8000);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0004"_s),
            QStringList{u"2026-12-11|"_s + QString::number(4000 + 900 + 8000) + u'|' +
                        QString::number(2000 + 250 + 9000)});
  EXPECT_EQ(Tables(run), (QStringList{u"0002"_s, u"0002_prefs"_s, u"0004"_s, u"0004_prefs"_s}));
}

TEST_F(Records, GoneInterfaceKeepsItsRecordAndGetsItBack) {
  table.Set({Link(2, "eth0", 0, 0), Link(4, "usb0", 100, 100)});
  Run run(*this);
  Poll(run, {Link(2, "eth0", 0, 0)});
  EXPECT_EQ(run.monitor->Records()[1]->GetStatus(), 1);
  Poll(run, {Link(2, "eth0", 0, 0), Link(12, "usb0", 50, 40)});
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  EXPECT_EQ(run.monitor->Records()[1]->GetStatus(), 0);
  EXPECT_EQ(run.monitor->Records()[1]->GetTotal_Received(), 50);
}

// Renamed while running: the record and table stay; the next start knows the
// interface by its new name.
TEST_F(Records, RenamedWhileRunningKeepsItsTable) {
  table.Set({Link(2, "eth0", 0, 0)});
  {
    Run run(*this);
    Poll(run, {Link(2, "lan", 100, 100)});
    EXPECT_EQ(run.monitor->Records()[0]->GetName(), u"lan"_s);
    run.monitor->SaveAtClose();
  }
  table.Set({Link(9, "eth0", 0, 0, 0x77), Link(8, "lan", 0, 0)});
  Run run(*this);
  EXPECT_EQ(Names(run), (QStringList{u"eth0=0009"_s, u"lan=0002"_s}));
}

// The name owns the table, whatever kind of device bears it next: an
// enslaved veth called usb0 is counted in usb0's table (from its creation).
TEST_F(Records, NameReusedByAnotherKindKeepsTheNamesTable) {
  table.Set({Link(2, "eth0", 0, 0), Link(4, "usb0", 0, 0)});
  {
    Run run(*this);
    run.monitor->SaveAtClose();
  }
  table.Set({Link(2, "eth0", 0, 0)});
  Run run(*this);
  IfRow reused = Enslaved(40, 300);
  reused.description = "usb0";
  Poll(run, {Link(2, "eth0", 0, 0), reused});
  ASSERT_EQ(Names(run), (QStringList{u"eth0=0002"_s, u"usb0=0004"_s}));
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0004"_s), QStringList{u"2026-12-11|300|300"_s});
}

// Container plumbing: the host ends of veths come and go by the hundred and
// leave nothing behind; a VPN appearing among them is counted.
TEST_F(Records, HiddenKindsGetNoRecordWhileRunning) {
  table.Set({Link(2, "eth0", 0, 0), Bridge(3, "docker0")});
  Run run(*this);
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  // The bridge present at the start has a record, so it can be switched on,
  // but no tables.
  const TNic& bridge = *run.monitor->Records()[1];
  EXPECT_FALSE(bridge.HasTables());
  EXPECT_FALSE(bridge.Prefs().ShowLivedata);

  std::vector<IfRow> rows = {Link(2, "eth0", 0, 0), Bridge(3, "docker0")};
  for (std::uint32_t i = 0; i < 500; ++i) {
    // Created down and without a master, then enslaved, then up.
    IfRow veth = Enslaved(100 + i);
    veth.master = 0;
    veth.operStatus = kOperNonOperational;
    rows.push_back(veth);
  }
  Poll(run, rows);
  for (std::size_t i = 2; i < rows.size(); ++i) rows[i].master = 3;
  Poll(run, rows);
  for (std::size_t i = 2; i < rows.size(); ++i) rows[i].operStatus = kOperOperational;
  IfRow tun = Link(900, "tun0", 0, 0);
  tun.kind = "tun";
  tun.arphrd = 65534;
  tun.type = 131;
  rows.push_back(tun);
  Poll(run, rows);
  rows.back().inOctets = 1234;
  Poll(run, rows);
  Poll(run, {Link(2, "eth0", 0, 0), Bridge(3, "docker0"), rows.back()});
  ASSERT_EQ(run.monitor->Records().size(), 3u);
  EXPECT_EQ(run.monitor->Records()[2]->GetName(), u"tun0"_s);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Tables(run), (QStringList{u"0002"_s, u"0002_prefs"_s, u"0384"_s, u"0384_prefs"_s}));
  EXPECT_EQ(Rows(run, u"0384"_s), QStringList{u"2026-12-11|1234|0"_s});
}

// Switched on by the user: tables are made, the mapping keeps them for the
// name, and it is counted from then on.
struct HiddenLink {
  const char* what;
  IfRow (*make)(std::uint32_t index);
};

class HiddenSwitchedOn : public Records, public ::testing::WithParamInterface<HiddenLink> {};

TEST_P(HiddenSwitchedOn, GetsTablesAndIsCounted) {
  const auto make = GetParam().make;
  table.Set({Link(2, "eth0", 0, 0), make(3)});
  {
    Run run(*this);
    TNic& hidden = *run.monitor->Records()[1];
    EXPECT_FALSE(hidden.IsCounted());
    hidden.Prefs().ShowLivedata = true;
    ASSERT_TRUE(hidden.SavePrefs());
    EXPECT_TRUE(hidden.IsCounted());
    EXPECT_EQ(hidden.GetIndex(), u"0003"_s);
    Poll(run, {Link(2, "eth0", 0, 0), make(3)});  // first reading: a baseline
    IfRow more = make(3);
    more.inOctets += 700;
    Poll(run, {Link(2, "eth0", 0, 0), more});
    run.monitor->SaveAtClose();
    EXPECT_EQ(Rows(run, u"0003"_s), QStringList{u"2026-12-11|700|0"_s});
  }
  // The next start knows it, and so does a start where it appears later.
  table.Set({Link(2, "eth0", 0, 0)});
  Run run(*this);
  Poll(run, {Link(2, "eth0", 0, 0), make(5)});
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  EXPECT_EQ(run.monitor->Records()[1]->GetIndex(), u"0003"_s);
  EXPECT_TRUE(run.monitor->Records()[1]->Prefs().ShowLivedata);
}

INSTANTIATE_TEST_SUITE_P(
    Links, HiddenSwitchedOn,
    ::testing::Values(HiddenLink{"Bridge", [](std::uint32_t i) { return Bridge(i, "virbr0"); }},
                      HiddenLink{"Ppp", [](std::uint32_t i) { return Ppp(i, "ppp0"); }}),
    [](const auto& info) { return std::string(info.param.what); });

// The dial-up record counts the PPP link; the interface list gives it a record
// without tables at the start and none when one appears later, so its bytes
// are counted once.
TEST_F(RecordsWithDialup, PppLinkIsCountedByTheDialupRecordAlone) {
  table.Set({Link(2, "eth0", 0, 0), Ppp(5, "ppp0", 1000, 100)});
  Run run(*this);
  ASSERT_EQ(run.monitor->Records().size(), 3u);
  const TNic& ppp = *run.monitor->Records()[1];
  const TNic& dialup = *run.monitor->Records()[2];
  ASSERT_TRUE(dialup.GetIsDialup());
  EXPECT_EQ(ppp.GetName(), u"ppp0"_s);
  EXPECT_FALSE(ppp.HasTables());
  EXPECT_FALSE(ppp.Prefs().ShowLivedata || ppp.Prefs().ShowGraphform || ppp.Prefs().report);
  run.monitor->PollDialup();
  const long double before = dialup.GetTotal_Received();

  const std::vector<IfRow> rows = {Link(2, "eth0", 0, 0), Ppp(5, "ppp0", 1600, 100),
                                   Ppp(6, "ppp1", 0, 0)};
  Poll(run, rows);
  run.monitor->PollDialup();
  Poll(run, rows);
  EXPECT_EQ(run.monitor->Records().size(), 3u) << "no record for a PPP link that appears";
  EXPECT_EQ(ppp.GetTotal_Received(), 0);
  EXPECT_EQ(dialup.GetTotal_Received() - before, 600);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Tables(run), (QStringList{u"0002"_s, u"0002_prefs"_s, u"dfu"_s, u"dfu_prefs"_s}));
}

// The interface poll's timer feeds the dial-up record from the same read of
// the links: one read per tick, the PPP link's bytes counted once, and a read
// that fails leaves the dial-up record as the dial-up poller's own failure does.
TEST_F(RecordsWithDialup, PollTickFeedsTheDialupRecordFromTheInterfaceRead) {
  table.Set({Link(2, "eth0", 0, 0), Ppp(5, "ppp0", 1000, 100)});
  Run run(*this);
  ASSERT_EQ(run.monitor->Records().size(), 3u);
  const TNic& eth = *run.monitor->Records()[0];
  const TNic& dialup = *run.monitor->Records()[2];
  ASSERT_TRUE(dialup.GetIsDialup());
  run.monitor->PollTick();
  const long double ethBefore = eth.GetTotal_Received();
  const long double dialupBefore = dialup.GetTotal_Received();

  table.Set({Link(2, "eth0", 300, 0), Ppp(5, "ppp0", 1700, 100)});
  const int reads = table.Reads();
  run.monitor->PollTick();
  EXPECT_EQ(table.Reads() - reads, 1) << "one read serves both records";
  EXPECT_EQ(eth.GetTotal_Received() - ethBefore, 300);
  EXPECT_EQ(dialup.GetTotal_Received() - dialupBefore, 700);
  EXPECT_EQ(dialup.GetStatus(), 0);

  table.SetFailing(true);
  run.monitor->PollTick();
  EXPECT_EQ(dialup.GetStatus(), 2) << "no connection can be told";
  table.SetFailing(false);
  table.Set({Link(2, "eth0", 300, 0), Ppp(5, "ppp0", 1900, 100)});
  run.monitor->PollTick();
  EXPECT_EQ(dialup.GetStatus(), 0);
  EXPECT_EQ(dialup.GetTotal_Received() - dialupBefore, 900) << "nothing counted twice or lost";
}

}  // namespace
