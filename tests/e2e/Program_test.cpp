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
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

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
  ExpectStoredIsKernelsSince(net, db, TableOf(net.IfIndex()), atStart);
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
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  net.Traffic(300, 1200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net.Traffic(200, 700);
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);

  EXPECT_GT(ExpectStoredIsKernelsSince(net, db, table, atStart), 300 * 1200);
  EXPECT_FALSE(QFile::exists(program.Path(u"traffic.cache"_s)));
  QFile ini(program.Path(u"quorvel.ini"_s));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray options = ini.readAll();
  EXPECT_TRUE(options.contains("[Window]")) << options.constData();
  EXPECT_TRUE(options.contains("State=")) << options.constData();
  EXPECT_TRUE(options.contains("Visible=")) << options.constData();
}

// Killed after a timed snapshot, started again, ended normally: the snapshot
// stored today's count in the day row, and the ledger continues exactly from
// the readings it was taken at.
TEST(Program, SigkillAfterSnapshotLosesNothing) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\nCacheInterval=1\n");
  const QString cache = program.Path(u"traffic.cache"_s);
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    // The timed snapshot comes a minute after the start: on a clock twelve
    // times as fast, five seconds.
    RunOptions fast;
    fast.environment = FastClock(12);
    Running quorvel(net, program, fast);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
    net.Traffic(200, 1000);
    ASSERT_TRUE(WaitFor([&] { return Stored(db, table).first > 200 * 1000; }, 90))
        << "no snapshot stored the day row";
    net.Traffic(100, 900);  // counted after the snapshot, then lost from memory
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(quorvel.Stop(SIGKILL), 128 + SIGKILL);
  }
  ASSERT_TRUE(QFile::exists(cache));
  const QString ledger = LedgerOf(db, table);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(TakesAFirstReading(db, table, ledger));
  net.Traffic(150, 800);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  ExpectStoredIsKernelsSince(net, db, table, atStart);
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
    ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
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
    ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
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
      ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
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
         QByteArray v = ReadBytes(p.Path(u"variables.conf"_s));
         WriteBytes(p.Path(u"variables.conf"_s), v.left(v.indexOf("Database=")));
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
       [](const ProgramDir& p) { WriteBytes(p.Path(u"traffic.db"_s), QByteArray(4096, 'x')); },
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
    const QByteArray db = ReadBytes(program.Path(u"traffic.db"_s));
    std::string output;
    EXPECT_EQ(RunOnce(program, runtime, &output, c.prefix), 1) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    QStringList after = QDir(program.dir.path()).entryList(QDir::Files, QDir::Name);
    if (c.errorFile) {
      EXPECT_TRUE(after.removeOne(u"error.txt"_s));
    }
    EXPECT_EQ(after, before) << output;
    EXPECT_EQ(ReadBytes(program.Path(u"traffic.db"_s)), db);
  }
}

// The disk fills up while the program runs: the close cannot store anything.
// Once there is room again, the next start neither loses nor repeats a byte.
TEST(Program, DiskFullAtTheClose) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n", 24);
  if (!program.mounted) GTEST_SKIP() << "cannot mount a tmpfs";
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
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
