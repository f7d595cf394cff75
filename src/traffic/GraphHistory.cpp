/*
 * Stores a chart's history as a ring of fixed-size columns. AddPoint fills the column at actualY_,
 * and Advance moves actualY_ on and recomputes the largest value and average over the span_ newest
 * columns, walked from FirstY by GetAfterThis. A width change alters only span_, so the kept
 * columns survive it.
 */
#include "traffic/GraphHistory.h"

#include <algorithm>

// columns_ is declared before span_, so Capacity() already returns the final size when span_ is
// clamped. There are always at least 2 columns.
GraphHistory::GraphHistory(int positionCount, int capacity)
    : columns_(static_cast<std::size_t>(std::max({positionCount, capacity, 2}))),
      span_(std::clamp(positionCount, 2, Capacity())) {}

int GraphHistory::CountBands(int width, int stepSize) {
  if (width <= 0 || stepSize <= 0) return 0;
  return width / stepSize;
}

// Callers stay within one lap (FirstY is at least 1 − Capacity()), so one correction suffices.
int GraphHistory::Wrap(int i) const {
  const int n = Capacity();
  return i < 0 ? i + n : (i >= n ? i - n : i);
}

void GraphHistory::AddPoint(std::uint32_t color, std::int32_t value) {
  DataPoint& column = columns_[static_cast<std::size_t>(actualY_)];
  // Throws before writing anything, so a full column is left unchanged.
  if (column.count >= DataPoint::Maxlines) throw GraphColumnFull();
  column.value[static_cast<std::size_t>(column.count)] = value;
  column.color[static_cast<std::size_t>(column.count)] = color;
  ++column.count;
}

void GraphHistory::Advance(bool calculateAverage) {
  actualY_ = Wrap(actualY_ + 1);
  // Only the count is reset; the old values stay in the column but are no longer read.
  columns_[static_cast<std::size_t>(actualY_)].count = 0;

  largestValue_ = 0;
  double sum = 0;
  for (int c = FirstY(); c != -1; c = GetAfterThis(c)) {
    const DataPoint& column = columns_[static_cast<std::size_t>(c)];
    for (int p = 0; p < column.count; ++p) {
      const std::int32_t value = column.value[static_cast<std::size_t>(p)];
      largestValue_ = std::max(largestValue_, value);
      sum += value;
    }
  }
  // Divides by the number of columns, not of points, so with two points per column this is the sum
  // per column.
  if (calculateAverage) averageValue_ = sum / PositionCount();
}

double GraphHistory::GetAverageValueByColor(std::uint32_t color) const {
  return FindAverageValueByColor(color).value_or(0.0);
}

std::optional<double> GraphHistory::FindAverageValueByColor(std::uint32_t color) const {
  double sum = 0;
  int count = 0;
  for (int c = FirstY(); c != -1; c = GetAfterThis(c)) {
    const DataPoint& column = columns_[static_cast<std::size_t>(c)];
    for (int p = 0; p < column.count; ++p) {
      if (column.color[static_cast<std::size_t>(p)] != color) continue;
      sum += column.value[static_cast<std::size_t>(p)];
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

void GraphHistory::SetPositionCount(int positionCount) {
  span_ = std::clamp(positionCount, 2, Capacity());
}

void GraphHistory::ReColor(std::uint32_t from, std::uint32_t to) {
  for (DataPoint& column : columns_) {
    for (int p = 0; p < column.count; ++p) {
      std::uint32_t& c = column.color[static_cast<std::size_t>(p)];
      if (c == from) c = to;
    }
  }
}

void GraphHistory::ClearHistory() {
  // Counts stay, so the averages still find these points, now as zeros.
  for (DataPoint& column : columns_) column.value.fill(0);
}
