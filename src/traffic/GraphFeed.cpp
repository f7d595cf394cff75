/*
 * Decides the scale each record's strip chart is drawn against and the two values plotted per
 * poll, and builds the two text lines shown with the chart. ComputeGraphFeed runs
 * ComputeGraphPoints and then ComputeGraphStatusLines. The scale passes through GraphScaleFor
 * before the points and through GraphScaleAfterPoint once a point is stored. Both use
 * AutomaticGraphScale unless the record is in utilisation mode or scales by its maximum speed.
 * Chart values are int32, so rates are truncated and clamped before they are stored.
 */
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
  // The negated test also sends NaN to 0, which a plain value <= 0 test would let through to the
  // cast.
  if (!(value > 0)) return 0;
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return value >= kMax ? std::numeric_limits<std::int32_t>::max()
                       : static_cast<std::int32_t>(std::trunc(value));
}

int ScaleFromSpeed(std::uint32_t speed) {
  // A speed above INT_MAX would turn negative as an int, so it is capped first.
  return static_cast<int>(std::min<std::uint32_t>(speed, std::numeric_limits<int>::max()));
}

}  // namespace

int AutomaticGraphScale(std::int32_t largestValue, int base) {
  // Any base other than 1000 counts as 1024.
  if (base != 1000) base = 1024;
  constexpr long double kMax = std::numeric_limits<int>::max();
  // Example with base 1024 and a largest value of 1468006 (1.4 MiB/s): wanted is 1835008. unit
  // climbs to 1048576; step 1 falls short and step 2 gives 2097152.
  const long double wanted = std::max<long double>(largestValue, 0) * 1.25L;
  if (wanted <= base) return base;
  long double unit = 1;
  while (unit * base <= wanted) unit *= base;
  static constexpr int kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
  long double scale = unit * base;  // the next unit when no step reaches it
  // The steps end at 500, so with base 1024 a value above 500 units matches no step: 600 KiB gets
  // 1 MiB.
  for (const int step : kSteps) {
    if (step * unit >= wanted) {
      scale = step * unit;
      break;
    }
  }
  // Long double keeps unit * base and step * unit from overflowing before this cap.
  return scale >= kMax ? std::numeric_limits<int>::max() : static_cast<int>(scale);
}

int InitialGraphScale(const TNic& nic, int base) {
  if (nic.Prefs().UtilizationInsteadBytes) return 100;
  if (!nic.Prefs().scaleByMaxSpeed) return AutomaticGraphScale(0, base);
  return std::max(ScaleFromSpeed(nic.Prefs().maxspeeddown), 1);
}

int GraphScaleFor(const TNic& nic, int currentScale, std::int32_t largestValue, int base) {
  if (nic.Prefs().UtilizationInsteadBytes) return 100;
  if (!nic.Prefs().scaleByMaxSpeed) return AutomaticGraphScale(largestValue, base);
  const int maxDown = ScaleFromSpeed(nic.Prefs().maxspeeddown);
  // The tests run in order. A scale already at the maximum stays. A smaller largest value brings
  // the scale back to the maximum. Above the maximum, the scale shrinks to the largest value,
  // follows it when the maximum is 0, and otherwise is left for GraphScaleAfterPoint to raise.
  if (currentScale == maxDown) return currentScale;
  if (largestValue < maxDown) return maxDown;
  if (largestValue < currentScale) return largestValue;
  if (maxDown == 0) return largestValue;
  return currentScale;
}

int GraphScaleAfterPoint(const TNic& nic, int currentScale, std::int32_t largestValue, int base) {
  // This only ever raises the scale; shrinking waits for the next GraphScaleFor.
  if (largestValue <= currentScale) return currentScale;
  if (nic.Prefs().UtilizationInsteadBytes || nic.Prefs().scaleByMaxSpeed) return largestValue;
  return std::max(currentScale, AutomaticGraphScale(largestValue, base));
}

GraphFeed ComputeGraphPoints(const TNic& nic, int currentScale, std::int32_t largestValue,
                             const GraphFeedOptions& options) {
  GraphFeed feed;
  // The scale is at least 1, so cutting peaks to it never forces every point to 0.
  feed.scale = std::max(GraphScaleFor(nic, currentScale, largestValue, options.base), 1);
  const double down = nic.GetRate_Received();
  const double up = nic.GetRate_Send();
  const long double maxDown = nic.Prefs().maxspeeddown;
  const long double maxUp = nic.Prefs().maxspeedup;

  if (nic.Prefs().UtilizationInsteadBytes) {
    const auto percent = [](long double maximum, double rate) {
      // Rounded to a whole percent and capped at 100; a maximum of 0 gives 0.
      return std::min<std::int32_t>(ChartValue(Percentage(maximum, rate, 0, true)), 100);
    };
    feed.downPoint = percent(maxDown, down);
    feed.upPoint = percent(maxUp, up);
  } else if (options.cutPeaks && nic.Prefs().scaleByMaxSpeed) {
    feed.downPoint = std::min(ChartValue(down), feed.scale);
    feed.upPoint = std::min(ChartValue(up), feed.scale);
  } else {
    feed.downPoint = ChartValue(down);
    feed.upPoint = ChartValue(up);
  }

  return feed;
}

namespace {

// The two lines of the given figures; percentages are of the maxima (a day at
// the maximum for the totals).
void StatusLines(long double up, long double down, long double totalUp, long double totalDown,
                 long double maxUp, long double maxDown, const GraphFeedOptions& options,
                 QString& rateLine, QString& totalLine) {
  const auto q = [&](long double x) {
    return FormatDisplayQuantity(x, options.base, options.units, false, options.locale);
  };
  const auto r = [&](long double x) {
    return FormatDisplayRate(x, options.base, options.units, false, options.locale);
  };
  const auto p = [&](long double x, long double m) {
    // digits -1 gives percentages with one decimal, such as 37.5.
    return FloatToStrGeneral(Percentage(m, x, -1, true), options.locale);
  };
  if (options.utilizationGraphs) {
    rateLine = u"UL: "_s + r(up) + u" ("_s + p(up, maxUp) + u"%), DL: "_s + r(down) + u" ("_s +
               p(down, maxDown) + u"%)"_s;
    // Daily totals are measured against the maximum rate held for a whole day of 86400 seconds.
    totalLine = u"TUL: "_s + q(totalUp) + u" ("_s + p(totalUp, maxUp * 86400) + u"%), TDL: "_s +
                q(totalDown) + u" ("_s + p(totalDown, maxDown * 86400) + u"%)"_s;
  } else {
    rateLine = u"UL: "_s + r(up) + u", DL: "_s + r(down);
    totalLine = u"TUL: "_s + q(totalUp) + u", TDL: "_s + q(totalDown);
  }
}

}  // namespace

GraphFeed ComputeGraphFeed(TNic& nic, int currentScale, std::int32_t largestValue,
                           const GraphFeedOptions& options) {
  GraphFeed feed = ComputeGraphPoints(nic, currentScale, largestValue, options);
  ComputeGraphStatusLines(nic, options, feed);
  return feed;
}

void ComputeGraphStatusLines(TNic& nic, const GraphFeedOptions& options, GraphFeed& feed) {
  const TNic::DayBytes today = nic.GetTodayShown();
  // The rates are read again rather than taken from the points, so the lines show them
  // untruncated.
  StatusLines(nic.GetRate_Send(), nic.GetRate_Received(), today.sent, today.received,
              nic.Prefs().maxspeedup, nic.Prefs().maxspeeddown, options, feed.rateLine,
              feed.totalLine);
}

QStringList WidestGraphStatusLines(const GraphFeedOptions& options) {
  // The widest figure any unit shows (base 1024 writes up to 1023.99), and a
  // percentage with a decimal above 100.
  const long double unit = options.base == 1000 ? 1000.0L : 1024.0L;
  // Example with base 1024: the rate is 1023.99 × 1024² and displays as 1023.99 of unit 2; the
  // total adds one more factor of the unit.
  const long double widest = options.base == 1000 ? 999.99L : 1023.99L;
  const long double rate = widest * unit * unit;
  const long double total = widest * unit * unit * unit;
  QString rateLine, totalLine;
  // Maxima just below the rate put the rate percentages near 100.5, a three-digit figure with a
  // decimal.
  StatusLines(rate, rate, total, total, rate / 1.005L, rate / 1.005L, options, rateLine, totalLine);
  return {rateLine, totalLine};
}
