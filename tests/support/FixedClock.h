#pragma once

#include <QDateTime>
#include <utility>

#include "base/DateTime.h"

// A clock that shows the time the test set.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
  QDateTime Now() const override { return now_; }
  void Set(QDateTime now) { now_ = std::move(now); }

 private:
  QDateTime now_;
};
