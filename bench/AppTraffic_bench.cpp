// The collector of traffic per application: one poll's work with 50, 1000 and
// 10,000 open TCP sockets, while they stay open (the known sockets looked up
// one by one) and while sockets come and go (a dump of both families each
// poll), and the memory its socket table keeps at 10,000. The sockets are connections between two
// addresses of a dummy interface in a namespace of the benchmark's own (as root; skipped
// otherwise).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Netns.h"
#include "traffic/apps/AppTraffic.h"

namespace {

// `sockets` open sockets (half of them connections' client ends) in a namespace.
struct SocketFarm {
  explicit SocketFarm(int sockets) : ns(qvtest::UniqueName("ab")) {
    if (!ns.ok()) return;
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    qvtest::RunIpBatch(
        ns.name(),
        "link add qvd0 type veth peer name qvd1\nlink set qvd0 up\nlink set qvd1 up\n"
        "link set lo up\n"
        "addr add 10.98.0.1/16 dev qvd0\naddr add 10.98.0.2/16 dev qvd0\n");
    ok = qvtest::RunInNetns(ns.name(), [&] {
      const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(7000);
      ::inet_pton(AF_INET, "10.98.0.1", &server.sin_addr);
      const int one = 1;
      ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return;
      ::listen(listener, 4096);
      fds.push_back(listener);
      for (int i = 0; i < sockets / 2; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, "10.98.0.2", &local.sin_addr);
        ::bind(c, reinterpret_cast<sockaddr*>(&local), sizeof local);
        if (::connect(c, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) break;
        fds.push_back(c);
        const int a = ::accept(listener, nullptr, nullptr);
        if (a >= 0) fds.push_back(a);
        ::send(c, "x", 1, 0);
      }
      source = std::make_unique<LinuxSockDiag>();
    });
  }
  ~SocketFarm() {
    source.reset();
    for (int fd : fds) ::close(fd);
  }
  qvtest::ScopedNetns ns;
  std::vector<int> fds;
  std::unique_ptr<LinuxSockDiag> source;  // made inside the namespace
  bool ok = false;
};

AppInfo ByCgroup(const SockReading& r) {
  return {QString::number(r.cgroupId), QString(), QString()};
}

// A poll as the collector's thread makes it: the destroy notices, then new
// readings; with the same sockets open, lookups of the known ones.
void BM_AppTrafficPoll(benchmark::State& state) {
  SocketFarm farm(static_cast<int>(state.range(0)));
  if (!farm.ok || !farm.source) {
    state.SkipWithError("needs root for a network namespace");
    return;
  }
  AppCollector collector(ByCgroup);
  PollReadings readings(*farm.source, collector);
  const std::optional<DumpResult> first = readings.Read();
  int dumps = 0;
  for (auto _ : state) {
    readings.ReadDestroyed();
    if (readings.Read()) ++dumps;
    benchmark::DoNotOptimize(collector.Take());
  }
  state.counters["sockets"] = static_cast<double>(first ? first->readings : 0);
  state.counters["tracked"] = static_cast<double>(collector.Sockets());
  state.counters["dumps"] = static_cast<double>(dumps);
  if (!first || !first->complete) state.SkipWithError("the first dump failed");
}
BENCHMARK(BM_AppTrafficPoll)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A poll while sockets come and go: a dump of both families every time.
void BM_AppTrafficDump(benchmark::State& state) {
  SocketFarm farm(static_cast<int>(state.range(0)));
  if (!farm.ok || !farm.source) {
    state.SkipWithError("needs root for a network namespace");
    return;
  }
  AppCollector collector(ByCgroup);
  DumpResult first = CollectOnce(*farm.source, collector);
  for (auto _ : state) {
    const DumpResult r = CollectOnce(*farm.source, collector);
    benchmark::DoNotOptimize(collector.Take());
    benchmark::DoNotOptimize(r.readings);
  }
  state.counters["sockets"] = static_cast<double>(first.readings);
  if (!first.complete) state.SkipWithError(first.error.toStdString().c_str());
}
BENCHMARK(BM_AppTrafficDump)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AppTrafficMemory(benchmark::State& state) {
  SocketFarm farm(10000);
  if (!farm.ok || !farm.source) {
    state.SkipWithError("needs root for a network namespace");
    return;
  }
  for (auto _ : state) {
    const std::size_t before = ::mallinfo2().uordblks;
    auto collector = std::make_unique<AppCollector>(ByCgroup);
    const DumpResult r = CollectOnce(*farm.source, *collector);
    CollectOnce(*farm.source, *collector);
    const std::size_t after = ::mallinfo2().uordblks;
    state.counters["sockets"] = static_cast<double>(r.readings);
    state.counters["tracked"] = static_cast<double>(collector->Sockets());
    state.counters["heap_bytes"] = static_cast<double>(after - before);
  }
}
BENCHMARK(BM_AppTrafficMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
