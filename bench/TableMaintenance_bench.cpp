// Figures for the database page's table actions on tables of ten years of
// days: adding into another table, exporting, importing, and compacting a
// database of 20 interfaces.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "storage/TableMaintenance.h"

using namespace Qt::StringLiterals;

namespace {

// Every table gets this many day rows.
constexpr int kTenYears = 3653;

// Builds a temporary database with `tables` traffic tables named by zero-padded hex index: 1 gives
// "0001", 20 gives "0014".
struct TenYears {
  explicit TenYears(int tables)
      : conn(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + dir.filePath(u"traffic.db"_s)) {
    for (int t = 1; t <= tables; ++t) {
      const QString name = QString::number(t, 16).rightJustified(4, u'0');
      CreateTrafficTable(conn, jet::QuoteIdentifier(name));
      // One transaction per table keeps the 3653 inserts of each table together.
      Connection::Transaction transaction(conn);
      for (int d = 0; d < kTenYears; ++d) {
        conn.Execute(u"INSERT INTO "_s + jet::QuoteIdentifier(name) +
                         u" (Datum, received, send) VALUES (:d, :r, :s)"_s,
                     {{u"d"_s, jet::SqlValue::Text(jet::IsoDateText(42000 + d))},
                      {u"r"_s, jet::SqlValue::Real(123456789.0 * d)},
                      {u"s"_s, jet::SqlValue::Real(98765.0 * d)}});
      }
      transaction.Commit();
    }
  }
  QTemporaryDir dir;
  Connection conn;
};

void BM_MergeTenYears(benchmark::State& state) {
  // Each benchmark builds its own database before the timed loop, so the setup is not measured.
  TenYears db(1);
  TableMaintenance m(db.conn, u"_prefs"_s);
  int round = 0;
  for (auto _ : state) {
    // A new destination each round: every day is an insert, as into an empty table.
    if (!m.Table_Merge(u"0001"_s, u"copy"_s + QString::number(++round)))
      state.SkipWithError("merge failed");
  }
}
BENCHMARK(BM_MergeTenYears)->Unit(benchmark::kMillisecond);

void BM_MergeTenYearsIntoTenYears(benchmark::State& state) {
  TenYears db(2);
  TableMaintenance m(db.conn, u"_prefs"_s);
  for (auto _ : state) {
    // The destination is the same every round, so each round after the first starts from what the
    // previous round left in 0002.
    if (!m.Table_Merge(u"0001"_s, u"0002"_s)) state.SkipWithError("merge failed");
  }
}
BENCHMARK(BM_MergeTenYearsIntoTenYears)->Unit(benchmark::kMillisecond);

void BM_ExportTenYears(benchmark::State& state) {
  TenYears db(1);
  TableMaintenance m(db.conn, u"_prefs"_s);
  const QString file = db.dir.filePath(u"traffic.tab"_s);
  for (auto _ : state) {
    if (!m.Table_Export(u"0001"_s, file)) state.SkipWithError("export failed");
  }
}
BENCHMARK(BM_ExportTenYears)->Unit(benchmark::kMillisecond);

void BM_ImportTenYears(benchmark::State& state) {
  TenYears db(1);
  TableMaintenance m(db.conn, u"_prefs"_s);
  const QString file = db.dir.filePath(u"traffic.tab"_s);
  // The export runs once before timing, so only the import is measured.
  m.Table_Export(u"0001"_s, file);
  int round = 0;
  for (auto _ : state) {
    // A new table name each round makes every import go into a table that does not yet exist.
    if (!m.Table_Import(u"imported"_s + QString::number(++round),
                        db.dir.filePath(u"traffic_0001.tab"_s)))
      state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_ImportTenYears)->Unit(benchmark::kMillisecond);

void BM_Compact20InterfacesTenYears(benchmark::State& state) {
  TenYears db(20);
  TableMaintenance m(db.conn, u"_prefs"_s);
  for (auto _ : state) {
    // The skip message is the maintenance object's own error text.
    if (!m.Table_Compress()) state.SkipWithError(m.Error().toUtf8().constData());
  }
}
// Only three rounds, because each compaction covers 20 tables of 3653 rows.
BENCHMARK(BM_Compact20InterfacesTenYears)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
