// The online update of the real programs: the query server's "DoUpdate" makes
// the running program fetch a newer version's patch from the test's HTTP
// server (inside the program's namespace), check it, back up, end with the
// day totals saved and hand over to the installer, which unpacks the patch
// into the program directory and starts the program again; that run counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <memory>

#include "support/HttpTestServer.h"
#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "support/QStringStream.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// A listening TCP socket on 127.0.0.1 inside the namespace; -1 on failure.
int ListenInNamespace(const std::string& netns) {
  int fd = -1;
  RunInNetns(netns, [&] {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
      ::close(fd);
      fd = -1;
    }
  });
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// The process that holds the program's single-instance lock, from the lock
// file's first line; 0 when there is none.
pid_t LockHolder(const QString& runtimeDir) {
  const QList<QByteArray> lines =
      ReadBytes(runtimeDir + u"/quorvel-%1.lock"_s.arg(::getuid())).split('\n');
  return lines.isEmpty() ? 0 : static_cast<pid_t>(lines.front().trimmed().toLong());
}

// Alive and not a zombie (the restarted program is not our child).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return stat >> pidText >> name >> state && state != "Z" && state != "X";
}

// The HTTP server on a thread of its own, so the test may block meanwhile.
class ServerThread {
 public:
  explicit ServerThread(int fd) {
    thread_.start();
    server_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        server_.get(), [&] { ok_ = server_->ListenOn(fd); }, Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(
        server_.get(), [&] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  bool ok() const { return ok_; }
  HttpTestServer& server() { return *server_; }

 private:
  QThread thread_;
  std::unique_ptr<HttpTestServer> server_ = std::make_unique<HttpTestServer>();
  bool ok_ = false;
};

TEST(UpdateProgram, DoUpdateInstallsThePatchAndTheProgramComesBackCounting) {
  if (RunCommand({"7za", "i"}) != 0) GTEST_SKIP() << "7za (p7zip-full) is not installed";
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  const int fd = ListenInNamespace(net.A());
  ASSERT_GE(fd, 0);
  const int port = PortOf(fd);
  ServerThread http(fd);
  ASSERT_TRUE(http.ok());

  // The release: a newer version whose patch adds a marker file.
  QTemporaryDir release;
  QDir(release.path()).mkpath(u"bin"_s);
  ASSERT_TRUE(QFile(release.filePath(u"bin/update-marker.txt"_s)).open(QIODevice::WriteOnly));
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/release";
  ASSERT_EQ(RunCommand({"bash", QUORVEL_SOURCE_DIR "/scripts/make-patch.sh",
                        release.filePath(u"bin"_s).toStdString(), "99.0.0.0", base,
                        release.filePath(u"out"_s).toStdString()}),
            0);
  const QString out = release.filePath(u"out"_s);
  http.server().Set(u"/release/version.txt"_s, {200, ReadBytes(out + u"/version.txt"_s)});
  http.server().Set(u"/release/urls.txt"_s, {200, ReadBytes(out + u"/urls.txt"_s)});
  const QByteArray patch = ReadBytes(out + u"/quorvel-99.0.0.0.7z"_s);
  ASSERT_FALSE(patch.isEmpty());
  http.server().Set(u"/release/quorvel-99.0.0.0.7z"_s, {200, patch});

  ProgramDir program(
      "[General]\ndfu_engine=0\nAutoUpdate=0\nBackupB4Update=1\nBackupfolder=_backup\n"
      "[TCPServer]\nactive=1\nIPs=10.201.9.1\nPort=2209\nallowremoteactivefunctions=1\n");
  {
    QByteArray variables = ReadBytes(program.Path(u"variables.conf"_s));
    QByteArray rewritten;
    for (const QByteArray& line : variables.split('\n')) {
      if (line.startsWith("Update=") || line.startsWith("urls=")) continue;
      rewritten += line + '\n';
    }
    rewritten += "Update=" + QByteArray::fromStdString(base) +
                 "/version.txt\nurls=" + QByteArray::fromStdString(base) + "/urls.txt\n";
    QFile f(program.Path(u"variables.conf"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(rewritten);
  }
  ASSERT_TRUE(QFile::exists(program.Path(u"update"_s)));

  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const Counters atStart = Now(net);
  Running quorvel(net, program);
  ASSERT_TRUE(quorvel.Started());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  net.Traffic(200, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Counters beforeUpdate = Now(net);

  EXPECT_EQ(AskServer(net, "DoUpdate\n", "\r\n"), "Command accepted, update initiated...\r\n");
  // The program ends by itself once the installer is started.
  EXPECT_EQ(quorvel.Stop(0), 0);
  EXPECT_EQ(http.server().Count(u"/release/quorvel-99.0.0.0.7z"_s), 1);
  // What it counted is stored.
  EXPECT_GE(Stored(db, table).first, beforeUpdate.received - atStart.received);
  const QStringList backups = QDir(program.Path(u"_backup"_s)).entryList(QDir::Files);
  ASSERT_EQ(backups.size(), 2) << backups.join(u' ').toStdString();
  EXPECT_TRUE(backups[0].endsWith(u"_quorvel"_s) && backups[1].endsWith(u"_traffic.db"_s))
      << backups.join(u' ').toStdString();

  // The installer unpacks, starts the program again and removes the patch.
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(program.Path(u"update-marker.txt"_s)); }, 30))
      << "the patch was not installed";
  ASSERT_TRUE(WaitFor([&] { return !QFile::exists(program.Path(u"quorvel_patch.7z"_s)); }, 10));
  const QString runtime = program.Path(u"home"_s);
  pid_t again = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        again = LockHolder(runtime);
        return again > 0 && again != quorvel.Pid() && Alive(again);
      },
      30))
      << "the program was not started again";
  // It answers on its port once it counts.
  ASSERT_TRUE(WaitFor([&] { return !AskServer(net, "Version\n", "\r\n").isEmpty(); }, 40))
      << "the program started again does not answer";
  const double storedBefore = Stored(db, table).first;
  const std::uint64_t received = net.Counter("rx_bytes");
  net.Traffic(300, 1200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::kill(again, SIGTERM), 0);
  EXPECT_TRUE(WaitFor([&] { return !Alive(again); }, 30));
  EXPECT_GE(Stored(db, table).first - storedBefore,
            static_cast<double>(net.Counter("rx_bytes") - received) - 2048);
  EXPECT_GE(net.Counter("rx_bytes") - received, 300u * 1200u);
  EXPECT_FALSE(ReadBytes(program.Path(u"error.txt"_s)).contains("update->main"))
      << ReadBytes(program.Path(u"error.txt"_s)).constData();
}

}  // namespace
