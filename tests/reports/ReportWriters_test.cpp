// The XHTML and XML report documents built from small sets of day rows.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "reports/ReportPeriods.h"
#include "reports/XhtmlReport.h"
#include "reports/XmlReport.h"
#include "support/QtPrinters.h"
#include "support/ReportTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

DayRow Day(int y, int m, int d, double received, double sent = 0) {
  return DayRow{QDate(y, m, d), received, sent};
}

// One interface "eth0" (table 0003) with the given rows; every table on,
// utilisation off, units bytes, base 1024.
ReportInput Input(QList<DayRow> rows) {
  ReportInput in;
  in.settings.integrateUtilization = false;
  in.settings.comboBox1Index = in.settings.comboBox2Index = 0;
  in.settings.comboBox3Index = in.settings.comboBox4Index = 0;
  in.settings.ownReport = true;
  in.settings.ownReportFrom = u"15"_s;
  in.settings.ownReportTo = u"14"_s;
  in.base = 1024;
  in.units = report_test::Units();
  in.locale = kUs;
  in.now = QDateTime(QDate(2026, 12, 13), QTime(10, 30));
  in.texts = ReportTexts::Load(nullptr);
  in.nics.append(ReportNic{u"eth0"_s, u"0003"_s, 0, 0, std::move(rows)});
  return in;
}

// The XHTML document, which must be valid XHTML 1.1 whatever the test.
QString Xhtml(const ReportInput& in) {
  const QString doc = MakeXHTMLReport(in);
  EXPECT_EQ(report_test::XhtmlProblems(doc), QString());
  return doc;
}

QString Xml(const ReportInput& in) {
  const QString doc = MakeXMLReport(in);
  EXPECT_EQ(report_test::XmlProblems(doc), QString());
  return doc;
}

// The table rows of one section ("daily", "monthly", ...), as written.
QStringList SectionRows(const QString& doc, const QString& cls) {
  const qsizetype start = doc.indexOf(u"<table class=\""_s + cls + u"\">"_s);
  if (start < 0) return {};
  const qsizetype body = doc.indexOf(u"<tbody>"_s, start);
  const qsizetype end = doc.indexOf(u"</tbody>"_s, body);
  return doc.mid(body + 9, end - body - 9).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

TEST(XhtmlReport, DocumentFrameEmbedsOrLinksTheStyleSheet) {
  ReportInput in = Input({Day(2006, 1, 5, 100)});
  const QString embedded = Xhtml(in);
  EXPECT_TRUE(embedded.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"_s));
  EXPECT_TRUE(embedded.contains(u"td { border-width:1px; border-style: solid; padding: 5px; }"_s));
  EXPECT_FALSE(embedded.contains(u"style.css"_s));
  EXPECT_TRUE(embedded.contains(u"<h2 class=\"montly\">StrMonthReport</h2>"_s));
  EXPECT_TRUE(embedded.endsWith(u"</body>\r\n</html>\r\n"_s));
  EXPECT_FALSE(embedded.contains(QRegularExpression(u"[^\\r]\\n"_s)));  // CR LF only

  in.settings.includeBasicCss = false;
  const QString linked = Xhtml(in);
  EXPECT_TRUE(
      linked.contains(u"<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />"_s));
  EXPECT_FALSE(linked.contains(u"<style"_s));
}

struct UnitCase {
  const char* name;
  int base;
  int unit;
  double bytes;
  QLocale locale;
  const char* cell;
};

TEST(XhtmlReport, DailyCellsInTheChosenUnitAndBase) {
  const UnitCase cases[] = {
      {"MiB", 1024, 2, 1048576, kUs, "1.00"}, {"MiB German", 1024, 2, 1048576, kGerman, "1,00"},
      {"kB", 1000, 1, 1500, kUs, "1.50"},     {"bytes", 1024, 0, 512, kUs, "512.00"},
      {"GB", 1000, 3, 2.5e9, kUs, "2.50"},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportInput in = Input({Day(2006, 1, 5, c.bytes)});
    in.base = c.base;
    in.locale = c.locale;
    in.settings.comboBox1Index = c.unit;
    const QStringList rows = SectionRows(Xhtml(in), u"daily"_s);
    ASSERT_EQ(rows.size(), 1);
    const QString zero = c.locale.decimalPoint() == u","_s ? u"0,00"_s : u"0.00"_s;
    EXPECT_EQ(rows[0], u"<tr><td>"_s + ShortDateText(QDate(2006, 1, 5), c.locale) + u"</td><td>"_s +
                           QString::fromUtf8(c.cell) + u"</td><td>"_s + zero + u"</td><td>"_s +
                           QString::fromUtf8(c.cell) + u"</td></tr>"_s);
    const QStringList& names = c.base == 1000 ? in.units.names1000 : in.units.names1024;
    EXPECT_TRUE(Xhtml(in).contains(u"in "_s + names[c.unit] + u"</p>"_s));
  }
}

TEST(XhtmlReport, UtilisationOfEachPeriod) {
  // 1000 bytes per second down, 500 up.
  ReportInput in = Input({Day(2006, 1, 5, 8640000, 4320000)});
  in.settings.integrateUtilization = true;
  in.nics[0].maxspeeddown = 1000;
  in.nics[0].maxspeedup = 500;
  const QString doc = Xhtml(in);
  // A day: 86,400,000 bytes possible down, 43,200,000 up.
  EXPECT_EQ(SectionRows(doc, u"daily"_s).value(0),
            u"<tr><td>1/5/2006</td><td>8640000.00 (10.00%)</td><td>4320000.00 (10.00%)</td>"
            u"<td>12960000.00</td></tr>"_s);
  // A month is 30.42 days: 8,640,000 / 2,628,288,000 = 0.33 %.
  EXPECT_TRUE(
      SectionRows(doc, u"monthly"_s)
          .value(0)
          .startsWith(
              u"<tr><td>01/2006</td><td>8640000.00 (0.33%)</td><td>4320000.00 (0.33%)</td>"_s));
  // A year is 365.25 days: 0.03 %.
  EXPECT_TRUE(SectionRows(doc, u"yearly"_s).value(0).contains(u"8640000.00 (0.03%)"_s));
  // An own-range period: its days with data, here one.
  EXPECT_TRUE(SectionRows(doc, u"ownrange"_s).value(0).contains(u"(10.00%)"_s));

  in.nics[0].maxspeeddown = 0;  // unknown speed: 0 %
  EXPECT_EQ(SectionRows(Xhtml(in), u"daily"_s).value(0),
            u"<tr><td>1/5/2006</td><td>8640000.00 (0.00%)</td><td>4320000.00 (10.00%)</td>"
            u"<td>12960000.00</td></tr>"_s);
}

TEST(XhtmlReport, MonthsAndYearsWithZeroBytesAreListedAndCounted) {
  ReportInput in = Input({Day(2005, 12, 31, 60840), Day(2006, 1, 5, 30420, 1200),
                          Day(2006, 1, 6, 30420), Day(2006, 2, 1, 0), Day(2006, 3, 2, 0, 0)});
  const QString doc = Xhtml(in);
  EXPECT_EQ(SectionRows(doc, u"monthly"_s),
            (QStringList{
                u"<tr><td>12/2005</td><td>60840.00</td><td>0.00</td><td>60840.00</td>"
                u"<td>2000.00</td><td>0.00</td></tr>"_s,
                u"<tr><td>01/2006</td><td>60840.00</td><td>1200.00</td><td>62040.00</td>"
                u"<td>2000.00</td><td>39.45</td></tr>"_s,
                u"<tr><td>02/2006</td><td>0.00</td><td>0.00</td><td>0.00</td><td>0.00</td>"
                u"<td>0.00</td></tr>"_s,
                u"<tr><td>03/2006</td><td>0.00</td><td>0.00</td><td>0.00</td><td>0.00</td>"
                u"<td>0.00</td></tr>"_s,
            }));
  EXPECT_EQ(SectionRows(doc, u"yearly"_s),
            (QStringList{
                u"<tr><td>2005</td><td>60840.00</td><td>0.00</td><td>60840.00</td>"
                u"<td>5070.00</td><td>0.00</td></tr>"_s,
                u"<tr><td>2006</td><td>60840.00</td><td>1200.00</td><td>62040.00</td>"
                u"<td>5070.00</td><td>100.00</td></tr>"_s,
            }));
  // Header cells: no space after the sum sign in the daily table, one elsewhere.
  EXPECT_TRUE(doc.contains(u"<tr><th>StrDate</th><th>&#8721;StrDownload</th>"_s));
  EXPECT_TRUE(doc.contains(u"<tr><th> StrMonth </th><th>&#8721; StrDownload</th>"_s));
  EXPECT_TRUE(doc.contains(u"<tr><th>StrYear</th><th>&#8721; StrDownload</th>"_s));
}

TEST(XhtmlReport, SummaryAveragesPerDayWithDataMonthAndYear) {
  // 5 days, 4 months, 2 years; 121,680 bytes received, 1,200 sent.
  ReportInput in = Input({Day(2005, 12, 31, 60840), Day(2006, 1, 5, 30420, 1200),
                          Day(2006, 1, 6, 30420), Day(2006, 2, 1, 0), Day(2006, 3, 2, 0)});
  in.base = 1000;
  const QString doc = Xhtml(in);
  const QString summary = doc.mid(doc.indexOf(u"<table class=\"summary\">"_s));
  const QStringList expected{
      u"<tr><td rowspan=\"4\">StrTotalTraffic</td></tr>"_s,
      u"<tr><td>StrDownload:</td><td>121.68 kB</td></tr>"_s,
      u"<tr><td>StrUpload:</td><td>1.20 kB</td></tr>"_s,
      u"<tr><td>StrUpDown:</td><td>122.88 kB</td></tr>"_s,
      u"<tr><td rowspan=\"4\">StrAverageTraffic_perDay :</td></tr>"_s,
      u"<tr><td>StrDownload:</td><td>24.34 kB</td></tr>"_s,
      u"<tr><td>StrTotal:</td><td>24.58 kB</td></tr>"_s,
      u"<tr><td rowspan=\"4\">StrAverageTraffic_perMonth :</td></tr>"_s,
      u"<tr><td>StrDownload:</td><td>30.42 kB</td></tr>"_s,
      u"<tr><td rowspan=\"4\">StrAverageTraffic_perYear :</td></tr>"_s,
      u"<tr><td>StrDownload:</td><td>60.84 kB</td></tr>"_s,
  };
  for (const QString& line : expected) EXPECT_TRUE(summary.contains(line)) << line.toStdString();

  // Without the monthly and yearly tables there are no such averages.
  in.settings.monthlyReport = in.settings.yearlyReport = false;
  const QString plain = Xhtml(in);
  EXPECT_FALSE(plain.contains(u"StrAverageTraffic_perMonth"_s));
  EXPECT_FALSE(plain.contains(u"StrAverageTraffic_perYear"_s));
  EXPECT_TRUE(plain.contains(u"StrAverageTraffic_perDay"_s));
}

TEST(XhtmlReport, InterfaceWithoutRowsHasItsHeadingAndTheNoDataLine) {
  ReportInput in = Input({});
  in.nics.append(ReportNic{u"wlan0"_s, u"0004"_s, 0, 0, {Day(2006, 1, 5, 1)}});
  QStringList status;
  ReportProgress progress;
  progress.status = [&](const QString& line) { status << line; };
  const QString doc = MakeXHTMLReport(in, progress);
  EXPECT_EQ(report_test::XhtmlProblems(doc), QString());
  const QString first = doc.mid(doc.indexOf(u"<h1>eth0(0003) </h1>"_s));
  EXPECT_TRUE(
      first.startsWith(u"<h1>eth0(0003) </h1>\r\n<p>StrNoData</p>\r\n<h1>wlan0(0004) </h1>"_s));
  EXPECT_EQ(status, (QStringList{u"StrStartingReport eth0(0003)..."_s, u"StrNoDataeth0"_s,
                                 u"StrStartingReport wlan0(0004)..."_s}));
}

TEST(XhtmlReport, NamesAndTextsWithMarkupGiveAValidDocument) {
  ReportInput in = Input({Day(2006, 1, 5, 100)});
  in.nics[0].name = uR"(<b>"Büro" & 'Lab'</b>)"_s;
  in.texts.download = u"Down <&> load"_s;
  in.texts.title = u"A & B"_s;
  const QString doc = Xhtml(in);
  EXPECT_TRUE(doc.contains(u"<h1>&lt;b&gt;&quot;Büro&quot; &amp; 'Lab'&lt;/b&gt;(0003) </h1>"_s));
  EXPECT_EQ(report_test::XmlProblems(MakeXMLReport(in)), QString());
}

TEST(OwnRange, PeriodsFromDayFToDayTOfTheNextMonth) {
  const QList<DayRow> spring{Day(2006, 3, 3, 1), Day(2006, 4, 20, 2), Day(2006, 5, 20, 4)};
  const QList<DayRow> yearEnd{Day(2005, 11, 20, 1), Day(2006, 1, 3, 2), Day(2006, 2, 1, 4)};
  const QList<DayRow> january{Day(2006, 1, 20, 1), Day(2006, 2, 1, 2)};
  struct Case {
    const char* name;
    QList<DayRow> rows;
    int from, to;
    QStringList labels;
    QList<double> received;
  } cases[] = {
      {"spring",
       spring,
       15,
       14,
       {u"2/15/2006 - 3/14/2006"_s, u"3/15/2006 - 4/14/2006"_s, u"4/15/2006 - 5/14/2006"_s},
       {1, 0, 2}},
      {"across the year end",
       yearEnd,
       1,
       28,
       {u"10/1/2005 - 11/28/2005"_s, u"11/1/2005 - 12/28/2005"_s, u"12/1/2005 - 1/28/2006"_s,
        u"1/1/2006 - 2/28/2006"_s},
       {1, 1, 2, 6}},
      {"first row in January",
       january,
       10,
       9,
       {u"12/10/2005 - 1/9/2006"_s, u"1/10/2006 - 2/9/2006"_s},
       {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<PeriodSum> periods = OwnRangePeriods(c.rows, c.from, c.to, kUs);
    QStringList labels;
    QList<double> received;
    for (const PeriodSum& p : periods) {
      labels << p.label;
      received << p.received;
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(received, c.received);
  }
}

TEST(BillingPeriods, MonthlyGroupsFollowTheInterfacesBillingDay) {
  const QList<DayRow> rows{Day(2006, 1, 5, 100),  Day(2006, 1, 14, 200),  Day(2006, 1, 15, 400),
                           Day(2006, 2, 27, 800), Day(2006, 2, 28, 1600), Day(2006, 3, 1, 3200)};
  const struct {
    int billingDay;
    QStringList labels;
    QList<double> received;
  } cases[] = {
      {1, {u"01/2006"_s, u"02/2006"_s, u"03/2006"_s}, {700, 2400, 3200}},
      {15,
       {u"12/15/2005 - 1/14/2006"_s, u"1/15/2006 - 2/14/2006"_s, u"2/15/2006 - 3/14/2006"_s},
       {300, 400, 5600}},
      // No 31st in February: that period starts on the 28th.
      {31,
       {u"12/31/2005 - 1/30/2006"_s, u"1/31/2006 - 2/27/2006"_s, u"2/28/2006 - 3/30/2006"_s},
       {700, 800, 4800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.billingDay);
    QStringList labels;
    QList<double> received;
    for (const PeriodSum& p : GroupByBillingPeriod(rows, c.billingDay, kUs)) {
      labels << p.label;
      received << p.received;
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(received, c.received);
  }

  ReportInput in = Input(rows);
  in.nics[0].billingDay = 15;
  EXPECT_TRUE(
      Xml(in).contains(u"<monthly>\r\n<month>\r\n<date>12/15/2005 - 1/14/2006</date>\r\n"
                       u"<sent>0</sent>\r\n<received>300</received>"_s));
  const QStringList monthly = SectionRows(Xhtml(in), u"monthly"_s);
  EXPECT_EQ(monthly.filter(u"1/15/2006 - 2/14/2006"_s).size(), 1)
      << monthly.join(u'\n').toStdString();
}

TEST(OwnRange, BoundsAreLimitedToOneTo28) {
  const struct {
    const char* text;
    int fallback;
    int day;
  } cases[] = {{"0", 1, 1},   {"40", 1, 28}, {"15", 1, 15}, {"", 1, 1},
               {"x", 28, 28}, {"-3", 28, 1}, {" 7 ", 1, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(OwnRangeDay(QString::fromUtf8(c.text), c.fallback), c.day) << c.text;
}

TEST(OwnRange, TableRowsAverageOverThirtyDays) {
  ReportInput in = Input({Day(2006, 3, 3, 30420, 3042), Day(2006, 4, 10, 30420)});
  const QStringList rows = SectionRows(Xhtml(in), u"ownrange"_s);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0],
            u"<tr><td>2/15/2006 - 3/14/2006</td><td>30420.00</td><td>3042.00</td>"
            u"<td>33462.00</td><td>1000.00</td><td>100.00</td></tr>"_s);
  EXPECT_EQ(rows[1],
            u"<tr><td>3/15/2006 - 4/14/2006</td><td>30420.00</td><td>0.00</td>"
            u"<td>30420.00</td><td>1000.00</td><td>0.00</td></tr>"_s);
}

TEST(XmlReport, DailyMonthlyAndYearlyLists) {
  ReportInput in =
      Input({Day(2006, 1, 5, 30000, 1000), Day(2006, 1, 9, 420, 200), Day(2006, 3, 1, 0, 0)});
  in.nics[0].maxspeeddown = 125000;
  in.nics[0].maxspeedup = 12500;
  const QString doc = Xml(in);
  const QString expected =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<quorvelreport>\r\n<nic>\r\n"
      u"<name>eth0</name>\r\n<id>0003</id>\r\n<maxspeedup>12500</maxspeedup>\r\n"
      u"<maxspeeddown>125000</maxspeeddown>\r\n<daily>\r\n"
      u"<day>\r\n<date>1/5/2006</date>\r\n<sent>1000</sent>\r\n<received>30000</received>\r\n"
      u"</day>\r\n"
      u"<day>\r\n<date>1/9/2006</date>\r\n<sent>200</sent>\r\n<received>420</received>\r\n"
      u"</day>\r\n"
      u"<day>\r\n<date>3/1/2006</date>\r\n<sent>0</sent>\r\n<received>0</received>\r\n</day>\r\n"
      u"</daily>\r\n<monthly>\r\n"
      u"<month>\r\n<date>01/2006</date>\r\n<sent>1200</sent>\r\n<received>30420</received>\r\n"
      u"<dailyaveragesent>39</dailyaveragesent>\r\n"
      u"<dailyaveragereceived>1000</dailyaveragereceived>\r\n</month>\r\n"
      u"<month>\r\n<date>03/2006</date>\r\n<sent>0</sent>\r\n<received>0</received>\r\n"
      u"<dailyaveragesent>0</dailyaveragesent>\r\n<dailyaveragereceived>0</dailyaveragereceived>"
      u"\r\n</month>\r\n</monthly>\r\n<yearly>\r\n"
      u"<year>\r\n<date>2006</date>\r\n<sent>1200</sent>\r\n<received>30420</received>\r\n"
      u"<monthlyaveragesent>100</monthlyaveragesent>\r\n"
      u"<monthlyaveragereceived>2535</monthlyaveragereceived>\r\n</year>\r\n</yearly>\r\n"
      u"</nic>\r\n</quorvelreport>\r\n"_s;
  EXPECT_EQ(doc, expected);
}

TEST(XmlReport, ListsFollowTheSwitchesAndAnEmptyInterfaceHasOnlyItsIdentity) {
  ReportInput in = Input({});
  in.nics[0].name = u"a<b"_s;
  in.nics.append(ReportNic{u"wlan0"_s, u"0004"_s, 0, 0, {Day(2006, 1, 5, 1)}});
  in.settings.dailyReport = false;
  in.settings.yearlyReport = false;
  const QString doc = Xml(in);
  EXPECT_TRUE(
      doc.contains(u"<nic>\r\n<name>a&lt;b</name>\r\n<id>0003</id>\r\n<maxspeedup>0"
                   u"</maxspeedup>\r\n<maxspeeddown>0</maxspeeddown>\r\n</nic>"_s));
  EXPECT_FALSE(doc.contains(u"<daily>"_s));
  EXPECT_FALSE(doc.contains(u"<yearly>"_s));
  EXPECT_EQ(doc.count(u"<monthly>"_s), 1);
}

}  // namespace
