// The strip chart's drawing cost: one Update step at the graph window's size
// and at a wide chart, a full rebuild from the history, and the CPU time that
// ten shown graph windows fed once a second cost per minute (feeding and
// painting included). Run with --benchmark_filter=Graph; it needs a widget
// application (offscreen unless QT_QPA_PLATFORM says otherwise).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <vector>

#include "BenchApplication.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "traffic/GraphModels.h"
#include "support/TestFiles.h"
#include "traffic/TNic.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A chart of the given size with a full history of two curves.
std::unique_ptr<TPellixPGraph> FilledChart(int width, int height, TPellixPGraph::GraphKind kind) {
  auto g = std::make_unique<TPellixPGraph>();
  g->resize(width, height);
  g->SetKind(kind);
  g->SetScale(1000);
  for (int i = 0; i < width + 2; ++i) {
    g->DrawDataPoint(0xFF0000, (i * 37) % 900, true);
    g->DrawDataPoint(0x0000FF, (i * 53) % 900, true);
  }
  return g;
}

void BM_GraphUpdateStep(benchmark::State& state) {
  if (!EnsureWidgetApplication()) return state.SkipWithError("no widget application");
  const auto kind = static_cast<TPellixPGraph::GraphKind>(state.range(2));
  auto g = FilledChart(int(state.range(0)), int(state.range(1)), kind);
  int i = 0;
  for (auto _ : state) {
    g->DrawDataPoint(0xFF0000, (++i * 37) % 900, true);  // below the scale: no rebuild
  }
  state.SetLabel(kind == TPellixPGraph::GraphKind::Bar ? "Bar" : "Line");
}
BENCHMARK(BM_GraphUpdateStep)
    ->Args({275, 195, 0})
    ->Args({1920, 400, 0})
    ->Args({275, 195, 1})
    ->Args({1920, 400, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_GraphReorder(benchmark::State& state) {
  if (!EnsureWidgetApplication()) return state.SkipWithError("no widget application");
  auto g = FilledChart(int(state.range(0)), int(state.range(1)), TPellixPGraph::GraphKind::Bar);
  for (auto _ : state) g->Reorder();
}
BENCHMARK(BM_GraphReorder)->Args({275, 195})->Args({1920, 400})->Unit(benchmark::kMicrosecond);

class NoColors final : public ColorChooser {
 public:
  std::optional<std::uint32_t> Choose(std::uint32_t, QWidget*) override { return std::nullopt; }
};

// Ten shown windows, fed 60 times (a minute at a one-second poll), each feed
// followed by the painting it causes. Reports the CPU seconds per minute.
void BM_GraphTenWindowsMinute(benchmark::State& state) {
  if (!EnsureWidgetApplication()) return state.SkipWithError("no widget application");
  QTemporaryDir dir;
  qvtest::WriteVariables(QDir(dir.path()));
  const ProgramLocation location = qvtest::ProgramLocationIn(dir.path());
  TOptions options(location);
  options.Load();
  WriteBytes(QDir(dir.path()).filePath(QStringLiteral("bench.lan")),
             "[Verinfo]\nVersion=3.0.1.600\nDownward_compatible_to=3.0.0.0\n"
             "[Quantities_1024]\n0=B\n1=KiB\n2=MiB\n3=GiB\n4=TiB\n5=PiB\n6=EiB\n"
             "7=ZiB\n8=YiB\n");
  TLanguage language(dir.path());
  language.Load(QStringLiteral("bench.lan"));
  RecordingMessageService messages;
  NoColors colors;
  NicSettings settings{1000, false, QStringLiteral("_prefs")};
  NicVector nics;
  GraphModels models;
  std::vector<std::unique_ptr<TGraphsform>> windows;
  for (int i = 0; i < 10; ++i) {
    nics.push_back(std::make_unique<TNic>(settings));
    nics.back()->Prefs().maxspeeddown = 125000;
    models.Follow(nics);
    auto w = std::make_unique<TGraphsform>(options, language, messages, colors);
    w->SetNicRecord(nics.back().get());
    w->ShowChart(*models.Chart(std::size_t(i)));
    w->move(20 + 280 * (i % 5), 20 + 260 * (i / 5));
    w->show();
    windows.push_back(std::move(w));
  }
  QCoreApplication::processEvents();
  GraphFeedOptions feed;
  feed.units = language.Units();
  std::uint64_t counter = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int second = 0; second < 60; ++second) {
      for (std::size_t i = 0; i < windows.size(); ++i) {
        counter += 20000 + 3000 * i + 7919 * std::uint64_t(second % 13);
        nics[i]->SetNewValue_Received(counter);
        nics[i]->SetNewValue_Sent(counter / 3);
        models.Feed(i, *nics[i], feed);
      }
      QCoreApplication::processEvents();  // the repaints of this poll
    }
    cpu = ThreadCpuSeconds() - start;
  }
  state.counters["cpu_s_per_minute"] = cpu;
}
BENCHMARK(BM_GraphTenWindowsMinute)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
