#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <functional>

#include "base/QuantityUnits.h"
#include "base/TextSource.h"
#include "settings/Settings.h"
#include "storage/DayTable.h"

// One interface as a report sees it: identity, maximum speeds (bytes per
// second) and its day rows in date order.
struct ReportNic {
  QString name;
  QString table;
  double maxspeeddown = 0;
  double maxspeedup = 0;
  QList<DayRow> rows;
  int billingDay = 1;  // the monthly groups are its billing periods
};

// The texts of the report documents and status lines.
struct ReportTexts {
  QString title, dailyReport, monthReport, ownRange, yearlyReport, summary;
  QString date, month, range, year;
  QString download, upload, upDown;
  QString dailyAverage, monthAverage;
  QString totalTraffic, averagePerDay, averagePerMonth, averagePerYear, total;
  QString report, at;
  QString startingReport, noData, fileWrote;
  // Headings "eth0 (table 0003)", the divisors of the averages and their counts.
  QString table, daysWithTraffic, monthsWithTraffic, averagePerCalendarDay;
  QString oneDay, days, oneMonth, months, oneYear, years;

  // "1 day", "12 days" and the like.
  QString Count(int n, const QString& one, const QString& many) const;

  static ReportTexts Load(const TextSource* language);
};

// Everything a report document is made from, copied when the report starts.
struct ReportInput {
  Settings::Reports settings;
  int base = 1024;  // unit base of the quantities, 1000 or 1024
  QuantityUnits units;
  QLocale locale;
  QDateTime now;  // for the closing line
  ReportTexts texts;
  QList<ReportNic> nics;  // the interfaces marked for reports, in list order
};

// What a writer reports while it works. Every member may be empty.
struct ReportProgress {
  std::function<void(const QString&)> status;  // one status line, without time stamp
  std::function<void(int, int)> interfaces;    // position, maximum
  std::function<void(int, int)> rows;          // position, maximum of the current table
};

// The rows progress of one table: its start, every whole percent and its end,
// so a long table does not report (and post to the user interface) once per row.
class RowsProgress {
 public:
  RowsProgress(const ReportProgress& progress, int maximum)
      : report_(progress.rows), maximum_(maximum), step_(std::max(maximum / 100, 1)) {
    if (report_) report_(0, maximum_);
  }
  // `position` rows are written.
  void Done(int position) {
    if (!report_ || (position < next_ && position < maximum_)) return;
    report_(position, maximum_);
    next_ = position + step_;
  }

 private:
  const std::function<void(int, int)>& report_;
  int maximum_;
  int step_;
  int next_ = step_;
};

// A day's bytes plus what is not stored yet, for today's row: added to
// today's row, or appended as a row of its own when there is none.
void AddUnsavedToday(QList<DayRow>& rows, QDate today, double received, double sent);
