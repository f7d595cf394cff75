/*
 * Exercises AppLedger, which keeps per-application byte totals beside the interfaces' counter
 * ledger. Set as that ledger's companion, it writes its unsaved totals to an unsaved table on each
 * Snapshot. When TNic::SaveAllToDb saves the interfaces, those totals move into the day table in
 * the same transaction. A new AppLedger started on the same database takes over what the unsaved
 * table holds, and stores it under its own day when that day is earlier. ApplicationTotals then
 * joins stored days, unsaved amounts and interface totals into a period's report, and FitToTotal
 * cuts estimates down to counted totals.
 */
#include "traffic/apps/AppLedger.h"

#include <gtest/gtest.h>

#include "storage/AppDayTable.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/StoreTestSupport.h"
#include "traffic/CounterLedger.h"
#include "traffic/apps/AppTotals.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;
using store_test::RawRows;

namespace {

// Builds one delta whose display name is the id in upper case and whose icon is empty, so a test
// can tell id from name, as the totals test does with a and A.
AppDelta Delta(const char* id, std::uint64_t received, std::uint64_t sent) {
  const QString name = QString::fromLatin1(id);
  return {{name, name.toUpper(), QString()}, {received, sent}};
}

// One interface with its table and the counter ledger, the applications'
// ledger as its companion, on 11 December 2026.
class AppLedgerTest : public ::testing::Test {
 protected:
  // The tables and the started applications' ledger are in place before the counter ledger takes
  // it as companion. The interface gets its index, the fixed clock and the ledger before its
  // traffic table is created under that index.
  AppLedgerTest() {
    EXPECT_TRUE(ledger.EnsureTables());
    EXPECT_TRUE(apps->Start(today));
    ledger.SetCompanion(apps.get());
    auto nic = std::make_unique<TNic>(db.conn, nicSettings);
    nic->SetIfIndex(1);
    nic->SetIndex(u"00000001"_s);
    nic->SetClock(&clock);
    nic->SetLedger(&ledger);
    EXPECT_EQ(EnsureTrafficTable(db.conn, nic->GetIndex()), EnsureResult::Created);
    v.push_back(std::move(nic));
  }
  QStringList AppDays() {
    return RawRows(db.conn, u"SELECT day, app, received, sent FROM "_s + AppDayTable::kDaysTable +
                                u" ORDER BY day, app"_s);
  }
  QStringList UnsavedRows() {
    return RawRows(db.conn, u"SELECT day, app, received, sent FROM "_s +
                                AppDayTable::kUnsavedTable + u" ORDER BY app"_s);
  }
  // A restart: a new ledger of the applications on the same database.
  std::unique_ptr<AppLedger> Restart(TDateTime day) {
    // Start reads the unsaved table, so the returned ledger shows what a crash at this point would
    // keep.
    auto again = std::make_unique<AppLedger>(db.conn);
    EXPECT_TRUE(again->Start(day));
    return again;
  }

  store_test::TempDatabase db;
  FixedClock clock{At(2026, 12, 11)};
  CounterLedger ledger{db.conn, u"boot-a"_s};
  std::unique_ptr<AppLedger> apps = std::make_unique<AppLedger>(db.conn);
  NicSettings nicSettings{1000, true, u"_prefs"_s};
  NicVector v;
  // Days are whole-number TDateTime values, so today is printed with no decimals to match the text
  // of the stored rows.
  const TDateTime today = EncodeDate(2026, 12, 11);
  const QString todayText = QString::number(today, 'f', 0);
};

TEST_F(AppLedgerTest, SnapshotKeepsUnsavedTotalsForTheNextStart) {
  apps->Add({Delta("a", 100, 10), Delta("b", 5, 0)});
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  EXPECT_EQ(UnsavedRows(), (QStringList{todayText + u"|a|100|10"_s, todayText + u"|b|5|0"_s}));
  EXPECT_TRUE(AppDays().isEmpty());
  // A crash now: the next start takes them over, unsaved, once.
  auto again = Restart(today);
  EXPECT_EQ(again->Unsaved().at(u"a"_s), (AppAmount{100, 10}));
  EXPECT_TRUE(AppDays().isEmpty());
  // What came after the snapshot is what a crash loses.
  apps->Add({Delta("a", 1, 1)});
  // The later Add of 1/1 never reached the unsaved table, so this restart still sees 100/10.
  EXPECT_EQ(Restart(today)->Unsaved().at(u"a"_s), (AppAmount{100, 10}));
}

// Saving the interfaces also moves the applications' amounts into the day table, empties the
// unsaved table and clears the in-memory totals.
TEST_F(AppLedgerTest, SaveOfAllRecordsMovesTheApplicationsInTheSameTransaction) {
  v[0]->SetTotal_Received(1000);
  v[0]->SetTotal_Sent(200);
  apps->Add({Delta("a", 600, 150)});
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  ASSERT_TRUE(TNic::SaveAllToDb(db.conn, v, 0, nullptr));
  EXPECT_EQ(AppDays(), (QStringList{todayText + u"|a|600|150"_s}));
  EXPECT_TRUE(UnsavedRows().isEmpty());
  EXPECT_FALSE(apps->HasUnsaved());
  // A restart after the save finds nothing to take over: nothing twice.
  EXPECT_FALSE(Restart(today)->HasUnsaved());
  // A second save adds only what came since.
  apps->Add({Delta("a", 4, 0)});
  ASSERT_TRUE(TNic::SaveAllToDb(db.conn, v, 0, nullptr));
  // The second save adds 4 to the stored 600, giving 604, rather than storing a second row.
  EXPECT_EQ(AppDays(), (QStringList{todayText + u"|a|604|150"_s}));
}

// Dropping the interface's table makes its save fail; the applications' amounts are then neither
// stored nor dropped.
TEST_F(AppLedgerTest, FailedSaveKeepsTheApplicationsUnsavedAndTheirRowsUntouched) {
  v[0]->SetTotal_Received(1000);
  apps->Add({Delta("a", 600, 150)});
  DoSQL(db.conn, u"DROP TABLE \""_s + v[0]->GetIndex() + u"\""_s);  // the interface's save fails
  EXPECT_FALSE(TNic::SaveAllToDb(db.conn, v, 0, nullptr));
  EXPECT_TRUE(AppDays().isEmpty());
  EXPECT_EQ(apps->Unsaved().at(u"a"_s), (AppAmount{600, 150}));
  // They go on their own then, once.
  ASSERT_TRUE(apps->StoreDay(today, today));
  ASSERT_TRUE(apps->StoreDay(today, today));
  EXPECT_EQ(AppDays(), (QStringList{todayText + u"|a|600|150"_s}));
}

// A start on the next day finds yesterday's unsaved 7/3 and stores it under yesterday, not the new
// day; a further restart stores nothing more.
TEST_F(AppLedgerTest, StartStoresTotalsOfAnEarlierDayUnderThatDay) {
  apps->Add({Delta("a", 7, 3)});
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  auto tomorrow = Restart(today + 1);
  EXPECT_FALSE(tomorrow->HasUnsaved());
  EXPECT_EQ(AppDays(), (QStringList{todayText + u"|a|7|3"_s}));
  EXPECT_TRUE(UnsavedRows().isEmpty());
  EXPECT_EQ(Restart(today + 1)->HasUnsaved(), false);
  EXPECT_EQ(AppDays().size(), 1);
}

// The second Add under the same id replaces the name and icon, while firstseen stays the day of
// the first snapshot.
TEST_F(AppLedgerTest, ApplicationsAreRememberedWithNameAndFirstDay) {
  apps->Add({Delta("a", 1, 1)});
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  apps->Add({{{u"a"_s, u"Renamed"_s, u"icon"_s}, {1, 1}}});
  ASSERT_TRUE(ledger.Snapshot(v, today, {}));
  EXPECT_EQ(RawRows(db.conn, u"SELECT id, name, icon, firstseen FROM "_s + AppDayTable::kAppsTable),
            (QStringList{u"a|Renamed|icon|"_s + todayText}));
}

// Yesterday, applications 600+100 received and 50+50 sent against 1000/400 leave other 300/300.
// Today a sends 300 against the interface's 100, so sent is cut to 100, other gets 100/0 and the
// result is marked scaled. Over both days the applications and other add up to the interfaces'
// 1300/500.
TEST_F(AppLedgerTest, TotalsOfAPeriodWithOther) {
  // Stored yesterday: interface 1000/400, applications 700/100.
  DayTable(db.conn, v[0]->GetIndex()).AddToDay(today - 1, 1000, 400);
  AppDayTable(db.conn).AddToDay({u"a"_s, today - 1, 600, 50});
  AppDayTable(db.conn).AddToDay({u"b"_s, today - 1, 100, 50});
  // Unsaved today: interface 300/100; application a 200/300 (above the
  // interface's 100 sent: an estimate above the counted total).
  v[0]->SetTotal_Received(300);
  v[0]->SetTotal_Sent(100);
  apps->Add({Delta("a", 200, 300)});

  // The last argument is today: only a period reaching today takes in the unsaved amounts and the
  // interface's current totals.
  const AppPeriodTotals yesterday = ApplicationTotals(db.conn, v, apps.get(), today - 1, today - 1, today);
  ASSERT_EQ(yesterday.apps.size(), 2u);
  EXPECT_EQ(yesterday.apps[0].app.id, u"a"_s);  // largest first
  EXPECT_EQ(yesterday.apps[0].app.name, u"A"_s);
  EXPECT_EQ(yesterday.other, (AppAmount{300, 300}));
  EXPECT_FALSE(yesterday.scaled);

  const AppPeriodTotals todayOnly = ApplicationTotals(db.conn, v, apps.get(), today, today, today);
  ASSERT_EQ(todayOnly.apps.size(), 1u);
  EXPECT_EQ(todayOnly.apps[0].amount, (AppAmount{200, 100}));  // cut to the interface's 100
  EXPECT_EQ(todayOnly.other, (AppAmount{100, 0}));
  EXPECT_TRUE(todayOnly.scaled);

  const AppPeriodTotals both = ApplicationTotals(db.conn, v, apps.get(), today - 1, today, today);
  std::uint64_t received = both.other.received, sent = both.other.sent;
  for (const AppTotal& t : both.apps) {
    received += t.amount.received;
    sent += t.amount.sent;
  }
  EXPECT_EQ(both.interfaces, (AppAmount{1300, 500}));
  EXPECT_EQ(received, 1300u);
  EXPECT_EQ(sent, 500u);
}

// FitToTotal leaves the amounts alone when their sum fits the total and returns the rest as other.
// Otherwise it scales them to the total. For {3,3,4} to 5 the shares are 1.5, 1.5 and 2, floored
// to 1, 1 and 2, and the one unit left goes to the first, giving {2,1,2}.
TEST(FitToTotal, Table) {
  struct Case {
    std::vector<std::uint64_t> amounts;
    std::uint64_t total;
    std::vector<std::uint64_t> fitted;
    std::uint64_t other;
  };
  const Case cases[] = {
      {{}, 0, {}, 0},
      {{}, 50, {}, 50},
      {{10, 20}, 100, {10, 20}, 70},
      {{10, 20}, 30, {10, 20}, 0},
      {{10, 20}, 15, {5, 10}, 0},
      {{1, 1, 1}, 2, {1, 1, 0}, 0},  // remainders: the first of equals first
      {{3, 3, 4}, 5, {2, 1, 2}, 0},
      {{5}, 0, {0}, 0},
      {{~0ull / 2, ~0ull / 2}, 10, {5, 5}, 0},  // no overflow on large sums
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> amounts = c.amounts;
    // The vector is changed in place and the return value is the amount left for other.
    EXPECT_EQ(FitToTotal(amounts, c.total), c.other);
    EXPECT_EQ(amounts, c.fitted);
  }
}

}  // namespace
