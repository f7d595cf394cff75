/*
 * Runs the per-application socket collector on a thread of its own, woken through an eventfd.
 * Start, Poll and Flush raise asked_ under mutex_ and write the eventfd; Run dumps while asked_
 * exceeds dumped_, then publishes dumped_ and notifies done_. PollReadings picks between a walk of
 * the kernel's whole TCP table and cheap lookups of known sockets, using the kernel's socket
 * count, destroy notices and a dump every kDumpEvery polls. work_ is held by whichever of the
 * thread and Poll works on the collector; counted deltas reach callers through ready_, merged per
 * application id.
 */
#include "traffic/apps/AppTraffic.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

using namespace Qt::Literals::StringLiterals;

void LocalAddresses::Set(std::vector<std::array<std::uint8_t, 16>> v4,
                         std::vector<std::array<std::uint8_t, 16>> v6) {
  v4_ = std::move(v4);
  v6_ = std::move(v6);
}

void LocalAddresses::Refresh() {
  ifaddrs* list = nullptr;
  // When getifaddrs fails, the previous lists stay in force.
  if (::getifaddrs(&list) != 0) return;
  std::vector<std::array<std::uint8_t, 16>> v4, v6;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    std::array<std::uint8_t, 16> address{};
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      // An IPv4 address fills the first four bytes and the rest stays zero, the same layout Has
      // builds for its lookup.
      std::memcpy(address.data(), &in->sin_addr, 4);
      v4.push_back(address);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      std::memcpy(address.data(), &in6->sin6_addr, 16);
      v6.push_back(address);
    }
  }
  ::freeifaddrs(list);
  Set(std::move(v4), std::move(v6));
}

bool LocalAddresses::Has(std::uint8_t family, const std::array<std::uint8_t, 16>& address) const {
  if (family == AF_INET) {
    std::array<std::uint8_t, 16> v4{};
    // Only the first four bytes of the reading's address are used for AF_INET; the zero tail
    // matches Refresh's layout.
    std::memcpy(v4.data(), address.data(), 4);
    return std::find(v4_.begin(), v4_.end(), v4) != v4_.end();
  }
  // An IPv4 address mapped into IPv6 is looked up as IPv4.
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // The ::ffff:0:0/96 prefix (ten zero bytes, then two 0xff bytes) marks an IPv4-mapped address;
  // its last four bytes are the IPv4 address.
  if (std::memcmp(address.data(), kMapped, 12) == 0) {
    std::array<std::uint8_t, 16> v4{};
    std::memcpy(v4.data(), address.data() + 12, 4);
    return std::find(v4_.begin(), v4_.end(), v4) != v4_.end();
  }
  return std::find(v6_.begin(), v6_.end(), address) != v6_.end();
}

bool LocalAddresses::BothLocal(const SockReading& r) const {
  return Has(r.family, r.src) && Has(r.family, r.dst);
}

DumpResult CollectOnce(SockDiagSource& source, AppCollector& collector) {
  DumpResult result;
  collector.BeginDump();
  // Every reading is counted, including those of a dump that fails later; they have already gone
  // into the collector.
  const auto take = [&](const SockReading& r) {
    ++result.readings;
    if (r.hasCgroup) ++result.withCgroup;
    collector.DumpReading(r);
  };
  QString failure;
  if (!source.DumpAll(take, failure)) {
    result.complete = false;
    result.error = failure;
  }
  collector.EndDump(result.complete);
  return result;
}

bool CollectKnown(SockDiagSource& source, AppCollector& collector, std::vector<SockId>& ids,
                  QString& error, std::size_t* found) {
  // The ids are taken before BeginDump; the lookup reports only sockets still present, so `found`
  // below ids.size() means some have gone.
  collector.KnownIds(ids);
  collector.BeginDump();
  std::size_t readings = 0;
  const bool ok = source.Lookup(
      ids,
      [&](const SockReading& r) {
        ++readings;
        collector.DumpReading(r);
      },
      error);
  collector.EndDump(ok);
  if (found != nullptr) *found = readings;
  return ok;
}

PollReadings::PollReadings(SockDiagSource& source, AppCollector& collector)
    : source_(source), collector_(collector) {
  QString unused;
  // A lookup of no ids probes only whether the source can look sockets up; when it cannot, DumpDue
  // demands a dump every poll.
  lookups_ = source_.Lookup(
      {}, [](const SockReading&) {}, unused);
}

bool PollReadings::ReadDestroyed() {
  const bool complete = source_.ReadDestroyed([&](const SockReading& r) {
    changed_ = true;
    collector_.Destroyed(r);
  });
  // Dropped notices mean some socket went unreported, so the next poll must dump.
  if (!complete) changed_ = true;
  return complete;
}

namespace {
// A lookup costs about 3 us a socket, a dump about 1.8 ms and 1.3 us a socket
// (bench/AppTraffic_bench.cpp): beyond some 900 sockets a dump is cheaper.
constexpr std::size_t kLookUpAtMost = 500;
}  // namespace

bool PollReadings::DumpDue() {
  inUse_ = source_.SocketsInUse();
  // Any of these forces a dump: no baseline, no lookups, an unknown socket count, a count other
  // than the one taken before the last dump, a socket gone or a failed lookup since, more than
  // kLookUpAtMost known sockets, or kDumpEvery polls. With kDumpEvery 120, sinceDump_ reaches 119
  // after 119 lookups, and 119 + 1 >= 120 makes the next poll dump.
  return !collector_.HasBaseline() || !lookups_ || !inUse_ || inUse_ != inUseAtDump_ || changed_ ||
         collector_.Sockets() > kLookUpAtMost || sinceDump_ + 1 >= kDumpEvery;
}

void PollReadings::LookUpKnown() {
  QString failure;
  std::size_t found = 0;
  // On failure the next poll dumps; this one's readings come with it.
  if (!CollectKnown(source_, collector_, ids_, failure, &found)) {
    changed_ = true;
  } else if (found < ids_.size()) {
    // A known socket left the kernel's table without a notice so far (reset
    // by its peer while its owner still holds it, or its notice not read
    // yet): the unchanged count may hide a socket that came meanwhile.
    changed_ = true;
  }
}

bool PollReadings::ReadWithoutDump() {
  if (DumpDue()) return false;
  ++sinceDump_;
  LookUpKnown();
  return true;
}

std::optional<DumpResult> PollReadings::Read() {
  if (ReadWithoutDump()) return std::nullopt;
  // The count before the dump: a socket that comes during it changes the count.
  changed_ = false;
  sinceDump_ = 0;
  inUseAtDump_ = inUse_;
  // Refreshed before the dump, so the sockets it finds are tested against current addresses.
  local_.Refresh();  // new sockets are told local or not by these
  return CollectOnce(source_, collector_);
}

AppTraffic::AppTraffic(std::unique_ptr<SockDiagSource> source,
                       std::unique_ptr<AppDirectory> directory, QString unknownName)
    : source_(std::move(source)),
      directory_(std::move(directory)),
      collector_([this](const SockReading& r) { return directory_->Resolve(r); },
                 AppInfo{u"unknown"_s, std::move(unknownName), QString()}),
      readings_(*source_, collector_) {
  // The local-pair test goes through readings_, whose addresses are those of its last dump.
  collector_.SetLocalPair([this](const SockReading& r) { return readings_.BothLocal(r); });
  if (directory_->CgroupRoot().isEmpty()) byUserOnly_ = true;
  if (directory_->CgroupRoot().isEmpty())
    Problem(
        u"Traffic per application: no cgroup2 file system is mounted; applications are "
        u"told apart by user only."_s);
}

AppTraffic::~AppTraffic() {
  {
    // stop_ is set under mutex_, so Run sees it at its next check; the eventfd write wakes a Run
    // blocked in poll.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  }
  // Joined before wakeFd_ is closed, so the thread never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void AppTraffic::Problem(const QString& text) {
  std::lock_guard lock(mutex_);
  // said_ keeps every text ever raised while problems_ keeps those not yet taken, so a text is
  // reported once even after TakeProblems empties problems_.
  if (said_.contains(text)) return;
  said_ << text;
  problems_ << text;
}

void AppTraffic::Start() {
  if (thread_.joinable()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (source_->DestroyFd() < 0)
    Problem(
        u"Traffic per application: the TCP destroy notices cannot be received; connections "
        u"that open and close between two polls are not counted."_s);
  {
    std::lock_guard lock(mutex_);
    // Raised before the thread starts, so Run's first pass dumps at once and sets the baseline.
    ++asked_;
  }
  thread_ = std::thread([this] { Run(); });
}

void AppTraffic::Poll() {
  {
    std::lock_guard lock(mutex_);
    // asked_ above dumped_ means an asked dump has not finished; that dump will serve this poll
    // too.
    if (asked_ > dumped_) return;  // one still runs: no queue of dumps behind it
  }
  if (thread_.joinable()) {
    // try_to_lock: Poll never waits for the thread. When the thread holds work_ or too many
    // sockets are known, the request falls through to the thread.
    std::unique_lock work(work_, std::try_to_lock);
    if (work.owns_lock() && collector_.Sockets() <= kLookUpInPollAtMost) {
      // Notices first: a socket closed before the lookups must not be met
      // again. One closed during them is counted from its notice at the next poll.
      ReadDestroyedNotices();
      // False when a dump is due, with nothing read; the thread is then asked below.
      if (readings_.ReadWithoutDump()) {
        MoveCounted();
        return;
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    ++asked_;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

bool AppTraffic::Flush(int timeoutMs) {
  if (!thread_.joinable()) return false;
  std::unique_lock lock(mutex_);
  // Run finishes a pass with dumped_ = asked_ read at its start, so dumped_ >= target means a dump
  // begun after this ask was counted; also true once stopping. False on timeout.
  const std::uint64_t target = ++asked_;
  lock.unlock();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  lock.lock();
  return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return dumped_ >= target || stop_; });
}

std::vector<AppDelta> AppTraffic::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(ready_, {});
}

QStringList AppTraffic::TakeProblems() {
  std::lock_guard lock(mutex_);
  return std::exchange(problems_, {});
}

void AppTraffic::MoveCounted() {
  std::vector<AppDelta> counted = collector_.Take();
  // Runs with work_ held by the caller. Deltas merge per id: the amounts add and the latest
  // AppInfo is kept; e.g. a waiting 100 received plus a new 50 for the same id become one entry of
  // 150.
  if (counted.empty()) return;
  std::lock_guard lock(mutex_);
  for (AppDelta& delta : counted) {
    bool merged = false;
    for (AppDelta& have : ready_) {
      if (have.app.id == delta.app.id) {
        have.amount += delta.amount;
        have.app = delta.app;
        merged = true;
        break;
      }
    }
    if (!merged) ready_.push_back(std::move(delta));
  }
}

void AppTraffic::ReadDestroyedNotices() {
  // Only the first loss raises the problem; destroyLost_ is guarded by work_.
  if (!readings_.ReadDestroyed() && !destroyLost_) {
    destroyLost_ = true;
    Problem(
        u"Traffic per application: the kernel dropped TCP destroy notices (too many "
        u"connections closed at once); their last bytes count as \"Other\"."_s);
  }
}

void AppTraffic::Run() {
  const auto readDestroyed = [this] { ReadDestroyedNotices(); };
  for (;;) {
    std::uint64_t target = 0;
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      // A snapshot of the asks: those arriving during the dump raise asked_ above it and cause
      // another pass.
      target = asked_;
    }
    if (target > dumped_) {
      {
        std::lock_guard work(work_);
        // Notices first: a socket closed before the dump must not be met again.
        readDestroyed();
        // Empty when known-socket lookups sufficed; then there is no dump result to check.
        if (const std::optional<DumpResult> dump = readings_.Read()) {
          if (!dump->complete)
            Problem(u"Traffic per application: socket dump failed: "_s + dump->error);
          // Checked once, on the first dump that found sockets; a dump with no readings says
          // nothing about cgroup support.
          if (!cgroupChecked_ && dump->readings > 0) {
            cgroupChecked_ = true;
            if (dump->withCgroup == 0) byUserOnly_ = true;
            if (dump->withCgroup == 0)
              Problem(
                  u"Traffic per application: this kernel reports no cgroup of a socket (it "
                  u"needs 5.9 or later); applications are told apart by user only."_s);
          }
        }
        // A second read catches sockets closed while the dump ran.
        readDestroyed();
        MoveCounted();
      }
      // Said done only with the work given back, so a poll right after it
      // can look up by itself.
      {
        std::lock_guard lock(mutex_);
        // Set to target, not asked_, so asks made during the dump stay pending.
        dumped_ = target;
      }
      done_.notify_all();
      continue;
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {source_->DestroyFd(), POLLIN, 0}};
    // No timeout: the thread sleeps until a wake on the eventfd or a destroy notice; a failed
    // poll, such as an interrupted one, loops again.
    const int n = ::poll(fds, source_->DestroyFd() >= 0 ? 2 : 1, -1);
    if (n < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      // Reading the eventfd resets its counter to zero, so several writes make one wake; the loop
      // then compares asked_ with dumped_.
      [[maybe_unused]] const auto got = ::read(wakeFd_, &value, sizeof value);
    }
    if (source_->DestroyFd() >= 0 && (fds[1].revents & POLLIN)) {
      // Destroy notices that arrive between dumps are read at once, with work_ held like any other
      // work on the collector.
      std::lock_guard work(work_);
      readDestroyed();
      MoveCounted();
    }
  }
  // Wakes any Flush still waiting; its predicate now sees stop_.
  done_.notify_all();
}
