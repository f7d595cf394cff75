// One case evaluation tick: 50 cases of 5 conditions each on 20 interfaces,
// reading the records' rates and their cached day and month sums.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "base/MessageService.h"
#include "cases/CaseActionExecutor.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseOptions.h"
#include "cases/NicCaseFigures.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FixedClock.h"
#include "support/ProgramFiles.h"
#include "traffic/TNic.h"

namespace {

// Stands in for the action runner: each call only adds one to calls and reports success, so no
// case action has any effect outside the benchmark.
class CountingExecutor final : public CaseActionExecutor {
 public:
  bool ExecuteCaseAction(int, bool*, const QString&, const QString&) override {
    ++calls;
    return true;
  }
  // Counts the warm-up tick and every timed tick together; it is reported as global_actions.
  long calls = 0;
};

// Show does nothing and Ask always answers false, so no tick can block waiting on a user.
class SilentMessages final : public MessageService {
 public:
  void Show(const QString&, const QString&, MessageIcon) override {}
  bool Ask(const QString&, const QString&) override { return false; }
};

void BM_CaseTick(benchmark::State& state) {
  constexpr int kInterfaces = 20, kCases = 50, kConditions = 5;
  QTemporaryDir dir;
  qvtest::WriteVariables(QDir(dir.path()));
  const ProgramLocation location = qvtest::ProgramLocationIn(dir.path());
  TOptions options(location);
  options.Load();

  Connection db(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                QDir(dir.path()).filePath(QStringLiteral("traffic.db")));
  const NicSettings settings{1000, false, QStringLiteral("_prefs")};
  FixedClock clock(QDateTime::currentDateTime());
  NicVector records;
  for (int i = 0; i < kInterfaces; ++i) {
    // Table names are i+1 in hexadecimal, padded to four digits: i = 0 gives "0001", i = 9 gives
    // "000a", i = 15 gives "0010".
    const QString table = QStringLiteral("%1").arg(i + 1, 4, 16, QLatin1Char('0'));
    CreateTrafficTable(db, table);
    // Each table gets one row dated today, with 5000 received and 7000 sent, so the day and month
    // sums have something to read.
    DoSQL(db, QStringLiteral("INSERT INTO %1 (Datum, received, send) VALUES (#%2#, 5000, 7000)")
                  .arg(table, QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy"))));
    auto nic = std::make_unique<TNic>(db, settings);
    nic->SetTableName(table);
    nic->SetClock(&clock);
    nic->SetStatus(0);
    records.push_back(std::move(nic));
  }

  CaseOptions cases(options);
  cases.LoadCases();
  for (int c = 0; c < kCases; ++c) {
    auto item = std::make_unique<TActionItem>();
    for (int k = 0; k < kConditions; ++k) {
      // Kinds 3..16 over all interfaces; thresholds that hold, so every
      // condition of every case is read on every tick.
      const int kind = 3 + (c * kConditions + k) % 14;
      const bool below = kind == 3 || kind == 5 || kind == 7 || kind == 9;
      item->AddCondition({(c + k) % kInterfaces, kind, below ? 1e12 : 0, 1, 0});
    }
    cases.Actions()->Add(std::move(item));
  }
  NoAverages averages;
  NicCaseFigures figures(records, averages);
  CountingExecutor executor;
  SilentMessages messages;
  CaseEvaluator evaluator(cases, {&executor, &figures, &clock, &messages, nullptr});
  evaluator.Tick();  // loads the cached sums once
  for (auto _ : state) evaluator.Tick();
  // These counters are fixed by the constants: 50 cases and 250 conditions.
  state.counters["cases"] = kCases;
  state.counters["conditions"] = kCases * kConditions;
  state.counters["global_actions"] = static_cast<double>(executor.calls);
}
BENCHMARK(BM_CaseTick)->Unit(benchmark::kMicrosecond);

// Saving the same 50 cases into the options file, as the close does.
void BM_SaveCases(benchmark::State& state) {
  QTemporaryDir dir;
  qvtest::WriteVariables(QDir(dir.path()));
  const ProgramLocation location = qvtest::ProgramLocationIn(dir.path());
  TOptions options(location);
  options.Load();
  for (auto _ : state) {
    state.PauseTiming();
    CaseOptions cases(options);
    cases.LoadCases();
    // The loop adds only as many cases as are needed to reach 50, counting those LoadCases already
    // read from the options.
    while (cases.Actions()->Count() < 50) {
      auto item = std::make_unique<TActionItem>();
      for (int k = 0; k < 5; ++k) item->AddCondition({k, 11, 1e6, 1, 0});
      cases.Actions()->Add(std::move(item));
    }
    state.ResumeTiming();
    cases.SaveCases();
  }
}
// Runs exactly three iterations, because each one writes the options file.
BENCHMARK(BM_SaveCases)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
