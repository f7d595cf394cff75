#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/DateTime.h"
#include "base/ErrorFile.h"
#include "base/MessageService.h"
#include "base/QuorvelError.h"
#include "traffic/CacheFile.h"
#include "traffic/CounterLedger.h"
#include "traffic/InterfaceMap.h"
#include "traffic/TDayRollover.h"
#include "traffic/TDunEngine.h"
#include "traffic/TNicEngine.h"
#include "traffic/apps/AppTotals.h"
#include "traffic/apps/SockDiagSource.h"

class AppLedger;
class AppTraffic;

class Connection;
class DefaultRouteSource;
class TOptions;
class TLanguage;

// The database file cannot be used: damaged, no database at all, or a
// database of another program. Start-up ends and leaves the file untouched.
class DatabaseUnusable : public QuorvelError {
 public:
  enum class Reason { Damaged, Foreign };
  DatabaseUnusable(Reason reason, const QString& path, const QString& detail);
  Reason reason() const { return reason_; }
  const QString& path() const { return path_; }
  const QString& detail() const { return detail_; }

 private:
  Reason reason_;
  QString path_, detail_;
};

// What the traffic monitor works with; everything is owned by the caller and
// outlives the monitor.
struct MonitorContext {
  TOptions* options = nullptr;
  TLanguage* language = nullptr;
  MessageService* messages = nullptr;
  ErrorFile* errorFile = nullptr;
  const Clock* clock = nullptr;
  InterfaceTable* nicTable = nullptr;  // read by the interface poller
  InterfaceTable* dunTable = nullptr;  // read by the dial-up poller
  Connection* db = nullptr;
  QString programDir;
  QString bootId;                          // identity of the running boot, "" when unknown
  std::optional<double> secondsSinceBoot;  // at start-up; unknown when it cannot be read
  // The sockets' counters of the traffic per application (none: not counted,
  // whatever the option says) and where the cgroup2 mount is looked up.
  std::function<std::unique_ptr<SockDiagSource>()> openSockDiag;
  QString mountinfoPath;
  // The default routes, for the graph window of a first start; none: the
  // busiest link gets it.
  const DefaultRouteSource* routes = nullptr;
};

// The counting side of the program: the interface records, both pollers and
// their timers, the day check, the cache snapshot and its timer, the counter
// state, and the saving at the end. It runs without any window; the main window
// listens to its signals to refresh the live display.
class TrafficMonitor : public QObject {
  Q_OBJECT

 public:
  explicit TrafficMonitor(MonitorContext context, QObject* parent = nullptr);
  ~TrafficMonitor() override;

  // Start-up, in this order: schema upgrade of the opened database and its
  // reactions; the records (one per interface row when interface polling is on,
  // then the dial-up record when dial-up polling is on) with their table names,
  // preferences and tables; timers; current day; cache file and counter state.
  // A failure that makes counting impossible throws (the caller's fatal error
  // handler records it); other problems are reported and start-up goes on.
  void Start();

  const NicVector& Records() const { return v_; }
  TDateTime CurrentDay() const { return rollover_->CurrentDay(); }
  QString DbVersion() const { return dbVersion_; }
  // The database upgrade's result at start-up (0..3).
  int DbUpdateResult() const { return dbUpdateResult_; }

  QTimer& NicEngine() { return nicEngine_; }
  QTimer& DfuEngine() { return dfuEngine_; }
  QTimer& CheckDateTimer() { return checkDateTimer_; }
  QTimer& CacheToHDDTimer() { return cacheTimer_; }

  // Polling interval in seconds (the track bar); takes effect at once.
  void SetNicInterval(int seconds);
  // The cache interval edit's text changed.
  void SetCacheIntervalText(const QString& text);

  // One snapshot: today's totals added to today's day rows with the ledger in
  // the same transaction (so the grid, reports and every other reader of the
  // file see today within one snapshot interval), then the ledger's pending
  // amounts and the cache file. A record whose row cannot be written keeps its
  // totals in the ledger. False when the ledger or the cache file could not be
  // written (logged in the error file).
  bool TakeSnapshot();

  // Stops the poll, day and cache timers (first step of closing and of the
  // fatal error handler).
  void StopTimers();
  // The saving steps of the close procedure: store every record's totals under
  // today (one message per failing record), the ledger rows in the same
  // transaction; then remove the cache file, or, when anything could not be
  // stored, keep it in the ledger and the cache file for the next start.
  // `savePrefs` runs per record after its save (the window copies its graph
  // window's state into it first); a false result shows Error11.
  void SaveAtClose(const std::function<bool(TNic&)>& savePrefs = {});
  // Stores what is counted while counting goes on (before a shutdown): a last
  // reading, the day check, every record's totals under today with the ledger
  // rows in one commit, then the cache file as at the close. Failures go to
  // the error file only; no message holds the shutdown up.
  void StoreCounted();
  // The fatal error handler's saving: every record's totals under today, the
  // cache file removed only when all were stored (else what is unsaved is kept
  // as at the close). True when all were stored.
  bool SaveAfterFatalError();

  // Whether traffic per application is counted (the option, a collector, and
  // its tables in the database).
  bool AppTrafficOn() const { return appLedger_ != nullptr; }
  // Applications are told apart by user only (see AppTraffic::ByUserOnly).
  bool AppsByUserOnly() const;
  // The counts of the traffic per application (null when it is not counted);
  // its ReadPeriod is safe on any thread.
  const AppLedger* AppCounts() const { return appLedger_.get(); }
  // Each application's traffic of the days from `first` to `last` with
  // "Other"; empty when traffic per application is not counted. DbError when
  // the tables cannot be read.
  AppPeriodTotals AppTotals(TDateTime first, TDateTime last) const;
  // The applications of today, largest first.
  AppPeriodTotals AppTotalsToday() const;

  // What the timers run; public so the program's start-up and tests can run a
  // tick at once.
  void PollInterfaces();
  void PollDialup();
  // The interface poll's timer: with dial-up polling on as well, the dial-up
  // record is fed in the same tick from the same read of the links.
  void PollTick();
  void CheckDate();

  // How long the last interface poll took (the reading and the records' work).
  std::chrono::duration<double> LastPollDuration() const { return lastPollDuration_; }

  // Live refresh modes.
  enum class RefreshMode { AllRecords, LastRecord };

 Q_SIGNALS:
  // After every interface poll (mode AllRecords), and after a dial-up poll
  // (LastRecord) that changed the dial-up record or ran while the interfaces
  // are not polled.
  void polled(TrafficMonitor::RefreshMode mode);
  // The dial-up poller's new label text.
  void dialupLabelChanged(const QString& text);
  // Records were appended (interfaces that appeared while running), or a
  // record got its tables; positions of earlier records are unchanged.
  void recordsChanged();
  // An error escaped a poll tick; the program's fatal error handler takes over.
  void fatalError(const QString& message, const QString& className);

 private:
  // One dial-up reading without a refresh; true when the record's figures
  // changed. `rows`: the links the interface poll read (null: that read
  // failed); without them the dial-up poller reads its own table.
  bool ReadDialup();
  bool ReadDialup(const std::vector<IfRow>* rows, bool own);
  // The interface poll; with `dialup` the dial-up record is fed from its read.
  void PollInterfaces(bool dialup);
  std::chrono::duration<double> lastPollDuration_{0};
  void CreateRecords();
  // A new record for a row, appended to the records; `table` empty for one
  // without tables. Null when its preferences cannot be loaded (at start-up
  // that ends the start).
  TNic* AppendRecord(const IfRow& row, const QString& table, int shownByKind, bool atStart);
  // Gives a record its tables: preferences with the defaults for its kind
  // (`shownByKind` -1: by interface type), the traffic table, and, for a
  // network interface, its entry in the mapping. False when the preferences
  // cannot be loaded.
  bool PrepareTables(TNic& nic, std::uint64_t linkSpeed, int shownByKind, const IfRow* row);
  // A first start (every record's preferences new): one graph window, for
  // the link that carries the default route or else the busiest one.
  void ShowFirstGraphWindow();
  void BindTable(const QString& table, const IfRow& row);
  QSet<QString> TableSet() const;
  std::uint64_t RecordLinkSpeed(const TNic& nic) const;
  [[noreturn]] void ThrowPrefsFailed(std::size_t i) const;
  // Interfaces of the last poll that have no record: a returning one gets its
  // own record back; a new one gets a record once it is up, unless its kind is
  // hidden.
  void HandleNewRows();
  // Interfaces renamed while running keep their records and tables; the
  // mapping learns the new name.
  void HandleRenamed();
  // The tables of a hidden record the user switched on; "" on failure.
  QString MakeTablesFor(TNic& nic);
  // The row's first reading counts from the counters it had when first seen
  // at start-up (with the guard on), or from 0 when it appeared while running.
  void StartCounting(TNic& nic, const IfRow& row);
  TNic* RecordOfTable(const QString& table) const;
  // What each record's first reading counts of the traffic while the program
  // was stopped, judged against the ledger's memory of its link.
  void CatchUp(const std::vector<LedgerRow>& rows);
  void RestoreFromLedger(const std::vector<LedgerRow>& rows, std::vector<PendingDay> pending,
                         TDateTime today);
  void RestoreFromCacheFile(TDateTime today);
  // Stores the records' totals under a day that has ended; failures wait as pending.
  void StoreEndedDay(TDateTime day);
  bool SnapshotLedger();
  // Traffic per application: the collector and its unsaved totals.
  void StartAppTraffic(TDateTime today);
  void TakeAppTraffic();
  // What a save of all records left of the applications' totals (it failed,
  // or there was no record to save) goes into `day` on its own.
  void StoreAppsLeft(TDateTime day, TDateTime current);
  void WriteError(const QString& line) const;
  // The last reading of every poller, so that the traffic up to this moment
  // is stored, not only what the last tick saw.
  void ReadLast();
  // The day check, then every record's totals under today; `failed` runs for
  // each record that could not be stored. Pending days are tried again.
  void StoreToday(const std::function<void(TNic&)>& failed);
  bool HasUnsaved() const;
  // The ledger, then the cache file, with the totals as they are in memory.
  bool WriteLedgerAndCache();
  void KeepOrRemoveUnsaved();
  QString Text(const QString& section, const QString& key) const;
  QString CachePath() const;

  MonitorContext c_;
  NicVector v_;
  std::vector<std::uint64_t> linkSpeed_;  // bit/s per record, from start-up
  std::vector<IfRow> startRows_;          // the interface table as start-up read it
  int prefsLoaded_ = 0;                   // records whose preferences existed
  int prefsCreated_ = 0;                  // records whose preferences were made new
  // Read by the records at every reading; they live as long as the monitor.
  NicSettings nicSettings_;
  NicSettings dunSettings_;
  std::unique_ptr<TNicEngine> nicEngineImpl_;
  std::unique_ptr<TDunEngine> dunEngineImpl_;
  std::unique_ptr<TDayRollover> rollover_;
  std::unique_ptr<CounterLedger> ledger_;
  QByteArray cacheWritten_;  // the cache file's bytes as the last snapshot wrote them
  QTimer nicEngine_, dfuEngine_, checkDateTimer_, cacheTimer_;
  std::unique_ptr<InterfaceMap> map_;
  // Interfaces without a record, by kernel index: ones not yet seen up (with
  // their first counters and whether they were there at start-up), and ones
  // of a hidden kind that get none. Both forget an index once it is gone.
  struct Undecided {
    bool seenAtStart = false;
    std::uint64_t in = 0, out = 0;
  };
  std::unordered_map<std::uint32_t, Undecided> undecided_;
  std::unordered_set<std::uint32_t> ignored_;
  std::unique_ptr<AppLedger> appLedger_;
  std::unique_ptr<AppTraffic> appTraffic_;  // after the ledger: its thread ends first
  QString dbVersion_;
  int dbUpdateResult_ = 0;
  bool nicPolling_ = false;
  bool dfuPolling_ = false;
};
