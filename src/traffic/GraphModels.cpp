/*
 * Keeps one GraphChart per record. Follow grows the list, Feed fills it after each poll, and the
 * windows and case evaluation read it, the latter through GraphAverages. Feed computes the poll's
 * points and stores them in two fresh columns. It tells the chart's watcher in the order ScaleSet,
 * ColumnAdded once per point, then Fed.
 */
#include "traffic/GraphModels.h"

#include <algorithm>
#include <cstdint>

void GraphModels::Follow(const NicVector& v) {
  // Starts at the current count, so existing charts are kept and a record finds its chart by index
  // alone.
  for (std::size_t i = charts_.size(); i < v.size(); ++i) {
    const TNic* nic = v[i].get();
    const int width = nic != nullptr ? nic->Prefs().window_width : 0;
    // With step 1 this is one column per pixel plus two, capped at the capacity. A missing record
    // or a width of 0 still gets the minimum of 2.
    const int measured = std::min(GraphHistory::CountBands(width, 1) + 2, capacity_);
    charts_.push_back(GraphChart{GraphHistory(measured, capacity_),
                                 nic != nullptr ? InitialGraphScale(*nic) : 1, nullptr});
  }
}

void GraphModels::Feed(std::size_t i, const TNic& nic, const GraphFeedOptions& options) {
  if (i >= charts_.size()) return;
  GraphChart& chart = charts_[i];
  const GraphFeed feed =
      ComputeGraphPoints(nic, chart.scale, chart.history.LargestValue(), options);
  chart.scale = feed.scale;
  if (chart.watcher) chart.watcher->ScaleSet(chart.scale);
  // A chart starts a new column with every point it draws.
  for (const auto& [color, value] : {std::pair{nic.Prefs().recvgraph, feed.downPoint},
                                     std::pair{nic.Prefs().sendgraph, feed.upPoint}}) {
    // The colour's top byte is dropped so stored colours compare equal to the masked lookups in
    // the average functions.
    chart.history.AddPoint(color & 0xFFFFFF, value);
    // Advance runs after each point, so download and upload land in separate columns and the scale
    // is rechecked after each one.
    chart.history.Advance(false);
    chart.scale =
        GraphScaleAfterPoint(nic, chart.scale, chart.history.LargestValue(), options.base);
    if (chart.watcher) chart.watcher->ColumnAdded(chart.scale);
  }
  if (chart.watcher) chart.watcher->Fed();
}

void GraphModels::FeedAfterPoll(const NicVector& v, TrafficMonitor::RefreshMode mode,
                                bool interfacePollRunning, const GraphFeedOptions& options) {
  Follow(v);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const TNic* nic = v[i].get();
    if (nic == nullptr || !nic->Prefs().ShowGraphform) continue;
    // The interface poll feeds the dial-up record too; a second feed per tick
    // would count its values twice.
    if (mode == TrafficMonitor::RefreshMode::LastRecord &&
        (!nic->GetIsDialup() || interfacePollRunning))
      continue;
    try {
      // Any exception, GraphColumnFull included, is swallowed here.
      Feed(i, *nic, options);
    } catch (...) {
      // A failing record (or its window) must not stop the others.
    }
  }
}

const GraphHistory* GraphModels::History(std::size_t i) const {
  return i < charts_.size() ? &charts_[i].history : nullptr;
}

double GraphModels::GetAverageValueByColor(std::size_t index, std::uint32_t color) const {
  const GraphHistory* h = History(index);
  // Uses the same mask as Feed, so a colour given with a top byte still matches.
  return h != nullptr ? h->GetAverageValueByColor(color & 0xFFFFFF) : 0;
}

std::optional<double> GraphModels::FindAverageValueByColor(std::size_t index,
                                                           std::uint32_t color) const {
  const GraphHistory* h = History(index);
  if (h == nullptr) return std::nullopt;
  return h->FindAverageValueByColor(color & 0xFFFFFF);
}
