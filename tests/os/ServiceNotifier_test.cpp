/*
 * Checks DatagramServiceNotifier against a local datagram socket standing in for the service
 * manager. Messages sent by path or by abstract name must arrive unchanged, and a missing listener
 * only makes Notify return false. The watchdog interval is read from the environment only when it
 * is meant for this process. Each message is read back as one datagram.
 */
#include "os/linux/ServiceNotifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// A datagram socket standing in for the service manager, bound to a path or
// (name starting with '@') to an abstract name.
class Listener {
 public:
  explicit Listener(const QByteArray& name) {
    // Non-blocking, so Received returns an empty array instead of waiting when nothing has
    // arrived.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // For a path the length also counts the terminating zero that the zeroed address already
    // holds. For an abstract name the leading @ becomes a zero byte and no terminator is counted.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (name.startsWith('@'))
      address.sun_path[0] = '\0';
    else
      ++length;
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~Listener() { ::close(fd_); }
  bool bound() const { return bound_; }
  QByteArray Received() const {
    // Longer datagrams are cut to 512 bytes.
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? QByteArray() : QByteArray(buffer, static_cast<qsizetype>(n));
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// The process id keeps the abstract names of concurrent runs apart, since they share one
// namespace.
QByteArray UniqueAbstractName() { return "@quorvel-notify-test-" + QByteArray::number(::getpid()); }

TEST(ServiceNotifier, MessagesReachTheManagersSocketByPathOrAbstractName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray path = dir.filePath(u"notify"_s).toLocal8Bit();
  for (const QByteArray& name : {path, UniqueAbstractName()}) {
    Listener manager(name);
    ASSERT_TRUE(manager.bound()) << name.constData();
    DatagramServiceNotifier notifier(QString::fromLocal8Bit(name), std::chrono::microseconds(0));
    EXPECT_TRUE(notifier.Active());
    EXPECT_TRUE(notifier.Notify("READY=1\nSTATUS=Counting 2 links: eth0, eth1"));
    EXPECT_EQ(manager.Received(), "READY=1\nSTATUS=Counting 2 links: eth0, eth1")
        << name.constData();
    EXPECT_TRUE(notifier.Notify("WATCHDOG=1"));
    EXPECT_EQ(manager.Received(), "WATCHDOG=1");
  }
}

// A socket nobody listens on, a name that is no socket at all, or none: the
// message goes nowhere and nothing else happens.
TEST(ServiceNotifier, NoManagerListeningIsNoError) {
  QTemporaryDir dir;
  const QString names[] = {dir.filePath(u"nobody-here"_s), u"relative/name"_s,
                           u"@quorvel-nobody-listens"_s, QString()};
  for (const QString& name : names) {
    DatagramServiceNotifier notifier(name, std::chrono::microseconds(0));
    // Any non-empty name makes the notifier active, even one that nothing listens on.
    EXPECT_EQ(notifier.Active(), !name.isEmpty());
    EXPECT_FALSE(notifier.Notify("READY=1")) << name.toStdString();
  }
}

TEST(ServiceNotifier, WatchdogTimeIsTakenOnlyWhenMeantForThisProcess) {
  struct Case {
    const char* usec;
    QByteArray pid;  // WATCHDOG_PID, "" unset
    long long expected;
  };
  const QByteArray own = QByteArray::number(::getpid());
  // The interval is taken when WATCHDOG_PID is unset or equals this process. Another pid, or an
  // empty, non-numeric or negative value, gives 0.
  const Case cases[] = {
      {"30000000", own, 30000000},
      {"30000000", "", 30000000},
      {"30000000", "1", 0},
      {"", own, 0},
      {"abc", "", 0},
      {"-5", "", 0},
  };
  for (const Case& c : cases) {
    qputenv("WATCHDOG_USEC", c.usec);
    if (c.pid.isEmpty())
      qunsetenv("WATCHDOG_PID");
    else
      qputenv("WATCHDOG_PID", c.pid);
    // NOTIFY_SOCKET is unset, so the notifier is inactive yet still reads the watchdog time.
    qunsetenv("NOTIFY_SOCKET");
    const auto notifier = DatagramServiceNotifier::FromEnvironment();
    EXPECT_FALSE(notifier.Active());
    EXPECT_EQ(notifier.WatchdogInterval().count(), c.expected) << c.usec << " " << c.pid.data();
  }
  // The variables are cleared so that later tests do not see them.
  qunsetenv("WATCHDOG_USEC");
  qunsetenv("WATCHDOG_PID");
}

}  // namespace
