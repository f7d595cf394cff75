#include "traffic/GraphModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

class GraphModelsTest : public ::testing::Test {
 protected:
  TNic& Add(bool graph, bool dialup = false) {
    v_.push_back(std::make_unique<TNic>(settings_));
    TNic& nic = *v_.back();
    nic.Prefs().ShowGraphform = graph;
    nic.SetIsDialup(dialup);
    nic.Prefs().maxspeeddown = 100000;
    return nic;
  }
  // One reading of every record: `down` more bytes received than the last one.
  void Read(std::uint64_t down) {
    received_ += down;
    for (auto& nic : v_) {
      nic->SetNewValue_Received(received_);
      nic->SetNewValue_Sent(0);
    }
  }
  std::optional<double> Down(std::size_t i) const {
    return models_.FindAverageValueByColor(i, v_[i]->Prefs().recvgraph);
  }

  NicSettings settings_{1000, false, u"_prefs"_s};
  NicVector v_;
  GraphModels models_;
  std::uint64_t received_ = 0;
};

// Which records one refresh feeds: those with a graph; the dial-up record
// alone after a dial-up poll, and only while no interface poll feeds it.
TEST_F(GraphModelsTest, FeedsTheRecordsARefreshWouldDraw) {
  Add(true);
  Add(false);
  Add(true, true);
  struct Case {
    TrafficMonitor::RefreshMode mode;
    bool interfacePollRunning;
    bool fed[3];
  } cases[] = {
      {TrafficMonitor::RefreshMode::AllRecords, true, {true, false, true}},
      {TrafficMonitor::RefreshMode::LastRecord, true, {false, false, false}},
      {TrafficMonitor::RefreshMode::LastRecord, false, {false, false, true}},
  };
  for (const Case& c : cases) {
    GraphModels models;
    Read(1000);
    models.FeedAfterPoll(v_, c.mode, c.interfacePollRunning, {});
    ASSERT_EQ(models.Count(), v_.size());
    for (std::size_t i = 0; i < v_.size(); ++i) {
      // Nothing drawn is unknown, not "no traffic".
      EXPECT_EQ(models.FindAverageValueByColor(i, v_[i]->Prefs().recvgraph).has_value(), c.fed[i])
          << static_cast<int>(c.mode) << " " << c.interfacePollRunning << " record " << i;
    }
  }
}

TEST_F(GraphModelsTest, AveragesOverTheColumnsOfItsColour) {
  Add(true);
  models_.Follow(v_);
  EXPECT_EQ(Down(0), std::nullopt);
  EXPECT_EQ(models_.FindAverageValueByColor(5, 0), std::nullopt);  // no such record
  EXPECT_EQ(models_.GetAverageValueByColor(5, 0), 0.0);
  double sum = 0;
  for (const std::uint64_t down : {0, 3000, 1000}) {
    Read(down);
    sum += static_cast<std::int32_t>(v_[0]->GetRate_Received());
    models_.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  }
  ASSERT_TRUE(Down(0).has_value());
  EXPECT_GT(sum, 0);
  EXPECT_DOUBLE_EQ(*Down(0), sum / 3);
  EXPECT_EQ(models_.FindAverageValueByColor(0, v_[0]->Prefs().sendgraph), 0.0);  // drawn, all zero

  // Interfaces that appear later get a chart of their own; the others keep theirs.
  const double before = *Down(0);
  Add(true);
  Read(500);
  models_.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  EXPECT_EQ(models_.Count(), 2u);
  EXPECT_TRUE(Down(1).has_value());
  EXPECT_NE(*Down(0), before);
}

// A history fills its ring and then forgets its oldest columns.
TEST_F(GraphModelsTest, OldColumnsLeaveTheAverage) {
  Add(true);
  GraphModels small(4);
  small.Follow(v_);
  for (int i = 0; i < 5; ++i) {
    Read(8000);
    small.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  }
  for (int i = 0; i < 5; ++i) {
    Read(0);
    small.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  }
  EXPECT_EQ(small.FindAverageValueByColor(0, v_[0]->Prefs().recvgraph), 0.0);
}

// What a window drawing a chart is told, in order; it may fail.
class RecordingWatcher final : public GraphWatcher {
 public:
  void ScaleSet(int scale) override { calls.push_back("scale " + std::to_string(scale)); }
  void ColumnAdded(int scale) override {
    calls.push_back("column " + std::to_string(scale));
    if (fail) throw std::runtime_error("drawing failed");
  }
  void Fed() override { calls.push_back("fed"); }
  std::vector<std::string> calls;
  bool fail = false;
};

// Each feed tells the chart's window the poll's scale, then each column with
// the scale grown to its peak; a window that fails keeps no other record
// from being fed.
TEST_F(GraphModelsTest, WatchersFollowEachFeedAndAFailureStaysWithItsRecord) {
  Add(true).Prefs().maxspeeddown = 0;
  Add(true);
  for (auto& nic : v_) nic->Prefs().scaleByMaxSpeed = true;  // the scale of the maximum speed
  models_.Follow(v_);
  RecordingWatcher first, second;
  models_.Chart(0)->watcher = &first;
  models_.Chart(1)->watcher = &second;
  first.fail = true;
  Read(4000);
  models_.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  const std::string peak = std::to_string(std::max(1, static_cast<int>(v_[0]->GetRate_Received())));
  EXPECT_EQ(first.calls, (std::vector<std::string>{"scale 1", "column " + peak}));
  EXPECT_EQ(second.calls,
            (std::vector<std::string>{"scale 100000", "column 100000", "column 100000", "fed"}));
  EXPECT_TRUE(Down(1).has_value());
  EXPECT_EQ(models_.Chart(2), nullptr);
}

// A chart measures what a window of its record's stored width would.
TEST_F(GraphModelsTest, ChartsMeasureTheRecordsWindowWidth) {
  Add(true).Prefs().window_width = 300;
  Add(true).Prefs().window_width = 0;
  models_.Follow(v_);
  EXPECT_EQ(models_.History(0)->PositionCount(), 302);
  EXPECT_EQ(models_.History(0)->Capacity(), GraphHistory::kKeptColumns);
  EXPECT_EQ(models_.History(1)->PositionCount(), 2);
}

}  // namespace
