/*
 * Caches the local offset from UTC under a mutex, so most calls of Now only read the UTC time.
 */
#include "service/ProgramClock.h"

#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr qint64 kNoChange = std::numeric_limits<qint64>::max();

// The system zone's next offset change after `utcMs`.
qint64 NextSystemChange(qint64 utcMs) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  // A zone without transitions gives kNoChange, which leaves only the one-minute limit.
  if (!zone.isValid() || !zone.hasTransitions()) return kNoChange;
  const QTimeZone::OffsetData next =
      zone.nextTransition(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC));
  return next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : kNoChange;
}

}  // namespace

ProgramClock::ProgramClock(std::function<qint64()> utcMs, std::function<int()> offset,
                           std::function<qint64(qint64)> nextChange)
    : utcMs_(std::move(utcMs)), offset_(std::move(offset)), nextChange_(std::move(nextChange)) {
  if (!utcMs_) utcMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  if (!offset_) {
    offset_ = [] { return QDateTime::currentDateTime().offsetFromUtc(); };
    // An offset source given without a change source gets no transition lookup.
    if (!nextChange_) nextChange_ = NextSystemChange;
  }
}

QDateTime ProgramClock::Now() const {
  const qint64 ms = utcMs_();
  int offset = 0;
  {
    std::lock_guard lock(mutex_);
    // Read again at the next change, after a minute, and whenever the system
    // time went back.
    if (!known_ || ms >= offsetValidUntil_ || ms < offsetReadAt_) {
      offsetSeconds_ = offset_();
      offsetReadAt_ = ms;
      const qint64 change = nextChange_ ? nextChange_(ms) : kNoChange;
      // Read at ms 1000: a change at 31000 gives 31000, and no change gives 61000. A change not
      // after ms gives ms+1, so the next reading fetches the offset again.
      offsetValidUntil_ = std::min(ms + kOffsetLifeMs, change > ms ? change : ms + 1);
      known_ = true;
    }
    offset = offsetSeconds_;
  }
  // The result carries a fixed offset, not a time zone.
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}
