#pragma once

#include <QDate>
#include <QDateTime>
#include <optional>

// A billing period: the days from `first` to `last`, both included. A period
// starts on the billing day of a month (1 to 31); in a month that has no such
// day it starts on the month's last day.
struct BillingPeriod {
  QDate first;
  QDate last;
  bool operator==(const BillingPeriod&) const = default;
  bool Contains(QDate day) const { return day >= first && day <= last; }
  int Days() const { return static_cast<int>(first.daysTo(last)) + 1; }
};

inline constexpr int kFirstBillingDay = 1;
inline constexpr int kLastBillingDay = 31;

// A stored billing day out of 1..31 (0 from a column an older file did not
// have) means the 1st: the calendar month.
int ValidBillingDay(int billingDay);

// The day a period starts in the given month.
QDate PeriodStartInMonth(int year, int month, int billingDay);
// The period that holds `day` (an invalid day gives an invalid period).
BillingPeriod PeriodOf(QDate day, int billingDay);
// The period before the one that holds `day`.
BillingPeriod PreviousPeriodOf(QDate day, int billingDay);

// The traffic the whole period will carry if it goes on as it went so far:
// the traffic divided by the elapsed part of the period, times the period's
// length, both measured in local time from the first day's midnight to the
// midnight after the last day (so a daylight-saving day counts with its 23
// or 25 hours). Nothing on the period's first day: too little to go by.
std::optional<long double> EstimateForPeriod(long double used, const BillingPeriod& period,
                                             const QDateTime& now);
