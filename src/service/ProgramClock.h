#pragma once

#include <QDateTime>
#include <functional>
#include <mutex>

#include "base/DateTime.h"

// The running program's clock. Every reading of the local time makes the C
// library look at the time zone file again, and the refreshes after each poll
// read the clock once per interface; this clock takes the offset from UTC at
// most once a second and adds it to the current UTC time, so a change of time
// zone or of daylight-saving time shows within a second. Safe to read from
// several threads.
class ProgramClock final : public Clock {
 public:
  // The sources of the current time (ms since the epoch, UTC) and of the local
  // offset from UTC (seconds); by default the system's.
  ProgramClock(std::function<qint64()> utcMs = {}, std::function<int()> offset = {});

  QDateTime Now() const override;

  static constexpr qint64 kOffsetLifeMs = 1000;

 private:
  std::function<qint64()> utcMs_;
  std::function<int()> offset_;
  mutable std::mutex mutex_;
  mutable bool known_ = false;
  mutable qint64 offsetReadAt_ = 0;
  mutable int offsetSeconds_ = 0;
};
