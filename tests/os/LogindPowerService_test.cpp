// The logind power service against a fake logind on a private bus that the
// test starts itself; the machine's own system bus is never used.

#include "os/linux/LogindPowerService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include "os/linux/LogindInhibitor.h"
#include "support/FakeLogind.h"

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own private bus with a fake logind. The helpers forward to it, and Announce
// makes the fake emit a signal with the given start flag.
class LogindPowerServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateLogind::DaemonInstalled()) GTEST_SKIP() << "dbus-daemon is not installed";
    // An empty string means the bus and the fake came up; any other text fails setup and is
    // printed.
    ASSERT_EQ(logind_.Start(), QString());
  }
  LogindPowerService Service() { return LogindPowerService(logind_.Client()); }
  std::vector<QString> Calls() { return logind_.Calls(); }
  int LockEnd(std::size_t n) { return logind_.LockEnd(n); }
  void Announce(const QString& signal, bool start) { ASSERT_TRUE(logind_.Announce(signal, start)); }

  PrivateLogind logind_;
  // Bound from logind_, which must be declared first so that it exists when this reference is set.
  FakeLogind& fake_ = logind_.Fake();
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
  // The answer is still na here, yet log off is allowed without asking the fake.
  EXPECT_TRUE(service.MayRequest(PowerService::Request::LogOff));
}

TEST_F(LogindPowerServiceTest, RequestsGoWithoutInteractionAndLogOffEndsTheSession) {
  LogindPowerService service = Service();
  EXPECT_TRUE(service.Send(PowerService::Request::PowerOff));
  EXPECT_TRUE(service.Send(PowerService::Request::Reboot));
  EXPECT_TRUE(service.Send(PowerService::Request::LogOff));
  const std::vector<QString> calls = Calls();
  // Three requests make four calls: log off first looks up the session of this process, then
  // terminates that session's object.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], u"/org/freedesktop/login1 PowerOff false"_s);
  EXPECT_EQ(calls[1], u"/org/freedesktop/login1 Reboot false"_s);
  EXPECT_TRUE(calls[2].startsWith(u"/org/freedesktop/login1 GetSessionByPID"_s));
  EXPECT_EQ(calls[3], FakeLogind::kSession + u" Terminate "_s);

  // With refuse set the call fails, and Send returns false and keeps an error text.
  fake_.refuse = true;
  EXPECT_FALSE(service.Send(PowerService::Request::PowerOff));
  EXPECT_FALSE(service.LastError().isEmpty());
}

TEST_F(LogindPowerServiceTest, ShutdownStoresBeforeTheDelayLockIsReleased) {
  LogindInhibitor inhibitor(logind_.Client());
  int stored = 0;
  bool heldWhileStoring = false;
  QObject::connect(&inhibitor, &LogindInhibitor::prepareForShutdown, [&] {
    ++stored;
    // Records whether the first lock was still open while the handler ran.
    heldWhileStoring = LockOpen(LockEnd(0));
  });
  inhibitor.Start();
  ASSERT_TRUE(SpinUntil([&] { return inhibitor.Holding(); }));
  {
    // The fake's recorded arguments are read under its own mutex.
    std::lock_guard lock(fake_.mutex);
    ASSERT_EQ(fake_.inhibitArguments.size(), 4);
    EXPECT_EQ(fake_.inhibitArguments[0].toString(), u"shutdown:sleep"_s);
    EXPECT_EQ(fake_.inhibitArguments[3].toString(), u"delay"_s);
  }
  // LockEnd(0) is the first lock the fake handed out, and it must be open before any signal
  // arrives.
  ASSERT_TRUE(LockOpen(LockEnd(0)));

  // A sleep's end is not a shutdown.
  Announce(u"PrepareForShutdown"_s, false);
  Announce(u"PrepareForShutdown"_s, true);
  ASSERT_TRUE(SpinUntil([&] { return stored == 1; }));
  EXPECT_TRUE(heldWhileStoring) << "the lock was gone before the totals were stored";
  EXPECT_FALSE(inhibitor.Holding());
  // The release happens after the handler, so the test waits for the lock to close.
  EXPECT_TRUE(SpinUntil([&] { return !LockOpen(LockEnd(0)); }));
}

TEST_F(LogindPowerServiceTest, SleepStoresReleasesAndTakesTheLockAgainOnResume) {
  LogindInhibitor inhibitor(logind_.Client());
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
  // The lock taken on resume is the second one, LockEnd(1).
  EXPECT_TRUE(LockOpen(LockEnd(1)));
}

TEST_F(LogindPowerServiceTest, ARefusedLockLeavesCountingAsItWas) {
  fake_.refuse = true;
  LogindInhibitor inhibitor(logind_.Client());
  inhibitor.Start();
  ASSERT_TRUE(SpinUntil([&] { return !Calls().empty(); }));
  // About 20 rounds of up to 5 ms give a late reply time to arrive before Holding is checked.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(inhibitor.Holding());
}

TEST(LogindPowerServiceWithoutBus, EverythingFailsQuietly) {
  // Nothing listens at this path, so each call below is expected to fail.
  LogindPowerService service(
      QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"none"_s));
  EXPECT_FALSE(service.MayRequest(PowerService::Request::PowerOff));
  EXPECT_FALSE(service.Send(PowerService::Request::Reboot));
  LogindInhibitor inhibitor(QDBusConnection(u"none"_s));
  inhibitor.Start();
  EXPECT_FALSE(inhibitor.Holding());
  // The named connection is dropped so the name none does not stay registered for later tests.
  QDBusConnection::disconnectFromBus(u"none"_s);
}

}  // namespace
