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

TEST_F(GraphFeedTest, ScaleRule) {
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
  for (const Case& c : cases) {
    nic.Prefs().UtilizationInsteadBytes = c.utilization;
    nic.Prefs().maxspeeddown = c.maxDown;
    EXPECT_EQ(GraphScaleFor(nic, c.scale, c.largest), c.expected)
        << c.maxDown << " " << c.scale << " " << c.largest;
  }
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
