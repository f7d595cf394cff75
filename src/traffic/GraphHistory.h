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
// per step. The ring keeps kKeptColumns columns (or the capacity given); the
// newest PositionCount of them, oldest first from FirstY to ActualY (the
// column that receives new points), are what a chart of the current width
// shows, and what its largest value and averages are taken over. A narrower
// chart therefore measures and draws fewer columns, but keeps them all.
//
// A chart of width w and step s measures CountBands(w, s) + 2 columns, so
// that it always has one column more than it can show.
class GraphHistory {
 public:
  // The widest chart the ring keeps columns for, in logical pixels at step 1:
  // wider than any window placed on today's screens (an 8K screen is 7680).
  static constexpr int kWidestChart = 8192;
  static constexpr int kKeptColumns = kWidestChart + 2;

  // `positionCount` columns measured, of `capacity` kept (at least as many;
  // 0: just as many).
  explicit GraphHistory(int positionCount = 102, int capacity = 0);

  // Number of strips a chart of this width shows; 0 when it is narrower than one step.
  static int CountBands(int width, int stepSize);

  // The columns measured and drawn; Capacity() are kept.
  int PositionCount() const { return span_; }
  int Capacity() const { return static_cast<int>(columns_.size()); }
  int FirstY() const { return Wrap(actualY_ - span_ + 1); }
  int ActualY() const { return actualY_; }
  // Ring navigation: GetAfterThis returns -1 after ActualY, so a walk from
  // FirstY visits every measured column once, oldest first, ending at ActualY.
  int GetBeforeThis(int i) const { return i == 0 ? Capacity() - 1 : i - 1; }
  int GetAfterThis(int i) const { return i == actualY_ ? -1 : Wrap(i + 1); }
  const DataPoint& Column(int i) const { return columns_.at(static_cast<std::size_t>(i)); }

  // Appends a point to the newest column; GraphColumnFull (and no change) when
  // it is full.
  void AddPoint(std::uint32_t color, std::int32_t value);
  // Starts a new, empty newest column (the oldest kept one is dropped) and
  // recomputes the largest value and, when asked, the average.
  void Advance(bool calculateAverage);

  // Largest value found by the last Advance; 0 when none is positive.
  std::int32_t LargestValue() const { return largestValue_; }
  // Sum of all measured values / number of measured columns, as of the last
  // Advance that calculated it.
  double AverageValue() const { return averageValue_; }
  // Mean of the measured values of this colour; 0 when the colour has no point.
  double GetAverageValueByColor(std::uint32_t color) const;
  // The same, but none when the colour has no point: a decision that acts on
  // the average (a case) must not take "nothing drawn yet" for "no traffic".
  std::optional<double> FindAverageValueByColor(std::uint32_t color) const;

  // Measures the newest `positionCount` columns (2 up to Capacity()) from now
  // on; nothing kept is dropped, so a wider chart shows older columns again.
  void SetPositionCount(int positionCount);
  // Gives every kept point of colour `from` the colour `to`.
  void ReColor(std::uint32_t from, std::uint32_t to);
  // Sets every kept value to 0; counts and colours stay.
  void ClearHistory();

 private:
  int Wrap(int i) const;

  std::vector<DataPoint> columns_;
  int span_ = 2;
  int actualY_ = 0;
  std::int32_t largestValue_ = 0;
  double averageValue_ = 0;
};

// What case evaluation reads from the graph histories: the average of a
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
