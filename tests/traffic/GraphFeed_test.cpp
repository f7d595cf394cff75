#include "traffic/GraphFeed.h"

#include <gtest/gtest.h>

#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

QuantityUnits Units() {
  QuantityUnits u;
  u.names1000 =
      QStringList{u"B"_s, u"kB"_s, u"MB"_s, u"GB"_s, u"TB"_s, u"PB"_s, u"EB"_s, u"ZB"_s, u"YB"_s};
  u.names1024 = QStringList{u"B"_s,   u"KiB"_s, u"MiB"_s, u"GiB"_s, u"TiB"_s,
                            u"PiB"_s, u"EiB"_s, u"ZiB"_s, u"YiB"_s};
  return u;
}

class GraphFeedTest : public ::testing::Test {
 protected:
  // Rates (bytes per second) and totals of one poll of a new record.
  void Poll(std::uint64_t down, std::uint64_t up) {
    nic.SetNewValue_Received(down);
    nic.SetNewValue_Sent(up);
  }
  GraphFeedOptions Options() {
    GraphFeedOptions o;
    o.base = 1000;
    o.units = Units();
    o.locale = QLocale::c();
    return o;
  }

  NicSettings settings{1000, false, u"_prefs"_s};
  TNic nic{settings};
};

// The scale at the maximum speed, as the menu can choose it.
TEST_F(GraphFeedTest, ScaleRuleAtTheMaximumSpeed) {
  struct Case {
    bool utilization;
    std::uint32_t maxDown;
    int scale;
    int largest;
    int expected;
  } cases[] = {
      {true, 0, 5000, 9000, 100},       // utilisation: always 100
      {false, 1000, 1000, 9000, 1000},  // at the maximum: stays
      {false, 1000, 4000, 500, 1000},   // peak gone: back to the maximum
      {false, 1000, 4000, 3000, 3000},  // peak shrinking: follows it down
      {false, 1000, 4000, 6000, 4000},  // above the scale: the chart grows on its own
      {false, 0, 4000, 3000, 3000},     // no maximum: follows the largest value down
      {false, 0, 4000, 6000, 6000},     // and up
  };
  nic.Prefs().scaleByMaxSpeed = true;
  for (const Case& c : cases) {
    nic.Prefs().UtilizationInsteadBytes = c.utilization;
    nic.Prefs().maxspeeddown = c.maxDown;
    EXPECT_EQ(GraphScaleFor(nic, c.scale, c.largest), c.expected)
        << c.maxDown << " " << c.scale << " " << c.largest;
  }
  nic.Prefs().UtilizationInsteadBytes = false;
  nic.Prefs().maxspeeddown = 1000;
  EXPECT_EQ(InitialGraphScale(nic), 1000);
  EXPECT_EQ(GraphScaleAfterPoint(nic, 1000, 1500), 1500);  // the peak itself
}

// Automatic, the default: the largest value in view with a quarter of
// headroom, rounded up to 1, 2 or 5 of the shown unit, whatever the link's
// maximum (10 Gbit/s here, which would flatten any ordinary traffic).
TEST_F(GraphFeedTest, AutomaticScaleFollowsTheLargestValueWithHeadroom) {
  EXPECT_FALSE(nic.Prefs().scaleByMaxSpeed);
  nic.Prefs().maxspeeddown = 1250000000;
  constexpr int KiB = 1024, MiB = 1024 * 1024;
  struct Case {
    int largest;
    int base;
    int expected;
  } cases[] = {
      {0, 1024, KiB},                  // idle: the smallest scale
      {100, 1024, KiB},                //
      {819, 1024, KiB},                // 819 x 1.25 fits 1 KiB
      {820, 1024, 2 * KiB},            // just above it does not
      {12 * KiB, 1024, 20 * KiB},      // 15 KiB wanted
      {1468006, 1024, 2 * MiB},        // 1.4 MiB/s: drawn against 2 MiB/s
      {450 * KiB, 1024, MiB},          // 562.5 KiB: past 500, the next unit
      {12000, 1000, 20000},            // base 1000: 15 kB wanted
      {1400000, 1000, 2000000},        //
      {900, 1000, 2000},               // 1125 B: 2 kB
      {0x7FFFFFFF, 1024, 0x7FFFFFFF},  // as far as the chart's values go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.largest << " base " << c.base);
    EXPECT_EQ(AutomaticGraphScale(c.largest, c.base), c.expected);
    EXPECT_EQ(GraphScaleFor(nic, 123, c.largest, c.base), c.expected) << "both ways";
    EXPECT_GE(AutomaticGraphScale(c.largest, c.base), c.largest) << "never below the values";
  }
  EXPECT_EQ(InitialGraphScale(nic), KiB);
  // A new point above the scale lifts it to the automatic scale, with headroom.
  EXPECT_EQ(GraphScaleAfterPoint(nic, KiB, 1468006), 2 * MiB);
  EXPECT_EQ(GraphScaleAfterPoint(nic, 2 * MiB, 1000), 2 * MiB);  // fits: unchanged
}

TEST_F(GraphFeedTest, PointsByMode) {
  nic.Prefs().maxspeeddown = 1000;
  nic.Prefs().maxspeedup = 400;
  Poll(1500, 100);

  GraphFeed plain = ComputeGraphFeed(nic, 1000, 0, Options());
  EXPECT_EQ(plain.downPoint, 1500);
  EXPECT_EQ(plain.upPoint, 100);

  GraphFeedOptions cut = Options();
  cut.cutPeaks = true;
  // An automatic scale must be able to grow to a peak: nothing is cut.
  EXPECT_EQ(ComputeGraphFeed(nic, 1000, 0, cut).downPoint, 1500);
  nic.Prefs().scaleByMaxSpeed = true;
  const GraphFeed clipped = ComputeGraphFeed(nic, 1000, 0, cut);
  EXPECT_EQ(clipped.downPoint, 1000);  // clipped to the scale, so it cannot grow
  EXPECT_EQ(clipped.upPoint, 100);

  nic.Prefs().UtilizationInsteadBytes = true;
  const GraphFeed percent = ComputeGraphFeed(nic, 1000, 0, Options());
  EXPECT_EQ(percent.scale, 100);
  EXPECT_EQ(percent.downPoint, 100);  // 150 % is drawn as 100
  EXPECT_EQ(percent.upPoint, 25);
}

TEST_F(GraphFeedTest, StatusLinesWithAndWithoutUtilisation) {
  nic.Prefs().maxspeeddown = 2000;
  nic.Prefs().maxspeedup = 0;
  Poll(1500, 250);
  GraphFeedOptions o = Options();
  GraphFeed f = ComputeGraphFeed(nic, 2000, 0, o);
  EXPECT_EQ(f.rateLine, u"UL: 250 B/s (0%), DL: 1.50 kB/s (75%)"_s);
  EXPECT_EQ(f.totalLine, u"TUL: 250 B (0%), TDL: 1.50 kB (0%)"_s);

  o.utilizationGraphs = false;
  f = ComputeGraphFeed(nic, 2000, 0, o);
  EXPECT_EQ(f.rateLine, u"UL: 250 B/s, DL: 1.50 kB/s"_s);
  EXPECT_EQ(f.totalLine, u"TUL: 250 B, TDL: 1.50 kB"_s);
}

}  // namespace
