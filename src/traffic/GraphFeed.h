#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "base/QuantityUnits.h"

class TNic;

// What one poll gives a record's graph window: the scale to show, the
// download and upload points (in that order, one column each) and the two
// status lines.
struct GraphFeed {
  int scale = 1000;
  std::int32_t downPoint = 0;
  std::int32_t upPoint = 0;
  QString rateLine;
  QString totalLine;
};

struct GraphFeedOptions {
  bool utilizationGraphs = true;  // status lines with percentages of the maxima
  bool cutPeaks = false;          // rates above the scale are drawn at the scale
  int base = 1024;
  QuantityUnits units;
  QLocale locale;
};

// The scale of the automatic choice: the largest value in view with a
// quarter of headroom, rounded up to 1, 2 or 5 times a power of ten of the
// unit it is shown in (base 1000 or 1024), at least 1 kB/KiB per second and at
// most what the chart's values can hold. So 1.4 MiB/s is drawn against
// 2 MiB/s and 12 kB/s against 20 kB/s.
int AutomaticGraphScale(std::int32_t largestValue, int base);

// The scale a record's chart starts with: 100 in utilisation mode; the
// maximum download speed (at least 1) when the record's scale follows the
// maximum speed; otherwise the automatic scale of an empty chart.
int InitialGraphScale(const TNic& nic, int base = 1024);

// The scale rule: 100 in utilisation mode. With the scale at the maximum
// speed, it rests at the maximum download speed and follows peaks above it,
// and without a maximum it follows the largest value of the history both
// ways. Automatic (the default): AutomaticGraphScale of the largest value in
// view, both ways.
int GraphScaleFor(const TNic& nic, int currentScale, std::int32_t largestValue, int base = 1024);

// The scale once a new point made `largestValue` the largest: unchanged while
// the point fits; otherwise the point's value (maximum speed) or the
// automatic scale above it.
int GraphScaleAfterPoint(const TNic& nic, int currentScale, std::int32_t largestValue,
                         int base = 1024);

// The scale and the two points of one poll, without the status lines.
// Cutting peaks applies to the maximum-speed scale only: an automatic scale
// must be able to grow to a peak.
GraphFeed ComputeGraphPoints(const TNic& nic, int currentScale, std::int32_t largestValue,
                             const GraphFeedOptions& options);

// The two status lines of one poll (rateLine, totalLine). The totals are
// today's whole figures, stored and not yet stored, as the live grid shows
// them.
void ComputeGraphStatusLines(TNic& nic, const GraphFeedOptions& options, GraphFeed& feed);

// The two status lines at their widest (four-digit figures, three-digit
// percentages), for sizing a window so that no line is cut.
QStringList WidestGraphStatusLines(const GraphFeedOptions& options);

// The whole feed of one poll, with `currentScale` and `largestValue` read
// from the chart before it.
GraphFeed ComputeGraphFeed(TNic& nic, int currentScale, std::int32_t largestValue,
                           const GraphFeedOptions& options);
