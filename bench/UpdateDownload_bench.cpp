// Figures for the update download over loopback: the URL file and a patch of
// the given size, written beside the program and checked against its SHA-256
// on the way. Reports MiB per second and the peak of the process's memory,
// which must not grow with the patch (the body is streamed to the file).
#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "support/HttpTestServer.h"
#include "update/PatchDownload.h"

using namespace Qt::StringLiterals;

namespace {

// Resident set size now, in MiB (Linux).
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kb = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
  }
  return kb / 1024.0;
}

void BM_UpdateDownload(benchmark::State& state) {
  const qsizetype size = state.range(0) * 1024 * 1024;
  qvtest::HttpTestServer server;
  if (!server.Listen()) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  QByteArray patch(size, '\0');
  for (qsizetype i = 0; i < size; ++i) patch[i] = static_cast<char>((i * 131) >> 3);
  const QByteArray sha = QCryptographicHash::hash(patch, QCryptographicHash::Sha256).toHex();
  server.Set(u"/p.7z"_s, {200, patch});
  server.Set(u"/urls.txt"_s, {200, server.Url(u"/p.7z"_s).toUtf8() + ' ' + sha});
  QTemporaryDir dir;
  PatchDownloadInput input;
  input.urlsUrl = server.Url(u"/urls.txt"_s);
  input.programDir = dir.path();
  const double before = ResidentMiB();
  double peak = before;
  input.progress = [&](qint64, qint64) { peak = std::max(peak, ResidentMiB()); };
  for (auto _ : state) {
    const PatchDownloadOutcome out = DownloadPatch(input);
    if (out.kind != PatchDownloadOutcome::Kind::Downloaded) {
      state.SkipWithError(out.message.toStdString().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["rss_growth_MiB"] = peak - before;
}
BENCHMARK(BM_UpdateDownload)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
