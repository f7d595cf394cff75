// The real program, started from the build's program directory inside a network
// namespace of the test's own: what it stores must equal what the kernel counted.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramFiles.h"

using namespace Qt::Literals::StringLiterals;
using qvtest::RunCommand;

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Two namespaces joined by a veth pair, IPv6 off so that nothing but the test's
// own packets crosses the link.
class VethPair {
 public:
  VethPair() : a_(qvtest::UniqueName("ea")), b_(qvtest::UniqueName("eb")) {
    if (!a_.ok() || !b_.ok()) return;
    for (const auto* ns : {&a_, &b_}) {
      RunCommand(
          {"ip", "netns", "exec", ns->name(), "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
      RunCommand({"ip", "netns", "exec", ns->name(), "sysctl", "-qw",
                  "net.ipv6.conf.default.disable_ipv6=1"});
    }
    ok_ = qvtest::RunIpBatch(a_.name(), "link add qva type veth peer name qvb netns " + b_.name() +
                                            "\naddr add 10.201.9.1/30 dev qva\nlink set qva up\n"
                                            "link set lo up\n") == 0 &&
          qvtest::RunIpBatch(
              b_.name(), "addr add 10.201.9.2/30 dev qvb\nlink set qvb up\nlink set lo up\n") == 0;
  }
  bool ok() const { return ok_; }
  std::string Why() const { return a_.ok() ? "veth setup failed" : a_.error(); }
  const std::string& A() const { return a_.name(); }

  std::uint64_t Counter(const char* which) const {
    std::string out;
    RunCommand({"ip", "netns", "exec", a_.name(), "cat",
                std::string("/sys/class/net/qva/statistics/") + which},
               &out);
    return std::stoull(Trim(out));
  }
  std::uint32_t IfIndex() const {
    std::string out;
    RunCommand({"ip", "netns", "exec", a_.name(), "cat", "/sys/class/net/qva/ifindex"}, &out);
    return static_cast<std::uint32_t>(std::stoul(Trim(out)));
  }

  // UDP datagrams from B to A (A answers each with an ICMP error: traffic both ways).
  void Traffic(int datagrams, int size) const {
    qvtest::RunInNetns(b_.name(), [&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(9);
      ::inet_pton(AF_INET, "10.201.9.1", &to.sin_addr);
      std::vector<char> payload(static_cast<std::size_t>(size), 'q');
      for (int i = 0; i < datagrams; ++i) {
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::close(fd);
    });
  }

 private:
  qvtest::ScopedNetns a_, b_;
  bool ok_ = false;
};

// A copy of the program directory of the build, with its own options.
class ProgramDir {
 public:
  // With `tmpfsMegabytes`, the directory is a small file system of its own, so a
  // test can fill it up.
  explicit ProgramDir(const QByteArray& ini, int tmpfsMegabytes = 0) {
    if (tmpfsMegabytes > 0) {
      mounted =
          RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(tmpfsMegabytes) + "m",
                      "tmpfs", dir.path().toStdString()}) == 0;
    }
    const QDir bin(QStringLiteral(QUORVEL_BIN_DIR));
    for (const QString& name : bin.entryList(QDir::Files)) {
      if (name.startsWith(u"test_"_s) || name.startsWith(u"quorvel_bench"_s)) continue;
      QFile::copy(bin.filePath(name), dir.filePath(name));
    }
    QFile::setPermissions(dir.filePath(u"quorvel"_s),
                          QFile::permissions(bin.filePath(u"quorvel"_s)));
    QFile f(dir.filePath(u"quorvel.ini"_s));
    if (f.open(QIODevice::WriteOnly)) f.write(ini);
  }
  ~ProgramDir() {
    if (mounted) RunCommand({"umount", "-l", dir.path().toStdString()});
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
  bool mounted = false;
};

// The program running inside namespace A.
class Running {
 public:
  Running(const VethPair& net, const ProgramDir& program) {
    const std::string home = program.Path(u"home"_s).toStdString();
    // Each run gets a runtime directory of its own (Qt accepts only mode 0700),
    // so parallel tests do not see each other's single-instance lock.
    QDir().mkpath(program.Path(u"home"_s));
    QFile::setPermissions(program.Path(u"home"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<std::string> args = {"ip",
                                     "netns",
                                     "exec",
                                     net.A(),
                                     "env",
                                     "QT_QPA_PLATFORM=offscreen",
                                     "HOME=" + home,
                                     "XDG_RUNTIME_DIR=" + home,
                                     "XDG_CONFIG_HOME=" + home + "/config",
                                     program.Path(u"quorvel"_s).toStdString()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Running() {
    if (pid_ > 0) Stop(SIGKILL);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends the signal and waits for the end; the exit status, or -1.
  int Stop(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& condition, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// The stored day rows of one table: (received, send) summed over all days.
std::pair<double, double> Stored(const QString& dbPath, const QString& table) {
  sqlite3* db = nullptr;
  std::pair<double, double> sums{-1, -1};
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return sums;
  }
  const QByteArray sql = "SELECT total(received), total(send) FROM \"" + table.toUtf8() + "\"";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    sums = {sqlite3_column_double(st, 0), sqlite3_column_double(st, 1)};
  sqlite3_finalize(st);
  sqlite3_close(db);
  return sums;
}

// One number from a query on the database file, -1 when it cannot be read.
long long QueryNumber(const QString& dbPath, const QByteArray& sql) {
  sqlite3* db = nullptr;
  long long value = -1;
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// The program has started and taken its first reading of the table's interface:
// its ledger row holds readings.
bool Counting(const QString& dbPath, const QString& table) {
  return QueryNumber(dbPath, "SELECT count(*) FROM quorvel_counters WHERE tablename = '" +
                                 table.toUtf8() + "' AND lastreceived IS NOT NULL") == 1;
}

bool IntegrityOk(const QString& dbPath) {
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
         sqlite3_step(st) == SQLITE_ROW &&
         std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return ok;
}

QString TableOf(std::uint32_t ifIndex) { return QString::asprintf("%8.8x", ifIndex).mid(4); }

// The counters before the program's start: traffic then is not today's count.
struct Counters {
  double received, sent;
};
Counters Now(const VethPair& net) {
  return {static_cast<double>(net.Counter("rx_bytes")),
          static_cast<double>(net.Counter("tx_bytes"))};
}

// A last, normal run: started, some traffic, ended by SIGTERM. Then the day
// rows hold exactly what the kernel counted since `atStart`, in a sound file.
void FinalRunStoresWhatTheKernelCounted(const VethPair& net, const ProgramDir& program,
                                        const Counters& atStart) {
  const QString db = program.Path(u"traffic.db"_s);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net.Traffic(100, 500);
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  const auto [received, sent] = Stored(db, TableOf(net.IfIndex()));
  const Counters atEnd = Now(net);
  EXPECT_EQ(received, atEnd.received - atStart.received);
  EXPECT_EQ(sent, atEnd.sent - atStart.sent);
  EXPECT_TRUE(IntegrityOk(db));
}

TEST(Program, SigtermStoresExactlyWhatTheKernelCountedWhileRunning) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  net.Traffic(100, 1000);  // before the start: already on the counter
  const Counters atStart = Now(net);
  ASSERT_GT(atStart.received, 100 * 1000);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
  net.Traffic(300, 1200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net.Traffic(200, 700);
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);

  const auto [received, sent] = Stored(db, table);
  const Counters atEnd = Now(net);
  EXPECT_GT(received, 300 * 1200);
  EXPECT_EQ(received, atEnd.received - atStart.received);
  EXPECT_EQ(sent, atEnd.sent - atStart.sent);
  EXPECT_FALSE(QFile::exists(program.Path(u"traffic.cache"_s)));
  QFile ini(program.Path(u"quorvel.ini"_s));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray options = ini.readAll();
  EXPECT_TRUE(options.contains("[Window]")) << options.constData();
  EXPECT_TRUE(options.contains("State=")) << options.constData();
  EXPECT_TRUE(options.contains("Visible=")) << options.constData();
}

// Killed after a timed snapshot, started again, ended normally: the ledger
// continues exactly from the readings of the last snapshot.
TEST(Program, SigkillAfterSnapshotLosesNothing) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\nCacheInterval=1\n");
  const QString cache = program.Path(u"traffic.cache"_s);
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
    const QDateTime first = QFileInfo(cache).lastModified();
    net.Traffic(200, 1000);
    // The timed snapshot comes a minute after the start.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(cache).lastModified() != first; }, 90));
    net.Traffic(100, 900);  // counted after the snapshot, then lost from memory
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(quorvel.Stop(SIGKILL), 128 + SIGKILL);
  }
  ASSERT_TRUE(QFile::exists(cache));
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(WaitFor(
      [&] { return QFileInfo(cache).lastModified().secsTo(QDateTime::currentDateTime()) < 5; },
      20));
  net.Traffic(150, 800);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  const auto [received, sent] = Stored(db, table);
  const Counters atEnd = Now(net);
  EXPECT_EQ(received, atEnd.received - atStart.received);
  EXPECT_EQ(sent, atEnd.sent - atStart.sent);
}

// Another process holds the database while the program closes; the program is
// killed before it gives up. Nothing was stored, nothing is lost: the next
// start continues from the ledger.
TEST(Program, KilledWhileTheCloseWaitsForALockedDatabase) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
    net.Traffic(200, 1000);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ::kill(quorvel.Pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(quorvel.Stop(SIGKILL), 128 + SIGKILL);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_EQ(Stored(db, table).first, 0);  // the close never got through
  FinalRunStoresWhatTheKernelCounted(net, program, atStart);
}

// The program directory turns read-only under the running program (only in its
// own mount namespace): the database, open already, still takes the close's
// commit, but no file can be removed or created. The next start, with the
// directory writable again, neither loses nor repeats a byte: the cache file
// left behind is not applied again.
TEST(Program, ProgramDirectoryReadOnlyAtTheClose) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
    const std::string dir = program.dir.path().toStdString();
    ASSERT_EQ(RunCommand({"nsenter", "-t", std::to_string(quorvel.Pid()), "-m", "sh", "-c",
                          "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\"", dir}),
              0);
    net.Traffic(200, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    quorvel.Stop(SIGTERM);
  }
  FinalRunStoresWhatTheKernelCounted(net, program, atStart);
}

// Short version of bench/kill_cycles.sh: the program is killed at random
// moments (during start-up, polls, the close) with traffic flowing. After
// every kill the file is sound and no day row went down; after a final clean
// end the day rows equal what the kernel counted.
TEST(Program, KilledAtRandomMomentsCountsEveryByteOnce) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  std::mt19937 random(20261212);
  double stored = 0;
  // bench/kill_cycles.sh runs this with hundreds of cycles.
  const int cycles = qEnvironmentVariableIntValue("QUORVEL_KILL_CYCLES") > 0
                         ? qEnvironmentVariableIntValue("QUORVEL_KILL_CYCLES")
                         : 6;
  int intoTheClose = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE(cycle);
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    if (cycle == 0) {
      ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
    }
    std::thread traffic([&] { net.Traffic(150, 600); });
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1200));
    if (random() % 2 == 0) {
      ++intoTheClose;
      ::kill(quorvel.Pid(), SIGTERM);  // into the close
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    }
    quorvel.Stop(SIGKILL);
    traffic.join();
    ASSERT_TRUE(IntegrityOk(db));
    const double now = Stored(db, table).first;
    EXPECT_GE(now, stored);
    EXPECT_LE(now, Now(net).received - atStart.received);
    stored = now;
  }
  FinalRunStoresWhatTheKernelCounted(net, program, atStart);
  const auto [received, sent] = Stored(db, table);
  const Counters atEnd = Now(net);
  std::printf("kill cycles: %d (%d of them during the close)\n", cycles, intoTheClose);
  std::printf("kernel counted: %.0f received, %.0f sent\n", atEnd.received - atStart.received,
              atEnd.sent - atStart.sent);
  std::printf("database holds: %.0f received, %.0f sent\n", received, sent);
}

// Runs the program once without a network of its own (it ends before it would
// count anything) and returns its exit status; `output` gets what it printed.
// `prefix` is a shell command line the start runs behind (e.g. a mount).
int RunOnce(const ProgramDir& program, const QTemporaryDir& runtime, std::string* output,
            const std::string& prefix = {}) {
  const std::string dir = program.dir.path().toStdString();
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME=" +
                          runtime.path().toStdString() +
                          " XDG_RUNTIME_DIR=" + runtime.path().toStdString() +
                          " XDG_CONFIG_HOME=" + runtime.path().toStdString() + "/config ";
  return RunCommand({"sh", "-c", prefix + env + "\"$0/quorvel\" 2>&1", dir}, output);
}

QByteArray Content(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A broken installation or a database that is not Quorvel's: the program says
// what is wrong in plain words, ends, and leaves every file as it was.
TEST(Program, BadInstallationIsSaidPlainlyAndTouchesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for the read-only mount";
  struct Case {
    const char* name;
    std::function<void(const ProgramDir&)> spoil;
    std::string prefix;
    const char* says;
    bool errorFile = false;  // a refused database is also recorded in the error file
  };
  const Case cases[] = {
      {"variables file cut short",
       [](const ProgramDir& p) {
         QByteArray v = Content(p.Path(u"variables.conf"_s));
         qvtest::WriteFile(p.Path(u"variables.conf"_s), v.left(v.indexOf("Database=")));
       },
       {},
       "lacks the key(s) Database, CacheDateiname"},
      {"no variables file",
       [](const ProgramDir& p) { QFile::remove(p.Path(u"variables.conf"_s)); },
       {},
       "variables.conf is missing or cannot be read"},
      {"another program's database",
       [](const ProgramDir& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.Path(u"traffic.db"_s).toUtf8().constData(), &db);
         sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER); INSERT INTO invoices VALUES (7)",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       {},
       "is a database of another program",
       true},
      {"damaged database",
       [](const ProgramDir& p) {
         qvtest::WriteFile(p.Path(u"traffic.db"_s), QByteArray(4096, 'x'));
       },
       {},
       "is damaged or is no database",
       true},
      {"read-only program directory", [](const ProgramDir&) {},
       "unshare -m sh -c 'd=\"$1\"; shift; mount --bind \"$d\" \"$d\" && "
       "mount -o remount,ro,bind \"$d\" \"$d\" && exec \"$@\"' sh \"$0\" ",
       "it is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir program("[General]\ndfu_engine=0\nlanguagefilename=english.lan\n");
    QTemporaryDir runtime;
    c.spoil(program);
    const QStringList before = QDir(program.dir.path()).entryList(QDir::Files, QDir::Name);
    const QByteArray db = Content(program.Path(u"traffic.db"_s));
    std::string output;
    EXPECT_EQ(RunOnce(program, runtime, &output, c.prefix), 1) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    QStringList after = QDir(program.dir.path()).entryList(QDir::Files, QDir::Name);
    if (c.errorFile) {
      EXPECT_TRUE(after.removeOne(u"error.txt"_s));
    }
    EXPECT_EQ(after, before) << output;
    EXPECT_EQ(Content(program.Path(u"traffic.db"_s)), db);
  }
}

// The disk fills up while the program runs: the close cannot store anything.
// Once there is room again, the next start neither loses nor repeats a byte.
TEST(Program, DiskFullAtTheClose) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n", 96);
  if (!program.mounted) GTEST_SKIP() << "cannot mount a tmpfs";
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return Counting(db, table); }, 20)) << "the program did not start";
    net.Traffic(200, 1000);
    RunCommand({"dd", "if=/dev/zero", "of=" + program.Path(u"filler"_s).toStdString(), "bs=1M"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    quorvel.Stop(SIGTERM);
  }
  EXPECT_EQ(Stored(db, table).first, 0);  // the close could store nothing
  QFile::remove(program.Path(u"filler"_s));
  FinalRunStoresWhatTheKernelCounted(net, program, atStart);
}

}  // namespace
