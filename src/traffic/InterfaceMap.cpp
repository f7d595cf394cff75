/*
 * Maps network interfaces to the database tables that hold their traffic, through a
 * quorvel_interfaces table of table name, interface name, address and index. Load reads that table
 * into entries_, or rebuilds entries from hexadecimal table names when the table cannot be read.
 * EnsureTable creates the table once from those names and the counter state. MatchRowsToEntries
 * pairs the current interface rows with entries at start-up, MatchNewRow pairs an interface that
 * appears later, and FreeTableName picks a name for an interface with no entry. Bind records a
 * pairing both in the database and in entries_.
 */
#include "traffic/InterfaceMap.h"

#include <QRegularExpression>
#include <map>

#include "storage/Connection.h"
#include "traffic/CounterLedger.h"
#include "traffic/TNicEngine.h"

using namespace Qt::Literals::StringLiterals;

const QString InterfaceMap::kTable = u"quorvel_interfaces"_s;

namespace {

// Gives eight lowercase hex digits; Hex4 keeps the last four, the index's low 16 bits. Example:
// 0x10005 gives "00010005" and "0005".
QString Hex8(std::uint32_t index) { return QString::asprintf("%8.8x", index); }
QString Hex4(std::uint32_t index) { return Hex8(index).mid(4); }

bool IsZeroMac(const QString& mac) { return mac.isEmpty() || mac == u"00:00:00:00:00:00"_s; }

QString Text(const jet::SqlValue& value) { return value.WholeText(); }

// The interface index a table name of the old naming stands for, or false.
bool IndexOfTableName(const QString& table, std::uint32_t& index) {
  // Accepts exactly four or eight lowercase hex digits, the two forms Hex4 and Hex8 produce.
  static const QRegularExpression kHexName(u"^(?:[0-9a-f]{4}|[0-9a-f]{8})$"_s);
  if (!kHexName.match(table).hasMatch()) return false;
  bool ok = false;
  index = table.toUInt(&ok, 16);
  return ok;
}

}  // namespace

QStringList IndexTableNames(const std::vector<IfRow>& rows) {
  // The lowest index of each four-digit name keeps it.
  std::map<QString, std::uint32_t> lowest;
  for (const IfRow& row : rows) {
    const QString name = Hex4(row.index);
    const auto it = lowest.find(name);
    // Example: rows with indexes 5 and 0x10005 both map to "0005". Index 5 keeps it, and 0x10005
    // is named "00010005".
    if (it == lowest.end() || row.index < it->second) lowest[name] = row.index;
  }
  QStringList names;
  names.reserve(static_cast<qsizetype>(rows.size()));
  for (const IfRow& row : rows) {
    const QString name = Hex4(row.index);
    names.append(lowest[name] == row.index ? name : Hex8(row.index));
  }
  return names;
}

std::vector<int> MatchRowsToEntries(const std::vector<InterfaceEntry>& entries,
                                    const std::vector<IfRow>& rows) {
  std::vector<int> match(rows.size(), -1);
  std::vector<bool> used(entries.size(), false);
  QSet<QString> presentNames;
  for (const IfRow& row : rows) presentNames.insert(QString::fromStdString(row.description));
  const auto give = [&](std::size_t r, std::size_t e) {
    match[r] = static_cast<int>(e);
    used[e] = true;
  };

  // 1. The name owns its table.
  std::map<QString, std::size_t> byName;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    // emplace keeps the first entry for a name; Load has already cleared later duplicates.
    if (!entries[e].name.isEmpty()) byName.emplace(entries[e].name, e);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto it = byName.find(QString::fromStdString(rows[r].description));
    // Rows are visited in order, so of two rows with the same description the first gets the
    // entry.
    if (it != byName.end() && !used[it->second]) give(r, it->second);
  }

  // 2. Tables of a file without the mapping: first where the index last seen
  //    is the row's own, then the name the index gives (as such a file named it).
  const QStringList indexNames = IndexTableNames(rows);
  // Pass 0 covers every row before pass 1 starts, so a match by last index and address wins over a
  // match by table name. Named entries are skipped here; they belong to stages 1 and 3.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (match[r] >= 0) continue;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const InterfaceEntry& entry = entries[e];
        if (used[e] || !entry.name.isEmpty()) continue;
        const bool fits = pass == 0
                              ? entry.ifIndex == rows[r].index &&
                                    (entry.mac.isEmpty() || entry.mac == FormatMac(rows[r].mac))
                              : entry.table == indexNames[static_cast<qsizetype>(r)];
        if (fits) {
          give(r, e);
          break;
        }
      }
    }
  }

  // 3. A renamed device: its address, when exactly one entry whose name has
  //    left the table has it.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (match[r] >= 0) continue;
    const QString mac = FormatMac(rows[r].mac);
    if (IsZeroMac(mac)) continue;
    int found = -1;
    int count = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const InterfaceEntry& entry = entries[e];
      // Only named entries whose name no current row carries take part, that is, devices no longer
      // present under that name.
      if (entry.mac != mac || entry.name.isEmpty() || presentNames.contains(entry.name)) continue;
      ++count;
      // count includes entries already used, so an address shared with a matched entry counts as
      // ambiguous and gives no match.
      if (!used[e]) found = static_cast<int>(e);
    }
    if (count == 1 && found >= 0) give(r, static_cast<std::size_t>(found));
  }
  return match;
}

int MatchNewRow(const std::vector<InterfaceEntry>& entries, const IfRow& row,
                const QSet<QString>& bound, const QSet<QString>& presentNames) {
  const QString name = QString::fromStdString(row.description);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    // An entry whose table is already bound is passed over, so the row falls through to the
    // address test.
    if (entries[e].name == name && !bound.contains(entries[e].table)) return static_cast<int>(e);
  }
  const QString mac = FormatMac(row.mac);
  if (IsZeroMac(mac)) return -1;
  int found = -1;
  int count = 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const InterfaceEntry& entry = entries[e];
    if (entry.mac != mac || entry.name.isEmpty() || presentNames.contains(entry.name)) continue;
    ++count;
    if (!bound.contains(entry.table)) found = static_cast<int>(e);
  }
  // Uses the same uniqueness rule as stage 3 of MatchRowsToEntries, with bound tables in place of
  // used entries.
  return count == 1 ? found : -1;
}

QString FreeTableName(std::uint32_t ifIndex, const std::vector<InterfaceEntry>& entries,
                      const QSet<QString>& existingTables, const QString& prefsSuffix) {
  QSet<QString> owned;
  for (const InterfaceEntry& entry : entries) owned.insert(entry.table);
  const auto isFree = [&](const QString& name) {
    // A name is free only when no entry owns it and neither it nor its preferences table exists.
    return !owned.contains(name) && !existingTables.contains(name) &&
           !existingTables.contains(name + prefsSuffix);
  };
  const std::uint32_t start = ifIndex & 0xFFFFU;
  // Tries all 65536 four-digit names, wrapping round from the index's own. Example: index 0x10005
  // with "0005" taken tries "0006" next.
  for (std::uint32_t step = 0; step <= 0xFFFFU; ++step) {
    const QString name = Hex4((start + step) & 0xFFFFU);
    if (isFree(name)) return name;
  }
  // All 65536 four-digit names in use: the full index, then further up.
  for (std::uint32_t step = 0;; ++step) {
    const QString name = Hex8(ifIndex + step);
    if (isFree(name)) return name;
  }
}

std::vector<InterfaceEntry> InterfaceMap::EntriesFromTables(Connection& db,
                                                            const QString& prefsSuffix) {
  const QStringList tables = db.ListTables();
  // Every interface table, by its own name or by its preferences table's.
  std::map<QString, InterfaceEntry> found;
  for (const QString& table : tables) {
    QString base = table;
    // A preferences table reduces to its interface table's name, and the map merges the two into
    // one entry.
    if (!prefsSuffix.isEmpty() && table.endsWith(prefsSuffix)) base.chop(prefsSuffix.size());
    std::uint32_t index = 0;
    if (!IndexOfTableName(base, index)) continue;
    // Entries found this way have no interface name or address, only the index read from the name.
    found[base] = InterfaceEntry{base, QString(), QString(), index};
  }
  // The counter state knows the index and address the table was last counted with.
  if (tables.contains(CounterLedger::kCountersTable)) {
    const ResultSet rows =
        db.Select(u"SELECT tablename, ifindex, mac FROM "_s + CounterLedger::kCountersTable);
    for (const auto& r : rows.rows) {
      const auto it = found.find(Text(r[0]));
      if (it == found.end()) continue;
      bool ok = false;
      const std::uint32_t index = Text(r[1]).toUInt(&ok);
      if (!ok) continue;
      it->second.ifIndex = index;
      it->second.mac = Text(r[2]);
    }
  }
  std::vector<InterfaceEntry> entries;
  // std::map order, so entries come out sorted by table name.
  for (const auto& [table, entry] : found) entries.push_back(entry);
  return entries;
}

bool InterfaceMap::EnsureTable(Connection& db, const QString& prefsSuffix) {
  try {
    // An existing table is left alone; only a missing one is built.
    if (db.ListTables().contains(kTable)) return true;
    Connection::Transaction transaction(db);
    const std::vector<InterfaceEntry> entries = EntriesFromTables(db, prefsSuffix);
    db.Execute(u"CREATE TABLE "_s + kTable +
               u" (tablename CHAR(16), name CHAR(64), mac CHAR(17), ifindex CHAR(10))"_s);
    for (const InterfaceEntry& entry : entries) {
      db.Execute(u"INSERT INTO "_s + kTable +
                     u" (tablename, name, mac, ifindex) VALUES (:tablename, :name, :mac, "
                     u":ifindex)"_s,
                 Params{{u"tablename"_s, jet::SqlValue::Text(entry.table)},
                        {u"name"_s, jet::SqlValue::Text(entry.name)},
                        {u"mac"_s, jet::SqlValue::Text(entry.mac)},
                        {u"ifindex"_s, jet::SqlValue::Text(QString::number(entry.ifIndex))}});
    }
    // Reached only after every insert has succeeded; a DbError skips it and returns false.
    transaction.Commit();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

bool InterfaceMap::Load(const QString& prefsSuffix) {
  entries_.clear();
  try {
    const ResultSet rows = db_.Select(u"SELECT tablename, name, mac, ifindex FROM "_s + kTable);
    QSet<QString> tables, names;
    for (const auto& r : rows.rows) {
      InterfaceEntry entry;
      entry.table = Text(r[0]);
      // Empty table names and repeats of a table already read are skipped, so the first row for a
      // table wins.
      if (entry.table.isEmpty() || tables.contains(entry.table)) continue;
      entry.name = Text(r[1]);
      // A name owns one table; a second claim (a file edited by hand) is dropped.
      if (!entry.name.isEmpty() && names.contains(entry.name)) entry.name.clear();
      entry.mac = Text(r[2]);
      // An index that does not parse becomes 0.
      entry.ifIndex = Text(r[3]).toUInt();
      tables.insert(entry.table);
      if (!entry.name.isEmpty()) names.insert(entry.name);
      entries_.push_back(entry);
    }
    return true;
  } catch (const DbError&) {
    entries_.clear();
  }
  // When the mapping table cannot be read, entries come from the table names instead, and false
  // tells the caller the mapping was not loaded.
  try {
    entries_ = EntriesFromTables(db_, prefsSuffix);
  } catch (const DbError&) {
    entries_.clear();
  }
  return false;
}

void InterfaceMap::Bind(const QString& table, const IfRow& row) {
  const QString name = QString::fromStdString(row.description);
  const QString mac = FormatMac(row.mac);
  Connection::Transaction transaction(db_);
  // The name moves to this table: any other table holding it loses it, keeping one table per name.
  db_.Execute(u"UPDATE "_s + kTable + u" SET name = '' WHERE name = :name AND tablename <> :t"_s,
              Params{{u"name"_s, jet::SqlValue::Text(name)}, {u"t"_s, jet::SqlValue::Text(table)}});
  // Delete followed by insert replaces this table's row, or creates it if there was none.
  db_.Execute(u"DELETE FROM "_s + kTable + u" WHERE tablename = :t"_s,
              Params{{u"t"_s, jet::SqlValue::Text(table)}});
  db_.Execute(u"INSERT INTO "_s + kTable +
                  u" (tablename, name, mac, ifindex) VALUES (:t, :name, :mac, :ifindex)"_s,
              Params{{u"t"_s, jet::SqlValue::Text(table)},
                     {u"name"_s, jet::SqlValue::Text(name)},
                     {u"mac"_s, jet::SqlValue::Text(mac)},
                     {u"ifindex"_s, jet::SqlValue::Text(QString::number(row.index))}});
  transaction.Commit();
  // entries_ changes only after the commit, so a failing statement leaves it as it was.
  bool found = false;
  for (InterfaceEntry& entry : entries_) {
    if (entry.table == table) {
      entry = InterfaceEntry{table, name, mac, row.index};
      found = true;
    } else if (entry.name == name) {
      entry.name.clear();
    }
  }
  // A table not yet in entries_ is appended.
  if (!found) entries_.push_back(InterfaceEntry{table, name, mac, row.index});
}
