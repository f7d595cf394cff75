#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "base/DateTime.h"
#include "storage/AppDayTable.h"
#include "traffic/LedgerCompanion.h"
#include "traffic/apps/AppCollector.h"

// The unsaved totals per application of the current day, kept like the
// interfaces' unsaved totals: a ledger snapshot writes them in its transaction,
// the save of all records moves them into their day rows in its transaction,
// and a start takes over what the last run left (storing the totals of an
// earlier day under that day). Nothing is counted twice; a crash loses at most
// what came after the last snapshot.
class AppLedger : public LedgerCompanion {
 public:
  explicit AppLedger(Connection& db) : db_(db) {}

  // Creates the tables and takes over the unsaved totals: today's stay
  // unsaved, an earlier day's go into that day's rows. False (nothing
  // changed) when the database refuses; `error` says why.
  bool Start(TDateTime today, QString* error = nullptr);

  // Adds what the collector counted to the current day's unsaved totals.
  void Add(const std::vector<AppDelta>& deltas);

  // The unsaved totals into the rows of `day` in a transaction of their own
  // (the day change, and what a failed save of all records left); counting
  // goes on for `current`. False when it failed; the totals then stay
  // unsaved, for the next try.
  bool StoreDay(TDateTime day, TDateTime current, QString* error = nullptr);

  // On the owner thread only:
  const std::map<QString, AppAmount>& Unsaved() const { return unsaved_; }
  bool HasUnsaved() const { return !unsaved_.empty(); }
  // Every application met so far, with its name and icon.
  const QHash<QString, AppInfo>& Known() const { return known_; }

  // The applications' bytes from day `first` to day `last` (stored day rows,
  // and the unsaved totals when their day lies in the period) and the names
  // of all applications met. Safe on any thread while the owner thread counts
  // and stores: a read that overlapped the move of the unsaved totals into
  // their day rows is read again, so nothing is seen twice or not at all.
  // DbError when the tables cannot be read.
  struct Period {
    std::map<QString, AppAmount> sums;
    std::map<QString, AppInfo> names;
  };
  Period ReadPeriod(TDateTime first, TDateTime last) const;

  void WriteSnapshot(Connection& db) override;
  void MoveToDay(Connection& db, TDateTime day) override;
  void Committed() override;
  void RolledBack() override;

 private:
  std::vector<AppDayAmount> UnsavedRows(TDateTime day) const;
  void WriteNewApps(Connection& db);

  Connection& db_;
  // Guards day_, unsaved_ and known_ against other threads' reads; the owner
  // thread reads them without it.
  mutable std::mutex viewMutex_;
  // Odd from the start of a move into the day rows until it committed or was
  // rolled back; counts the moves.
  std::atomic<std::uint64_t> moves_{0};
  TDateTime day_ = 0;  // the day the unsaved totals belong to
  std::map<QString, AppAmount> unsaved_;
  std::map<QString, AppAmount> moving_;  // taken by MoveToDay, until it commits
  bool moved_ = false;
  QHash<QString, AppInfo> known_;
  std::vector<AppRecord> newApps_;  // not yet in the application table
  std::size_t newAppsWriting_ = 0;  // of them, written in the open transaction
};
