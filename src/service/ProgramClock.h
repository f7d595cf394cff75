#pragma once

#include <QDateTime>
#include <functional>
#include <mutex>

#include "base/DateTime.h"

// The running program's clock. Every reading of the local time makes the C
// library look at the time zone file again, and the refreshes after each poll
// read the clock once per interface; this clock keeps the offset from UTC and
// adds it to the current UTC time. It reads the offset again at the zone's
// next daylight-saving change, so that change shows at once, and at least once
// a minute, so that a new time zone shows within a minute. Safe to read from
// several threads.
class ProgramClock final : public Clock {
 public:
  // The sources of the current time (ms since the epoch, UTC), of the local
  // offset from UTC (seconds) and of the next change of that offset after a
  // moment (ms since the epoch, UTC; none: std::numeric_limits<qint64>::max()).
  // By default the system's; an offset source given without a change source
  // is read again once a minute.
  ProgramClock(std::function<qint64()> utcMs = {}, std::function<int()> offset = {},
               std::function<qint64(qint64)> nextChange = {});

  QDateTime Now() const override;

  static constexpr qint64 kOffsetLifeMs = 60 * 1000;

 private:
  std::function<qint64()> utcMs_;
  std::function<int()> offset_;
  std::function<qint64(qint64)> nextChange_;
  mutable std::mutex mutex_;
  mutable bool known_ = false;
  mutable qint64 offsetReadAt_ = 0;
  mutable qint64 offsetValidUntil_ = 0;
  mutable int offsetSeconds_ = 0;
};
