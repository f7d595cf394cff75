// Traffic per application with the real program in a network namespace of the
// test's own: programs the test places in cgroups named like desktop
// application scopes send over TCP to the other namespace; after a clean end
// each application's day row holds what its sockets carried on the wire, the
// short connections are counted, and the applications never exceed the
// interfaces' day total.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "traffic/apps/AppIdentity.h"
#include "traffic/apps/SockDiag.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

constexpr std::uint16_t kPort = 7100;
constexpr int kReply = 100000;  // bytes the server answers each connection with

// What one child's sockets carried, from the kernel's own tcp_info of each.
struct Carried {
  std::uint64_t wireSent = 0, wireReceived = 0;
};

// The peer in namespace B: reads each connection to its end, answers kReply bytes.
class Server {
 public:
  explicit Server(const std::string& ns) {
    ok_ = RunInNetns(ns, [&] {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(kPort);
      ::inet_pton(AF_INET, "10.201.9.2", &a.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 512) != 0)
        fd_ = -1;
    });
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 16), reply(kReply, 'r');
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        while (::recv(c, buffer.data(), buffer.size(), 0) > 0) {
        }
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~Server() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_ && fd_ >= 0; }

 private:
  bool ok_ = false;
  int fd_ = -1;
  std::thread thread_;
};

// One connection: `bytes` sent in `chunks` paced over `pause` each, the reply
// read; adds what its tcp_info says it carried on the wire.
bool Connect(std::uint64_t bytes, int chunks, std::chrono::milliseconds pause, Carried& carried) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  ::inet_pton(AF_INET, "10.201.9.2", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  static char chunk[1 << 20];
  for (int i = 0; i < chunks; ++i) {
    std::uint64_t left = bytes / static_cast<std::uint64_t>(chunks);
    while (left > 0) {
      const ssize_t n = ::send(fd, chunk, std::min<std::uint64_t>(left, sizeof chunk), MSG_NOSIGNAL);
      if (n <= 0) return false;
      left -= static_cast<std::uint64_t>(n);
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  tcp_info info{};
  socklen_t size = sizeof info;
  ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size);
  ::close(fd);
  carried.wireSent += WireBytes(AF_INET, info.tcpi_bytes_acked, info.tcpi_segs_out);
  carried.wireReceived += WireBytes(AF_INET, info.tcpi_bytes_received, info.tcpi_segs_in);
  return true;
}

// A child process in `cgroup`, in namespace `ns`, running `work`; its result
// comes back through a pipe.
class Placed {
 public:
  Placed(const QString& cgroup, const std::string& ns, const std::function<bool(Carried&)>& work) {
    int fds[2], go[2];
    if (::pipe(fds) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::close(go[1]);
      // A socket belongs to the cgroup its maker was in when it was made:
      // nothing before the parent has placed this process.
      char placed = 0;
      if (::read(go[0], &placed, 1) != 1) ::_exit(2);
      Carried carried;
      NetnsEntry entry(ns);
      const bool ok = entry.ok() && work(carried);
      if (ok) [[maybe_unused]] auto n = ::write(fds[1], &carried, sizeof carried);
      ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    read_ = fds[0];
    QFile procs(cgroup + u"/cgroup.procs"_s);
    placed_ = procs.open(QIODevice::WriteOnly) && procs.write(QByteArray::number(pid_)) > 0;
    procs.close();
    ::close(go[0]);
    [[maybe_unused]] const auto n = ::write(go[1], "g", 1);
    ::close(go[1]);
  }
  bool Wait(Carried& carried) {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool got = ::read(read_, &carried, sizeof carried) == sizeof carried;
    ::waitpid(pid_, &status, 0);
    ::close(read_);
    return placed_ && got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  bool placed_ = false;
};

std::uint64_t AppColumn(const QString& db, const char* app, const char* column) {
  return static_cast<std::uint64_t>(QueryNumber(
      db, QByteArray("SELECT SUM(CAST(") + column + " AS INTEGER)) FROM quorvel_appdays WHERE app = '" +
              app + "'"));
}

TEST(ProgramApplications, EachApplicationsDayRowHoldsWhatItCarried) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for namespaces and cgroups";
  QFile mountinfo(u"/proc/self/mountinfo"_s);
  ASSERT_TRUE(mountinfo.open(QIODevice::ReadOnly));
  const QString root = Cgroup2MountPoint(QString::fromLocal8Bit(mountinfo.readAll()));
  if (root.isEmpty()) GTEST_SKIP() << "no cgroup2 mount";
  const QString slice = root + u"/qvtest"_s + QString::number(::getpid()) + u".slice"_s;
  const QString big = slice + u"/app-gnome-org.qvtest.Big-1.scope"_s;
  const QString small = slice + u"/app-gnome-org.qvtest.Small-1.scope"_s;
  const QString shortLived = slice + u"/app-gnome-org.qvtest.Short-1.scope"_s;
  for (const QString& d : {big, small, shortLived}) ASSERT_TRUE(QDir().mkpath(d)) << d.toStdString();
  struct Cleanup {
    QStringList dirs;
    ~Cleanup() {
      for (const QString& d : dirs) QDir().rmdir(d);
    }
  } cleanup{{big, small, shortLived, slice}};

  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  Server server(net.B());
  ASSERT_TRUE(server.ok());
  ProgramDir program("[General]\nnicengineintervall=1\ndfu_engine=0\nCacheInterval=1\n");
  Running running(net, program);
  ASSERT_TRUE(running.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(db, table));
  const Counters atStart = Now(net);

  using std::chrono::milliseconds;
  Placed bigApp(big, net.A(), [](Carried& c) { return Connect(30'000'000, 20, milliseconds(110), c); });
  Placed smallApp(small, net.A(), [](Carried& c) { return Connect(10'000'000, 20, milliseconds(110), c); });
  Carried bigCarried, smallCarried, shortCarried;
  ASSERT_TRUE(bigApp.Wait(bigCarried));
  ASSERT_TRUE(smallApp.Wait(smallCarried));
  Placed shortApp(shortLived, net.A(), [](Carried& c) {
    for (int i = 0; i < 200; ++i)
      if (!Connect(1000, 1, milliseconds(0), c)) return false;
    return true;
  });
  ASSERT_TRUE(shortApp.Wait(shortCarried));
  std::this_thread::sleep_for(milliseconds(1500));  // a poll after the last close
  EXPECT_EQ(running.Stop(SIGTERM), 0);

  // Traffic really flowed: the kernel's counters moved by at least the payload.
  const Counters end = Now(net);
  ASSERT_GE(end.sent - atStart.sent, 40'000'000.0);

  struct Expect {
    const char* app;
    Carried carried;
  };
  for (const Expect& e : {Expect{"org.qvtest.Big", bigCarried}, Expect{"org.qvtest.Small", smallCarried}}) {
    SCOPED_TRACE(e.app);
    const auto sent = static_cast<double>(AppColumn(db, e.app, "sent"));
    const auto received = static_cast<double>(AppColumn(db, e.app, "received"));
    EXPECT_NEAR(sent, static_cast<double>(e.carried.wireSent), 0.02 * e.carried.wireSent);
    EXPECT_NEAR(received, static_cast<double>(e.carried.wireReceived), 0.02 * e.carried.wireReceived);
  }
  // The short connections closed between two polls: counted from their notices
  // (under "unknown", as no dump saw them, or under their app if one did).
  const std::uint64_t shortSent = AppColumn(db, "unknown", "sent") + AppColumn(db, "org.qvtest.Short", "sent");
  EXPECT_NEAR(static_cast<double>(shortSent), static_cast<double>(shortCarried.wireSent),
              0.02 * shortCarried.wireSent);

  // No application estimate above the interface: "Other" is never negative.
  const auto [ifReceived, ifSent] = Stored(db, table);
  const std::uint64_t appsSent = static_cast<std::uint64_t>(
      QueryNumber(db, "SELECT SUM(CAST(sent AS INTEGER)) FROM quorvel_appdays"));
  const std::uint64_t appsReceived = static_cast<std::uint64_t>(
      QueryNumber(db, "SELECT SUM(CAST(received AS INTEGER)) FROM quorvel_appdays"));
  EXPECT_LE(static_cast<double>(appsSent), ifSent);
  EXPECT_LE(static_cast<double>(appsReceived), ifReceived);
  EXPECT_EQ(QueryNumber(db, "SELECT COUNT(*) FROM quorvel_appunsaved"), 0);
}

}  // namespace
