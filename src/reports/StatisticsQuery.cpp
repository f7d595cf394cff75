/*
 * Turns the statistics page's inputs into a date range, loads the page's texts, and builds the
 * chart bars and the grid for one interface. A range comes from a combo-box choice
 * (RangeForChoice) or from two typed dates (ParseStatisticRange); both invalid dates mean every
 * row. BuildStatistics takes the stored rows read for that range plus today's live figures and
 * makes the grid's cells, averages and totals. BarsForRange spreads the same day rows over one bar
 * per day, or one per month when the range is long.
 */
#include "reports/StatisticsQuery.h"

#include "base/BillingPeriod.h"
#include "base/DateTime.h"
#include "base/FloatFormat.h"
#include "reports/ReportPeriods.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::StringLiterals;

StatisticRange RangeForChoice(int item, QDate today, int billingDay) {
  // dayOfWeek is 1 for Monday through 7 for Sunday, so a Thursday (4) steps back 3 days to its
  // Monday.
  const QDate monday = today.addDays(1 - today.dayOfWeek());
  const QDate firstOfMonth(today.year(), today.month(), 1);
  switch (item) {
    case 1:
      // To stays invalid; the readers of a range fall back to From, so this is today alone.
      return {today, {}};
    case 2:
      return {monday.addDays(-7), monday.addDays(-1)};
    case 3:
      return {monday, monday.addDays(6)};
    case 4:
      // From the first of the previous month to the day before this month's first, so a March day
      // gives 1 February to the last of February, whether that is the 28th or the 29th.
      return {firstOfMonth.addMonths(-1), firstOfMonth.addDays(-1)};
    case 5:
      // Adding a month and going back a day lands on the month's last day whatever its length.
      return {firstOfMonth, firstOfMonth.addMonths(1).addDays(-1)};
    case kThisBillingPeriodChoice: {
      // The billing period that holds today, cut at the interface's billing day.
      const BillingPeriod p = PeriodOf(today, billingDay);
      return {p.first, p.last};
    }
    case kLastBillingPeriodChoice: {
      const BillingPeriod p = PreviousPeriodOf(today, billingDay);
      return {p.first, p.last};
    }
    default:
      // Both dates invalid, which All() reads as every row.
      return {};
  }
}

bool ParseStatisticRange(const QString& fromText, const QString& toText, StatisticRange& range,
                         const QLocale& locale) {
  // Blank or space-only edits in both boxes clear the range rather than failing.
  if (fromText.trimmed().isEmpty() && toText.trimmed().isEmpty()) {
    range = {};
    return true;
  }
  TDateTime from = 0, to = 0;
  if (!TryStrToDate(fromText, from, locale)) return false;
  // A blank To makes a one-day range of From.
  if (toText.trimmed().isEmpty())
    to = from;
  else if (!TryStrToDate(toText, to, locale))
    return false;
  range = {QDateFromDateTime(from), QDateFromDateTime(to)};
  return true;
}

StatisticTexts StatisticTexts::Load(const TextSource* language) {
  const auto t = [language](const QString& key) {
    return TextOrKey(language, u"TStatisticThread"_s, key);
  };
  StatisticTexts r;
  r.date = TextOrKey(language, u"Strings"_s, u"StrDate"_s);
  r.received = t(u"StrReceived"_s);
  r.sent = t(u"StrSent"_s);
  r.utilizationReceived = t(u"StrUtilizationReceived"_s);
  r.utilizationSent = t(u"StrUtilizationSent"_s);
  r.average = t(u"StrAverage"_s);
  r.total = t(u"StrTotal"_s);
  r.totalUpDown = t(u"StrTotalUpDown"_s);
  return r;
}

StatisticBars BarsForRange(const QList<DayRow>& days, const StatisticRange& range) {
  StatisticBars bars;
  // An invalid To means the From day alone.
  QDate first = range.from, last = range.to.isValid() ? range.to : range.from;
  if (range.All()) {
    if (days.isEmpty()) return bars;
    // Takes the span from the first and last elements, so the rows must be in day order for it to
    // cover them all.
    first = days.front().day;
    last = days.back().day;
  }
  // Any invalid or reversed range leaves the bars empty with first and last invalid.
  if (!first.isValid() || !last.isValid() || first > last) return bars;
  bars.first = first;
  bars.last = last;
  const qint64 span = first.daysTo(last) + 1;
  // Inclusive day count: the 1st to the 31st is 31 daily bars; a span over 62 days switches to
  // monthly bars.
  bars.monthly = span > StatisticBars::kMaxDailyBars;
  // The bar of a day: its position from the first day, or its month's.
  const auto monthIndex = [&first](QDate d) {
    // Months from the first day's month: with first in November of year Y, a February day of Y+1
    // gives 1*12 + 2 - 11 = 3.
    return (d.year() - first.year()) * 12 + d.month() - first.month();
  };
  qsizetype count = 0;
  if (bars.monthly) {
    count = monthIndex(last) + 1;
    const QDate firstMonth(first.year(), first.month(), 1);
    for (qsizetype i = 0; i < count; ++i) {
      const QDate m = firstMonth.addMonths(int(i));
      // Zero-padded month and four-digit year, for example 03/2024.
      bars.labels
          << u"%1/%2"_s.arg(m.month(), 2, 10, QChar(u'0')).arg(m.year(), 4, 10, QChar(u'0'));
    }
  } else {
    count = span;
    // A category axis keeps one of equal labels: a day number that comes
    // again a month later gets invisible zero-width spaces behind it.
    for (qsizetype i = 0; i < count; ++i) {
      const QDate d = first.addDays(i);
      // Adds as many zero-width spaces as the day's month index, so the 5th of the first month has
      // none and the 5th of the next month has one.
      bars.labels << QString::number(d.day()) + QString(monthIndex(d), QChar(0x200B));
    }
  }
  // Sizes both lists to the bar count with zeros, so days without a row keep empty bars.
  bars.received.fill(0, count);
  bars.sent.fill(0, count);
  for (const DayRow& d : days) {
    // Rows outside the covered days are skipped, which keeps the index within 0..count-1.
    if (d.day < first || d.day > last) continue;
    const qsizetype at = bars.monthly ? monthIndex(d.day) : first.daysTo(d.day);
    bars.received[at] += d.received;
    bars.sent[at] += d.sent;
  }
  return bars;
}

StatisticResult BuildStatistics(const StatisticTexts& texts, const StatisticInput& input,
                                QList<DayRow> rows, DayRow today) {
  StatisticResult result;
  const bool util = input.utilization;
  result.headers = util ? QStringList{texts.date, texts.received, texts.utilizationReceived,
                                      texts.sent, texts.utilizationSent}
                        : QStringList{texts.date, texts.received, texts.sent};
  bool seen = false;
  // Every stored row of today takes the live figures; the loop does not stop at the first match.
  for (DayRow& row : rows) {
    if (row.day == input.today) {
      row.received = today.received;
      row.sent = today.sent;
      seen = true;
    }
  }
  // Inserting after the last row that is not later than today keeps ascending rows in order.
  if (!seen && input.range.Contains(input.today)) {
    today.day = input.today;
    qsizetype at = rows.size();
    while (at > 0 && rows[at - 1].day > input.today) --at;
    rows.insert(at, today);
  }

  const auto quantity = [&](double v) {
    return FormatQuantity(v, input.base, input.units, false, input.locale);
  };
  // A day's utilisation as printed, and the value the sums take from that text.
  const auto percent = [&](double value, double maximum, double& printed) -> QString {
    // Capacity of a day is the maximum speed in bytes per second times 86400 seconds: 43,200,000
    // bytes at 1000 B/s is 50%. A zero speed or value gives 0.
    const double p = value > 0 && maximum > 0 ? value / (maximum * 86400) * 100 : 0;
    const QString text = FloatToStrFixed(p, 2, input.locale);
    long double back = 0;
    // The sums add the rounded value read back from the printed text, so the average agrees with
    // the shown rows; text that does not parse counts as 0.
    printed = TryStrToFloat(text, back, input.locale) ? double(back) : 0;
    return text + u'%';
  };
  double sumReceived = 0, sumSent = 0, sumUtilReceived = 0, sumUtilSent = 0;
  for (const DayRow& row : rows) {
    QStringList cells{ShortDateText(row.day, input.locale), quantity(row.received)};
    // Stay 0 when utilisation is off, so the utilisation sums are unused then.
    double pr = 0, ps = 0;
    if (util) cells << percent(row.received, input.maxspeeddown, pr);
    cells << quantity(row.sent);
    if (util) cells << percent(row.sent, input.maxspeedup, ps);
    result.rows.append(cells);
    sumReceived += row.received;
    sumSent += row.sent;
    sumUtilReceived += pr;
    sumUtilSent += ps;
  }
  // Includes the inserted today row, so the chart sees the same days as the grid.
  result.days = rows;
  const int count = int(rows.size());
  // Without rows there are headers but no summary lines.
  if (count == 0) return result;

  const auto fixedPercent = [&](double v) -> QString {
    return FloatToStrFixed(v, 2, input.locale) + u'%';
  };
  // Averages divide by the number of rows, that is days that have a row, not calendar days.
  QStringList average{texts.average, quantity(sumReceived / count)};
  QStringList total{texts.total, quantity(sumReceived)};
  if (util) {
    average << fixedPercent(sumUtilReceived / count);
    // A total of percentages has no meaning, so the utilisation columns of the total show a dash.
    total << u"-"_s;
  }
  average << quantity(sumSent / count);
  total << quantity(sumSent);
  if (util) {
    average << fixedPercent(sumUtilSent / count);
    total << u"-"_s;
  }
  QStringList both{texts.totalUpDown, quantity(sumReceived + sumSent)};
  while (both.size() < result.headers.size()) both << QString();
  result.summary = {average, total, both};
  return result;
}
