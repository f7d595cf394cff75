#include "traffic/apps/AppCollector.h"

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
  const auto it = sockets_.find(r.cookie);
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
  // A socket gone without its notice: what it carried since the last reading
  // is lost to "Other". One dump of grace, since the notice of a closed socket
  // may still be on its way.
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (generation_ - it->second.seen >= 2)
      it = sockets_.erase(it);
    else
      ++it;
  }
}

void AppCollector::Destroyed(const SockReading& r) {
  if (!r.hasInfo || Local(r)) {
    sockets_.erase(r.cookie);
    return;
  }
  const auto it = sockets_.find(r.cookie);
  if (it == sockets_.end()) {
    Count(0, r.family, Entry{}, r);
    return;
  }
  Count(it->second.app, it->second.family, it->second, r);
  sockets_.erase(it);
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
