#include "os/linux/SignalWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <vector>

namespace {

// The signal numbers a watcher reported, read once the event loop has run
// until `count` arrived (or a generous deadline passed).
class Received {
 public:
  explicit Received(SignalWatcher& watcher) {
    QObject::connect(&watcher, &SignalWatcher::signalReceived,
                     [this](int number) { numbers_.push_back(number); });
  }
  const std::vector<int>& WaitFor(std::size_t count) {
    const QDeadlineTimer deadline(10000);
    while (numbers_.size() < count && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return numbers_;
  }

 private:
  std::vector<int> numbers_;
};

TEST(SignalWatcher, TerminationRequestsArriveThroughTheEventLoop) {
  SignalWatcher watcher;
  ASSERT_TRUE(watcher.IsWatching());  // otherwise the signals below would end the test
  Received received(watcher);
  // All three before the event loop runs: none is lost, and they keep their order.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_EQ(received.WaitFor(3), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

volatile std::sig_atomic_t g_previousHandlerCalls = 0;
void PreviousHandler(int) { g_previousHandlerCalls = g_previousHandlerCalls + 1; }

TEST(SignalWatcher, OneAtATimeAndThePreviousHandlerComesBack) {
  struct sigaction own {};
  own.sa_handler = PreviousHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &own, &before), 0);
  g_previousHandlerCalls = 0;
  {
    SignalWatcher watcher({SIGUSR1});
    ASSERT_TRUE(watcher.IsWatching());
    SignalWatcher second({SIGUSR1});
    EXPECT_FALSE(second.IsWatching());
    Received received(watcher);
    Received notReceived(second);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(received.WaitFor(1), std::vector<int>{SIGUSR1});
    EXPECT_TRUE(notReceived.WaitFor(0).empty());
    EXPECT_EQ(g_previousHandlerCalls, 0);
  }
  ASSERT_EQ(std::raise(SIGUSR1), 0);
  EXPECT_EQ(g_previousHandlerCalls, 1);

  // With the first one gone, a new watcher can take over.
  SignalWatcher next({SIGUSR1});
  EXPECT_TRUE(next.IsWatching());
  ::sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
