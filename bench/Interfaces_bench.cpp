// The interface poll of the whole counting side (table read, feeding, and the
// judging of interfaces without a record) on a machine whose table is mostly
// container plumbing: 50 counted interfaces and 950 host ends of container
// veths that appeared while the program ran; and the memory the program keeps
// after a thousand such interfaces came and went, many times over.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "base/ErrorFile.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "support/Netns.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"
#include "traffic/NetlinkInterfaceTable.h"
#include "traffic/TNicEngine.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::StringLiterals;

namespace {

// A monitor on a program directory of its own, reading `table`.
struct Program {
  explicit Program(InterfaceTable& table)
      : options(qvtest::ProgramLocationIn(dir.path())),
        errors(dir.path(), u"error.txt"_s, clock),
        db(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + dir.filePath(u"traffic.db"_s) +
           u";Persist Security Info=False"_s) {
    options.Load();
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
    monitor = std::make_unique<TrafficMonitor>(c);
    monitor->Start();
  }
  QTemporaryDir dir;
  // Before the options, which read the variables file when made.
  const bool written =
      qvtest::WriteVariablesAndOptions(QDir(dir.path()), "[General]\ndfu_engine=0\n");
  const SystemClock clock;
  TOptions options;
  RecordingMessageService messages;
  ErrorFile errors;
  Connection db;
  std::unique_ptr<TrafficMonitor> monitor;
};

std::string VethBatch(int from, int count, const std::string& peerNs, bool enslaved) {
  std::string batch;
  for (int i = from; i < from + count; ++i) {
    const std::string n = std::to_string(i);
    batch.append("link add v").append(n).append(" type veth peer name p").append(n);
    batch.append(" netns ").append(peerNs).append("\n");
    if (enslaved) batch.append("link set v").append(n).append(" master br0\n");
    batch.append("link set v").append(n).append(" up\n");
  }
  return batch;
}

std::string PeersUp(int count) {
  std::string batch;
  for (int i = 0; i < count; ++i)
    batch.append("link set p").append(std::to_string(i)).append(" up\n");
  return batch;
}

// The namespaces of the benchmark, made once: "host" with a bridge, 50 veths
// of its own and 950 veths enslaved to the bridge, "containers" with the other
// ends. Null (and `error` set) when they cannot be made.
const qvtest::ScopedNetns* HostNamespace(std::string& error) {
  static std::unique_ptr<qvtest::ScopedNetns> host, containers;
  static bool made = false;
  if (made) return host.get();
  made = true;
  host = std::make_unique<qvtest::ScopedNetns>(qvtest::UniqueName("bh"));
  containers = std::make_unique<qvtest::ScopedNetns>(qvtest::UniqueName("bc"));
  if (!host->ok() || !containers->ok()) {
    error = host->error();
    host.reset();
    return nullptr;
  }
  if (qvtest::RunIpBatch(host->name(), "link add br0 type bridge\nlink set br0 up\n" +
                                           VethBatch(0, 50, containers->name(), false)) != 0 ||
      qvtest::RunIpBatch(containers->name(), PeersUp(50)) != 0) {
    error = "cannot create veth pairs";
    host.reset();
  }
  return host.get();
}

bool AddContainerVeths(const qvtest::ScopedNetns& host) {
  static bool added = false;
  if (added) return true;
  added = qvtest::RunIpBatch(host.name(), VethBatch(50, 950, qvtest::UniqueName("bc"), true)) == 0;
  std::string up;
  for (int i = 50; i < 1000; ++i) up.append("link set p").append(std::to_string(i)).append(" up\n");
  return added && qvtest::RunIpBatch(qvtest::UniqueName("bc"), up) == 0;
}

// The program's tick: 50 counted records; the container veths appeared while
// it ran and were judged once.
void BM_MonitorPollTick_50Counted950HiddenVeths(benchmark::State& state) {
  std::string error;
  const qvtest::ScopedNetns* host = HostNamespace(error);
  if (host == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  qvtest::NetnsEntry entry(host->name());
  NetlinkInterfaceTable table;
  if (!entry.ok() || !table.IsOpen()) {
    state.SkipWithError("cannot read the namespace's interface table");
    return;
  }
  Program program(table);
  if (!AddContainerVeths(*host)) {
    state.SkipWithError("cannot create the container veths");
    return;
  }
  program.monitor->PollInterfaces();  // they are judged once, when first seen up
  program.monitor->PollInterfaces();
  for (auto _ : state) program.monitor->PollInterfaces();
  state.counters["records"] = static_cast<double>(program.monitor->Records().size());
}
BENCHMARK(BM_MonitorPollTick_50Counted950HiddenVeths)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

// The same table as the poller saw it before: one fed record per row.
void BM_EveryRowFedPollTick_SameTable(benchmark::State& state) {
  std::string error;
  const qvtest::ScopedNetns* host = HostNamespace(error);
  if (host == nullptr || !AddContainerVeths(*host)) {
    state.SkipWithError(error.c_str());
    return;
  }
  qvtest::NetnsEntry entry(host->name());
  NetlinkInterfaceTable table;
  TNicEngine engine(table);
  const NicSettings settings{1000, true, QStringLiteral("_prefs")};
  std::vector<IfRow> rows;
  if (!entry.ok() || !table.IsOpen() || !engine.ReadTable(rows)) {
    state.SkipWithError("cannot read the namespace's interface table");
    return;
  }
  NicVector v;
  for (const IfRow& row : rows) {
    auto nic = std::make_unique<TNic>(settings);
    InitNicFromRow(*nic, row);
    nic->Prefs().ShowLivedata = true;
    v.push_back(std::move(nic));
  }
  for (auto _ : state) engine.DoNicEngine(v);
  state.counters["records"] = static_cast<double>(v.size());
}
BENCHMARK(BM_EveryRowFedPollTick_SameTable)->Unit(benchmark::kMicrosecond)->Iterations(300);

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// 1000 container veths appear (down, then enslaved and up) and go, round after
// round, each time with new kernel indices, beside 50 counted interfaces.
void BM_ThousandInterfacesComeAndGo(benchmark::State& state) {
  ScriptedInterfaceTable table;
  std::vector<IfRow> base;
  for (std::uint32_t i = 1; i <= 50; ++i) {
    IfRow r;
    r.index = i;
    r.type = 6;
    r.description = "eth" + std::to_string(i);
    r.mac = {2, 0, 0, 0, 0, static_cast<std::uint8_t>(i)};
    r.operStatus = kOperOperational;
    base.push_back(r);
  }
  table.Set(base);
  Program program(table);
  std::uint32_t next = 1000;
  long afterFirst = 0;
  int round = 0;
  for (auto _ : state) {
    std::vector<IfRow> rows = base;
    for (int k = 0; k < 1000; ++k) {
      IfRow r;
      r.index = next++;
      r.type = 6;
      r.kind = "veth";
      r.description = "veth" + std::to_string(r.index);
      r.operStatus = kOperNonOperational;
      rows.push_back(r);
    }
    table.Set(rows);
    program.monitor->PollInterfaces();
    for (std::size_t k = base.size(); k < rows.size(); ++k) {
      rows[k].master = 3;
      rows[k].operStatus = kOperOperational;
      rows[k].inOctets += 1000;
    }
    table.Set(rows);
    program.monitor->PollInterfaces();
    table.Set(base);
    program.monitor->PollInterfaces();
    if (++round == 1) afterFirst = ResidentKiB();
  }
  state.counters["records"] = static_cast<double>(program.monitor->Records().size());
  state.counters["rss_after_first_round_KiB"] = static_cast<double>(afterFirst);
  state.counters["rss_after_last_round_KiB"] = static_cast<double>(ResidentKiB());
  state.counters["rounds"] = round;
}
BENCHMARK(BM_ThousandInterfacesComeAndGo)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
