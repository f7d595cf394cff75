#pragma once
// The real program in a network namespace of the test's own: the namespaces
// and their veth pair, a copy of the program directory, the running process,
// and reads of its database file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Netns.h"
#include "support/TestFiles.h"

namespace qvtest {

using namespace Qt::Literals::StringLiterals;

std::string Trim(std::string s);

// A counter of a link in a namespace ("rx_bytes", "tx_bytes").
std::uint64_t LinkCounter(const std::string& ns, const std::string& link, const char* which);

// Two namespaces joined by a veth pair, IPv6 off so that nothing but the test's
// own packets crosses the link.
class VethPair {
 public:
  VethPair();
  // Fixed address resolution between two ends of a link (A's `linkA` with
  // `addressA`, B's `linkB` with `addressB`): no ARP request or probe crosses
  // it, so nothing but the test's own packets moves the counters, however
  // long after the last traffic they are read.
  bool PinNeighbours(const std::string& linkA, const std::string& addressA,
                     const std::string& linkB, const std::string& addressB) const;
  bool ok() const { return ok_; }
  std::string Why() const { return a_.ok() ? "veth setup failed" : a_.error(); }
  const std::string& A() const { return a_.name(); }
  const std::string& B() const { return b_.name(); }

  std::uint64_t Counter(const char* which) const { return LinkCounter(a_.name(), "qva", which); }
  std::uint32_t IfIndex() const {
    std::string out;
    RunCommand({"ip", "netns", "exec", a_.name(), "cat", "/sys/class/net/qva/ifindex"}, &out);
    return static_cast<std::uint32_t>(std::stoul(Trim(out)));
  }

  // UDP datagrams from B to A (A answers each with an ICMP error: traffic both ways).
  void Traffic(int datagrams, int size) const;

 private:
  qvtest::ScopedNetns a_, b_;
  bool ok_ = false;
};

// A copy of the program directory of the build, with its own options.
class ProgramDir {
 public:
  // With `roomMegabytes`, the directory is a small file system of its own with
  // that much room beside the program's files, so a test can fill it up.
  explicit ProgramDir(const QByteArray& ini, int roomMegabytes = 0);
  ~ProgramDir();
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
  bool mounted = false;
};

// How a run starts: with windows on the offscreen platform (the default), or
// with no display at all; extra arguments; standard error into a file.
struct RunOptions {
  bool windows = true;
  // With windows: the X display to show them on ("" is the offscreen platform).
  std::string display;
  std::vector<std::string> arguments;
  std::string stderrPath;  // "" leaves standard error as it is
  // A command the program is started through inside the namespace (it gets the
  // program's command line as its arguments), e.g. one that mounts a folder
  // read-only first.
  std::vector<std::string> wrapper;
  // More "NAME=value" entries; they win over the run's own HOME and XDG folders.
  std::vector<std::string> environment;
  // A file whose contents the program reads as the kernel's boot id (bound
  // over /proc/sys/kernel/random/boot_id in a mount namespace of its own).
  std::string bootIdFile;
  // Enters namespace A with `nsenter --net` instead of `ip netns exec`, which
  // mounts a sysfs of the namespace's own over /sys and so hides the cgroup2
  // tree below it. The program then sees this machine's mounts; /sys/class/net
  // shows this machine's links (none of the test's), which only leaves the
  // links' speed and kind unknown.
  bool hostMounts = false;
};

// The environment that makes the program's clock start at `when`
// ("2026-12-13 23:59:00", local time) and run on from there, while the kernel
// counts real bytes; empty when libfaketime is not installed.
std::vector<std::string> FakeClockFrom(const std::string& when);

// The environment that makes the program's clocks, its timers' included, run
// `factor` times as fast as the real ones (a test need not wait for a timer of
// minutes); empty when libfaketime is not installed.
std::vector<std::string> FastClock(int factor);

// The program running inside namespace A.
class Running {
 public:
  Running(const VethPair& net, const ProgramDir& program, const RunOptions& options = {});
  // `executable` anywhere, with `home` as its home, runtime and config folder.
  Running(const VethPair& net, const QString& executable, const QString& home,
          const RunOptions& options = {});
  ~Running() {
    if (pid_ > 0) Stop(SIGKILL);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends the signal and waits for the end; the exit status, or -1.
  int Stop(int sig);
  // Waits up to `seconds` for the program to end by itself; its exit status,
  // or -1 when it still runs.
  int Wait(int seconds);

 private:
  pid_t pid_ = -1;
};

// Sends `request` to the program's query server (port 2209 on A's address) from
// namespace B and reads until the reply ends with `last` (or the server
// closes, or nothing comes for ten seconds).
QByteArray AskServer(const VethPair& net, const QByteArray& request, const QByteArray& last);

bool WaitFor(const std::function<bool()>& condition, int seconds);

// The stored day rows of one table: (received, send) summed over all days.
std::pair<double, double> Stored(const QString& dbPath, const QString& table);

// Hands the first row of a query on the database file to `read`; nothing
// when the file or the query cannot be read.
void ReadFirstRow(const QString& dbPath, const QByteArray& sql,
                  const std::function<void(sqlite3_stmt*)>& read);

// One number from a query on the database file, -1 when it cannot be read.
long long QueryNumber(const QString& dbPath, const QByteArray& sql);

// One text from a query on the database file, "" when it cannot be read.
QString QueryText(const QString& dbPath, const QByteArray& sql);

// The program has started and taken its first reading of the table's interface:
// its ledger row holds readings.
bool Counting(const QString& dbPath, const QString& table);

// Waits (up to 20 s) until the program started and took its first reading.
bool StartsCounting(const QString& dbPath, const QString& table);

// What the ledger says of the table's link (index, boot, day, readings); it
// changes when a new run takes its first reading.
QString LedgerOf(const QString& dbPath, const QString& table);

// Waits (up to 20 s) until a new run has taken its first reading of the
// table's link: the ledger no longer says `before`.
bool TakesAFirstReading(const QString& dbPath, const QString& table, const QString& before);

bool IntegrityOk(const QString& dbPath);

QString TableOf(std::uint32_t ifIndex);

// The counters before the program's start: traffic then is not today's count.
struct Counters {
  double received, sent;
};
Counters Now(const VethPair& net);

// The day row of `table` holds exactly what the kernel counted on `net` since
// `atStart`. Returns the stored received bytes.
double ExpectStoredIsKernelsSince(const VethPair& net, const QString& dbPath, const QString& table,
                                  const Counters& atStart);

}  // namespace qvtest
