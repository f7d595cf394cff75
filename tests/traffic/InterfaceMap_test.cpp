/*
 * Checks how stored per-interface tables are matched to the interfaces the kernel reports: by name
 * first, then by hardware address, with index rules for entries that carry no name. The tests also
 * cover choosing free four-digit table names and building the mapping from the tables of an old
 * database. They cover binding names in the stored mapping, classifying interfaces by kind, and
 * the hide options of the interface lists. Link, Mac, Named and Legacy build rows and entries
 * whose addresses differ only in their last byte, so a row and an entry share an address exactly
 * when their tails agree.
 */
#include "traffic/InterfaceMap.h"

#include <gtest/gtest.h>

#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/StoreTestSupport.h"
#include "traffic/CounterLedger.h"
#include "traffic/InterfaceKind.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a kernel row whose address is 02:00:00:00:00 followed by macTail, so two rows get the
// same address by reusing a tail.
IfRow Link(std::uint32_t index, const char* name, std::uint8_t macTail) {
  IfRow r;
  r.index = index;
  r.description = name;
  // Tail 0: no hardware address at all (tun, WireGuard).
  if (macTail != 0) r.mac = {2, 0, 0, 0, 0, macTail};
  return r;
}

QString Mac(std::uint8_t tail) {
  // Text form of the same address, padded to two hex digits: tail 1 gives 02:00:00:00:00:01 and
  // tail 0xa1 gives 02:00:00:00:00:a1; tail 0 gives the all-zero text.
  return tail == 0 ? u"00:00:00:00:00:00"_s : QString::asprintf("02:00:00:00:00:%2.2x", tail);
}

InterfaceEntry Named(const char* table, const char* name, std::uint8_t macTail,
                     std::uint32_t index) {
  return {QString::fromLatin1(table), QString::fromLatin1(name), Mac(macTail), index};
}

// An entry as an old database leaves it: a table and an index but no interface name, and an
// address only when the counter state supplied one.
InterfaceEntry Legacy(const char* table, std::uint32_t index, QString mac = {}) {
  return {QString::fromLatin1(table), QString(), std::move(mac), index};
}

// One start: the stored entries, the rows the kernel reports, and the table each row should
// receive, in row order.
struct StartCase {
  const char* what;
  std::vector<InterfaceEntry> entries;
  std::vector<IfRow> rows;
  std::vector<const char*> tables;  // per row, "" for none
};

class StartMatch : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartMatch, GivesEachRowItsTable) {
  const StartCase& c = GetParam();
  // MatchRowsToEntries returns one slot per row, holding either an index into entries or a
  // negative value for a row that gets no table.
  const std::vector<int> match = MatchRowsToEntries(c.entries, c.rows);
  ASSERT_EQ(match.size(), c.rows.size());
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    SCOPED_TRACE(c.rows[r].description);
    const QString got =
        match[r] < 0 ? QString() : c.entries[static_cast<std::size_t>(match[r])].table;
    EXPECT_EQ(got, QString::fromLatin1(c.tables[r]));
  }
}

// The lambda at the end turns each case's what into the test name. In AddressOfTwoEntries one
// address fits two entries, so the row gets neither. In OldFileCollision 65539 is 0x10003, whose
// last four hex digits clash with index 3, so that row keeps the eight-digit table.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartMatch,
    ::testing::Values(StartCase{"NewIndicesAfterReboot",
                                {Named("0002", "eth0", 1, 2), Named("0003", "wlan0", 2, 3)},
                                {Link(3, "eth0", 1), Link(7, "wlan0", 2)},
                                {"0002", "0003"}},
                      // The names stay with their tables, whatever the addresses say.
                      StartCase{"NamesAndAddressesSwapped",
                                {Named("0002", "eth0", 1, 2), Named("0003", "eth1", 2, 3)},
                                {Link(2, "eth0", 2), Link(3, "eth1", 1)},
                                {"0002", "0003"}},
                      StartCase{"RenamedDeviceByAddress",
                                {Named("0002", "eth0", 1, 2)},
                                {Link(5, "enp3s0", 1)},
                                {"0002"}},
                      // The old name is still there: the address does not move the table.
                      StartCase{"AddressOfAPresentName",
                                {Named("0002", "eth0", 1, 2)},
                                {Link(2, "eth0", 9), Link(4, "eth9", 1)},
                                {"0002", ""}},
                      StartCase{"AddressOfTwoEntries",
                                {Named("0002", "a", 1, 2), Named("0003", "b", 1, 3)},
                                {Link(5, "c", 1)},
                                {""}},
                      // A new interface never inherits the table of one that is gone.
                      StartCase{"NewInterfaceOnAnOldIndex",
                                {Named("0002", "usb0", 1, 2)},
                                {Link(2, "wwan0", 7)},
                                {""}},
                      StartCase{"OldFileByIndexName",
                                {Legacy("0002", 2), Legacy("0003", 3)},
                                {Link(2, "eth0", 1), Link(3, "eth1", 2), Link(4, "eth2", 3)},
                                {"0002", "0003", ""}},
                      // The old collision rule: the lowest index keeps the four digits.
                      StartCase{"OldFileCollision",
                                {Legacy("0003", 3), Legacy("00010003", 65539)},
                                {Link(3, "a", 1), Link(65539, "b", 2)},
                                {"0003", "00010003"}},
                      // The counter state knew which index and address had the table.
                      StartCase{"OldFileByCounterState",
                                {Legacy("0003", 65539, Mac(2))},
                                {Link(3, "a", 1), Link(65539, "b", 2)},
                                {"", "0003"}},
                      StartCase{"NameBeforeOldFileRule",
                                {Named("0002", "eth1", 1, 2), Legacy("0003", 3)},
                                {Link(2, "eth0", 5), Link(3, "eth1", 1)},
                                {"", "0002"}}),
    [](const auto& info) { return std::string(info.param.what); });

// MatchNewRow takes the entries, the appearing row, the tables already bound this run and the
// names present now, and returns an entry index or -1.
TEST(MatchNewRow, ByNameThenAddressButNeverABoundTable) {
  const std::vector<InterfaceEntry> entries = {Named("0002", "wg0", 0, 2),
                                               Named("0003", "usb0", 4, 3)};
  // wg0 has a zero address, but its name matches the first entry.
  EXPECT_EQ(MatchNewRow(entries, Link(9, "wg0", 0), {}, {u"wg0"_s}), 0);
  // Same name, but table 0002 is already bound, so the match is refused.
  EXPECT_EQ(MatchNewRow(entries, Link(9, "wg0", 0), {u"0002"_s}, {u"wg0"_s}), -1);
  // No name matches; address tail 4 matches usb0's entry, index 1.
  EXPECT_EQ(MatchNewRow(entries, Link(9, "enx0", 4), {}, {u"enx0"_s}), 1);
  // The address of an entry whose name is present belongs to that interface.
  EXPECT_EQ(MatchNewRow(entries, Link(9, "enx0", 4), {}, {u"enx0"_s, u"usb0"_s}), -1);
  // A zero address says nothing.
  EXPECT_EQ(MatchNewRow(entries, Link(9, "tun7", 0), {}, {u"tun7"_s}), -1);
  // Tables of an old file wait for the next start.
  EXPECT_EQ(MatchNewRow({Legacy("0009", 9)}, Link(9, "x", 1), {}, {u"x"_s}), -1);
}

TEST(FreeTableName, LastFourDigitsOrTheNextFreeOfThatForm) {
  const std::vector<InterfaceEntry> entries = {Named("0005", "a", 1, 5), Named("ffff", "b", 2, 1)};
  // A candidate counts as taken when an entry holds it or when its suffixed form is among these
  // tables, as the 0x10005 call shows.
  const QSet<QString> tables = {u"0006_prefs"_s, u"0008"_s};
  // Nothing holds 0004, so index 4 gets it directly.
  EXPECT_EQ(FreeTableName(4, entries, tables, u"_prefs"_s), u"0004"_s);
  // 0x10005 reduces to 0005, which an entry holds; 0006 is taken through 0006_prefs, so 0007 is
  // the next free name.
  EXPECT_EQ(FreeTableName(0x10005, entries, tables, u"_prefs"_s), u"0007"_s);
  // ffff is held by entry b, and the search wraps to 0000.
  EXPECT_EQ(FreeTableName(0xffff, entries, tables, u"_prefs"_s), u"0000"_s);
}

TEST(IndexTableNames, LowestIndexKeepsTheFourDigits) {
  // 65539 is 0x10003, so it and index 3 both reduce to 0003; index 3, the lower, keeps 0003 and
  // 65539 gets all eight digits, while the results stay in row order.
  EXPECT_EQ(IndexTableNames({Link(65539, "b", 1), Link(3, "a", 2), Link(7, "c", 3)}),
            (QStringList{u"00010003"_s, u"0003"_s, u"0007"_s}));
}

class MapInDatabase : public ::testing::Test {
 protected:
  // gtest builds the fixture anew for each test, so each test gets its own database instance.
  store_test::TempDatabase db_;
};

TEST_F(MapInDatabase, OldFileGetsOneEntryPerInterfaceTable) {
  // An old database names interface tables by hex index: 000a has only its prefs table, and dfu is
  // not an index name.
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0003"_s));
  ASSERT_TRUE(CreatePrefsTable(db_.conn, u"0003_prefs"_s));
  ASSERT_TRUE(CreatePrefsTable(db_.conn, u"000a_prefs"_s));  // traffic table lost
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"00010007"_s));
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"dfu"_s));
  CounterLedger ledger(db_.conn, u"boot"_s);
  ASSERT_TRUE(ledger.EnsureTables());
  // The ledger records 0003 as last held by index 65539 with address tail 01; the import takes
  // index and address from this row rather than from the table name.
  db_.conn.Execute(
      u"INSERT INTO quorvel_counters (tablename, ifindex, mac) VALUES "
      u"('0003', '65539', '02:00:00:00:00:01')"_s);

  ASSERT_TRUE(InterfaceMap::EnsureTable(db_.conn, u"_prefs"_s));
  InterfaceMap map(db_.conn);
  ASSERT_TRUE(map.Load(u"_prefs"_s));
  // The three entries are 0003, 000a and 00010007; dfu gets none.
  ASSERT_EQ(map.Entries().size(), 3u);
  // Searches the map's current entries, so after the reload below it sees the new ones; a missing
  // table yields a default entry.
  const auto of = [&](const QString& table) {
    for (const InterfaceEntry& e : map.Entries()) {
      if (e.table == table) return e;
    }
    return InterfaceEntry{};
  };
  EXPECT_EQ(of(u"0003"_s).ifIndex, 65539u);
  EXPECT_EQ(of(u"0003"_s).mac, u"02:00:00:00:00:01"_s);
  // Without ledger data the index comes from the hex name: 000a is 10 and 00010007 is 0x10007,
  // which is 65543.
  EXPECT_EQ(of(u"000a"_s).ifIndex, 10u);
  EXPECT_EQ(of(u"00010007"_s).ifIndex, 65543u);
  for (const InterfaceEntry& e : map.Entries()) EXPECT_TRUE(e.name.isEmpty());

  // Done once: a second call leaves the mapping as it is.
  map.Bind(u"0003"_s, Link(4, "eth0", 1));
  // The reload still shows eth0 on 0003, so this second EnsureTable did not rebuild the entries
  // from the old tables.
  ASSERT_TRUE(InterfaceMap::EnsureTable(db_.conn, u"_prefs"_s));
  ASSERT_TRUE(map.Load(u"_prefs"_s));
  EXPECT_EQ(of(u"0003"_s).name, u"eth0"_s);
}

TEST_F(MapInDatabase, BindGivesANameOneTable) {
  ASSERT_TRUE(InterfaceMap::EnsureTable(db_.conn, u"_prefs"_s));
  InterfaceMap map(db_.conn);
  ASSERT_TRUE(map.Load(u"_prefs"_s));
  map.Bind(u"0002"_s, Link(2, "eth0", 1));
  map.Bind(u"0003"_s, Link(3, "eth1", 2));
  map.Bind(u"0003"_s, Link(3, "eth0", 2));  // renamed onto the other's name
  InterfaceMap reread(db_.conn);
  ASSERT_TRUE(reread.Load(u"_prefs"_s));
  ASSERT_EQ(reread.Entries().size(), 2u);
  // The in-memory map and one read back from the database must agree: 0002 lost eth0 when 0003
  // took that name, and 0003 keeps index 3.
  for (const InterfaceMap* m : {&map, &reread}) {
    const auto& e = m->Entries();
    const auto of = [&](const QString& t) {
      return std::find_if(e.begin(), e.end(), [&](const auto& x) { return x.table == t; });
    };
    EXPECT_EQ(of(u"0002"_s)->name, QString());
    EXPECT_EQ(of(u"0003"_s)->name, u"eth0"_s);
    EXPECT_EQ(of(u"0003"_s)->ifIndex, 3u);
  }
}

TEST_F(MapInDatabase, UnreadableMappingFallsBackToTheTables) {
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0004"_s));
  InterfaceMap map(db_.conn);  // no mapping table at all
  // Load reports failure yet still fills Entries from the traffic tables it finds, here 0004.
  EXPECT_FALSE(map.Load(u"_prefs"_s));
  ASSERT_EQ(map.Entries().size(), 1u);
  EXPECT_EQ(map.Entries()[0].table, u"0004"_s);
}

// One interface as the kernel describes it, with the kind it should be classified as and whether
// CountedByDefault accepts that kind.
struct KindCase {
  const char* what;
  std::uint16_t arphrd;
  const char* kind;
  std::uint32_t master;
  bool device;
  InterfaceKind expected;
  bool counted;  // by default
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, FromWhatTheKernelSays) {
  const KindCase& c = GetParam();
  IfRow row;
  row.arphrd = c.arphrd;
  // Only the Loopback case uses link type 772, and it gets type 24; every other case gets type 6.
  row.type = c.arphrd == 772 ? 24 : 6;
  row.kind = c.kind;
  row.master = c.master;
  row.hasDevice = c.device;
  EXPECT_EQ(ClassifyInterface(row), c.expected);
  EXPECT_EQ(CountedByDefault(ClassifyInterface(row)), c.counted);
}

// Tap reports link type 1 but kind tun and is still Vpn, so the kind string decides there. A
// nonzero master makes both a veth and a device-backed adapter Enslaved, while a veth without a
// master and a bond are OwnLink.
INSTANTIATE_TEST_SUITE_P(
    Cases, Kinds,
    ::testing::Values(
        KindCase{"Ethernet", 1, "", 0, true, InterfaceKind::Physical, true},
        KindCase{"Loopback", 772, "", 0, false, InterfaceKind::Loopback, false},
        KindCase{"Ppp", 512, "", 0, false, InterfaceKind::Ppp, false},
        KindCase{"WireGuard", 65534, "wireguard", 0, false, InterfaceKind::Vpn, true},
        KindCase{"Tun", 65534, "tun", 0, false, InterfaceKind::Vpn, true},
        KindCase{"Tap", 1, "tun", 0, false, InterfaceKind::Vpn, true},
        KindCase{"VethOfANamespace", 1, "veth", 0, false, InterfaceKind::OwnLink, true},
        KindCase{"HostEndOfAContainer", 1, "veth", 7, false, InterfaceKind::Enslaved, false},
        KindCase{"AdapterInABridge", 1, "", 7, true, InterfaceKind::Enslaved, false},
        KindCase{"Docker0", 1, "bridge", 0, false, InterfaceKind::Bridge, false},
        KindCase{"Dummy", 1, "dummy", 0, false, InterfaceKind::Dummy, false},
        KindCase{"Bond", 1, "bond", 0, false, InterfaceKind::OwnLink, true}),
    [](const auto& info) { return std::string(info.param.what); });

// The hide options of the interfaces page and the case editor: each hides
// its own type only, and never a record that is counted.
TEST(InterfaceLists, HideOptionsLeaveOutOnlyUncountedRecordsOfTheirType) {
  // type is one of the hideable types 23, 24 and 131, or 6, which has no option of its own.
  struct Case {
    int type;
    bool optionOn;  // the type's own option; the other two are set the other way
    bool counted;
    bool hidden;
  };
  // hidden is true only for types 23, 24 and 131 with their own option on and the record not
  // counted.
  const Case cases[] = {
      {23, true, false, true},   {23, true, true, false},    {23, false, false, false},
      {23, false, true, false},  {24, true, false, true},    {24, true, true, false},
      {24, false, false, false}, {24, false, true, false},   {131, true, false, true},
      {131, true, true, false},  {131, false, false, false}, {131, false, true, false},
      {6, true, false, false},   {6, true, true, false},     {6, false, false, false},
      {6, false, true, false},
  };
  for (const Case& c : cases) {
    Settings::General general;
    // The option for c.type takes optionOn and the other two take its opposite, so each case also
    // checks that the other options do not hide the record.
    general.hideType23 = (c.type == 23) == c.optionOn;
    general.hideType24 = (c.type == 24) == c.optionOn;
    general.hideType131 = (c.type == 131) == c.optionOn;
    // Type 6 matches none of the three, so the lines above would set every option opposite to
    // optionOn; here all three follow optionOn, and even with every option on type 6 stays
    // visible.
    if (c.type == 6) general.hideType23 = general.hideType24 = general.hideType131 = c.optionOn;
    EXPECT_EQ(HiddenFromInterfaceLists(c.type, c.counted, general), c.hidden)
        << "type " << c.type << " option " << c.optionOn << " counted " << c.counted;
  }
}

}  // namespace
