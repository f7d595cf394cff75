// Figures for the update download over loopback: the URL file and a patch of
// the given size, written beside the program and checked against its SHA-256
// on the way. Reports MiB per second. (The test server runs in the same
// process and buffers what it sends, so the process's memory says nothing
// about the client here.)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "support/HttpTestServer.h"
#include "update/PatchDownload.h"

using namespace Qt::StringLiterals;

namespace {

void BM_UpdateDownload(benchmark::State& state) {
  EnsureApplication();
  const qsizetype size = state.range(0) * 1024 * 1024;
  qvtest::HttpTestServer server;
  if (!server.Listen()) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  QByteArray patch(size, '\0');
  for (qsizetype i = 0; i < size; ++i) patch[i] = static_cast<char>((i * 131) >> 3);
  const QByteArray sha = QCryptographicHash::hash(patch, QCryptographicHash::Sha256).toHex();
  // Sent in pieces, so the server does not hold a second copy of the patch.
  server.Set(u"/p.7z"_s, {200, patch, {}, 1024 * 1024, 0});
  server.Set(u"/urls.txt"_s, {200, server.Url(u"/p.7z"_s).toUtf8() + ' ' + sha});
  QTemporaryDir dir;
  PatchDownloadInput input;
  input.urlsUrl = server.Url(u"/urls.txt"_s);
  input.programDir = dir.path();
  for (auto _ : state) {
    const PatchDownloadOutcome out = DownloadPatch(input);
    if (out.kind != PatchDownloadOutcome::Kind::Downloaded) {
      state.SkipWithError(out.message.toStdString().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_UpdateDownload)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
