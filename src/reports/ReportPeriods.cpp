/*
 * Splits date-ordered day rows into labelled periods (calendar months, billing periods, years, own
 * ranges) and sums each with PeriodSum::Add. GroupBy opens a new group whenever consecutive rows
 * change key, so it depends on the rows being sorted. Billing periods come from PeriodOf, and own
 * ranges find their rows by binary search.
 */
#include "reports/ReportPeriods.h"

#include <algorithm>

#include "base/BillingPeriod.h"
#include "base/DateTime.h"

using namespace Qt::StringLiterals;

bool HasTraffic(const DayRow& row) { return row.received > 0 || row.sent > 0; }

void PeriodSum::Add(const DayRow& row) {
  received += row.received;
  sent += row.sent;
  ++days;
  if (HasTraffic(row)) ++trafficDays;
}

namespace {

// Rows with the same key (consecutive) form one group; the label is made once per group.
template <typename KeyOf, typename LabelOf>
QList<PeriodSum> GroupBy(const QList<DayRow>& rows, KeyOf keyOf, LabelOf labelOf) {
  QList<PeriodSum> groups;
  int key = 0;
  // Kept across groups; with sorted rows a month's rows are consecutive, so each month is counted
  // in one group only.
  int lastTrafficMonth = -1;
  for (const DayRow& row : rows) {
    int year = 0, month = 0;
    row.day.getDate(&year, &month, nullptr);
    const int rowKey = keyOf(year, month);
    if (groups.isEmpty() || rowKey != key) {
      groups.append(PeriodSum{labelOf(year, month)});
      key = rowKey;
    }
    PeriodSum& g = groups.back();
    // Rows come in date order: a month with traffic is counted at its first such row.
    const int monthKey = year * 16 + month;
    if (HasTraffic(row) && monthKey != lastTrafficMonth) {
      ++g.trafficMonths;
      lastTrafficMonth = monthKey;
    }
    g.Add(row);
  }
  return groups;
}

}  // namespace

QList<PeriodSum> GroupByMonth(const QList<DayRow>& rows) {
  return GroupBy(
      rows, [](int year, int month) { return year * 16 + month; },
      [](int year, int month) {
        // Zero-padded: month 3 of year 812 gives "03/0812".
        return u"%1/%2"_s.arg(month, 2, 10, QChar(u'0')).arg(year, 4, 10, QChar(u'0'));
      });
}

QList<PeriodSum> GroupByBillingPeriod(const QList<DayRow>& rows, int billingDay,
                                      const QLocale& locale) {
  // A billing day that ValidBillingDay turns into 1 gives the plain calendar months.
  if (ValidBillingDay(billingDay) == 1) return GroupByMonth(rows);
  QList<PeriodSum> groups;
  BillingPeriod period;
  for (const DayRow& row : rows) {
    // A period is looked up only when a row falls outside the current one; periods without rows
    // get no group.
    if (groups.isEmpty() || !period.Contains(row.day)) {
      period = PeriodOf(row.day, billingDay);
      groups.append(PeriodSum{ShortDateText(period.first, locale) + u" - "_s +
                              ShortDateText(period.last, locale)});
    }
    groups.back().Add(row);
  }
  return groups;
}

QList<PeriodSum> GroupByYear(const QList<DayRow>& rows) {
  return GroupBy(
      rows, [](int year, int) { return year; },
      [](int year, int) { return u"%1"_s.arg(year, 4, 10, QChar(u'0')); });
}

int OwnRangeDay(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // Text that is no number, such as "" or "x", takes the fallback; "31" becomes 28 and "0" becomes
  // 1, so the day exists in every month.
  return std::clamp(ok ? value : fallback, 1, 28);
}

QString ShortDateText(QDate day, const QLocale& locale) {
  return FormatDateTime(u"ddddd"_s, DateFromQDate(day), locale);
}

QList<PeriodSum> OwnRangePeriods(const QList<DayRow>& rows, int from, int to,
                                 const QLocale& locale) {
  QList<PeriodSum> periods;
  if (rows.isEmpty()) return periods;
  const QDate first = rows.front().day;
  const QDate last = rows.back().day;
  // Starts one month before the first row: a first row in January 2006 gives December 2005.
  int m = first.month() - 1;
  int y = first.year();
  if (m == 0) {
    m = 12;
    --y;
  }
  // With that start and a last row in March 2006, periods start in December, January and February;
  // March stops the loop.
  while (m < last.month() || y < last.year()) {
    const QDate start(y, m, from);
    // December's period ends in January of the following year.
    const QDate end = m == 12 ? QDate(y + 1, 1, to) : QDate(y, m + 1, to);
    PeriodSum p{ShortDateText(start, locale) + u" - "_s + ShortDateText(end, locale)};
    // The first row on or after `start`; when `to` is not before `from`, consecutive periods share
    // days and such a row is added to both.
    auto it = std::lower_bound(rows.begin(), rows.end(), start,
                               [](const DayRow& r, QDate d) { return r.day < d; });
    for (; it != rows.end() && it->day <= end; ++it) p.Add(*it);
    // Periods without rows are listed too, with zero sums.
    periods.append(p);
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return periods;
}
