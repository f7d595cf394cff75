// How the records' totals go into their day rows: the ended day, else kept
// pending; all in one transaction, else record by record.

#include "traffic/DaySaving.h"

#include <gtest/gtest.h>

#include "storage/DayTable.h"
#include "support/RecordingErrorReporter.h"
#include "support/StoreTestSupport.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

class DaySavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      auto nic = std::make_unique<TNic>(db.conn, nicSettings);
      nic->SetIndex(QString::asprintf("%8.8x", i));
      nic->SetClock(&clock);
      nic->SetErrorReporter(&reporter);
      ASSERT_TRUE(CreateTrafficTable(db.conn, nic->GetIndex()));
      nic->SetTotal_Received(100 * i);
      nic->SetTotal_Sent(i);
      v.push_back(std::move(nic));
    }
  }
  QStringList Rows(int k) {
    return RawRows(db.conn, u"SELECT * FROM "_s + v[k]->GetIndex() + u" ORDER BY datum"_s);
  }

  TempDatabase db;
  FixedClock clock{At(2026, 3, 3)};
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  RecordingErrorReporter reporter;
  NicVector v;
  const TDateTime endedDay = EncodeDate(2026, 3, 2);
};

TEST_F(DaySavingTest, EndedDayIsStoredElseKeptPending) {
  std::vector<PendingDay> pending;
  EXPECT_TRUE(StoreOrKeepPending(*v[0], endedDay, pending));
  EXPECT_EQ(Rows(0), QStringList{u"2026-03-02|100|1"_s});
  EXPECT_TRUE(pending.empty());

  // The store fails: the amounts wait apart, the record counts on from 0.
  db.conn.Execute(u"DROP TABLE "_s + v[1]->GetIndex());
  EXPECT_FALSE(StoreOrKeepPending(*v[1], endedDay, pending));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].table, v[1]->GetIndex());
  EXPECT_EQ(pending[0].day, endedDay);
  EXPECT_EQ(pending[0].received, 200u);
  EXPECT_EQ(pending[0].sent, 2u);
  EXPECT_EQ(v[1]->GetTotal_Received(), 0);
  EXPECT_EQ(v[1]->GetTotal_Sent(), 0);

  // Nothing counted: nothing to keep.
  EXPECT_FALSE(StoreOrKeepPending(*v[1], endedDay, pending));
  EXPECT_EQ(pending.size(), 1u);
}

TEST_F(DaySavingTest, AllInOneTransactionElseRecordByRecord) {
  std::vector<TNic*> failed;
  const auto note = [&](TNic& nic) { failed.push_back(&nic); };
  EXPECT_TRUE(SaveAllOrEach(db.conn, v, endedDay, &reporter, note));
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(Rows(2), QStringList{u"2026-03-02|300|3"_s});

  // One table gone: the others are still stored, one by one; only the
  // broken record fails and keeps its totals.
  for (const auto& nic : v) nic->SetTotal_Received(5);
  db.conn.Execute(u"DROP TABLE "_s + v[1]->GetIndex());
  EXPECT_FALSE(SaveAllOrEach(db.conn, v, endedDay, &reporter, note));
  EXPECT_EQ(failed, std::vector<TNic*>{v[1].get()});
  EXPECT_EQ(Rows(0), QStringList{u"2026-03-02|105|1"_s});
  EXPECT_EQ(Rows(2), QStringList{u"2026-03-02|305|3"_s});
  EXPECT_EQ(v[0]->GetTotal_Received(), 0);
  EXPECT_EQ(v[1]->GetTotal_Received(), 5);
  EXPECT_FALSE(reporter.Entries().isEmpty());
}

}  // namespace
