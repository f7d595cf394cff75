// The real program's query server, reached from the test's other namespace:
// today's figures are the kernel's counters, "Version" the program's and the
// database's versions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <chrono>
#include <thread>

#include "base/TVerInfo.h"
#include "support/ProgramRun.h"

using namespace qvtest;

namespace {

TEST(QueryServerProgram, TodaysBytesAreTheKernelsAndVersionNamesBoth) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n[TCPServer]\nactive=1\nIPs=10.201.9.1\nPort=2209\n");
  net.Traffic(50, 1000);  // before the start: not today's count
  const Counters atStart = Now(net);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  net.Traffic(300, 1200);
  // Two poll ticks, so the last one has seen all of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  const Counters beforeAsking = Now(net);
  const QByteArray reply =
      AskServer(net, "Version\nrequest_all_data\nlanguagefile_name\n", ".lan\r\n");
  const Counters afterAsking = Now(net);
  const QList<QByteArray> lines = reply.split('\n');
  ASSERT_GE(lines.size(), 3) << reply.constData();

  TVerInfo version;
  version.ReadVersionInfo();
  const QString dbVersion = QueryText(db, "SELECT DBVersion FROM db");
  ASSERT_FALSE(dbVersion.isEmpty());
  EXPECT_EQ(lines.front(), (version.FileVersion + u'/' + dbVersion).toUtf8() + '\r');

  bool found = false;
  for (const QByteArray& line : lines.mid(1)) {
    const QList<QByteArray> fields = line.trimmed().split('/');
    if (fields.size() != 5 || fields[1] != table.toUtf8()) continue;
    found = true;
    EXPECT_EQ(fields[2], "qva");
    const double received = fields[3].toDouble();
    const double sent = fields[4].toDouble();
    // Traffic really flowed, and the figures are the kernel's between the
    // last tick before the question and the answer (the question itself
    // crosses the link; an address resolution may slip in after the tick).
    constexpr double kAfterTheTick = 256;
    EXPECT_GE(received, 300 * 1200);
    EXPECT_GE(received + kAfterTheTick, beforeAsking.received - atStart.received);
    EXPECT_LE(received, afterAsking.received - atStart.received);
    EXPECT_GE(sent + kAfterTheTick, beforeAsking.sent - atStart.sent);
    EXPECT_LE(sent, afterAsking.sent - atStart.sent);
  }
  EXPECT_TRUE(found) << reply.constData();
  // Figures go to every host; a command that acts only to this machine,
  // unless the options allow other hosts.
  const QByteArray refused = AskServer(net, "DoReport\n", "\r\n");
  EXPECT_TRUE(refused.contains("understand/except")) << refused.constData();
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  // What the server answered was stored at the close, with what came since.
  EXPECT_GE(Stored(db, table).first, beforeAsking.received - atStart.received);
}

}  // namespace
