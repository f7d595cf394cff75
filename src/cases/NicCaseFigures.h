#pragma once

#include "cases/CaseFigures.h"
#include "traffic/TNic.h"

class ErrorReporter;

// The figures of the program's interface records. Day and month sums come
// from the records' cached database sums, so a tick reads the database only
// when a cache is not loaded (a new day or month, or after a save).
class NicCaseFigures final : public CaseFigures {
 public:
  NicCaseFigures(const NicVector& records, const AverageSource& averages,
                 ErrorReporter* reporter = nullptr)
      : records_(records), averages_(averages), reporter_(reporter) {}

  int InterfaceCount() const override { return static_cast<int>(records_.size()); }
  std::optional<double> Read(int nic, CaseFigure figure) override;

 private:
  const NicVector& records_;
  const AverageSource& averages_;
  ErrorReporter* reporter_;
  bool reported_ = false;
};
