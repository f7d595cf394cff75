// The interface record's database work: moving its totals into its day rows
// (DayTable), its preferences row, and the cached day and month sums.
#include <QDate>
#include <algorithm>
#include <cmath>
#include <map>

#include "base/ErrorReporter.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "traffic/CounterLedger.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// The clock Today() falls back to when no clock was set on the record; every record without one
// shares it.
const SystemClock kSystemClock;

}  // namespace

// Delegates to the settings constructor, then keeps only the connection's address, so the
// Connection must outlive the record.
TNic::TNic(Connection& db, const NicSettings& settings) : TNic(settings) { db_ = &db; }

Connection& TNic::Db() const {
  // Throwing DbError instead of dereferencing null lets callers that catch DbError, such as
  // SaveDayLocked and GetTodayShown, treat a missing connection like any database failure.
  if (!db_) throw DbError(u"Interface table %1 has no database connection"_s.arg(index_));
  return *db_;
}

// Date part of the clock's now as a day number; SaveToDb and GetDayBytes take it as the day that
// date 0 stands for.
TDateTime TNic::Today() const {
  const Clock& clock = clock_ ? *clock_ : kSystemClock;
  return DateFromQDate(clock.Now().date());
}

void TNic::ResetDbCache() {
  std::lock_guard lock(dbMutex_);
  ResetDbCacheLocked();
}

void TNic::ResetDbCacheLocked() {
  // -1 means not loaded. Clearing the day and period keys as well forces GetDayBytes and GetMonth
  // to read DayTable again on their next call.
  MonthSentDb = MonthReceivedDb = DaySentDb = DayReceivedDb = -1;
  dayCacheFor_ = -1;
  monthCacheFor_ = -1;
}

void TNic::ReportSaveError(const QString& message, const QString& className) const {
  if (reporter_) reporter_->WriteExceptionToErrorFile(message, className);
}

TNic::Saved TNic::CurrentTotals() const {
  // Each counter is read by its own atomic load, so the two values are not taken at one instant.
  return Saved{received_.total.load(), sent_.total.load()};
}

// Adds `amounts` to the day's row in one transaction; on failure reports the
// error and leaves the database as it was. Expects dbMutex_ held.
bool TNic::SaveDayLocked(TDateTime day, const Saved& amounts, const AlsoInTransaction& also) {
  // Without tables nothing was counted; there is nothing to store.
  if (!HasTables()) return amounts.received == 0 && amounts.sent == 0;
  try {
    Connection& db = Db();
    Connection::Transaction transaction(db);
    DayTable(db, index_).AddToDay(day, amounts.received, amounts.sent);
    if (also) also(db);
    transaction.Commit();
    // The stored sums just changed, so the cached ones are dropped and reloaded on the next query.
    ResetDbCacheLocked();
    return true;
  } catch (const DbError& e) {
    ReportSaveError(e.message() + u" Function:Nic->TNic::SaveToDb(75)"_s, u"DbError"_s);
  } catch (const std::exception& e) {
    ReportSaveError(QString::fromLocal8Bit(e.what()) + u" Function:Nic->TNic::SaveToDb(75)"_s,
                    u"Exception"_s);
  }
  // Reached only after a reported exception; the record's totals are left as they were.
  return false;
}

bool TNic::SaveToDb(TDateTime date) {
  // With a ledger, saving always goes through SaveToDbAndClear, so the day row and the ledger row
  // commit together and the totals are reduced. Date 0 means today; any other date is floored to
  // its day, e.g. 45000.75 becomes 45000.
  if (ledger_ != nullptr) return SaveToDbAndClear(date);
  std::lock_guard lock(dbMutex_);
  return SaveDayLocked(date == 0 ? Today() : std::floor(date), CurrentTotals(), {});
}

bool TNic::SaveToDbAndClear(TDateTime date) {
  std::lock_guard lock(dbMutex_);
  const Saved saved = CurrentTotals();
  const auto ledgerRow = [&](Connection& db) {
    // Totals only grow on this thread, so what stays unsaved is what came
    // after the reading of `saved`: nothing, unless a reader raced ahead.
    const Saved now = CurrentTotals();
    // Written inside the same transaction, so the ledger never disagrees with the day row.
    // Example: with saved.received 1000 and now.received 1200, the row keeps 200 as unsaved.
    ledger_->WriteRow(db, *this, Today(), now.received - saved.received, now.sent - saved.sent);
  };
  if (!SaveDayLocked(date == 0 ? Today() : std::floor(date), saved,
                     ledger_ != nullptr ? AlsoInTransaction(ledgerRow) : AlsoInTransaction()))
    return false;
  // Only what was written is taken off: bytes counted meanwhile stay unsaved.
  received_.total.fetch_sub(saved.received);
  sent_.total.fetch_sub(saved.sent);
  return true;
}

// Stores the given amounts for a day and, with a ledger, removes the matching pending entry in the
// same transaction, so it cannot be stored twice. The record's own totals are not touched.
bool TNic::SaveAmountsToDb(TDateTime day, std::uint64_t received, std::uint64_t sent) {
  std::lock_guard lock(dbMutex_);
  const auto removePending = [&](Connection& db) {
    ledger_->RemovePending(db, PendingDay{index_, std::floor(day), received, sent});
  };
  return SaveDayLocked(std::floor(day), Saved{received, sent},
                       ledger_ != nullptr ? AlsoInTransaction(removePending) : AlsoInTransaction());
}

bool TNic::SaveAllToDb(Connection& db, const std::vector<std::unique_ptr<TNic>>& records,
                       TDateTime date, ErrorReporter* reporter) {
  // Records without tables have nothing stored and are skipped; if none remain, true is returned
  // and nothing is written.
  std::vector<TNic*> nics;
  for (const auto& nic : records) {
    if (nic && nic->HasTables()) nics.push_back(nic.get());
  }
  if (nics.empty()) return true;
  // Every record's lock before the connection's, the order all readers use.
  std::vector<std::unique_lock<std::mutex>> locks;
  for (TNic* nic : nics) locks.emplace_back(nic->dbMutex_);

  std::vector<Saved> saved;
  QString table;
  // The companion is taken from the first record's ledger only.
  LedgerCompanion* companion =
      nics.front()->ledger_ != nullptr ? nics.front()->ledger_->Companion() : nullptr;
  try {
    // The first record's clock decides today for every record.
    const TDateTime today = nics.front()->Today();
    const TDateTime day = date == 0 ? today : std::floor(date);
    Connection::Transaction transaction(db);
    for (TNic* nic : nics) {
      // Holds the table being written, so an error can name it; it is cleared after the loop, so
      // failures in the companion step or the commit name no table.
      table = nic->index_;
      saved.push_back(nic->CurrentTotals());
      DayTable(db, table).AddToDay(day, saved.back().received, saved.back().sent);
      // Zero unsaved amounts, because all of this record's totals go into the day row in this
      // transaction.
      if (nic->ledger_ != nullptr) nic->ledger_->WriteRow(db, *nic, today, 0, 0);
    }
    table.clear();
    // The companion's day rows join the same transaction; Committed or RolledBack then tells it
    // the outcome.
    if (companion != nullptr) companion->MoveToDay(db, day);
    transaction.Commit();
    if (companion != nullptr) companion->Committed();
  } catch (const std::exception& e) {
    if (companion != nullptr) companion->RolledBack();
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    QString message = dbError ? dbError->message() : QString::fromLocal8Bit(e.what());
    message += u" Function:Nic->TNic::SaveAllToDb(120)"_s;
    if (!table.isEmpty()) message += u" table "_s + table;
    if (reporter) {
      reporter->WriteExceptionToErrorFile(message, dbError ? u"DbError"_s : u"Exception"_s);
    }
    return false;
  }
  // Totals are reduced only after the commit, by the amounts read under the locks, which are still
  // held here.
  for (std::size_t i = 0; i < nics.size(); ++i) {
    nics[i]->received_.total.fetch_sub(saved[i].received);
    nics[i]->sent_.total.fetch_sub(saved[i].sent);
    nics[i]->ResetDbCacheLocked();
  }
  return true;
}

bool TNic::LoadPrefs() {
  try {
    // Any exception, including a missing connection, is reported as false.
    return LoadDisplayPrefs(Db(), PrefsTableName(), prefs_);
  } catch (const std::exception&) {
    return false;
  }
}

bool TNic::SavePrefs() {
  try {
    if (!HasTables()) {
      // A hidden record keeps no preferences until it is switched on; then its
      // tables are made and it is counted from the next reading on.
      if (!prefs_.ShowLivedata && !prefs_.ShowGraphform) return true;
      // Without a table maker, or when it returns an empty name, the record stays without tables
      // and false is returned.
      if (!tableMaker_) return false;
      const QString table = tableMaker_(*this);
      if (table.isEmpty()) return false;
      std::lock_guard lock(dbMutex_);
      // Done under dbMutex_ so that the day and month queries never read a half-switched table
      // name. hasTables_ is set last, with release order, once the name is in place.
      index_ = table;
      ResetDbCacheLocked();
      hasTables_.store(true, std::memory_order_release);
    }
    SaveDisplayPrefs(Db(), PrefsTableName(), prefs_);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TNic::SaveQuotaNotice() {
  // With no tables there is no preferences table to write to. Only DbError is caught here; other
  // exceptions reach the caller.
  if (!HasTables()) return false;
  try {
    ::SaveQuotaNotice(Db(), PrefsTableName(), prefs_.billing);
    return true;
  } catch (const DbError& e) {
    ReportSaveError(e.message() + u" Function:Nic->TNic::SaveQuotaNotice"_s, u"DbError"_s);
    return false;
  }
}

TNic::DayBytes TNic::GetDayBytes(TDateTime date, TDateTime today) {
  std::lock_guard lock(dbMutex_);
  const TDateTime day = date == 0 ? today : std::floor(date);
  const bool isToday = day == today;
  // A cache loaded on an earlier day says nothing about today.
  if (isToday && dayCacheFor_ != today) {
    DayReceivedDb = DaySentDb = -1;
    dayCacheFor_ = today;
  }
  // A -1 in either field means the day's sums have not been loaded.
  DayBytes bytes{DayReceivedDb, DaySentDb};
  if (!HasTables()) {
    bytes = {0, 0};  // nothing stored
  } else if (!isToday || bytes.received == -1 || bytes.sent == -1) {
    // All rows of the day, should an old file hold more than one.
    bytes = DayTable(Db(), index_).DaySums(day);
    // Cached only after the read succeeded, so a failed read is retried.
    if (isToday) {
      // Only today's sums are cached; every other day is read each time.
      DayReceivedDb = bytes.received;
      DaySentDb = bytes.sent;
    }
  }
  if (isToday) {
    // Unsaved totals belong to today alone. Example: 5000 stored plus 300 unsaved shows 5300.
    bytes.received += static_cast<long double>(received_.total.load());
    bytes.sent += static_cast<long double>(sent_.total.load());
  }
  return bytes;
}

BillingPeriod TNic::CurrentPeriod() const {
  // The billing period that contains today, for the record's billing day.
  return PeriodOf(QDateFromDateTime(Today()), prefs_.billing.billingday);
}

long double TNic::GetMonth(bool received) {
  std::lock_guard lock(dbMutex_);
  // The month of the cases is the billing period (the calendar month with
  // the default billing day 1).
  const BillingPeriod period = CurrentPeriod();
  // The Julian day of the period's first day keys the cache, so a new period drops the cached
  // sums.
  const qint64 key = period.first.toJulianDay();
  if (monthCacheFor_ != key) {
    MonthReceivedDb = MonthSentDb = -1;
    monthCacheFor_ = key;
  }
  long double& cache = received ? MonthReceivedDb : MonthSentDb;
  const long double unsaved = static_cast<long double>((received ? received_ : sent_).total.load());
  // The cached stored sum plus whatever is still unsaved.
  if (cache != -1) return cache + unsaved;
  if (!HasTables()) return unsaved;

  const long double stored =
      DayTable(Db(), index_)
          .PeriodSum(received ? DayTable::Column::Received : DayTable::Column::Sent,
                     DateFromQDate(period.first), DateFromQDate(period.last));
  cache = stored;
  return stored + unsaved;
}

// Two separately locked calls, each reading the totals at its own instant.
TNic::DayBytes TNic::GetPeriodBytes() { return {GetMonth(true), GetMonth(false)}; }

long double TNic::GetDay_Received(TDateTime date) { return GetDayBytes(date, Today()).received; }
long double TNic::GetDay_Sent(TDateTime date) { return GetDayBytes(date, Today()).sent; }
// Each part calls GetDayBytes, so a day other than today is read from the database twice.
long double TNic::GetDay_Total(TDateTime date) { return GetDay_Sent(date) + GetDay_Received(date); }

TNic::DayBytes TNic::GetTodayShown() {
  try {
    // On a DbError, the unsaved totals alone are shown. Other exceptions propagate.
    return GetDayBytes(0, Today());
  } catch (const DbError&) {
    return {static_cast<long double>(received_.total.load()),
            static_cast<long double>(sent_.total.load())};
  }
}

long double TNic::GetMonth_Received() { return GetMonth(true); }
long double TNic::GetMonth_Sent() { return GetMonth(false); }
long double TNic::GetMonth_Total() { return GetMonth_Received() + GetMonth_Sent(); }

TNic* DialupRecord(const NicVector& records) {
  // Searches from the back, so the last dial-up record is returned; null when there is none.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (*it && (*it)->GetIsDialup()) return it->get();
  }
  return nullptr;
}

bool ShowsAsLink(bool isDialup, int status, const TNic::DayBytes& today) {
  // Non-dial-up records always show. A dial-up record shows with status 0 or with any traffic
  // today.
  return !isDialup || status == 0 || today.received > 0 || today.sent > 0;
}

bool ShowsAsLink(TNic& nic) {
  // Returns before GetTodayShown for non-dial-up records, so they cost no database read.
  if (!nic.GetIsDialup()) return true;
  return ShowsAsLink(true, nic.GetStatus(), nic.GetTodayShown());
}

void AssignTableNames(const NicVector& records) {
  std::map<QString, std::vector<TNic*>> byName;
  for (const auto& nic : records) {
    if (nic && !nic->GetIsDialup()) byName[nic->GetIndex()].push_back(nic.get());
  }
  for (auto& [name, group] : byName) {
    if (group.size() < 2) continue;
    // stable_sort keeps record order among equal interface indices. In each group of two or more,
    // the first record keeps the shared name.
    std::stable_sort(group.begin(), group.end(), [](const TNic* a, const TNic* b) {
      return a->GetIfIndex() < b->GetIfIndex();
    });
    for (std::size_t i = 1; i < group.size(); ++i) {
      // Each later record gets its index as 8 hex digits, e.g. 26 becomes "0000001a".
      group[i]->SetTableName(QString::number(group[i]->GetIfIndex(), 16).rightJustified(8, u'0'));
    }
  }
}
