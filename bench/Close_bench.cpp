// Figures for the whole close procedure of the traffic monitor with 100
// interfaces: the last reading, every day row and ledger row in one commit, the
// preferences of every record, and the removal of the cache file.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "base/ErrorFile.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::StringLiterals;

namespace {

// Builds count rows with indexes 1..count, each sending counter/2. The MAC carries i in its last
// two bytes: i = 100 gives 02:00:00:00:00:64.
std::vector<IfRow> Rows(int count, std::uint64_t counter) {
  std::vector<IfRow> rows;
  for (int i = 1; i <= count; ++i) {
    IfRow r;
    r.index = static_cast<std::uint32_t>(i);
    r.type = 6;
    r.description = "eth" + std::to_string(i);
    r.mac = {2, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    r.operStatus = kOperOperational;
    r.inOctets = counter;
    r.outOctets = counter / 2;
    r.speed = 1000000000;
    rows.push_back(r);
  }
  return rows;
}

void BM_CloseProcedure_100Interfaces(benchmark::State& state) {
  QTemporaryDir dir;
  qvtest::WriteVariablesAndOptions(QDir(dir.path()), "[General]\ndfu_engine=0\nCacheInterval=1\n");
  // The clock, the interface table and counter live outside the loop. The table is refilled on
  // each iteration and counter grows by 5000 per iteration, so each close sees fresh counters over
  // the same directory and database path.
  const SystemClock clock;
  ScriptedInterfaceTable table;
  std::uint64_t counter = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    TOptions options(qvtest::ProgramLocationIn(dir.path()));
    options.Load();
    RecordingMessageService messages;
    ErrorFile errors(dir.path(), u"error.txt"_s, clock);
    Connection db(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s +
                  dir.filePath(u"traffic.db"_s) + u";Persist Security Info=False"_s);
    MonitorContext c;
    c.options = &options;
    c.messages = &messages;
    c.errorFile = &errors;
    c.clock = &clock;
    c.nicTable = &table;
    c.dunTable = &table;
    c.db = &db;
    c.programDir = dir.path();
    c.bootId = u"bench"_s;
    // The table is filled before Start, so the monitor finds all 100 interfaces when it starts.
    table.Set(Rows(100, counter));
    TrafficMonitor monitor(c);
    monitor.Start();
    // Raising the counter between Start and the close gives the last reading 5000 more received
    // bytes and 2500 more sent bytes to save.
    counter += 5000;
    table.Set(Rows(100, counter));
    state.ResumeTiming();
    // Only SaveAtClose is timed; its callback saves one record's preferences through SavePrefs.
    monitor.SaveAtClose([](TNic& nic) { return nic.SavePrefs(); });
    state.PauseTiming();
    // Any message recorded during the close marks the run as failed; the check itself is untimed.
    if (!messages.messages.empty()) state.SkipWithError("the close reported an error");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CloseProcedure_100Interfaces)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
