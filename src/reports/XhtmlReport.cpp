/*
 * Builds the XHTML report as UTF-8 bytes. A Writer, used once per call, writes the head, then for
 * each interface with traffic a heading followed by daily, monthly, own-range and yearly tables as
 * the settings choose, and a summary, then a line naming the interfaces without traffic and a
 * footer with the report time. The buffer is reserved from the row count up front. Progress and
 * status callbacks are optional and are called in document order. MakeXHTMLReport is the same
 * document as a QString.
 */
#include "reports/XhtmlReport.h"

#include <algorithm>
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
// These fixed lengths serve as the capacity time of every monthly and yearly group, whatever its
// real length: 2628288 / 86400 = 30.42 days.
constexpr double kMonthSeconds = 2628288;  // 30.42 days
constexpr double kYearSeconds = 31557600;  // 365.25 days

// The embedded style sheet: quiet colours, numbers in aligned columns, and
// for print black on white with table headers repeated on every page.
constexpr const char* kStyleSheet[] = {
    "body { font-family: \"DejaVu Sans\", \"Noto Sans\", \"Liberation Sans\", Arial, "
    "sans-serif; color: #222; background: #fff; line-height: 1.4; max-width: 64em; "
    "margin: 1.5em auto; padding: 0 1em; }",
    "h1 { font-size: 1.45em; margin: 1.8em 0 0.4em; padding-bottom: 0.2em; "
    "border-bottom: 2px solid #2a6ebb; }",
    "h2 { font-size: 1.1em; color: #1d4f8a; margin: 1.4em 0 0.2em; }",
    "p { margin: 0.2em 0 0.4em; color: #555; }",
    "table { border-collapse: collapse; width: 100%; margin: 0.3em 0 1em; "
    "font-variant-numeric: tabular-nums; }",
    "th, td { padding: 0.3em 0.7em; border-bottom: 1px solid #d8dde3; }",
    "thead th { background: #eef3fa; border-bottom: 2px solid #2a6ebb; text-align: right; "
    "vertical-align: bottom; }",
    "td { text-align: right; white-space: nowrap; }",
    "thead th:first-child, td:first-child, tbody th { text-align: left; }",
    "tbody th { font-weight: normal; }",
    "tbody tr:nth-child(even) { background: #f6f8fa; }",
    "table.summary { width: auto; min-width: 60%; }",
    "p.nodata { font-style: italic; }",
    "@media print {",
    "  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; color: #000; }",
    "  h1 { border-bottom-color: #000; page-break-after: avoid; break-after: avoid; }",
    "  h2 { color: #000; page-break-after: avoid; break-after: avoid; }",
    "  p { color: #000; }",
    "  thead { display: table-header-group; }",
    "  tr { page-break-inside: avoid; break-inside: avoid; }",
    "  thead th { background: none; border-bottom: 1.5pt solid #000; }",
    "  tbody tr:nth-child(even) { background: none; }",
    "  th, td { border-bottom: 0.5pt solid #999; padding: 0.15em 0.5em; }",
    "}",
};

// Bytes of a daily table row and of the rest of the document, for reserving the buffer.
constexpr qsizetype kDailyRowBytes = 128;
// Reserving: for 1000 rows and 2 interfaces, 1000 * 128 + 3 * 8192 = 152576 bytes.
constexpr qsizetype kOtherBytes = 8192;

class Writer {
 public:
  Writer(const ReportInput& in, const ReportProgress& progress)
      : in_(in), progress_(progress), numbers_(in.locale, true), dates_(in.locale) {}

  QByteArray Run() {
    qsizetype rows = 0;
    for (const ReportNic& nic : in_.nics) rows += nic.rows.size();
    out_.Reserve(rows * kDailyRowBytes + qsizetype(in_.nics.size() + 1) * kOtherBytes);
    Head();
    const int count = int(in_.nics.size());
    // The scale is count + 1 so that only the caller's final step, after writing, reaches the
    // maximum.
    Interfaces(0, count + 1);
    // Interfaces without traffic (a dial-up link never used) get no section,
    // only their names in one line at the end.
    QStringList withoutData;
    for (int i = 0; i < count; ++i) {
      // Block writes nothing for an interface without traffic; only its heading is collected for
      // the closing line.
      if (!Block(in_.nics[i])) withoutData << Heading(in_.nics[i]);
      Interfaces(i + 1, count + 1);
    }
    if (!withoutData.isEmpty()) {
      out_ << R"(<p class="nodata">)";
      // The no-data text is followed directly by the names joined with ", ".
      out_.Escaped(QString(in_.texts.noData + withoutData.join(u", "_s))).Line("</p>");
    }
    // The footer uses the input's time, not a clock read now.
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
    // Either embeds the style sheet or links a style.css expected beside the report.
    if (in_.settings.includeBasicCss) {
      out_.Line(R"(<style type="text/css">)");
      for (const char* line : kStyleSheet) out_.Line(line);
      out_.Line("</style>");
    } else {
      out_.Line(R"(<link rel="stylesheet" href="style.css" type="text/css" />)");
    }
    out_.Line("</head>").Line("<body>");
  }

  // B ^ unit index of a section's unit box; an unset box counts as bytes.
  double Divisor(int unitIndex) const { return std::pow(double(in_.base), std::max(unitIndex, 0)); }
  QString UnitName(int unitIndex) const {
    // Base 1000 picks the decimal names; any other base the binary ones. An index out of range
    // gives an empty name.
    const QStringList& names = in_.base == 1000 ? in_.units.names1000 : in_.units.names1024;
    return unitIndex >= 0 && unitIndex < names.size() ? names[unitIndex] : QString();
  }
  void Fixed(double value) { numbers_.AppendFixed(out_, value, 2); }
  static double Percent(double value, double capacity) {
    // Zero or negative value or capacity gives 0 rather than dividing by zero.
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

  // "eth0 (table 0003)"; an interface without a name is called by its table.
  QString Heading(const ReportNic& nic) const {
    // A blank or space-only name falls back to the table.
    const QString name = nic.name.trimmed().isEmpty() ? nic.table : nic.name;
    return name + u" ("_s + in_.texts.table + u' ' + nic.table + u')';
  }

  // One interface's section; false (and nothing written) when it has no traffic.
  bool Block(const ReportNic& nic) {
    const QString heading = Heading(nic);
    Status(in_.texts.startingReport + u' ' + heading + u"..."_s);
    // none_of is true for no rows too, so an empty interface is also left out; this guarantees
    // Summary non-empty rows and at least one traffic day.
    if (std::none_of(nic.rows.begin(), nic.rows.end(), HasTraffic)) {
      Status(in_.texts.noData + heading);
      return false;
    }
    out_ << "<h1>";
    out_.Escaped(heading).Line("</h1>");
    const Settings::Reports& s = in_.settings;
    int months = 0, years = 0;
    if (s.dailyReport) Daily(nic);
    // The class "montly" is written as it stands; the monthly count feeds the summary's average
    // per month.
    if (s.monthlyReport)
      months = Grouped(nic, GroupByBillingPeriod(nic.rows, nic.billingDay, in_.locale), "montly",
                       "monthly", in_.texts.monthReport, in_.texts.month, in_.texts.dailyAverage,
                       s.comboBox2Index, kMonthSeconds, PerDay);
    if (s.ownReport) {
      // The own-range result is not kept, so it adds no summary line.
      const int from = OwnRangeDay(s.ownReportFrom, 1);
      const int to = OwnRangeDay(s.ownReportTo, 28);
      Grouped(nic, OwnRangePeriods(nic.rows, from, to, in_.locale), "ownrange", "ownrange",
              in_.texts.ownRange, in_.texts.range, in_.texts.dailyAverage, s.comboBox3Index, 0,
              PerDay);
    }
    if (s.yearlyReport)
      years =
          Grouped(nic, GroupByYear(nic.rows), "yearly", "yearly", in_.texts.yearlyReport,
                  in_.texts.year, in_.texts.monthAverage, s.comboBox4Index, kYearSeconds, PerMonth);
    Summary(nic, months, years);
    return true;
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
      // A day's capacity is the maximum speed in bytes per second times 86400 seconds.
      Cell(r.received, d, nic.maxspeeddown * kDaySeconds);
      Cell(r.sent, d, nic.maxspeedup * kDaySeconds);
      FixedCell((r.received + r.sent) / d);
      out_.Line("</tr>");
      // Progress is reported after each row, counting from 1 up to the row count.
      progress.Done(i + 1);
    }
    out_.Line("</tbody>").Line("</table>");
  }

  // What the averages of a grouped table divide by: its days or its months
  // with traffic, shown in a column of their own.
  enum AveragePer { PerDay, PerMonth };

  // A monthly, own-range or yearly section; returns the number of groups
  // with traffic (the divisor of the summary's average per month or year).
  // `periodSeconds` 0 means the capacity of a group is its days with data.
  int Grouped(const ReportNic& nic, const QList<PeriodSum>& groups, const char* headingClass,
              const char* tableClass, const QString& heading, const QString& firstColumn,
              const QString& averageText, int unit, double periodSeconds, AveragePer per) {
    const double d = Divisor(unit);
    const ReportTexts& t = in_.texts;
    const std::string_view table = tableClass;
    // Only the monthly header puts spaces around its first column's title.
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
    out_.Escaped(t.upDown) << "</th><th>";
    out_.Escaped(per == PerDay ? t.daysWithTraffic : t.monthsWithTraffic) << "</th><th>&#216; ";
    out_.Escaped(t.download) << "</th><th>&#216; ";
    out_.Escaped(t.upload).Line("</th></tr>").Line("</thead>").Line("<tbody>");
    const int count = int(groups.size());
    int withTraffic = 0;
    RowsProgress progress(progress_, count);
    for (int i = 0; i < count; ++i) {
      const PeriodSum& g = groups[i];
      // With periodSeconds 0 (own range) the capacity time is the group's days times 86400, so 10
      // days is 864000 seconds.
      const double seconds = periodSeconds > 0 ? periodSeconds : g.days * kDaySeconds;
      const int divisor = per == PerDay ? g.trafficDays : g.trafficMonths;
      // Counts groups with any traffic day, whatever the table averages over.
      if (g.trafficDays > 0) ++withTraffic;
      out_ << "<tr><td>";
      out_.Escaped(g.label) << "</td>";
      Cell(g.received, d, nic.maxspeeddown * seconds);
      Cell(g.sent, d, nic.maxspeedup * seconds);
      FixedCell((g.received + g.sent) / d);
      out_ << "<td>" << QByteArray::number(divisor) << "</td>";
      // A group with no days or months to divide by shows 0 averages.
      FixedCell(divisor > 0 ? g.received / divisor / d : 0);
      FixedCell(divisor > 0 ? g.sent / divisor / d : 0);
      out_.Line("</tr>");
      progress.Done(i + 1);
    }
    out_.Line("</tbody>").Line("</table>");
    return withTraffic;
  }

  // Totals and averages, each average naming the days, months or years it
  // divides by: the same rules as the tables' averages above.
  void Summary(const ReportNic& nic, int months, int years) {
    double r = 0, s = 0;
    int trafficDays = 0;
    for (const DayRow& row : nic.rows) {
      r += row.received;
      s += row.sent;
      if (HasTraffic(row)) ++trafficDays;
    }
    const ReportTexts& t = in_.texts;
    // Block has made sure rows exist; the span assumes they are in day order.
    const QDate first = nic.rows.front().day, last = nic.rows.back().day;
    // Inclusive: rows from the 1st to the 10th give 10 calendar days, whether or not every day has
    // a row.
    const int calendarDays = int(first.daysTo(last)) + 1;
    const auto quantity = [&](double v) {
      out_ << "<td>";
      out_.Text(FormatQuantity(v, in_.base, in_.units, false, in_.locale)) << "</td>";
    };
    const auto line = [&](const QString& label, double divisor) {
      out_ << "<tr><th>";
      out_.Escaped(label) << "</th>";
      quantity(r / divisor);
      quantity(s / divisor);
      quantity((r + s) / divisor);
      out_.Line("</tr>");
    };
    const auto counted = [](QString text, const QString& count) {
      // The count's text, already singular or plural, replaces the %count% placeholder.
      return text.replace(u"%count%"_s, count);
    };
    out_ << R"(<h2 class="summary">)";
    out_.Escaped(t.summary).Line("</h2>").Line(R"(<table class="summary">)").Line("<thead>");
    out_ << "<tr><th></th><th>";
    out_.Escaped(t.download) << "</th><th>";
    out_.Escaped(t.upload) << "</th><th>";
    out_.Escaped(t.upDown).Line("</th></tr>").Line("</thead>").Line("<tbody>");
    line(t.totalTraffic, 1);
    // trafficDays is at least 1 here, since Block only gets this far when some row has traffic.
    line(counted(t.averagePerDay, t.Count(trafficDays, t.oneDay, t.days)), trafficDays);
    QString calendar = counted(t.averagePerCalendarDay, t.Count(calendarDays, t.oneDay, t.days));
    calendar.replace(u"%from%"_s, ShortDateText(first, in_.locale))
        .replace(u"%to%"_s, ShortDateText(last, in_.locale));
    line(calendar, calendarDays);
    // Average lines per month or year appear only when those tables were written and held groups
    // with traffic.
    if (months > 0) line(counted(t.averagePerMonth, t.Count(months, t.oneMonth, t.months)), months);
    if (years > 0) line(counted(t.averagePerYear, t.Count(years, t.oneYear, t.years)), years);
    out_.Line("</tbody>").Line("</table>");
  }

  const ReportInput& in_;
  const ReportProgress& progress_;
  const ReportNumbers numbers_;
  const ShortDates dates_;
  ReportBuffer out_;
};

}  // namespace

QByteArray MakeXHTMLReportUtf8(const ReportInput& input, const ReportProgress& progress) {
  // A fresh Writer per call, since it owns the buffer it fills.
  return Writer(input, progress).Run();
}

QString MakeXHTMLReport(const ReportInput& input, const ReportProgress& progress) {
  return QString::fromUtf8(MakeXHTMLReportUtf8(input, progress));
}
