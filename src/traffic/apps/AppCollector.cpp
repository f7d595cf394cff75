#include "traffic/apps/AppCollector.h"

#include <algorithm>
#include <utility>

AppCollector::AppCollector(std::function<AppInfo(const SockReading&)> resolve, AppInfo unknown)
    : resolve_(std::move(resolve)) {
  Intern(unknown);  // index 0
}

std::uint32_t AppCollector::Intern(const AppInfo& info) {
  const auto it = appIndex_.constFind(info.id);
  if (it != appIndex_.constEnd()) {
    // A name found later (a .desktop file installed meanwhile) wins.
    if (!info.name.isEmpty()) apps_[*it] = info;
    return *it;
  }
  const auto index = static_cast<std::uint32_t>(apps_.size());
  apps_.push_back(info);
  appIndex_.insert(info.id, index);
  return index;
}

void AppCollector::Count(std::uint32_t app, std::uint8_t family, const Entry& from,
                         const SockReading& to) {
  // The counters of one cookie never restart: one that reads lower than
  // before adds nothing rather than being counted again from 0.
  const std::uint64_t acked = to.bytesAcked > from.acked ? to.bytesAcked - from.acked : 0;
  const std::uint64_t received =
      to.bytesReceived > from.received ? to.bytesReceived - from.received : 0;
  // The segment counters are 32 bits wide and wrap.
  const std::uint32_t segsOut = to.segsOut - from.segsOut;
  const std::uint32_t segsIn = to.segsIn - from.segsIn;
  if (acked == 0 && received == 0 && segsOut == 0 && segsIn == 0) return;
  AppAmount& amount = counted_[app];
  amount.received += WireBytes(family, received, segsIn);
  amount.sent += WireBytes(family, acked, segsOut);
}

void AppCollector::BeginDump() {
  ++generation_;
  dumping_ = true;
}

void AppCollector::DumpReading(const SockReading& r) {
  if (!r.hasInfo || Local(r)) return;
  auto it = sockets_.find(r.cookie);
  if (it == sockets_.end()) {
    // A socket that left the table and came back (connect() again after a
    // reset): counted on from its kept counters.
    const auto waiting = gone_.find(r.cookie);
    if (waiting != gone_.end()) {
      it = sockets_.emplace(r.cookie, waiting->second).first;
      gone_.erase(waiting);
    }
  }
  Entry* entry = nullptr;
  if (it == sockets_.end()) {
    Entry fresh;
    fresh.app = Intern(resolve_(r));
    fresh.family = r.family;
    fresh.sport = r.sport;
    fresh.dport = r.dport;
    fresh.ifindex = r.ifindex;
    fresh.src = r.src;
    fresh.dst = r.dst;
    // Born since the last dump: everything it carried is new. Before the
    // baseline its history is older than the program's counting.
    if (baseline_) Count(fresh.app, r.family, fresh, r);
    entry = &sockets_.emplace(r.cookie, fresh).first->second;
  } else {
    entry = &it->second;
    Count(entry->app, entry->family, *entry, r);
  }
  entry->acked = r.bytesAcked;
  entry->received = r.bytesReceived;
  entry->segsOut = r.segsOut;
  entry->segsIn = r.segsIn;
  entry->seen = generation_;
}

void AppCollector::EndDump(bool complete) {
  dumping_ = false;
  if (!complete) return;
  baseline_ = true;
  // A socket missing from two dumps in a row (one of grace, since the notice
  // of a closed socket may still be on its way) waits for its notice.
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (generation_ - it->second.seen >= 2) {
      Entry kept = it->second;
      kept.seen = generation_;
      gone_.insert_or_assign(it->first, kept);
      it = sockets_.erase(it);
    } else {
      ++it;
    }
  }
  TrimWaiting();
}

void AppCollector::TrimWaiting() {
  if (gone_.size() <= kWaitingAtMost) return;
  // The half that waited longest goes: their notices were most likely
  // dropped, and what they carried since their last reading stays in "Other".
  // Should the notice of one still come, it counts that socket whole under
  // the unknown application, as for a socket never seen.
  std::vector<std::uint32_t> since;
  since.reserve(gone_.size());
  for (const auto& [cookie, e] : gone_) since.push_back(e.seen);
  auto middle = since.begin() + static_cast<std::ptrdiff_t>(since.size() / 2);
  std::nth_element(since.begin(), middle, since.end());
  const std::uint32_t cutoff = *middle;
  for (auto it = gone_.begin(); it != gone_.end() && gone_.size() > kWaitingAtMost / 2;) {
    if (it->second.seen <= cutoff)
      it = gone_.erase(it);
    else
      ++it;
  }
}

void AppCollector::Destroyed(const SockReading& r) {
  if (!r.hasInfo || Local(r)) {
    sockets_.erase(r.cookie);
    gone_.erase(r.cookie);
    return;
  }
  if (const auto it = sockets_.find(r.cookie); it != sockets_.end()) {
    Count(it->second.app, it->second.family, it->second, r);
    sockets_.erase(it);
    return;
  }
  if (const auto it = gone_.find(r.cookie); it != gone_.end()) {
    Count(it->second.app, it->second.family, it->second, r);
    gone_.erase(it);
    return;
  }
  Count(0, r.family, Entry{}, r);
}

void AppCollector::KnownIds(std::vector<SockId>& out) const {
  out.clear();
  out.reserve(sockets_.size());
  for (const auto& [cookie, e] : sockets_)
    out.push_back({cookie, e.src, e.dst, e.ifindex, e.sport, e.dport, e.family});
}

std::vector<AppDelta> AppCollector::Take() {
  std::vector<AppDelta> out;
  out.reserve(counted_.size());
  for (const auto& [app, amount] : counted_) out.push_back({apps_[app], amount});
  counted_.clear();
  return out;
}
