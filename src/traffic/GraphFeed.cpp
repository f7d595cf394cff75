#include "traffic/GraphFeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/FloatFormat.h"
#include "traffic/FormatQuantity.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// A rate as a chart value: truncated, within the chart's value range.
std::int32_t ChartValue(double value) {
  if (!(value > 0)) return 0;
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return value >= kMax ? std::numeric_limits<std::int32_t>::max()
                       : static_cast<std::int32_t>(std::trunc(value));
}

int ScaleFromSpeed(std::uint32_t speed) {
  return static_cast<int>(std::min<std::uint32_t>(speed, std::numeric_limits<int>::max()));
}

}  // namespace

int InitialGraphScale(const TNic& nic) {
  return nic.Prefs().UtilizationInsteadBytes ? 100 : std::max(ScaleFromSpeed(nic.Prefs().maxspeeddown), 1);
}

int GraphScaleFor(const TNic& nic, int currentScale, std::int32_t largestValue) {
  if (nic.Prefs().UtilizationInsteadBytes) return 100;
  const int maxDown = ScaleFromSpeed(nic.Prefs().maxspeeddown);
  if (currentScale == maxDown) return currentScale;
  if (largestValue < maxDown) return maxDown;
  if (largestValue < currentScale) return largestValue;
  if (maxDown == 0) return largestValue;
  return currentScale;
}

GraphFeed ComputeGraphPoints(const TNic& nic, int currentScale, std::int32_t largestValue,
                             const GraphFeedOptions& options) {
  GraphFeed feed;
  feed.scale = std::max(GraphScaleFor(nic, currentScale, largestValue), 1);
  const double down = nic.GetRate_Received();
  const double up = nic.GetRate_Send();
  const long double maxDown = nic.Prefs().maxspeeddown;
  const long double maxUp = nic.Prefs().maxspeedup;

  if (nic.Prefs().UtilizationInsteadBytes) {
    const auto percent = [](long double maximum, double rate) {
      return std::min<std::int32_t>(ChartValue(Percentage(maximum, rate, 0, true)), 100);
    };
    feed.downPoint = percent(maxDown, down);
    feed.upPoint = percent(maxUp, up);
  } else if (options.cutPeaks) {
    feed.downPoint = std::min(ChartValue(down), feed.scale);
    feed.upPoint = std::min(ChartValue(up), feed.scale);
  } else {
    feed.downPoint = ChartValue(down);
    feed.upPoint = ChartValue(up);
  }

  return feed;
}

GraphFeed ComputeGraphFeed(const TNic& nic, int currentScale, std::int32_t largestValue,
                           const GraphFeedOptions& options) {
  GraphFeed feed = ComputeGraphPoints(nic, currentScale, largestValue, options);
  ComputeGraphStatusLines(nic, options, feed);
  return feed;
}

void ComputeGraphStatusLines(const TNic& nic, const GraphFeedOptions& options, GraphFeed& feed) {
  const double down = nic.GetRate_Received();
  const double up = nic.GetRate_Send();
  const long double maxDown = nic.Prefs().maxspeeddown;
  const long double maxUp = nic.Prefs().maxspeedup;
  const auto q = [&](long double x) {
    return FormatDisplayQuantity(x, options.base, options.units, false, options.locale);
  };
  const auto r = [&](long double x) {
    return FormatDisplayRate(x, options.base, options.units, false, options.locale);
  };
  const auto p = [&](long double x, long double m) {
    return FloatToStrGeneral(Percentage(m, x, -1, true), options.locale);
  };
  const long double totalUp = nic.GetTotal_Sent();
  const long double totalDown = nic.GetTotal_Received();
  if (options.utilizationGraphs) {
    feed.rateLine = u"UL: "_s + r(up) + u" ("_s + p(up, maxUp) + u"%), DL: "_s + r(down) + u" ("_s +
                    p(down, maxDown) + u"%)"_s;
    feed.totalLine = u"TUL: "_s + q(totalUp) + u" ("_s + p(totalUp, maxUp * 86400) +
                     u"%), TDL: "_s + q(totalDown) + u" ("_s + p(totalDown, maxDown * 86400) +
                     u"%)"_s;
  } else {
    feed.rateLine = u"UL: "_s + r(up) + u", DL: "_s + r(down);
    feed.totalLine = u"TUL: "_s + q(totalUp) + u", TDL: "_s + q(totalDown);
  }
}
