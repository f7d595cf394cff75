#pragma once

#include <QLocale>
#include <QString>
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

// The scale a record's chart starts with: 100 in utilisation mode, otherwise
// the maximum download speed (at least 1).
int InitialGraphScale(const TNic& nic);

// The scale rule: 100 in utilisation mode; otherwise the scale rests at the
// maximum download speed and follows peaks above it, and without a maximum it
// follows the largest value of the history both ways.
int GraphScaleFor(const TNic& nic, int currentScale, std::int32_t largestValue);

// The scale and the two points of one poll, without the status lines.
GraphFeed ComputeGraphPoints(const TNic& nic, int currentScale, std::int32_t largestValue,
                             const GraphFeedOptions& options);

// The two status lines of one poll (rateLine, totalLine).
void ComputeGraphStatusLines(const TNic& nic, const GraphFeedOptions& options, GraphFeed& feed);

// The whole feed of one poll, with `currentScale` and `largestValue` read
// from the chart before it.
GraphFeed ComputeGraphFeed(const TNic& nic, int currentScale, std::int32_t largestValue,
                           const GraphFeedOptions& options);
