#include "base/BillingPeriod.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

QDate D(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

struct PeriodCase {
  int billingDay;
  const char* day;
  const char* first;
  const char* last;
};

TEST(BillingPeriod, PeriodOfADay) {
  const PeriodCase cases[] = {
      // The calendar month, as before billing days existed.
      {1, "2024-02-10", "2024-02-01", "2024-02-29"},
      {1, "2024-12-31", "2024-12-01", "2024-12-31"},
      {1, "2025-01-01", "2025-01-01", "2025-01-31"},
      // Mid-month: before the day belongs to the period of the month before.
      {15, "2024-02-14", "2024-01-15", "2024-02-14"},
      {15, "2024-02-15", "2024-02-15", "2024-03-14"},
      {15, "2025-01-03", "2024-12-15", "2025-01-14"},  // over the year's end
      {15, "2024-12-15", "2024-12-15", "2025-01-14"},
      {28, "2023-02-28", "2023-02-28", "2023-03-27"},
      {28, "2024-02-27", "2024-01-28", "2024-02-27"},
      // Days past a month's end start the period on its last day.
      {29, "2024-02-29", "2024-02-29", "2024-03-28"},  // leap February has the day
      {29, "2023-02-28", "2023-02-28", "2023-03-28"},  // common February has not
      {29, "2023-02-27", "2023-01-29", "2023-02-27"},
      {30, "2024-02-29", "2024-02-29", "2024-03-29"},
      {30, "2024-02-28", "2024-01-30", "2024-02-28"},
      {31, "2024-02-29", "2024-02-29", "2024-03-30"},
      {31, "2024-03-31", "2024-03-31", "2024-04-29"},  // April has 30 days
      {31, "2024-04-30", "2024-04-30", "2024-05-30"},
      {31, "2024-04-29", "2024-03-31", "2024-04-29"},
      {31, "2024-12-31", "2024-12-31", "2025-01-30"},
      {30, "2024-06-30", "2024-06-30", "2024-07-29"},  // a 30-day month has the 30th
      {31, "2024-06-30", "2024-06-30", "2024-07-30"},
      // Out-of-range days read as the 1st.
      {0, "2024-02-10", "2024-02-01", "2024-02-29"},
      {32, "2024-02-10", "2024-02-01", "2024-02-29"},
      {-5, "2024-02-10", "2024-02-01", "2024-02-29"},
  };
  for (const PeriodCase& c : cases) {
    const BillingPeriod p = PeriodOf(D(c.day), c.billingDay);
    EXPECT_EQ(p.first, D(c.first)) << "billing day " << c.billingDay << ", " << c.day;
    EXPECT_EQ(p.last, D(c.last)) << "billing day " << c.billingDay << ", " << c.day;
  }
}

TEST(BillingPeriod, PeriodsFollowEachOtherWithoutGapsOrOverlaps) {
  for (const int billingDay : {1, 15, 28, 29, 30, 31}) {
    BillingPeriod p = PeriodOf(D("2023-11-20"), billingDay);
    for (int i = 0; i < 18; ++i) {
      const BillingPeriod next = PeriodOf(p.last.addDays(1), billingDay);
      ASSERT_EQ(next.first, p.last.addDays(1)) << billingDay;
      ASSERT_GE(next.Days(), 28) << billingDay;
      ASSERT_LE(next.Days(), 31) << billingDay;
      EXPECT_EQ(PreviousPeriodOf(next.first, billingDay), p) << billingDay;
      p = next;
    }
  }
}

TEST(BillingPeriod, PreviousPeriod) {
  const PeriodCase cases[] = {
      {15, "2025-01-03", "2024-11-15", "2024-12-14"},
      {31, "2024-03-05", "2024-01-31", "2024-02-28"},
      {1, "2025-01-20", "2024-12-01", "2024-12-31"},
  };
  for (const PeriodCase& c : cases) {
    const BillingPeriod p = PreviousPeriodOf(D(c.day), c.billingDay);
    EXPECT_EQ(p.first, D(c.first)) << c.day;
    EXPECT_EQ(p.last, D(c.last)) << c.day;
  }
  EXPECT_FALSE(PeriodOf(QDate(), 15).first.isValid());
  EXPECT_FALSE(PreviousPeriodOf(QDate(), 15).first.isValid());
}

struct EstimateCase {
  const char* what;
  int billingDay;
  const char* now;  // local time of the zone below
  long double used;
  long double expected;  // < 0: no estimate
};

TEST(BillingPeriod, EstimateScalesTheTrafficToTheWholePeriod) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  const EstimateCase cases[] = {
      // 15 Dec to 14 Jan: 31 days.
      {"first hour", 15, "2024-12-15T00:30:00", 1e9L, -1},
      {"last hour of the first day", 15, "2024-12-15T23:59:00", 1e9L, -1},
      {"second day begins", 15, "2024-12-16T00:00:00", 1e9L, 31e9L},
      {"middle", 15, "2024-12-30T12:00:00", 15.5e9L, 31e9L},
      {"last day", 15, "2025-01-14T00:00:00", 30e9L, 31e9L},
      {"last day, noon", 15, "2025-01-14T12:00:00", 61e9L, 62e9L},
      {"nothing used", 15, "2024-12-30T12:00:00", 0, 0},
      // Leap February with billing day 29: 29 Feb to 28 Mar, 29 days, and the
      // change to summer time on 31 Mar is outside it.
      {"leap February", 29, "2024-03-15T00:00:00", 15e9L, 29e9L},
      // 1 Mar to 31 Mar 2024 has one hour less (summer time on 31 Mar):
      // 743 hours; at noon on the 16th 15.5 days = 372 hours have passed.
      {"daylight-saving month", 1, "2024-03-16T12:00:00", 372e6L, 743e6L},
      // 1 Oct to 31 Oct 2024 has one hour more: 745 hours; at 00:00 on the
      // 31st, 30 days = 720 hours, and at 12:00 that day 733 hours.
      {"month with the change to winter time", 1, "2024-10-31T12:00:00", 733e6L, 745e6L},
  };
  for (const EstimateCase& c : cases) {
    const QDateTime now(QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate).date(),
                        QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate).time(),
                        berlin);
    const auto estimate = EstimateForPeriod(c.used, PeriodOf(now.date(), c.billingDay), now);
    if (c.expected < 0) {
      EXPECT_FALSE(estimate.has_value()) << c.what;
    } else {
      ASSERT_TRUE(estimate.has_value()) << c.what;
      EXPECT_NEAR(static_cast<double>(*estimate), static_cast<double>(c.expected), 1.0) << c.what;
    }
  }
}

TEST(BillingPeriod, NoEstimateForATimeOutsideThePeriod) {
  const BillingPeriod period = PeriodOf(D("2024-12-20"), 15);
  EXPECT_FALSE(EstimateForPeriod(1e9L, period, QDateTime(D("2025-01-20"), QTime(12, 0))));
  EXPECT_FALSE(EstimateForPeriod(1e9L, BillingPeriod{}, QDateTime(D("2025-01-20"), QTime(12, 0))));
  EXPECT_FALSE(EstimateForPeriod(1e9L, period, QDateTime()));
}

}  // namespace
