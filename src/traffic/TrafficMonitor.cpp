#include "traffic/TrafficMonitor.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/QuorvelError.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "storage/DBUpdates.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "traffic/CatchUp.h"
#include "traffic/CounterLedger.h"
#include "traffic/DaySaving.h"
#include "traffic/DefaultRoute.h"
#include "traffic/FirstGraphWindow.h"
#include "traffic/InterfaceKind.h"
#include "traffic/apps/AppLedger.h"
#include "traffic/apps/AppTraffic.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// An error that ends start-up; the fatal error handler records it.
class StartupError : public QuorvelError {
 public:
  using QuorvelError::QuorvelError;
};

}  // namespace

DatabaseUnusable::DatabaseUnusable(Reason reason, const QString& path, const QString& detail)
    : QuorvelError(u"The database "_s + path +
                   (reason == Reason::Foreign ? u" holds tables of another program: "_s
                                              : u" is damaged or no database: "_s) +
                   detail),
      reason_(reason),
      path_(path),
      detail_(detail) {}

TrafficMonitor::TrafficMonitor(MonitorContext context, QObject* parent)
    : QObject(parent), c_(std::move(context)) {
  rollover_ = std::make_unique<TDayRollover>(*c_.clock, *c_.messages, c_.language);
  rollover_->SetAfterRollover([this] { TakeSnapshot(); });
  rollover_->SetStoreEnded([this](TDateTime ended, TDateTime today) {
    if (appLedger_) StoreAppsLeft(ended, today);
  });
  if (c_.nicTable != nullptr) nicEngineImpl_ = std::make_unique<TNicEngine>(*c_.nicTable);
  if (c_.dunTable != nullptr) {
    dunEngineImpl_ = std::make_unique<TDunEngine>(*c_.dunTable, c_.language, *c_.messages);
  }
  connect(&nicEngine_, &QTimer::timeout, this, &TrafficMonitor::PollTick);
  connect(&dfuEngine_, &QTimer::timeout, this, &TrafficMonitor::PollDialup);
  connect(&checkDateTimer_, &QTimer::timeout, this, &TrafficMonitor::CheckDate);
  connect(&cacheTimer_, &QTimer::timeout, this, [this] { TakeSnapshot(); });
  checkDateTimer_.setInterval(60000);
  dfuEngine_.setInterval(dunSettings_.interval);
}

TrafficMonitor::~TrafficMonitor() = default;

QString TrafficMonitor::Text(const QString& section, const QString& key) const {
  return TextOrKey(c_.language, section, key);
}

QString TrafficMonitor::CachePath() const {
  return QDir(c_.programDir).filePath(c_.options->GetCacheFileName());
}

void TrafficMonitor::Start() {
  const Settings::General& general = c_.options->Model().general;
  const QString errorTitle = Text(u"Strings"_s, u"Error"_s);
  const QString warningTitle = Text(u"Strings"_s, u"Warning"_s);

  // The database and its schema. A file that cannot be opened, or one with
  // tables of another program, stays as it is and start-up ends.
  dbUpdateResult_ = 0;
  try {
    c_.db->SetRequiredTable(u"db"_s);
    c_.db->Open();
  } catch (const DbError& e) {
    throw DatabaseUnusable(e.code() == Connection::kForeignDatabase
                               ? DatabaseUnusable::Reason::Foreign
                               : DatabaseUnusable::Reason::Damaged,
                           c_.db->DatabasePath(), e.message());
  }
  try {
    dbUpdateResult_ = Check_and_Do_DBUpdate(*c_.db, c_.errorFile, &dbVersion_);
  } catch (const std::exception& e) {
    c_.errorFile->WriteExceptionToErrorFile(QString::fromLocal8Bit(e.what()), u"DbError"_s);
  }
  c_.errorFile->SetDbVersion(dbVersion_);
  switch (dbUpdateResult_) {
    case 0:
      c_.messages->Show(Text(u"Errors"_s, u"Error32"_s), errorTitle, MessageIcon::Error);
      break;
    case 2: {
      QStringList lines = c_.errorFile->EntryHeader();
      lines << u"Check_and_Do_DBUpdate() returned 2 - update well done ("_s +
                   Text(u"Errors"_s, u"Error33"_s) + u')';
      c_.errorFile->AppendLines(lines);
      break;
    }
    case 3:
      c_.errorFile->WriteExceptionToErrorFile(
          u"Function \"MainUnit->Check_and_Do_DBUpdate()\" ( 113) returned 3 | The db-version is "
          u"unknown and cannot be updated!"_s,
          u"Exception"_s);
      break;
    default:
      break;
  }

  // Which interface each traffic table belongs to; a file without the
  // mapping gets it from the tables it holds (its own transaction).
  if (!InterfaceMap::EnsureTable(*c_.db, c_.options->GetPreferencesTableName())) {
    QStringList lines = c_.errorFile->EntryHeader();
    lines << u"The interface mapping ("_s + InterfaceMap::kTable +
                 u") could not be created; tables are matched by interface index this time"_s;
    c_.errorFile->AppendLines(lines);
  }
  map_ = std::make_unique<InterfaceMap>(*c_.db);
  map_->Load(c_.options->GetPreferencesTableName());

  SetNicInterval(general.pollIntervalSeconds);
  CreateRecords();
  if (prefsLoaded_ == 0 && prefsCreated_ > 0) ShowFirstGraphWindow();

  // Timers, the current day, and what an earlier run left behind.
  checkDateTimer_.start();
  nicPolling_ = general.nicEngine && nicEngineImpl_ != nullptr;
  dfuPolling_ = general.dfuEngine && DialupRecord(v_) != nullptr;
  // With both pollers on, the dial-up record is read in the interface poll's
  // tick at that poll's interval: one wake-up per poll instead of another one
  // every second.
  if (dfuPolling_ && nicPolling_) dunSettings_.interval = nicSettings_.interval;
  if (nicPolling_) nicEngine_.start();
  if (dfuPolling_ && !nicPolling_) dfuEngine_.start();
  rollover_->SetCurrentDay(DateTimeFromQDateTime(c_.clock->Now()));
  const TDateTime today = rollover_->CurrentDay();

  // What an earlier run counted and did not store yet. The ledger in the
  // database says it; only a database without one (a new file, or one of an
  // older version) takes the totals from the cache file.
  ledger_ = std::make_unique<CounterLedger>(*c_.db, c_.bootId, c_.clock);
  if (ledger_->EnsureTables()) {
    for (const auto& nic : v_) nic->SetLedger(ledger_.get());
  } else {
    ledger_.reset();
  }
  std::vector<LedgerRow> rows;
  std::vector<PendingDay> pending;
  if (ledger_ && ledger_->Load(rows, pending) && (!rows.empty() || !pending.empty())) {
    RestoreFromLedger(rows, pending, today);
  } else {
    RestoreFromCacheFile(today);
  }
  if (ledger_) StartAppTraffic(today);
  // A counter-state file of an earlier version is superseded by the ledger.
  QFile::remove(CachePath() + u".state"_s);
  SetCacheIntervalText(general.snapshotIntervalText);

  // The first reading right away, so rates show from the first tick on and the
  // ledger below holds the readings the next start continues from.
  if (nicPolling_) PollInterfaces();
  // What was restored is committed at once, so it is never restored twice.
  if (cacheTimer_.isActive()) {
    TakeSnapshot();
  } else if (ledger_ && SnapshotLedger()) {
    QFile::remove(CachePath());
  }
}

void TrafficMonitor::CreateRecords() {
  const Settings::General& general = c_.options->Model().general;
  // The guard only decides the first reading of each record, taken right after.
  nicSettings_.doubleTraffic = dunSettings_.doubleTraffic = general.firstReadingIsBaseline;
  nicSettings_.prefsSuffix = dunSettings_.prefsSuffix = c_.options->GetPreferencesTableName();
  v_.clear();
  linkSpeed_.clear();
  prefsLoaded_ = prefsCreated_ = 0;
  undecided_.clear();
  ignored_.clear();
  if (general.nicEngine && nicEngineImpl_) {
    std::vector<IfRow> rows;
    if (!nicEngineImpl_->ReadTable(rows)) rows.clear();
    startRows_ = rows;
    const std::vector<int> match = MatchRowsToEntries(map_->Entries(), rows);
    // Tables of known interfaces first, so that new ones never take them.
    std::vector<QString> tables(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (match[r] >= 0) tables[r] = map_->Entries()[static_cast<std::size_t>(match[r])].table;
    }
    QSet<QString> existing = TableSet();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const IfRow& row = rows[r];
      if (match[r] >= 0) {
        AppendRecord(row, tables[r], -1, true);
        continue;
      }
      // A new interface. One of a hidden kind gets a record without tables, so
      // the user can switch it on; one that is not up yet waits until it is.
      const InterfaceKind kind = ClassifyInterface(row);
      if (!CountedByDefault(kind)) {
        AppendRecord(row, QString(), 0, true);
      } else if (IsUp(row)) {
        const QString table =
            FreeTableName(row.index, map_->Entries(), existing, nicSettings_.prefsSuffix);
        existing.insert(table);
        AppendRecord(row, table, 1, true);
      } else {
        undecided_[row.index] = Undecided{true, row.inOctets, row.outOctets};
      }
    }
  }
  if (general.dfuEngine) {
    auto nic = std::make_unique<TNic>(*c_.db, dunSettings_);
    nic->SetName(Text(u"Strings"_s, u"dfu"_s));
    nic->SetIndex(u"dfu"_s);
    nic->SetIsDialup(true);
    nic->SetClock(c_.clock);
    nic->SetErrorReporter(c_.errorFile);
    if (!PrepareTables(*nic, 0, -1, nullptr)) ThrowPrefsFailed(v_.size());
    v_.push_back(std::move(nic));
    linkSpeed_.push_back(0);
  }
}

QSet<QString> TrafficMonitor::TableSet() const {
  try {
    const QStringList tables = c_.db->ListTables();
    return QSet<QString>(tables.begin(), tables.end());
  } catch (const DbError&) {
    return {};
  }
}

void TrafficMonitor::ThrowPrefsFailed(std::size_t i) const {
  throw StartupError(QString::fromStdString(
      "v[" + std::to_string(i) +
      "]->LoadPrefs() (MainUnit, 203) returned false, so I cannot load the preferences. "
      "This is critical, shutting down application."));
}

TNic* TrafficMonitor::AppendRecord(const IfRow& row, const QString& table, int shownByKind,
                                   bool atStart) {
  auto nic = std::make_unique<TNic>(*c_.db, nicSettings_);
  InitNicFromRow(*nic, row);
  nic->SetClock(c_.clock);
  nic->SetErrorReporter(c_.errorFile);
  nic->SetLedger(ledger_.get());
  if (table.isEmpty()) {
    nic->SetNoTables();
    nic->SetTableMaker([this](TNic& record) { return MakeTablesFor(record); });
  } else {
    nic->SetTableName(table);
    if (!PrepareTables(*nic, row.speed, shownByKind, &row)) {
      if (atStart) ThrowPrefsFailed(v_.size());
      return nullptr;
    }
  }
  v_.push_back(std::move(nic));
  linkSpeed_.push_back(row.speed);
  return v_.back().get();
}

bool TrafficMonitor::PrepareTables(TNic& nic, std::uint64_t linkSpeed, int shownByKind,
                                   const IfRow* row) {
  const QString warningTitle = Text(u"Strings"_s, u"Warning"_s);
  if (nic.LoadPrefs()) {
    ++prefsLoaded_;
    // Preferences alone do not prove the traffic table exists; without it no
    // day could ever be stored.
    EnsureTrafficTable(*c_.db, nic.GetIndex());
  } else {
    const EnsureResult prefs =
        EnsurePrefsTable(*c_.db, nic.PrefsTableName(), nic.GetIsDialup(),
                         static_cast<long double>(linkSpeed / 8), nic.GetType(), shownByKind);
    if (prefs == EnsureResult::Created) ++prefsCreated_;
    if (prefs == EnsureResult::Failed) {
      c_.messages->Show(Text(u"Errors"_s, u"Error3"_s), warningTitle, MessageIcon::Warning);
    } else if (EnsureTrafficTable(*c_.db, nic.GetIndex()) == EnsureResult::Failed) {
      c_.messages->Show(Text(u"Errors"_s, u"Error4"_s), warningTitle, MessageIcon::Warning);
    }
    if (prefs == EnsureResult::Existed && !nic.LoadPrefs()) {
      // The table is there but holds no usable row (emptied by hand, say):
      // without a row the program could never start again, so the interface
      // gets the default row a new one gets, and the old rows are logged.
      QStringList replaced;
      if (WriteDefaultPrefsRow(*c_.db, nic.PrefsTableName(), nic.GetIsDialup(),
                               static_cast<long double>(linkSpeed / 8), nic.GetType(), &replaced,
                               shownByKind)) {
        QStringList lines = c_.errorFile->EntryHeader();
        lines << u"Preferences table "_s + nic.PrefsTableName() +
                     u" held no usable row; the default row was written"_s +
                     (replaced.isEmpty() ? QString()
                                         : u" in place of: "_s + replaced.join(u" | "_s));
        c_.errorFile->AppendLines(lines);
      }
    }
    if (!nic.LoadPrefs()) return false;
  }
  if (row != nullptr) BindTable(nic.GetIndex(), *row);
  return true;
}

void TrafficMonitor::ShowFirstGraphWindow() {
  QSet<QString> ppp;
  std::unordered_map<std::uint32_t, std::uint64_t> carried;  // by interface index
  for (const IfRow& row : startRows_) {
    if (row.type == 23 || ClassifyInterface(row) == InterfaceKind::Ppp)
      ppp.insert(QString::fromStdString(row.description));
    carried[row.index] = row.inOctets + row.outOctets;
  }
  const QStringList routes = c_.routes ? c_.routes->DefaultRouteInterfaces() : QStringList();
  const int chosen = ChooseFirstGraphRecord(v_, routes, ppp, [this, &carried](std::size_t i) {
    const auto it = carried.find(v_[i]->GetIfIndex());
    return it != carried.end() ? it->second : std::uint64_t{0};
  });
  if (chosen < 0) return;
  TNic& nic = *v_[static_cast<std::size_t>(chosen)];
  nic.Prefs().ShowGraphform = true;
  // Unsaved, the window still shows this time; the next start is no first one.
  if (!nic.SavePrefs()) {
    QStringList lines = c_.errorFile->EntryHeader();
    lines << u"The graph window of "_s + nic.GetName() + u" could not be stored as shown"_s;
    c_.errorFile->AppendLines(lines);
  }
}

void TrafficMonitor::BindTable(const QString& table, const IfRow& row) {
  try {
    map_->Bind(table, row);
  } catch (const DbError& e) {
    // Counting goes on; the next start matches the table by what it last knew.
    QStringList lines = c_.errorFile->EntryHeader();
    lines << u"The interface mapping of table "_s + table + u" could not be written: "_s +
                 e.message();
    c_.errorFile->AppendLines(lines);
  }
}

TNic* TrafficMonitor::RecordOfTable(const QString& table) const {
  for (const auto& nic : v_) {
    if (nic->GetIndex() == table) return nic.get();
  }
  return nullptr;
}

void TrafficMonitor::RestoreFromLedger(const std::vector<LedgerRow>& rows,
                                       std::vector<PendingDay> pending, TDateTime today) {
  for (const LedgerRow& row : rows) {
    if (row.totalReceived == 0 && row.totalSent == 0 && !row.hasReadings) continue;
    if (row.day > today + 1) {
      // The clock was set back by more than a day: these totals cannot be
      // placed. They stay in the error file.
      QStringList lines = c_.errorFile->EntryHeader();
      lines << u"Counter state of table "_s + row.table + u" for day "_s +
                   QString::number(row.day, 'f', 0) +
                   u" lies in the future; not restored "
                   u"(received "_s +
                   QString::number(row.totalReceived) + u", sent "_s +
                   QString::number(row.totalSent) + u')';
      c_.errorFile->AppendLines(lines);
      continue;
    }
    // A day ahead: the clock was set back a little; counted as today.
    const TDateTime day = std::min(row.day, today);
    TNic* nic = RecordOfTable(row.table);
    std::unique_ptr<TNic> orphan;
    if (nic == nullptr) {
      if (row.totalReceived == 0 && row.totalSent == 0) continue;
      // The interface is gone: its totals still belong to its table.
      orphan = std::make_unique<TNic>(*c_.db, nicSettings_);
      orphan->SetTableName(row.table);
      orphan->SetClock(c_.clock);
      orphan->SetErrorReporter(c_.errorFile);
      orphan->SetLedger(ledger_.get());
      nic = orphan.get();
    }
    nic->SetTotal_Received(static_cast<long double>(row.totalReceived));
    nic->SetTotal_Sent(static_cast<long double>(row.totalSent));
    if (day < today || orphan) {
      // Totals of a day that has ended are stored under that day.
      if (!nic->SaveToDbAndClear(day)) {
        pending.push_back({row.table, day, row.totalReceived, row.totalSent});
        nic->SetTotal_Received(0);
        nic->SetTotal_Sent(0);
      }
      continue;
    }
  }
  rollover_->SetPending(std::move(pending));
  rollover_->RetryPending(v_);
  CatchUp(rows);
}

void TrafficMonitor::CatchUp(const std::vector<LedgerRow>& rows) {
  QString ledgerBoot;
  for (const LedgerRow& row : rows) {
    if (!row.bootId.isEmpty()) ledgerBoot = row.bootId;
  }
  for (std::size_t i = 0; i < v_.size(); ++i) {
    TNic& nic = *v_[i];
    if (nic.GetIsDialup() || !nic.HasTables() || nic.HasReadings()) continue;
    const auto reading = std::find_if(startRows_.begin(), startRows_.end(),
                                      [&](const IfRow& r) { return r.index == nic.GetIfIndex(); });
    if (reading == startRows_.end()) continue;
    CatchUpInput in;
    in.bootId = c_.bootId;
    in.ledgerExists = true;
    in.ledgerBootId = ledgerBoot;
    const auto memory = std::find_if(rows.begin(), rows.end(),
                                     [&](const LedgerRow& r) { return r.table == nic.GetIndex(); });
    if (memory != rows.end()) {
      in.memory =
          LinkMemory{memory->bootId,      memory->ifIndex,      memory->name,     memory->mac,
                     memory->hasReadings, memory->lastReceived, memory->lastSent, memory->readAt};
    }
    in.reading = {reading->index, nic.GetName(), nic.GetMac(), reading->inOctets,
                  reading->outOctets};
    in.guard = nicSettings_.doubleTraffic;
    in.now = c_.clock->Now();
    in.secondsSinceBoot = c_.secondsSinceBoot;
    // The user's maximum speed of the faster direction, else the kernel's.
    const double user = std::max(nic.Prefs().maxspeeddown, nic.Prefs().maxspeedup);
    in.maxBytesPerSecond = user > 0 ? user : static_cast<double>(linkSpeed_[i]) / 8;
    const ::CatchUp out = DecideCatchUp(in);
    if (out.kind == CatchUpKind::Baseline) continue;
    // The first reading, right after, counts from these readings: exactly the
    // decided amount plus what flowed since start-up read the table.
    nic.SetOldValues(static_cast<long double>(reading->outOctets - out.sent),
                     static_cast<long double>(reading->inOctets - out.received));
    if (out.capped) {
      QStringList lines = c_.errorFile->EntryHeader();
      lines << u"Traffic of table "_s + nic.GetIndex() +
                   u" while the program was stopped is more than the link could carry since "
                   u"its last reading; counted at most "_s +
                   QString::number(out.boundBytes) + u" bytes each way (received "_s +
                   QString::number(out.received) + u", sent "_s + QString::number(out.sent) + u')';
      c_.errorFile->AppendLines(lines);
    }
  }
}

void TrafficMonitor::RestoreFromCacheFile(TDateTime today) {
  CacheSnapshot snapshot;
  int result = ParseCacheFile(CachePath(), v_.size(), snapshot);
  if ((result == kCacheApplied || result == kCacheFailed) &&
      !CacheSnapshotPlausible(snapshot, v_, today)) {
    result = kCacheFailed;
    snapshot.totals.clear();
  }
  for (std::size_t k = 0; k < snapshot.totals.size(); ++k) {
    v_[k]->SetTotal_Sent(snapshot.totals[k].first);
    v_[k]->SetTotal_Received(snapshot.totals[k].second);
  }
  if (!snapshot.totals.empty() && snapshot.day < today) StoreEndedDay(snapshot.day);
  CacheStartupContext reaction{c_.programDir, c_.options->GetCacheFileName(),
                               c_.clock,      c_.errorFile,
                               c_.messages,   c_.language};
  ReactToCacheResult(result, reaction);
}

void TrafficMonitor::StoreEndedDay(TDateTime day) {
  // What cannot be stored waits as pending instead of running into today.
  std::vector<PendingDay> pending = rollover_->Pending();
  const auto keep = [&](TNic& nic) { KeepPending(nic, day, pending); };
  if (!SaveAllOrEach(*c_.db, v_, day, c_.errorFile, keep))
    rollover_->SetPending(std::move(pending));
}

bool TrafficMonitor::SnapshotLedger() {
  if (!ledger_) return false;
  QString error;
  if (ledger_->Snapshot(v_, rollover_->CurrentDay(), rollover_->Pending(), &error)) return true;
  QStringList lines = c_.errorFile->EntryHeader();
  lines << u"Counter state snapshot failed: "_s + error;
  c_.errorFile->AppendLines(lines);
  return false;
}

bool TrafficMonitor::HasUnsaved() const {
  if (!rollover_->Pending().empty()) return true;
  if (appLedger_ && appLedger_->HasUnsaved()) return true;
  for (const auto& nic : v_) {
    if (nic->GetTotal_Received() != 0 || nic->GetTotal_Sent() != 0) return true;
  }
  return false;
}

void TrafficMonitor::SetNicInterval(int seconds) {
  nicSettings_.interval = Settings::PollIntervalMs(seconds);
  nicEngine_.setInterval(nicSettings_.interval);
  // The dial-up rate is per second of the tick it is read in.
  if (dfuPolling_ && nicPolling_) dunSettings_.interval = nicSettings_.interval;
}

void TrafficMonitor::SetCacheIntervalText(const QString& text) {
  const int interval = Settings::SnapshotInterval::Parse(text).timerMs;
  if (interval > 0) {
    cacheTimer_.setInterval(interval);
    cacheTimer_.start();
  } else {
    cacheTimer_.stop();
  }
}

void TrafficMonitor::PollInterfaces() { PollInterfaces(false); }

void TrafficMonitor::PollInterfaces(bool dialup) {
  if (!nicEngineImpl_) return;
  const auto started = std::chrono::steady_clock::now();
  try {
    nicEngineImpl_->DoNicEngine(v_);
    if (map_ && !nicEngineImpl_->RenamedRecords().empty()) HandleRenamed();
    if (map_ && !nicEngineImpl_->UnmatchedRows().empty()) HandleNewRows();
  } catch (const EngineError& e) {
    Q_EMIT fatalError(QString::fromLocal8Bit(e.what()), u"EngineError"_s);
    return;
  }
  lastPollDuration_ = std::chrono::steady_clock::now() - started;
  // Before the refresh below, which shows the dial-up record too.
  if (dialup) ReadDialup(nicEngineImpl_->ReadOk() ? &nicEngineImpl_->Rows() : nullptr, false);
  if (appTraffic_) {
    // What the last dump counted goes in; the next dump runs on the
    // collector's thread and is taken at the next poll.
    TakeAppTraffic();
    appTraffic_->Poll();
  }
  Q_EMIT polled(RefreshMode::AllRecords);
}

namespace {

// What a refresh of the dial-up record shows of it.
struct DialupFigures {
  int status;
  double rateReceived, rateSent;
  long double totalReceived, totalSent;
  bool operator==(const DialupFigures&) const = default;
};

DialupFigures FiguresOf(const TNic& nic) {
  return {nic.GetStatus(), nic.GetRate_Received(), nic.GetRate_Send(), nic.GetTotal_Received(),
          nic.GetTotal_Sent()};
}

}  // namespace

void TrafficMonitor::PollTick() {
  // One read of the links serves both: the dial-up poller's PPP link is among
  // the interface poll's rows.
  PollInterfaces(dfuPolling_);
}

bool TrafficMonitor::ReadDialup() { return ReadDialup(nullptr, true); }

bool TrafficMonitor::ReadDialup(const std::vector<IfRow>* rows, bool own) {
  TNic* dialup = DialupRecord(v_);
  if (!dunEngineImpl_ || dialup == nullptr) return false;
  const DialupFigures before = FiguresOf(*dialup);
  const QString label =
      own ? dunEngineImpl_->DoDUNEngine(*dialup) : dunEngineImpl_->DoDUNEngine(*dialup, rows);
  if (!label.isEmpty()) Q_EMIT dialupLabelChanged(label);
  return FiguresOf(*dialup) != before;
}

void TrafficMonitor::PollDialup() {
  if (!dunEngineImpl_ || DialupRecord(v_) == nullptr) return;
  const bool changed = ReadDialup();
  // While the interfaces are polled, their refresh shows the dial-up record
  // too (and feeds its chart); a dial-up tick that changed nothing of it
  // leaves nothing to show. Without that poll every tick refreshes: the
  // record's chart moves on with it.
  if (nicEngine_.isActive() && !changed) return;
  Q_EMIT polled(RefreshMode::LastRecord);
}

void TrafficMonitor::CheckDate() { rollover_->CheckDate(v_); }

bool TrafficMonitor::TakeSnapshot() {
  bool anyTotals = false;
  for (const auto& nic : v_) {
    if (nic->HasTables() && (nic->GetTotal_Received() != 0 || nic->GetTotal_Sent() != 0))
      anyTotals = true;
  }
  // An idle snapshot writes nothing. A failing record keeps its totals, which
  // the ledger below holds for the next start; the close reports it.
  if (anyTotals) SaveAllOrEach(*c_.db, v_, rollover_->CurrentDay(), c_.errorFile);
  return WriteLedgerAndCache();
}

bool TrafficMonitor::WriteLedgerAndCache() {
  const TDateTime day = rollover_->CurrentDay();
  // The ledger first: the cache file is written for whoever reads it, the
  // ledger is what a restart continues from.
  const bool ledgerOk = !ledger_ || SnapshotLedger();
  const bool cacheOk = UpdateCacheFile(CachePath(), v_, day, cacheWritten_);
  if (!cacheOk) {
    QStringList lines = c_.errorFile->EntryHeader();
    lines << u"WriteCacheToHDD failed (return: false)"_s;
    c_.errorFile->AppendLines(lines);
  }
  return ledgerOk && cacheOk;
}

void TrafficMonitor::StopTimers() {
  nicEngine_.stop();
  checkDateTimer_.stop();
  dfuEngine_.stop();
  cacheTimer_.stop();
}

void TrafficMonitor::ReadLast() {
  if (nicPolling_) PollInterfaces();
  if (dfuPolling_) PollDialup();
  if (appTraffic_) {
    appTraffic_->Flush(3000);
    TakeAppTraffic();
  }
}

void TrafficMonitor::WriteError(const QString& line) const {
  QStringList lines = c_.errorFile->EntryHeader();
  lines << line;
  c_.errorFile->AppendLines(lines);
}

void TrafficMonitor::StartAppTraffic(TDateTime today) {
  if (!c_.openSockDiag || !c_.options->Model().general.appTraffic) return;
  auto ledger = std::make_unique<AppLedger>(*c_.db);
  QString error;
  if (!ledger->Start(today, &error)) {
    WriteError(u"Traffic per application: its tables cannot be used: "_s + error);
    return;
  }
  QString mountinfo;
  QFile file(c_.mountinfoPath);
  if (file.open(QIODevice::ReadOnly)) mountinfo = QString::fromLocal8Bit(file.readAll());
  auto directory = std::make_unique<AppDirectory>(Cgroup2MountPoint(mountinfo), DesktopDataDirs(),
                                                  QLocale().name().section(u'_', 0, 0));
  appTraffic_ = std::make_unique<AppTraffic>(c_.openSockDiag(), std::move(directory),
                                             Text(u"Applications"_s, u"Unknown"_s));
  appLedger_ = std::move(ledger);
  ledger_->SetCompanion(appLedger_.get());
  appTraffic_->Start();
}

void TrafficMonitor::TakeAppTraffic() {
  appLedger_->Add(appTraffic_->Take());
  for (const QString& problem : appTraffic_->TakeProblems()) WriteError(problem);
}

void TrafficMonitor::StoreAppsLeft(TDateTime day, TDateTime current) {
  if (!appLedger_ || !appLedger_->HasUnsaved()) return;
  QString error;
  if (!appLedger_->StoreDay(day, current, &error))
    WriteError(u"Traffic per application: storing the day failed: "_s + error);
}

AppPeriodTotals TrafficMonitor::AppTotals(TDateTime first, TDateTime last) const {
  if (!appLedger_) return {};
  return ApplicationTotals(*c_.db, v_, appLedger_.get(), first, last, rollover_->CurrentDay());
}

AppPeriodTotals TrafficMonitor::AppTotalsToday() const {
  return AppTotals(rollover_->CurrentDay(), rollover_->CurrentDay());
}

void TrafficMonitor::StoreToday(const std::function<void(TNic&)>& failed) {
  // A day change not yet seen by the day check goes to the day that ended.
  rollover_->CheckDate(v_);
  // One durable commit for all records (day rows and ledger together, and
  // the applications' day rows).
  SaveAllOrEach(*c_.db, v_, 0, c_.errorFile, failed);
  StoreAppsLeft(rollover_->CurrentDay(), rollover_->CurrentDay());
  rollover_->RetryPending(v_);
}

void TrafficMonitor::StoreCounted() {
  ReadLast();
  StoreToday({});
  KeepOrRemoveUnsaved();
}

void TrafficMonitor::SaveAtClose(const std::function<bool(TNic&)>& savePrefs) {
  // (The caller may have stopped the timers already.)
  ReadLast();
  StopTimers();
  const QString errorTitle = Text(u"Strings"_s, u"Error"_s);
  StoreToday([&](TNic& nic) {
    c_.messages->Show(rollover_->SaveFailedText(nic), errorTitle, MessageIcon::Error);
  });
  for (const auto& nic : v_) {
    if (savePrefs && !savePrefs(*nic)) {
      c_.messages->Show(Text(u"Errors"_s, u"Error11"_s) + nic->GetIndex() + u'(' + nic->GetName() +
                            u") "_s + Text(u"Errors"_s, u"Error10a"_s),
                        errorTitle, MessageIcon::Error);
    }
  }
  KeepOrRemoveUnsaved();
}

void TrafficMonitor::KeepOrRemoveUnsaved() {
  // The cache file goes only once the database holds everything; what could
  // not be stored stays in the ledger and the cache file for the next start.
  if (HasUnsaved()) {
    WriteLedgerAndCache();
  } else {
    QFile::remove(CachePath());
  }
}

bool TrafficMonitor::SaveAfterFatalError() {
  StopTimers();
  const bool allSaved = SaveAllOrEach(*c_.db, v_, 0, c_.errorFile);
  StoreAppsLeft(rollover_->CurrentDay(), rollover_->CurrentDay());
  KeepOrRemoveUnsaved();
  return allSaved;
}

bool TrafficMonitor::AppsByUserOnly() const { return appTraffic_ && appTraffic_->ByUserOnly(); }
