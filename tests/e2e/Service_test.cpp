// The program as a service: without a display, started the way the service
// manager starts it (NOTIFY_SOCKET on a socket this test listens on), it runs
// its cases, tells the manager it is ready and alive, logs with syslog
// priorities and ends on SIGTERM with the close procedure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QFile>
#include <cstring>

#include "support/Netns.h"
#include "support/ProgramFiles.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// The service manager's end of the notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const QString& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  // Every message that arrived so far, kept.
  const QByteArrayList& Messages() {
    char buffer[1024];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
      messages_ << QByteArray(buffer, static_cast<qsizetype>(n));
    return messages_;
  }
  bool Heard(const QByteArray& start) {
    for (const QByteArray& m : Messages())
      if (m.startsWith(start)) return true;
    return false;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  QByteArrayList messages_;
};

TEST(Service, RunsItsCasesWithoutADisplayAndTalksToTheServiceManager) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("");
  const QString log = program.Path(u"cases.log"_s);
  // In the namespace the interfaces are lo and qva, in this order.
  WriteBytes(program.Path(u"quorvel.ini"_s),
             "[General]\ndfu_engine=0\n[CertainCases]\nEnable=1\nInterval=0\n"
             "NICLinkation=0\nRunonce=0\nActionParameter=\nAction=0\nNumberOfCases=1\n"
             "[CertainCases0]\nNICID=1\nCaseID=11\nValue=1000000\nNumTrue=1\n"
             "Name=Received a megabyte\nTimeRestriction=0\nTimeFrom=0\nTimeTo=0\nACTIONID=2\n"
             "Delete=0\nParameter=" +
                 log.toUtf8() + "\nDisabled=0\nDisableAfterExecution=0\n");
  NotifySocket manager(program.Path(u"notify"_s));
  ASSERT_TRUE(manager.bound());
  const QString err = program.Path(u"stderr.txt"_s);
  RunOptions options;
  options.windows = false;
  options.stderrPath = err.toStdString();
  options.environment = {"NOTIFY_SOCKET=" + program.Path(u"notify"_s).toStdString()};
  Running quorvel(net, program, options);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(WaitFor([&] { return manager.Heard("READY=1\nSTATUS="); }, 20))
      << ReadBytes(err).constData();
  EXPECT_TRUE(manager.Messages().value(0).contains("qva")) << manager.Messages().value(0).data();
  ASSERT_TRUE(WaitFor([&] { return manager.Heard("WATCHDOG=1"); }, 10));

  const std::uint64_t before = net.Counter("rx_bytes");
  net.Traffic(800, 1400);
  ASSERT_GE(net.Counter("rx_bytes") - before, 1000000u) << "the traffic did not flow";
  ASSERT_TRUE(WaitFor([&] { return !ReadBytes(log).isEmpty(); }, 15))
      << "no log line without a display\n"
      << ReadBytes(err).constData();

  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  EXPECT_TRUE(manager.Heard("STOPPING=1"));
  // The journal keeps the levels: every line says its priority.
  const QByteArray said = ReadBytes(err);
  ASSERT_FALSE(said.isEmpty());
  for (const QByteArray& line : said.trimmed().split('\n'))
    EXPECT_TRUE(line.startsWith("<6>") || line.startsWith("<4>") || line.startsWith("<3>"))
        << line.constData();
  EXPECT_TRUE(said.contains("<6>")) << said.constData();
}

}  // namespace
