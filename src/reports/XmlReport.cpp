#include "reports/XmlReport.h"

#include <QStringList>

#include "base/FloatFormat.h"
#include "reports/ReportPeriods.h"

using namespace Qt::StringLiterals;

namespace {

QString Esc(const QString& text) { return text.toHtmlEscaped(); }

QString Element(const QString& name, const QString& value) {
  return u'<' + name + u'>' + value + u"</"_s + name + u'>';
}

// Whole-number text without decimals; 0 prints as "0".
QString Whole(double value, const QLocale& locale) { return FloatToStrFixed(value, 0, locale); }

void Groups(QStringList& lines, const QList<PeriodSum>& groups, const QString& element,
            const QString& averagePrefix, double averageFactor, bool lastFixed,
            const QLocale& locale, const ReportProgress& progress) {
  const int count = int(groups.size());
  if (progress.rows) progress.rows(0, count);
  for (int i = 0; i < count; ++i) {
    const PeriodSum& g = groups[i];
    // The last year's sums are printed without decimals; for whole byte
    // counts that is the same text as the shortest form.
    const bool fixed = lastFixed && i == count - 1;
    const auto sum = [&](double v) {
      return fixed ? Whole(v, locale) : FloatToStrShortest(v, locale);
    };
    lines << u'<' + element + u'>' << Element(u"date"_s, g.label) << Element(u"sent"_s, sum(g.sent))
          << Element(u"received"_s, sum(g.received))
          << Element(averagePrefix + u"sent"_s, Whole(g.sent * averageFactor, locale))
          << Element(averagePrefix + u"received"_s, Whole(g.received * averageFactor, locale))
          << u"</"_s + element + u'>';
    if (progress.rows) progress.rows(i + 1, count);
  }
}

}  // namespace

QString MakeXMLReport(const ReportInput& input, const ReportProgress& progress) {
  QStringList lines{uR"(<?xml version="1.0" encoding="UTF-8"?>)"_s, u"<quorvelreport>"_s};
  const QLocale& locale = input.locale;
  const Settings::Reports& s = input.settings;
  const int count = int(input.nics.size());
  if (progress.interfaces) progress.interfaces(0, count + 1);
  for (int n = 0; n < count; ++n) {
    const ReportNic& nic = input.nics[n];
    if (progress.status)
      progress.status(input.texts.startingReport + u' ' + nic.name + u'(' + nic.table + u")..."_s);
    lines << u"<nic>"_s << Element(u"name"_s, Esc(nic.name)) << Element(u"id"_s, Esc(nic.table))
          << Element(u"maxspeedup"_s, Whole(nic.maxspeedup, locale))
          << Element(u"maxspeeddown"_s, Whole(nic.maxspeeddown, locale));
    if (nic.rows.isEmpty()) {
      if (progress.status) progress.status(input.texts.noData + nic.name);
    } else {
      if (s.dailyReport) {
        lines << u"<daily>"_s;
        const int rows = int(nic.rows.size());
        if (progress.rows) progress.rows(0, rows);
        for (int i = 0; i < rows; ++i) {
          const DayRow& r = nic.rows[i];
          lines << u"<day>"_s << Element(u"date"_s, ShortDateText(r.day, locale))
                << Element(u"sent"_s, FloatToStrShortest(r.sent, locale))
                << Element(u"received"_s, FloatToStrShortest(r.received, locale)) << u"</day>"_s;
          if (progress.rows) progress.rows(i + 1, rows);
        }
        lines << u"</daily>"_s;
      }
      if (s.monthlyReport) {
        lines << u"<monthly>"_s;
        Groups(lines, GroupByMonth(nic.rows), u"month"_s, u"dailyaverage"_s, 1 / 30.42, false,
               locale, progress);
        lines << u"</monthly>"_s;
      }
      if (s.yearlyReport) {
        lines << u"<yearly>"_s;
        Groups(lines, GroupByYear(nic.rows), u"year"_s, u"monthlyaverage"_s, 1.0 / 12, true, locale,
               progress);
        lines << u"</yearly>"_s;
      }
    }
    if (progress.interfaces) progress.interfaces(n + 1, count + 1);
    lines << u"</nic>"_s;
  }
  lines << u"</quorvelreport>"_s;
  return lines.join(u"\r\n"_s) + u"\r\n"_s;
}
