// The real program writes its report when the query server is told "DoReport":
// a complete document of the interface it counts, with what the kernel counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "support/ProgramRun.h"
#include "support/ReportTestSupport.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

struct Case {
  const char* name;
  bool windows;  // false: no display, the program runs as quorvel-core
  int format;    // 0 XHTML, 1 XML
  const char* file;
};

class ReportProgram : public ::testing::TestWithParam<Case> {};

TEST_P(ReportProgram, DoReportWritesTheReportOfTheCountedInterface) {
  const Case& c = GetParam();
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  QTemporaryDir reports;  // the report's folder, beside the program directory
  const QString path = reports.filePath(QString::fromLatin1(c.file));
  ProgramDir program(
      "[General]\ndfu_engine=0\n"
      "[TCPServer]\nactive=1\nIPs=10.201.9.1\nPort=2209\nallowremoteactivefunctions=1\n"
      "[Reports]\npath=" +
      path.toUtf8() + "\nReportformat=" + QByteArray::number(c.format) + "\n");
  const QString err = program.Path(u"stderr.txt"_s);
  const Counters atStart = Now(net);
  RunOptions options;
  options.windows = c.windows;
  options.stderrPath = err.toStdString();
  Running quorvel(net, program, options);
  ASSERT_TRUE(quorvel.Started());
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(program.Path(u"traffic.db"_s), table)) << ReadBytes(err).constData();
  net.Traffic(200, 1000);
  // Two poll ticks, so the last one has seen all of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  const Counters beforeAsking = Now(net);
  const QByteArray reply = AskServer(net, "DoReport\n", "initiated...\r\n");
  EXPECT_EQ(reply, "Command accepted, creation of the report initiated...\r\n");
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(path); }, 60)) << "no report written\n"
                                                                << ReadBytes(err).constData();
  const Counters afterAsking = Now(net);
  // The file appears only complete; nothing else is left beside it.
  EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QString::fromLatin1(c.file)});

  const QByteArray document = ReadBytes(path);
  const bool xhtml = c.format == 0;
  EXPECT_EQ(report_test::Xmllint(document, xhtml), QString());
  EXPECT_TRUE(document.endsWith(xhtml ? "</html>\r\n" : "</quorvelreport>\r\n"));
  const QString text = QString::fromUtf8(document);
  QList<double> received;
  if (xhtml) {
    // "qva (table 0007)", the word for table in the program's language.
    EXPECT_TRUE(text.contains(QRegularExpression(u"<h1>qva \\([^ <]+ "_s + table + u"\\)</h1>"_s)))
        << document.constData();
    EXPECT_TRUE(text.contains(u"<table class=\"daily\">"_s));
  } else {
    EXPECT_TRUE(text.contains(u"<name>qva</name>\r\n<id>"_s + table + u"</id>"_s))
        << document.constData();
    // Today's row holds what the kernel counted up to the program's last
    // reading before the report (a packet may cross the link after it).
    const qsizetype daily = text.indexOf(u"<daily>"_s), end = text.indexOf(u"</daily>"_s);
    ASSERT_TRUE(daily >= 0 && end > daily) << document.constData();
    static const QRegularExpression kReceived(u"<received>(\\d+)</received>"_s);
    double sum = 0;
    for (const auto& m : kReceived.globalMatch(text.mid(daily, end - daily)))
      sum += m.captured(1).toDouble();
    constexpr double kAfterTheTick = 256;
    EXPECT_GE(sum, 200 * 1000);
    EXPECT_GE(sum + kAfterTheTick, beforeAsking.received - atStart.received);
    EXPECT_LE(sum, afterAsking.received - atStart.received);
  }
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, ReportProgram,
                         ::testing::Values(Case{"XhtmlWithWindows", true, 0, "report.html"},
                                           Case{"XhtmlWithoutDisplay", false, 0, "report.html"},
                                           Case{"XmlWithoutDisplay", false, 1, "report.xml"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
