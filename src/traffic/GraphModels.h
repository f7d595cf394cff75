#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "traffic/GraphFeed.h"
#include "traffic/GraphHistory.h"
#include "traffic/TNic.h"
#include "traffic/TrafficMonitor.h"

// The charts of all records without any drawing, index-aligned with the
// records: each keeps the history and scale a graph window of its record
// would have, fed after every poll by the same rules. A program without
// windows reads the averages its cases need from here.
class GraphModels final : public GraphAverages {
 public:
  // `positionCount` columns per history: what a window of the default width holds.
  explicit GraphModels(int positionCount = 102) : positionCount_(positionCount) {}

  // One chart per record that has none yet (records are only appended).
  void Follow(const NicVector& v);
  std::size_t Count() const { return charts_.size(); }

  // One poll of record `i`: its two points, each in a column of its own, the
  // scale following the largest value.
  void Feed(std::size_t i, const TNic& nic, const GraphFeedOptions& options);
  // The refresh after a poll: every record with a graph (AllRecords), or the
  // dial-up record alone (LastRecord) while no interface poll feeds it.
  void FeedAfterPoll(const NicVector& v, TrafficMonitor::RefreshMode mode,
                     bool interfacePollRunning, const GraphFeedOptions& options);

  const GraphHistory* History(std::size_t i) const;
  int Scale(std::size_t i) const { return i < charts_.size() ? charts_[i].scale : 0; }

  double GetAverageValueByColor(std::size_t index, std::uint32_t color) const override;
  std::optional<double> FindAverageValueByColor(std::size_t index,
                                                std::uint32_t color) const override;

 private:
  struct Chart {
    GraphHistory history;
    int scale = 1;
  };
  int positionCount_;
  std::vector<Chart> charts_;
};
