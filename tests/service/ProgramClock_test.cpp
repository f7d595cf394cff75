#include "service/ProgramClock.h"

#include <gtest/gtest.h>

namespace {

// A scripted UTC time and local offset: the clock shows UTC + offset and asks
// for the offset at most once a second.
TEST(ProgramClock, LocalTimeFromUtcAndAnOffsetReadOnceASecond) {
  qint64 utc = QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 500), Qt::UTC).toMSecsSinceEpoch();
  int offset = 3600;
  int offsetReads = 0;
  const ProgramClock clock([&] { return utc; },
                           [&] {
                             ++offsetReads;
                             return offset;
                           });
  struct Step {
    qint64 advanceMs;
    int offsetNow;
    QDateTime shown;
    int reads;
  } steps[] = {
      {0, 3600, QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 500)), 1},
      {400, 7200, QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 900)), 1},  // not read again yet
      {600, 7200, QDateTime(QDate(2026, 3, 29), QTime(3, 0, 0, 500)), 2},    // a second later
      {10, 7200, QDateTime(QDate(2026, 3, 29), QTime(3, 0, 0, 510)), 2},
      {-5000, 7200, QDateTime(QDate(2026, 3, 29), QTime(2, 59, 55, 510)), 3},  // time set back
  };
  for (const Step& s : steps) {
    utc += s.advanceMs;
    offset = s.offsetNow;
    const QDateTime now = clock.Now();
    EXPECT_EQ(now.date(), s.shown.date());
    EXPECT_EQ(now.time(), s.shown.time());
    EXPECT_EQ(offsetReads, s.reads);
  }
}

}  // namespace
