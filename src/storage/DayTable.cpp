/*
 * Reads and writes a table of daily traffic totals with the columns Datum, received and send,
 * through a shared Connection. AddToDay adds one day's amounts using Jet date literals and
 * locale-formatted text. AddDays merges many days at once using ISO date text and bound
 * parameters. Reads come in several forms: the sums of one day, of a period or of a month, the
 * earliest day, typed rows for a date range, and all days. The static helpers check a table's
 * columns, create a traffic table and ensure its index on Datum.
 */
#include "storage/DayTable.h"

#include <QLocale>
#include <cmath>
#include <map>

#include "base/FloatFormat.h"
#include "storage/Connection.h"

using namespace Qt::StringLiterals;
using jet::SqlValue;

namespace {

// Jet date literal text, month first whatever the locale: "03/07/2024".
QString JetDate(QDate d) { return d.toString(u"MM/dd/yyyy"_s); }
// Builds the same month/day/year text as the QDate overload, from three separately formatted
// pieces of the TDateTime.
QString JetDate(TDateTime day) {
  return FormatDateTime(u"mm"_s, day) + u'/' + FormatDateTime(u"dd"_s, day) + u'/' +
         FormatDateTime(u"yyyy"_s, day);
}

// A stored byte count as the database prints it. An empty (NULL) value counts
// as 0: refusing it would make every later save of that day fail.
long double ParseStored(const QString& text, const QString& column) {
  // Only empty or whitespace-only text counts as 0; any other text must parse in the current
  // locale, or this throws DbError naming the column.
  if (text.trimmed().isEmpty()) return 0;
  long double value = 0;
  if (!TryStrToFloat(text, value, QLocale())) {
    throw DbError(u"Stored value '%1' in column %2 is not a number"_s.arg(text, column));
  }
  return value;
}

// Prints the shortest text that reads back as the same value in the current locale.
QString Number(long double value) { return FloatToStrShortest(value, QLocale()); }

// Converts stored text, integers or reals to a double and rejects values that do not convert,
// including infinite and NaN results; NULL counts as 0.
double AmountOf(const SqlValue& value, const QString& column, const QString& table) {
  if (value.type == SqlValue::Type::Null) return 0;
  SqlValue out;
  if (!jet::ConvertValue(value, jet::ColumnKind::Double, QLocale(), out) ||
      !std::isfinite(out.real)) {
    throw DbError(
        u"Table %1: the %2 value '%3' is no number"_s.arg(table, column, jet::SqlLiteral(value)));
  }
  return out.real;
}

TDateTime DayOf(const SqlValue& value, const QString& table) {
  TDateTime day = 0;
  // Only text is accepted as a day; integers, reals or NULL throw DbError naming the table.
  if (value.type != SqlValue::Type::Text || !jet::ParseIsoDate(value.text, day)) {
    throw DbError(
        u"Table %1 has a row without a valid day (%2)"_s.arg(table, jet::SqlLiteral(value)));
  }
  // Drops any time of day, so that "2024-03-07 18:00" and "2024-03-07" fall on the same map key in
  // AddDays.
  return std::floor(day);
}

int ColumnIndex(const QStringList& names, const QString& name) {
  for (int i = 0; i < names.size(); ++i) {
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// Returns -1 as soon as any of the `count` characters is not an ASCII digit; the callers check the
// text's length first, so the indexes stay in range.
int Digits(const QString& text, int at, int count) {
  int value = 0;
  for (int i = at; i < at + count; ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// A day as the table stores it ("yyyy-mm-dd"); invalid for any other text.
QDate StoredDay(const SqlValue& value) {
  const QString& text = value.text;
  // Only the exact form "yyyy-mm-dd" passes; a time suffix or any other length makes the value
  // invalid.
  if (value.type != SqlValue::Type::Text || text.size() != 10 || text[4] != u'-' ||
      text[7] != u'-') {
    return {};
  }
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  // Month and day are only checked for being digits here; out-of-range values such as "2024-13-01"
  // give an invalid QDate from the constructor.
  if (year < 1 || month < 0 || day < 0) return {};
  return QDate(year, month, day);
}

// A stored number; false for text.
bool StoredNumber(const SqlValue& value, double& out) {
  // Text returns false even when it holds a number, which sends Rows to the slower path through
  // Query's conversions.
  switch (value.type) {
    case SqlValue::Type::Real:
      out = value.real;
      return true;
    case SqlValue::Type::Integer:
      out = double(value.integer);
      return true;
    case SqlValue::Type::Null:
      out = 0;
      return true;
    case SqlValue::Type::Text:
      break;
  }
  return false;
}

// Rows per INSERT statement of AddDays.
constexpr qsizetype kRowsPerInsert = 256;

}  // namespace

// table_ keeps the plain name for error messages, while sql_ is the form used inside statements,
// quoted or not depending on `name`.
DayTable::DayTable(Connection& db, QString table, Name name)
    : db_(db),
      table_(std::move(table)),
      sql_(name == Name::Quoted ? jet::QuoteIdentifier(table_) : table_) {}

// Adds to a stored day's totals by reading them as text and writing the new sums back as text.
void DayTable::AddToDay(TDateTime day, std::uint64_t addReceived, std::uint64_t addSent) {
  const QString literal = u'#' + JetDate(day) + u'#';
  Query query(db_);
  query.SetSQL(u"SELECT * FROM "_s + sql_ + u" WHERE datum="_s + literal);
  query.Open();
  // A single row is updated in place; with several rows for the day, all are summed below and
  // replaced by one row carrying the new amounts.
  if (query.RecordCount() == 1) {
    const long double received = ParseStored(query.AsString(u"received"_s), u"received"_s) +
                                 static_cast<long double>(addReceived);
    const long double sent =
        ParseStored(query.AsString(u"send"_s), u"send"_s) + static_cast<long double>(addSent);
    query.SetSQL(u"UPDATE "_s + sql_ + u" SET received='"_s + Number(received) + u"', send='"_s +
                 Number(sent) + u"' WHERE datum="_s + literal);
    query.ExecSQL();
    return;
  }
  long double received = static_cast<long double>(addReceived);
  long double sent = static_cast<long double>(addSent);
  // Several rows for one day are summed, deleted and replaced by one row holding the total plus
  // the new amounts.
  if (query.RecordCount() > 1) {
    for (; !query.Eof(); query.Next()) {
      received += ParseStored(query.AsString(u"received"_s), u"received"_s);
      sent += ParseStored(query.AsString(u"send"_s), u"send"_s);
    }
    query.SetSQL(u"DELETE FROM "_s + sql_ + u" WHERE datum="_s + literal);
    query.ExecSQL();
  }
  // The totals are quoted so that the engine reads them in the user's locale,
  // like the date text; bare numbers would break where the decimal mark is ','.
  query.SetSQL(u"INSERT INTO "_s + sql_ + u" VALUES ('"_s + FormatDateTime(u"ddddd"_s, day) +
               u"', '"_s + Number(received) + u"', '"_s + Number(sent) + u"')"_s);
  query.ExecSQL();
}

// Expects `days` in ascending order of day: the read and the delete both cover only the front day
// to one day past the back day, so input days outside that range would not be merged with their
// stored rows.
void DayTable::AddDays(std::span<const DayAmount> days) {
  if (days.empty()) return;
  const Params range{{u"d"_s, SqlValue::Text(jet::IsoDateText(days.front().day))},
                     {u"next"_s, SqlValue::Text(jet::IsoDateText(days.back().day + 1))}};
  const ResultSet existing = db_.Select(
      u"SELECT Datum, received, send FROM "_s + sql_ + u" WHERE Datum >= :d AND Datum < :next"_s,
      range);
  // Keyed by whole days, so stored rows and input entries for the same day add up; e.g. 100 stored
  // for a day plus two inputs of 10 and 5 for it give one row of 115.
  std::map<TDateTime, std::pair<double, double>> sums;
  for (const auto& row : existing.rows) {
    // Every row in the range of a single day belongs to it, whatever its text.
    auto& sum = sums[days.size() == 1 ? days.front().day : DayOf(row[0], table_)];
    sum.first += AmountOf(row[1], u"received"_s, table_);
    sum.second += AmountOf(row[2], u"send"_s, table_);
  }
  for (const DayAmount& d : days) {
    auto& sum = sums[d.day];
    sum.first += d.received;
    sum.second += d.sent;
  }
  // Deletes exactly the range that was read, so no stored row is lost or counted twice when the
  // merged rows are inserted.
  db_.Execute(u"DELETE FROM "_s + sql_ + u" WHERE Datum >= :d AND Datum < :next"_s, range);
  QStringList values;
  Params params;
  int n = 0;
  // Sends the collected rows as one multi-row INSERT and starts a new batch; the counter `n` keeps
  // running, so parameter names stay unique across batches.
  const auto flush = [&] {
    if (values.isEmpty()) return;
    db_.Execute(
        u"INSERT INTO "_s + sql_ + u" (Datum, received, send) VALUES "_s + values.join(u", "_s),
        params);
    values.clear();
    params.clear();
  };
  // std::map iterates in ascending day order, so rows are inserted in date order.
  for (const auto& [day, sum] : sums) {
    const QString i = QString::number(n++);
    values.append(u"(:d"_s + i + u", :r"_s + i + u", :s"_s + i + u')');
    params.insert(u"d"_s + i, SqlValue::Text(jet::IsoDateText(day)));
    params.insert(u"r"_s + i, SqlValue::Real(sum.first));
    params.insert(u"s"_s + i, SqlValue::Real(sum.second));
    if (values.size() == kRowsPerInsert) flush();
  }
  flush();
}

// Sums every row of the exact day bound as a date; NULL amounts read as 0.
DayTable::Bytes DayTable::DaySums(TDateTime day) {
  // Both columns in one read.
  Query query(db_);
  query.SetSQL(u"SELECT datum, received, send FROM "_s + sql_ + u" WHERE datum = :datum"_s);
  query.BindDate(u"datum"_s, day);
  query.Open();
  Bytes bytes;
  for (; !query.Eof(); query.Next()) {
    bytes.received += query.AsFloat(u"received"_s);
    bytes.sent += query.AsFloat(u"send"_s);
  }
  return bytes;
}

// Both ends are inclusive Jet date literals; the sum does not depend on the ORDER BY.
long double DayTable::PeriodSum(Column column, TDateTime first, TDateTime last) {
  const QString name = column == Column::Received ? u"received"_s : u"send"_s;
  Query query(db_);
  query.SetSQL(u"SELECT datum, "_s + name + u" FROM "_s + sql_ + u" WHERE datum >= #"_s +
               JetDate(first) + u"# AND datum <= #"_s + JetDate(last) + u"# ORDER BY datum"_s);
  query.Open();
  long double sum = 0;
  for (; !query.Eof(); query.Next()) sum += query.AsFloat(name);
  return sum;
}

long double DayTable::MonthSum(Column column, int year, int month) {
  const TDateTime first = EncodeDate(year, month, 1);
  // The last day comes from QDate, e.g. February 2024 ends on day 29.
  return PeriodSum(column, first, EncodeDate(year, month, QDate(year, month, 1).daysInMonth()));
}

TDateTime DayTable::FirstDay() {
  // The earliest day, wherever its row lies in the table.
  Query query(db_);
  // The subquery finds the smallest datum, and the outer query returns its row.
  query.SetSQL(u"SELECT datum FROM "_s + sql_ + u" WHERE datum = (SELECT MIN(datum) FROM "_s +
               sql_ + u")"_s);
  query.Open();
  return query.Eof() ? 0 : query.AsDateTime(u"datum"_s);
}

QList<DayRow> DayTable::Rows(QDate from, QDate to) {
  QString sql = u"SELECT * FROM "_s + sql_;
  // A filter is applied only when both dates are valid; otherwise the whole table is returned.
  if (from.isValid() && to.isValid()) {
    sql += u" WHERE datum >= #"_s + JetDate(from) + u"# AND datum <= #"_s + JetDate(to) + u'#';
  }
  sql += u" ORDER BY datum"_s;
  const ResultSet result = db_.Select(sql);
  const int datum = ColumnIndex(result.names, u"Datum"_s);
  const int received = ColumnIndex(result.names, u"received"_s);
  const int sent = ColumnIndex(result.names, u"send"_s);
  // A missing column leaves no index for the fast path, so the whole result is read again through
  // Query.
  if (datum < 0 || received < 0 || sent < 0) return RowsThroughQuery(sql);
  // Days and numbers stored the way the program stores them are taken as they
  // are; a table holding anything else is read again through the conversions.
  QList<DayRow> rows;
  rows.reserve(result.rows.size());
  for (const QList<SqlValue>& values : result.rows) {
    DayRow row;
    row.day = StoredDay(values[datum]);
    // One value of another form makes the whole result go through RowsThroughQuery, so the
    // returned list never mixes both ways of reading.
    if (!row.day.isValid() || !StoredNumber(values[received], row.received) ||
        !StoredNumber(values[sent], row.sent)) {
      return RowsThroughQuery(sql);
    }
    rows.append(row);
  }
  return rows;
}

// Every value read through the query's field conversions: numbers in text,
// dates in other forms, and the errors of values that are neither.
QList<DayRow> DayTable::RowsThroughQuery(const QString& sql) {
  // Runs the same SQL again; Query's field reads convert text numbers and other date forms, and
  // throw DbError for values that are neither.
  Query q(db_);
  q.SetSQL(sql);
  q.Open();
  const int datum = q.FieldIndex(u"Datum"_s);
  const int received = q.FieldIndex(u"received"_s);
  const int sent = q.FieldIndex(u"send"_s);
  QList<DayRow> rows;
  rows.reserve(q.RecordCount());
  for (q.First(); !q.Eof(); q.Next()) {
    DayRow row;
    row.day = QDateFromDateTime(q.AsDateTime(datum));
    row.received = q.AsFloat(received);
    row.sent = q.AsFloat(sent);
    rows.append(row);
  }
  return rows;
}

std::vector<DayAmount> DayTable::AllDays() {
  const ResultSet r =
      db_.Select(u"SELECT Datum, received, send FROM "_s + sql_ + u" ORDER BY Datum"_s);
  std::vector<DayAmount> days;
  days.reserve(std::size_t(r.rows.size()));
  // DayOf throws for any row whose Datum is not a valid ISO day text, so one bad row fails the
  // whole call.
  for (const auto& row : r.rows) {
    days.push_back({DayOf(row[0], table_), AmountOf(row[1], u"received"_s, table_),
                    AmountOf(row[2], u"send"_s, table_)});
  }
  return days;
}

bool DayTable::HasDayColumns(Connection& db, const QString& name) {
  try {
    const ResultSet r =
        db.Select(u"SELECT * FROM "_s + jet::QuoteIdentifier(name) + u" WHERE 0 = 1"_s);
    QStringList names;
    for (const QString& n : r.names) names.append(n.toLower());
    // Needs exactly these three columns in this order, in any case; e.g. "DATUM, Received, send"
    // passes, while an extra column or another order does not.
    return names == QStringList{u"datum"_s, u"received"_s, u"send"_s};
  } catch (const DbError&) {
    return false;
  }
}

bool CreateTrafficTable(Connection& conn, const QString& name) {
  try {
    // The name goes into the statement unquoted; any DbError, such as an existing table of that
    // name, gives false.
    DoSQL(conn, u"CREATE TABLE "_s + name + u" (Datum DATE, received DOUBLE, send DOUBLE)"_s);
    return true;
  } catch (const DbError&) {
    return false;
  }
}

EnsureResult EnsureTrafficTable(Connection& conn, const QString& table) {
  const EnsureResult result =
      TableOpens(conn, table)
          ? EnsureResult::Existed
          : (CreateTrafficTable(conn, table) ? EnsureResult::Created : EnsureResult::Failed);
  // An existing table also gets the index when it lacks one; the index's own result does not
  // change the returned value.
  if (result != EnsureResult::Failed) EnsureDayIndex(conn, table);
  return result;
}

bool EnsureDayIndex(Connection& conn, const QString& table) {
  try {
    // The index name is the table name plus "_datum", e.g. "traffic_datum"; IF NOT EXISTS makes
    // repeated calls do nothing.
    conn.Execute(u"CREATE INDEX IF NOT EXISTS "_s + jet::QuoteIdentifier(table + u"_datum"_s) +
                 u" ON "_s + jet::QuoteIdentifier(table) + u" (Datum)"_s);
    return true;
  } catch (const DbError&) {
    return false;
  }
}
