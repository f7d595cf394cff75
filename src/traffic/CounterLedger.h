#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/DateTime.h"
#include "storage/Connection.h"
#include "traffic/LedgerCompanion.h"
#include "traffic/TNic.h"

// Old-day amounts that could not be stored yet; kept until a save succeeds.
struct PendingDay {
  QString table;  // the record's table name
  TDateTime day = 0;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

// What the database says about one record's counting: the day its unsaved
// totals belong to, the totals, and the counter readings they were taken at,
// within one boot. Readings are absent when the record had none yet.
struct LedgerRow {
  QString table;
  std::uint32_t ifIndex = 0;
  QString name;  // the link's name; empty in ledgers of earlier versions
  QString mac;
  QString bootId;
  TDateTime day = 0;
  bool hasReadings = false;
  std::uint64_t lastReceived = 0, lastSent = 0;
  std::uint64_t totalReceived = 0, totalSent = 0;
  QDateTime readAt;  // since when the readings hold; invalid when unknown
};

// The counter state, kept in the database beside the day rows. It is the one
// place that says what has been counted: every move of totals into a day row
// rewrites the record's ledger row in the same transaction, and a snapshot is
// one transaction too. Whenever the program dies, the database therefore holds
// day rows and a ledger that agree; a restart continues from the ledger and
// counts no byte twice.
class CounterLedger {
 public:
  // Names of the ledger's tables; no interface table can have them.
  static const QString kCountersTable;
  static const QString kPendingTable;

  // `clock` (may be null) dates the readings, so a later start knows how long
  // a link can have carried traffic since.
  CounterLedger(Connection& db, QString bootId, const Clock* clock = nullptr)
      : db_(db), bootId_(std::move(bootId)), clock_(clock) {}

  const QString& BootId() const { return bootId_; }

  // Counts that are written in the same transactions as the ledger: in every
  // snapshot and in the save of all records (may be null; outlives the ledger).
  void SetCompanion(LedgerCompanion* companion) { companion_ = companion; }
  LedgerCompanion* Companion() const { return companion_; }

  // Creates the tables when missing. False when that fails.
  bool EnsureTables();
  // Reads the ledger. False when it cannot be read (no tables, damaged file).
  bool Load(std::vector<LedgerRow>& rows, std::vector<PendingDay>& pending);

  // Rewrites one record's row inside the caller's transaction: `day` and the
  // totals still unsaved after the caller's change, with the record's current
  // readings. DbError on failure (the caller rolls back).
  void WriteRow(Connection& db, const TNic& nic, TDateTime day, std::uint64_t totalReceived,
                std::uint64_t totalSent) const;
  // Removes one row of a table inside the caller's transaction.
  void RemoveRow(Connection& db, const QString& table) const;
  // Removes one pending amount inside the caller's transaction (after it was
  // stored under its day).
  void RemovePending(Connection& db, const PendingDay& pending) const;

  // One snapshot: every record's row with its current totals and readings, and
  // the pending amounts, in one transaction. Rows and a pending list that the
  // ledger already holds are left as they are, so an idle snapshot writes
  // nothing. False (and nothing changed) on failure; `error` then holds the
  // engine's message.
  bool Snapshot(const NicVector& v, TDateTime day, const std::vector<PendingDay>& pending,
                QString* error = nullptr);

 private:
  Params RowParams(const TNic& nic, TDateTime day, std::uint64_t totalReceived,
                   std::uint64_t totalSent) const;
  void InsertRow(Connection& db, const Params& params) const;
  void WriteChangedRows(const NicVector& v, TDateTime day) const;
  void WriteChangedPending(const std::vector<PendingDay>& pending) const;

  Connection& db_;
  QString bootId_;
  const Clock* clock_;
  LedgerCompanion* companion_ = nullptr;
};

// Seconds since the machine booted; empty when they cannot be read.
std::optional<double> ReadSecondsSinceBoot(const QString& path = QStringLiteral("/proc/uptime"));

// The kernel's identity of the running boot ("" when unknown).
QString ReadBootId(const QString& path = QStringLiteral("/proc/sys/kernel/random/boot_id"));
