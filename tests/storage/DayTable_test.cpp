// The day rows of a traffic table: added to, summed and read, whatever form
// the values were stored in.

#include "storage/DayTable.h"

#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "support/StoreTestSupport.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

class DayTableTest : public ::testing::Test {
 protected:
  DayTableTest() { EnsureTrafficTable(db.conn, u"0003"_s); }
  // Values written as SQL literals, past the program's own conversions.
  void Insert(const char* values) {
    // Goes through the file path, not db.conn, so values land exactly as written and bypass
    // DayTable's own conversions.
    RawExec(db.Path(), ("INSERT INTO \"0003\" VALUES " + std::string(values)).c_str());
  }
  // Rows as text, ordered by day and then by insertion, which gives the merge cases a fixed
  // expected order.
  QStringList Stored() { return RawRows(db.conn, u"SELECT * FROM 0003 ORDER BY Datum, rowid"_s); }

  // Declared before db and table, so the German locale is set before both are built; this is why
  // '12,5' and '3,5' read as decimals.
  LocaleScope locale{kGerman};
  TempDatabase db;
  DayTable table{db.conn, u"0003"_s};
};

TEST_F(DayTableTest, ReadsEveryStoredFormInDateOrder) {
  // The day as its date number; int() drops any fraction, leaving a whole day.
  const double dayNumber = DateFromQDate(QDate(2026, 11, 4));
  struct Case {
    const char* name;
    std::string values;
    DayRow row;
  } cases[] = {
      {"as the program stores them",
       "('2026-11-02', 1000.0, 10.5)",
       {QDate(2026, 11, 2), 1000, 10.5}},
      {"whole numbers and NULL", "('2026-11-03', 2000, NULL)", {QDate(2026, 11, 3), 2000, 0}},
      {"day as a number",
       "(" + std::to_string(int(dayNumber)) + ", 1, 2)",
       {QDate(2026, 11, 4), 1, 2}},
      {"day with a time of day", "('2026-11-05 10:30:00', 3, 4)", {QDate(2026, 11, 5), 3, 4}},
      {"numbers as text in the user's locale",
       "('2026-11-06', '12,5', '7')",
       {QDate(2026, 11, 6), 12.5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.conn.Execute(u"DELETE FROM 0003"_s);
    // A fixed first row plus the case's row: Rows() must give exactly two, so a case row that gets
    // skipped fails the size check.
    Insert("('2026-11-01', 5, 6)");
    Insert(c.values.c_str());
    const QList<DayRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), 2);
    // Numbers sort before text in the table's order.
    const DayRow& read = rows[0].day == QDate(2026, 11, 1) ? rows[1] : rows[0];
    EXPECT_EQ(read, c.row);
  }
}

TEST_F(DayTableTest, ReadsTheRangeBothDaysIncluded) {
  Insert("('2026-11-01', 1, 0), ('2026-11-02', 2, 0), ('2026-11-03', 3, 0), ('2026-11-04', 4, 0)");
  // Both bounds count: days 2 and 3 come back, days 1 and 4 do not, while Rows() without bounds
  // still sees all four.
  const QList<DayRow> rows = table.Rows(QDate(2026, 11, 2), QDate(2026, 11, 3));
  EXPECT_EQ(rows, (QList<DayRow>{{QDate(2026, 11, 2), 2, 0}, {QDate(2026, 11, 3), 3, 0}}));
  EXPECT_EQ(table.Rows().size(), 4);
}

TEST_F(DayTableTest, ValuesThatAreNoNumberOrDateAndMissingTablesAreErrors) {
  Insert("('2026-11-01', 'lots', 0)");
  // 'lots' is no number, so reading throws instead of giving 0; an unreadable day does the same
  // below.
  EXPECT_THROW(table.Rows(), DbError);
  db.conn.Execute(u"DELETE FROM 0003"_s);
  Insert("('someday', 1, 0)");
  EXPECT_THROW(table.Rows(), DbError);
  EXPECT_THROW(DayTable(db.conn, u"0009"_s).Rows(), DbError);
}

// Adding to a day makes its row, adds to it, and merges several rows of the
// day into one; a NULL amount counts as 0.
TEST_F(DayTableTest, AddToDayMakesAddsAndMergesTheDaysRow) {
  struct Case {
    const char* name;
    const char* before;  // rows already stored, or null
    QStringList after;
  } cases[] = {
      {"no row yet", nullptr, {u"2024-03-03|1200|300"_s}},
      {"one row", "('2024-03-03', 800, 700)", {u"2024-03-03|2000|1000"_s}},
      {"a NULL amount", "('2024-03-03', NULL, 5)", {u"2024-03-03|1200|305"_s}},
      {"several rows of the day",
       "('2024-03-03', 1, 2), ('2024-03-03', 10, 20), ('2024-03-04', 7, 7)",
       {u"2024-03-03|1211|322"_s, u"2024-03-04|7|7"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.conn.Execute(u"DELETE FROM 0003"_s);
    // With no rows before, AddToDay must create the day's row.
    if (c.before) Insert(c.before);
    // The same add in each case. With several rows, 1+10+1200 = 1211 received and 2+20+300 = 322
    // sent end up in one row, and day 4 stays as it was.
    table.AddToDay(EncodeDate(2024, 3, 3), 1200, 300);
    EXPECT_EQ(Stored(), c.after);
  }
  EXPECT_THROW(DayTable(db.conn, u"0009"_s).AddToDay(EncodeDate(2024, 3, 3), 1, 1), DbError);
}

TEST_F(DayTableTest, AddDaysSumsWithTheStoredDaysOneRowEach) {
  Insert("('2024-03-01', 1, 1), ('2024-03-02', 2, 2), ('2024-03-02', 3, 3), ('2024-03-09', 9, 9)");
  const std::vector<DayAmount> days{{EncodeDate(2024, 3, 2), 10, 20},
                                    {EncodeDate(2024, 3, 4), 4, 4}};
  // The two day-2 rows (2,2) and (3,3) plus (10,20) merge into 15|25, the missing day 4 is created
  // as 4|4, and days 1 and 9 stay.
  DayTable(db.conn, u"0003"_s, DayTable::Name::Quoted).AddDays(days);
  EXPECT_EQ(Stored(), (QStringList{u"2024-03-01|1|1"_s, u"2024-03-02|15|25"_s, u"2024-03-04|4|4"_s,
                                   u"2024-03-09|9|9"_s}));
  // A day's own range holds only that day, whatever the text of its rows.
  Insert("('2024-03-04 08:00', 1, 1)");
  // The timed row 1|1 and the stored 4|4 both fall in day 4, so adding 5|5 leaves one row of
  // 10|10.
  DayTable(db.conn, u"0003"_s).AddDays(std::vector<DayAmount>{{EncodeDate(2024, 3, 4), 5, 5}});
  EXPECT_EQ(Stored().filter(u"2024-03-04"_s), QStringList{u"2024-03-04|10|10"_s});
}

TEST_F(DayTableTest, SumsOverADayAMonthAndAPeriod) {
  using Column = DayTable::Column;
  // Empty table: nothing stored, no error.
  EXPECT_EQ(table.DaySums(EncodeDate(2024, 3, 3)).received, 0);
  EXPECT_EQ(table.MonthSum(Column::Sent, 2024, 3), 0);
  EXPECT_EQ(table.FirstDay(), 0);

  // The last day of the month before and the first of the next stay out.
  Insert(
      "('2024-03-03', 100, 1), ('2024-02-29', 1000, 1000), ('2024-03-01', 10, 2), "
      "('2024-03-03', 5, 5), ('2024-03-31', 1, 3), ('2024-04-01', 1000, 1000)");
  // Day 3 has two rows: 100+5 received and 1+5 sent.
  const DayTable::Bytes day = table.DaySums(EncodeDate(2024, 3, 3));
  EXPECT_EQ(day.received, 105);
  EXPECT_EQ(day.sent, 6);
  EXPECT_EQ(table.DaySums(EncodeDate(2024, 3, 2)).sent, 0);
  // 10+100+5+1 = 116 received and 2+1+5+3 = 11 sent; the leap day and the first of April, 1000
  // each, stay out.
  EXPECT_EQ(table.MonthSum(Column::Received, 2024, 3), 116);
  EXPECT_EQ(table.MonthSum(Column::Sent, 2024, 3), 11);
  EXPECT_EQ(table.MonthSum(Column::Sent, 2024, 2), 1000);  // a leap year's February
  // Both ends count: 1000 from the leap day plus 10 from the day after.
  EXPECT_EQ(table.PeriodSum(Column::Received, EncodeDate(2024, 2, 29), EncodeDate(2024, 3, 1)),
            1010);
  EXPECT_EQ(table.FirstDay(), EncodeDate(2024, 2, 29));  // wherever its row lies

  DayTable missing(db.conn, u"0009"_s);
  EXPECT_THROW(missing.DaySums(EncodeDate(2024, 3, 3)), DbError);
  EXPECT_THROW(missing.MonthSum(Column::Received, 2024, 3), DbError);
  EXPECT_THROW(missing.FirstDay(), DbError);
}

TEST_F(DayTableTest, TellsTrafficTablesByTheirColumns) {
  db.conn.Execute(u"CREATE TABLE other (Datum DATE, received DOUBLE)"_s);
  // HasDayColumns answers false, without throwing, for a table missing a day column and for one
  // that does not exist.
  EXPECT_TRUE(DayTable::HasDayColumns(db.conn, u"0003"_s));
  EXPECT_FALSE(DayTable::HasDayColumns(db.conn, u"other"_s));
  EXPECT_FALSE(DayTable::HasDayColumns(db.conn, u"0009"_s));
  // Reading days from a table without the day columns throws.
  EXPECT_THROW(DayTable(db.conn, u"other"_s, DayTable::Name::Quoted).AllDays(), DbError);
  Insert("('2024-03-02', 2, '3,5'), ('2024-03-01', NULL, 1)");
  const std::vector<DayAmount> days =
      DayTable(db.conn, u"0003"_s, DayTable::Name::Quoted).AllDays();
  // AllDays gives days in date order although day 2 was inserted first; NULL reads as 0 and '3,5'
  // as 3.5.
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, EncodeDate(2024, 3, 1));
  EXPECT_EQ(days[0].received, 0);
  EXPECT_EQ(days[1].sent, 3.5);
}

}  // namespace
