// Reports written from a small database through the service the report page,
// the automatic timer and the query server share.

#include "reports/ReportService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramFiles.h"
#include "support/ReportTestSupport.h"
#include "support/StoreTestSupport.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// Program directory with the shipped English texts; interfaces 0003 (three
// days of two months) and 0004 (no rows) are reported, 0005 is not.
class Reports : public ::testing::Test {
 protected:
  // Builds a program directory with a variables file and the English texts copied from the source
  // tree. Each of the three tables must be newly created, and each gets an interface bound to the
  // fixed clock. Only 0005 has reporting switched off. Conversion base 1024 makes the report use
  // KiB.
  Reports() {
    const QDir dir(program.path());
    EXPECT_TRUE(qvtest::WriteVariables(dir));
    EXPECT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data/english.lan")),
                            dir.filePath(u"english.lan"_s)));
    language.Load(u"english.lan"_s);
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(program.path()));
    options->SetConversionBase(1024);
    for (const char* table : {"0003", "0004", "0005"}) {
      EXPECT_EQ(EnsureTrafficTable(db.conn, QString::fromLatin1(table)), EnsureResult::Created);
      auto nic = std::make_unique<TNic>(db.conn, nicSettings);
      nic->SetTableName(QString::fromLatin1(table));
      nic->SetName(u"if"_s + QString::fromLatin1(table));
      nic->SetClock(&clock);
      nic->Prefs().report = QByteArray(table) != "0005";
      nic->Prefs().maxspeeddown = 125000;
      records.push_back(std::move(nic));
    }
    // 0003 has two November days and one December day. The 0005 row must never show, because 0005
    // is not reported.
    db.conn.Execute(
        u"INSERT INTO 0003 VALUES ('2026-11-02', 1000, 10), "
        u"('2026-11-03', 3000, 20), ('2026-12-01', 5000, 30)"_s);
    db.conn.Execute(u"INSERT INTO 0005 VALUES ('2026-11-02', 9, 9)"_s);
    Settings::Reports& r = options->Model().reports;
    r.path = u"report.html"_s;
    r.ownReport = true;
    // The service reads all of its inputs through these pointers, so the fixture must outlive it.
    // Every status line it emits is collected in order into status.
    ReportService::Sources sources{&db.conn, options.get(), &language,
                                   &records, &clock,        program.path()};
    service = std::make_unique<ReportService>(sources);
    QObject::connect(service.get(), &ReportService::statusLine,
                     [this](const QString& line) { status << line; });
  }

  // Starts a report and waits for its end.
  bool Report() {
    // StartReport is false when a report is already running. Wait blocks until the report ends, so
    // the file can be read right after.
    const bool started = service->StartReport();
    service->Wait();
    return started;
  }
  QString ReportPath() const { return QDir(program.path()).filePath(u"report.html"_s); }
  QString ReadReport(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

  // Members initialise in declaration order: program comes before language, which reads its path,
  // and every member is ready before the constructor body runs.
  LocaleScope locale{kUs};
  QTemporaryDir program;
  TempDatabase db;
  TLanguage language{program.path()};
  std::unique_ptr<TOptions> options;
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  FixedClock clock{At(2026, 12, 8)};
  NicVector records;
  std::unique_ptr<ReportService> service;
  QStringList status;
};

// 700 bytes received today but not yet stored appear as today's row. 700 / 1024 = 0.68, and 700 /
// (125,000 × 86,400) × 100 rounds to 0.00%.
TEST_F(Reports, XhtmlReportOfTheMarkedInterfacesIsValid) {
  records[0]->SetTotal_Received(700);  // today, not yet stored
  ASSERT_TRUE(Report());
  const QString doc = ReadReport(ReportPath());
  EXPECT_EQ(report_test::XhtmlProblems(doc), QString());
  EXPECT_TRUE(doc.contains(u"<h1>if0003 (table 0003)</h1>"_s));
  // No section for an interface without data, but its name in one line.
  EXPECT_FALSE(doc.contains(u"<h1>if0004"_s));
  EXPECT_TRUE(doc.contains(u"<p class=\"nodata\">No data for\u00a0if0004 (table 0004)</p>"_s));
  EXPECT_FALSE(doc.contains(u"if0005"_s));
  EXPECT_TRUE(doc.contains(u"<tr><td>12/8/2026</td><td>0.68 (0.00%)</td>"_s));
  // The first status line starts the first reported interface, and the last names the file
  // written.
  ASSERT_GE(status.size(), 4);
  EXPECT_TRUE(status[0].endsWith(u"Starting the report for if0003 (table 0003)..."_s));
  EXPECT_TRUE(status.back().endsWith(u"Report written ("_s + ReportPath() + u')'));
  EXPECT_FALSE(service->Running());
}

// Format 1 writes XML. sum takes the column's SUM from the database, so the document is checked
// against the stored rows rather than against constants.
TEST_F(Reports, XmlSumsEqualTheDatabase) {
  options->Model().reports.reportFormat = 1;
  options->Model().reports.path = u"report.xml"_s;
  ASSERT_TRUE(Report());
  const QString doc = ReadReport(QDir(program.path()).filePath(u"report.xml"_s));
  ASSERT_EQ(report_test::XmlProblems(doc), QString());
  const auto sum = [&](const QString& column) {
    return db.conn.Select(u"SELECT SUM("_s + column + u") FROM 0003"_s).rows[0][0].real;
  };
  // The year's and the months' sums each add up to the table's.
  const auto numbers = [&](const QString& pattern) {
    double total = 0;
    auto it = QRegularExpression(pattern).globalMatch(doc);
    while (it.hasNext()) total += it.next().captured(1).toDouble();
    return total;
  };
  const QString year = doc.mid(doc.indexOf(u"<yearly>"_s));
  EXPECT_EQ(
      numbers(u"<year>\\r\\n<date>\\d+</date>\\r\\n<sent>[^<]*</sent>\\r\\n<received>([^<]*)"_s),
      sum(u"received"_s));
  EXPECT_EQ(numbers(u"<month>\\r\\n<date>[^<]*</date>\\r\\n<sent>([^<]*)"_s), sum(u"send"_s));
  EXPECT_EQ(
      numbers(u"<day>\\r\\n<date>[^<]*</date>\\r\\n<sent>[^<]*</sent>\\r\\n<received>([^<]*)"_s),
      sum(u"received"_s));
  EXPECT_TRUE(year.contains(u"<received>9000</received>"_s));
}

// Each case first resets the path to report.html, then breaks one thing. The old file must be
// unchanged, and the last status line must name the cause (case-insensitively). No "Report
// written" may appear, and no file named report.html.<something> may remain. The dropped table
// stays dropped, so that case comes last.
TEST_F(Reports, FailuresLeaveTheOldReportAndSayWhy) {
  WriteBytes(ReportPath(), "old report");
  WriteBytes(QDir(program.path()).filePath(u"plainfile"_s), "x");
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
  } cases[] = {
      {"missing directory", [&] { options->Model().reports.path = u"no/such/dir/report.html"_s; },
       "no/such/dir"},
      {"directory is a file", [&] { options->Model().reports.path = u"plainfile/r.html"_s; },
       "plainfile"},
      {"missing table", [&] { db.conn.Execute(u"DROP TABLE 0004"_s); }, "0004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options->Model().reports.path = u"report.html"_s;
    c.arrange();
    status.clear();
    Report();
    EXPECT_EQ(ReadBytes(ReportPath()), "old report");
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.back().contains(QString::fromUtf8(c.reason), Qt::CaseInsensitive))
        << status.back().toStdString();
    EXPECT_FALSE(status.join(u'\n').contains(u"Report written"_s));
    const QStringList files = QDir(program.path()).entryList(QDir::Files);
    for (const QString& f : files) EXPECT_FALSE(f.startsWith(u"report.html."_s)) << f.toStdString();
  }
}

TEST_F(Reports, AveragesAgreeWithTheDivisorsTheyName) {
  // 0003: November 2 and 3 (1,000 and 3,000 bytes received), December 1
  // (5,000): 3 days with traffic over 30 calendar days in 2 months.
  Settings::Reports& r = options->Model().reports;
  r.comboBox2Index = 0;  // bytes
  r.integrateUtilization = false;
  // Base 1024 divides the summary figures: 9,000 / 3 = 3,000 B, which is 2.93 KiB.
  ASSERT_TRUE(Report());
  const QString doc = ReadReport(ReportPath());
  ASSERT_EQ(report_test::XhtmlProblems(doc), QString());
  // Monthly rows: the sum, the days it is divided by, the average.
  EXPECT_TRUE(
      doc.contains(u"<tr><td>11/2026</td><td>4,000.00</td><td>30.00</td><td>4,030.00</td>"
                   u"<td>2</td><td>2,000.00</td><td>15.00</td></tr>"_s));
  // December holds one day, so its averages equal its sums: 5,000 and 30 over 1. November before
  // it has 1,000 + 3,000 and 10 + 20 over its 2 days.
  EXPECT_TRUE(
      doc.contains(u"<tr><td>12/2026</td><td>5,000.00</td><td>30.00</td><td>5,030.00</td>"
                   u"<td>1</td><td>5,000.00</td><td>30.00</td></tr>"_s));
  EXPECT_TRUE(doc.contains(u"average per day with traffic"_s));
  // The summary says what each average divides by: 9,000 / 3, 9,000 / 30, 9,000 / 2.
  EXPECT_TRUE(
      doc.contains(u"<tr><th>Average per day with traffic (3 days)</th>"
                   u"<td>2.93 KiB</td>"_s));
  // 2 November through 1 December inclusive is 29 + 1 = 30 days, and 9,000 / 30 = 300 B.
  EXPECT_TRUE(
      doc.contains(u"<tr><th>Average per calendar day (30 days, 11/2/2026 \u2013 "
                   u"12/1/2026)</th><td>300.00 B</td>"_s));
  // 9,000 / 2 months = 4,500 B, which is 4.39 KiB.
  EXPECT_TRUE(
      doc.contains(u"<tr><th>Average per month with traffic (2 months)</th>"
                   u"<td>4.39 KiB</td>"_s));
}

// A fake home with a documents folder named in its user-dirs file.
class DefaultReportFile : public Reports {
 protected:
  // Runs after the Reports constructor, so options already exist. Saves both variables with
  // whether they were set, then points them at a temporary home whose user-dirs file names
  // "Dokumente". The report path is cleared so the default file is used.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(u".config"_s).toUtf8());
    ASSERT_TRUE(QDir(home.path()).mkpath(u".config"_s));
    WriteBytes(QDir(home.path()).filePath(u".config/user-dirs.dirs"_s),
               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    documents = QDir(home.path()).filePath(u"Dokumente"_s);
    options->Model().reports.path.clear();
  }
  // A variable that was unset is unset again, not left empty, so later tests see the original
  // environment.
  void TearDown() override {
    for (const auto& [name, value, set] : saved) {
      if (set)
        qputenv(name, value);
      else
        qunsetenv(name);
    }
  }

  QTemporaryDir home;
  QString documents;
  // set separates an unset variable from one set to an empty value.
  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  QList<Saved> saved;
};

// Cases run in order: the folder is made for the first two and removed for the third. The static
// default and the service's path must agree, and the report must really be written there. The
// extension follows the format: .html for 0, .xml for 1.
TEST_F(DefaultReportFile, WithoutAPathTheReportGoesToTheDocumentsFolderOrHome) {
  const struct {
    const char* name;
    bool documentsExist;
    int format;
    QString expected;
  } cases[] = {
      {"documents folder", true, 0, documents + u"/quorvel-report.html"_s},
      {"XML into the documents folder", true, 1, documents + u"/quorvel-report.xml"_s},
      {"no documents folder: home", false, 0, home.path() + u"/quorvel-report.html"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.documentsExist)
      ASSERT_TRUE(QDir().mkpath(documents));
    else
      ASSERT_TRUE(QDir(documents).removeRecursively());
    options->Model().reports.reportFormat = c.format;
    EXPECT_EQ(ReportService::DefaultReportFile(c.format), c.expected);
    EXPECT_EQ(service->ReportFilePath(), c.expected);
    status.clear();
    ASSERT_TRUE(Report());
    EXPECT_TRUE(QFile::exists(c.expected));
    EXPECT_TRUE(status.back().endsWith(u"Report written ("_s + c.expected + u')'))
        << status.back().toStdString();
  }
}

// A second start while the first report runs is refused. After two finished reports, exactly one
// "---" line separates them and both say they were written.
TEST_F(Reports, OneReportAtATimeAndSeparatedInTheLog) {
  ASSERT_TRUE(service->StartReport());
  EXPECT_FALSE(service->StartReport());
  service->Wait();
  ASSERT_TRUE(Report());
  EXPECT_EQ(status.count(u"---"_s), 1);
  EXPECT_EQ(status.filter(u"Report written"_s).size(), 2);
}

// The day is compared as text: "8" on the 8th reports, but "08" does not. "31" on 30 November does
// not, so there is no clamping to month end, and an empty day never reports. Removing the file
// before each tick shows whether that tick wrote it. A report sets the interval to two days;
// otherwise it stays hourly.
TEST_F(Reports, AutomaticReportOnTheChosenDayThenTwoDaysLater) {
  const struct {
    const char* day;
    QDate today;
    bool reports;
  } cases[] = {
      {"8", {2026, 12, 8}, true}, {"08", {2026, 12, 8}, false}, {"31", {2026, 11, 30}, false},
      {"1", {2026, 12, 1}, true}, {"", {2026, 12, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    options->Model().reports.dayOfAutoReport = QString::fromUtf8(c.day);
    clock.Set(QDateTime(c.today, QTime(9, 0)));
    QFile::remove(ReportPath());
    service->AutoReportTimer().setInterval(ReportService::kHourMs);
    service->AutoReportTimerTimer();
    service->Wait();
    EXPECT_EQ(QFile::exists(ReportPath()), c.reports);
    EXPECT_EQ(service->AutoReportTimer().interval(),
              c.reports ? ReportService::kTwoDaysMs : ReportService::kHourMs);
  }
  // After the 48 hours the next tick is hourly again.
  options->Model().reports.dayOfAutoReport = u"2"_s;
  service->AutoReportTimer().setInterval(ReportService::kTwoDaysMs);
  service->AutoReportTimerTimer();
  EXPECT_EQ(service->AutoReportTimer().interval(), ReportService::kHourMs);
}

// Starting the timer does nothing while automatic reports are off; once on, it runs hourly. Stop
// ends both the running report and the timer.
TEST_F(Reports, TimerRunsOnlyWhenSwitchedOnAndStopEndsIt) {
  service->StartAutoReportTimer();
  EXPECT_FALSE(service->AutoReportTimer().isActive());
  options->Model().reports.autoReport = true;
  service->StartAutoReportTimer();
  EXPECT_TRUE(service->AutoReportTimer().isActive());
  EXPECT_EQ(service->AutoReportTimer().interval(), ReportService::kHourMs);
  ASSERT_TRUE(service->StartReport());
  service->Stop();
  EXPECT_FALSE(service->Running());
  EXPECT_FALSE(service->AutoReportTimer().isActive());
}

}  // namespace
