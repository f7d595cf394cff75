#pragma once

#include <functional>
#include <vector>

#include "base/DateTime.h"
#include "traffic/CounterLedger.h"
#include "traffic/TNic.h"

class Connection;
class ErrorReporter;

// How the records' unsaved totals go into their day rows when a day ends, at
// the close and after a fatal error.

// The totals of a record whose save under the ended `day` failed: kept apart
// as pending (not lost, not counted into the new day), and the record counts
// on from 0.
void KeepPending(TNic& nic, TDateTime day, std::vector<PendingDay>& pending);

// Stores the record's totals under the ended `day`, else keeps them pending.
// False when they wait as pending.
bool StoreOrKeepPending(TNic& nic, TDateTime day, std::vector<PendingDay>& pending);

// Stores every record's totals under `date` (0: today) in one transaction;
// when that fails, record by record, so that one broken table does not keep
// the others from being stored. `failed` runs for each record that could not
// be stored. True when all were stored.
bool SaveAllOrEach(Connection& db, const NicVector& records, TDateTime date,
                   ErrorReporter* reporter, const std::function<void(TNic&)>& failed = {});
