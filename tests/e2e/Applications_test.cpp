// Traffic per application with the real program in network namespaces of the
// test's own. Three programs that the test places in cgroups named like
// desktop application scopes talk TCP to namespace B, each over a link of its
// own, so that each link's counters are what its application carried on the
// wire: two send 30 MB and 10 MB in flows of over 2 s, the third opens and
// closes 200 short connections within one poll interval. After a clean end
// each application's day row holds what its link carried, within 2 %.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <functional>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "traffic/apps/AppIdentity.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// One application's link: A's end, B's end, their addresses, the port the
// server in B listens on and what it answers each connection with.
struct AppLink {
  const char* link;
  const char* peer;
  const char* address;
  const char* peerAddress;
  std::uint16_t port;
  std::size_t reply;
};
constexpr AppLink kAlpha{"qva", "qvb", "10.201.9.1", "10.201.9.2", 7101, 1'000'000};
constexpr AppLink kBeta{"qva2", "qvb2", "10.201.9.5", "10.201.9.6", 7102, 1'000'000};
constexpr AppLink kShort{"qva3", "qvb3", "10.201.9.9", "10.201.9.10", 7103, 1000};

// The second and third link beside the pair's own.
bool AddLinks(const VethPair& net) {
  for (const AppLink* l : {&kBeta, &kShort}) {
    const std::string a = l->link, b = l->peer;
    if (RunIpBatch(net.A(), "link add " + a + " type veth peer name " + b + " netns " + net.B() +
                                "\naddr add " + l->address + "/30 dev " + a + "\nlink set " + a +
                                " up\n") != 0 ||
        RunIpBatch(net.B(), "addr add " + std::string(l->peerAddress) + "/30 dev " + b +
                                "\nlink set " + b + " up\n") != 0 ||
        !net.PinNeighbours(a, l->address, b, l->peerAddress))
      return false;
  }
  return true;
}

// Segmentation offloads off: a veth otherwise passes 64 KiB segments that its
// counters count with one header, where a real link carries some 45 packets.
bool WireSizedPackets(const std::string& ns, const char* link) {
  bool ok = false;
  RunInNetns(ns, [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ok = fd >= 0;
    for (const std::uint32_t command : {ETHTOOL_STSO, ETHTOOL_SGSO, ETHTOOL_SGRO}) {
      ethtool_value value{command, 0};
      ifreq request{};
      std::strncpy(request.ifr_name, link, IFNAMSIZ - 1);
      request.ifr_data = reinterpret_cast<char*>(&value);
      ok = ok && ::ioctl(fd, SIOCETHTOOL, &request) == 0;
    }
    if (fd >= 0) ::close(fd);
  });
  return ok;
}

std::uint32_t IfIndexOf(const std::string& ns, const char* link) {
  std::string out;
  RunCommand({"ip", "netns", "exec", ns, "cat", "/sys/class/net/" + std::string(link) + "/ifindex"},
             &out);
  return static_cast<std::uint32_t>(std::stoul(Trim(out)));
}

// The peer in namespace B: reads each connection to its end, then answers.
class Server {
 public:
  Server(const std::string& ns, const AppLink& link) : reply_(link.reply) {
    RunInNetns(ns, [&] {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(link.port);
      ::inet_pton(AF_INET, link.peerAddress, &a.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 512) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
    });
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 16), reply(reply_, 'r');
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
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
  bool ok() const { return fd_ >= 0; }

 private:
  std::size_t reply_;
  int fd_ = -1;
  std::thread thread_;
};

// What a child sends from; static, since a child of this threaded process
// allocates nothing.
char gChunk[1 << 20];

// One connection from a child: `bytes` sent in `chunks` with `pauseMs` after
// each, then the answer read to its end. Only system calls.
bool Connect(const AppLink& link, std::uint64_t bytes, int chunks, long pauseMs) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(link.port);
  ::inet_pton(AF_INET, link.peerAddress, &a.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  for (int i = 0; i < chunks; ++i) {
    std::uint64_t left = bytes / static_cast<std::uint64_t>(chunks);
    while (left > 0) {
      const ssize_t n =
          ::send(fd, gChunk, left < sizeof gChunk ? left : sizeof gChunk, MSG_NOSIGNAL);
      if (n <= 0) return false;
      left -= static_cast<std::uint64_t>(n);
    }
    const timespec pause{0, pauseMs * 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, gChunk, sizeof gChunk, 0) > 0) {
  }
  ::close(fd);
  return true;
}

// A child process that the parent moves into `cgroup` before it makes any
// socket (a socket belongs to the cgroup its maker was in when it was made),
// then, on Go, enters namespace `ns` and runs `work`.
class Placed {
 public:
  Placed(const QString& cgroup, const std::string& ns, const std::function<bool()>& work) {
    const std::string nsPath = "/var/run/netns/" + ns;
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go[1]);
      char start = 0;
      if (::read(go[0], &start, 1) != 1) ::_exit(2);
      const int target = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) ::_exit(3);
      ::_exit(work() ? 0 : 1);
    }
    ::close(go[0]);
    go_ = go[1];
    if (pid_ < 0) return;
    QFile procs(cgroup + u"/cgroup.procs"_s);
    placed_ = procs.open(QIODevice::WriteOnly) && procs.write(QByteArray::number(pid_)) > 0;
  }
  ~Placed() {
    if (go_ >= 0) ::close(go_);  // a child never started ends
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;

  bool placed() const { return placed_; }
  void Go() {
    [[maybe_unused]] const auto n = ::write(go_, "g", 1);
    ::close(go_);
    go_ = -1;
  }
  // True when the child did all its work.
  bool Wait() {
    int status = 0;
    const bool ended = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool placed_ = false;
};

// Cgroups of the test's own below the cgroup2 mount, removed at the end.
class TestCgroups {
 public:
  explicit TestCgroups(const QString& root)
      : slice_(root + u"/qvtest"_s + QString::number(::getpid()) + u".slice"_s) {}
  ~TestCgroups() {
    for (auto it = made_.crbegin(); it != made_.crend(); ++it) QDir().rmdir(*it);
  }
  // A cgroup of that name in the test's slice; empty when it cannot be made.
  QString Make(const QString& name) {
    if (made_.isEmpty()) {
      if (!QDir().mkdir(slice_)) return {};
      made_ << slice_;
    }
    const QString path = slice_ + u'/' + name;
    if (!QDir().mkdir(path)) return {};
    made_ << path;
    return path;
  }

 private:
  QString slice_;
  QStringList made_;
};

// A JSON answer of the program's HTTP listener (127.0.0.1:9479 in `ns`).
QJsonObject GetJson(const std::string& ns, const QByteArray& target) {
  QByteArray reply;
  RunInNetns(ns, [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9479);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request =
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) ==
            request.size()) {
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      // Until the server closes or the body of Content-Length has come.
      while (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, n);
        const qsizetype end = reply.indexOf("\r\n\r\n");
        const qsizetype at = reply.toLower().indexOf("content-length:");
        if (end < 0 || at < 0 || at > end) continue;
        const qsizetype lineEnd = reply.indexOf("\r\n", at);
        if (reply.size() >= end + 4 + reply.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong())
          break;
      }
    }
    ::close(fd);
  });
  return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

qint64 Bytes(const QJsonObject& pair, const char* direction) {
  return pair[QLatin1StringView(direction)].toInteger();
}

std::uint64_t AppColumn(const QString& db, const char* app, const char* column) {
  return static_cast<std::uint64_t>(QueryNumber(
      db,
      QByteArray("SELECT total(") + column + ") FROM quorvel_appdays WHERE app = '" + app + "'"));
}

struct Wire {
  double received = 0, sent = 0;
};

Wire LinkWire(const std::string& ns, const char* link) {
  return {static_cast<double>(LinkCounter(ns, link, "rx_bytes")),
          static_cast<double>(LinkCounter(ns, link, "tx_bytes"))};
}

TEST(ProgramApplications, EachApplicationsDayRowHoldsWhatItsLinkCarried) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and cgroups";
  QFile mountinfo(u"/proc/self/mountinfo"_s);
  ASSERT_TRUE(mountinfo.open(QIODevice::ReadOnly));
  const QString root = Cgroup2MountPoint(QString::fromLocal8Bit(mountinfo.readAll()));
  if (root.isEmpty()) GTEST_SKIP() << "no cgroup2 file system is mounted";
  TestCgroups cgroups(root);
  const QString alpha = cgroups.Make(u"app-gnome-org.test.Alpha-1.scope"_s);
  const QString beta = cgroups.Make(u"app-gnome-org.test.Beta-2.scope"_s);
  const QString brief = cgroups.Make(u"app-gnome-org.test.Short-3.scope"_s);
  if (alpha.isEmpty() || beta.isEmpty() || brief.isEmpty())
    GTEST_SKIP() << "cannot make cgroups below " << root.toStdString();

  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ASSERT_TRUE(AddLinks(net));
  for (const AppLink* l : {&kAlpha, &kBeta, &kShort}) {
    ASSERT_TRUE(WireSizedPackets(net.A(), l->link)) << l->link;
    ASSERT_TRUE(WireSizedPackets(net.B(), l->peer)) << l->peer;
  }
  Server alphaServer(net.B(), kAlpha), betaServer(net.B(), kBeta), shortServer(net.B(), kShort);
  ASSERT_TRUE(alphaServer.ok() && betaServer.ok() && shortServer.ok());

  ProgramDir program("[General]\nnicengineintervall=1\ndfu_engine=0\n");
  RunOptions options;
  options.windows = false;
  options.hostMounts = true;
  options.arguments = {"--http=127.0.0.1:9479"};
  Running running(net, program, options);
  ASSERT_TRUE(running.Started());
  const QString db = program.Path(u"traffic.db"_s);
  QString tables[3];
  Wire atStart[3];
  const AppLink* links[3] = {&kAlpha, &kBeta, &kShort};
  for (int i = 0; i < 3; ++i) {
    tables[i] = TableOf(IfIndexOf(net.A(), links[i]->link));
    ASSERT_TRUE(StartsCounting(db, tables[i])) << links[i]->link;
    atStart[i] = LinkWire(net.A(), links[i]->link);
  }

  // Every child is made before any connection exists, so that none holds
  // another's socket open.
  Placed alphaApp(alpha, net.A(), [] { return Connect(kAlpha, 30'000'000, 20, 110); });
  Placed betaApp(beta, net.A(), [] { return Connect(kBeta, 10'000'000, 20, 110); });
  Placed shortApp(brief, net.A(), [] {
    for (int i = 0; i < 200; ++i)
      if (!Connect(kShort, 1000, 1, 0)) return false;
    return true;
  });
  ASSERT_TRUE(alphaApp.placed() && betaApp.placed() && shortApp.placed());
  alphaApp.Go();
  betaApp.Go();
  shortApp.Go();
  EXPECT_TRUE(alphaApp.Wait());
  EXPECT_TRUE(betaApp.Wait());
  EXPECT_TRUE(shortApp.Wait());

  Wire carried[3];
  double received = 0, sent = 0;
  for (int i = 0; i < 3; ++i) {
    const Wire atEnd = LinkWire(net.A(), links[i]->link);
    carried[i] = {atEnd.received - atStart[i].received, atEnd.sent - atStart[i].sent};
    received += carried[i].received;
    sent += carried[i].sent;
  }
  // What the program shows once a poll has seen all of it: applications and
  // "Other" add up to the counted interfaces' total to the byte.
  QJsonObject shown;
  EXPECT_TRUE(WaitFor(
      [&] {
        shown = GetJson(net.A(), "/api/v1/applications");
        const QJsonObject interfaces = shown[u"interfaces"_s].toObject();
        return Bytes(interfaces, "received") == static_cast<qint64>(received) &&
               Bytes(interfaces, "sent") == static_cast<qint64>(sent);
      },
      10))
      << QJsonDocument(shown).toJson().constData();
  for (const char* direction : {"received", "sent"}) {
    SCOPED_TRACE(direction);
    const qint64 other = Bytes(shown[u"other"_s].toObject(), direction);
    EXPECT_GE(other, 0);
    qint64 sum = other;
    for (const QJsonValue app : shown[u"applications"_s].toArray())
      sum += Bytes(app.toObject(), direction);
    EXPECT_EQ(sum, Bytes(shown[u"interfaces"_s].toObject(), direction));
  }
  EXPECT_FALSE(shown[u"scaled"_s].toBool()) << "the estimate went above the interfaces' total";
  EXPECT_EQ(running.Stop(SIGTERM), 0);
  // Traffic really flowed.
  ASSERT_GE(carried[0].sent, 30'000'000.0);
  ASSERT_GE(carried[1].sent, 10'000'000.0);
  ASSERT_GE(carried[2].sent, 200 * 1000.0);

  const struct {
    const char* app;
    Wire wire;
  } expected[] = {{"org.test.Alpha", carried[0]}, {"org.test.Beta", carried[1]}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.app);
    EXPECT_NEAR(static_cast<double>(AppColumn(db, e.app, "sent")), e.wire.sent, 0.02 * e.wire.sent);
    EXPECT_NEAR(static_cast<double>(AppColumn(db, e.app, "received")), e.wire.received,
                0.02 * e.wire.received);
  }
  // The short connections closed between two polls: counted from the
  // kernel's destroy notices, under "unknown" when no dump saw them (the
  // notice names no cgroup), else under their application.
  const double shortSent = static_cast<double>(AppColumn(db, "unknown", "sent") +
                                               AppColumn(db, "org.test.Short", "sent"));
  const double shortReceived = static_cast<double>(AppColumn(db, "unknown", "received") +
                                                   AppColumn(db, "org.test.Short", "received"));
  EXPECT_NEAR(shortSent, carried[2].sent, 0.02 * carried[2].sent);
  EXPECT_NEAR(shortReceived, carried[2].received, 0.02 * carried[2].received);

  // The interfaces' day rows are the kernel's counts to the byte.
  for (int i = 0; i < 3; ++i) {
    const auto [received, sent] = Stored(db, tables[i]);
    EXPECT_EQ(received, carried[i].received) << links[i]->link;
    EXPECT_EQ(sent, carried[i].sent) << links[i]->link;
  }
  EXPECT_EQ(QueryNumber(db, "SELECT COUNT(*) FROM quorvel_appunsaved"), 0);
}

}  // namespace
