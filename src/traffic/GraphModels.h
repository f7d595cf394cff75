#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "traffic/GraphFeed.h"
#include "traffic/GraphHistory.h"
#include "traffic/TNic.h"
#include "traffic/TrafficMonitor.h"

// Whoever draws one record's chart: told of every change while it is fed.
class GraphWatcher {
 public:
  virtual ~GraphWatcher() = default;
  // The poll's scale, set before its points.
  virtual void ScaleSet(int scale) = 0;
  // A point's column is complete; `scale` is the chart's scale now.
  virtual void ColumnAdded(int scale) = 0;
  // The poll's feed is complete.
  virtual void Fed() = 0;
};

// One record's chart: its kept history, the scale it is drawn at, and the
// window drawing it, if any.
struct GraphChart {
  GraphHistory history;
  int scale = 1;
  GraphWatcher* watcher = nullptr;
};

// The graph histories of all records, index-aligned with the records, fed
// once after every poll whether windows draw them or not. The graph windows
// draw from here (a window's width decides how many columns it measures and
// draws), and the cases read their averages from here.
class GraphModels final : public GraphAverages {
 public:
  // `capacity` columns kept per history.
  explicit GraphModels(int capacity = GraphHistory::kKeptColumns) : capacity_(capacity) {}

  // One chart per record that has none yet (records are only appended); it
  // measures what a window of the record's stored width would.
  void Follow(const NicVector& v);
  std::size_t Count() const { return charts_.size(); }
  // Stays valid while the models live; nullptr for no such record.
  GraphChart* Chart(std::size_t i) { return i < charts_.size() ? &charts_[i] : nullptr; }

  // One poll of record `i`: its two points, each in a column of its own, the
  // scale following the largest value.
  void Feed(std::size_t i, const TNic& nic, const GraphFeedOptions& options);
  // The feed after a poll: every record with a graph (AllRecords), or the
  // dial-up record alone (LastRecord) while no interface poll feeds it. A
  // record that fails does not keep the others from being fed.
  void FeedAfterPoll(const NicVector& v, TrafficMonitor::RefreshMode mode,
                     bool interfacePollRunning, const GraphFeedOptions& options);

  const GraphHistory* History(std::size_t i) const;
  int Scale(std::size_t i) const { return i < charts_.size() ? charts_[i].scale : 0; }

  double GetAverageValueByColor(std::size_t index, std::uint32_t color) const override;
  std::optional<double> FindAverageValueByColor(std::size_t index,
                                                std::uint32_t color) const override;

 private:
  int capacity_;
  std::deque<GraphChart> charts_;  // a deque: charts stay where their windows found them
};
