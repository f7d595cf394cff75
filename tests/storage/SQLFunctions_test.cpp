/*
 * Tests DoSQL, AssignTableNames and the helpers that create and check each link's traffic and
 * preferences tables, using TNic objects on a temporary database. The SchemaDb fixture builds a
 * link from an interface index and names it from that index in hex unless it is dial-up. All links
 * share one settings object, whose suffix makes the preferences table name. The Ensure helpers
 * return Created, Existed or Failed rather than throwing, and a second call on an existing table
 * changes nothing in the database. The last test shows links whose indices end in the same four
 * hex digits getting longer names and separate traffic.
 */
#include "storage/SQLFunctions.h"

#include <gtest/gtest.h>

#include "storage/DayTable.h"
#include "support/StoreTestSupport.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

class SchemaDb : public ::testing::Test {
 protected:
  // The name is the index in hex padded to eight digits; for 65539 that is 00010003, and GetIndex
  // then gives only the last four, 0003.
  std::unique_ptr<TNic> MakeNic(std::uint32_t ifIndex, bool dialup = false) {
    auto nic = std::make_unique<TNic>(db_.conn, nicSettings_);
    nic->SetIfIndex(ifIndex);
    nic->SetIsDialup(dialup);
    nic->SetIndex(dialup ? u"dfu"_s : QString::number(ifIndex, 16).rightJustified(8, u'0'));
    return nic;
  }

  TempDatabase db_;
  NicSettings nicSettings_{1000, false, u"_prefs"_s};
  // Refers into nicSettings_, so tests build preference table names from the very suffix the links
  // use.
  QString& suffix_ = nicSettings_.prefsSuffix;
};

TEST_F(SchemaDb, TablesAreNamedAfterTheLastFourHexDigits) {
  const auto seven = MakeNic(7);
  const auto big = MakeNic(65539);
  EXPECT_EQ(seven->GetIndex(), u"0007"_s);
  EXPECT_EQ(big->GetIndex(), u"0003"_s);

  EXPECT_EQ(EnsurePrefsTable(db_.conn, seven->PrefsTableName(), seven->GetIsDialup(), 12500000, 6),
            EnsureResult::Created);
  EXPECT_EQ(EnsureTrafficTable(db_.conn, seven->GetIndex()), EnsureResult::Created);
  // A table named db is there from the start, as the failure test also shows.
  EXPECT_EQ(ListTables(db_.conn), (QStringList{u"0007"_s, u"0007_prefs"_s, u"db"_s}));

  // A second look finds them and changes nothing.
  const QStringList before = Dump(db_.conn);
  // A different speed and type on the second call must not rewrite the stored row.
  EXPECT_EQ(EnsurePrefsTable(db_.conn, seven->PrefsTableName(), seven->GetIsDialup(), 999, 24),
            EnsureResult::Existed);
  EXPECT_EQ(EnsureTrafficTable(db_.conn, seven->GetIndex()), EnsureResult::Existed);
  EXPECT_EQ(Dump(db_.conn), before);
}

// A day's row is looked up by its date: the traffic table gets an index on it,
// also when the table existed before (files of earlier versions).
TEST_F(SchemaDb, TrafficTablesGetTheirDayIndex) {
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0002"_s));  // as an earlier version made it
  EXPECT_EQ(EnsureTrafficTable(db_.conn, u"0002"_s), EnsureResult::Existed);
  EXPECT_EQ(EnsureTrafficTable(db_.conn, u"0005"_s), EnsureResult::Created);
  // Each index is named after its table plus _datum.
  EXPECT_EQ(RawRows(db_.conn,
                    u"SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                    u"ORDER BY name"_s),
            (QStringList{u"0002_datum|0002"_s, u"0005_datum|0005"_s}));
  EXPECT_EQ(ListTables(db_.conn), (QStringList{u"0002"_s, u"0005"_s, u"db"_s}));
}

struct PrefsCase {
  const char* name;
  int type;
  bool dialup;
  // Bytes per second: the Ethernet case passes 100 Mbit/s divided by 8, giving 12500000.
  long double maxSpeed;
  const char* row;  // showoptions|...|shortnamelength as stored
};

class NewPrefsTable : public SchemaDb, public ::testing::WithParamInterface<PrefsCase> {};

TEST_P(NewPrefsTable, GetsTheDefaultRow) {
  const PrefsCase& c = GetParam();
  const auto nic = MakeNic(3, c.dialup);
  // From the cases below: a dial-up link and a negative speed both store 0 as both maximum speeds.
  // Types 24 and 131 get 000000 and 0 for report, while the other cases get 101000 and 1.
  ASSERT_EQ(
      EnsurePrefsTable(db_.conn, nic->PrefsTableName(), nic->GetIsDialup(), c.maxSpeed, c.type),
      EnsureResult::Created);
  const QString table = nic->GetIndex() + suffix_;
  // The billing columns follow, empty: their defaults.
  EXPECT_EQ(RawRows(db_.conn, u"SELECT * FROM \""_s + table + u'"'),
            QStringList{QString::fromUtf8(c.row) + u"|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"_s});
  // The stored column types are those a new table declares.
  EXPECT_EQ(
      RawRows(db_.conn, u"SELECT typeof(maxspeeddown), typeof(report) FROM \""_s + table + u'"'),
      QStringList{u"real|integer"_s});
}

// The row: showoptions, window left/top/height/width, ontop, trans, transvalue,
// report, grid/back/send/recv colours, clickthrough, max speeds, short name length.
// No graph window (the second flag) and no window size: a first start chooses
// the one link whose window is shown, and a window sizes and places itself.
INSTANTIATE_TEST_SUITE_P(
    Types, NewPrefsTable,
    ::testing::Values(
        PrefsCase{"Ethernet100Mbit", 6, false, 100000000.0L / 8,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|12500000|12500000|10"},
        PrefsCase{"Wireless", 71, false, 6750000,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|6750000|6750000|10"},
        PrefsCase{"Other1", 1, false, 10,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|10|10|10"},
        PrefsCase{"TokenRing9", 9, false, 10,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|10|10|10"},
        PrefsCase{"L2Vlan144", 144, false, 10,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|10|10|10"},
        PrefsCase{"Loopback", 24, false, 12500000,
                  "000000|0|0|0|0|0|0|0|0|16150899|16744825|255|16711680|0|12500000|12500000|10"},
        PrefsCase{"Tunnel", 131, false, 0,
                  "000000|0|0|0|0|0|0|0|0|16150899|16744825|255|16711680|0|0|0|10"},
        PrefsCase{"Dialup", -1, true, 12500000,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|0|0|10"},
        // Linux reports -1 Mbit/s for a link without carrier.
        PrefsCase{"UnknownSpeed", 6, false, -1.0L / 8,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|0|0|10"},
        PrefsCase{"HundredGigabit", 6, false, 100000000000.0L / 8,
                  "101000|0|0|0|0|0|0|0|1|16150899|16744825|255|16711680|0|12500000000|"
                  "12500000000|10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemaDb, DefaultRowIsWrittenTheSameUnderEveryLocale) {
  // Links 1 and 2 give each locale a fresh table; both must store the speeds as the same plain
  // digits.
  for (const QLocale& locale : {kGerman, kUs}) {
    SCOPED_TRACE(locale.name().toStdString());
    LocaleScope scope(locale);
    const auto nic = MakeNic(locale == kGerman ? 1 : 2);
    ASSERT_EQ(EnsurePrefsTable(db_.conn, nic->PrefsTableName(), nic->GetIsDialup(), 12500000, 6),
              EnsureResult::Created);
    EXPECT_EQ(RawRows(db_.conn, u"SELECT maxspeeddown, maxspeedup FROM \""_s + nic->GetIndex() +
                                    suffix_ + u'"'),
              QStringList{u"12500000|12500000"_s});
  }
}

TEST_F(SchemaDb, ExistingPrefsTableIsLeftAloneEvenWithoutRow) {
  const auto nic = MakeNic(3);
  // A preferences table with no row still counts as existing, and no default row is added.
  ASSERT_TRUE(CreatePrefsTable(db_.conn, u"0003_prefs"_s));
  EXPECT_EQ(EnsurePrefsTable(db_.conn, nic->PrefsTableName(), nic->GetIsDialup(), 12500000, 6),
            EnsureResult::Existed);
  EXPECT_EQ(RawRows(db_.conn, u"SELECT count(*) FROM \"0003_prefs\""_s), QStringList{u"0"_s});
}

TEST_F(SchemaDb, FailuresAreResultsNotErrors) {
  const auto nic = MakeNic(3);
  // A name with a space makes both helpers fail; they report it and create nothing.
  nic->SetTableName(u"bad name"_s);  // no statement can use it
  EXPECT_EQ(EnsureTrafficTable(db_.conn, nic->GetIndex()), EnsureResult::Failed);
  EXPECT_EQ(EnsurePrefsTable(db_.conn, nic->PrefsTableName(), nic->GetIsDialup(), 100, 6),
            EnsureResult::Failed);
  EXPECT_EQ(ListTables(db_.conn), QStringList{u"db"_s});

  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0003"_s));
  // Creating a table that already exists returns false, also for a preferences table under a
  // traffic table's name.
  EXPECT_FALSE(CreateTrafficTable(db_.conn, u"0003"_s));
  EXPECT_FALSE(CreatePrefsTable(db_.conn, u"0003"_s));
}

TEST_F(SchemaDb, DoSqlNamesItsPlaceAndKeepsTheEngineMessage) {
  try {
    DoSQL(db_.conn, u"DROP TABLE nosuch"_s);
    FAIL() << "no error";
  } catch (const DbError& e) {
    // A fixed place marker comes first, then SQLite's own message.
    EXPECT_EQ(e.message(),
              u"Error in SQLFunctions_Unit->DoSQL (420) - Errormessage: no such table: nosuch"_s);
  }
  // An unquoted name starting with digits still works through DoSQL.
  DoSQL(db_.conn, u"CREATE TABLE 0001 (Datum DATE, received DOUBLE, send DOUBLE)"_s);
  EXPECT_TRUE(ListTables(db_.conn).contains(u"0001"_s));
}

// Interfaces 3, 65539 and 131075 would all write into table 0003.
TEST_F(SchemaDb, CollidingIndicesGetTablesOfTheirOwn) {
  std::vector<std::unique_ptr<TNic>> v;
  v.push_back(MakeNic(65539));
  v.push_back(MakeNic(3));
  v.push_back(MakeNic(7));
  v.push_back(MakeNic(131075));
  v.push_back(MakeNic(0, true));
  // 65539 and 131075 get all eight hex digits while 3 keeps 0003; 0007 and the dial-up link have
  // no rival and keep their names.
  AssignTableNames(v);
  EXPECT_EQ(v[0]->GetIndex(), u"00010003"_s);
  EXPECT_EQ(v[1]->GetIndex(), u"0003"_s);  // lowest index keeps the short name
  EXPECT_EQ(v[2]->GetIndex(), u"0007"_s);
  EXPECT_EQ(v[3]->GetIndex(), u"00020003"_s);
  EXPECT_EQ(v[4]->GetIndex(), u"dfu"_s);

  // Their traffic stays apart.
  FixedClock clock(At(2024, 3, 3));
  for (std::size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(EnsurePrefsTable(db_.conn, v[i]->PrefsTableName(), v[i]->GetIsDialup(), 100, 6),
              EnsureResult::Created);
    ASSERT_EQ(EnsureTrafficTable(db_.conn, v[i]->GetIndex()), EnsureResult::Created);
    v[i]->SetClock(&clock);
    v[i]->SetTotal_Received(100 * (i + 1));
    // Link i saves 100*(i+1) received into its own table.
    ASSERT_TRUE(v[i]->SaveToDb(0));
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Link 0 reads 200: 100 from its table and 100 still held in memory; a shared table would add
    // other links' amounts.
    EXPECT_EQ(v[i]->GetDay_Received(0), 2 * 100 * (i + 1)) << i;  // stored + unsaved
  }
}

}  // namespace
