#include "service/ProgramClock.h"

#include <utility>

ProgramClock::ProgramClock(std::function<qint64()> utcMs, std::function<int()> offset)
    : utcMs_(std::move(utcMs)), offset_(std::move(offset)) {
  if (!utcMs_) utcMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  if (!offset_) offset_ = [] { return QDateTime::currentDateTime().offsetFromUtc(); };
}

QDateTime ProgramClock::Now() const {
  const qint64 ms = utcMs_();
  int offset = 0;
  {
    std::lock_guard lock(mutex_);
    // Read again after a second, and whenever the system time went back.
    if (!known_ || ms - offsetReadAt_ >= kOffsetLifeMs || ms < offsetReadAt_) {
      offsetSeconds_ = offset_();
      offsetReadAt_ = ms;
      known_ = true;
    }
    offset = offsetSeconds_;
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}
