#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
  void Set(std::vector<std::array<std::uint8_t, 16>> v4,
           std::vector<std::array<std::uint8_t, 16>> v6);
  // Both ends of the socket are addresses of this machine.
  bool BothLocal(const SockReading& r) const;

 private:
  bool Has(std::uint8_t family, const std::array<std::uint8_t, 16>& address) const;
  std::vector<std::array<std::uint8_t, 16>> v4_, v6_;
};

// One dump of the TCP sockets of both families into `collector`; the readings
// of a failed dump still count.
DumpResult CollectOnce(SockDiagSource& source, AppCollector& collector);

// New readings of the sockets `collector` counts so far, each looked up by
// itself (no walk over every socket of the kernel). False when the source
// cannot look up or a lookup failed; `ids` is reused memory.
bool CollectKnown(SockDiagSource& source, AppCollector& collector, std::vector<SockId>& ids,
                  QString& error, std::size_t* found = nullptr);

// One poll's readings into a collector. A dump walks the kernel's whole table
// of TCP sockets, which costs about as much for 5 sockets as for 500; so while
// no socket can have come since the last dump (the kernel's count of TCP
// sockets is what it was before that dump, and no socket closed since), the
// sockets known are looked up one by one instead. A socket a later dump finds
// is counted whole, so a late find loses nothing.
class PollReadings {
 public:
  PollReadings(SockDiagSource& source, AppCollector& collector);
  // The waiting destroy notices into the collector. False when the kernel
  // dropped some.
  bool ReadDestroyed();
  // New readings; what the dump brought when it dumped, else nothing.
  std::optional<DumpResult> Read();
  // The known sockets looked up, when this poll needs no dump; false (and
  // nothing read) when it does.
  bool ReadWithoutDump();
  // Both ends of the socket are addresses of this machine (as of the last dump).
  bool BothLocal(const SockReading& r) const { return local_.BothLocal(r); }

 private:
  // A dump at least this often: a socket that came while another left
  // unseen (a loopback socket reset by its peer, which is never looked up)
  // leaves the kernel's count as it was.
  static constexpr int kDumpEvery = 120;

  // Whether this poll must walk the kernel's table (reads its socket count).
  bool DumpDue();
  void LookUpKnown();

  SockDiagSource& source_;
  AppCollector& collector_;
  LocalAddresses local_;
  bool lookups_ = false;  // the source can look sockets up one by one
  bool changed_ = true;   // a socket went (or a lookup failed) since the last dump
  std::optional<std::uint64_t> inUseAtDump_, inUse_;
  int sinceDump_ = 0;
  std::vector<SockId> ids_;
};

// The collector of traffic per application on a thread of its own, so that a
// dump of many sockets never delays an interface poll. Each Poll asks for new
// readings; destroy notices are read as they come. The interface poll takes
// what was counted with Take and never waits for a dump.
class AppTraffic {
 public:
  AppTraffic(std::unique_ptr<SockDiagSource> source, std::unique_ptr<AppDirectory> directory,
             QString unknownName);
  ~AppTraffic();
  AppTraffic(const AppTraffic&) = delete;
  AppTraffic& operator=(const AppTraffic&) = delete;

  // Starts the thread with a first dump (the baseline).
  void Start();
  // A poll's readings. When no dump is due and few sockets are known, they are
  // looked up here and now (a fraction of a millisecond), which spares waking
  // the thread; a dump, or many lookups, run on the thread.
  void Poll();
  // Known sockets up to this many are looked up by Poll itself.
  static constexpr std::size_t kLookUpInPollAtMost = 64;
  // A dump now, waiting until it is counted (the last reading at the close).
  // False when it did not end within `timeoutMs`.
  bool Flush(int timeoutMs);
  std::vector<AppDelta> Take();
  // What keeps the collector from seeing everything, each said once: no
  // cgroup2 mount, no cgroup ids, no destroy groups, failed dumps.
  QStringList TakeProblems();
  // Applications are told apart by user only: no cgroup2 mount, or a kernel
  // that reports no cgroup of a socket.
  bool ByUserOnly() const { return byUserOnly_.load(std::memory_order_relaxed); }

 private:
  void Run();
  void Problem(const QString& text);
  void MoveCounted();
  void ReadDestroyedNotices();  // with work_ held

  std::unique_ptr<SockDiagSource> source_;
  std::unique_ptr<AppDirectory> directory_;
  AppCollector collector_;
  PollReadings readings_;
  std::thread thread_;
  int wakeFd_ = -1;  // eventfd: a dump is asked for, or the thread must end

  // Held while the collector and the readings are worked on, by the thread
  // or by Poll (which never waits for it).
  std::mutex work_;
  bool destroyLost_ = false;  // said once; with work_ held

  std::mutex mutex_;
  std::condition_variable done_;
  std::uint64_t asked_ = 0, dumped_ = 0;  // dumps asked for and finished
  bool stop_ = false;
  std::vector<AppDelta> ready_;
  QStringList problems_, said_;
  bool cgroupChecked_ = false;
  std::atomic<bool> byUserOnly_{false};
};
