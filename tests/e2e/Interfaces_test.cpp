// Interfaces as Linux has them, with the real program in a network namespace of
// the test's own: an interface deleted and made again keeps its table and
// every byte; one that appears while running is counted; container plumbing
// that comes and goes leaves nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <chrono>
#include <string>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "support/Tun.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// Both of the kernel's byte counters as doubles, received first, so the pair compares directly
// with what `Stored` returns.
std::pair<double, double> Kernel(const std::string& ns, const std::string& link) {
  return {static_cast<double>(LinkCounter(ns, link, "rx_bytes")),
          static_cast<double>(LinkCounter(ns, link, "tx_bytes"))};
}

// Sends `datagrams` UDP datagrams of `size` bytes each, filled with 'q', from inside namespace
// `ns` to port 9 of `address`.
void SendUdp(const std::string& ns, const char* address, int datagrams, int size) {
  RunInNetns(ns, [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    std::vector<char> payload(static_cast<std::size_t>(size), 'q');
    for (int i = 0; i < datagrams; ++i) {
      ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // With a 2 ms pause after each datagram, 120 of them take at least a quarter of a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
}

// The interface tables of the file (traffic and preferences), sorted.
QStringList InterfaceTables(const QString& db) {
  QStringList tables;
  // One table name per query through OFFSET; the first empty reply ends the loop. With tables
  // `0007` and `0007_prefs`, offsets 0 and 1 return them and offset 2 stops.
  for (int i = 0;; ++i) {
    const QString t = QueryText(db,
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                "name NOT LIKE 'quorvel_%' AND name <> 'db' ORDER BY name "
                                "LIMIT 1 OFFSET " +
                                    QByteArray::number(i));
    if (t.isEmpty()) break;
    tables << t;
  }
  return tables;
}

// The interface name is pasted into the SQL as it is, so only literal names belong here; an
// unknown name gives an empty string.
QString TableOfName(const QString& db, const char* name) {
  return QueryText(
      db, QByteArray("SELECT tablename FROM quorvel_interfaces WHERE name = '") + name + "'");
}

// Each table with its `_prefs` companion, sorted like `InterfaceTables`, so {"0007"} becomes
// {"0007", "0007_prefs"} and the two lists compare equal.
QStringList WithPrefs(QStringList tables) {
  QStringList all;
  for (const QString& t : tables) all << t << t + u"_prefs"_s;
  all.sort();
  return all;
}

TEST(ProgramInterfaces, RecreatedInterfaceKeepsItsTableAndANewOneIsCounted) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  net.Traffic(50, 1000);  // before the start: not today's count
  // Read after the pre-start traffic, so those 50 datagrams are left out of what must be stored.
  const Counters atStart = Now(net);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  net.Traffic(200, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // polled since
  const Counters beforeDelete = Now(net);
  // Kept to prove that the recreated link really has a new index, so the program cannot match it
  // by index.
  const std::uint32_t oldIndex = net.IfIndex();

  // Deleted and made again under the same name: a new index, counters from 0.
  ASSERT_EQ(
      RunIpBatch(net.A(), "link del qva\nlink add qva type veth peer name qvb netns " + net.B() +
                              "\naddr add 10.201.9.1/30 dev qva\nlink set qva up\n"),
      0);
  ASSERT_EQ(RunIpBatch(net.B(), "addr add 10.201.9.2/30 dev qvb\nlink set qvb up\n"), 0);
  ASSERT_TRUE(net.PinNeighbours("qva", "10.201.9.1", "qvb", "10.201.9.2"));
  // Only the name `qva` links the old interface to the new one.
  ASSERT_NE(net.IfIndex(), oldIndex);
  // Gives the program time to notice the new link before traffic crosses it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net.Traffic(150, 800);

  // A second interface, created while the program runs.
  ASSERT_EQ(RunIpBatch(net.A(), "link add qvc type veth peer name qvd netns " + net.B() +
                                    "\naddr add 10.201.10.1/30 dev qvc\nlink set qvc up\n"),
            0);
  ASSERT_EQ(RunIpBatch(net.B(), "addr add 10.201.10.2/30 dev qvd\nlink set qvd up\n"), 0);
  ASSERT_TRUE(net.PinNeighbours("qvc", "10.201.10.1", "qvd", "10.201.10.2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Sent from the far end to qvc's address, so qvc's received counter rises by at least 120 * 900
  // = 108000 bytes.
  SendUdp(net.B(), "10.201.10.1", 120, 900);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);

  // The recreated link's counters started at 0, so this is everything it carried.
  const Counters recreated = Now(net);
  const auto [received, sent] = Stored(db, table);
  EXPECT_GT(recreated.received, 150 * 800);
  // Stored = (beforeDelete - atStart) + recreated. The old link's bytes up to its deletion are
  // followed by all of the new link's bytes, with none counted twice.
  EXPECT_EQ(received, beforeDelete.received - atStart.received + recreated.received);
  EXPECT_EQ(sent, beforeDelete.sent - atStart.sent + recreated.sent);

  const QString second = TableOfName(db, "qvc");
  ASSERT_FALSE(second.isEmpty());
  const auto [secondReceived, secondSent] = Stored(db, second);
  const auto [kernelReceived, kernelSent] = Kernel(net.A(), "qvc");
  EXPECT_GT(kernelReceived, 120 * 900);
  // qvc appeared while the program ran, so its whole kernel count, starting from 0, is today's
  // count.
  EXPECT_EQ(secondReceived, kernelReceived);
  EXPECT_EQ(secondSent, kernelSent);

  // The recreated qva still maps to the original table rather than a new one.
  EXPECT_EQ(TableOfName(db, "qva"), table);
  EXPECT_EQ(InterfaceTables(db), WithPrefs({table, second}));
  EXPECT_TRUE(IntegrityOk(db));
}

TEST(ProgramInterfaces, ContainerVethsLeaveNothingBehindWhileATunIsCounted) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  // The query server listens on qva's address, which is where `AskServer` reaches it.
  ProgramDir program("[General]\ndfu_engine=0\n[TCPServer]\nactive=1\nIPs=10.201.9.1\nPort=2209\n");
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  // Taken before any container link exists, and checked at the end to hold only qva's tables.
  const QStringList before = InterfaceTables(db);

  // As container tooling does it: a bridge, then per container a veth pair
  // whose host end is enslaved to the bridge and brought up, the other end in
  // the container; later all of them go.
  constexpr int kContainers = 200;
  // One batch for the host side: the bridge, then 200 veth pairs, each host end enslaved and
  // brought up.
  std::string host = "link add qvbr type bridge\nlink set qvbr up\n";
  std::string inside;
  for (int i = 0; i < kContainers; ++i) {
    const std::string h = "qvh" + std::to_string(i), p = "qvp" + std::to_string(i);
    host += "link add " + h + " type veth peer name " + p + " netns " + net.B() + "\n";
    host += "link set " + h + " master qvbr\nlink set " + h + " up\n";
    inside += "link set " + p + " up\n";
  }
  ASSERT_EQ(RunIpBatch(net.A(), host), 0);
  // The tun is made while the 200 veths exist, so it must be counted among them.
  Tun tun(net.A(), "qvtun");
  ASSERT_TRUE(tun.ok());
  ASSERT_EQ(RunIpBatch(net.A(), "addr add 10.201.11.1/30 dev qvtun\nlink set qvtun up\n"), 0);
  ASSERT_EQ(RunIpBatch(net.B(), inside), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // 100 packets of 700 bytes, so the tun receives at least 70000 bytes.
  tun.Inject(100, 700);
  std::string removal;
  // Deleting a veth's host end also removes its peer in the other namespace; the bridge goes last.
  for (int i = 0; i < kContainers; ++i) removal += "link del qvh" + std::to_string(i) + "\n";
  removal += "link del qvbr\n";
  ASSERT_EQ(RunIpBatch(net.A(), removal), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  // Records: lo (hidden, no tables), qva and the tun; nothing of the containers.
  const QByteArray reply = AskServer(net, "request_all_data\nlanguagefile_name\n", ".lan\r\n");
  QStringList names;
  // Record lines have five slash-separated fields, and field 2 holds the interface name.
  for (const QByteArray& line : reply.split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split('/');
    if (fields.size() == 5) names << QString::fromUtf8(fields[2]);
  }
  EXPECT_EQ(names, (QStringList{u"lo"_s, u"qva"_s, u"qvtun"_s})) << reply.constData();

  // Read while the program still runs; nothing crosses the tun after this.
  const auto [tunReceived, tunSent] = Kernel(net.A(), "qvtun");
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  EXPECT_GE(tunReceived, 100 * 700);
  const QString tunTable = TableOfName(db, "qvtun");
  ASSERT_FALSE(tunTable.isEmpty());
  EXPECT_EQ(Stored(db, tunTable), std::make_pair(tunReceived, tunSent));
  EXPECT_EQ(InterfaceTables(db), WithPrefs({table, tunTable}));
  EXPECT_EQ(before, WithPrefs({table}));
  // Two rows, one for qva and one for the tun; lo has no row and none of the 200 veths left one.
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM quorvel_interfaces"), 2);
}

}  // namespace
