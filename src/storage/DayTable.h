#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "base/DateTime.h"
#include "storage/SQLFunctions.h"
#include "storage/TabFile.h"

class Connection;

// One stored day of an interface's traffic table.
struct DayRow {
  QDate day;
  double received = 0;
  double sent = 0;
  bool operator==(const DayRow&) const = default;
};

// An interface's traffic table: one row per day (Datum) with the bytes
// received and sent (the columns received and send). Every statement on these
// columns is written here; counting, statistics, reports, the query server and
// the table maintenance all read and write the rows through this class.
//
// A DayTable is a light view of one table on a connection (both outlive it).
// Read and write failures throw DbError; a missing table is one.
class DayTable {
 public:
  // How the name goes into the SQL: as it stands (the program's own table
  // names), or quoted (names a user typed on the database page).
  enum class Name { AsIs, Quoted };
  DayTable(Connection& db, QString table, Name name = Name::AsIs);

  // The two figures of a stored day or period.
  struct Bytes {
    long double received = 0, sent = 0;
  };
  enum class Column { Received, Sent };

  // Adds the amounts to the day's row, or makes the row when there is none.
  // Several rows of one day (written by hand or by an older program) are
  // merged into one. Runs in the caller's transaction, if any.
  void AddToDay(TDateTime day, std::uint64_t received, std::uint64_t sent);
  // Adds days into the table in one pass: the table's rows of the days from
  // the first to the last of `days` are summed with them and replaced by one
  // row per day. `days` is in day order, one entry per whole day.
  void AddDays(std::span<const DayAmount> days);

  // The stored bytes of one day, all its rows together.
  Bytes DaySums(TDateTime day);
  // One column summed over the days from `first` to `last`, both included.
  long double PeriodSum(Column column, TDateTime first, TDateTime last);
  // The same over a calendar month.
  long double MonthSum(Column column, int year, int month);
  // The earliest stored day (with its time of day, if one was stored); 0 for
  // an empty table.
  TDateTime FirstDay();
  // The rows in date order, all of them or those from `from` to `to` (both
  // days included) when both are valid.
  QList<DayRow> Rows(QDate from = {}, QDate to = {});
  // Every row with whole days and finite amounts, in date order; DbError names
  // the first row that has neither.
  std::vector<DayAmount> AllDays();

  // Whether `name` is a table with exactly the traffic columns (in any case).
  static bool HasDayColumns(Connection& db, const QString& name);

 private:
  QList<DayRow> RowsThroughQuery(const QString& sql);

  Connection& db_;
  QString table_;  // as given, for messages
  QString sql_;    // as it goes into statements
};

// Creates an interface's traffic table; false when the statement fails. The
// caller gives the name as it goes into the statement.
bool CreateTrafficTable(Connection& conn, const QString& name);
// Makes sure an interface's traffic table exists; an existing or new table
// also gets its day index.
EnsureResult EnsureTrafficTable(Connection& conn, const QString& table);
// An index on the day column, so that a day's row is found without reading the
// whole table (the query server and the statistics ask for single days).
// False when it cannot be made; the table works without it, only slower.
bool EnsureDayIndex(Connection& conn, const QString& table);
