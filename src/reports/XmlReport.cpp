/*
 * Writes the XML report into a byte buffer in one pass. Run opens the root element and calls Nic
 * for each interface; Nic writes the name, id and top speeds, then the daily rows and, through
 * Groups, the monthly and yearly sums, as the settings choose. The element helpers end each value
 * with a line end, so every value sits on a line of its own. Progress goes to the optional
 * callbacks, and the Writer holds references to its input, so it lives for one call only.
 */
#include "reports/XmlReport.h"

#include "reports/ReportBuffer.h"
#include "reports/ReportNumbers.h"
#include "reports/ReportPeriods.h"
#include "reports/ShortDates.h"

using namespace Qt::StringLiterals;

namespace {

// Bytes of a day element and of the rest of the document, for reserving the buffer.
constexpr qsizetype kDayBytes = 112;
constexpr qsizetype kOtherBytes = 4096;

class Writer {
 public:
  Writer(const ReportInput& in, const ReportProgress& progress)
      : in_(in), progress_(progress), numbers_(in.locale), dates_(in.locale) {}

  QByteArray Run() {
    qsizetype rows = 0;
    for (const ReportNic& nic : in_.nics) rows += nic.rows.size();
    // Only an estimate for reserving: two interfaces with 365 and 10 day rows give 375 * 112 + 3 *
    // 4096 = 54288 bytes.
    out_.Reserve(rows * kDayBytes + qsizetype(in_.nics.size() + 1) * kOtherBytes);
    out_.Line(R"(<?xml version="1.0" encoding="UTF-8"?>)").Line("<quorvelreport>");
    const int count = int(in_.nics.size());
    // The total is one more than the number of interfaces, and each finished interface moves the
    // count on by one: with two interfaces the calls are 0 of 3, 1 of 3 and 2 of 3.
    if (progress_.interfaces) progress_.interfaces(0, count + 1);
    for (int n = 0; n < count; ++n) {
      Nic(in_.nics[n]);
      if (progress_.interfaces) progress_.interfaces(n + 1, count + 1);
      // Closed here rather than in Nic, because Nic returns early for an interface without rows
      // and the element must still be closed.
      out_.Line("</nic>");
    }
    out_.Line("</quorvelreport>");
    return out_.Take();
  }

 private:
  void Status(const QString& line) const {
    if (progress_.status) progress_.status(line);
  }

  // <name>text</name>, the text escaped.
  void EscapedElement(const char* name, const QString& text) {
    out_ << '<' << name << '>';
    out_.Escaped(text) << "</" << name << '>';
    out_.EndLine();
  }
  // Whole-number text without decimals; 0 prints as "0".
  void Whole(const char* name, double value) {
    out_ << '<' << name << '>';
    numbers_.AppendFixed(out_, value, 0);
    out_ << "</" << name << '>';
    out_.EndLine();
  }
  void Shortest(const char* name, double value) {
    out_ << '<' << name << '>';
    numbers_.AppendShortest(out_, value);
    out_ << "</" << name << '>';
    out_.EndLine();
  }

  void Nic(const ReportNic& nic) {
    Status(in_.texts.startingReport + u' ' + nic.name + u'(' + nic.table + u")..."_s);
    out_.Line("<nic>");
    EscapedElement("name", nic.name);
    EscapedElement("id", nic.table);
    Whole("maxspeedup", nic.maxspeedup);
    Whole("maxspeeddown", nic.maxspeeddown);
    // An interface without rows keeps its name, id and speeds but gets no daily, monthly or yearly
    // list.
    if (nic.rows.isEmpty()) {
      Status(in_.texts.noData + nic.name);
      return;
    }
    const Settings::Reports& s = in_.settings;
    if (s.dailyReport) {
      out_.Line("<daily>");
      const int rows = int(nic.rows.size());
      // Done is told how many rows have been written so far, so a long list moves the progress
      // while it is written.
      RowsProgress progress(progress_, rows);
      for (int i = 0; i < rows; ++i) {
        const DayRow& r = nic.rows[i];
        out_.Line("<day>") << "<date>";
        dates_.Append(out_, r.day);
        out_.Line("</date>");
        Shortest("sent", r.sent);
        Shortest("received", r.received);
        out_.Line("</day>");
        progress.Done(i + 1);
      }
      out_.Line("</daily>");
    }
    if (s.monthlyReport) {
      out_.Line("<monthly>");
      // A billing period's daily average is its sum times 1 / 30.42, so 3042 bytes sent give a
      // dailyaveragesent of 100.
      Groups(GroupByBillingPeriod(nic.rows, nic.billingDay, in_.locale), "month", "dailyaverage",
             1 / 30.42, false);
      out_.Line("</monthly>");
    }
    if (s.yearlyReport) {
      out_.Line("<yearly>");
      // A year's monthly average is its sum divided by 12, so 1200 bytes received give a
      // monthlyaveragereceived of 100.
      Groups(GroupByYear(nic.rows), "year", "monthlyaverage", 1.0 / 12, true);
      out_.Line("</yearly>");
    }
  }

  void Groups(const QList<PeriodSum>& groups, const char* element, const char* averagePrefix,
              double averageFactor, bool lastFixed) {
    const int count = int(groups.size());
    RowsProgress progress(progress_, count);
    // The average element names are the prefix joined to the quantity, so "dailyaverage" gives
    // dailyaveragesent and dailyaveragereceived.
    const QByteArray sentAverage = QByteArray(averagePrefix) + "sent";
    const QByteArray receivedAverage = QByteArray(averagePrefix) + "received";
    for (int i = 0; i < count; ++i) {
      const PeriodSum& g = groups[i];
      // The last year's sums are printed without decimals; for whole byte
      // counts that is the same text as the shortest form.
      const bool fixed = lastFixed && i == count - 1;
      // Chooses for each group whether its sums go through Whole or Shortest, while the averages
      // are always written by Whole.
      const auto sum = [&](const char* name, double v) {
        if (fixed)
          Whole(name, v);
        else
          Shortest(name, v);
      };
      out_ << '<' << element;
      out_.Line(">") << "<date>";
      out_.Text(g.label).Line("</date>");
      sum("sent", g.sent);
      sum("received", g.received);
      Whole(sentAverage.constData(), g.sent * averageFactor);
      Whole(receivedAverage.constData(), g.received * averageFactor);
      out_ << "</" << element;
      out_.Line(">");
      progress.Done(i + 1);
    }
  }

  // The input and progress must outlive the Writer, which MakeXMLReportUtf8 makes and runs within
  // one expression.
  const ReportInput& in_;
  const ReportProgress& progress_;
  const ReportNumbers numbers_;
  const ShortDates dates_;
  ReportBuffer out_;
};

}  // namespace

QByteArray MakeXMLReportUtf8(const ReportInput& input, const ReportProgress& progress) {
  return Writer(input, progress).Run();
}

QString MakeXMLReport(const ReportInput& input, const ReportProgress& progress) {
  // The bytes are built first and then decoded as UTF-8 into text.
  return QString::fromUtf8(MakeXMLReportUtf8(input, progress));
}
