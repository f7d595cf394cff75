// The statistics of one interface: range choices, the grid's rows and its
// summary, today's figures, and the worker thread on a small database.

#include <gtest/gtest.h>

#include <QSet>

#include "reports/TStatisticThread.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/ReportTestSupport.h"
#include "support/StoreTestSupport.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

TEST(StatisticRangeChoice, DatesOfEachChoice) {
  // Tuesday 8 December 2026, and a Sunday at a month's and a year's end.
  const QDate tuesday(2026, 12, 8), sunday(2026, 1, 31), newYear(2027, 1, 1);
  // Items: 1 today with an empty To, 2 last week, 3 this week, 4 last month, 5 this month, 0 no
  // range. Weeks run Monday to Sunday, so 12/8/2026 lies in 12/7–12/13 and 1/31/2026 in 1/26–2/1;
  // last month from 1/1/2027 is December 2026, and February 2028 ends on the 29th.
  const struct {
    int item;
    QDate today, from, to;
  } cases[] = {
      {1, tuesday, tuesday, {}},
      {2, tuesday, {2026, 11, 30}, {2026, 12, 6}},
      {3, tuesday, {2026, 12, 7}, {2026, 12, 13}},
      {4, tuesday, {2026, 11, 1}, {2026, 11, 30}},
      {5, tuesday, {2026, 12, 1}, {2026, 12, 31}},
      {3, sunday, {2026, 1, 26}, {2026, 2, 1}},
      {2, sunday, {2026, 1, 19}, {2026, 1, 25}},
      {4, newYear, {2026, 12, 1}, {2026, 12, 31}},
      {5, QDate(2028, 2, 10), {2028, 2, 1}, {2028, 2, 29}},
      {0, tuesday, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.item << " " << c.today.toString().toStdString());
    const StatisticRange r = RangeForChoice(c.item, c.today);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.to, c.to);
  }
}

TEST(StatisticRangeChoice, BillingPeriodsOfTheInterfacesDay) {
  const struct {
    int item;
    int billingDay;
    // Item 6 is the billing period holding today, 7 the one before; a period starts on the billing
    // day and ends the day before the next start. Day 31 is clamped to a short month's last day,
    // so 2/29/2028 starts a period ending 3/30, and the one before 3/5 runs 1/31–2/28. Day 1 gives
    // the calendar month, and item 5 ignores the billing day.
    QDate today, from, to;
  } cases[] = {
      {6, 15, {2026, 12, 8}, {2026, 11, 15}, {2026, 12, 14}},
      {7, 15, {2026, 12, 8}, {2026, 10, 15}, {2026, 11, 14}},
      {6, 15, {2027, 1, 1}, {2026, 12, 15}, {2027, 1, 14}},
      {6, 31, {2028, 2, 29}, {2028, 2, 29}, {2028, 3, 30}},
      {7, 31, {2028, 3, 5}, {2028, 1, 31}, {2028, 2, 28}},
      {6, 1, {2026, 12, 8}, {2026, 12, 1}, {2026, 12, 31}},   // the calendar month
      {5, 15, {2026, 12, 8}, {2026, 12, 1}, {2026, 12, 31}},  // "this month" stays the month
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.item << " day " << c.billingDay << " " << c.today.toString().toStdString());
    const StatisticRange r = RangeForChoice(c.item, c.today, c.billingDay);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.to, c.to);
  }
}

// The chart's bars for ranges of each length: a bar per calendar day up to
// 62 days (missing days empty), per month beyond.
TEST(StatisticBarsOfARange, OneBarPerDayUpTo62DaysThenPerMonth) {
  const auto day = [](int y, int m, int d, double r, double s = 0) {
    return DayRow{QDate(y, m, d), r, s};
  };
  // Rows of late 2026 and early 2027.
  const QList<DayRow> rows{day(2026, 11, 30, 7), day(2026, 12, 1, 1, 10), day(2026, 12, 13, 2),
                           day(2026, 12, 31, 3), day(2027, 1, 30, 4),     day(2027, 1, 31, 5)};
  // Each case gives the range, the rows, the bar count, whether bars are months, the end labels,
  // the leading received values and the dates the bars cover.
  const struct {
    const char* name;
    StatisticRange range;
    QList<DayRow> rows;
    qsizetype bars;
    bool monthly;
    QString firstLabel, lastLabel;
    QList<double> someReceived;  // the first bars' received bytes
    QDate first, last;
  } cases[] = {
      {"one day (today, To empty)",
       {{2026, 12, 13}, {}},
       rows,
       1,
       false,
       u"13"_s,
       u"13"_s,
       {2},
       {2026, 12, 13},
       {2026, 12, 13}},
      {"this month: 31 days, one row on most of them missing",
       {{2026, 12, 1}, {2026, 12, 31}},
       rows,
       31,
       false,
       u"1"_s,
       u"31"_s,
       {1, 0, 0},
       {2026, 12, 1},
       {2026, 12, 31}},
      {"62 days: still daily, across the year end",
       {{2026, 12, 1}, {2027, 1, 31}},
       rows,
       62,
       false,
       u"1"_s,
       u"31\u200b"_s,
       {1, 0},
       {2026, 12, 1},
       {2027, 1, 31}},
      {"63 days: per month",
       {{2026, 11, 30}, {2027, 1, 31}},
       rows,
       3,
       true,
       u"11/2026"_s,
       u"01/2027"_s,
       {7, 6, 9},
       {2026, 11, 30},
       {2027, 1, 31}},
      {"a year: twelve months",
       {{2026, 1, 1}, {2026, 12, 31}},
       rows,
       12,
       true,
       u"01/2026"_s,
       u"12/2026"_s,
       {0, 0},
       {2026, 1, 1},
       {2026, 12, 31}},
      {"no dates: the rows' own span",
       {},
       rows,
       3,
       true,
       u"11/2026"_s,
       u"01/2027"_s,
       {7, 6, 9},
       {2026, 11, 30},
       {2027, 1, 31}},
      {"no dates and no rows: no bars", {}, {}, 0, false, {}, {}, {}, {}, {}},
      {"From after To: no bars",
       {{2026, 12, 31}, {2026, 12, 1}},
       rows,
       0,
       false,
       {},
       {},
       {},
       {},
       {}},
  };
  // Monthly trace for 11/30–1/31 (63 days): November holds 7, December 1 + 2 + 3 = 6, January 4 +
  // 5 = 9; with no range the rows' own span gives the same bars.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StatisticBars bars = BarsForRange(c.rows, c.range);
    ASSERT_EQ(bars.labels.size(), c.bars);
    EXPECT_EQ(bars.received.size(), c.bars);
    EXPECT_EQ(bars.sent.size(), c.bars);
    EXPECT_EQ(bars.monthly, c.monthly);
    EXPECT_EQ(bars.first, c.first);
    EXPECT_EQ(bars.last, c.last);
    // With no bars, first and last are invalid dates, so the checks above already covered them.
    if (c.bars == 0) continue;
    EXPECT_EQ(bars.labels.front(), c.firstLabel);
    // The 62-day case holds two 31sts; the second label carries a zero-width space to stay
    // distinct, which the uniqueness check needs.
    EXPECT_EQ(bars.labels.back(), c.lastLabel);
    // Only the leading bars are compared; a day or month with no row shows as 0.
    EXPECT_EQ(bars.received.mid(0, c.someReceived.size()), c.someReceived);
    // Labels are unique (a category axis drops repeated ones).
    EXPECT_EQ(QSet<QString>(bars.labels.begin(), bars.labels.end()).size(), c.bars);
    // Rows outside the range are left out; inside, nothing is lost.
    double inRange = 0;
    // The rows within first..last must sum to exactly the drawn total, so no row is lost or
    // counted twice; the byte counts are small integers, so exact double comparison holds.
    for (const DayRow& r : c.rows)
      if (r.day >= bars.first && r.day <= bars.last) inRange += r.received;
    double drawn = 0;
    for (double v : bars.received) drawn += v;
    EXPECT_EQ(drawn, inRange);
  }
  // Sent bytes go to their own bars.
  EXPECT_EQ(BarsForRange(rows, {{2026, 12, 1}, {2026, 12, 1}}).sent, QList<double>{10});
}

TEST(StatisticRangeEdits, ParsesShortDatesOrRefuses) {
  const struct {
    const char* from;
    const char* to;
    bool ok;
    QDate expectFrom, expectTo;
  } cases[] = {
      {"", "", true, {}, {}},
      {"12/1/2026", "", true, {2026, 12, 1}, {2026, 12, 1}},
      {"12/1/2026", "12/31/2026", true, {2026, 12, 1}, {2026, 12, 31}},
      {"12/31/2026", "12/1/2026", true, {2026, 12, 31}, {2026, 12, 1}},
      {"", "12/1/2026", false, {}, {}},
      {"31.12.2026", "", false, {}, {}},
      {"12/1/2026", "13/40/2026", false, {}, {}},
      {"12/1/26", "", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " / " << c.to);
    StatisticRange r;
    // Both empty means no range; From alone makes a one-day range; To alone, another locale's
    // format, an impossible date or a two-digit year is refused. A reversed pair parses and stays
    // reversed.
    ASSERT_EQ(ParseStatisticRange(QString::fromUtf8(c.from), QString::fromUtf8(c.to), r, kUs),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.from, c.expectFrom);
    EXPECT_EQ(r.to, c.expectTo);
  }
}

class Statistics : public ::testing::Test {
 protected:
  // 1000 B/s down makes a day's possible download 86,400,000 bytes; an upload speed of 0 makes
  // every sent utilisation 0.00 %.
  Statistics() {
    input.today = QDate(2026, 12, 8);
    input.base = 1000;
    input.units = report_test::Units();
    input.locale = kUs;
    input.maxspeeddown = 1000;
    input.maxspeedup = 0;
  }
  // Today's unsaved figures go in as a row without a date.
  StatisticResult Build(QList<DayRow> rows, double todayReceived = 0, double todaySent = 0) {
    return BuildStatistics(StatisticTexts::Load(nullptr), input, std::move(rows),
                           DayRow{{}, todayReceived, todaySent});
  }
  StatisticInput input;
};

TEST_F(Statistics, RowsAndSummaryWithUtilisation) {
  // Today lies outside the range, so the 99 bytes passed for it don't appear; only the two stored
  // rows remain.
  input.range = {QDate(2026, 12, 1), QDate(2026, 12, 7)};  // today not in it
  const StatisticResult r =
      Build({{QDate(2026, 12, 1), 1000, 500}, {QDate(2026, 12, 2), 8640000, 1500}}, 99, 99);
  EXPECT_EQ(r.headers, (QStringList{u"StrDate"_s, u"StrReceived"_s, u"StrUtilizationReceived"_s,
                                    u"StrSent"_s, u"StrUtilizationSent"_s}));
  ASSERT_EQ(r.rows.size(), 2);
  // 8,640,000 / 86,400,000 = 10.00 %; each amount picks its own unit.
  EXPECT_EQ(r.rows[1],
            (QStringList{u"12/2/2026"_s, u"8.64 MB"_s, u"10.00%"_s, u"1.50 kB"_s, u"0.00%"_s}));
  // Averages over the 2 rows: (1,000 + 8,640,000) / 2 = 4.32 MB and 2,000 / 2 = 1000.00 B, which
  // stays in bytes since it does not exceed the base.
  ASSERT_EQ(r.summary.size(), 3);
  // Per day with data: (0.00 + 10.00) / 2; the first day's 0.0012 % counts as printed.
  EXPECT_EQ(r.summary[0],
            (QStringList{u"StrAverage"_s, u"4.32 MB"_s, u"5.00%"_s, u"1000.00 B"_s, u"0.00%"_s}));
  // Totals print '-' for utilisation; the up-and-down row adds 8,640,000 + 2,000 = 8.64 MB and
  // leaves the other cells empty.
  EXPECT_EQ(r.summary[1], (QStringList{u"StrTotal"_s, u"8.64 MB"_s, u"-"_s, u"2.00 kB"_s, u"-"_s}));
  EXPECT_EQ(r.summary[2],
            (QStringList{u"StrTotalUpDown"_s, u"8.64 MB"_s, QString(), QString(), QString()}));
}

TEST_F(Statistics, TodaysFiguresJoinTheRange) {
  const QDate today = input.today;
  struct Case {
    const char* name;
    StatisticRange range;
    QList<DayRow> stored;
    int rows;
    // Every case passes 3,000 bytes for today, and today's row shows exactly that, 3.00 kB, even
    // where 1,500 were stored for today. Today is appended after the stored rows when the range
    // reaches it or there is no range; a range ending yesterday leaves it out.
    QString lastDay, lastReceived;
  } cases[] = {
      // The stored row of today is replaced by stored + unsaved (what the record shows).
      {"stored row of today", {today, today}, {{today, 1500, 0}}, 1, u"12/8/2026"_s, u"3.00 kB"_s},
      {"no row of today in range",
       {today.addDays(-7), today},
       {{today.addDays(-1), 1000, 0}},
       2,
       u"12/8/2026"_s,
       u"3.00 kB"_s},
      {"no range at all", {}, {{today.addDays(-400), 1000, 0}}, 2, u"12/8/2026"_s, u"3.00 kB"_s},
      {"range before today",
       {today.addDays(-7), today.addDays(-1)},
       {{today.addDays(-1), 1000, 0}},
       1,
       u"12/7/2026"_s,
       u"1000.00 B"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.range = c.range;
    const StatisticResult r = Build(c.stored, 3000, 0);
    ASSERT_EQ(r.rows.size(), c.rows);
    EXPECT_EQ(r.rows.back()[0], c.lastDay);
    EXPECT_EQ(r.rows.back()[1], c.lastReceived);
    // r.days runs parallel to r.rows, one date per row.
    EXPECT_EQ(r.days.size(), c.rows);
  }
}

TEST_F(Statistics, AveragesOfTwoDaysWithoutUtilisation) {
  input.utilization = false;
  input.range = {QDate(2026, 1, 1), QDate(2026, 1, 31)};
  const StatisticResult r = Build({{QDate(2026, 1, 5), 1000, 10}, {QDate(2026, 1, 9), 3000, 30}});
  EXPECT_EQ(r.headers, (QStringList{u"StrDate"_s, u"StrReceived"_s, u"StrSent"_s}));
  // Averages divide by the 2 rows, not the range's 31 days: 4,000 / 2 = 2.00 kB, 40 / 2 = 20.00 B;
  // up plus down is 4,040 = 4.04 kB.
  EXPECT_EQ(r.summary, (QList<QStringList>{{u"StrAverage"_s, u"2.00 kB"_s, u"20.00 B"_s},
                                           {u"StrTotal"_s, u"4.00 kB"_s, u"40.00 B"_s},
                                           {u"StrTotalUpDown"_s, u"4.04 kB"_s, QString()}}));
}

TEST_F(Statistics, FromAfterToGivesNoRowsAndNoSummary) {
  // A reversed range shows nothing, not even today's 3,000 bytes.
  input.range = {QDate(2026, 12, 31), QDate(2026, 12, 1)};
  const StatisticResult r = Build({}, 3000, 0);
  EXPECT_TRUE(r.rows.isEmpty());
  EXPECT_TRUE(r.summary.isEmpty());
}

// The thread on a database: interface 0003 with two stored days.
class StatisticThread : public ::testing::Test {
 protected:
  StatisticThread() {
    // The table must be newly created in the fresh database.
    EXPECT_EQ(EnsureTrafficTable(db.conn, u"0003"_s), EnsureResult::Created);
    // The 11/30 row lies outside the December range the first test reads.
    db.conn.Execute(
        u"INSERT INTO 0003 VALUES ('2026-12-01', 1000, 10), "
        u"('2026-12-08', 2000, 20), ('2026-11-30', 7, 7)"_s);
    nic.SetIndex(u"00010003"_s);
    // The fixed clock puts the interface's today on 12/8/2026, matching input.today.
    nic.SetClock(&clock);
    // 500 received and 5 sent are the interface's unsaved totals.
    nic.SetTotal_Received(500);
    nic.SetTotal_Sent(5);
    input.today = QDate(2026, 12, 8);
    input.base = 1000;
    input.units = report_test::Units();
    input.locale = kUs;
    input.utilization = false;
  }
  StatisticResult Run() {
    TStatisticThread thread(db.conn, nic, StatisticTexts::Load(nullptr), input);
    // wait blocks until the thread finishes, so Result is read only after its work is done.
    thread.start();
    thread.wait();
    return thread.Result();
  }
  // Members are built in declaration order, so db, settings and clock exist before nic, which is
  // built from db.conn and settings.
  TempDatabase db;
  NicSettings settings{1000, false, u"_prefs"_s};
  FixedClock clock{At(2026, 12, 8)};
  TNic nic{db.conn, settings};
  StatisticInput input;
};

TEST_F(StatisticThread, ReadsTheRangeAndAddsTheUnsavedBytesToToday) {
  input.range = {QDate(2026, 12, 1), QDate(2026, 12, 31)};
  const StatisticResult r = Run();
  EXPECT_EQ(r.error, QString());
  ASSERT_EQ(r.rows.size(), 2);
  EXPECT_EQ(r.rows[0], (QStringList{u"12/1/2026"_s, u"1000.00 B"_s, u"10.00 B"_s}));
  // 12/8 shows 2,000 stored + 500 unsaved = 2.50 kB and 20 + 5 = 25.00 B; 12/1 has no unsaved
  // bytes and stays at 1000.00 B.
  EXPECT_EQ(r.rows[1], (QStringList{u"12/8/2026"_s, u"2.50 kB"_s, u"25.00 B"_s}));
}

TEST_F(StatisticThread, MissingTableShowsTheMessageAndStillToday) {
  db.conn.Execute(u"DROP TABLE 0003"_s);
  const StatisticResult r = Run();
  EXPECT_EQ(r.error,
            u"Error in TStatisticThread_Unit->TStatisticThread::Execute (122) - Error "
            u"creating TADOQuery Query!"_s);
  EXPECT_FALSE(r.errorDetail.isEmpty());
  // Without the table, today's row still comes from the interface's unsaved totals alone.
  ASSERT_EQ(r.rows.size(), 1);
  EXPECT_EQ(r.rows[0], (QStringList{u"12/8/2026"_s, u"500.00 B"_s, u"5.00 B"_s}));
}

}  // namespace
