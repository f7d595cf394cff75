/*
 * Computes billing periods and projects traffic over them. PeriodStartInMonth clamps the billing
 * day to the month's length. PeriodOf finds the start on or before a date and ends the period on
 * the day before the next start. EstimateForPeriod scales the traffic so far by the elapsed share
 * of the period.
 */
#include "base/BillingPeriod.h"

#include <QTime>
#include <algorithm>

int ValidBillingDay(int billingDay) {
  return billingDay >= kFirstBillingDay && billingDay <= kLastBillingDay ? billingDay
                                                                         : kFirstBillingDay;
}

QDate PeriodStartInMonth(int year, int month, int billingDay) {
  const QDate monthStart(year, month, 1);
  // Example: billing day 31 in February 2023 gives 28 February.
  return QDate(year, month, std::min(ValidBillingDay(billingDay), monthStart.daysInMonth()));
}

BillingPeriod PeriodOf(QDate day, int billingDay) {
  if (!day.isValid()) return {};
  QDate first = PeriodStartInMonth(day.year(), day.month(), billingDay);
  // Example: 10 March with billing day 15. Since 15 March comes after the day, the period starts
  // on 15 February.
  if (day < first) {
    const QDate before = day.addMonths(-1);
    first = PeriodStartInMonth(before.year(), before.month(), billingDay);
  }
  const QDate after = first.addMonths(1);
  const QDate next = PeriodStartInMonth(after.year(), after.month(), billingDay);
  // Example: billing day 31, first 28 February 2023. The next start is 31 March, so the period
  // ends on 30 March.
  return {first, next.addDays(-1)};
}

BillingPeriod PreviousPeriodOf(QDate day, int billingDay) {
  const BillingPeriod current = PeriodOf(day, billingDay);
  if (!current.first.isValid()) return {};
  return PeriodOf(current.first.addDays(-1), billingDay);
}

std::optional<long double> EstimateForPeriod(long double used, const BillingPeriod& period,
                                             const QDateTime& now) {
  if (!period.first.isValid() || !now.isValid() || !period.Contains(now.date())) return {};
  if (now.date() == period.first) return {};
  // Midnights in the clock's own zone or local time.
  const auto midnight = [&now](QDate day) {
    QDateTime at = now;
    at.setTime(QTime(0, 0));
    at.setDate(day);
    return at;
  };
  const QDateTime start = midnight(period.first);
  const QDateTime end = midnight(period.last.addDays(1));
  const qint64 elapsed = start.msecsTo(now);
  const qint64 length = start.msecsTo(end);
  // Example: 300 used after 10 days of a 30-day period gives 300 / 10 × 30 = 900, both measured in
  // milliseconds.
  if (elapsed <= 0 || length <= 0) return {};
  return used / static_cast<long double>(elapsed) * static_cast<long double>(length);
}
