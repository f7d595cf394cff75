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

// US formatting groups thousands with ',' and uses '.' for decimals; German swaps the two, which
// the '1,00' and '49.100,26' expectations below rely on.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Builds one stored day; sent defaults to 0, so Day(y, m, d, 0) is a row stored with no traffic
// either way, which the averages leave out of their counts of days with traffic.
DayRow Day(int y, int m, int d, double received, double sent = 0) {
  return DayRow{QDate(y, m, d), received, sent};
}

// One interface "eth0" (table 0003) with the given rows; every table on,
// utilisation off, units bytes, base 1024.
ReportInput Input(QList<DayRow> rows) {
  ReportInput in;
  in.settings.integrateUtilization = false;
  // Index 0 in each unit box means bytes, so cells show raw counts such as 8,640,000.00 unless a
  // test picks another unit.
  in.settings.comboBox1Index = in.settings.comboBox2Index = 0;
  in.settings.comboBox3Index = in.settings.comboBox4Index = 0;
  in.settings.ownReport = true;
  // From the 15th to the 14th: the ownrange section then labels its periods like '2/15/2006 -
  // 3/14/2006'.
  in.settings.ownReportFrom = u"15"_s;
  in.settings.ownReportTo = u"14"_s;
  in.base = 1024;
  in.units = report_test::Units();
  in.locale = kUs;
  in.now = QDateTime(QDate(2026, 12, 13), QTime(10, 30));
  // Loaded with no language source, each text is its own key, so expected markup contains
  // 'StrDownload', 'StrTable' and the like; tests that need real wording overwrite single fields.
  in.texts = ReportTexts::Load(nullptr);
  in.nics.append(ReportNic{u"eth0"_s, u"0003"_s, 0, 0, std::move(rows)});
  return in;
}

// The XHTML document, which must be valid XHTML 1.1 whatever the test.
QString Xhtml(const ReportInput& in) {
  const QString doc = MakeXHTMLReport(in);
  // EXPECT rather than ASSERT: an invalid document is reported, yet the caller still gets it and
  // goes on checking its content.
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
  // A section the writer left out yields an empty list; callers using value(0) then compare
  // against an empty string.
  const qsizetype start = doc.indexOf(u"<table class=\""_s + cls + u"\">"_s);
  if (start < 0) return {};
  // The search starts at this table's tag, so the first tbody found belongs to it and earlier
  // tables' bodies are skipped.
  const qsizetype body = doc.indexOf(u"<tbody>"_s, start);
  const qsizetype end = doc.indexOf(u"</tbody>"_s, body);
  // Offset 9 skips the seven characters of '<tbody>' plus the CR LF after it; SkipEmptyParts drops
  // the empty piece before '</tbody>', leaving one string per <tr> line.
  return doc.mid(body + 9, end - body - 9).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

TEST(XhtmlReport, DocumentFrameEmbedsOrLinksTheStyleSheet) {
  ReportInput in = Input({Day(2006, 1, 5, 100)});
  // includeBasicCss is on in Input's settings, so this first document embeds the sheet.
  const QString embedded = Xhtml(in);
  EXPECT_TRUE(embedded.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"_s));
  // The style sheet sits in the head and has rules for print.
  const qsizetype style = embedded.indexOf(u"<style type=\"text/css\">"_s);
  ASSERT_GT(style, 0);
  EXPECT_LT(style, embedded.indexOf(u"</head>"_s));
  EXPECT_TRUE(embedded.contains(u"@media print {"_s));
  EXPECT_TRUE(embedded.contains(u"thead { display: table-header-group; }"_s));
  // Nothing in it that XML would read as markup.
  const QString sheet = embedded.mid(style, embedded.indexOf(u"</style>"_s) - style);
  // mid(1) skips the '<' that opens the style tag itself; any other '<' or '&' inside the sheet
  // would be read as markup when the XHTML is parsed as XML.
  EXPECT_FALSE(sheet.mid(1).contains(u'<'));
  EXPECT_FALSE(sheet.contains(u'&'));
  EXPECT_FALSE(embedded.contains(u"style.css"_s));
  EXPECT_TRUE(embedded.contains(u"<h2 class=\"montly\">StrMonthReport</h2>"_s));
  EXPECT_TRUE(embedded.endsWith(u"</body>\r\n</html>\r\n"_s));
  // Matches any LF not preceded by CR, so a single bare line feed anywhere fails the test.
  EXPECT_FALSE(embedded.contains(QRegularExpression(u"[^\\r]\\n"_s)));  // CR LF only

  // With the basic sheet off, a link to an external style.css takes the place of the style
  // element.
  in.settings.includeBasicCss = false;
  const QString linked = Xhtml(in);
  EXPECT_TRUE(
      linked.contains(u"<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\" />"_s));
  EXPECT_FALSE(linked.contains(u"<style"_s));
}

// base picks the 1000 or 1024 name list, unit is the combo index into it, and cell is the expected
// received text.
struct UnitCase {
  const char* name;
  int base;
  int unit;
  double bytes;
  QLocale locale;
  const char* cell;
};

TEST(XhtmlReport, DailyCellsInTheChosenUnitAndBase) {
  // Traces: 1,048,576 / 1024² = 1.00 MiB; 1,500 / 1000 = 1.50 kB; 2.5e9 / 1000³ = 2.50 GB; unit 0
  // leaves 512 bytes as 512.00.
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
    // Sent is 0 in every case and is written with the locale's decimal separator, hence '0,00' or
    // '0.00'.
    const QString zero = c.locale.decimalPoint() == u","_s ? u"0,00"_s : u"0.00"_s;
    // Cells are date, received, sent and their sum; with nothing sent the sum equals the received
    // cell.
    EXPECT_EQ(rows[0], u"<tr><td>"_s + ShortDateText(QDate(2006, 1, 5), c.locale) + u"</td><td>"_s +
                           QString::fromUtf8(c.cell) + u"</td><td>"_s + zero + u"</td><td>"_s +
                           QString::fromUtf8(c.cell) + u"</td></tr>"_s);
    // The unit name under the table comes from the list for the active base, indexed by the same
    // combo value.
    const QStringList& names = c.base == 1000 ? in.units.names1000 : in.units.names1024;
    EXPECT_TRUE(Xhtml(in).contains(u"in "_s + names[c.unit] + u"</p>"_s));
  }
}

TEST(XhtmlReport, UtilisationOfEachPeriod) {
  // 1000 bytes per second down, 500 up.
  ReportInput in = Input({Day(2006, 1, 5, 8640000, 4320000)});
  // With the switch on, each amount gets its share of the period's possible bytes in parentheses;
  // Input leaves it off.
  in.settings.integrateUtilization = true;
  in.nics[0].maxspeeddown = 1000;
  in.nics[0].maxspeedup = 500;
  // The year works out to 1000 × 86,400 × 365.25 = 31,557,600,000 possible bytes, and 8,640,000 of
  // that is 0.027 %, printed as 0.03 %.
  const QString doc = Xhtml(in);
  // A day: 86,400,000 bytes possible down, 43,200,000 up.
  EXPECT_EQ(SectionRows(doc, u"daily"_s).value(0),
            u"<tr><td>1/5/2006</td><td>8,640,000.00 (10.00%)</td><td>4,320,000.00 (10.00%)</td>"
            u"<td>12,960,000.00</td></tr>"_s);
  // A month is 30.42 days: 8,640,000 / 2,628,288,000 = 0.33 %.
  EXPECT_TRUE(SectionRows(doc, u"monthly"_s)
                  .value(0)
                  .startsWith(u"<tr><td>01/2006</td><td>8,640,000.00 (0.33%)</td>"
                              u"<td>4,320,000.00 (0.33%)</td>"_s));
  // A year is 365.25 days: 0.03 %.
  EXPECT_TRUE(SectionRows(doc, u"yearly"_s).value(0).contains(u"8,640,000.00 (0.03%)"_s));
  // An own-range period: its days with data, here one.
  EXPECT_TRUE(SectionRows(doc, u"ownrange"_s).value(0).contains(u"(10.00%)"_s));

  // A download speed of 0 prints 0.00 % rather than dividing by zero; the upload side keeps its
  // 500 B/s and its 10.00 %.
  in.nics[0].maxspeeddown = 0;  // unknown speed: 0 %
  EXPECT_EQ(SectionRows(Xhtml(in), u"daily"_s).value(0),
            u"<tr><td>1/5/2006</td><td>8,640,000.00 (0.00%)</td><td>4,320,000.00 (10.00%)</td>"
            u"<td>12,960,000.00</td></tr>"_s);
}

TEST(XhtmlReport, MonthsAndYearsWithZeroBytesAreListedAndAverageOverTheirTraffic) {
  // January trace: 30,420 twice gives 60,840 over 2 days with traffic, 30,420.00 per day, and the
  // 1,200 sent averages to 600.00. February and March hold only zero rows, so they are listed with
  // a count of 0 and averages of 0.00.
  ReportInput in = Input({Day(2005, 12, 31, 60840), Day(2006, 1, 5, 30420, 1200),
                          Day(2006, 1, 6, 30420), Day(2006, 2, 1, 0), Day(2006, 3, 2, 0, 0)});
  // In the yearly table 2006 counts one month with traffic, January, so its averages equal its
  // totals; the zero months add nothing to the count.
  const QString doc = Xhtml(in);
  // Sums, the days with traffic, and the averages per such day.
  EXPECT_EQ(SectionRows(doc, u"monthly"_s),
            (QStringList{
                u"<tr><td>12/2005</td><td>60,840.00</td><td>0.00</td><td>60,840.00</td>"
                u"<td>1</td><td>60,840.00</td><td>0.00</td></tr>"_s,
                u"<tr><td>01/2006</td><td>60,840.00</td><td>1,200.00</td><td>62,040.00</td>"
                u"<td>2</td><td>30,420.00</td><td>600.00</td></tr>"_s,
                u"<tr><td>02/2006</td><td>0.00</td><td>0.00</td><td>0.00</td><td>0</td>"
                u"<td>0.00</td><td>0.00</td></tr>"_s,
                u"<tr><td>03/2006</td><td>0.00</td><td>0.00</td><td>0.00</td><td>0</td>"
                u"<td>0.00</td><td>0.00</td></tr>"_s,
            }));
  // Years: the months with traffic, and the averages per such month.
  EXPECT_EQ(SectionRows(doc, u"yearly"_s),
            (QStringList{
                u"<tr><td>2005</td><td>60,840.00</td><td>0.00</td><td>60,840.00</td>"
                u"<td>1</td><td>60,840.00</td><td>0.00</td></tr>"_s,
                u"<tr><td>2006</td><td>60,840.00</td><td>1,200.00</td><td>62,040.00</td>"
                u"<td>1</td><td>60,840.00</td><td>1,200.00</td></tr>"_s,
            }));
  // Header cells: no space after the sum sign in the daily table, one elsewhere.
  EXPECT_TRUE(doc.contains(u"<tr><th>StrDate</th><th>&#8721;StrDownload</th>"_s));
  EXPECT_TRUE(doc.contains(u"<tr><th> StrMonth </th><th>&#8721; StrDownload</th>"_s));
  // &#216; heads the average columns, which follow the count of days (for years, months) with
  // traffic.
  EXPECT_TRUE(doc.contains(u"<th>StrDaysWithTraffic</th><th>&#216; StrDownload</th>"_s));
  EXPECT_TRUE(doc.contains(u"<tr><th>StrYear</th><th>&#8721; StrDownload</th>"_s));
  EXPECT_TRUE(doc.contains(u"<th>StrMonthsWithTraffic</th><th>&#216; StrDownload</th>"_s));
}

// Texts of the averages as the language files word them.
void EnglishAverageTexts(ReportTexts& t) {
  // %count%, %from% and %to% are placeholders the writer fills in; the singular texts serve a
  // count of 1, as '(1 month)' in a later test shows.
  t.averagePerDay = u"Per day with traffic (%count%)"_s;
  t.averagePerCalendarDay = u"Per calendar day (%count%, %from% - %to%)"_s;
  t.averagePerMonth = u"Per month with traffic (%count%)"_s;
  t.averagePerYear = u"Per year with traffic (%count%)"_s;
  t.oneDay = u"1 day"_s;
  t.days = u"%count% days"_s;
  t.oneMonth = u"1 month"_s;
  t.months = u"%count% months"_s;
  t.oneYear = u"1 year"_s;
  t.years = u"%count% years"_s;
}

TEST(XhtmlReport, SummaryAveragesNameTheirDivisors) {
  // 3 days with traffic among 5 rows over 62 calendar days, 2 months and 2
  // years with traffic; 121,680 bytes received, 1,200 sent.
  ReportInput in = Input({Day(2005, 12, 31, 60840), Day(2006, 1, 5, 30420, 1200),
                          Day(2006, 1, 6, 30420), Day(2006, 2, 1, 0), Day(2006, 3, 2, 0)});
  // Each summary cell takes its own unit, so 40,560 bytes print as 40.56 kB while the 400 sent per
  // day stay 400.00 B.
  in.base = 1000;
  EnglishAverageTexts(in.texts);
  const QString doc = Xhtml(in);
  // Everything from the summary table onwards, so the checks cannot match a row of an earlier
  // table.
  const QString summary = doc.mid(doc.indexOf(u"<table class=\"summary\">"_s));
  // Traces: 121,680 / 3 days = 40.56 kB; the span 12/31/2005 to 3/2/2006 counts 1 + 31 + 28 + 2 =
  // 62 days, so 121,680 / 62 = 1.96 kB and 1,200 / 62 = 19.35 B; December 2005 and January 2006
  // are 2 months with traffic, 121,680 / 2 = 60.84 kB. Zero rows widen the calendar span but add
  // no day with traffic.
  const QStringList expected{
      u"<tr><th></th><th>StrDownload</th><th>StrUpload</th><th>StrUpDown</th></tr>"_s,
      u"<tr><th>StrTotalTraffic</th><td>121.68 kB</td><td>1.20 kB</td><td>122.88 kB</td></tr>"_s,
      u"<tr><th>Per day with traffic (3 days)</th><td>40.56 kB</td><td>400.00 B</td>"
      u"<td>40.96 kB</td></tr>"_s,
      u"<tr><th>Per calendar day (62 days, 12/31/2005 - 3/2/2006)</th><td>1.96 kB</td>"
      u"<td>19.35 B</td><td>1.98 kB</td></tr>"_s,
      u"<tr><th>Per month with traffic (2 months)</th><td>60.84 kB</td><td>600.00 B</td>"
      u"<td>61.44 kB</td></tr>"_s,
      u"<tr><th>Per year with traffic (2 years)</th><td>60.84 kB</td>"_s,
  };
  // Streaming the expected line names the one that is missing when a check fails.
  for (const QString& line : expected) EXPECT_TRUE(summary.contains(line)) << line.toStdString();

  // Without the monthly and yearly tables there are no such averages.
  in.settings.monthlyReport = in.settings.yearlyReport = false;
  // The per-day average does not depend on the monthly or yearly tables, so it stays.
  const QString plain = Xhtml(in);
  EXPECT_FALSE(plain.contains(u"Per month"_s));
  EXPECT_FALSE(plain.contains(u"Per year"_s));
  EXPECT_TRUE(plain.contains(u"Per day with traffic"_s));
}

TEST(XhtmlReport, MonthlyAverageAndSummaryAgreeOnOneMonth) {
  // December: 12 days with 1,200 bytes each, the first and last day stored
  // with nothing. Both averages per day with traffic are 1.20 kB; per
  // calendar day 14,400 / 31 = 464.52 B.
  QList<DayRow> rows{Day(2026, 12, 1, 0)};
  // Twelve days of 1,200 bytes; the zero rows on the 1st and 31st stretch the calendar span to the
  // whole month without adding a day with traffic.
  for (int d = 2; d <= 13; ++d) rows << Day(2026, 12, d, 1200);
  rows << Day(2026, 12, 31, 0);
  ReportInput in = Input(rows);
  in.base = 1000;
  // The monthly table prints kB figures without a unit suffix, while summary cells carry their own
  // unit.
  in.settings.comboBox2Index = 1;  // kB
  EnglishAverageTexts(in.texts);
  const QString doc = Xhtml(in);
  // 14,400 bytes = 14.40 kB over 12 days with traffic gives 1.20 kB per day, the same figure the
  // summary prints.
  EXPECT_EQ(SectionRows(doc, u"monthly"_s),
            QStringList{u"<tr><td>12/2026</td><td>14.40</td><td>0.00</td><td>14.40</td>"
                        u"<td>12</td><td>1.20</td><td>0.00</td></tr>"_s});
  EXPECT_TRUE(doc.contains(u"<tr><th>Per day with traffic (12 days)</th><td>1.20 kB</td>"_s));
  EXPECT_TRUE(doc.contains(
      u"<tr><th>Per calendar day (31 days, 12/1/2026 - 12/31/2026)</th><td>464.52 B</td>"_s));
  // One month with traffic takes the singular '1 month' and divides by 1, so the average equals
  // the 14.40 kB total.
  EXPECT_TRUE(doc.contains(u"<tr><th>Per month with traffic (1 month)</th><td>14.40 kB</td>"_s));
}

TEST(XhtmlReport, FiguresCarryTheLocalesDigitGrouping) {
  // The French group separator is taken from the locale rather than spelled out in the
  // expectation.
  const QLocale french(QLocale::French, QLocale::France);
  const QLocale c = QLocale::c();
  // Rounding comes before grouping: 999.996 becomes 1,000.00 and gains a separator while 999.994
  // stays 999.99; a negative value keeps its sign ahead of the grouped digits; the C locale groups
  // nothing.
  const struct {
    const char* name;
    QLocale locale;
    double bytes;
    QString cell;
  } cases[] = {
      {"US", kUs, 49100.26, u"49,100.26"_s},
      {"German", kGerman, 49100.26, u"49.100,26"_s},
      {"French", french, 49100.26, u"49"_s + french.groupSeparator() + u"100,26"_s},
      {"C: no grouping", c, 49100.26, u"49100.26"_s},
      {"below a thousand", kUs, 999.994, u"999.99"_s},
      {"rounding up to a thousand", kUs, 999.996, u"1,000.00"_s},
      {"millions", kGerman, 1234567.5, u"1.234.567,50"_s},
      {"negative", kUs, -1234.5, u"-1,234.50"_s},
      {"beyond the fast path", kUs, 1e20, u"100,000,000,000,000,000,000.00"_s},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ReportInput in = Input({Day(2006, 1, 5, t.bytes, 1)});  // a byte sent: a day with traffic
    in.locale = t.locale;
    // Matching a whole cell between '</td><td>' and '</td>' keeps the check from hitting a digit
    // run inside another cell; on failure the row is printed.
    EXPECT_TRUE(
        SectionRows(Xhtml(in), u"daily"_s).value(0).contains(u"</td><td>"_s + t.cell + u"</td>"_s))
        << SectionRows(Xhtml(in), u"daily"_s).value(0).toStdString();
  }
  // Files that programs read keep plain numbers.
  ReportInput in = Input({Day(2006, 1, 5, 49100)});
  in.locale = kGerman;
  // The XML file writes the received count as a plain integer, with neither grouping nor decimals,
  // even under the German locale.
  EXPECT_TRUE(Xml(in).contains(u"<received>49100</received>"_s));
}

TEST(XhtmlReport, InterfacesWithoutTrafficGetNoSectionButAreNamed) {
  ReportInput in = Input({});  // eth0: nothing stored
  in.nics.append(ReportNic{u"wlan0"_s, u"0004"_s, 0, 0, {Day(2006, 1, 5, 1)}});
  // A link without a name, stored with zero bytes only.
  in.nics.append(ReportNic{u" "_s, u"0006"_s, 0, 0, {Day(2006, 1, 5, 0)}});
  // noData is joined straight to the first name, so its trailing space matters; table replaces the
  // 'StrTable' key in each label.
  in.texts.noData = u"No data for "_s;
  in.texts.table = u"table"_s;
  QStringList status;
  ReportProgress progress;
  // The callback collects the status lines in the order the writer reports them.
  progress.status = [&](const QString& line) { status << line; };
  const QString doc = MakeXHTMLReport(in, progress);
  EXPECT_EQ(report_test::XhtmlProblems(doc), QString());
  // Only wlan0 has a byte of traffic, so it alone gets an h1 section; a stored row of zero bytes
  // counts as no data.
  EXPECT_EQ(doc.count(u"<h1>"_s), 1);
  EXPECT_TRUE(doc.contains(u"<h1>wlan0 (table 0004)</h1>"_s));
  // Both interfaces without data share one paragraph, joined by ', '; the blank-named link is
  // labelled by its id 0006.
  EXPECT_TRUE(
      doc.contains(u"<p class=\"nodata\">No data for eth0 (table 0003), "
                   u"0006 (table 0006)</p>"_s));
  // Every interface gets a starting line; those without data add a line with the noData text.
  EXPECT_EQ(status,
            (QStringList{
                u"StrStartingReport eth0 (table 0003)..."_s, u"No data for eth0 (table 0003)"_s,
                u"StrStartingReport wlan0 (table 0004)..."_s,
                u"StrStartingReport 0006 (table 0006)..."_s, u"No data for 0006 (table 0006)"_s}));
}

TEST(XhtmlReport, NamesAndTextsWithMarkupGiveAValidDocument) {
  ReportInput in = Input({Day(2006, 1, 5, 100)});
  // The expected heading shows <, >, double quotes and & escaped, and the apostrophe kept.
  in.nics[0].name = uR"(<b>"Büro" & 'Lab'</b>)"_s;
  in.texts.download = u"Down <&> load"_s;
  in.texts.title = u"A & B"_s;
  const QString doc = Xhtml(in);
  EXPECT_TRUE(
      doc.contains(u"<h1>&lt;b&gt;&quot;Büro&quot; &amp; 'Lab'&lt;/b&gt; (StrTable 0003)</h1>"_s));
  EXPECT_EQ(report_test::XmlProblems(MakeXMLReport(in)), QString());
}

TEST(OwnRange, PeriodsFromDayFToDayTOfTheNextMonth) {
  const QList<DayRow> spring{Day(2006, 3, 3, 1), Day(2006, 4, 20, 2), Day(2006, 5, 20, 4)};
  const QList<DayRow> yearEnd{Day(2005, 11, 20, 1), Day(2006, 1, 3, 2), Day(2006, 2, 1, 4)};
  const QList<DayRow> january{Day(2006, 1, 20, 1), Day(2006, 2, 1, 2)};
  // With 1 to 28 each period runs from the 1st of one month to the 28th of the next, so periods
  // overlap: 11/20 counts in both of the first two (1, 1), 1/3 in the last two, and 2/1 joins it
  // in the last for 2 + 4 = 6.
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
    // Spring trace with 15 to 14: the first period starts in the month before the first row's
    // month, 2/15, so 3/3 lands in 2/15–3/14; 3/15–4/14 holds no row and is still listed with 0;
    // 4/20 gives 4/15–5/14 its 2.
    const QList<PeriodSum> periods = OwnRangePeriods(c.rows, c.from, c.to, kUs);
    QStringList labels;
    QList<double> received;
    for (const PeriodSum& p : periods) {
      labels << p.label;
      received << p.received;
    }
    // In the January case 1/20 lies after 12/10–1/9, which stays at 0, and 1/10–2/9 takes 1 + 2 =
    // 3.
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(received, c.received);
  }
}

TEST(BillingPeriods, MonthlyGroupsFollowTheInterfacesBillingDay) {
  const QList<DayRow> rows{Day(2006, 1, 5, 100),  Day(2006, 1, 14, 200),  Day(2006, 1, 15, 400),
                           Day(2006, 2, 27, 800), Day(2006, 2, 28, 1600), Day(2006, 3, 1, 3200)};
  // Traces: with day 15, 1/5 and 1/14 fall in 12/15–1/14 (300) and the rows from 2/27 on sum to
  // 800 + 1,600 + 3,200 = 5,600; with day 31 all January rows make 700, and the period starting
  // 1/31 ends on 2/27, the day before the clamped February start.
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
  // Billing day 1 gives plain calendar months labelled like the ordinary monthly table: 700, 2,400
  // and 3,200.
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
  // billingDay on the interface makes both writers group the monthly section by billing period,
  // with the range label as the month's date.
  in.nics[0].billingDay = 15;
  EXPECT_TRUE(
      Xml(in).contains(u"<monthly>\r\n<month>\r\n<date>12/15/2005 - 1/14/2006</date>\r\n"
                       u"<sent>0</sent>\r\n<received>300</received>"_s));
  const QStringList monthly = SectionRows(Xhtml(in), u"monthly"_s);
  // Exactly one monthly row carries that label, so the period is neither missing nor split.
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
  // Numbers are clamped ('0' → 1, '40' → 28, '-3' → 1 whatever the fallback), spaces around them
  // are accepted, and only text that is no number ('', 'x') takes the fallback.
  for (const auto& c : cases)
    EXPECT_EQ(OwnRangeDay(QString::fromUtf8(c.text), c.fallback), c.day) << c.text;
}

TEST(OwnRange, TableRowsAveragePerDayWithTraffic) {
  // For 2/15–3/14, 3/3 and 3/5 each send 3,042, so sent is 6,084; 3/4 has no bytes either way,
  // leaving 2 days with traffic, since sending alone counts, and 30,420 / 2 = 15,210.00 received
  // per day.
  ReportInput in = Input({Day(2006, 3, 3, 30420, 3042), Day(2006, 3, 4, 0),
                          Day(2006, 3, 5, 0, 3042), Day(2006, 4, 10, 30420)});
  const QStringList rows = SectionRows(Xhtml(in), u"ownrange"_s);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0],
            u"<tr><td>2/15/2006 - 3/14/2006</td><td>30,420.00</td><td>6,084.00</td>"
            u"<td>36,504.00</td><td>2</td><td>15,210.00</td><td>3,042.00</td></tr>"_s);
  // 4/10 falls in 3/15–4/14 as its one day with traffic, so its averages equal its sums.
  EXPECT_EQ(rows[1],
            u"<tr><td>3/15/2006 - 4/14/2006</td><td>30,420.00</td><td>0.00</td>"
            u"<td>30,420.00</td><td>1</td><td>30,420.00</td><td>0.00</td></tr>"_s);
}

TEST(XmlReport, DailyMonthlyAndYearlyLists) {
  ReportInput in =
      Input({Day(2006, 1, 5, 30000, 1000), Day(2006, 1, 9, 420, 200), Day(2006, 3, 1, 0, 0)});
  in.nics[0].maxspeeddown = 125000;
  in.nics[0].maxspeedup = 12500;
  const QString doc = Xml(in);
  // Unlike the XHTML tables, January's daily averages are its sums over 30.42 days (30,420 / 30.42
  // = 1000; 1,200 / 30.42 = 39.45, written 39) and the yearly ones are sums over 12 (100 and
  // 2,535). February has no rows and gets no month; March's zero row gives a month of zeros.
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
  // The whole document is compared, so element order, CR LF endings and the lack of grouping are
  // all pinned.
  EXPECT_EQ(doc, expected);
}

TEST(XmlReport, ListsFollowTheSwitchesAndAnEmptyInterfaceHasOnlyItsIdentity) {
  ReportInput in = Input({});
  in.nics[0].name = u"a<b"_s;
  in.nics.append(ReportNic{u"wlan0"_s, u"0004"_s, 0, 0, {Day(2006, 1, 5, 1)}});
  in.settings.dailyReport = false;
  in.settings.yearlyReport = false;
  const QString doc = Xml(in);
  // An interface with no rows keeps its name, id and both speeds and closes at once, with not even
  // an empty monthly list.
  EXPECT_TRUE(
      doc.contains(u"<nic>\r\n<name>a&lt;b</name>\r\n<id>0003</id>\r\n<maxspeedup>0"
                   u"</maxspeedup>\r\n<maxspeeddown>0</maxspeeddown>\r\n</nic>"_s));
  EXPECT_FALSE(doc.contains(u"<daily>"_s));
  EXPECT_FALSE(doc.contains(u"<yearly>"_s));
  // The one monthly list is wlan0's.
  EXPECT_EQ(doc.count(u"<monthly>"_s), 1);
}

}  // namespace
