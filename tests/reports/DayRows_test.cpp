// Day rows read from traffic tables, whatever form the values were stored in.

#include "reports/DayRows.h"

#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "storage/SQLFunctions.h"
#include "support/StoreTestSupport.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// The constructor creates table "0003" in a fresh temporary database. The locale is declared
// before db, so it is already German when the database opens, and '12,5' in text form must then
// parse as 12.5.
class DayRowsTest : public ::testing::Test {
 protected:
  DayRowsTest() { EnsureTrafficTable(db.conn, u"0003"_s); }
  // Values written as SQL literals, past the program's own conversions.
  void Insert(const char* values) {
    // Runs on its own connection opened from the file path. The SQL literal reaches the table
    // exactly as written, including NULL, integers and text numbers.
    RawExec(db.Path(), ("INSERT INTO \"0003\" VALUES " + std::string(values)).c_str());
  }
  LocaleScope locale{kGerman};
  TempDatabase db;
};

TEST_F(DayRowsTest, ReadsEveryStoredFormInDateOrder) {
  // The calendar day as the program's day number, truncated to int so the row stores a whole
  // number instead of a date string.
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
  // Each case empties the table and stores a fixed 1 November row plus the case's row, so exactly
  // two rows come back. The row under test is picked by excluding 1 November, because numeric and
  // text days sort differently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.conn.Execute(u"DELETE FROM 0003"_s);
    Insert("('2026-11-01', 5, 6)");
    Insert(c.values.c_str());
    const QList<DayRow> rows = ReadDayRows(db.conn, u"0003"_s);
    ASSERT_EQ(rows.size(), 2);
    // Numbers sort before text in the table's order.
    const DayRow& read = rows[0].day == QDate(2026, 11, 1) ? rows[1] : rows[0];
    EXPECT_EQ(read, c.row);
  }
}

// Both bounds are inclusive: days 2 and 3 of the four come back. Without bounds all four are read.
TEST_F(DayRowsTest, ReadsTheRangeBothDaysIncluded) {
  Insert("('2026-11-01', 1, 0), ('2026-11-02', 2, 0), ('2026-11-03', 3, 0), ('2026-11-04', 4, 0)");
  const QList<DayRow> rows =
      ReadDayRows(db.conn, u"0003"_s, QDate(2026, 11, 2), QDate(2026, 11, 3));
  EXPECT_EQ(rows, (QList<DayRow>{{QDate(2026, 11, 2), 2, 0}, {QDate(2026, 11, 3), 3, 0}}));
  EXPECT_EQ(ReadDayRows(db.conn, u"0003"_s).size(), 4);
}

// Text that is no number ('lots'), a day that is no date ('someday') and a table that does not
// exist ("0009") each throw DbError rather than yielding a row.
TEST_F(DayRowsTest, ValuesThatAreNoNumberOrDateAndMissingTablesAreErrors) {
  Insert("('2026-11-01', 'lots', 0)");
  EXPECT_THROW(ReadDayRows(db.conn, u"0003"_s), DbError);
  db.conn.Execute(u"DELETE FROM 0003"_s);
  Insert("('someday', 1, 0)");
  EXPECT_THROW(ReadDayRows(db.conn, u"0003"_s), DbError);
  EXPECT_THROW(ReadDayRows(db.conn, u"0009"_s), DbError);
}

}  // namespace
