#include "traffic/TNicEngine.h"

#include <QAnyStringView>
#include <algorithm>
#include <exception>

int StatusFromOperStatus(std::uint32_t operStatus) {
  switch (operStatus) {
    case kOperNonOperational:
      return 2;
    case kOperUnreachable:
      return 3;
    case kOperDisconnected:
      return 1;
    case kOperConnecting:
      return 4;
    case kOperConnected:
      return 5;
    case kOperOperational:
      return 0;
    default:
      return -2;
  }
}

QString FormatMac(const std::array<std::uint8_t, 6>& mac) {
  return QString::asprintf("%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", mac[0], mac[1], mac[2], mac[3],
                           mac[4], mac[5]);
}

void InitNicFromRow(TNic& nic, const IfRow& row) {
  nic.SetName(QString::fromStdString(row.description));
  nic.SetType(row.type);
  nic.SetMac(FormatMac(row.mac));
  nic.SetIndex(QString::asprintf("%8.8x", row.index));
  nic.SetIfIndex(row.index);
}

namespace {

void Feed(TNic& nic, const IfRow& row) {
  nic.SetNewValue_Received(row.inOctets);
  nic.SetNewValue_Sent(row.outOctets);
  const int status = StatusFromOperStatus(row.operStatus);
  if (status != -2) nic.SetStatus(status);
}

}  // namespace

void TNicEngine::DoNicEngine(const std::vector<std::unique_ptr<TNic>>& v) {
  std::size_t q = 0;
  try {
    unmatched_.clear();
    renamed_.clear();
    readOk_ = table_.Read(rows_);
    if (!readOk_) return;  // a failing read skips the tick
    table_.TakeRemoved(removed_);
    matched_.assign(rows_.size(), 0);

    bool indexBuilt = false;
    for (q = 0; q < v.size(); ++q) {
      TNic& nic = *v[q];
      if (nic.GetIsDialup()) continue;

      // Fast path: the row at the record's own position (the usual, unchanged table).
      const IfRow* row = nullptr;
      std::size_t at = 0;
      if (q < rows_.size() && rows_[q].index == nic.GetIfIndex()) {
        row = &rows_[q];
        at = q;
      } else {
        if (!indexBuilt) {
          byIndex_.clear();
          for (std::size_t i = 0; i < rows_.size(); ++i) byIndex_.emplace_back(rows_[i].index, i);
          std::sort(byIndex_.begin(), byIndex_.end());
          indexBuilt = true;
        }
        const auto it = std::lower_bound(byIndex_.begin(), byIndex_.end(),
                                         std::make_pair(nic.GetIfIndex(), std::size_t{0}));
        if (it != byIndex_.end() && it->first == nic.GetIfIndex()) {
          row = &rows_[it->second];
          at = it->second;
        }
      }

      if (row == nullptr) {
        // The adapter has left the table: what it carried since the last read
        // is counted from the counters its removal brought, then rates 0. Its
        // last readings stay, so a return with the same counters counts only
        // what is new, and a return with reset counters counts them from 0.
        const auto gone = std::find_if(removed_.begin(), removed_.end(),
                                       [&](const IfRow& r) { return r.index == nic.GetIfIndex(); });
        if (gone != removed_.end() && nic.IsCounted() && nic.HasReadings()) {
          nic.SetNewValue_Received(gone->inOctets);
          nic.SetNewValue_Sent(gone->outOctets);
        }
        nic.SetStatus(1);
        nic.SetVanished();
        continue;
      }
      matched_[at] = 1;
      if (!QAnyStringView::equal(nic.GetName(), QUtf8StringView(row->description)))
        renamed_.emplace_back(q, at);
      // A record that shows neither a live row nor a graph window is not fed,
      // nor is one without tables to store its count in.
      if (!nic.Prefs().ShowLivedata && !nic.Prefs().ShowGraphform) continue;
      if (!nic.HasTables()) continue;
      Feed(nic, *row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (matched_[i] == 0) unmatched_.push_back(i);
    }
  } catch (const std::exception&) {
    throw EngineError(QString::fromStdString(
        "General/undefined error in Engine->DoNicEngine (104)!|int i=" + std::to_string(q) +
        "|(int)IfTable->dwNumEntries=" + std::to_string(rows_.size()) + "|"));
  }
}
