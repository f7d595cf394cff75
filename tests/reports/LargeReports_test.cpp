// Report documents over thousands of rows: every row as the general
// conversions write it, a valid document, and progress that stays small.

#include <gtest/gtest.h>

#include <random>

#include "base/FloatFormat.h"
#include "reports/ReportPeriods.h"
#include "reports/XhtmlReport.h"
#include "reports/XmlReport.h"
#include "support/ReportTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Three interfaces of 4000 days each with byte counts of every size (also
// fractions, as tables edited by hand may hold), German locale, utilisation on.
ReportInput ManyRows() {
  ReportInput in;
  in.settings.ownReport = true;
  in.settings.comboBox1Index = 1;
  in.base = 1000;
  in.units = report_test::Units();
  in.locale = QLocale(QLocale::German, QLocale::Germany);
  in.now = QDateTime(QDate(2026, 12, 13), QTime(10, 30));
  in.texts = ReportTexts::Load(nullptr);
  // A fixed seed gives the same 12,000 rows on every run, so a failing row can be reproduced.
  std::mt19937_64 random(7);
  for (int n = 0; n < 3; ++n) {
    QList<DayRow> rows;
    QDate day(2010, 1, 1);
    for (int i = 0; i < 4000; ++i) {
      // The modulus 2^(i % 50) cycles the range of received values from 0 (when i % 50 is 0,
      // modulo 1) up to just under 2^49. Every seventh sent value is divided by 8, giving
      // fractions in steps of 0.125.
      const double received = double(random() % (1ULL << (i % 50)));
      const double sent = i % 7 == 0 ? double(random() % 100000) / 8 : double(random() % 5000000);
      rows.append(DayRow{day, received, sent});
      day = day.addDays(1);
    }
    in.nics.append(ReportNic{u"eth"_s + QString::number(n), u"000"_s + QString::number(n),
                             125000.0 * (n + 1), 12500, rows});
  }
  return in;
}

TEST(LargeReports, XhtmlRowsAreWhatTheGeneralConversionsWrite) {
  const ReportInput in = ManyRows();
  QList<std::pair<int, int>> progress;
  ReportProgress p;
  p.rows = [&](int pos, int max) { progress.append({pos, max}); };
  // Each call to the rows callback is recorded as a (pos, max) pair for the checks further down.
  const QByteArray document = MakeXHTMLReportUtf8(in, p);
  EXPECT_EQ(report_test::Xmllint(document, true), QString());

  const QString doc = QString::fromUtf8(document);
  // The general conversion, with the locale's groups of three digits.
  const auto fixed = [&](double v) {
    QString text = FloatToStrFixed(v, 2, in.locale);
    const qsizetype first = text.startsWith(u'-') ? 1 : 0;
    for (qsizetype at = text.indexOf(in.locale.decimalPoint()) - 3; at > first; at -= 3)
      text.insert(at, in.locale.groupSeparator());
    return text;
  };
  qsizetype at = 0;
  for (const ReportNic& nic : in.nics) {
    at = doc.indexOf(u"<table class=\"daily\">"_s, at);
    ASSERT_GE(at, 0);
    for (const DayRow& r : nic.rows) {
      // Utilisation is bytes divided by speed times 86,400 seconds, times 100: the share of what
      // the line could carry in one day. Bytes are divided by 1000 because in.base is 1000.
      const QString row = u"<tr><td>"_s + ShortDateText(r.day, in.locale) + u"</td><td>"_s +
                          fixed(r.received / 1000) + u" ("_s +
                          fixed(r.received / (nic.maxspeeddown * 86400) * 100) + u"%)</td><td>"_s +
                          fixed(r.sent / 1000) + u" ("_s +
                          fixed(r.sent / (nic.maxspeedup * 86400) * 100) + u"%)</td><td>"_s +
                          fixed((r.received + r.sent) / 1000) + u"</td></tr>\r\n"_s;
      // Searching from the end of the previous match requires the rows to appear in date order
      // inside each interface's daily table.
      const qsizetype next = doc.indexOf(row, at);
      ASSERT_GE(next, 0) << row.toStdString();
      at = next + row.size();
    }
  }

  // Each table reports its start and end and at most about once per percent.
  int tables = 0;
  // A pos of 0 opens a table and is counted. Within a table, pos must rise strictly and never
  // exceed max.
  for (qsizetype i = 0; i < progress.size(); ++i) {
    const auto [pos, max] = progress[i];
    if (pos == 0) {
      ++tables;
      continue;
    }
    EXPECT_GT(pos, progress[i - 1].first);
    EXPECT_LE(pos, max);
  }
  // Daily, monthly, own range and yearly tables of three interfaces.
  EXPECT_EQ(tables, 12);
  // Each table may call at most about 102 times (start, about one per percent, end), so 12 tables
  // stay under 1,224 calls.
  EXPECT_LT(progress.size(), 12 * 102);
  // The 4000 days run from 1 January 2010 to 13 December 2020, which is 11 years. The yearly
  // table, written last, therefore ends with (11, 11).
  EXPECT_EQ(progress.back(), std::make_pair(11, 11));  // the yearly table's end
  // The daily table of 4000 rows must report its end as (4000, 4000).
  EXPECT_TRUE(progress.contains(std::make_pair(4000, 4000)));
}

TEST(LargeReports, XmlSumsOfEveryRowAndEveryMonth) {
  const ReportInput in = ManyRows();
  const QByteArray document = MakeXMLReportUtf8(in);
  EXPECT_EQ(report_test::Xmllint(document, false), QString());
  const QString doc = QString::fromUtf8(document);
  // Starting at eth2's name keeps the day matches inside that interface. Each search starts at the
  // last match, so eth2's days must appear in order.
  qsizetype at = doc.indexOf(u"<name>eth2</name>"_s);
  for (const DayRow& r : in.nics[2].rows) {
    const QString day = u"<day>\r\n<date>"_s + ShortDateText(r.day, in.locale) +
                        u"</date>\r\n<sent>"_s + FloatToStrShortest(r.sent, in.locale) +
                        u"</sent>\r\n<received>"_s + FloatToStrShortest(r.received, in.locale) +
                        u"</received>\r\n</day>"_s;
    at = doc.indexOf(day, at);
    ASSERT_GE(at, 0) << day.toStdString();
  }
  // Only the sent sums of interface 0's months are checked, and anywhere in the document. Sums
  // come from GroupByMonth with the same shortest conversion.
  for (const PeriodSum& month : GroupByMonth(in.nics[0].rows)) {
    const QString text = u"<month>\r\n<date>"_s + month.label + u"</date>\r\n<sent>"_s +
                         FloatToStrShortest(month.sent, in.locale) + u"</sent>"_s;
    EXPECT_TRUE(doc.contains(text)) << text.toStdString();
  }
}

// One interface with three rows and only the daily table switched on. Below a hundred rows every
// row is reported: 0, 1, 2, 3 out of 3.
TEST(LargeReports, SmallTablesReportEveryRow) {
  ReportInput in = ManyRows();
  in.nics.resize(1);
  in.nics[0].rows.resize(3);
  in.settings.monthlyReport = in.settings.yearlyReport = in.settings.ownReport = false;
  QList<std::pair<int, int>> progress;
  ReportProgress p;
  p.rows = [&](int pos, int max) { progress.append({pos, max}); };
  MakeXHTMLReportUtf8(in, p);
  EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

}  // namespace
