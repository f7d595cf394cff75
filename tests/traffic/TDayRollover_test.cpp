/*
 * Tests the day rollover: once the clock's date has moved past the stored current day, CheckDate
 * saves each record's totals into the ended day's row, resets them, runs the after-rollover hook
 * once and returns true. A failing save shows one error message for that record and keeps its
 * counts pending until a later check can store them. A check run again while a message box is open
 * must not roll over a second time. The fixture builds three records with their own tables and a
 * clock at 23:00 on 2 Mar 2026, and it seeds the current day from that clock.
 */
#include "traffic/TDayRollover.h"

#include <gtest/gtest.h>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FakeTextSource.h"
#include "support/RecordingMessageService.h"
#include "support/StoreTestSupport.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;

namespace {

// Echoes "section/key:" so expected strings show which texts were looked up.
QString Lang(const QString& section, const QString& key) { return section + u'/' + key + u':'; }

// A message service that runs the day check again while "its box is open".
class ReenteringMessages final : public MessageService {
 public:
  // Records the message, then runs reenter to stand for events handled while a modal box is open.
  void Show(const QString& text, const QString& caption, MessageIcon icon) override {
    shown.push_back({text, caption, icon});
    if (reenter) reenter();
  }
  bool Ask(const QString&, const QString&) override { return false; }
  std::vector<RecordingMessageService::Message> shown;
  std::function<void()> reenter;
};

class DayRolloverTest : public ::testing::Test {
 protected:
  // Each index is eight hex digits, for example "00000001" for i = 0, and each record's traffic
  // table is created under that name.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      auto nic = std::make_unique<TNic>(db.conn, nicSettings);
      nic->SetIndex(QString::asprintf("%8.8x", i + 1));
      nic->SetName(u"eth"_s + QString::number(i));
      nic->SetClock(&clock);
      ASSERT_TRUE(CreateTrafficTable(db.conn, nic->GetIndex()));
      v.push_back(std::move(nic));
    }
    // Seeded from the clock, so a check on the same day does nothing.
    rollover.SetCurrentDay(DateTimeFromQDateTime(clock.Now()));
  }
  QStringList Rows(int k) {
    return store_test::RawRows(db.conn,
                               u"SELECT * FROM "_s + v[k]->GetIndex() + u" ORDER BY datum"_s);
  }
  // Adds the same amounts to every record's running totals.
  void Count(int received, int sent) {
    for (auto& nic : v) {
      nic->SetTotal_Received(nic->GetTotal_Received() + received);
      nic->SetTotal_Sent(nic->GetTotal_Sent() + sent);
    }
  }

  store_test::TempDatabase db;
  FixedClock clock{At(2026, 3, 2, 23)};
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  int& interval = nicSettings.interval;
  NicVector v;
  ReenteringMessages messages;
  FakeTextSource texts{Lang};
  TDayRollover rollover{clock, messages, &texts};
};

// Going from 23:00 to midnight stores 1000/100 under 2 Mar and zeroes the totals. A second check
// on the new day returns false.
TEST_F(DayRolloverTest, MidnightMovesTotalsIntoTheEndedDay) {
  Count(1000, 100);
  EXPECT_FALSE(rollover.CheckDate(v));  // same day: nothing
  EXPECT_TRUE(Rows(0).isEmpty());
  int snapshots = 0;
  rollover.SetAfterRollover([&] { ++snapshots; });
  clock.Set(At(2026, 3, 3, 0));
  EXPECT_TRUE(rollover.CheckDate(v));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Rows(k), QStringList{u"2026-03-02|1000|100"_s});
    EXPECT_EQ(v[k]->GetTotal_Received(), 0);
  }
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(rollover.CurrentDay(), EncodeDate(2026, 3, 3));
  EXPECT_FALSE(rollover.CheckDate(v));  // once per day change
  Count(5, 5);
  EXPECT_TRUE(Rows(0).size() == 1);  // the new day's row comes with its first save
}

// Even three days later the counts go to 2 Mar, the day last seen, not to the day before the
// check.
TEST_F(DayRolloverTest, TwoDaysWithoutCheckGoToTheOldDay) {
  Count(700, 70);
  clock.Set(At(2026, 3, 5, 9));
  EXPECT_TRUE(rollover.CheckDate(v));
  EXPECT_EQ(Rows(1), QStringList{u"2026-03-02|700|70"_s});
}

// A failing save shows one message per record and continues with the next; the
// failed record's counts are kept apart and stored once the table is back.
TEST_F(DayRolloverTest, FailingSaveKeepsCountsPending) {
  // Dropping the table of v[1] makes only its save fail. The other two records are still stored,
  // and v[1]'s totals are still reset, with its counts held in Pending.
  Count(300, 30);
  db.conn.Execute(u"DROP TABLE "_s + v[1]->GetIndex());
  clock.Set(At(2026, 3, 3, 0));
  EXPECT_TRUE(rollover.CheckDate(v));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, u"Errors/Error10:0002(eth1) Errors/Error10a:"_s);
  EXPECT_EQ(messages.shown[0].caption, u"Strings/Error:"_s);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(Rows(0), QStringList{u"2026-03-02|300|30"_s});
  EXPECT_EQ(Rows(2), QStringList{u"2026-03-02|300|30"_s});
  EXPECT_EQ(v[1]->GetTotal_Received(), 0);  // not counted into the new day
  ASSERT_EQ(rollover.Pending().size(), 1u);

  ASSERT_TRUE(CreateTrafficTable(db.conn, v[1]->GetIndex()));
  // A minute later the date is unchanged, so CheckDate returns false, yet the pending counts are
  // written to the recreated table.
  clock.Set(At(2026, 3, 3, 0).addSecs(60));
  EXPECT_FALSE(rollover.CheckDate(v));
  EXPECT_TRUE(rollover.Pending().empty());
  EXPECT_EQ(Rows(1), QStringList{u"2026-03-02|300|30"_s});
}

// The inner check runs while the error message for v[0] is shown and must return false. v[1]
// therefore gets exactly one row.
TEST_F(DayRolloverTest, ReentryDuringOpenMessageRollsOverOnce) {
  Count(10, 1);
  db.conn.Execute(u"DROP TABLE "_s + v[0]->GetIndex());
  int inner = 0;
  messages.reenter = [&] {
    ++inner;
    EXPECT_FALSE(rollover.CheckDate(v));
  };
  clock.Set(At(2026, 3, 3, 0));
  EXPECT_TRUE(rollover.CheckDate(v));
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(Rows(1), QStringList{u"2026-03-02|10|1"_s});  // saved once, not twice
}

// Only digits and character 8 (backspace) are accepted.
TEST(CacheIntervalEdit, TakesDigitsAndBackspace) {
  EXPECT_TRUE(CacheIntervalKeyAllowed(u'7'));
  EXPECT_TRUE(CacheIntervalKeyAllowed(QChar(8)));
  EXPECT_FALSE(CacheIntervalKeyAllowed(u'a'));
  EXPECT_FALSE(CacheIntervalKeyAllowed(u'-'));
}

}  // namespace
