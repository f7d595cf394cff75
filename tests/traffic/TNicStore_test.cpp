/*
 * Tests how a TNic record stores and reads its traffic through a temporary database, run once per
 * locale. The fixture creates the record's prefs table and its day table, then fixes the clock on
 * 3 March 2024, so a date argument of 0 means that day. Tests set the record's unsaved totals with
 * Feed, or write day rows directly with PutRow. They then save, and check the raw rows and the day
 * and month sums against those inputs. Errors are collected by a RecordingErrorReporter, so tests
 * can check each message and its count.
 */
#include <gtest/gtest.h>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/RecordingErrorReporter.h"
#include "support/StoreTestSupport.h"
#include "traffic/GraphFeed.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// Interface index 65539: tables 0003 and 0003_prefs. Today is 3 March 2024.
class Store : public ::testing::TestWithParam<QLocale> {
 protected:
  // Both tables are made fresh for every test, so Created is expected each time. The 12500000
  // passed here is what PrefsRoundTrip later reads back as maxspeeddown.
  Store() {
    nic = MakeNic();
    EXPECT_EQ(EnsurePrefsTable(db.conn, nic->PrefsTableName(), nic->GetIsDialup(), 12500000, 6),
              EnsureResult::Created);
    EXPECT_EQ(EnsureTrafficTable(db.conn, nic->GetIndex()), EnsureResult::Created);
  }

  // Every record made here shares the connection, the fixed clock and the reporter. Index
  // "00010003" keeps its last four digits as the table name, so its rows land in table 0003.
  std::unique_ptr<TNic> MakeNic() {
    auto n = std::make_unique<TNic>(db.conn, nicSettings);
    n->SetIfIndex(65539);
    n->SetIndex(u"00010003"_s);
    n->SetClock(&clock);
    n->SetErrorReporter(&reporter);
    return n;
  }

  // Replaces the unsaved totals rather than adding to them. Each later save adds these values to
  // the stored day row.
  void Feed(long double received, long double sent) {
    nic->SetTotal_Received(received);
    nic->SetTotal_Sent(sent);
  }

  // Writes a day row behind the record's back.
  void PutRow(int y, int m, int d, const char* received, const char* sent) {
    // The values are pasted into the SQL unquoted, so text such as "NULL", "0.5" or "1e3" becomes
    // an SQL literal. Month and day are zero-padded: PutRow(2024, 3, 1, ...) gives '2024-03-01'.
    db.conn.Execute(u"INSERT INTO 0003 VALUES ('%1-%2-%3', %4, %5)"_s.arg(y)
                        .arg(m, 2, 10, QChar(u'0'))
                        .arg(d, 2, 10, QChar(u'0'))
                        .arg(QString::fromUtf8(received), QString::fromUtf8(sent)));
  }

  // Ordering by rowid as well keeps several rows of one day in insertion order. Each row reads as
  // "date|received|sent".
  QStringList Rows() { return RawRows(db.conn, u"SELECT * FROM 0003 ORDER BY Datum, rowid"_s); }

  // Declared first, so the locale is already in place when the database and the record are built.
  LocaleScope locale{GetParam()};
  TempDatabase db;
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  bool& doubleTraffic = nicSettings.doubleTraffic;
  FixedClock clock{At(2024, 3, 3)};
  RecordingErrorReporter reporter;
  std::unique_ptr<TNic> nic;
};

// Each test runs under the German and the US locale, which write decimal separators differently.
// Stored figures must not depend on either.
INSTANTIATE_TEST_SUITE_P(Locales, Store, ::testing::Values(kGerman, kUs), LocaleName);

// The first save inserts the row for the clock's day.
TEST_P(Store, FirstSaveInsertsSecondAddsTheNewTotals) {
  Feed(1200, 300);
  ASSERT_TRUE(nic->SaveToDb(0));
  EXPECT_EQ(Rows(), QStringList{u"2024-03-03|1200|300"_s});
  // SaveToDb leaves the totals to its caller.
  EXPECT_EQ(nic->GetTotal_Received(), 1200);
  EXPECT_EQ(nic->GetTotal_Sent(), 300);

  Feed(100, 50);
  ASSERT_TRUE(nic->SaveToDb(0));
  // The second save adds 100 and 50 to the stored 1200 and 300, in the same row.
  EXPECT_EQ(Rows(), QStringList{u"2024-03-03|1300|350"_s});
  EXPECT_TRUE(reporter.Entries().isEmpty());
}

// Month and day differ (7 March, not 3 July): a lookup that mixed them up would
// miss the row and add a second one.
TEST_P(Store, DayIsLookedUpMonthFirstWhateverTheLocale) {
  const TDateTime march7 = EncodeDate(2024, 3, 7);
  Feed(10, 1);
  ASSERT_TRUE(nic->SaveToDb(march7));
  // 0.75 of a day is 18:00 on 7 March. The second save finds the first row: 10+10 and 1+1.
  ASSERT_TRUE(nic->SaveToDb(march7 + 0.75));  // time of day is ignored
  EXPECT_EQ(Rows(), QStringList{u"2024-03-07|20|2"_s});
}

TEST_P(Store, TotalsOfEveryMagnitudeAreStoredExactly) {
  // Large whole numbers and a stored fraction, read back in the user's locale.
  PutRow(2024, 3, 1, "0.5", "1e3");
  // The 1 March row holds 0.5 and 1e3, so its sums are 1234567890123.5 and 9007199254741992.
  // SaveToDb does not clear the totals, so 2 March receives them unchanged in a new row.
  Feed(1234567890123.0L, 9007199254740992.0L);
  ASSERT_TRUE(nic->SaveToDb(EncodeDate(2024, 3, 1)));
  ASSERT_TRUE(nic->SaveToDb(EncodeDate(2024, 3, 2)));
  EXPECT_EQ(Rows(), (QStringList{u"2024-03-01|1234567890123.5|9007199254741992"_s,
                                 u"2024-03-02|1234567890123|9007199254740992"_s}));
}

// The graph window's totals are today's whole figures, as the live grid's:
// what is stored and what is not yet, so they agree after a restart.
TEST_P(Store, GraphTotalsAreTodaysStoredAndUnsavedBytes) {
  PutRow(2024, 3, 2, "999", "999");
  PutRow(2024, 3, 3, "1000", "100");
  // Today's figures are sent 100+2 = 102 and received 1000+20 = 1020. The 2 March row is left out.
  Feed(20, 2);
  GraphFeedOptions o;
  o.utilizationGraphs = false;
  o.base = 1000;
  o.units.names1000 = QStringList{u"B"_s, u"kB"_s, u"MB"_s, u"GB"_s};
  o.units.names1024 = QStringList{u"B"_s, u"KiB"_s, u"MiB"_s, u"GiB"_s};
  o.locale = QLocale::c();
  GraphFeed feed;
  ComputeGraphStatusLines(*nic, o, feed);
  // With base 1000, sent shows as 102 B and received as 1.02 kB.
  EXPECT_EQ(feed.totalLine, u"TUL: 102 B, TDL: 1.02 kB"_s);
  ASSERT_TRUE(nic->SaveToDbAndClear(0));  // a snapshot moves them: the figures stay
  ComputeGraphStatusLines(*nic, o, feed);
  EXPECT_EQ(feed.totalLine, u"TUL: 102 B, TDL: 1.02 kB"_s);
}

TEST_P(Store, EmptyStoredValueCountsAsZero) {
  // The stored received value is NULL, so received becomes 0+5 = 5 and sent becomes 7+5 = 12.
  PutRow(2024, 3, 3, "NULL", "7");
  Feed(5, 5);
  ASSERT_TRUE(nic->SaveToDb(0));
  EXPECT_EQ(Rows(), QStringList{u"2024-03-03|5|12"_s});
}

TEST_P(Store, SeveralRowsOfOneDayAreMergedNotOverwritten) {
  PutRow(2024, 3, 3, "100", "10");
  PutRow(2024, 3, 3, "200", "20");
  // Both rows of 3 March count: 100+200.
  EXPECT_EQ(nic->GetDay_Received(0), 300);
  Feed(50, 5);
  ASSERT_TRUE(nic->SaveToDb(0));
  // The save leaves one row holding 300+50 and 30+5.
  EXPECT_EQ(Rows(), QStringList{u"2024-03-03|350|35"_s});
}

// The display's today: stored plus unsaved, also right after a save moved
// bytes from one to the other; without a readable database the unsaved part.
TEST_P(Store, TodayShownCountsStoredAndUnsavedBytes) {
  PutRow(2024, 3, 2, "999", "999");  // yesterday is not today
  PutRow(2024, 3, 3, "1000", "100");
  Feed(20, 2);
  EXPECT_EQ(nic->GetTodayShown().received, 1020);
  EXPECT_EQ(nic->GetTodayShown().sent, 102);
  ASSERT_TRUE(nic->SaveToDbAndClear(0));
  EXPECT_EQ(nic->GetTodayShown().received, 1020);
  EXPECT_EQ(nic->GetTodayShown().sent, 102);

  // Built without a connection, this record has no stored part, so only its unsaved totals show.
  TNic detached(nicSettings);
  detached.SetTotal_Received(7);
  detached.SetTotal_Sent(3);
  EXPECT_EQ(detached.GetTodayShown().received, 7);
  EXPECT_EQ(detached.GetTodayShown().sent, 3);
}

TEST_P(Store, FailedSaveReportsAndChangesNothing) {
  PutRow(2024, 3, 3, "100", "10");
  PutRow(2024, 3, 4, "200", "20");
  PutRow(2024, 3, 4, "300", "30");
  // The 3 March row is a single row and 4 March holds two, so the saves below hit both paths.
  Feed(5, 5);
  // Update and insert refused: the single-row path and the merge path (whose
  // delete has already run when the insert fails) must both roll back.
  RawExec(
      db.Path(),
      "CREATE TRIGGER no_update BEFORE UPDATE ON \"0003\" BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END; CREATE TRIGGER no_insert BEFORE INSERT ON \"0003\" BEGIN SELECT RAISE(ABORT, "
      "'refused'); END;");
  // Compared again after the failed saves to prove that neither changed any row.
  const QStringList guarded = Dump(db.conn);
  EXPECT_FALSE(nic->SaveToDb(0));
  EXPECT_FALSE(nic->SaveToDbAndClear(EncodeDate(2024, 3, 4)));
  EXPECT_EQ(Dump(db.conn), guarded);
  EXPECT_EQ(nic->GetTotal_Received(), 5);  // nothing taken off after a failure
  EXPECT_EQ(nic->GetTotal_Sent(), 5);

  // With the table gone, the save fails and does not create the table again.
  db.conn.Execute(u"DROP TABLE 0003"_s);
  EXPECT_FALSE(nic->SaveToDb(0));
  EXPECT_FALSE(db.conn.ListTables().contains(u"0003"_s));

  const auto entries = reporter.Entries();
  ASSERT_EQ(entries.size(), 3);
  // Each message is the database error text followed by the same location tag.
  EXPECT_EQ(entries[0].message, u"refused Function:Nic->TNic::SaveToDb(75)"_s);
  EXPECT_EQ(entries[1].message, u"refused Function:Nic->TNic::SaveToDb(75)"_s);
  EXPECT_EQ(entries[2].message, u"no such table: 0003 Function:Nic->TNic::SaveToDb(75)"_s);
  EXPECT_EQ(entries[0].className, u"DbError"_s);
}

TEST_P(Store, DaySumIsCachedUntilTheNextSave) {
  PutRow(2024, 3, 3, "1000", "100");
  Feed(5, 1);
  // Stored 1000 plus unsaved 5. This first read caches the stored part in DayReceivedDb.
  EXPECT_EQ(nic->GetDay_Received(0), 1005);
  EXPECT_EQ(nic->DayReceivedDb, 1000);
  // A change behind the record's back shows that the second read is cached.
  db.conn.Execute(u"UPDATE 0003 SET received = 2000"_s);
  EXPECT_EQ(nic->GetDay_Received(0), 1005);
  EXPECT_EQ(nic->GetDay_Received(EncodeDate(2024, 3, 3)), 1005);  // today by date
  // Sent is 100+1 = 101, and the day total is 1005+101 = 1106.
  EXPECT_EQ(nic->GetDay_Sent(0), 101);
  EXPECT_EQ(nic->GetDay_Total(0), 1106);

  // The save writes 2000+5 = 2005 and resets the cache. The next read then gives 2005 plus the 5
  // still unsaved.
  ASSERT_TRUE(nic->SaveToDb(0));  // 2005 stored, still 5 unsaved
  EXPECT_EQ(nic->DayReceivedDb, -1);
  EXPECT_EQ(nic->GetDay_Received(0), 2010);
}

TEST_P(Store, DaySumOfPastAndMissingDays) {
  PutRow(2024, 3, 1, "700", "70");
  Feed(5, 1);
  // Unsaved totals belong to today, so a past day shows its stored row alone.
  EXPECT_EQ(nic->GetDay_Received(EncodeDate(2024, 3, 1)), 700);  // no unsaved part
  EXPECT_EQ(nic->GetDay_Sent(EncodeDate(2024, 3, 1)), 70);
  EXPECT_EQ(nic->GetDay_Received(EncodeDate(2024, 3, 2)), 0);
  EXPECT_EQ(nic->GetDay_Received(0), 5);  // no row today: the unsaved total
  EXPECT_EQ(nic->GetDay_Sent(0), 1);
  // Past days are never cached.
  db.conn.Execute(u"UPDATE 0003 SET received = 800"_s);
  EXPECT_EQ(nic->GetDay_Received(EncodeDate(2024, 3, 1)), 800);
}

TEST_P(Store, DayCacheDoesNotOutliveItsDay) {
  PutRow(2024, 3, 3, "1000", "100");
  PutRow(2024, 3, 4, "40", "4");
  EXPECT_EQ(nic->GetDay_Received(0), 1000);
  clock.Set(At(2024, 3, 4, 0));  // midnight passed, no save yet
  // The cache was filled on 3 March, so after midnight the record reads the 4 March row again
  // instead of reusing it.
  EXPECT_EQ(nic->GetDay_Received(0), 40);
  EXPECT_EQ(nic->GetDay_Sent(0), 4);
}

// Only the 1, 3 and 31 March rows are in the month. Received is 10+20+40+5 = 75, sent is
// 1000+2000+4000+6 = 7006, and the total is 7081.
TEST_P(Store, MonthSumCoversTheCalendarMonth) {
  PutRow(2024, 2, 29, "1", "1");
  PutRow(2024, 3, 1, "10", "1000");
  PutRow(2024, 3, 3, "20", "2000");
  PutRow(2024, 3, 31, "40", "4000");
  PutRow(2024, 4, 1, "80", "8000");
  Feed(5, 6);
  EXPECT_EQ(nic->GetMonth_Received(), 75);
  EXPECT_EQ(nic->GetMonth_Sent(), 7006);
  EXPECT_EQ(nic->GetMonth_Total(), 7081);
  EXPECT_EQ(nic->MonthReceivedDb, 70);

  // Cached until the next save.
  db.conn.Execute(u"UPDATE 0003 SET received = received + 1"_s);
  EXPECT_EQ(nic->GetMonth_Received(), 75);
  ASSERT_TRUE(nic->SaveToDbAndClear(0));
  // The update added 1 to each of the three March rows. SaveToDbAndClear then stores the 5 and
  // invalidates the cache, giving 73+5 = 78.
  EXPECT_EQ(nic->GetMonth_Received(), 3 + 75);

  // A new month reads its own rows even before any save.
  clock.Set(At(2024, 4, 1, 0));
  // The 1 April row reads 80+1 = 81. The earlier clear left no unsaved part.
  EXPECT_EQ(nic->GetMonth_Received(), 81);
  EXPECT_EQ(nic->GetMonth_Sent(), 8000);
}

// After the table is renamed, reads throw DbError instead of caching zero. That is why the reads
// after the rename back see the real 1000.
TEST_P(Store, FailedReadIsAnErrorAndNotCachedAsZero) {
  PutRow(2024, 3, 3, "1000", "100");
  db.conn.Execute(u"ALTER TABLE 0003 RENAME TO hidden"_s);
  EXPECT_THROW(nic->GetDay_Received(0), DbError);
  EXPECT_THROW(nic->GetMonth_Received(), DbError);
  db.conn.Execute(u"ALTER TABLE hidden RENAME TO \"0003\""_s);
  EXPECT_EQ(nic->GetDay_Received(0), 1000);
  EXPECT_EQ(nic->GetMonth_Received(), 1000);
}

TEST_P(Store, SaveAndClearMovesTheTotalsIntoTheRow) {
  Feed(1200, 300);
  // No stored row yet, so before is the 1200 still unsaved.
  const long double before = nic->GetDay_Received(0);
  ASSERT_TRUE(nic->SaveToDbAndClear(0));
  EXPECT_EQ(nic->GetTotal_Received(), 0);
  EXPECT_EQ(nic->GetTotal_Sent(), 0);
  // The bytes moved from the totals into the row, so the day sum keeps its value.
  EXPECT_EQ(nic->GetDay_Received(0), before);
  EXPECT_EQ(Rows(), QStringList{u"2024-03-03|1200|300"_s});
}

TEST_P(Store, SaveAllIsAllOrNothing) {
  std::vector<std::unique_ptr<TNic>> v;
  v.push_back(std::move(nic));
  for (std::uint32_t index : {7u, 8u}) {
    auto n = MakeNic();
    n->SetIfIndex(index);
    // Index 7 becomes "00000007", which selects table 0007.
    n->SetIndex(QString::number(index, 16).rightJustified(8, u'0'));
    ASSERT_EQ(EnsureTrafficTable(db.conn, n->GetIndex()), EnsureResult::Created);
    v.push_back(std::move(n));
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Tables 0003, 0007 and 0008 get received 100, 200 and 300 and sent 1, 2 and 3.
    v[i]->SetTotal_Received(100 * (i + 1));
    v[i]->SetTotal_Sent(i + 1);
  }
  ASSERT_TRUE(TNic::SaveAllToDb(db.conn, v, 0, &reporter));
  EXPECT_EQ(RawRows(db.conn, u"SELECT * FROM 0007"_s), QStringList{u"2024-03-03|200|2"_s});
  EXPECT_EQ(RawRows(db.conn, u"SELECT * FROM 0008"_s), QStringList{u"2024-03-03|300|3"_s});
  for (const auto& n : v) EXPECT_EQ(n->GetTotal_Received(), 0);

  // One table missing: nothing is stored for anyone, nothing is cleared.
  for (const auto& n : v) n->SetTotal_Received(1);
  db.conn.Execute(u"DROP TABLE 0008"_s);
  const QStringList before = Dump(db.conn);
  EXPECT_FALSE(TNic::SaveAllToDb(db.conn, v, 0, &reporter));
  EXPECT_EQ(Dump(db.conn), before);
  for (const auto& n : v) EXPECT_EQ(n->GetTotal_Received(), 1);
  // A single entry shows that the successful save before reported nothing. Its message names the
  // missing table.
  ASSERT_EQ(reporter.Entries().size(), 1);
  EXPECT_EQ(reporter.Entries()[0].message,
            u"no such table: 0008 Function:Nic->TNic::SaveAllToDb(120) table 0008"_s);
}

struct ShowOptionsCase {
  const char* stored;
  bool loads;
  // ShowLivedata, ShowGraphform, ShowIn_Statistics, UtilizationInsteadBytes,
  // Show_BalloonInfo, BorderlessMode, scaleByMaxSpeed
  const char* flags;
};

// Strings shorter than two characters, and "x1", refuse to load. Two-character strings leave
// ShowIn_Statistics set, and six-character strings leave scaleByMaxSpeed unset. In these cases a
// character other than '0' after the first reads as set, as with "10x1" and "190".
TEST_P(Store, ShowOptionsOfEveryLength) {
  const ShowOptionsCase cases[] = {
      {"11", true, "1110000"},      {"01", true, "0110000"},     {"00", true, "0000000"},
      {"111000", true, "1110000"},  {"001111", true, "0011110"}, {"10x1", true, "1011000"},
      {"000111", true, "0001110"},  {"190", true, "1100000"},    {"1", false, nullptr},
      {"x1", false, nullptr},       {"", false, nullptr},        {"1110001", true, "1110001"},
      {"1110000", true, "1110000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    db.conn.Execute(u"UPDATE 0003_prefs SET showoptions = '%1'"_s.arg(QString::fromUtf8(c.stored)));
    const auto n = MakeNic();
    ASSERT_EQ(n->LoadPrefs(), c.loads);
    if (!c.loads) continue;
    const QString flags =
        QString::number(n->Prefs().ShowLivedata) + QString::number(n->Prefs().ShowGraphform) +
        QString::number(n->Prefs().ShowIn_Statistics) +
        QString::number(n->Prefs().UtilizationInsteadBytes) +
        QString::number(n->Prefs().Show_BalloonInfo) + QString::number(n->Prefs().BorderlessMode) +
        QString::number(n->Prefs().scaleByMaxSpeed);
    EXPECT_EQ(flags, QString::fromUtf8(c.flags));
  }
}

TEST_P(Store, PrefsRoundTrip) {
  // The first load gives the defaults written when the table was created.
  ASSERT_TRUE(nic->LoadPrefs());
  EXPECT_EQ(nic->Prefs().maxspeeddown, 12500000u);
  EXPECT_EQ(nic->Prefs().window_height, 0);  // no place yet: the window finds one
  EXPECT_FALSE(nic->Prefs().ShowGraphform);  // a first start chooses the one window
  EXPECT_TRUE(nic->Prefs().report);
  EXPECT_EQ(nic->Prefs().shortnamelength, 10u);  // Linux names whole

  nic->Prefs().ShowLivedata = false;
  nic->Prefs().Show_BalloonInfo = true;
  nic->Prefs().BorderlessMode = true;
  nic->Prefs().window_left = -1200;  // a second screen left of the first
  nic->Prefs().window_top = 30;
  nic->Prefs().window_height = 240;
  nic->Prefs().window_width = 320;
  nic->Prefs().ontop = true;
  nic->Prefs().trans = true;
  nic->Prefs().transvalue = 200;
  nic->Prefs().report = false;
  nic->Prefs().gridcolor = 1;
  nic->Prefs().backcolor = 2;
  nic->Prefs().sendgraph = 3;
  nic->Prefs().recvgraph = 0xFFFFFF;
  nic->Prefs().clickthrough = true;
  nic->Prefs().maxspeeddown = 4000000000u;
  nic->Prefs().maxspeedup = 7;
  nic->Prefs().shortnamelength = 9;
  nic->Prefs().scaleByMaxSpeed = true;  // the seventh flag, written only when set
  ASSERT_TRUE(nic->SavePrefs());
  // The first field is the seven flags in the order of ShowOptionsCase. The rest follow in the
  // order set above, with 0xFFFFFF written as 16777215.
  EXPECT_EQ(RawRows(db.conn, u"SELECT * FROM 0003_prefs"_s),
            QStringList{u"0010111|-1200|30|240|320|1|1|200|0|1|2|3|16777215|1|4000000000|7|9"
                        // billing day, quota amount, unit, count, levels, notice
                        u"|1|0|3|0|80|100|0|0"_s});

  // A second record loads the same row, which proves the values came from the database.
  const auto n = MakeNic();
  ASSERT_TRUE(n->LoadPrefs());
  EXPECT_EQ(n->Prefs().window_left, -1200);
  EXPECT_EQ(n->Prefs().maxspeeddown, 4000000000u);
  EXPECT_EQ(n->Prefs().recvgraph, 0xFFFFFFu);
  EXPECT_TRUE(n->Prefs().scaleByMaxSpeed);
  EXPECT_TRUE(n->Prefs().clickthrough && n->Prefs().ontop && n->Prefs().trans &&
              !n->Prefs().report);
}

TEST_P(Store, PrefsWithoutRowOrTable) {
  db.conn.Execute(u"DELETE FROM 0003_prefs"_s);
  // The table exists but holds no row, so loading fails.
  EXPECT_FALSE(nic->LoadPrefs());
  // Saving writes the missing row instead of updating nothing.
  nic->Prefs().ShowLivedata = nic->Prefs().ShowGraphform = true;
  nic->Prefs().maxspeeddown = nic->Prefs().maxspeedup = 5;
  ASSERT_TRUE(nic->SavePrefs());
  // Exactly one row is in the table after the save.
  EXPECT_EQ(RawRows(db.conn, u"SELECT count(*) FROM 0003_prefs"_s), QStringList{u"1"_s});
  EXPECT_TRUE(MakeNic()->LoadPrefs());

  db.conn.Execute(u"DROP TABLE 0003_prefs"_s);
  // With the table dropped, both loading and saving fail.
  EXPECT_FALSE(nic->LoadPrefs());
  EXPECT_FALSE(nic->SavePrefs());
}

TEST_P(Store, StoredSpeedBeyond32BitsIsCapped) {
  db.conn.Execute(u"UPDATE 0003_prefs SET maxspeeddown = 12500000000, maxspeedup = -5"_s);
  ASSERT_TRUE(nic->LoadPrefs());
  // 12500000000 does not fit in 32 bits, so it becomes 4294967295, and -5 becomes 0.
  EXPECT_EQ(nic->Prefs().maxspeeddown, 4294967295u);
  EXPECT_EQ(nic->Prefs().maxspeedup, 0u);
}

TEST(StoreWithoutConnection, FailsCleanly) {
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  RecordingErrorReporter reporter;
  // Made without a connection: every save and load fails, and day and month reads throw DbError.
  TNic nic(nicSettings);
  nic.SetIndex(u"0003"_s);
  nic.SetErrorReporter(&reporter);
  nic.SetTotal_Received(10);
  EXPECT_FALSE(nic.SaveToDb(0));
  EXPECT_FALSE(nic.SaveToDbAndClear(0));
  EXPECT_EQ(nic.GetTotal_Received(), 10);
  EXPECT_FALSE(nic.LoadPrefs());
  EXPECT_FALSE(nic.SavePrefs());
  EXPECT_THROW(nic.GetDay_Received(0), DbError);
  EXPECT_THROW(nic.GetMonth_Sent(), DbError);
  // Only two of the calls above add an entry, and the first one comes from SaveToDb.
  ASSERT_EQ(reporter.Entries().size(), 2);
  EXPECT_TRUE(reporter.Entries()[0].message.endsWith(u" Function:Nic->TNic::SaveToDb(75)"_s));
}

}  // namespace
