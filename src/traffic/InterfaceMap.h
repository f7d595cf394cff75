#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "traffic/InterfaceTable.h"

class Connection;

// Which interface a traffic table belongs to: its name and hardware address,
// and the kernel's index it had when last seen. Linux hands out indices afresh
// whenever an interface is created, so the table follows the name (or, for a
// renamed device, the address), never the index.
struct InterfaceEntry {
  QString table;
  QString name;  // empty for a table taken over from a file without the mapping
  QString mac;   // "%2.2x:..." form, empty when unknown
  std::uint32_t ifIndex = 0;
};

// The table names the interfaces would have had by their indices alone: the
// last four hex digits of the index, or all eight for every interface but the
// lowest-indexed one of those sharing the last four. Files without the mapping
// were written under these names.
QStringList IndexTableNames(const std::vector<IfRow>& rows);

// Start-up: the entry (position in `entries`) each row gets, -1 for none. By
// name first; then tables taken over from files without the mapping, by the
// index they were last seen with or the name the index gives; then a renamed
// device by its address (only when the entry's name is not in the table and
// the address is unique). No entry is given to two rows.
std::vector<int> MatchRowsToEntries(const std::vector<InterfaceEntry>& entries,
                                    const std::vector<IfRow>& rows);

// While running: the entry for a row that has just appeared, -1 for none.
// `bound` holds the tables whose interface is present; `presentNames` the names
// of all rows now in the table. Only entries that name an interface are
// considered (tables taken over from old files wait for the next start).
int MatchNewRow(const std::vector<InterfaceEntry>& entries, const IfRow& row,
                const QSet<QString>& bound, const QSet<QString>& presentNames);

// A free table name for a new interface: the last four hex digits of its index
// when no entry and no table (with or without `prefsSuffix`) has it, otherwise
// the next free name of the same form.
QString FreeTableName(std::uint32_t ifIndex, const std::vector<InterfaceEntry>& entries,
                      const QSet<QString>& existingTables, const QString& prefsSuffix);

// The mapping, kept in the database beside the traffic tables.
class InterfaceMap {
 public:
  static const QString kTable;  // "quorvel_interfaces"

  explicit InterfaceMap(Connection& db) : db_(db) {}

  // Creates the mapping table when the file has none and fills it from what the
  // file holds: one entry per interface table, with the index its name stands
  // for, or the index and address the counter state recorded. One transaction;
  // false (and nothing changed) on failure.
  static bool EnsureTable(Connection& db, const QString& prefsSuffix);

  // Reads the entries. When they cannot be read (the table could not be
  // made), takes them from the tables the file holds, as EnsureTable would,
  // and returns false.
  bool Load(const QString& prefsSuffix);
  // The entries a file without the mapping implies; DbError when the file
  // cannot be read.
  static std::vector<InterfaceEntry> EntriesFromTables(Connection& db, const QString& prefsSuffix);
  const std::vector<InterfaceEntry>& Entries() const { return entries_; }

  // Records that `table` belongs to the interface of `row`: its name, address
  // and index. Another entry holding the same name loses it, so a name owns one
  // table. Throws DbError (call inside a transaction; on failure the caller
  // reloads).
  void Bind(const QString& table, const IfRow& row);

 private:
  Connection& db_;
  std::vector<InterfaceEntry> entries_;
};
