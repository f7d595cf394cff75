/*
 * Drives end-to-end runs of the built program inside two network namespaces joined by a veth link.
 * VethPair builds the link with fixed neighbour entries, and Traffic sends datagrams across it.
 * ProgramDir copies the program into a fresh directory, optionally on a size-limited tmpfs, and
 * Running spawns it inside namespace A with a controlled environment, then waits for it or signals
 * it. The query helpers open the program's SQLite database read-only to check stored sums, the
 * per-table counter ledger and integrity, while WaitFor and the helpers built on it poll until
 * expected rows appear.
 */
#include "support/ProgramRun.h"

#include <cstdlib>

namespace qvtest {

// Removes only trailing newlines and spaces, so command output "1234\n" becomes "1234" while
// leading whitespace stays.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Connects from namespace B, retrying up to 100 times 100 ms apart, about 10 s in all. It reads
// until the reply ends with `last`, no data arrives for 10 s, or the peer closes, and the result
// is empty when no connection was made.
QByteArray AskServer(const VethPair& net, const QByteArray& request, const QByteArray& last) {
  QByteArray reply;
  RunInNetns(net.B(), [&] {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(2209);
    ::inet_pton(AF_INET, "10.201.9.1", &to.sin_addr);
    int fd = -1;
    // The server listens once the program counts; give it a moment more.
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0) return;
    // A partial send counts as failure, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size()) {
      ::close(fd);
      return;
    }
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (!reply.endsWith(last) && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
  });
  return reply;
}

// Checks ten times a second for `seconds` seconds and once more after the last sleep, so a
// condition that turns true during that sleep still counts.
bool WaitFor(const std::function<bool()>& condition, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// Gives the sums of the received and send columns. total() yields 0.0 for an empty table, whereas
// -1 in both marks a database or query that could not be read.
std::pair<double, double> Stored(const QString& dbPath, const QString& table) {
  sqlite3* db = nullptr;
  std::pair<double, double> sums{-1, -1};
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 may hand back a handle even when it fails, so it is closed on this path too.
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

void ReadFirstRow(const QString& dbPath, const QByteArray& sql,
                  const std::function<void(sqlite3_stmt*)>& read) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    // Lets a read wait up to 2 s for a lock held by the running program instead of failing at
    // once.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      read(st);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

long long QueryNumber(const QString& dbPath, const QByteArray& sql) {
  long long value = -1;
  ReadFirstRow(dbPath, sql, [&](sqlite3_stmt* st) { value = sqlite3_column_int64(st, 0); });
  return value;
}

QString QueryText(const QString& dbPath, const QByteArray& sql) {
  QString value;
  ReadFirstRow(dbPath, sql, [&](sqlite3_stmt* st) {
    value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  });
  return value;
}

// True when the ledger holds exactly one row for the table and that row's lastreceived is not
// NULL.
bool Counting(const QString& dbPath, const QString& table) {
  return QueryNumber(dbPath, "SELECT count(*) FROM quorvel_counters WHERE tablename = '" +
                                 table.toUtf8() + "' AND lastreceived IS NOT NULL") == 1;
}

bool StartsCounting(const QString& dbPath, const QString& table) {
  return WaitFor([&] { return Counting(dbPath, table); }, 20);
}

// Joins the ledger columns with '|' so that a test can compare the whole row at two moments. SQL's
// || turns any NULL column into a NULL result, which comes back as an empty string.
QString LedgerOf(const QString& dbPath, const QString& table) {
  return QueryText(dbPath,
                   "SELECT ifindex || '|' || bootid || '|' || day || '|' || lastreceived || '|' "
                   "|| lastsent FROM quorvel_counters WHERE tablename = '" +
                       table.toUtf8() + "'");
}

// Waits up to 20 s for the ledger row to exist and to differ from the `before` snapshot.
bool TakesAFirstReading(const QString& dbPath, const QString& table, const QString& before) {
  return WaitFor(
      [&] {
        const QString now = LedgerOf(dbPath, table);
        return !now.isEmpty() && now != before;
      },
      20);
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

// Formats the index as eight hex digits and keeps the last four: 3 gives "00000003" and then
// "0003", and 0x12345 gives "2345".
QString TableOf(std::uint32_t ifIndex) { return QString::asprintf("%8.8x", ifIndex).mid(4); }

// Reads a statistics file of `link` inside namespace `ns`. std::stoull throws when the command
// printed nothing.
std::uint64_t LinkCounter(const std::string& ns, const std::string& link, const char* which) {
  std::string out;
  RunCommand({"ip", "netns", "exec", ns, "cat", "/sys/class/net/" + link + "/statistics/" + which},
             &out);
  return std::stoull(Trim(out));
}

Counters Now(const VethPair& net) {
  return {static_cast<double>(net.Counter("rx_bytes")),
          static_cast<double>(net.Counter("tx_bytes"))};
}

// Expects the stored sums to match exactly the growth of the kernel counters since `atStart`, then
// returns the stored received sum.
double ExpectStoredIsKernelsSince(const VethPair& net, const QString& dbPath, const QString& table,
                                  const Counters& atStart) {
  const auto [received, sent] = Stored(dbPath, table);
  const Counters atEnd = Now(net);
  EXPECT_EQ(received, atEnd.received - atStart.received);
  EXPECT_EQ(sent, atEnd.sent - atStart.sent);
  return received;
}

// Creates both namespaces and turns IPv6 off in each, which keeps its automatic packets off the
// link. It then adds a veth pair with one end moved into B, addresses from one /30 and loopback
// up. ok_ holds only if both batches and the neighbour pinning succeed.
VethPair::VethPair() : a_(qvtest::UniqueName("ea")), b_(qvtest::UniqueName("eb")) {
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
            b_.name(), "addr add 10.201.9.2/30 dev qvb\nlink set qvb up\nlink set lo up\n") == 0 &&
        PinNeighbours("qva", "10.201.9.1", "qvb", "10.201.9.2");
}

// Reads each end's MAC from sysfs and adds permanent neighbour entries both ways, so no ARP
// exchange is needed on the link. The result is false when a MAC is empty or a batch fails.
bool VethPair::PinNeighbours(const std::string& linkA, const std::string& addressA,
                             const std::string& linkB, const std::string& addressB) const {
  const auto mac = [](const std::string& ns, const std::string& link) {
    std::string out;
    RunCommand({"ip", "netns", "exec", ns, "cat", "/sys/class/net/" + link + "/address"}, &out);
    return Trim(out);
  };
  const std::string macA = mac(a_.name(), linkA), macB = mac(b_.name(), linkB);
  return !macA.empty() && !macB.empty() &&
         RunIpBatch(a_.name(), "neigh replace " + addressB + " lladdr " + macB + " dev " + linkA +
                                   " nud permanent\n") == 0 &&
         RunIpBatch(b_.name(), "neigh replace " + addressA + " lladdr " + macA + " dev " + linkB +
                                   " nud permanent\n") == 0;
}

// Sends `datagrams` UDP datagrams of `size` payload bytes from inside B to A's end, pausing 2 ms
// after each.
void VethPair::Traffic(int datagrams, int size) const {
  qvtest::RunInNetns(b_.name(), [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.201.9.1", &to.sin_addr);
    std::vector<char> payload(static_cast<std::size_t>(size), 'q');
    for (int i = 0; i < datagrams; ++i) {
      ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
}

// Copies every file of the build's bin folder except test and benchmark programs. With
// roomMegabytes > 0 it first mounts a tmpfs sized to those files plus that room: 40.5 MB of files
// and room 2 give 40 + 1 + 2 = 43 MB.
ProgramDir::ProgramDir(const QByteArray& ini, int roomMegabytes) {
  const QDir bin(QStringLiteral(QUORVEL_BIN_DIR));
  QStringList names;
  qint64 programBytes = 0;
  for (const QString& name : bin.entryList(QDir::Files)) {
    if (name.startsWith(u"test_"_s) || name.startsWith(u"quorvel_bench"_s)) continue;
    names << name;
    programBytes += QFileInfo(bin.filePath(name)).size();
  }
  if (roomMegabytes > 0) {
    const qint64 megabytes = programBytes / (1024 * 1024) + 1 + roomMegabytes;
    mounted = RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(megabytes) + "m",
                          "tmpfs", dir.path().toStdString()}) == 0;
  }
  for (const QString& name : names) QFile::copy(bin.filePath(name), dir.filePath(name));
  // The two executables get the permissions they have in bin, so the copies can be run.
  for (const QString& program : {u"quorvel"_s, u"quorvel-core"_s})
    QFile::setPermissions(dir.filePath(program), QFile::permissions(bin.filePath(program)));
  QFile f(dir.filePath(u"quorvel.ini"_s));
  if (f.open(QIODevice::WriteOnly)) f.write(ini);
}

ProgramDir::~ProgramDir() {
  if (mounted) RunCommand({"umount", "-l", dir.path().toStdString()});
}

Running::Running(const VethPair& net, const ProgramDir& program, const RunOptions& options)
    : Running(net, program.Path(u"quorvel"_s), program.Path(u"home"_s), options) {}

// Builds one argv chain. It enters namespace A and optionally binds a file over boot_id in a
// private mount namespace. Then come any wrapper and env with display settings, a home of its own
// and extra variables, and last the program and its arguments.
Running::Running(const VethPair& net, const QString& executable, const QString& homeDir,
                 const RunOptions& options) {
  const std::string home = homeDir.toStdString();
  // Each run gets a runtime directory of its own (Qt accepts only mode 0700),
  // so parallel tests do not see each other's single-instance lock.
  QDir().mkpath(homeDir);
  QFile::setPermissions(homeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // nsenter changes only the network namespace, while ip netns exec also remounts /sys for that
  // namespace.
  std::vector<std::string> args =
      options.hostMounts ? std::vector<std::string>{"nsenter", "--net=/var/run/netns/" + net.A()}
                         : std::vector<std::string>{"ip", "netns", "exec", net.A()};
  if (!options.bootIdFile.empty()) {
    // sh gets the file as $0 and the remaining argv as $@, so the mount is done before exec
    // replaces the shell with the rest of the chain.
    args.insert(args.end(), {"unshare", "-m", "sh", "-c",
                             "mount --bind \"$0\" /proc/sys/kernel/random/boot_id && exec \"$@\"",
                             options.bootIdFile});
  }
  args.insert(args.end(), options.wrapper.begin(), options.wrapper.end());
  args.push_back("env");
  // With windows, the program gets a real X display or the offscreen platform. Without, env
  // removes the display variables.
  if (options.windows && !options.display.empty())
    args.insert(args.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + options.display});
  else if (options.windows)
    args.push_back("QT_QPA_PLATFORM=offscreen");
  else
    args.insert(args.end(), {"-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
  args.insert(args.end(),
              {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config"});
  args.insert(args.end(), options.environment.begin(), options.environment.end());
  args.push_back(executable.toStdString());
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is discarded, and standard error goes to stderrPath when that is set.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!options.stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A pid_ of -1 marks a program that never started, which Wait and Stop treat as nothing to wait
  // for.
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

namespace {

// libfaketime preloaded with its setting; empty when it is not installed.
std::vector<std::string> WithFakeTime(const std::string& setting) {
  // The library is looked for only at this path, and when it is absent the empty result leaves the
  // real clock in place.
  const char* library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!QFileInfo::exists(QString::fromUtf8(library))) return {};
  // The sanitizers' runtime wants to come first in the library list; the
  // preloaded clock comes before it, which is harmless here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = asan != nullptr ? asan : "";
  if (!asanOptions.empty()) asanOptions += ':';
  asanOptions += "verify_asan_link_order=0";
  return {std::string("LD_PRELOAD=") + library, "FAKETIME=" + setting,
          "ASAN_OPTIONS=" + asanOptions};
}

}  // namespace

std::vector<std::string> FakeClockFrom(const std::string& when) {
  // The "@" form makes libfaketime start at `when` and let time run on from there.
  std::vector<std::string> environment = WithFakeTime("@" + when);
  // Timers and waits keep the real monotonic clock; only the date and time of
  // day move.
  if (!environment.empty()) environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  return environment;
}

std::vector<std::string> FastClock(int factor) {
  // "+0 x<factor>" keeps the current time but makes it run `factor` times as fast.
  return WithFakeTime("+0 x" + std::to_string(factor));
}

// Polls every 100 ms for up to `seconds` seconds. It returns the exit code, 128 plus the signal
// number for a killed program (SIGTERM gives 143), or -1 while the program still runs or when it
// never started.
int Running::Wait(int seconds) {
  if (pid_ <= 0) return -1;
  int status = 0;
  for (int i = 0; i < seconds * 10; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

// Sends `sig` and allows 30 s to exit. Otherwise SIGKILL ends the program, the child is reaped and
// the result is -1.
int Running::Stop(int sig) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  const int status = Wait(30);
  if (pid_ <= 0) return status;
  int killed = 0;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &killed, 0);
  pid_ = -1;
  return -1;
}

}  // namespace qvtest
