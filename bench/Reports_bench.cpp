// Figures for the reports and the statistics: the XHTML and XML reports over
// 20 interfaces with ten years of days each (read, built and written), the
// sqlite3 shell reading the same rows in the same run, and the statistics
// of ten years of one interface into the page's grid.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "base/DateTime.h"
#include "gui/pages/StatisticsPage.h"
#include "language/TLanguage.h"
#include "reports/TReportThread.h"
#include "reports/XhtmlReport.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kTenYears = 3653;
constexpr int kInterfaces = 20;

QString Table(int t) { return QString::number(t, 16).rightJustified(4, u'0'); }

// 20 traffic tables of ten years each, made once for all benchmarks.
struct TenYears {
  TenYears()
      : conn(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + dir.filePath(u"traffic.db"_s)) {
    for (int t = 1; t <= kInterfaces; ++t) {
      EnsureTrafficTable(conn, Table(t));
      Connection::Transaction transaction(conn);
      for (int d = 0; d < kTenYears; ++d) {
        conn.Execute(u"INSERT INTO "_s + jet::QuoteIdentifier(Table(t)) +
                         u" (Datum, received, send) VALUES (:d, :r, :s)"_s,
                     {{u"d"_s, jet::SqlValue::Text(jet::IsoDateText(42000 + d))},
                      {u"r"_s, jet::SqlValue::Real(123456789.0 + d)},
                      {u"s"_s, jet::SqlValue::Real(98765.0 * d)}});
      }
      transaction.Commit();
    }
  }
  QTemporaryDir dir;
  Connection conn;
};

TenYears& Data() {
  static TenYears data;
  return data;
}

ReportInput Input() {
  ReportInput in;
  in.settings.ownReport = true;
  in.base = 1024;
  in.units = {QString::fromLatin1("B kB MB GB TB PB EB ZB YB").split(u' '),
              QString::fromLatin1("B KiB MiB GiB TiB PiB EiB ZiB YiB").split(u' ')};
  in.now = QDateTime::currentDateTime();
  in.texts = ReportTexts::Load(nullptr);
  for (int t = 1; t <= kInterfaces; ++t)
    in.nics.append(ReportNic{u"eth"_s + QString::number(t), Table(t), 125000, 12500, {}});
  return in;
}

// The whole report as the program writes it: read, built, written with flush and rename.
void WholeReport(benchmark::State& state, int format, const QString& file) {
  TenYears& data = Data();
  SystemClock clock;
  const QString path = data.dir.filePath(file);
  ReportInput input = Input();
  input.settings.reportFormat = format;
  qint64 bytes = 0;
  for (auto _ : state) {
    TReportThread report(
        input, [&](int i) { return DayTable(data.conn, Table(i + 1)).Rows(); }, path, clock);
    report.Execute();
    bytes = QFileInfo(path).size();
  }
  if (bytes == 0) state.SkipWithError("no report written");
  state.counters["report_MiB"] = double(bytes) / (1 << 20);
  state.counters["rows"] = kInterfaces * kTenYears;
}

void BM_XhtmlReport20InterfacesTenYears(benchmark::State& state) {
  WholeReport(state, 0, u"report.html"_s);
}
BENCHMARK(BM_XhtmlReport20InterfacesTenYears)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_XmlReport20InterfacesTenYears(benchmark::State& state) {
  WholeReport(state, 1, u"report.xml"_s);
}
BENCHMARK(BM_XmlReport20InterfacesTenYears)->Unit(benchmark::kMillisecond)->MinTime(3);

// The parts of the report: reading the rows, and building the document.
void BM_ReadRows20InterfacesTenYears(benchmark::State& state) {
  TenYears& data = Data();
  for (auto _ : state) {
    for (int t = 1; t <= kInterfaces; ++t)
      benchmark::DoNotOptimize(DayTable(data.conn, Table(t)).Rows());
  }
}
BENCHMARK(BM_ReadRows20InterfacesTenYears)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BuildXhtml20InterfacesTenYears(benchmark::State& state) {
  TenYears& data = Data();
  ReportInput in = Input();
  for (int t = 1; t <= kInterfaces; ++t) in.nics[t - 1].rows = DayTable(data.conn, Table(t)).Rows();
  for (auto _ : state) benchmark::DoNotOptimize(MakeXHTMLReportUtf8(in));
}
BENCHMARK(BM_BuildXhtml20InterfacesTenYears)->Unit(benchmark::kMillisecond)->MinTime(3);

// The sqlite3 shell printing the same rows, as the baseline of the report.
void BM_Sqlite3ShellSameRows(benchmark::State& state) {
  TenYears& data = Data();
  const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
  if (shell.isEmpty()) {
    state.SkipWithError("sqlite3 shell not installed");
    return;
  }
  QString sql;
  for (int t = 1; t <= kInterfaces; ++t)
    sql += u"SELECT * FROM \""_s + Table(t) + u"\" ORDER BY Datum;\n"_s;
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(shell, {data.dir.filePath(u"traffic.db"_s)});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("sqlite3 failed");
  }
  // The shell's own processor time per run, comparable with the report's CPU column.
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  state.counters["shell_cpu_ms"] =
      (ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime)) /
      double(state.iterations());
}
BENCHMARK(BM_Sqlite3ShellSameRows)->Unit(benchmark::kMillisecond)->MinTime(3);

// Both edits empty: every row of the table, into the grid and the chart.
void BM_StatisticsTenYearsIntoGrid(benchmark::State& state) {
  if (!EnsureWidgetApplication()) {
    state.SkipWithError("no widget application");
    return;
  }
  TenYears& data = Data();
  QTemporaryDir program;
  qvtest::WriteVariables(QDir(program.path()));
  QFile::copy(QStringLiteral(QUORVEL_BENCH_DATA "/english.lan"),
              QDir(program.path()).filePath(u"english.lan"_s));
  TOptions options(qvtest::ProgramLocationIn(program.path()));
  TLanguage language(program.path());
  language.Load(u"english.lan"_s);
  RecordingMessageService messages;
  FakeMonitor monitor;
  monitor.AddStored(data.conn, u"eth1"_s, Table(1), 6).Prefs().ShowIn_Statistics = true;
  StatisticsPage page(options, language, messages, monitor);
  page.SetDatabase(&data.conn, nullptr);
  page.TabSheet4Show();
  page.findChild<QComboBox*>(u"Nic_ComboBox"_s)->setCurrentIndex(0);
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(&page, &StatisticsPage::statisticsShown, &loop, &QEventLoop::quit);
    page.Statistic_Update_ButtonClick();
    if (page.Running()) loop.exec();
  }
  state.counters["grid_rows"] = page.Grid()->rowCount();
}
BENCHMARK(BM_StatisticsTenYearsIntoGrid)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
