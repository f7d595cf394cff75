#include "traffic/GraphHistory.h"

#include <algorithm>

GraphHistory::GraphHistory(int positionCount)
    : columns_(static_cast<std::size_t>(std::max(positionCount, 2))) {}

int GraphHistory::CountBands(int width, int stepSize) {
  if (width <= 0 || stepSize <= 0) return 0;
  return width / stepSize;
}

int GraphHistory::GetBeforeThis(int i) const { return i == 0 ? PositionCount() - 1 : i - 1; }

int GraphHistory::GetAfterThis(int i) const {
  const int next = i + 1 >= PositionCount() ? 0 : i + 1;
  return next == firstY_ ? -1 : next;
}

void GraphHistory::AddPoint(std::uint32_t color, std::int32_t value) {
  DataPoint& column = columns_[static_cast<std::size_t>(actualY_)];
  if (column.count >= DataPoint::Maxlines) throw GraphColumnFull();
  column.value[static_cast<std::size_t>(column.count)] = value;
  column.color[static_cast<std::size_t>(column.count)] = color;
  ++column.count;
}

void GraphHistory::Advance(bool calculateAverage) {
  const int i = actualY_ + 1 >= PositionCount() ? 0 : actualY_ + 1;
  columns_[static_cast<std::size_t>(i)].count = 0;
  firstY_ = i + 1 >= PositionCount() ? 0 : i + 1;
  actualY_ = i;

  largestValue_ = 0;
  double sum = 0;
  for (const DataPoint& column : columns_) {
    for (int p = 0; p < column.count; ++p) {
      const std::int32_t value = column.value[static_cast<std::size_t>(p)];
      largestValue_ = std::max(largestValue_, value);
      sum += value;
    }
  }
  if (calculateAverage) averageValue_ = sum / PositionCount();
}

double GraphHistory::GetAverageValueByColor(std::uint32_t color) const {
  return FindAverageValueByColor(color).value_or(0.0);
}

std::optional<double> GraphHistory::FindAverageValueByColor(std::uint32_t color) const {
  double sum = 0;
  int count = 0;
  for (const DataPoint& column : columns_) {
    for (int p = 0; p < column.count; ++p) {
      if (column.color[static_cast<std::size_t>(p)] != color) continue;
      sum += column.value[static_cast<std::size_t>(p)];
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

void GraphHistory::Redistribute(int positionCount) {
  const int n = std::max(positionCount, 2);
  std::vector<DataPoint> fresh(static_cast<std::size_t>(n));
  int at = firstY_;
  for (int drop = PositionCount() - n; drop > 0 && at != -1; --drop) at = GetAfterThis(at);
  int copied = 0;
  while (at != -1 && copied < n) {
    fresh[static_cast<std::size_t>(copied++)] = columns_[static_cast<std::size_t>(at)];
    at = GetAfterThis(at);
  }
  columns_ = std::move(fresh);
  actualY_ = std::max(copied - 1, 0);
  firstY_ = 0;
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
  for (DataPoint& column : columns_) column.value.fill(0);
}
