#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/BillingPeriod.h"
#include "base/DateTime.h"
#include "storage/DayTable.h"
#include "traffic/NicDisplayPrefs.h"

class Connection;
class CounterLedger;

// What every record reads at each reading, owned by whoever creates the records.
struct NicSettings {
  int interval = 1000;        // the polling timer's interval in ms
  bool doubleTraffic = true;  // the guard: a first reading without state is a baseline
  QString prefsSuffix;        // suffix of the preferences table name
};
class ErrorReporter;

// The in-memory record of one monitored interface: turns successive counter
// readings into a per-second rate and the running, not yet stored total of the
// current day, and carries the interface's identity and display preferences
// (NicDisplayPrefs).
//
// Written on the main thread only. Totals, rates, last readings and the status
// are atomics so that the statistics and query-server threads read whole values
// (from before or after the current tick) without a lock.
//
// Database work (NicStore.cpp): every operation runs its own Query on the shared
// connection. The cached day and month sums, and the move of the totals into
// the stored rows, are guarded by the record's own mutex, so that a reader of
// "stored + unsaved" never counts a saved total twice or misses it. Lock order:
// record mutex before the connection's lock; never call these operations while
// holding a Connection::Transaction.
class TNic {
 public:
  // `settings` is read at every reading and owned by the caller, which keeps
  // it alive longer than the record. Temporaries are refused at compile time.
  explicit TNic(const NicSettings& settings);
  explicit TNic(NicSettings&&) = delete;
  // The same, with the shared connection the record stores its rows and
  // preferences in (owned by the caller, outlives the record). Without one,
  // database operations fail: false, or DbError for the day and month queries.
  TNic(Connection& db, const NicSettings& settings);
  TNic(Connection&, NicSettings&&) = delete;
  TNic(const TNic&) = delete;
  TNic& operator=(const TNic&) = delete;

  bool SetNewValue_Sent(std::uint64_t counter);
  bool SetNewValue_Received(std::uint64_t counter);
  void GetOldValues(long double& sent, long double& received) const;
  // Sets the last readings, so the next reading counts from them (continuing the
  // counting of an earlier run). Invalid values count as 0.
  void SetOldValues(long double sent, long double received);
  // True once both counters have a reading to count the next one from (a
  // reading, or readings continued through SetOldValues).
  bool HasReadings() const;
  // The interface has left the table: rates 0, the last readings are kept, so
  // its return counts the difference (or, after a reset, the new counter).
  void SetVanished();

  long double GetTotal_Sent() const;
  long double GetTotal_Received() const;
  // Overwrites an unsaved total. NaN, negative and infinite values are stored as 0;
  // fractions are rounded to whole bytes.
  bool SetTotal_Sent(long double value);
  bool SetTotal_Received(long double value);

  double GetRate_Send() const { return rateSent_.load(std::memory_order_relaxed); }
  double GetRate_Received() const { return rateReceived_.load(std::memory_order_relaxed); }

  int GetStatus() const { return status_.load(std::memory_order_relaxed); }
  int SetStatus(int code);

  void ResetDbCache();

  // Source of "today" for the database work; null means the system clock. The
  // clock must outlive the record.
  void SetClock(const Clock* clock) { clock_ = clock; }
  // Where a failed save is reported; null reports nothing.
  void SetErrorReporter(ErrorReporter* reporter) { reporter_ = reporter; }
  ErrorReporter* GetErrorReporter() const { return reporter_; }
  // Where the record's counter state lives; every save then rewrites the
  // record's ledger row in the same transaction as the day row. Null: no ledger.
  void SetLedger(const CounterLedger* ledger) { ledger_ = ledger; }

  // Database work. A date of 0 means today.
  //
  // SaveToDb adds the unsaved totals to the day's row and leaves the totals as
  // they are. Everything that goes on counting afterwards (day rollover, cache
  // file) must call SaveToDbAndClear, which takes the saved amounts off the
  // totals under the record's lock, so no reader sees them both stored and
  // unsaved. With a ledger, SaveToDb clears too: the ledger row written with the
  // day row says the totals are stored, and totals kept in memory would be
  // stored again. On failure both leave database and totals unchanged, report
  // the error and return false.
  bool SaveToDb(TDateTime date);
  bool SaveToDbAndClear(TDateTime date);
  // Adds the given amounts (kept apart after a failed save) to a day's row.
  bool SaveAmountsToDb(TDateTime day, std::uint64_t received, std::uint64_t sent);
  // Stored bytes of the day plus, for today, the unsaved total. DbError when
  // the database cannot be read.
  long double GetDay_Received(TDateTime date);
  long double GetDay_Sent(TDateTime date);
  // Both figures of a day in one read, with today's date read once by the
  // caller for many records (so they all answer for the same day).
  using DayBytes = DayTable::Bytes;
  DayBytes GetDayBytes(TDateTime date, TDateTime today);
  long double GetDay_Total(TDateTime date);
  // Today's figures as the display shows them: what is stored for today plus
  // what is not yet. When the stored part cannot be read (no connection, the
  // database busy or damaged), the unsaved totals alone, so the display never
  // fails or blocks on the database.
  DayBytes GetTodayShown();
  // Stored bytes of the current billing period (the calendar month with the
  // default billing day 1) plus the unsaved total.
  long double GetMonth_Received();
  long double GetMonth_Sent();
  long double GetMonth_Total();
  // The billing period that holds today, by the record's billing day.
  BillingPeriod CurrentPeriod() const;
  // Both figures of the current billing period, stored and unsaved.
  DayBytes GetPeriodBytes();

  // Saves every record's totals under `date` in one transaction (one durable
  // commit for all) and, once committed, takes the saved amounts off the
  // totals. All or nothing: on failure nothing is stored or cleared, the error
  // is reported and the result is false.
  static bool SaveAllToDb(Connection& db, const std::vector<std::unique_ptr<TNic>>& records,
                          TDateTime date, ErrorReporter* reporter);

  // Identity.
  const QString& GetName() const { return name_; }
  bool SetName(const QString& value) {
    name_ = value;
    return true;
  }
  const QString& GetMac() const { return mac_; }
  bool SetMac(const QString& value) {
    mac_ = value;
    return true;
  }
  const QString& GetIndex() const { return index_; }
  // Removes the first four characters of a text longer than four ("00010003" -> "0003").
  bool SetIndex(const QString& value);
  // Sets the table name as given (see AssignTableNames).
  bool SetTableName(const QString& value) {
    index_ = value;
    return true;
  }
  // Whether the record has its tables. A record of a kind that is hidden by
  // default has none (and an empty table name) until the user switches it on:
  // it is never fed, stores nothing and reads only its unsaved totals.
  bool HasTables() const { return hasTables_.load(std::memory_order_acquire); }
  // Whether the record is counted: shown as a live row or a graph window, and
  // with tables to store the count in.
  bool IsCounted() const { return HasTables() && (prefs_.ShowLivedata || prefs_.ShowGraphform); }
  // A record without tables; start-up only, before other threads see it.
  void SetNoTables() {
    index_.clear();
    hasTables_.store(false, std::memory_order_release);
  }
  // Makes the tables of a record that has none when its preferences are saved
  // with a live row or graph window switched on; it names the tables and
  // returns the name, or "" when they could not be made.
  using TableMaker = std::function<QString(TNic&)>;
  void SetTableMaker(TableMaker maker) { tableMaker_ = std::move(maker); }
  int GetType() const { return type_; }
  bool SetType(int value) {
    type_ = value;
    return true;
  }
  bool GetIsDialup() const { return isDialup_; }
  bool SetIsDialup(bool value) {
    isDialup_ = value;
    return true;
  }
  // The full operating-system interface index; the poller matches table rows by it.
  std::uint32_t GetIfIndex() const { return ifIndex_; }
  bool SetIfIndex(std::uint32_t value) {
    ifIndex_ = value;
    return true;
  }

  // Cached database sums, -1 when not loaded.
  long double MonthSentDb = -1, MonthReceivedDb = -1, DaySentDb = -1, DayReceivedDb = -1;

  // How the interface is shown (filled by the preferences load before first use).
  NicDisplayPrefs& Prefs() { return prefs_; }
  const NicDisplayPrefs& Prefs() const { return prefs_; }

  const QString& PrefsSuffix() const { return settings_.prefsSuffix; }
  // Name of the record's preferences table.
  QString PrefsTableName() const { return index_ + settings_.prefsSuffix; }
  // Reads and writes the display preferences in the preferences table. False
  // when they cannot be read or written; SavePrefs first makes the tables of
  // a record without any that is now shown.
  bool LoadPrefs();
  bool SavePrefs();
  // Writes only which quota level was told for which period; false (and the
  // error reported) when it cannot be written.
  bool SaveQuotaNotice();

 private:
  struct Channel {
    std::atomic<std::uint64_t> last{0};
    std::atomic<std::uint64_t> latest{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> hasReading{false};
  };
  bool Feed(Channel& ch, std::atomic<double>& rate, std::uint64_t counter);
  static void AddSaturating(std::atomic<std::uint64_t>& total, std::uint64_t amount);

  // Database helpers (NicStore.cpp); "Locked" ones expect dbMutex_ held.
  struct Saved {
    std::uint64_t received = 0, sent = 0;
  };
  Connection& Db() const;
  TDateTime Today() const;
  void ResetDbCacheLocked();
  Saved CurrentTotals() const;
  // Runs inside the save's transaction, after the day row is written.
  using AlsoInTransaction = std::function<void(Connection&)>;
  bool SaveDayLocked(TDateTime day, const Saved& amounts, const AlsoInTransaction& also);
  void ReportSaveError(const QString& message, const QString& className) const;
  long double GetMonth(bool received);

  const NicSettings& settings_;

  Channel sent_, received_;
  std::atomic<double> rateSent_{0}, rateReceived_{0};
  std::atomic<int> status_{-1};

  int type_ = -1;
  bool isDialup_ = false;
  QString name_, mac_, index_;
  std::uint32_t ifIndex_ = 0;
  std::atomic<bool> hasTables_{true};
  TableMaker tableMaker_;
  NicDisplayPrefs prefs_;

  Connection* db_ = nullptr;
  const Clock* clock_ = nullptr;
  ErrorReporter* reporter_ = nullptr;
  const CounterLedger* ledger_ = nullptr;
  // Guards the cached sums, the keys below and every move of totals into rows.
  mutable std::mutex dbMutex_;
  TDateTime dayCacheFor_ = -1;  // the day the day sums were loaded for
  qint64 monthCacheFor_ = -1;   // first day (Julian) of the period the month sums are for
};

using NicVector = std::vector<std::unique_ptr<TNic>>;

// The dial-up record, or null. It is created after the interfaces found at
// start-up; interfaces that appear while the program runs follow it.
TNic* DialupRecord(const NicVector& records);

// Whether a record belongs in the lists of links a person reads (live grid,
// tray tool tip, web page, start-up and status lines): every network record;
// the dial-up record only while its connection is up (status 0) or when it
// carried traffic today, so a machine without a PPP link shows no row of
// zeros for it. The record itself stays: cases and the query server address
// records by their position.
bool ShowsAsLink(bool isDialup, int status, const TNic::DayBytes& today);
bool ShowsAsLink(TNic& nic);

// Table names come from the last four hex digits of the interface index, so
// two interfaces whose indices agree there (3 and 65539) would share tables and
// mix their traffic. Called once the records have their indices set: the
// record with the lowest interface index among those sharing a name keeps the
// four-digit name (so existing tables keep their owner); every other one gets
// the full eight hex digits of its index, which no four-digit name and no
// other index can equal. The dial-up record ("dfu") is left alone.
void AssignTableNames(const NicVector& records);
