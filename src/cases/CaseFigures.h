#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>

#include "traffic/GraphHistory.h"

// The figures a condition tests, by interface position.
enum class CaseFigure {
  Status,           // the record's status code
  RateReceived,     // bytes per second
  RateSent,         // bytes per second
  AverageReceived,  // graph average of the received curve
  AverageSent,      // graph average of the sent curve
  DayReceived,      // today's bytes, stored plus unsaved
  DaySent,
  DayTotal,
  MonthReceived,  // this month's bytes, stored plus unsaved
  MonthSent,
  MonthTotal,
};

// Where the case evaluation reads the figures. An unknown figure (the
// database cannot be read, a graph has no values) is nullopt: the test fails.
class CaseFigures {
 public:
  virtual ~CaseFigures() = default;
  virtual int InterfaceCount() const = 0;
  virtual std::optional<double> Read(int nic, CaseFigure figure) = 0;
};

// The averages of the interfaces' graph histories (GetAverageValueByColor of
// the history with the same position), in the unit the graph plots.
class AverageSource {
 public:
  virtual ~AverageSource() = default;
  // nullopt: no history, or no stored value of that colour.
  virtual std::optional<double> GetAverageValueByColor(int nic, std::uint32_t color) const = 0;
};

// The averages of the graph histories.
class GraphAverageSource final : public AverageSource {
 public:
  explicit GraphAverageSource(const GraphAverages& graphs) : graphs_(graphs) {}
  std::optional<double> GetAverageValueByColor(int nic, std::uint32_t color) const override {
    if (nic < 0) return std::nullopt;
    return graphs_.FindAverageValueByColor(static_cast<std::size_t>(nic), color);
  }

 private:
  const GraphAverages& graphs_;
};

// A source without any graph history: no average is known, so the average
// conditions are never met.
class NoAverages final : public AverageSource {
 public:
  std::optional<double> GetAverageValueByColor(int, std::uint32_t) const override {
    return std::nullopt;
  }
};
