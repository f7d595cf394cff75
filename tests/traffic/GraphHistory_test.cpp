#include "traffic/GraphHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

// Values of the ring, oldest first (the first point of each column, -1 for an empty column).
std::vector<int> Walk(const GraphHistory& h) {
  std::vector<int> out;
  for (int i = h.FirstY(); i != -1; i = h.GetAfterThis(i))
    out.push_back(h.Column(i).count > 0 ? h.Column(i).value[0] : -1);
  return out;
}

// One column per value, each closed by Advance.
void Push(GraphHistory& h, std::initializer_list<int> values) {
  for (int v : values) {
    h.AddPoint(kRed, v);
    h.Advance(true);
  }
}

TEST(GraphHistory, NewRingAndNavigation) {
  GraphHistory h(GraphHistory::CountBands(100, 1) + 2);
  EXPECT_EQ(h.PositionCount(), 102);
  EXPECT_EQ(h.FirstY(), 1);
  EXPECT_EQ(h.ActualY(), 0);
  EXPECT_EQ(h.GetBeforeThis(0), 101);
  EXPECT_EQ(h.GetBeforeThis(5), 4);
  EXPECT_EQ(h.GetAfterThis(101), 0);
  EXPECT_EQ(h.GetAfterThis(0), -1);  // the next one would be FirstY
  EXPECT_EQ(Walk(h).size(), 102u);
  for (int i = 0; i < h.PositionCount(); ++i) EXPECT_EQ(h.Column(i).count, 0);
}

TEST(GraphHistory, CountBandsGuardsNarrowCharts) {
  struct Case {
    int width, step, bands;
  } cases[] = {{100, 1, 100}, {275, 2, 137}, {3, 5, 0}, {0, 1, 0}, {10, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(GraphHistory::CountBands(c.width, c.step), c.bands) << c.width << "/" << c.step;
  EXPECT_EQ(GraphHistory(0).PositionCount(), 2);
}

TEST(GraphHistory, AdvanceWrapsAndDropsTheOldestColumn) {
  GraphHistory h(4);
  Push(h, {1, 2, 3, 4, 5});
  EXPECT_EQ(h.ActualY(), 1);
  EXPECT_EQ(h.FirstY(), 2);
  // Three closed columns survive plus the new, empty one.
  EXPECT_EQ(Walk(h), (std::vector<int>{3, 4, 5, -1}));
  EXPECT_EQ(h.LargestValue(), 5);
  EXPECT_DOUBLE_EQ(h.AverageValue(), 12.0 / 4);  // per column, not per point
}

TEST(GraphHistory, LargestValueIgnoresNegativesAndAverageIsOptional) {
  GraphHistory h(5);
  h.Advance(false);
  EXPECT_EQ(h.LargestValue(), 0);
  h.AddPoint(kRed, -7);
  h.Advance(false);
  EXPECT_EQ(h.LargestValue(), 0);
  EXPECT_DOUBLE_EQ(h.AverageValue(), 0.0);
}

TEST(GraphHistory, SeventeenthPointIsRefusedAndChangesNothing) {
  GraphHistory h(4);
  for (int i = 0; i < DataPoint::Maxlines; ++i) h.AddPoint(kRed, i);
  try {
    h.AddPoint(kBlue, 99);
    FAIL() << "no error";
  } catch (const GraphColumnFull& e) {
    EXPECT_EQ(e.message().toStdString(),
              "PellixPGraph->TPellixPGraph::DrawDataPoint (221) - DataPoint[ActualY] >= Maxlines");
  }
  EXPECT_EQ(h.Column(h.ActualY()).count, 16);
  EXPECT_EQ(h.Column(h.ActualY()).value[15], 15);
}

TEST(GraphHistory, AverageByColour) {
  GraphHistory h(6);
  h.AddPoint(kRed, 10);
  h.AddPoint(kBlue, 100);
  h.Advance(false);
  h.AddPoint(kRed, 30);
  h.Advance(false);
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(kRed), 20.0);
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(kBlue), 100.0);
  // A colour without points: 0, not 0 / 0; for a decision on it, none.
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(0x00FF00), 0.0);
  EXPECT_EQ(h.FindAverageValueByColor(0x00FF00), std::nullopt);
  EXPECT_EQ(h.FindAverageValueByColor(kRed), 20.0);

  h.ReColor(kRed, 0x00FF00);
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(0x00FF00), 20.0);
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(kRed), 0.0);

  h.ClearHistory();  // counts stay: the colour is present with value 0
  EXPECT_DOUBLE_EQ(h.GetAverageValueByColor(kBlue), 0.0);
  EXPECT_EQ(h.Column(h.GetBeforeThis(h.ActualY())).count, 1);
}

// The measured columns follow a chart's width; the kept ones stay, so a
// wider chart shows older columns again.
TEST(GraphHistory, NarrowingMeasuresTheNewestAndKeepsTheRest) {
  GraphHistory h(6, 10);
  EXPECT_EQ(h.Capacity(), 10);
  Push(h, {1, 2, 3, 4, 5, 6, 7});  // measured: 3 4 5 6 7 [new]
  EXPECT_EQ(Walk(h), (std::vector<int>{3, 4, 5, 6, 7, -1}));
  h.AddPoint(kRed, 8);  // the open column keeps its point
  h.SetPositionCount(4);
  EXPECT_EQ(h.PositionCount(), 4);
  EXPECT_EQ(Walk(h), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(h.FindAverageValueByColor(kRed), (5 + 6 + 7 + 8) / 4.0);
  h.AddPoint(kRed, 9);  // lands in the same open column
  EXPECT_EQ(h.Column(h.ActualY()).count, 2);

  h.SetPositionCount(9);
  EXPECT_EQ(Walk(h), (std::vector<int>{-1, 1, 2, 3, 4, 5, 6, 7, 8}));
  h.SetPositionCount(50);  // no more than are kept
  EXPECT_EQ(h.PositionCount(), 10);
  h.SetPositionCount(1);
  EXPECT_EQ(h.PositionCount(), 2);
}

TEST(GraphHistory, AKeptRingDropsItsOldestColumnsOnly) {
  GraphHistory h(3, 5);
  Push(h, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(Walk(h), (std::vector<int>{6, 7, -1}));
  EXPECT_EQ(h.LargestValue(), 7);
  EXPECT_DOUBLE_EQ(h.AverageValue(), 13.0 / 3);  // over the measured columns
  h.SetPositionCount(5);
  EXPECT_EQ(Walk(h), (std::vector<int>{4, 5, 6, 7, -1}));
  h.ReColor(kRed, kBlue);  // every kept column
  h.SetPositionCount(3);
  EXPECT_EQ(h.FindAverageValueByColor(kRed), std::nullopt);
  h.SetPositionCount(5);
  EXPECT_EQ(h.FindAverageValueByColor(kBlue), (4 + 5 + 6 + 7) / 4.0);
}

}  // namespace
