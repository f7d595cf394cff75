/*
 * Keeps the counter ledger in two tables of the shared connection: one row per counted link,
 * holding its last raw counter readings, the boot and identity they were read under, the day, and
 * its unsaved totals; and a list of pending day amounts. EnsureTables creates both tables and adds
 * columns a stored table lacks. Load reads them back and skips rows it cannot parse. Snapshot
 * rewrites only what differs from the stored rows, inside one transaction that an optional
 * companion joins. Every 64-bit number is stored as decimal text; ReadBootId and
 * ReadSecondsSinceBoot read the boot id and uptime that the first-reading decision compares
 * against.
 */
#include "traffic/CounterLedger.h"

#include <QFile>
#include <QHash>
#include <cmath>
#include <utility>

#include "storage/Connection.h"

using namespace Qt::Literals::StringLiterals;

const QString CounterLedger::kCountersTable = u"quorvel_counters"_s;
const QString CounterLedger::kPendingTable = u"quorvel_pending"_s;

namespace {

// Counters and totals use all 64 bits, beyond SQLite's signed integers: they
// are kept as decimal text.
jet::SqlValue U64(std::uint64_t value) { return jet::SqlValue::Text(QString::number(value)); }

// Fails on anything that is not an unsigned decimal within 64 bits, such as "-1" or an empty text,
// and leaves `out` unchanged then.
bool ToU64(const QString& text, std::uint64_t& out) {
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok);
  if (!ok) return false;
  out = v;
  return true;
}

// Floors and prints without decimals, so 45123.75 is stored as "45123"; pending days are later
// matched as text, so one day must always produce the same text.
jet::SqlValue Day(TDateTime day) {
  return jet::SqlValue::Text(QString::number(std::floor(day), 'f', 0));
}

// Accepts any finite number and floors it: "45123.9" reads as day 45123.
bool ToDay(const QString& text, TDateTime& out) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  out = std::floor(v);
  return true;
}

// The keys match the :tablename, :day, :received and :sent placeholders of RemovePending and of
// the inserts in WriteChangedPending.
Params PendingParams(const PendingDay& p) {
  return Params{{u"tablename"_s, jet::SqlValue::Text(p.table)},
                {u"day"_s, Day(p.day)},
                {u"received"_s, U64(p.received)},
                {u"sent"_s, U64(p.sent)}};
}

QString Text(const jet::SqlValue& value) { return value.WholeText(); }

// The columns of a ledger row after its table name, in the order they are
// selected and bound.
const QStringList& RowColumns() {
  // WriteChangedRows selects rowid and tablename before these, so column c of this list sits at
  // index c + 2 of each stored row.
  static const QStringList columns{
      u"ifindex"_s,      u"ifname"_s,   u"mac"_s,           u"bootid"_s,    u"day"_s,
      u"lastreceived"_s, u"lastsent"_s, u"totalreceived"_s, u"totalsent"_s, u"readat"_s};
  return columns;
}

// Columns later versions added to the counters table, with their types.
const std::pair<const char16_t*, const char16_t*> kAddedColumns[] = {
    {u"ifname", u"CHAR(16)"},
    {u"readat", u"CHAR(30)"},
};

// Two values read back alike: both NULL, or both the same text.
bool SameValue(const jet::SqlValue& a, const jet::SqlValue& b) {
  // The type check keeps NULL apart from an empty text.
  const bool aNull = a.type == jet::SqlValue::Type::Null;
  const bool bNull = b.type == jet::SqlValue::Type::Null;
  return aNull == bNull && a.WholeText() == b.WholeText();
}

// A pending amount as one comparable text.
QString PendingKey(const QString& table, const QString& day, const QString& received,
                   const QString& sent) {
  // The unit separator keeps fields apart, so "ab" + "c" and "a" + "bc" give different keys.
  return table + u'\x1f' + day + u'\x1f' + received + u'\x1f' + sent;
}

}  // namespace

// The table list is read before the transaction opens; any DbError returns false and Commit is
// never reached.
bool CounterLedger::EnsureTables() {
  try {
    const QStringList tables = db_.ListTables();
    Connection::Transaction transaction(db_);
    if (!tables.contains(kCountersTable)) {
      db_.Execute(u"CREATE TABLE "_s + kCountersTable +
                  u" (tablename CHAR(16), ifindex CHAR(10), mac CHAR(17), bootid CHAR(64), "
                  u"day CHAR(10), lastreceived CHAR(20), lastsent CHAR(20), "
                  u"totalreceived CHAR(20), totalsent CHAR(20))"_s);
    }
    QStringList have;
    for (const auto& column : db_.Select(u"PRAGMA table_info("_s + kCountersTable + u')').rows)
      have << column.value(1).WholeText();
    for (const auto& [column, type] : kAddedColumns) {
      const QString name = QString::fromUtf16(column);
      // Compared without regard to case, because SQLite column names are case-insensitive.
      if (!have.contains(name, Qt::CaseInsensitive))
        db_.Execute(u"ALTER TABLE "_s + kCountersTable + u" ADD COLUMN "_s + name + u' ' +
                    QString::fromUtf16(type));
    }
    if (!tables.contains(kPendingTable)) {
      db_.Execute(u"CREATE TABLE "_s + kPendingTable +
                  u" (tablename CHAR(16), day CHAR(10), received CHAR(20), sent CHAR(20))"_s);
    }
    transaction.Commit();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

bool CounterLedger::Load(std::vector<LedgerRow>& rows, std::vector<PendingDay>& pending) {
  rows.clear();
  pending.clear();
  try {
    const ResultSet counters = db_.Select(
        u"SELECT tablename, ifindex, mac, bootid, day, lastreceived, lastsent, totalreceived, "
        u"totalsent, ifname, readat FROM "_s +
        kCountersTable);
    for (const auto& r : counters.rows) {
      LedgerRow row;
      row.table = Text(r[0]);
      std::uint64_t index = 0;
      // A row is dropped when its table name is empty, its index is not an unsigned 32-bit number,
      // or its day or totals do not parse.
      if (row.table.isEmpty() || !ToU64(Text(r[1]), index) || index > 0xFFFFFFFFULL ||
          !ToDay(Text(r[4]), row.day) || !ToU64(Text(r[7]), row.totalReceived) ||
          !ToU64(Text(r[8]), row.totalSent))
        continue;  // a row nobody could have written: left out
      row.ifIndex = static_cast<std::uint32_t>(index);
      row.mac = Text(r[2]);
      row.bootId = Text(r[3]);
      // Missing or NULL last readings do not drop the row; they only clear hasReadings, and both
      // readings must parse for it to be set.
      row.hasReadings = ToU64(Text(r[5]), row.lastReceived) && ToU64(Text(r[6]), row.lastSent);
      row.name = Text(r[9]);
      // Stays invalid when readat is NULL or unreadable; CatchUp then finds no time bound from the
      // reading time.
      row.readAt = QDateTime::fromString(Text(r[10]), Qt::ISODateWithMs);
      rows.push_back(row);
    }
    const ResultSet days =
        db_.Select(u"SELECT tablename, day, received, sent FROM "_s + kPendingTable);
    for (const auto& r : days.rows) {
      PendingDay p;
      p.table = Text(r[0]);
      if (p.table.isEmpty() || !ToDay(Text(r[1]), p.day) || !ToU64(Text(r[2]), p.received) ||
          !ToU64(Text(r[3]), p.sent))
        continue;
      pending.push_back(p);
    }
    return true;
  } catch (const DbError&) {
    return false;
  }
}

// Builds the full row that InsertRow and the update in WriteChangedRows bind. The readings and
// readat are NULL for a link without readings, and readat is also NULL without a clock. The long
// double readings are truncated to 64-bit integers. Dial-up links store an empty name.
Params CounterLedger::RowParams(const TNic& nic, TDateTime day, std::uint64_t totalReceived,
                                std::uint64_t totalSent) const {
  long double sent = 0, received = 0;
  nic.GetOldValues(sent, received);
  const bool readings = nic.HasReadings();
  const bool dated = readings && clock_ != nullptr;
  return Params{
      {u"tablename"_s, jet::SqlValue::Text(nic.GetIndex())},
      {u"ifindex"_s, jet::SqlValue::Text(QString::number(nic.GetIfIndex()))},
      {u"ifname"_s, jet::SqlValue::Text(nic.GetIsDialup() ? QString() : nic.GetName())},
      {u"readat"_s, dated ? jet::SqlValue::Text(clock_->Now().toUTC().toString(Qt::ISODateWithMs))
                          : jet::SqlValue::Null()},
      {u"mac"_s, jet::SqlValue::Text(nic.GetMac())},
      {u"bootid"_s, jet::SqlValue::Text(bootId_)},
      {u"day"_s, Day(day)},
      {u"lastreceived"_s,
       readings ? U64(static_cast<std::uint64_t>(received)) : jet::SqlValue::Null()},
      {u"lastsent"_s, readings ? U64(static_cast<std::uint64_t>(sent)) : jet::SqlValue::Null()},
      {u"totalreceived"_s, U64(totalReceived)},
      {u"totalsent"_s, U64(totalSent)},
  };
}

// Every key RowParams produces has a placeholder here; the update in WriteChangedRows binds the
// same keys plus :id.
void CounterLedger::InsertRow(Connection& db, const Params& params) const {
  db.Execute(u"INSERT INTO "_s + kCountersTable +
                 u" (tablename, ifindex, ifname, mac, bootid, day, lastreceived, lastsent, "
                 u"totalreceived, totalsent, readat) VALUES (:tablename, :ifindex, :ifname, :mac, "
                 u":bootid, :day, :lastreceived, :lastsent, :totalreceived, :totalsent, :readat)"_s,
             params);
}

// Deletes every row of that table name first, so exactly one row for the link is left afterwards.
void CounterLedger::WriteRow(Connection& db, const TNic& nic, TDateTime day,
                             std::uint64_t totalReceived, std::uint64_t totalSent) const {
  RemoveRow(db, nic.GetIndex());
  InsertRow(db, RowParams(nic, day, totalReceived, totalSent));
}

void CounterLedger::RemoveRow(Connection& db, const QString& table) const {
  db.Execute(u"DELETE FROM "_s + kCountersTable + u" WHERE tablename = :tablename"_s,
             Params{{u"tablename"_s, jet::SqlValue::Text(table)}});
}

// The LIMIT 1 subquery removes a single row even when several identical pending amounts are
// stored.
void CounterLedger::RemovePending(Connection& db, const PendingDay& pending) const {
  // One row of that table and day with exactly these amounts.
  db.Execute(u"DELETE FROM "_s + kPendingTable + u" WHERE rowid IN (SELECT rowid FROM "_s +
                 kPendingTable +
                 u" WHERE tablename = :tablename AND day = :day AND received = :received AND "
                 u"sent = :sent LIMIT 1)"_s,
             PendingParams(pending));
}

// The companion writes inside the same transaction. It is told Committed only after Commit
// succeeds, and RolledBack on any DbError, whose message goes to `error` when one is given.
bool CounterLedger::Snapshot(const NicVector& v, TDateTime day,
                             const std::vector<PendingDay>& pending, QString* error) {
  try {
    Connection::Transaction transaction(db_);
    // Only what differs from the ledger as it is stored gets written, read
    // inside the same transaction: a snapshot without news commits nothing at
    // all, and a changed row is updated in place. Whatever wrote the ledger
    // before (a save, a rollover, a failed commit, another program), the
    // stored rows are what is compared with.
    WriteChangedRows(v, day);
    WriteChangedPending(pending);
    if (companion_ != nullptr) companion_->WriteSnapshot(db_);
    transaction.Commit();
    if (companion_ != nullptr) companion_->Committed();
    return true;
  } catch (const DbError& e) {
    if (companion_ != nullptr) companion_->RolledBack();
    if (error != nullptr) *error = e.message();
    return false;
  }
}

void CounterLedger::WriteChangedRows(const NicVector& v, TDateTime day) const {
  const QStringList& columns = RowColumns();
  const ResultSet stored = db_.Select(u"SELECT rowid, tablename, "_s + columns.join(u", "_s) +
                                      u" FROM "_s + kCountersTable);
  // Maps each stored table name to the indices of its rows, so duplicate rows can be detected.
  QHash<QString, QList<qsizetype>> rowsOfTable;
  for (qsizetype i = 0; i < stored.rows.size(); ++i) rowsOfTable[Text(stored.rows[i][1])].append(i);

  QStringList assignments;
  for (const QString& column : columns) assignments << column + u" = :"_s + column;
  const QString update = u"UPDATE "_s + kCountersTable + u" SET "_s + assignments.join(u", "_s) +
                         u" WHERE rowid = :id"_s;
  for (const auto& nic : v) {
    // A link without tables gets no row at all and any stored row for it is left as it is.
    if (!nic->HasTables()) continue;  // never counted
    Params params = RowParams(*nic, day, static_cast<std::uint64_t>(nic->GetTotal_Received()),
                              static_cast<std::uint64_t>(nic->GetTotal_Sent()));
    const QList<qsizetype> found = rowsOfTable.value(nic->GetIndex());
    // Exactly one stored row is compared and updated in place; zero or several rows are replaced
    // by a single insert.
    if (found.size() != 1) {
      // No row yet, or several a restart could not choose from: one new row.
      if (!found.isEmpty()) RemoveRow(db_, nic->GetIndex());
      InsertRow(db_, params);
      continue;
    }
    const QList<jet::SqlValue>& row = stored.rows[found.front()];
    // Readings that did not move keep the time they were first read at: the
    // time since is what a later start bounds the catch-up with, and an idle
    // snapshot stays without writes.
    const qsizetype readAt = columns.indexOf(u"readat"_s);
    // Example: stored lastreceived "1000" and lastsent "500" equal the new values, and a readat is
    // stored, so the stored readat replaces the new time; a changed clock alone then causes no
    // update.
    if (SameValue(row[columns.indexOf(u"lastreceived"_s) + 2], params.value(u"lastreceived"_s)) &&
        SameValue(row[columns.indexOf(u"lastsent"_s) + 2], params.value(u"lastsent"_s)) &&
        row[readAt + 2].type != jet::SqlValue::Type::Null)
      params.insert(u"readat"_s, row[readAt + 2]);
    bool same = true;
    for (qsizetype c = 0; c < columns.size() && same; ++c)
      same = SameValue(row[c + 2], params.value(columns[c]));
    if (same) continue;
    // Binds the stored rowid to the WHERE of the update.
    params.insert(u"id"_s, row[0]);
    db_.Execute(update, params);
  }
}

void CounterLedger::WriteChangedPending(const std::vector<PendingDay>& pending) const {
  const ResultSet stored =
      db_.Select(u"SELECT tablename, day, received, sent FROM "_s + kPendingTable);
  // Both sides become sorted lists of keys, so the order of rows does not matter but duplicates
  // do: two equal stored amounts against one wanted amount still differ.
  QStringList have, want;
  for (const auto& r : stored.rows) {
    // A NULL never equals a written amount, so such a list is rewritten.
    bool hasNull = false;
    for (const jet::SqlValue& value : r)
      hasNull = hasNull || value.type == jet::SqlValue::Type::Null;
    // A lone record separator can never equal a key, because every key contains unit separators.
    have << (hasNull ? u"\x1e"_s : PendingKey(Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3])));
  }
  for (const PendingDay& p : pending) {
    const Params params = PendingParams(p);
    // The day text comes from PendingParams, so it matches the floored text that gets stored.
    want << PendingKey(p.table, Text(params.value(u"day"_s)), QString::number(p.received),
                       QString::number(p.sent));
  }
  have.sort();
  want.sort();
  if (have == want) return;
  // Any difference rewrites the whole list rather than patching single rows.
  db_.Execute(u"DELETE FROM "_s + kPendingTable);
  for (const PendingDay& p : pending) {
    db_.Execute(u"INSERT INTO "_s + kPendingTable +
                    u" (tablename, day, received, sent) VALUES (:tablename, :day, :received, "
                    u":sent)"_s,
                PendingParams(p));
  }
}

QString ReadBootId(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // Reads at most 128 bytes as Latin-1 and trims them; an unopenable file gives an empty id, which
  // CatchUp treats as an unknown boot.
  return QString::fromLatin1(file.read(128)).trimmed();
}

std::optional<double> ReadSecondsSinceBoot(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // "<seconds since boot> <idle seconds>"
  const QByteArray first = file.read(64).split(' ').value(0).trimmed();
  bool ok = false;
  const double seconds = first.toDouble(&ok);
  // Text that is not a number, or that is infinite or negative, makes the uptime unknown rather
  // than zero.
  if (!ok || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}
