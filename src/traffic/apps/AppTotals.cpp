/*
 * Builds a period's traffic by application and makes it add up to what the interfaces counted.
 * ApplicationTotals sums the interfaces' stored day rows (plus their running counters when today
 * lies in the period) and the applications' stored day rows (plus the ledger's unsaved totals),
 * collects names from the application table and the ledger, and hands all three to SplitPeriod.
 * SplitPeriod drops applications with no bytes, fits each direction to the interfaces' total with
 * FitToTotal, and sorts the result largest first.
 */
#include "traffic/apps/AppTotals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "storage/AppDayTable.h"
#include "storage/DayTable.h"
#include "traffic/apps/AppLedger.h"

std::uint64_t FitToTotal(std::vector<std::uint64_t>& amounts, std::uint64_t total) {
  long double sum = 0;
  for (std::uint64_t a : amounts) sum += static_cast<long double>(a);
  // The long double sum only picks the case; the leftover for "Other" is computed in integers so
  // it is exact. E.g. amounts {300, 200} against a total of 1000 stay as they are and 500 is
  // returned.
  if (sum <= static_cast<long double>(total)) {
    std::uint64_t exact = 0;
    for (std::uint64_t a : amounts) exact += a;
    return total - exact;
  }
  std::vector<std::pair<long double, std::size_t>> remainders;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    // Example: amounts {3, 1} against total 2 give sum 4, shares 1.5 and 0.5, floors 1 and 0
    // (given 1). Both remainders are 0.5 and the stable sort keeps index order, so the first
    // amount gets the missing byte: {2, 0}.
    const long double share = static_cast<long double>(amounts[i]) * total / sum;
    const auto whole = static_cast<std::uint64_t>(std::floor(share));
    remainders.push_back({share - static_cast<long double>(whole), i});
    amounts[i] = whole;
    given += whole;
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Each floor loses less than one byte, so at most one byte per amount is needed, given out by
  // largest remainder until the amounts sum to `total`.
  for (std::size_t k = 0; given < total && k < remainders.size(); ++k, ++given)
    ++amounts[remainders[k].second];
  return 0;
}

AppPeriodTotals ApplicationTotals(Connection& db, const NicVector& records, const AppLedger* ledger,
                                  TDateTime first, TDateTime last, TDateTime today) {
  AppPeriodTotals out;
  // Flooring makes the period whole days; `today < last + 1` then holds for any moment of the last
  // day.
  first = std::floor(first);
  last = std::floor(last);
  const bool withToday = today >= first && today < last + 1;
  long double received = 0, sent = 0;
  for (const auto& nic : records) {
    // A record without tables contributes nothing, neither stored rows nor its running counters.
    if (!nic->HasTables()) continue;
    DayTable table(db, nic->GetIndex());
    received += table.PeriodSum(DayTable::Column::Received, first, last);
    sent += table.PeriodSum(DayTable::Column::Sent, first, last);
    if (withToday) {
      received += nic->GetTotal_Received();
      sent += nic->GetTotal_Sent();
    }
  }
  // Clamped at 0 before the conversion to unsigned.
  out.interfaces = {static_cast<std::uint64_t>(std::max<long double>(0, received)),
                    static_cast<std::uint64_t>(std::max<long double>(0, sent))};

  std::map<QString, AppAmount> sums;
  for (const AppDayAmount& a : AppDayTable(db).PeriodSums(first, last))
    sums[a.app] += AppAmount{a.received, a.sent};
  // The unsaved totals belong to the current day, so they count only when today lies in the
  // period.
  if (withToday && ledger != nullptr)
    for (const auto& [app, amount] : ledger->Unsaved()) sums[app] += amount;

  std::map<QString, AppInfo> names;
  for (const AppRecord& r : AppDayTable(db).Apps()) names[r.id] = {r.id, r.name, r.icon};
  // The ledger's known applications are added whatever the period and replace the table's entry
  // for the same id.
  if (ledger != nullptr)
    for (auto it = ledger->Known().cbegin(); it != ledger->Known().cend(); ++it)
      names[it.key()] = *it;
  return SplitPeriod(out.interfaces, sums, names);
}

AppPeriodTotals SplitPeriod(const AppAmount& interfaces, const std::map<QString, AppAmount>& sums,
                            const std::map<QString, AppInfo>& names) {
  AppPeriodTotals out;
  out.interfaces = interfaces;
  std::vector<std::uint64_t> rx, tx;
  for (const auto& [app, amount] : sums) {
    // An application with no bytes in either direction is left out of the list and out of
    // FitToTotal's shares.
    if (amount.received == 0 && amount.sent == 0) continue;
    const auto name = names.find(app);
    out.apps.push_back({name != names.end() ? name->second : AppInfo{app, app, QString()}, amount});
    rx.push_back(amount.received);
    tx.push_back(amount.sent);
  }
  const std::uint64_t otherRx = FitToTotal(rx, out.interfaces.received);
  const std::uint64_t otherTx = FitToTotal(tx, out.interfaces.sent);
  for (std::size_t i = 0; i < out.apps.size(); ++i) {
    // Set once any application's figure changed in either direction, and never cleared.
    out.scaled =
        out.scaled || out.apps[i].amount.received != rx[i] || out.apps[i].amount.sent != tx[i];
    out.apps[i].amount = {rx[i], tx[i]};
  }
  out.other = {otherRx, otherTx};
  std::stable_sort(out.apps.begin(), out.apps.end(), [](const AppTotal& a, const AppTotal& b) {
    return a.amount.received + a.amount.sent > b.amount.received + b.amount.sent;
  });
  return out;
}
