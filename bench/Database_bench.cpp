// Figures for the record store: the close procedure's save of every record, and
// the month sum read without its cache.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "traffic/CacheFile.h"
#include "traffic/CounterLedger.h"
#include "traffic/DaySaving.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

QString ConnectionString(const QString& path) {
  return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + path +
         u";Persist Security Info=False"_s;
}

struct Records {
  Records(int count, bool withRowToday) : conn(ConnectionString(dir.filePath(u"db"_s))) {
    for (int i = 0; i < count; ++i) {
      auto nic = std::make_unique<TNic>(conn, nicSettings);
      nic->SetIndex(QString::number(i + 1, 16).rightJustified(8, u'0'));
      CreateTrafficTable(conn, nic->GetIndex());
      if (withRowToday) nic->SaveToDb(0);
      v.push_back(std::move(nic));
    }
  }
  void Feed() {
    for (auto& nic : v) {
      nic->SetTotal_Received(123456789);
      nic->SetTotal_Sent(98765);
    }
  }

  QTemporaryDir dir;
  Connection conn;
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  std::vector<std::unique_ptr<TNic>> v;
};

// 100 records in one transaction: one durable commit (synchronous=FULL).
void BM_SaveAllToDb_100Records(benchmark::State& state) {
  Records r(100, true);
  for (auto _ : state) {
    r.Feed();
    if (!TNic::SaveAllToDb(r.conn, r.v, 0, nullptr)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveAllToDb_100Records)->Unit(benchmark::kMillisecond);

// For comparison: each record saved on its own, one durable commit each.
void BM_SaveToDbEach_100Records(benchmark::State& state) {
  Records r(100, true);
  for (auto _ : state) {
    r.Feed();
    for (auto& nic : r.v) {
      if (!nic->SaveToDb(0)) state.SkipWithError("save failed");
    }
  }
}
BENCHMARK(BM_SaveToDbEach_100Records)->Unit(benchmark::kMillisecond);

// The close procedure's save with the counter ledger: 100 day rows and 100
// ledger rows in one durable commit.
void BM_CloseWithLedger_100Records(benchmark::State& state) {
  Records r(100, true);
  CounterLedger ledger(r.conn, u"boot"_s);
  if (!ledger.EnsureTables()) state.SkipWithError("no ledger");
  for (auto& nic : r.v) {
    nic->SetLedger(&ledger);
    nic->SetOldValues(1000, 1000);
  }
  for (auto _ : state) {
    r.Feed();
    if (!TNic::SaveAllToDb(r.conn, r.v, 0, nullptr)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_CloseWithLedger_100Records)->Unit(benchmark::kMillisecond);

// Bytes this process has had written to storage so far (0 when unknown).
double StorageBytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value)
    if (key == "write_bytes:") return value;
  return 0;
}

// One snapshot of N records as the program takes it: with totals, today's day
// rows with the ledger rows in one transaction; then the ledger's own
// transaction and the cache file. With traffic every record's totals and
// readings moved since the last snapshot; idle, nothing did (and nothing is
// written). Gives the bytes written per snapshot as the process's write_bytes
// counts them.
void BM_Snapshot(benchmark::State& state) {
  Records r(static_cast<int>(state.range(0)), true);
  const bool traffic = state.range(1) != 0;
  CounterLedger ledger(r.conn, u"boot"_s);
  if (!ledger.EnsureTables()) state.SkipWithError("no ledger");
  for (auto& nic : r.v) nic->SetLedger(&ledger);
  const QString cache = r.dir.filePath(u"traffic.cache"_s);
  const TDateTime today = DateFromQDate(QDate::currentDate());
  QByteArray cacheWritten;
  long double step = 0;
  const auto move = [&] {
    step += 1;
    for (auto& nic : r.v) {
      nic->SetOldValues(1000 + step * 100, 1000 + step * 1500);
      nic->SetTotal_Received(123456789 + step * 1500);
      nic->SetTotal_Sent(98765 + step * 100);
    }
  };
  move();
  if (!ledger.Snapshot(r.v, today, {}) || !UpdateCacheFile(cache, r.v, today, cacheWritten))
    state.SkipWithError("snapshot failed");
  const double before = StorageBytesWritten();
  for (auto _ : state) {
    if (traffic) {
      move();
      if (!SaveAllOrEach(r.conn, r.v, today, nullptr)) state.SkipWithError("day rows failed");
    }
    if (!ledger.Snapshot(r.v, today, {}) || !UpdateCacheFile(cache, r.v, today, cacheWritten))
      state.SkipWithError("snapshot failed");
  }
  state.counters["bytes_written"] = benchmark::Counter((StorageBytesWritten() - before) /
                                                       static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Snapshot)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->ArgNames({"records", "traffic"})
    ->Unit(benchmark::kMillisecond);

// Ten years of daily rows; the month's rows are found by scanning them all.
void BM_GetMonth_Received_Uncached(benchmark::State& state) {
  Records r(1, false);
  TNic& nic = *r.v.front();
  {
    Connection::Transaction transaction(r.conn);
    const QDate today = QDate::currentDate();
    for (QDate d = today.addYears(-10); d <= today; d = d.addDays(1)) {
      r.conn.Execute(u"INSERT INTO "_s + nic.GetIndex() + u" VALUES ('"_s +
                     d.toString(Qt::ISODate) + u"', 1000, 10)"_s);
    }
    transaction.Commit();
  }
  long double sum = 0;
  for (auto _ : state) {
    nic.ResetDbCache();
    sum += nic.GetMonth_Received();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetMonth_Received_Uncached)->Unit(benchmark::kMicrosecond);

}  // namespace
