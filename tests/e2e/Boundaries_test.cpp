// Traffic across the program's own boundaries, with the real program in a
// network namespace of the test's own: bytes that flowed while it was stopped
// (across midnight, on a link made again, after another boot) and the last
// bytes of a link deleted between two polls are stored exactly as the kernel
// counted them, and so is what was counted when the display goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "support/Tun.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

struct DayRow {
  QString day;
  double received, sent;
};

// The table's day rows, oldest first.
std::vector<DayRow> DayRows(const QString& db, const QString& table) {
  std::vector<DayRow> rows;
  for (int i = 0;; ++i) {
    DayRow row{};
    bool found = false;
    ReadFirstRow(db,
                 "SELECT Datum, received, send FROM \"" + table.toUtf8() +
                     "\" ORDER BY Datum LIMIT 1 OFFSET " + QByteArray::number(i),
                 [&](sqlite3_stmt* st) {
                   row.day =
                       QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                   row.received = sqlite3_column_double(st, 1);
                   row.sent = sqlite3_column_double(st, 2);
                   found = true;
                 });
    if (!found) break;
    rows.push_back(row);
  }
  return rows;
}

// Deletes A's end of the link and makes it again under the same name: a new
// index, counters from 0; with `mac`, the hardware address it had (as an
// adapter has after a reboot), else a new one.
void MakeTheLinkAgain(const VethPair& net, const std::string& mac = {}) {
  const std::string address = mac.empty() ? std::string() : " address " + mac;
  ASSERT_EQ(RunIpBatch(net.A(), "link del qva\nlink add qva" + address +
                                    " type veth peer name qvb netns " + net.B() +
                                    "\naddr add 10.201.9.1/30 dev qva\nlink set qva up\n"),
            0);
  ASSERT_EQ(RunIpBatch(net.B(), "addr add 10.201.9.2/30 dev qvb\nlink set qvb up\n"), 0);
  ASSERT_TRUE(net.PinNeighbours("qva", "10.201.9.1", "qvb", "10.201.9.2"));
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }

// The kernel's counters when a first run took its first reading and when it
// ended.
struct FirstRun {
  Counters atStart{}, atStop{};
};

// A run that starts counting, sees `datagrams` of 1000 bytes and ends
// normally.
void RunOnce(const VethPair& net, const ProgramDir& program, const RunOptions& options,
             const QString& table, int datagrams, FirstRun& run) {
  const QString db = program.Path(u"traffic.db"_s);
  Running quorvel(net, program, options);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  run.atStart = Now(net);
  net.Traffic(datagrams, 1000);
  Settle();
  ASSERT_EQ(quorvel.Stop(SIGTERM), 0);
  run.atStop = Now(net);
}

// Prints what the kernel counted beside what was stored, for the record of a run.
void Report(const char* what, double kernelReceived, double kernelSent, double storedReceived,
            double storedSent) {
  std::printf("[ figures  ] %s: kernel %.0f received, %.0f sent; stored %.0f received, %.0f sent\n",
              what, kernelReceived, kernelSent, storedReceived, storedSent);
}

}  // namespace

// Stopped before midnight, traffic while stopped, started again the next day:
// the first day keeps what was counted on it, the traffic while stopped goes
// to the day of the new start.
TEST(ProgramBoundaries, TrafficWhileStoppedAcrossMidnightGoesToTheNewDay) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  if (FakeClockFrom("2026-12-13 23:59:00").empty()) GTEST_SKIP() << "libfaketime is missing";
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());

  RunOptions evening;
  evening.environment = FakeClockFrom("2026-12-13 23:59:00");
  FirstRun first;
  ASSERT_NO_FATAL_FAILURE(RunOnce(net, program, evening, table, 300, first));
  const Counters atStart = first.atStart, atStop = first.atStop;
  const QString ledger = LedgerOf(db, table);
  net.Traffic(700, 1000);  // while stopped

  RunOptions morning;
  morning.environment = FakeClockFrom("2026-12-14 00:00:30");
  Running quorvel(net, program, morning);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(TakesAFirstReading(db, table, ledger));
  net.Traffic(100, 1000);
  Settle();
  ASSERT_EQ(quorvel.Stop(SIGTERM), 0);
  const Counters atEnd = Now(net);

  const std::vector<DayRow> rows = DayRows(db, table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].day.startsWith(u"2026-12-13"_s)) << rows[0].day.toStdString();
  EXPECT_TRUE(rows[1].day.startsWith(u"2026-12-14"_s)) << rows[1].day.toStdString();
  EXPECT_EQ(rows[0].received, atStop.received - atStart.received);
  EXPECT_EQ(rows[0].sent, atStop.sent - atStart.sent);
  Report("stopped across midnight, new day", atEnd.received - atStop.received,
         atEnd.sent - atStop.sent, rows[1].received, rows[1].sent);
  EXPECT_GT(rows[1].received, 800 * 1000);
  EXPECT_EQ(rows[1].received, atEnd.received - atStop.received);
  EXPECT_EQ(rows[1].sent, atEnd.sent - atStop.sent);
  EXPECT_TRUE(IntegrityOk(db));
}

// The link is made again while the program is stopped, in the same boot (a VPN
// reconnecting, a container's link: a new index and address) or after another
// boot (the adapter comes back with its address and counters from 0): the
// link's whole counter is traffic since the last run.
class LinkMadeAgainWhileStopped : public ::testing::TestWithParam<bool> {};

TEST_P(LinkMadeAgainWhileStopped, ItsWholeCounterIsCounted) {
  const bool anotherBoot = GetParam();
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());

  RunOptions first;
  RunOptions second;
  if (anotherBoot) {
    // Both runs read a boot id of the test's own; the second one differs.
    const QString firstBoot = program.Path(u"boot-1"_s), secondBoot = program.Path(u"boot-2"_s);
    WriteBytes(firstBoot, "6f1c1d7e-2b57-4a57-9a52-0d1a3c1b7a01\n");
    WriteBytes(secondBoot, "0b8e4f7a-5c2d-4e1f-8a3b-9c7d6e5f4a02\n");
    first.bootIdFile = firstBoot.toStdString();
    second.bootIdFile = secondBoot.toStdString();
  }

  FirstRun run;
  ASSERT_NO_FATAL_FAILURE(RunOnce(net, program, first, table, 200, run));
  const Counters atStart = run.atStart, atStop = run.atStop;
  const QString ledger = LedgerOf(db, table);
  const std::uint32_t oldIndex = net.IfIndex();
  std::string mac;
  RunCommand({"ip", "netns", "exec", net.A(), "cat", "/sys/class/net/qva/address"}, &mac);
  MakeTheLinkAgain(net, anotherBoot ? Trim(mac) : std::string());
  ASSERT_NE(net.IfIndex(), oldIndex);
  net.Traffic(500, 1000);  // while stopped, on the new link

  Running quorvel(net, program, second);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(TakesAFirstReading(db, table, ledger));
  net.Traffic(100, 1000);
  Settle();
  ASSERT_EQ(quorvel.Stop(SIGTERM), 0);
  const Counters newLink = Now(net);  // everything since the link was made

  const auto [received, sent] = Stored(db, table);
  Report(anotherBoot ? "link made again, another boot" : "link made again, same boot",
         atStop.received - atStart.received + newLink.received,
         atStop.sent - atStart.sent + newLink.sent, received, sent);
  EXPECT_GT(newLink.received, 600 * 1000);
  EXPECT_EQ(received, atStop.received - atStart.received + newLink.received);
  EXPECT_EQ(sent, atStop.sent - atStart.sent + newLink.sent);
  EXPECT_TRUE(IntegrityOk(db));
}

INSTANTIATE_TEST_SUITE_P(Boots, LinkMadeAgainWhileStopped, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterAnotherBoot" : "InTheSameBoot";
                         });

// A link deleted while the program runs, long before the next poll (a VPN
// client ending its tun device): its last bytes come from the counters the
// kernel's delete notice carries.
TEST(ProgramBoundaries, LinkDeletedInsideAPollIntervalKeepsItsLastBytes) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  Tun tun(net.A(), "qvtun");
  ASSERT_TRUE(tun.ok());
  ASSERT_EQ(RunIpBatch(net.A(), "addr add 10.201.11.1/30 dev qvtun\nlink set qvtun up\n"), 0);
  ProgramDir program("[General]\ndfu_engine=0\nnicengineintervall=30\n");
  const QString db = program.Path(u"traffic.db"_s);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  QString table;
  ASSERT_TRUE(WaitFor(
      [&] {
        table = QueryText(db, "SELECT tablename FROM quorvel_interfaces WHERE name = 'qvtun'");
        return !table.isEmpty() && Counting(db, table);
      },
      20))
      << "the program did not start";
  const auto counters = [&] {
    return std::make_pair(static_cast<double>(LinkCounter(net.A(), "qvtun", "rx_bytes")),
                          static_cast<double>(LinkCounter(net.A(), "qvtun", "tx_bytes")));
  };
  const auto atStart = counters();
  tun.Inject(400, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the answers go out
  const auto beforeDelete = counters();
  tun.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(quorvel.Stop(SIGTERM), 0);

  const auto [received, sent] = Stored(db, table);
  Report("tun deleted inside a poll interval", beforeDelete.first - atStart.first,
         beforeDelete.second - atStart.second, received, sent);
  EXPECT_GT(beforeDelete.first - atStart.first, 400 * 1000);
  EXPECT_EQ(received, beforeDelete.first - atStart.first);
  EXPECT_EQ(sent, beforeDelete.second - atStart.second);
  EXPECT_TRUE(IntegrityOk(db));
}

namespace {

// An X server of the test's own on a free display; it can be ended while a
// program shows its windows on it.
class XServer {
 public:
  XServer() {
    for (int n = 140 + ::getpid() % 50; n < 240 && pid_ < 0; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (QFile::exists(QString::fromStdString(socket)) ||
          QFile::exists(QString::fromStdString("/tmp/.X" + std::to_string(n) + "-lock")))
        continue;
      const std::string display = ":" + std::to_string(n);
      std::vector<std::string> args = {"Xvfb",    display, "-nolisten",  "tcp",
                                       "-screen", "0",     "1024x768x24"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
      posix_spawn_file_actions_destroy(&actions);
      if (!spawned) return;
      if (WaitFor([&] { return QFile::exists(QString::fromStdString(socket)); }, 10)) {
        pid_ = pid;
        display_ = display;
      } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  ~XServer() { End(); }
  bool ok() const { return pid_ > 0; }
  const std::string& Display() const { return display_; }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace

// The display goes away under the running program (the X server ends with
// the session): the program ends, and what it counted is stored first.
TEST(ProgramBoundaries, DisplayGoneStoresWhatWasCounted) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  RunOptions onDisplay;
  onDisplay.display = x.Display();
  // Qt ends the process without its clean-up: what the libraries still hold
  // then is no leak of ours.
  const char* asan = std::getenv("ASAN_OPTIONS");
  onDisplay.environment = {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                           ":detect_leaks=0"};
  Running quorvel(net, program, onDisplay);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  const Counters atStart = Now(net);
  net.Traffic(300, 1000);
  Settle();
  x.End();
  EXPECT_NE(quorvel.Wait(20), -1) << "the program goes on without its display";
  ExpectStoredIsKernelsSince(net, db, table, atStart);
  EXPECT_TRUE(IntegrityOk(db));
}
