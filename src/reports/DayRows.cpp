#include "reports/DayRows.h"

#include "base/DateTime.h"
#include "storage/Connection.h"

using namespace Qt::StringLiterals;

namespace {

QString JetDate(QDate d) { return d.toString(u"MM/dd/yyyy"_s); }

}  // namespace

QList<DayRow> ReadDayRows(Connection& db, const QString& table, QDate from, QDate to) {
  Query q(db);
  if (from.isValid() && to.isValid()) {
    q.SetSQL(u"SELECT * FROM "_s + table + u" WHERE datum >= #"_s + JetDate(from) +
             u"# AND datum <= #"_s + JetDate(to) + u"# ORDER BY datum"_s);
  } else {
    q.SetSQL(u"SELECT * FROM "_s + table + u" ORDER BY datum"_s);
  }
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
