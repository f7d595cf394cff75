/*
 * Keeps per-application traffic that is not yet stored in per-day rows. unsaved_ holds the current
 * day's sums, which WriteSnapshot mirrors into the unsaved table. known_ holds names and icons,
 * and newApps_ holds app records still to write. StoreDay moves the sums into a day row inside a
 * transaction, then calls Committed or RolledBack. moves_ is odd while a move is pending, and
 * ReadPeriod retries around it. viewMutex_ guards day_, unsaved_ and known_ for readers.
 */
#include "traffic/apps/AppLedger.h"

#include <cmath>
#include <thread>

#include "storage/Connection.h"

bool AppLedger::Start(TDateTime today, QString* error) {
  {
    std::lock_guard lock(viewMutex_);
    day_ = std::floor(today);
  }
  try {
    AppDayTable table(db_);
    table.EnsureTables();
    for (const AppRecord& app : table.Apps()) {
      std::lock_guard lock(viewMutex_);
      known_.insert(app.id, {app.id, app.name, app.icon});
    }
    // Leftover sums of earlier days go into their day rows. Those of the current day are merged
    // per app and written back as unsaved, all in one transaction.
    const std::vector<AppDayAmount> left = table.Unsaved();
    Connection::Transaction transaction(db_);
    std::map<QString, AppAmount> carried;
    for (const AppDayAmount& a : left) {
      if (a.day == day_) {
        carried[a.app] += AppAmount{a.received, a.sent};
      } else {
        table.AddToDay(a);
      }
    }
    std::vector<AppDayAmount> rows;
    for (const auto& [app, amount] : carried)
      rows.push_back({app, day_, amount.received, amount.sent});
    table.WriteUnsaved(rows);
    transaction.Commit();
    std::lock_guard lock(viewMutex_);
    unsaved_ = std::move(carried);
    return true;
  } catch (const DbError& e) {
    if (error != nullptr) *error = e.message();
    return false;
  }
}

void AppLedger::Add(const std::vector<AppDelta>& deltas) {
  std::lock_guard lock(viewMutex_);
  for (const AppDelta& d : deltas) {
    // Zero deltas are skipped so they create no entry.
    if (d.amount.received == 0 && d.amount.sent == 0) continue;
    unsaved_[d.app.id] += d.amount;
    const auto it = known_.constFind(d.app.id);
    // An app whose name or icon changed is queued again with the current day.
    if (it == known_.constEnd() || it->name != d.app.name || it->icon != d.app.icon) {
      known_.insert(d.app.id, d.app);
      newApps_.push_back({d.app.id, d.app.name, d.app.icon, day_});
    }
  }
}

std::vector<AppDayAmount> AppLedger::UnsavedRows(TDateTime day) const {
  std::vector<AppDayAmount> rows;
  for (const auto& [app, amount] : unsaved_)
    rows.push_back({app, day, amount.received, amount.sent});
  return rows;
}

void AppLedger::WriteNewApps(Connection& db) {
  AppDayTable table(db);
  for (const AppRecord& app : newApps_) table.RememberApp(app);
  // Committed drops just this many records; records queued after this call wait for the next
  // write.
  newAppsWriting_ = newApps_.size();
}

void AppLedger::WriteSnapshot(Connection& db) {
  WriteNewApps(db);
  // Compared with the table as stored, inside the snapshot's transaction: an
  // idle snapshot writes nothing.
  AppDayTable table(db);
  const std::vector<AppDayAmount> rows = UnsavedRows(day_);
  if (table.Unsaved() != rows) table.WriteUnsaved(rows);
}

void AppLedger::MoveToDay(Connection& db, TDateTime day) {
  // moved_ makes moves_ turn odd once per move, even if MoveToDay runs twice before the commit;
  // e.g. 4 becomes 5 here and 6 at Committed or RolledBack.
  if (!moved_) moves_.fetch_add(1, std::memory_order_acq_rel);  // readers wait for the end
  moved_ = true;
  AppDayTable table(db);
  WriteNewApps(db);
  for (const auto& [app, amount] : unsaved_)
    table.AddToDay({app, std::floor(day), amount.received, amount.sent});
  table.WriteUnsaved({});
  // The amounts in unsaved_ stay until Committed; moving_ records exactly what went into the day
  // rows.
  moving_ = unsaved_;
}

void AppLedger::Committed() {
  newApps_.erase(newApps_.begin(), newApps_.begin() + static_cast<std::ptrdiff_t>(newAppsWriting_));
  newAppsWriting_ = 0;
  if (!moved_) return;
  {
    std::lock_guard lock(viewMutex_);
    for (const auto& [app, amount] : moving_) {
      auto it = unsaved_.find(app);
      if (it == unsaved_.end()) continue;
      // Add may have grown a sum since the move, so only the moved part is taken off; e.g. 500
      // moved and 520 now leaves 20.
      it->second.received -= amount.received;
      it->second.sent -= amount.sent;
      if (it->second.received == 0 && it->second.sent == 0) unsaved_.erase(it);
    }
  }
  moving_.clear();
  moved_ = false;
  moves_.fetch_add(1, std::memory_order_acq_rel);
}

void AppLedger::RolledBack() {
  moving_.clear();
  // After a rollback unsaved_ still holds everything, and the next StoreDay moves it again.
  if (moved_) moves_.fetch_add(1, std::memory_order_acq_rel);
  moved_ = false;
  newAppsWriting_ = 0;
}

AppLedger::Period AppLedger::ReadPeriod(TDateTime first, TDateTime last) const {
  first = std::floor(first);
  last = std::floor(last);
  for (;;) {
    const std::uint64_t before = moves_.load(std::memory_order_acquire);
    if ((before & 1) != 0) {  // a move is being committed: its end is near
      std::this_thread::yield();
      continue;
    }
    Period out;
    AppDayTable table(db_);
    for (const AppDayAmount& a : table.PeriodSums(first, last))
      out.sums[a.app] += AppAmount{a.received, a.sent};
    for (const AppRecord& r : table.Apps()) out.names[r.id] = {r.id, r.name, r.icon};
    {
      std::lock_guard lock(viewMutex_);
      // The unsaved sums belong to day_, and they count when first <= day_ <= last in whole days.
      if (day_ >= first && day_ < last + 1)
        for (const auto& [app, amount] : unsaved_) out.sums[app] += amount;
      for (auto it = known_.cbegin(); it != known_.cend(); ++it) out.names[it.key()] = *it;
    }
    // A move that starts or ends during the read forces a retry, so no amount is counted both in a
    // day row and in unsaved_, or in neither.
    if (moves_.load(std::memory_order_acquire) == before) return out;
  }
}

bool AppLedger::StoreDay(TDateTime day, TDateTime current, QString* error) {
  try {
    Connection::Transaction transaction(db_);
    MoveToDay(db_, day);
    transaction.Commit();
  } catch (const DbError& e) {
    RolledBack();
    if (error != nullptr) *error = e.message();
    return false;
  }
  Committed();
  std::lock_guard lock(viewMutex_);
  // The new day is set only after a successful commit.
  day_ = std::floor(current);
  return true;
}
