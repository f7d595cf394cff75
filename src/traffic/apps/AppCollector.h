#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "traffic/apps/SockDiag.h"

// An application as the program shows and stores it.
struct AppInfo {
  QString id;    // AppKey::Id()
  QString name;  // display name
  QString icon;  // icon name or path of its .desktop file; may be empty
};

// Bytes on the wire, as the interface counters would see them.
struct AppAmount {
  std::uint64_t received = 0, sent = 0;
  AppAmount& operator+=(const AppAmount& o) {
    received += o.received;
    sent += o.sent;
    return *this;
  }
  bool operator==(const AppAmount&) const = default;
};

struct AppDelta {
  AppInfo app;
  AppAmount amount;
};

// Turns socket readings into traffic per application. It keeps, per socket
// cookie, the counters it read last and the application the socket belongs
// to; each reading adds what the counters moved since. The first complete
// dump is the baseline (what sockets carried before is not counted); a socket
// first met later is counted whole. A destroy notice gives a socket's final
// counters; one of a socket never dumped is counted whole under the unknown
// application, since the notice carries no cgroup.
//
// Loopback sockets and readings without tcp_info are not counted. Not
// thread-safe: one thread feeds and takes.
class AppCollector {
 public:
  // `resolve` names the application of a dumped socket (cgroup and user).
  explicit AppCollector(std::function<AppInfo(const SockReading&)> resolve,
                        AppInfo unknown = {QStringLiteral("unknown"), QString(), QString()});

  // Tells sockets between two addresses of this machine (traffic that stays on
  // it, though neither end is a loopback address); none: only the readings'
  // own `local` mark counts.
  void SetLocalPair(std::function<bool(const SockReading&)> localPair) {
    localPair_ = std::move(localPair);
  }

  void BeginDump();
  void DumpReading(const SockReading& reading);
  // `complete`: the dump of every family ended with its DONE. Sockets missing
  // from two complete dumps in a row are no longer looked up, but their last
  // counters are kept until their notice comes: a socket reset by its peer
  // leaves the kernel's table at once, while its notice waits until the owner
  // closes it, which may be much later. Without the kept counters that late
  // notice would count the socket's whole life a second time.
  void EndDump(bool complete);
  void Destroyed(const SockReading& reading);

  // The traffic counted since the last Take, per application.
  std::vector<AppDelta> Take();

  std::size_t Sockets() const { return sockets_.size(); }
  // Sockets gone from the kernel's table whose notice has not come yet.
  std::size_t Waiting() const { return gone_.size(); }
  // At most this many are kept waiting; beyond it the longest waiting go
  // (their notices were most likely dropped by the kernel), so memory stays
  // bounded whatever happens to the notices.
  static constexpr std::size_t kWaitingAtMost = 16384;
  // Where the kernel finds each socket counted so far, for readings of just
  // those (replacing `out`'s contents; its memory is reused).
  void KnownIds(std::vector<SockId>& out) const;
  bool HasBaseline() const { return baseline_; }

 private:
  struct Entry {
    std::uint64_t acked = 0, received = 0;
    std::uint32_t segsOut = 0, segsIn = 0;
    std::uint32_t app = 0;   // index into apps_
    std::uint32_t seen = 0;  // generation of the dump that saw it last
    std::uint8_t family = 0;
    std::uint16_t sport = 0, dport = 0;
    std::uint32_t ifindex = 0;
    std::array<std::uint8_t, 16> src{}, dst{};
  };
  std::uint32_t Intern(const AppInfo& info);
  void Count(std::uint32_t app, std::uint8_t family, const Entry& from, const SockReading& to);
  void TrimWaiting();

  bool Local(const SockReading& r) const { return r.local || (localPair_ && localPair_(r)); }

  std::function<AppInfo(const SockReading&)> resolve_;
  std::function<bool(const SockReading&)> localPair_;
  std::unordered_map<std::uint64_t, Entry> sockets_;
  std::unordered_map<std::uint64_t, Entry> gone_;  // `seen`: when it went
  std::vector<AppInfo> apps_;
  QHash<QString, std::uint32_t> appIndex_;
  std::unordered_map<std::uint32_t, AppAmount> counted_;
  std::uint32_t generation_ = 0;
  bool baseline_ = false;  // a complete dump was read
  bool dumping_ = false;
};
