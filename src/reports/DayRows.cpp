#include "reports/DayRows.h"

#include "base/DateTime.h"
#include "storage/Connection.h"

using namespace Qt::StringLiterals;

namespace {

QString JetDate(QDate d) { return d.toString(u"MM/dd/yyyy"_s); }

QString RowsSql(const QString& table, QDate from, QDate to) {
  if (from.isValid() && to.isValid()) {
    return u"SELECT * FROM "_s + table + u" WHERE datum >= #"_s + JetDate(from) +
           u"# AND datum <= #"_s + JetDate(to) + u"# ORDER BY datum"_s;
  }
  return u"SELECT * FROM "_s + table + u" ORDER BY datum"_s;
}

// Every value read through the query's field conversions: numbers in text,
// dates in other forms, and the errors of values that are neither.
QList<DayRow> ReadThroughQuery(Connection& db, const QString& sql) {
  Query q(db);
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

int ColumnIndex(const QStringList& names, const QString& name) {
  for (int i = 0; i < names.size(); ++i) {
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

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
QDate StoredDay(const jet::SqlValue& value) {
  const QString& text = value.text;
  if (value.type != jet::SqlValue::Type::Text || text.size() != 10 || text[4] != u'-' ||
      text[7] != u'-') {
    return {};
  }
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (year < 1 || month < 0 || day < 0) return {};
  return QDate(year, month, day);
}

// A stored number; false for text.
bool StoredNumber(const jet::SqlValue& value, double& out) {
  switch (value.type) {
    case jet::SqlValue::Type::Real:
      out = value.real;
      return true;
    case jet::SqlValue::Type::Integer:
      out = double(value.integer);
      return true;
    case jet::SqlValue::Type::Null:
      out = 0;
      return true;
    case jet::SqlValue::Type::Text:
      break;
  }
  return false;
}

}  // namespace

QList<DayRow> ReadDayRows(Connection& db, const QString& table, QDate from, QDate to) {
  const QString sql = RowsSql(table, from, to);
  const ResultSet result = db.Select(sql);
  const int datum = ColumnIndex(result.names, u"Datum"_s);
  const int received = ColumnIndex(result.names, u"received"_s);
  const int sent = ColumnIndex(result.names, u"send"_s);
  if (datum < 0 || received < 0 || sent < 0) return ReadThroughQuery(db, sql);
  // Days and numbers stored the way the program stores them are taken as they
  // are; a table holding anything else is read again through the conversions.
  QList<DayRow> rows;
  rows.reserve(result.rows.size());
  for (const QList<jet::SqlValue>& values : result.rows) {
    DayRow row;
    row.day = StoredDay(values[datum]);
    if (!row.day.isValid() || !StoredNumber(values[received], row.received) ||
        !StoredNumber(values[sent], row.sent)) {
      return ReadThroughQuery(db, sql);
    }
    rows.append(row);
  }
  return rows;
}
