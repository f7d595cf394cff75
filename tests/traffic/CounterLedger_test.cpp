/*
 * Checks CounterLedger, the database tables that remember each record's last counter readings,
 * unsaved totals and pending day amounts, and how TNic saves keep them in step with the day
 * tables. Snapshot writes the ledger from the records and a pending list, Load reads it back into
 * LedgerRow and PendingDay values, and EnsureTables creates or upgrades the tables. The fixture
 * builds two records with traffic tables, both pointing at one ledger with boot id boot-a, on a
 * fixed 11 December 2026, which the ledger stores as day 46367. Saves through a record must commit
 * day rows and ledger together, and a snapshot must write only what differs from the stored
 * ledger.
 */
#include "traffic/CounterLedger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/CommitWatch.h"
#include "support/StoreTestSupport.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;
using store_test::RawRows;

namespace {

// Two interfaces with their tables and a ledger, on 11 December 2026.
class LedgerTest : public ::testing::Test {
 protected:
  // The ledger tables must exist before records that point at the ledger save anything; each
  // record gets ifIndex 1 or 2, a matching MAC and a newly created traffic table.
  LedgerTest() {
    EXPECT_TRUE(ledger.EnsureTables());
    for (std::uint32_t index : {1u, 2u}) {
      auto nic = std::make_unique<TNic>(db.conn, nicSettings);
      nic->SetIfIndex(index);
      nic->SetIndex(QString::asprintf("%8.8x", index));
      nic->SetMac(u"02:00:00:00:00:0"_s + QString::number(index));
      nic->SetClock(&clock);
      nic->SetLedger(&ledger);
      EXPECT_EQ(EnsureTrafficTable(db.conn, nic->GetIndex()), EnsureResult::Created);
      v.push_back(std::move(nic));
    }
  }
  // Ledger columns are joined by '|', with NULL for readings never taken, one line per table in
  // table order.
  QStringList Ledger() {
    return RawRows(
        db.conn,
        u"SELECT tablename, day, lastreceived, lastsent, totalreceived, totalsent FROM "_s +
            CounterLedger::kCountersTable + u" ORDER BY tablename"_s);
  }
  QStringList DayRows(const QString& table) {
    return RawRows(db.conn, u"SELECT * FROM \""_s + table + u"\" ORDER BY datum"_s);
  }

  store_test::TempDatabase db;
  FixedClock clock{At(2026, 12, 11)};
  CounterLedger ledger{db.conn, u"boot-a"_s};
  NicSettings nicSettings{1000, true, u"_prefs"_s};
  NicVector v;
  const TDateTime today = EncodeDate(2026, 12, 11);
};

TEST_F(LedgerTest, SnapshotRoundTripKeepsEveryBit) {
  // SetOldValues takes sent, then received: 2^63 sent and 2^64-1 received must come back as
  // exactly those unsigned values.
  v[0]->SetOldValues(9223372036854775808.0L, 18446744073709551615.0L);  // beyond signed 64 bit
  v[0]->SetTotal_Received(123456789012345.0L);
  v[0]->SetTotal_Sent(7);
  // v[1] has no readings yet: its row says so, and its next start is a baseline.
  const std::vector<PendingDay> pending{{u"0002"_s, today - 3, 10, 20}};
  // The pending amount for record 2, three days back, is stored alongside the rows.
  ASSERT_TRUE(ledger.Snapshot(v, today, pending));
  ASSERT_TRUE(ledger.Snapshot(v, today, pending));  // a second snapshot replaces the first

  std::vector<LedgerRow> rows;
  std::vector<PendingDay> loaded;
  // Rows are picked out by table name rather than by position.
  ASSERT_TRUE(ledger.Load(rows, loaded));
  ASSERT_EQ(rows.size(), 2u);
  const LedgerRow& a = rows[0].table == u"0001"_s ? rows[0] : rows[1];
  const LedgerRow& b = rows[0].table == u"0001"_s ? rows[1] : rows[0];
  EXPECT_EQ(a.bootId, u"boot-a"_s);
  EXPECT_EQ(a.ifIndex, 1u);
  EXPECT_EQ(a.mac, u"02:00:00:00:00:01"_s);
  EXPECT_EQ(a.day, today);
  EXPECT_TRUE(a.hasReadings);
  EXPECT_EQ(a.lastReceived, 18446744073709551615ULL);
  EXPECT_EQ(a.lastSent, 9223372036854775808ULL);
  EXPECT_EQ(a.totalReceived, 123456789012345ULL);
  EXPECT_EQ(a.totalSent, 7u);
  EXPECT_FALSE(b.hasReadings);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].table, u"0002"_s);
  EXPECT_EQ(loaded[0].day, today - 3);
  EXPECT_EQ(loaded[0].received, 10u);
  EXPECT_EQ(loaded[0].sent, 20u);
}

// Every way totals reach a day row rewrites the ledger in the same commit.
TEST_F(LedgerTest, SavesMoveTotalsAndLedgerTogether) {
  v[0]->SetNewValue_Received(1000);  // baseline
  v[0]->SetNewValue_Sent(100);
  // The 500 received and 80 sent since the baseline become the record's totals, and the ledger row
  // also keeps the raw 1500/180.
  v[0]->SetNewValue_Received(1500);
  v[0]->SetNewValue_Sent(180);
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  // Record 2 has no readings, so its last values are NULL and its totals 0.
  EXPECT_EQ(Ledger(),
            (QStringList{u"0001|46367|1500|180|500|80"_s, u"0002|46367|NULL|NULL|0|0"_s}));

  // Saving books 500/80 into today's row and zeroes the ledger totals while keeping the last
  // readings.
  ASSERT_TRUE(v[0]->SaveToDbAndClear(0));
  EXPECT_EQ(DayRows(u"0001"_s), QStringList{u"2026-12-11|500|80"_s});
  EXPECT_EQ(Ledger().first(), u"0001|46367|1500|180|0|0"_s);

  v[0]->SetNewValue_Received(1700);
  // SaveAllToDb adds the further 200 to the existing row, giving 700, and the ledger's last
  // reading follows to 1700.
  ASSERT_TRUE(TNic::SaveAllToDb(db.conn, v, 0, nullptr));
  EXPECT_EQ(DayRows(u"0001"_s), QStringList{u"2026-12-11|700|80"_s});
  EXPECT_EQ(Ledger().first(), u"0001|46367|1700|180|0|0"_s);

  // SaveToDb clears too: the ledger says the totals are stored.
  v[0]->SetNewValue_Received(1750);
  ASSERT_TRUE(v[0]->SaveToDb(0));
  EXPECT_EQ(v[0]->GetTotal_Received(), 0);
  // The 50 more received are added to the same row, giving 750.
  EXPECT_EQ(DayRows(u"0001"_s), QStringList{u"2026-12-11|750|80"_s});
}

TEST_F(LedgerTest, FailedSaveChangesNeitherDayRowsNorLedger) {
  v[0]->SetTotal_Received(500);
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  const QStringList before = Ledger();
  // With record 1's table gone every save fails.
  db.conn.Execute(u"DROP TABLE 0001"_s);
  EXPECT_FALSE(v[0]->SaveToDbAndClear(0));
  EXPECT_FALSE(TNic::SaveAllToDb(db.conn, v, 0, nullptr));
  // A failed save leaves the ledger as the snapshot wrote it and keeps the in-memory total of 500
  // for a later attempt.
  EXPECT_EQ(Ledger(), before);
  EXPECT_EQ(v[0]->GetTotal_Received(), 500);
  EXPECT_EQ(DayRows(u"0002"_s), QStringList{});  // all or nothing
}

TEST_F(LedgerTest, StoredPendingAmountLeavesTheLedger) {
  const PendingDay p{u"0002"_s, today - 1, 40, 4};
  // The same pending amount is listed twice; storing it through record 2 books 40/4 into the row
  // for the day before today.
  ASSERT_TRUE(ledger.Snapshot(v, today, {p, p}));
  ASSERT_TRUE(v[1]->SaveAmountsToDb(p.day, p.received, p.sent));
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  ASSERT_TRUE(ledger.Load(rows, pending));
  EXPECT_EQ(pending.size(), 1u);  // one of the two equal amounts went
  EXPECT_EQ(DayRows(u"0002"_s), QStringList{u"2026-12-10|40|4"_s});
}

TEST_F(LedgerTest, RowsNobodyCouldHaveWrittenAreLeftOut) {
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  // This row has a non-numeric ifIndex, empty readings and negative or text totals; Load skips it
  // and still succeeds with the two real rows.
  db.conn.Execute(
      u"INSERT INTO "_s + CounterLedger::kCountersTable +
      u" (tablename, ifindex, mac, bootid, day, lastreceived, lastsent, "
      u"totalreceived, totalsent) VALUES ('0009', 'x', '', '', '1', '', '', '-5', 'y')"_s);
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  ASSERT_TRUE(ledger.Load(rows, pending));
  EXPECT_EQ(rows.size(), 2u);
}

// A dated ledger remembers the link's name and since when its readings hold:
// readings that did not move keep their time, so an idle snapshot writes nothing.
TEST_F(LedgerTest, ReadingsKeepTheTimeTheyWereFirstTakenAt) {
  // Given a clock, the ledger also records the link name and a reading time.
  CounterLedger dated(db.conn, u"boot-a"_s, &clock);
  v[0]->SetName(u"wg0"_s);
  v[0]->SetOldValues(500, 1000);
  ASSERT_TRUE(dated.Snapshot(v, today, {}));
  const QDateTime first = clock.Now();
  // Five minutes later the readings are unchanged.
  clock.Set(first.addSecs(300));
  ASSERT_TRUE(dated.Snapshot(v, today, {}));  // nothing moved
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  ASSERT_TRUE(dated.Load(rows, pending));
  const auto row = [&](const QString& table) {
    return *std::find_if(rows.begin(), rows.end(),
                         [&](const LedgerRow& r) { return r.table == table; });
  };
  EXPECT_EQ(row(u"0001"_s).name, u"wg0"_s);
  EXPECT_EQ(row(u"0001"_s).readAt, first);
  EXPECT_FALSE(row(u"0002"_s).readAt.isValid()) << "no readings, no time";

  // Sent moved from 500 to 900, so the reading time becomes the time of this snapshot.
  v[0]->SetOldValues(900, 1000);
  ASSERT_TRUE(dated.Snapshot(v, today, {}));
  ASSERT_TRUE(dated.Load(rows, pending));
  EXPECT_EQ(row(u"0001"_s).readAt, first.addSecs(300));
}

// A counters table of an earlier version gains the new columns and keeps its rows.
TEST(LedgerUpgrade, AnOlderCountersTableGainsNameAndTimeColumns) {
  store_test::TempDatabase db;
  db.conn.Execute(u"CREATE TABLE "_s + CounterLedger::kCountersTable +
                  u" (tablename CHAR(16), ifindex CHAR(10), mac CHAR(17), bootid CHAR(64), "
                  u"day CHAR(10), lastreceived CHAR(20), lastsent CHAR(20), "
                  u"totalreceived CHAR(20), totalsent CHAR(20))"_s);
  db.conn.Execute(u"INSERT INTO "_s + CounterLedger::kCountersTable +
                  u" VALUES ('0001', '3', '02:00:00:00:00:03', 'boot-a', '46367', '10', '20', "
                  u"'30', '40')"_s);
  // The ledger is opened on a table that lacks the name and time columns.
  CounterLedger ledger(db.conn, u"boot-a"_s);
  // EnsureTables adds the missing columns in place, so the old row's values load unchanged, with
  // an empty name and no reading time.
  ASSERT_TRUE(ledger.EnsureTables());
  ASSERT_TRUE(ledger.EnsureTables()) << "a second start finds the columns there";
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  ASSERT_TRUE(ledger.Load(rows, pending));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ifIndex, 3u);
  EXPECT_EQ(rows[0].lastReceived, 10u);
  EXPECT_TRUE(rows[0].name.isEmpty());
  EXPECT_FALSE(rows[0].readAt.isValid());
}

TEST_F(LedgerTest, MissingTablesAreNoLedger) {
  // Without the counters table both Load and Snapshot fail; EnsureTables recreates it and
  // snapshots work again.
  db.conn.Execute(u"DROP TABLE "_s + CounterLedger::kCountersTable);
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  EXPECT_FALSE(ledger.Load(rows, pending));
  EXPECT_FALSE(ledger.Snapshot(v, today, {}));
  EXPECT_TRUE(ledger.EnsureTables());
  EXPECT_TRUE(ledger.Snapshot(v, today, {}));
}

// Everything the ledger holds, in a fixed order.
QStringList WholeLedger(Connection& conn) {
  return RawRows(conn,
                 u"SELECT * FROM "_s + CounterLedger::kCountersTable + u" ORDER BY tablename"_s) +
         RawRows(conn, u"SELECT * FROM "_s + CounterLedger::kPendingTable +
                           u" ORDER BY tablename, day, received, sent"_s);
}

// A snapshot writes only what differs from the stored ledger, yet after each
// step the ledger holds exactly what a snapshot into an empty ledger writes;
// a step that changes nothing commits nothing.
TEST_F(LedgerTest, SnapshotWritesOnlyWhatChanged) {
  // Two pending amounts for different records and days are used to add, reorder, duplicate and
  // remove pending entries.
  const PendingDay p{u"0002"_s, today - 1, 40, 4};
  const PendingDay q{u"0001"_s, today - 2, 7, 70};
  std::vector<PendingDay> pending;
  TDateTime day = today;
  struct Step {
    const char* name;
    std::function<void()> change;
    bool commits;
  };
  // The expectations treat pending entries as a multiset: reordering them commits nothing, while a
  // second copy of the same day does. Changes made behind the ledger's back, such as a deleted
  // row, a duplicated row or a NULL total, must be repaired so the result matches a fresh ledger.
  const Step steps[] = {
      {"first snapshot", [] {}, true},
      {"nothing changed", [] {}, false},
      {"one record's total grew", [&] { v[0]->SetTotal_Received(500); }, true},
      {"a reading moved", [&] { v[1]->SetOldValues(5, 6); }, true},
      {"a pending day added", [&] { pending = {p}; }, true},
      {"another pending day",
       [&] {
         pending = {p, q};
       },
       true},
      {"the same pending days in another order",
       [&] {
         pending = {q, p};
       },
       false},
      {"the same pending day twice",
       [&] {
         pending = {q, p, p};
       },
       true},
      {"a pending day removed", [&] { pending = {q}; }, true},
      {"a new day", [&] { day = today + 1; }, true},
      {"a row removed by another path",
       [&] {
         db.conn.Execute(u"DELETE FROM "_s + CounterLedger::kCountersTable +
                         u" WHERE tablename = '0002'"_s);
       },
       true},
      {"a row twice",
       [&] {
         db.conn.Execute(u"INSERT INTO "_s + CounterLedger::kCountersTable + u" SELECT * FROM "_s +
                         CounterLedger::kCountersTable + u" WHERE tablename = '0001'"_s);
       },
       true},
      {"a value stored as NULL",
       [&] {
         db.conn.Execute(u"UPDATE "_s + CounterLedger::kCountersTable +
                         u" SET totalsent = NULL WHERE tablename = '0001'"_s);
       },
       true},
      {"all pending days stored", [&] { pending.clear(); }, true},
  };
  qvtest::CommitWatch watch(db.Path());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    watch.CommittedSince();  // what the step itself wrote
    ASSERT_TRUE(ledger.Snapshot(v, day, pending));
    // Exactly one commit is expected when something differs, and none otherwise.
    EXPECT_EQ(watch.CommittedSince(), step.commits ? 1 : 0);

    // A fresh database given the same snapshot is the reference for what the ledger should now
    // hold.
    store_test::TempDatabase fresh;
    CounterLedger reference(fresh.conn, u"boot-a"_s);
    ASSERT_TRUE(reference.EnsureTables());
    ASSERT_TRUE(reference.Snapshot(v, day, pending));
    EXPECT_EQ(WholeLedger(db.conn), WholeLedger(fresh.conn));
  }
}

}  // namespace
