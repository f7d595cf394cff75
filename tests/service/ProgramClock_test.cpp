#include "service/ProgramClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A scripted UTC time, local offset and daylight-saving change: the clock shows
// UTC + offset, reads the offset again exactly at the change, after a minute,
// and when the time goes back, and otherwise not at all.
TEST(ProgramClock, LocalTimeFromUtcAndAnOffsetReadAtChanges) {
  const qint64 change = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
  qint64 utc = change - 500;
  int offset = 3600;
  int offsetReads = 0;
  const ProgramClock clock(
      [&] { return utc; },
      [&] {
        ++offsetReads;
        return offset;
      },
      [&](qint64 ms) { return ms < change ? change : std::numeric_limits<qint64>::max(); });
  struct Step {
    const char* name;
    qint64 advanceMs;
    int offsetNow;
    QDateTime shown;
    int reads;
  } steps[] = {
      {"first reading", 0, 3600, QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 500)), 1},
      {"before the change", 499, 3600, QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 999)), 1},
      {"at the change", 1, 7200, QDateTime(QDate(2026, 3, 29), QTime(3, 0)), 2},
      {"later", 30000, 7200, QDateTime(QDate(2026, 3, 29), QTime(3, 0, 30)), 2},
      {"a minute on", 30000, 7200, QDateTime(QDate(2026, 3, 29), QTime(3, 1)), 3},
      // Another zone chosen by the user: shown once the minute is over.
      {"new zone, same minute", 59999, -18000, QDateTime(QDate(2026, 3, 29), QTime(3, 1, 59, 999)),
       3},
      {"new zone", 1, -18000, QDateTime(QDate(2026, 3, 28), QTime(20, 2)), 4},
      {"time set back", -5000, -18000, QDateTime(QDate(2026, 3, 28), QTime(20, 1, 55)), 5},
  };
  for (const Step& s : steps) {
    utc += s.advanceMs;
    offset = s.offsetNow;
    const QDateTime now = clock.Now();
    EXPECT_EQ(now.date(), s.shown.date()) << s.name;
    EXPECT_EQ(now.time(), s.shown.time()) << s.name;
    EXPECT_EQ(offsetReads, s.reads) << s.name;
  }
}

// The system's sources: the offset of the system's local time.
TEST(ProgramClock, SystemClockHasTheLocalOffset) {
  const ProgramClock clock;
  EXPECT_EQ(clock.Now().offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
}

}  // namespace
