#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include "reports/ReportInput.h"

// The sums of one period of day rows: a month, a year or an own-range period.
struct PeriodSum {
  QString label;
  double received = 0;
  double sent = 0;
  int days = 0;           // rows in the period
  int trafficDays = 0;    // rows with bytes in either direction
  int trafficMonths = 0;  // calendar months with such rows (year groups)
  void Add(const DayRow& row);
};

// Days with traffic among rows: those with bytes in either direction.
bool HasTraffic(const DayRow& row);

// Consecutive rows with the same month ("03/2006") or year ("2006") form one
// group; months and years without rows are not listed, those whose rows all
// hold 0 bytes are.
QList<PeriodSum> GroupByMonth(const QList<DayRow>& rows);
// The same by billing period: with billing day 1 the calendar months above;
// with another day the periods from that day on, labelled "start - end" in
// the short date form.
QList<PeriodSum> GroupByBillingPeriod(const QList<DayRow>& rows, int billingDay,
                                      const QLocale& locale);
QList<PeriodSum> GroupByYear(const QList<DayRow>& rows);

// Day of the month of an own-range bound: the number in `text`, `fallback`
// when it is none, limited to 1..28.
int OwnRangeDay(const QString& text, int fallback);

// Monthly periods from day `from` of one month to day `to` of the next. The
// first starts in the month before the first row's month; periods follow
// while the start month is before the last row's month or its year before the
// last row's year. Labels are "start - end" in the short date form.
QList<PeriodSum> OwnRangePeriods(const QList<DayRow>& rows, int from, int to,
                                 const QLocale& locale);

// A day in the user's short date form.
QString ShortDateText(QDate day, const QLocale& locale);
