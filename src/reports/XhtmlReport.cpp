#include "reports/XhtmlReport.h"

#include <cmath>

#include "base/DateTime.h"
#include "reports/ReportBuffer.h"
#include "reports/ReportNumbers.h"
#include "reports/ReportPeriods.h"
#include "reports/ShortDates.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kDaySeconds = 86400;
constexpr double kMonthSeconds = 2628288;  // 30.42 days
constexpr double kYearSeconds = 31557600;  // 365.25 days
constexpr double kMonthAverage = 1 / 30.42;
constexpr double kYearAverage = 1.0 / 12;

// Bytes of a daily table row and of the rest of the document, for reserving the buffer.
constexpr qsizetype kDailyRowBytes = 128;
constexpr qsizetype kOtherBytes = 8192;

class Writer {
 public:
  Writer(const ReportInput& in, const ReportProgress& progress)
      : in_(in), progress_(progress), numbers_(in.locale), dates_(in.locale) {}

  QByteArray Run() {
    qsizetype rows = 0;
    for (const ReportNic& nic : in_.nics) rows += nic.rows.size();
    out_.Reserve(rows * kDailyRowBytes + qsizetype(in_.nics.size() + 1) * kOtherBytes);
    Head();
    const int count = int(in_.nics.size());
    Interfaces(0, count + 1);
    for (int i = 0; i < count; ++i) {
      Block(in_.nics[i]);
      Interfaces(i + 1, count + 1);
    }
    const TDateTime now = DateTimeFromQDateTime(in_.now);
    out_.Line("<p>");
    out_.Escaped(in_.texts.report) << ' ';
    out_.Text(FormatDateTime(u"dddddd"_s, now, in_.locale)) << ' ';
    out_.Escaped(in_.texts.at) << ' ';
    out_.Text(FormatDateTime(u"tt"_s, now, in_.locale)).EndLine();
    out_.Line("</p>").Line("</body>").Line("</html>");
    return out_.Take();
  }

 private:
  void Interfaces(int pos, int max) const {
    if (progress_.interfaces) progress_.interfaces(pos, max);
  }
  void Status(const QString& line) const {
    if (progress_.status) progress_.status(line);
  }

  void Head() {
    out_.Line(R"(<?xml version="1.0" encoding="UTF-8"?>)")
        .Line(
            R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">)")
        .Line(R"(<html xmlns="http://www.w3.org/1999/xhtml">)")
        .Line("<head>");
    out_ << "<title>";
    out_.Escaped(in_.texts.title).Line("</title>");
    out_.Line(R"(<meta http-equiv="Content-Type" content="text/html; charset=UTF-8" />)");
    if (in_.settings.includeBasicCss) {
      out_.Line(R"(<style type="text/css">)")
          .Line("table { border-width:3px; border-style: solid; width: 100%; }")
          .Line("tr { text-align: right; }")
          .Line("td { border-width:1px; border-style: solid; padding: 5px; }")
          .Line("</style>");
    } else {
      out_.Line(R"(<link rel="stylesheet" href="style.css" type="text/css" />)");
    }
    out_.Line("</head>").Line("<body>");
  }

  // B ^ unit index of a section's unit box; an unset box counts as bytes.
  double Divisor(int unitIndex) const { return std::pow(double(in_.base), std::max(unitIndex, 0)); }
  QString UnitName(int unitIndex) const {
    const QStringList& names = in_.base == 1000 ? in_.units.names1000 : in_.units.names1024;
    return unitIndex >= 0 && unitIndex < names.size() ? names[unitIndex] : QString();
  }
  void Fixed(double value) { numbers_.AppendFixed(out_, value, 2); }
  static double Percent(double value, double capacity) {
    return value > 0 && capacity > 0 ? value / capacity * 100 : 0;
  }
  // A received or sent cell, with its share of the capacity when utilisation is on.
  void Cell(double value, double divisor, double capacity) {
    out_ << "<td>";
    Fixed(value / divisor);
    if (in_.settings.integrateUtilization) {
      out_ << " (";
      Fixed(Percent(value, capacity));
      out_ << "%)";
    }
    out_ << "</td>";
  }
  void FixedCell(double value) {
    out_ << "<td>";
    Fixed(value);
    out_ << "</td>";
  }

  void Block(const ReportNic& nic) {
    Status(in_.texts.startingReport + u' ' + nic.name + u'(' + nic.table + u")..."_s);
    out_ << "<h1>";
    out_.Escaped(nic.name) << '(';
    out_.Escaped(nic.table).Line(") </h1>");
    if (nic.rows.isEmpty()) {
      Status(in_.texts.noData + nic.name);
      out_ << "<p>";
      out_.Escaped(in_.texts.noData).Line("</p>");
      return;
    }
    const Settings::Reports& s = in_.settings;
    int months = 0, years = 0;
    if (s.dailyReport) Daily(nic);
    if (s.monthlyReport)
      months = Grouped(nic, GroupByBillingPeriod(nic.rows, nic.billingDay, in_.locale), "montly",
                       "monthly", in_.texts.monthReport, in_.texts.month, in_.texts.dailyAverage,
                       s.comboBox2Index, kMonthSeconds, kMonthAverage);
    if (s.ownReport) {
      const int from = OwnRangeDay(s.ownReportFrom, 1);
      const int to = OwnRangeDay(s.ownReportTo, 28);
      Grouped(nic, OwnRangePeriods(nic.rows, from, to, in_.locale), "ownrange", "ownrange",
              in_.texts.ownRange, in_.texts.range, in_.texts.dailyAverage, s.comboBox3Index, 0,
              kMonthAverage);
    }
    if (s.yearlyReport)
      years = Grouped(nic, GroupByYear(nic.rows), "yearly", "yearly", in_.texts.yearlyReport,
                      in_.texts.year, in_.texts.monthAverage, s.comboBox4Index, kYearSeconds,
                      kYearAverage);
    Summary(nic, months, years);
  }

  void Daily(const ReportNic& nic) {
    const int unit = in_.settings.comboBox1Index;
    const double d = Divisor(unit);
    const ReportTexts& t = in_.texts;
    out_ << R"(<h2 class="daily">)";
    out_.Escaped(t.dailyReport).Line("</h2>").Line("<p>") << "in ";
    out_.Escaped(UnitName(unit)).Line("</p>").Line(R"(<table class="daily">)").Line("<thead>");
    out_ << "<tr><th>";
    out_.Escaped(t.date) << "</th><th>&#8721;";
    out_.Escaped(t.download) << "</th><th>&#8721;";
    out_.Escaped(t.upload) << "</th><th>&#8721;";
    out_.Escaped(t.upDown).Line("</th></tr>").Line("</thead>").Line("<tbody>");
    const int count = int(nic.rows.size());
    RowsProgress progress(progress_, count);
    for (int i = 0; i < count; ++i) {
      const DayRow& r = nic.rows[i];
      out_ << "<tr><td>";
      dates_.Append(out_, r.day);
      out_ << "</td>";
      Cell(r.received, d, nic.maxspeeddown * kDaySeconds);
      Cell(r.sent, d, nic.maxspeedup * kDaySeconds);
      FixedCell((r.received + r.sent) / d);
      out_.Line("</tr>");
      progress.Done(i + 1);
    }
    out_.Line("</tbody>").Line("</table>");
  }

  // A monthly, own-range or yearly section; returns the number of groups.
  // `periodSeconds` 0 means the capacity of a group is its days with data.
  int Grouped(const ReportNic& nic, const QList<PeriodSum>& groups, const char* headingClass,
              const char* tableClass, const QString& heading, const QString& firstColumn,
              const QString& averageText, int unit, double periodSeconds, double averageFactor) {
    const double d = Divisor(unit);
    const ReportTexts& t = in_.texts;
    const std::string_view table = tableClass;
    const char* sp = table == "ownrange" || table == "yearly" ? "" : " ";
    out_ << R"(<h2 class=")" << headingClass << R"(">)";
    out_.Escaped(heading).Line("</h2>").Line("<p>") << "in ";
    out_.Escaped(UnitName(unit)).Line("<br />") << "&#216;: ";
    out_.Escaped(averageText).Line("</p>");
    out_ << R"(<table class=")" << table;
    out_.Line(R"(">)").Line("<thead>") << "<tr><th>" << sp;
    out_.Escaped(firstColumn) << sp << "</th><th>&#8721; ";
    out_.Escaped(t.download) << "</th><th>&#8721; ";
    out_.Escaped(t.upload) << "</th><th>&#8721; ";
    out_.Escaped(t.upDown) << "</th><th>&#216; ";
    out_.Escaped(t.download) << "</th><th>&#216; ";
    out_.Escaped(t.upload).Line("</th></tr>").Line("</thead>").Line("<tbody>");
    const int count = int(groups.size());
    RowsProgress progress(progress_, count);
    for (int i = 0; i < count; ++i) {
      const PeriodSum& g = groups[i];
      const double seconds = periodSeconds > 0 ? periodSeconds : g.days * kDaySeconds;
      out_ << "<tr><td>";
      out_.Escaped(g.label) << "</td>";
      Cell(g.received, d, nic.maxspeeddown * seconds);
      Cell(g.sent, d, nic.maxspeedup * seconds);
      FixedCell((g.received + g.sent) / d);
      FixedCell(g.received * averageFactor / d);
      FixedCell(g.sent * averageFactor / d);
      out_.Line("</tr>");
      progress.Done(i + 1);
    }
    out_.Line("</tbody>").Line("</table>");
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
    const auto value = [&](const QString& label, double v) {
      out_ << "<tr><td>";
      out_.Escaped(label) << ":</td><td>";
      out_.Text(FormatQuantity(v, in_.base, in_.units, false, in_.locale)).Line("</td></tr>");
    };
    const auto averages = [&](const QString& heading, double divisor) {
      out_ << R"(<tr><td rowspan="4">)";
      out_.Escaped(heading).Line(" :</td></tr>");
      value(t.download, r / divisor);
      value(t.upload, s / divisor);
      value(t.total, (r + s) / divisor);
    };
    out_ << R"(<h2 class="summary">)";
    out_.Escaped(t.summary).Line("</h2>").Line(R"(<table class="summary">)")
        << R"(<tr><td rowspan="4">)";
    out_.Escaped(t.totalTraffic).Line("</td></tr>");
    value(t.download, r);
    value(t.upload, s);
    value(t.upDown, r + s);
    averages(t.averagePerDay, n);
    if (months > 0) averages(t.averagePerMonth, months);
    if (years > 0) averages(t.averagePerYear, years);
    out_.Line("</table>");
  }

  const ReportInput& in_;
  const ReportProgress& progress_;
  const ReportNumbers numbers_;
  const ShortDates dates_;
  ReportBuffer out_;
};

}  // namespace

QByteArray MakeXHTMLReportUtf8(const ReportInput& input, const ReportProgress& progress) {
  return Writer(input, progress).Run();
}

QString MakeXHTMLReport(const ReportInput& input, const ReportProgress& progress) {
  return QString::fromUtf8(MakeXHTMLReportUtf8(input, progress));
}
