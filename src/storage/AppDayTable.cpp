/*
 * Keeps per-application traffic in three tables of the shared database: application records, one
 * row per application and day, and a snapshot of totals not yet added to a day row. Every value is
 * stored as text, with byte counts as decimal integers and days as whole TDateTime numbers, so
 * reads parse them back and treat bad text as zero or skip the row. EnsureTables must have run
 * before the other methods. AddToDay and WriteUnsaved open their own transaction, which becomes a
 * savepoint inside a caller's.
 */
#include "storage/AppDayTable.h"

#include <QHash>
#include <cmath>
#include <map>

#include "storage/Connection.h"

using namespace Qt::Literals::StringLiterals;
using jet::SqlValue;

const QString AppDayTable::kAppsTable = u"quorvel_applications"_s;
const QString AppDayTable::kDaysTable = u"quorvel_appdays"_s;
const QString AppDayTable::kUnsavedTable = u"quorvel_appunsaved"_s;

namespace {

// Byte counts use 64 bits and days are whole TDateTime numbers; both are kept
// as decimal text, as the counter ledger keeps them.
SqlValue U64(std::uint64_t value) { return SqlValue::Text(QString::number(value)); }
// The fraction is dropped before formatting, so 45123.75 is stored as "45123"; 'f' with 0 decimals
// keeps large day numbers out of exponent form.
SqlValue Day(TDateTime day) { return SqlValue::Text(QString::number(std::floor(day), 'f', 0)); }

// Text that does not parse as an unsigned whole number, including empty text, reads as 0 instead
// of failing.
std::uint64_t ToU64(const SqlValue& value) {
  bool ok = false;
  const qulonglong v = value.WholeText().toULongLong(&ok);
  return ok ? v : 0;
}

// On failure `out` is left untouched, so callers keep their default. NaN and infinities count as
// failure.
bool ToDay(const SqlValue& value, TDateTime& out) {
  bool ok = false;
  const double v = value.WholeText().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  out = std::floor(v);
  return true;
}

}  // namespace

// The table list is read before the transaction starts. Each table is created only when absent;
// the index statement has IF NOT EXISTS and runs every time.
void AppDayTable::EnsureTables() {
  const QStringList tables = db_.ListTables();
  Connection::Transaction transaction(db_);
  if (!tables.contains(kAppsTable))
    db_.Execute(u"CREATE TABLE "_s + kAppsTable +
                u" (id CHAR(255), name CHAR(255), icon CHAR(255), firstseen CHAR(10))"_s);
  if (!tables.contains(kDaysTable)) {
    db_.Execute(u"CREATE TABLE "_s + kDaysTable +
                u" (day CHAR(10), app CHAR(255), received CHAR(20), sent CHAR(20))"_s);
  }
  db_.Execute(u"CREATE INDEX IF NOT EXISTS quorvel_appdays_day ON "_s + kDaysTable +
              u" (day, app)"_s);
  if (!tables.contains(kUnsavedTable))
    db_.Execute(u"CREATE TABLE "_s + kUnsavedTable +
                u" (day CHAR(10), app CHAR(255), received CHAR(20), sent CHAR(20))"_s);
  transaction.Commit();
}

void AppDayTable::AddToDay(const AppDayAmount& amount) {
  // An amount with no bytes in either direction makes no row.
  if (amount.received == 0 && amount.sent == 0) return;
  const Params key{{u"day"_s, Day(amount.day)}, {u"app"_s, SqlValue::Text(amount.app)}};
  Connection::Transaction transaction(db_);
  const ResultSet have = db_.Select(
      u"SELECT received, sent FROM "_s + kDaysTable + u" WHERE day = :day AND app = :app"_s, key);
  std::uint64_t received = amount.received, sent = amount.sent;
  for (const auto& row : have.rows) {  // several rows of one day are merged into one
    received += ToU64(row[0]);
    sent += ToU64(row[1]);
  }
  // Read, delete and insert share one transaction, so the day keeps one row per application.
  // Stored rows (10, 5) and (3, 0) plus an amount of (2, 1) leave a single row (15, 6).
  if (!have.rows.isEmpty())
    db_.Execute(u"DELETE FROM "_s + kDaysTable + u" WHERE day = :day AND app = :app"_s, key);
  Params params = key;
  params.insert(u"received"_s, U64(received));
  params.insert(u"sent"_s, U64(sent));
  db_.Execute(u"INSERT INTO "_s + kDaysTable +
                  u" (day, app, received, sent) VALUES (:day, :app, :received, :sent)"_s,
              params);
  transaction.Commit();
}

std::vector<AppDayAmount> AppDayTable::PeriodSums(TDateTime first, TDateTime last) {
  // Days are stored as whole numbers in text; compared as numbers.
  const ResultSet rows = db_.Select(u"SELECT day, app, received, sent FROM "_s + kDaysTable);
  // Keyed by application id, so the result is ordered by id, with one entry for each application
  // that has a row in the range.
  std::map<QString, AppDayAmount> sums;
  // Both bounds are floored and inclusive: first 45000.6 and last 45002.2 take days 45000 through
  // 45002. Rows whose day text is not a number are skipped.
  const TDateTime from = std::floor(first), to = std::floor(last);
  for (const auto& row : rows.rows) {
    TDateTime day = 0;
    if (!ToDay(row[0], day) || day < from || day > to) continue;
    AppDayAmount& sum = sums[row[1].WholeText()];
    sum.app = row[1].WholeText();
    // Each sum carries the period's first day, not the day of any row.
    sum.day = from;
    sum.received += ToU64(row[2]);
    sum.sent += ToU64(row[3]);
  }
  std::vector<AppDayAmount> out;
  out.reserve(sums.size());
  for (auto& [app, sum] : sums) out.push_back(sum);
  return out;
}

// No transaction of its own. firstSeen is written only on insert, and an unchanged name and icon
// write nothing.
void AppDayTable::RememberApp(const AppRecord& app) {
  const Params key{{u"id"_s, SqlValue::Text(app.id)}};
  const ResultSet have =
      db_.Select(u"SELECT name, icon FROM "_s + kAppsTable + u" WHERE id = :id"_s, key);
  Params params = key;
  params.insert(u"name"_s, SqlValue::Text(app.name));
  params.insert(u"icon"_s, SqlValue::Text(app.icon));
  if (have.rows.isEmpty()) {
    params.insert(u"firstseen"_s, Day(app.firstSeen));
    db_.Execute(u"INSERT INTO "_s + kAppsTable +
                    u" (id, name, icon, firstseen) VALUES (:id, :name, :icon, :firstseen)"_s,
                params);
  } else if (have.rows[0][0].WholeText() != app.name || have.rows[0][1].WholeText() != app.icon) {
    db_.Execute(u"UPDATE "_s + kAppsTable + u" SET name = :name, icon = :icon WHERE id = :id"_s,
                params);
  }
}

std::vector<AppRecord> AppDayTable::Apps() {
  const ResultSet rows = db_.Select(u"SELECT id, name, icon, firstseen FROM "_s + kAppsTable);
  std::vector<AppRecord> out;
  for (const auto& row : rows.rows) {
    AppRecord app{row[0].WholeText(), row[1].WholeText(), row[2].WholeText(), 0};
    // A firstseen that does not parse stays 0.
    ToDay(row[3], app.firstSeen);
    out.push_back(app);
  }
  return out;
}

void AppDayTable::WriteUnsaved(const std::vector<AppDayAmount>& unsaved) {
  // The delete and all inserts share one transaction, so a failure leaves the old snapshot in
  // place. An empty vector just clears the table.
  Connection::Transaction transaction(db_);
  db_.Execute(u"DELETE FROM "_s + kUnsavedTable);
  for (const AppDayAmount& a : unsaved) {
    db_.Execute(u"INSERT INTO "_s + kUnsavedTable +
                    u" (day, app, received, sent) VALUES (:day, :app, :received, :sent)"_s,
                Params{{u"day"_s, Day(a.day)},
                       {u"app"_s, SqlValue::Text(a.app)},
                       {u"received"_s, U64(a.received)},
                       {u"sent"_s, U64(a.sent)}});
  }
  transaction.Commit();
}

std::vector<AppDayAmount> AppDayTable::Unsaved() {
  const ResultSet rows = db_.Select(u"SELECT day, app, received, sent FROM "_s + kUnsavedTable);
  std::vector<AppDayAmount> out;
  for (const auto& row : rows.rows) {
    AppDayAmount a;
    // Rows with an unreadable day or an empty application id are dropped; unreadable byte counts
    // become 0.
    if (!ToDay(row[0], a.day) || row[1].WholeText().isEmpty()) continue;
    a.app = row[1].WholeText();
    a.received = ToU64(row[2]);
    a.sent = ToU64(row[3]);
    out.push_back(a);
  }
  return out;
}
