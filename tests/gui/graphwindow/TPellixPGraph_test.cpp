#include "gui/graphwindow/TPellixPGraph.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Counts the emissions of one signal.
struct Counter {
  template <typename Signal>
  Counter(TPellixPGraph& g, Signal signal) {
    QObject::connect(&g, signal, [this] { ++n; });
  }
  int count() const { return n; }
  int n = 0;
};

constexpr std::uint32_t kBack = 0x000000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

// A chart without grid on black, 20 x 100, scale 100: one value unit per row.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.SetGridlines(false);
    g.SetBackColor(kBack);
    g.resize(20, 100);
    g.show();  // size changes reach a shown widget at once
    g.SetScale(100);
  }
  // The colour of a pixel as 0x00BBGGRR.
  std::uint32_t Pixel(int x, int y) const {
    const QRgb p = g.Image().pixel(x, y);
    return std::uint32_t(qRed(p)) | std::uint32_t(qGreen(p)) << 8 | std::uint32_t(qBlue(p)) << 16;
  }
  // Rows of column x holding the colour.
  int RowsOf(int x, std::uint32_t color) const {
    int n = 0;
    for (int y = 0; y < g.Image().height(); ++y) n += Pixel(x, y) == color;
    return n;
  }

  TPellixPGraph g;
};

TEST(TPellixPGraph, NewControl) {
  TPellixPGraph g;
  EXPECT_EQ(g.size(), QSize(100, 100));
  EXPECT_EQ(g.History().PositionCount(), 102);
  EXPECT_EQ(g.History().ActualY(), 0);
  // The measured columns run from FirstY to ActualY, all empty; older ones are kept beyond.
  int measured = 0;
  for (int c = g.History().FirstY(); c != -1; c = g.History().GetAfterThis(c), ++measured)
    EXPECT_EQ(g.History().Column(c).count, 0);
  EXPECT_EQ(measured, 102);
  EXPECT_EQ(g.Version(), QStringLiteral("0.4.2.31 (Beta)"));
  const auto pixel = [&](int x, int y) {
    const QRgb p = g.Image().pixel(x, y);
    return std::uint32_t(qRed(p)) | std::uint32_t(qGreen(p)) << 8 | std::uint32_t(qBlue(p)) << 16;
  };
  // First vertical grid line at x = 24, horizontal ones every 25 rows.
  EXPECT_EQ(pixel(24, 10), 16150899u);
  EXPECT_EQ(pixel(23, 10), 16744825u);
  EXPECT_EQ(pixel(49, 10), 16150899u);
  EXPECT_EQ(pixel(10, 25), 16150899u);
  EXPECT_EQ(g.GridOffset(), 24 + 100 - 100);
}

TEST(TPellixPGraph, PropertiesAreClamped) {
  TPellixPGraph g;
  Counter scale(g, &TPellixPGraph::scaleChanged);
  Counter back(g, &TPellixPGraph::backgroundColorChanged);
  g.SetGridSize(1);
  EXPECT_EQ(g.GridSize(), 2);
  g.SetStepSize(0);
  EXPECT_EQ(g.StepSize(), 1);
  EXPECT_EQ(g.History().PositionCount(), 102);
  g.SetScale(-5);
  EXPECT_EQ(g.Scale(), 1);
  EXPECT_EQ(scale.count(), 1);
  g.SetScale(1);
  EXPECT_EQ(scale.count(), 1);
  g.SetBackColor(g.BackColor());  // unchanged, still announced
  EXPECT_EQ(back.count(), 1);
  g.SetGridColor(0xFF123456);  // outside 24 bits: masked
  EXPECT_EQ(g.GridColor(), 0x123456u);
  g.SetStepSize(3);
  EXPECT_EQ(g.History().PositionCount(), 100 / 3 + 2);
}

TEST_F(ChartTest, BarHeights) {
  // value -> rows drawn (h + 1 for h >= 1 mapped rows; less than a row: nothing).
  struct Case {
    int value, rows;
  } cases[] = {{0, 0}, {1, 2}, {25, 26}, {75, 76}};
  for (const Case& c : cases) {
    g.DrawDataPoint(kRed, c.value, true);
    EXPECT_EQ(RowsOf(19, kRed), c.rows) << c.value;
  }
  g.SetScale(1000);  // 5 / 1000 of 100 rows: below one row
  g.DrawDataPoint(kGreen, 5, true);
  EXPECT_EQ(RowsOf(19, kGreen), 0);
}

TEST_F(ChartTest, StackedBarsAndANegativeHeight) {
  g.DrawDataPoint(kRed, 20, false);
  g.DrawDataPoint(kGreen, 50, false);
  g.Update();
  EXPECT_EQ(RowsOf(19, kRed), 20);    // rows 79..99, top row painted over by the next bar
  EXPECT_EQ(RowsOf(19, kGreen), 31);  // from 20 up to 50: 30 + 1 rows
  EXPECT_EQ(Pixel(19, 99), kRed);
  EXPECT_EQ(Pixel(19, 49), kGreen);

  g.DrawDataPoint(kRed, 30, false);
  g.DrawDataPoint(kGreen, 20, false);  // lower than the one before: nothing
  g.Update();
  EXPECT_EQ(RowsOf(19, kRed), 31);
  EXPECT_EQ(RowsOf(19, kGreen), 0);
  // The first column moved one step left.
  EXPECT_EQ(RowsOf(18, kGreen), 31);
}

TEST_F(ChartTest, ScaleGrowsToAPeakAndRedrawsEverything) {
  Counter scale(g, &TPellixPGraph::scaleChanged);
  g.DrawDataPoint(kRed, 50, true);
  EXPECT_EQ(RowsOf(19, kRed), 51);
  g.DrawDataPoint(kRed, 200, true);
  EXPECT_EQ(g.Scale(), 200);
  EXPECT_EQ(scale.count(), 1);
  EXPECT_EQ(RowsOf(18, kRed), 26);  // 50 of 200 is now 25 rows
  EXPECT_EQ(RowsOf(19, kRed), 100);
  // Without automatic scaling it never shrinks again.
  for (int i = 0; i < 30; ++i) g.DrawDataPoint(kRed, 1, true);
  EXPECT_EQ(g.Scale(), 200);
  g.SetScaleByAutomatic(true);
  g.DrawDataPoint(kRed, 1, true);
  EXPECT_EQ(g.Scale(), 1);
  EXPECT_EQ(scale.count(), 2);
}

TEST_F(ChartTest, EmptyUpdateWithAutomaticScaleGivesOne) {
  g.SetScaleByAutomatic(true);
  g.Update();
  EXPECT_EQ(g.GetLargestValue(), 0);
  EXPECT_EQ(g.Scale(), 1);
}

TEST_F(ChartTest, TwoRedrawsGiveTwoColumnsAndTheSeventeenthPointFails) {
  g.DrawDataPoint(kRed, 10, true);
  g.DrawDataPoint(kRed, 20, true);
  EXPECT_EQ(RowsOf(18, kRed), 11);
  EXPECT_EQ(RowsOf(19, kRed), 21);
  for (int i = 0; i < 16; ++i) g.DrawDataPoint(kRed, i, false);
  EXPECT_THROW(g.DrawDataPoint(kRed, 99, false), GraphColumnFull);
}

TEST_F(ChartTest, LinesJoinSameColoursAndStartAtZero) {
  g.SetKind(TPellixPGraph::GraphKind::Line);
  g.SetPenWidth(1);
  g.DrawDataPoint(kRed, 50, true);  // nothing of this colour before: from 0
  // The segment runs from row 100 (value 0) at x = 19 to row 50 at x = 20.
  EXPECT_GT(RowsOf(19, kRed), 20);
  g.DrawDataPoint(kGreen, 10, false);
  g.DrawDataPoint(kRed, 50, false);
  g.Update();
  // Red continues flat at row 50, green rises from 0 to row 90.
  EXPECT_LE(RowsOf(19, kRed), 3);
  EXPECT_TRUE(Pixel(19, 50) == kRed || Pixel(19, 49) == kRed);
  EXPECT_GE(RowsOf(19, kGreen), 5);
  EXPECT_GT(RowsOf(18, kRed), 20);  // the first segment, one step further left
}

TEST_F(ChartTest, AntiAliasedLinesBlendAndClip) {
  g.SetKind(TPellixPGraph::GraphKind::Line);
  g.SetPenWidth(1);
  g.SetFAntiAliasing(true);
  g.SetStepSize(4);
  g.DrawDataPoint(kRed, 0, true);
  g.DrawDataPoint(kRed, 2, true);  // from row 100 to row 98 over 4 pixels: x-major
  // Along the run every pixel is a mix of red and black, never another colour.
  int mixed = 0;
  for (int x = 16; x < 20; ++x) {
    for (int y = 95; y < 100; ++y) {
      const std::uint32_t p = Pixel(x, y);
      EXPECT_EQ(p & 0xFFFF00, 0u) << x << "," << y;
      mixed += (p != 0 && p != kRed);
    }
  }
  EXPECT_GT(mixed, 0);

  // Points outside the chart are ignored.
  const QImage before = g.Image().copy();
  g.AlphaBlendPixel(QPoint(20, 5), {0, 0, 255}, 1.0);
  g.AlphaBlendPixel(QPoint(5, -1), {0, 0, 255}, 1.0);
  EXPECT_EQ(g.Image(), before);
  g.AlphaBlendPixel(QPoint(5, 5), {0, 255, 0}, 0.5);  // green at half
  EXPECT_EQ(Pixel(5, 5), 0x7F00u << 0 | 0u);
}

TEST_F(ChartTest, NarrowerThanOneStepDrawsNothing) {
  g.SetStepSize(30);
  EXPECT_EQ(g.History().PositionCount(), 2);
  g.DrawDataPoint(kRed, 50, true);
  g.SetKind(TPellixPGraph::GraphKind::Line);
  g.DrawDataPoint(kRed, 60, true);
  EXPECT_EQ(RowsOf(10, kRed), 0);
}

// A narrower chart draws and measures fewer columns than it keeps: widened
// again, it shows the older ones too.
TEST_F(ChartTest, WidthChangesDrawTheNewestAndKeepTheRest) {
  for (int v = 1; v <= 20; ++v) g.DrawDataPoint(kRed, v, true);
  Counter resized(g, &TPellixPGraph::resized);
  g.resize(10, 100);
  EXPECT_EQ(resized.count(), 1);
  EXPECT_EQ(g.History().PositionCount(), 12);
  EXPECT_EQ(g.History().Capacity(), GraphHistory::kKeptColumns);
  EXPECT_EQ(RowsOf(9, kRed), 21);  // the newest column at the right edge
  EXPECT_EQ(RowsOf(8, kRed), 20);
  EXPECT_EQ(RowsOf(0, kRed), 12);  // 11: the oldest one drawn
  EXPECT_EQ(g.GetAverageValueByColor(kRed),
            (10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20) / 11.0);
  g.resize(30, 100);
  EXPECT_EQ(g.History().PositionCount(), 32);
  EXPECT_EQ(RowsOf(29, kRed), 21);
  EXPECT_EQ(RowsOf(10, kRed), 2);  // the first column is back
  EXPECT_EQ(RowsOf(9, kRed), 0);   // nothing before it
  EXPECT_EQ(g.GetAverageValueByColor(kRed), 210 / 20.0);
}

// A chart drawing a history kept elsewhere follows it column by column, as
// if the points had been drawn into it.
TEST(TPellixPGraph, AHistoryKeptElsewhereDrawsAsItsOwn) {
  GraphHistory kept(2, 50);
  TPellixPGraph own, drawn;
  for (TPellixPGraph* chart : {&own, &drawn}) {
    chart->SetGridlines(false);
    chart->SetBackColor(kBack);
    chart->resize(20, 100);
    chart->show();
    chart->SetScale(100);
  }
  drawn.ShowHistory(kept);
  EXPECT_EQ(kept.PositionCount(), 22);  // the chart's width decides
  for (const int v : {30, 80, 150, 40}) {
    own.DrawDataPoint(kRed, v, true);
    kept.AddPoint(kRed, v);
    kept.Advance(false);
    drawn.ShowNewColumn(std::max(drawn.Scale(), kept.LargestValue()));
    EXPECT_EQ(drawn.Scale(), own.Scale());
    EXPECT_EQ(drawn.Image(), own.Image()) << v;
  }
}

TEST_F(ChartTest, ReColorAndClearHistory) {
  g.DrawDataPoint(kRed, 40, true);
  g.ReColor(kRed, kGreen);
  EXPECT_EQ(RowsOf(19, kGreen), 41);
  EXPECT_EQ(RowsOf(19, kRed), 0);
  EXPECT_TRUE(g.ClearHistory());
  EXPECT_EQ(g.GetAverageValueByColor(kGreen), 0.0);
}

}  // namespace
