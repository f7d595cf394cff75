#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/QuorvelError.h"

// One column of the strip chart's history: up to Maxlines values, each with
// its own colour (0x00BBGGRR), filled from index 0 upwards.
struct DataPoint {
  static constexpr int Maxlines = 16;
  std::array<std::int32_t, Maxlines> value{};
  std::array<std::uint32_t, Maxlines> color{};
  std::int32_t count = 0;
};

// A point was added to a column that already holds Maxlines points.
class GraphColumnFull : public QuorvelError {
 public:
  GraphColumnFull()
      : QuorvelError(QStringLiteral(
            "PellixPGraph->TPellixPGraph::DrawDataPoint (221) - DataPoint[ActualY] >= Maxlines")) {}
};

// The history of a strip chart without any drawing: a ring of columns, one
// per step, oldest first from FirstY to ActualY (the column that receives new
// points). The chart widget draws from it; case evaluation and a run without
// a display read the same figures.
//
// The ring holds CountBands(width, step) + 2 columns, so that a chart of the
// given width always has one column more than it can show.
class GraphHistory {
 public:
  explicit GraphHistory(int positionCount = 102);

  // Number of strips a chart of this width shows; 0 when it is narrower than one step.
  static int CountBands(int width, int stepSize);

  int PositionCount() const { return static_cast<int>(columns_.size()); }
  int FirstY() const { return firstY_; }
  int ActualY() const { return actualY_; }
  // Ring navigation: GetAfterThis returns -1 instead of reaching FirstY, so a
  // walk from FirstY visits every column once, oldest first, ending at ActualY.
  int GetBeforeThis(int i) const;
  int GetAfterThis(int i) const;
  const DataPoint& Column(int i) const { return columns_.at(static_cast<std::size_t>(i)); }

  // Appends a point to the newest column; GraphColumnFull (and no change) when
  // it is full.
  void AddPoint(std::uint32_t color, std::int32_t value);
  // Starts a new, empty newest column (the oldest one is dropped) and
  // recomputes the largest value and, when asked, the average.
  void Advance(bool calculateAverage);

  // Largest value found by the last Advance; 0 when none is positive.
  std::int32_t LargestValue() const { return largestValue_; }
  // Sum of all values / number of columns, as of the last Advance that
  // calculated it.
  double AverageValue() const { return averageValue_; }
  // Mean of the stored values of this colour; 0 when the colour has no point.
  double GetAverageValueByColor(std::uint32_t color) const;
  // The same, but none when the colour has no point: a decision that acts on
  // the average (a case) must not take "nothing drawn yet" for "no traffic".
  std::optional<double> FindAverageValueByColor(std::uint32_t color) const;

  // Rebuilds the ring with `positionCount` columns (at least 2), keeping the
  // newest columns that fit, oldest first at index 0. When the ring grew, the
  // empty columns after ActualY stand for newer ones until the next Advance.
  void Redistribute(int positionCount);
  // Gives every point of colour `from` the colour `to`.
  void ReColor(std::uint32_t from, std::uint32_t to);
  // Sets every stored value to 0; counts and colours stay.
  void ClearHistory();

 private:
  std::vector<DataPoint> columns_;
  int firstY_ = 1;
  int actualY_ = 0;
  std::int32_t largestValue_ = 0;
  double averageValue_ = 0;
};

// What case evaluation reads from the graph windows: the average of a
// colour in the history of record `index` (0 when there is no such record or
// no point of that colour).
class GraphAverages {
 public:
  virtual ~GraphAverages() = default;
  virtual double GetAverageValueByColor(std::size_t index, std::uint32_t color) const = 0;
  // None when there is no such record or no point of that colour.
  virtual std::optional<double> FindAverageValueByColor(std::size_t index,
                                                        std::uint32_t color) const = 0;
};
