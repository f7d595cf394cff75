#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "base/QuantityUnits.h"
#include "base/TextSource.h"
#include "reports/ReportInput.h"

// A date range of the statistics page. Both days invalid: no range, every row.
struct StatisticRange {
  QDate from, to;
  bool All() const { return !from.isValid() && !to.isValid(); }
  bool Contains(QDate day) const { return All() || (day >= from && day <= to); }
};

// The range of a choice of SearchType_ComboBox for `today`: 1 today (To
// empty), 2 last week, 3 this week (Monday to Sunday), 4 last month, 5 this
// month, 6 this billing period, 7 last billing period (of the interface's
// `billingDay`). Item 0 (own range) and others give no dates.
inline constexpr int kThisBillingPeriodChoice = 6;
inline constexpr int kLastBillingPeriodChoice = 7;
StatisticRange RangeForChoice(int item, QDate today, int billingDay = 1);

// Reads the two edits: both empty is no range; otherwise From must be a date
// in the short date form and To too when it is not empty (an empty To is
// From). False when a text is no date.
bool ParseStatisticRange(const QString& fromText, const QString& toText, StatisticRange& range,
                         const QLocale& locale = QLocale());

struct StatisticTexts {
  QString date, received, sent, utilizationReceived, utilizationSent, average, total, totalUpDown;
  static StatisticTexts Load(const TextSource* language);
};

// What the statistics of one interface are computed from.
struct StatisticInput {
  StatisticRange range;
  QDate today;
  bool utilization = true;
  int base = 1024;
  QuantityUnits units;
  QLocale locale;
  double maxspeeddown = 0;  // bytes per second
  double maxspeedup = 0;
};

// The page's grid and chart contents.
struct StatisticResult {
  QStringList headers;         // 3 columns, or 5 with utilisation
  QList<QStringList> rows;     // one per day
  QList<QStringList> summary;  // average, total, total of both; none without days
  QList<DayRow> days;          // the days of the rows, for the chart
  QString error;               // the message when stored rows are missing
  QString errorDetail;         // the engine's reason for it
};

// The bars of the statistics chart for a range: one per calendar day of the
// range (days without a row get empty bars) up to kMaxDailyBars days, one per
// calendar month of the range beyond that. A range without dates (every row)
// spans the first to the last row's day; "To" empty is the "From" day alone;
// "From" after "To" has no bars.
struct StatisticBars {
  static constexpr int kMaxDailyBars = 62;
  QStringList labels;  // day of the month (made unique), or "MM/yyyy"
  QList<double> received, sent;
  bool monthly = false;
  QDate first, last;  // the days the bars cover; invalid without bars
};
StatisticBars BarsForRange(const QList<DayRow>& days, const StatisticRange& range);

// The grid of the stored `rows` of the range. `today` is today's figures as
// the display shows them (stored and not yet stored): they replace a stored
// row of today, or make a row of their own when today is in the range.
// Averages are per day with data.
StatisticResult BuildStatistics(const StatisticTexts& texts, const StatisticInput& input,
                                QList<DayRow> rows, DayRow today);
