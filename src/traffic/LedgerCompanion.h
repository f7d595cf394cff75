#pragma once

#include "base/DateTime.h"

class Connection;

// Counts kept beside the interfaces' (the traffic per application) that must
// move into their day rows in the same transactions as the interfaces' day
// rows and the counter ledger, so that both always agree.
class LedgerCompanion {
 public:
  virtual ~LedgerCompanion() = default;
  // In the transaction of a ledger snapshot: the unsaved totals as they are.
  virtual void WriteSnapshot(Connection& db) = 0;
  // In the transaction that stores the interfaces' totals under `day`: the
  // unsaved totals into their day rows. Nothing is taken off until Committed.
  virtual void MoveToDay(Connection& db, TDateTime day) = 0;
  // The transaction of the last WriteSnapshot or MoveToDay committed, or was
  // rolled back.
  virtual void Committed() = 0;
  virtual void RolledBack() = 0;
};
