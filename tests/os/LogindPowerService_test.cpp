// The logind power service against a fake logind on a private bus that the
// test starts itself; the machine's own system bus is never used.

#include "os/linux/LogindPowerService.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <mutex>
#include <vector>

#include "os/linux/LogindInhibitor.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Answers the manager's and one session's methods and records the requests.
class FakeLogind final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    {
      std::lock_guard lock(mutex);
      calls.push_back(message.path() + u" "_s + member + u" "_s +
                      (message.arguments().isEmpty()
                           ? QString()
                           : message.arguments().constFirst().toString()));
    }
    QDBusMessage reply;
    if (member == u"CanPowerOff"_s || member == u"CanReboot"_s) {
      reply = message.createReply(QVariant(answer));
    } else if (member == u"GetSessionByPID"_s) {
      reply = message.createReply(QVariant::fromValue(QDBusObjectPath(kSession)));
    } else if (member == u"Inhibit"_s && !refuse) {
      // The lock is the write end of a pipe: the read end kept here sees its
      // end once every copy of the lock is closed.
      int ends[2];
      if (::pipe(ends) != 0) return false;
      reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
      ::close(ends[1]);
      std::lock_guard lock(mutex);
      inhibitArguments = message.arguments();
      lockEnds.push_back(ends[0]);
    } else if (refuse) {
      reply = message.createErrorReply(u"org.freedesktop.login1.Refused"_s, u"refused"_s);
    } else {
      reply = message.createReply();
    }
    connection.send(reply);
    return true;
  }
  static inline const QString kSession = u"/org/freedesktop/login1/session/_31"_s;
  ~FakeLogind() override {
    for (const int fd : lockEnds) ::close(fd);
  }
  QString answer = u"yes"_s;
  bool refuse = false;
  std::mutex mutex;
  std::vector<QString> calls;
  QVariantList inhibitArguments;
  std::vector<int> lockEnds;  // read ends of the locks handed out
};

class LogindPowerServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    ASSERT_TRUE(bus_.waitForReadyRead(10000)) << "no private bus";
    address_ = QString::fromUtf8(bus_.readLine().trimmed());
    server_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address_, u"fake-logind"_s));
    ASSERT_TRUE(server_->isConnected());
    // The fake answers on a thread of its own while the service blocks.
    fake_.moveToThread(&thread_);
    thread_.start();
    ASSERT_TRUE(server_->registerService(u"org.freedesktop.login1"_s));
#if defined(__SANITIZE_ADDRESS__)
    // Qt keeps a node of the registered tree until the process ends.
    __lsan::ScopedDisabler keptByQt;
#endif
    ASSERT_TRUE(server_->registerVirtualObject(u"/org/freedesktop/login1"_s, &fake_,
                                               QDBusConnection::SubPath));
  }
  void TearDown() override {
    if (server_) {
      server_->unregisterObject(u"/org/freedesktop/login1"_s, QDBusConnection::UnregisterTree);
      server_->unregisterService(u"org.freedesktop.login1"_s);
      server_.reset();
      QDBusConnection::disconnectFromBus(u"fake-logind"_s);
    }
    QDBusConnection::disconnectFromBus(u"client"_s);
    thread_.quit();
    thread_.wait();
    fake_.moveToThread(QThread::currentThread());
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(5000);
    }
  }
  LogindPowerService Service() {
    return LogindPowerService(QDBusConnection::connectToBus(address_, u"client"_s));
  }
  std::vector<QString> Calls() {
    std::lock_guard lock(fake_.mutex);
    return fake_.calls;
  }
  // The read end of the n-th lock handed out, -1 while there is none.
  int LockEnd(std::size_t n) {
    std::lock_guard lock(fake_.mutex);
    return n < fake_.lockEnds.size() ? fake_.lockEnds[n] : -1;
  }
  void Announce(const QString& signal, bool start) {
    QDBusMessage message = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                                      u"org.freedesktop.login1.Manager"_s, signal);
    message << start;
    ASSERT_TRUE(server_->send(message));
  }

  QProcess bus_;
  QString address_;
  std::unique_ptr<QDBusConnection> server_;
  QThread thread_;
  FakeLogind fake_;
};

TEST_F(LogindPowerServiceTest, ThePrivilegeIsWhatCanPowerOffAndCanRebootAnswer) {
  LogindPowerService service = Service();
  const struct {
    const char16_t* answer;
    bool may;
  } answers[] = {{u"yes", true}, {u"challenge", true}, {u"no", false}, {u"na", false}};
  for (const auto& a : answers) {
    fake_.answer = QString::fromUtf16(a.answer);
    EXPECT_EQ(service.MayRequest(PowerService::Request::PowerOff), a.may)
        << fake_.answer.toStdString();
    EXPECT_EQ(service.MayRequest(PowerService::Request::Reboot), a.may)
        << fake_.answer.toStdString();
  }
  EXPECT_TRUE(service.MayRequest(PowerService::Request::LogOff));
}

TEST_F(LogindPowerServiceTest, RequestsGoWithoutInteractionAndLogOffEndsTheSession) {
  LogindPowerService service = Service();
  EXPECT_TRUE(service.Send(PowerService::Request::PowerOff));
  EXPECT_TRUE(service.Send(PowerService::Request::Reboot));
  EXPECT_TRUE(service.Send(PowerService::Request::LogOff));
  const std::vector<QString> calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], u"/org/freedesktop/login1 PowerOff false"_s);
  EXPECT_EQ(calls[1], u"/org/freedesktop/login1 Reboot false"_s);
  EXPECT_TRUE(calls[2].startsWith(u"/org/freedesktop/login1 GetSessionByPID"_s));
  EXPECT_EQ(calls[3], FakeLogind::kSession + u" Terminate "_s);

  fake_.refuse = true;
  EXPECT_FALSE(service.Send(PowerService::Request::PowerOff));
  EXPECT_FALSE(service.LastError().isEmpty());
}

// Whether some copy of the lock whose read end this is is still open.
bool LockOpen(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Runs the event loop until `done` holds; bounded, so a fault fails the test.
bool SpinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::usleep(1000);
  }
  return done();
}

TEST_F(LogindPowerServiceTest, ShutdownStoresBeforeTheDelayLockIsReleased) {
  LogindInhibitor inhibitor(QDBusConnection::connectToBus(address_, u"client"_s));
  int stored = 0;
  bool heldWhileStoring = false;
  QObject::connect(&inhibitor, &LogindInhibitor::prepareForShutdown, [&] {
    ++stored;
    heldWhileStoring = LockOpen(LockEnd(0));
  });
  inhibitor.Start();
  ASSERT_TRUE(SpinUntil([&] { return inhibitor.Holding(); }));
  {
    std::lock_guard lock(fake_.mutex);
    ASSERT_EQ(fake_.inhibitArguments.size(), 4);
    EXPECT_EQ(fake_.inhibitArguments[0].toString(), u"shutdown:sleep"_s);
    EXPECT_EQ(fake_.inhibitArguments[3].toString(), u"delay"_s);
  }
  ASSERT_TRUE(LockOpen(LockEnd(0)));

  // A sleep's end is not a shutdown.
  Announce(u"PrepareForShutdown"_s, false);
  Announce(u"PrepareForShutdown"_s, true);
  ASSERT_TRUE(SpinUntil([&] { return stored == 1; }));
  EXPECT_TRUE(heldWhileStoring) << "the lock was gone before the totals were stored";
  EXPECT_FALSE(inhibitor.Holding());
  EXPECT_TRUE(SpinUntil([&] { return !LockOpen(LockEnd(0)); }));
}

TEST_F(LogindPowerServiceTest, SleepStoresReleasesAndTakesTheLockAgainOnResume) {
  LogindInhibitor inhibitor(QDBusConnection::connectToBus(address_, u"client"_s));
  int snapshots = 0, resumes = 0;
  QObject::connect(&inhibitor, &LogindInhibitor::prepareForSleep, [&] { ++snapshots; });
  QObject::connect(&inhibitor, &LogindInhibitor::resumed, [&] { ++resumes; });
  inhibitor.Start();
  ASSERT_TRUE(SpinUntil([&] { return inhibitor.Holding(); }));

  Announce(u"PrepareForSleep"_s, true);
  ASSERT_TRUE(SpinUntil([&] { return snapshots == 1; }));
  EXPECT_TRUE(SpinUntil([&] { return !LockOpen(LockEnd(0)); }));

  Announce(u"PrepareForSleep"_s, false);
  ASSERT_TRUE(SpinUntil([&] { return resumes == 1 && inhibitor.Holding(); }));
  EXPECT_TRUE(LockOpen(LockEnd(1)));
}

TEST_F(LogindPowerServiceTest, ARefusedLockLeavesCountingAsItWas) {
  fake_.refuse = true;
  LogindInhibitor inhibitor(QDBusConnection::connectToBus(address_, u"client"_s));
  inhibitor.Start();
  ASSERT_TRUE(SpinUntil([&] { return !Calls().empty(); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(inhibitor.Holding());
}

TEST(LogindPowerServiceWithoutBus, EverythingFailsQuietly) {
  LogindPowerService service(
      QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"none"_s));
  EXPECT_FALSE(service.MayRequest(PowerService::Request::PowerOff));
  EXPECT_FALSE(service.Send(PowerService::Request::Reboot));
  LogindInhibitor inhibitor(QDBusConnection(u"none"_s));
  inhibitor.Start();
  EXPECT_FALSE(inhibitor.Holding());
  QDBusConnection::disconnectFromBus(u"none"_s);
}

}  // namespace
