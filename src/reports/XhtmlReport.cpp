#include "reports/XhtmlReport.h"

#include <QStringList>
#include <cmath>

#include "base/DateTime.h"
#include "base/FloatFormat.h"
#include "reports/ReportPeriods.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kDaySeconds = 86400;
constexpr double kMonthSeconds = 2628288;  // 30.42 days
constexpr double kYearSeconds = 31557600;  // 365.25 days
constexpr double kMonthAverage = 1 / 30.42;
constexpr double kYearAverage = 1.0 / 12;

QString Esc(const QString& text) { return text.toHtmlEscaped(); }

class Writer {
 public:
  Writer(const ReportInput& in, const ReportProgress& progress) : in_(in), progress_(progress) {}

  QString Run() {
    Head();
    const int count = int(in_.nics.size());
    Interfaces(0, count + 1);
    for (int i = 0; i < count; ++i) {
      Block(in_.nics[i]);
      Interfaces(i + 1, count + 1);
    }
    const TDateTime now = DateTimeFromQDateTime(in_.now);
    lines_ << u"<p>"_s
           << Esc(in_.texts.report) + u' ' + FormatDateTime(u"dddddd"_s, now, in_.locale) + u' ' +
                  Esc(in_.texts.at) + u' ' + FormatDateTime(u"tt"_s, now, in_.locale)
           << u"</p>"_s << u"</body>"_s << u"</html>"_s;
    return lines_.join(u"\r\n"_s) + u"\r\n"_s;
  }

 private:
  void Interfaces(int pos, int max) const {
    if (progress_.interfaces) progress_.interfaces(pos, max);
  }
  void Rows(int pos, int max) const {
    if (progress_.rows) progress_.rows(pos, max);
  }
  void Status(const QString& line) const {
    if (progress_.status) progress_.status(line);
  }

  void Head() {
    lines_
        << uR"(<?xml version="1.0" encoding="UTF-8"?>)"_s
        << uR"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">)"_s
        << uR"(<html xmlns="http://www.w3.org/1999/xhtml">)"_s << u"<head>"_s
        << u"<title>"_s + Esc(in_.texts.title) + u"</title>"_s
        << uR"(<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" />)"_s;
    if (in_.settings.includeBasicCss) {
      lines_ << uR"(<style type="text/css">)"_s
             << u"table { border-width:3px; border-style: solid; width: 100%; }"_s
             << u"tr { text-align: right; }"_s
             << u"td { border-width:1px; border-style: solid; padding: 5px; }"_s << u"</style>"_s;
    } else {
      lines_ << uR"(<link rel="stylesheet" href="style.css" type="text/css" />)"_s;
    }
    lines_ << u"</head>"_s << u"<body>"_s;
  }

  // B ^ unit index of a section's unit box; an unset box counts as bytes.
  double Divisor(int unitIndex) const { return std::pow(double(in_.base), std::max(unitIndex, 0)); }
  QString UnitName(int unitIndex) const {
    const QStringList& names = in_.base == 1000 ? in_.units.names1000 : in_.units.names1024;
    return unitIndex >= 0 && unitIndex < names.size() ? names[unitIndex] : QString();
  }
  QString Fixed(double value) const { return FloatToStrFixed(value, 2, in_.locale); }
  static double Percent(double value, double capacity) {
    return value > 0 && capacity > 0 ? value / capacity * 100 : 0;
  }
  // A received or sent cell, with its share of the capacity when utilisation is on.
  QString Cell(double value, double divisor, double capacity) const {
    QString text = Fixed(value / divisor);
    if (in_.settings.integrateUtilization)
      text += u" ("_s + Fixed(Percent(value, capacity)) + u"%)"_s;
    return text;
  }
  static QString Td(const QString& text) { return u"<td>"_s + text + u"</td>"_s; }

  void Block(const ReportNic& nic) {
    Status(in_.texts.startingReport + u' ' + nic.name + u'(' + nic.table + u")..."_s);
    lines_ << u"<h1>"_s + Esc(nic.name) + u'(' + Esc(nic.table) + u") </h1>"_s;
    if (nic.rows.isEmpty()) {
      Status(in_.texts.noData + nic.name);
      lines_ << u"<p>"_s + Esc(in_.texts.noData) + u"</p>"_s;
      return;
    }
    const Settings::Reports& s = in_.settings;
    int months = 0, years = 0;
    if (s.dailyReport) Daily(nic);
    if (s.monthlyReport)
      months = Grouped(nic, GroupByMonth(nic.rows), u"montly"_s, u"monthly"_s,
                       in_.texts.monthReport, in_.texts.month, in_.texts.dailyAverage,
                       s.comboBox2Index, kMonthSeconds, kMonthAverage);
    if (s.ownReport) {
      const int from = OwnRangeDay(s.ownReportFrom, 1);
      const int to = OwnRangeDay(s.ownReportTo, 28);
      Grouped(nic, OwnRangePeriods(nic.rows, from, to, in_.locale), u"ownrange"_s, u"ownrange"_s,
              in_.texts.ownRange, in_.texts.range, in_.texts.dailyAverage, s.comboBox3Index, 0,
              kMonthAverage);
    }
    if (s.yearlyReport)
      years = Grouped(nic, GroupByYear(nic.rows), u"yearly"_s, u"yearly"_s, in_.texts.yearlyReport,
                      in_.texts.year, in_.texts.monthAverage, s.comboBox4Index, kYearSeconds,
                      kYearAverage);
    Summary(nic, months, years);
  }

  void Daily(const ReportNic& nic) {
    const int unit = in_.settings.comboBox1Index;
    const double d = Divisor(unit);
    const ReportTexts& t = in_.texts;
    lines_ << uR"(<h2 class="daily">)"_s + Esc(t.dailyReport) + u"</h2>"_s << u"<p>"_s
           << u"in "_s + Esc(UnitName(unit)) + u"</p>"_s << uR"(<table class="daily">)"_s
           << u"<thead>"_s
           << u"<tr><th>"_s + Esc(t.date) + u"</th><th>&#8721;"_s + Esc(t.download) +
                  u"</th><th>&#8721;"_s + Esc(t.upload) + u"</th><th>&#8721;"_s + Esc(t.upDown) +
                  u"</th></tr>"_s
           << u"</thead>"_s << u"<tbody>"_s;
    const int count = int(nic.rows.size());
    Rows(0, count);
    for (int i = 0; i < count; ++i) {
      const DayRow& r = nic.rows[i];
      lines_ << u"<tr>"_s + Td(ShortDateText(r.day, in_.locale)) +
                    Td(Cell(r.received, d, nic.maxspeeddown * kDaySeconds)) +
                    Td(Cell(r.sent, d, nic.maxspeedup * kDaySeconds)) +
                    Td(Fixed((r.received + r.sent) / d)) + u"</tr>"_s;
      Rows(i + 1, count);
    }
    lines_ << u"</tbody>"_s << u"</table>"_s;
  }

  // A monthly, own-range or yearly section; returns the number of groups.
  // `periodSeconds` 0 means the capacity of a group is its days with data.
  int Grouped(const ReportNic& nic, const QList<PeriodSum>& groups, const QString& headingClass,
              const QString& tableClass, const QString& heading, const QString& firstColumn,
              const QString& averageText, int unit, double periodSeconds, double averageFactor) {
    const double d = Divisor(unit);
    const ReportTexts& t = in_.texts;
    const QString sp =
        tableClass == u"ownrange"_s || tableClass == u"yearly"_s ? QString() : u" "_s;
    lines_ << u"<h2 class=\""_s + headingClass + u"\">"_s + Esc(heading) + u"</h2>"_s << u"<p>"_s
           << u"in "_s + Esc(UnitName(unit)) + u"<br />"_s
           << u"&#216;: "_s + Esc(averageText) + u"</p>"_s
           << u"<table class=\""_s + tableClass + u"\">"_s << u"<thead>"_s
           << u"<tr><th>"_s + sp + Esc(firstColumn) + sp + u"</th><th>&#8721; "_s +
                  Esc(t.download) + u"</th><th>&#8721; "_s + Esc(t.upload) +
                  u"</th><th>&#8721; "_s + Esc(t.upDown) + u"</th><th>&#216; "_s + Esc(t.download) +
                  u"</th><th>&#216; "_s + Esc(t.upload) + u"</th></tr>"_s
           << u"</thead>"_s << u"<tbody>"_s;
    const int count = int(groups.size());
    Rows(0, count);
    for (int i = 0; i < count; ++i) {
      const PeriodSum& g = groups[i];
      const double seconds = periodSeconds > 0 ? periodSeconds : g.days * kDaySeconds;
      lines_ << u"<tr>"_s + Td(Esc(g.label)) + Td(Cell(g.received, d, nic.maxspeeddown * seconds)) +
                    Td(Cell(g.sent, d, nic.maxspeedup * seconds)) +
                    Td(Fixed((g.received + g.sent) / d)) +
                    Td(Fixed(g.received * averageFactor / d)) +
                    Td(Fixed(g.sent * averageFactor / d)) + u"</tr>"_s;
      Rows(i + 1, count);
    }
    lines_ << u"</tbody>"_s << u"</table>"_s;
    return count;
  }

  void Summary(const ReportNic& nic, int months, int years) {
    double r = 0, s = 0;
    for (const DayRow& row : nic.rows) {
      r += row.received;
      s += row.sent;
    }
    const double n = double(nic.rows.size());
    const ReportTexts& t = in_.texts;
    const auto q = [this](double v) {
      return FormatQuantity(v, in_.base, in_.units, false, in_.locale);
    };
    const auto value = [&](const QString& label, double v) {
      lines_ << u"<tr><td>"_s + Esc(label) + u":</td><td>"_s + q(v) + u"</td></tr>"_s;
    };
    const auto averages = [&](const QString& heading, double divisor) {
      lines_ << uR"(<tr><td rowspan="4">)"_s + Esc(heading) + u" :</td></tr>"_s;
      value(t.download, r / divisor);
      value(t.upload, s / divisor);
      value(t.total, (r + s) / divisor);
    };
    lines_ << uR"(<h2 class="summary">)"_s + Esc(t.summary) + u"</h2>"_s
           << uR"(<table class="summary">)"_s
           << uR"(<tr><td rowspan="4">)"_s + Esc(t.totalTraffic) + u"</td></tr>"_s;
    value(t.download, r);
    value(t.upload, s);
    value(t.upDown, r + s);
    averages(t.averagePerDay, n);
    if (months > 0) averages(t.averagePerMonth, months);
    if (years > 0) averages(t.averagePerYear, years);
    lines_ << u"</table>"_s;
  }

  const ReportInput& in_;
  const ReportProgress& progress_;
  QStringList lines_;
};

}  // namespace

QString MakeXHTMLReport(const ReportInput& input, const ReportProgress& progress) {
  return Writer(input, progress).Run();
}
