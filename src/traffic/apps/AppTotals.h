#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "base/DateTime.h"
#include "traffic/TNic.h"
#include "traffic/apps/AppCollector.h"

class AppLedger;
class Connection;

// One application's bytes over a period.
struct AppTotal {
  AppInfo app;
  AppAmount amount;
};

// The traffic of a period by application, with "Other": what the counted
// interfaces carried that no application accounts for (UDP and QUIC, ICMP,
// DNS, sockets the collector could not see). Applications plus "Other" equal
// the interfaces' total to the byte.
struct AppPeriodTotals {
  std::vector<AppTotal> apps;  // largest first (received plus sent)
  AppAmount other;
  AppAmount interfaces;
  // The applications' estimate went above what the interfaces counted in a
  // direction; their figures were scaled down to it and "Other" is 0 there.
  bool scaled = false;
};

// Splits `total` over `amounts` when their sum exceeds it: each is scaled down
// in proportion, the remainders handed out largest first, so that the result
// sums to `total` exactly. Returns what is left for "Other" (0 when scaled).
std::uint64_t FitToTotal(std::vector<std::uint64_t>& amounts, std::uint64_t total);

// The period's split: `sums` the applications' estimates, `interfaces` what
// the counted interfaces carried; names from `names` (else the id). An
// estimate above the interfaces' total in a direction is scaled down to it.
AppPeriodTotals SplitPeriod(const AppAmount& interfaces, const std::map<QString, AppAmount>& sums,
                            const std::map<QString, AppInfo>& names);

// Stored day rows of the period plus, when `today` lies in it, the unsaved
// totals; over the records that have tables. DbError when a table cannot be
// read. For the pages, the tray and other interfaces alike.
AppPeriodTotals ApplicationTotals(Connection& db, const NicVector& records, const AppLedger* ledger,
                                  TDateTime first, TDateTime last, TDateTime today);
