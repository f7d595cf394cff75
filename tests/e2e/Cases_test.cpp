// The case evaluation of the real program: a case on today's received bytes
// writes its log line once the interface has received enough.

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include "support/Netns.h"
#include "support/ProgramFiles.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;
using namespace qvtest;

namespace {

QByteArray Section(const QByteArray& ini, const QByteArray& name) {
  const qsizetype start = ini.indexOf(QByteArray("[").append(name).append("]\n"));
  if (start < 0) return {};
  const qsizetype end = ini.indexOf("\n[", start + 1);
  return ini.mid(start, end < 0 ? -1 : end - start).trimmed();
}

TEST(ProgramCases, TodaysReceivedBytesFireTheLogLineAndTheCaseSurvivesARestart) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("");
  const QByteArray log = program.Path(u"cases.log"_s).toUtf8();
  // In the namespace the interfaces are lo and qva, in this order.
  const QByteArray caseSection =
      "[CertainCases0]\nNICID=1\nCaseID=11\nValue=1000000\nNumTrue=1\n"
      "Name=Received a megabyte\nTimeRestriction=0\nTimeFrom=0\nTimeTo=0\nACTIONID=2\n"
      "Delete=0\nParameter=" +
      log + "\nDisabled=0\nDisableAfterExecution=0\n";
  const QByteArray ini =
      "[General]\ndfu_engine=0\n[CertainCases]\nEnable=1\nInterval=0\n"
      "NICLinkation=0\nRunonce=0\nActionParameter=\nAction=0\n"
      "NumberOfCases=1\n" +
      caseSection;
  QFile::remove(program.Path(u"quorvel.ini"_s));
  {
    QFile f(program.Path(u"quorvel.ini"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
  }
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(ReadBytes(QString::fromUtf8(log)).isEmpty()) << "fired before the traffic";
    const std::uint64_t before = net.Counter("rx_bytes");
    net.Traffic(800, 1400);
    ASSERT_GE(net.Counter("rx_bytes") - before, 1000000u) << "the traffic did not flow";
    ASSERT_TRUE(WaitFor([&] { return !ReadBytes(QString::fromUtf8(log)).isEmpty(); }, 15))
        << "no log line";
    EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  }
  const QByteArray lines = ReadBytes(QString::fromUtf8(log));
  EXPECT_FALSE(lines.contains("%datetime%")) << lines.constData();
  EXPECT_TRUE(lines.contains(QByteArray::number(QDate::currentDate().year()))) << lines.constData();
  const QByteArray saved = ReadBytes(program.Path(u"quorvel.ini"_s));
  EXPECT_EQ(Section(saved, "CertainCases0"), caseSection.trimmed()) << saved.constData();

  // Started again: the stored bytes of today still hold, so the case fires
  // again (which also shows this run is up); ended, the section is unchanged.
  ASSERT_TRUE(QFile::remove(QString::fromUtf8(log)));
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return !ReadBytes(QString::fromUtf8(log)).isEmpty(); }, 20));
    EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  }
  EXPECT_EQ(Section(ReadBytes(program.Path(u"quorvel.ini"_s)), "CertainCases0"),
            caseSection.trimmed());
}

}  // namespace
