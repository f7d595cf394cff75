#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "traffic/apps/AppCollector.h"
#include "traffic/apps/AppDirectory.h"
#include "traffic/apps/SockDiagSource.h"

// What one dump of both families brought.
struct DumpResult {
  bool complete = true;  // false when a dump failed (`error` says why)
  QString error;
  std::size_t readings = 0, withCgroup = 0;
};

// The addresses of this machine's interfaces (in its network namespace).
class LocalAddresses {
 public:
  void Refresh();  // getifaddrs
  void Set(std::vector<std::array<std::uint8_t, 16>> v4, std::vector<std::array<std::uint8_t, 16>> v6);
  // Both ends of the socket are addresses of this machine.
  bool BothLocal(const SockReading& r) const;

 private:
  bool Has(std::uint8_t family, const std::array<std::uint8_t, 16>& address) const;
  std::vector<std::array<std::uint8_t, 16>> v4_, v6_;
};

// One dump of the TCP sockets of both families into `collector`; the readings
// of a failed dump still count.
DumpResult CollectOnce(SockDiagSource& source, AppCollector& collector);

// The collector of traffic per application on a thread of its own, so that a
// dump of many sockets never delays an interface poll. Each Poll asks for a
// dump; destroy notices are read as they come. The interface poll takes what
// was counted with Take and never waits for a dump.
class AppTraffic {
 public:
  AppTraffic(std::unique_ptr<SockDiagSource> source, std::unique_ptr<AppDirectory> directory,
             QString unknownName);
  ~AppTraffic();
  AppTraffic(const AppTraffic&) = delete;
  AppTraffic& operator=(const AppTraffic&) = delete;

  // Starts the thread with a first dump (the baseline).
  void Start();
  void Poll();
  // A dump now, waiting until it is counted (the last reading at the close).
  // False when it did not end within `timeoutMs`.
  bool Flush(int timeoutMs);
  std::vector<AppDelta> Take();
  // What keeps the collector from seeing everything, each said once: no
  // cgroup2 mount, no cgroup ids, no destroy groups, failed dumps.
  QStringList TakeProblems();

 private:
  void Run();
  void Problem(const QString& text);
  void MoveCounted();

  std::unique_ptr<SockDiagSource> source_;
  std::unique_ptr<AppDirectory> directory_;
  LocalAddresses local_;
  AppCollector collector_;
  std::thread thread_;
  int wakeFd_ = -1;  // eventfd: a dump is asked for, or the thread must end

  std::mutex mutex_;
  std::condition_variable done_;
  std::uint64_t asked_ = 0, dumped_ = 0;  // dumps asked for and finished
  bool stop_ = false;
  std::vector<AppDelta> ready_;
  QStringList problems_, said_;
  bool cgroupChecked_ = false;
};
