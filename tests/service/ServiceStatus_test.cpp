#include "service/ServiceStatus.h"

#include <gtest/gtest.h>

#include "support/FakeTextSource.h"
#include "support/RecordingServiceNotifier.h"

using namespace Qt::Literals::StringLiterals;
using std::chrono::microseconds;

namespace {

FakeTextSource Texts() {
  return FakeTextSource([](const QString&, const QString& key) -> QString {
    if (key == u"StatusCounting"_s) return u"Counting %COUNT% links: %interfaces%"_s;
    if (key == u"StatusNothingCounted"_s) return u"Nothing counted"_s;
    return key;
  });
}

class StatusTest : public ::testing::Test {
 protected:
  TNic& Add(const char* name, bool counted) {
    auto nic = std::make_unique<TNic>(settings_);
    nic->SetName(QString::fromLatin1(name));
    nic->Prefs().ShowLivedata = counted;
    nic->Prefs().ShowGraphform = false;
    records_.push_back(std::move(nic));
    return *records_.back();
  }

  NicSettings settings_;
  NicVector records_;
  FakeTextSource texts_ = Texts();
  QByteArrayList sent_;
};

// The manager hears "ready" once, with the first poll, then the watchdog from
// every poll; the status changes only when the counted links do, and nothing
// is said after the close began.
TEST_F(StatusTest, ReadyWithTheFirstPollThenWatchdogAndStatusChanges) {
  Add("eth0", true);
  Add("lo", false);
  RecordingServiceNotifier notifier(&sent_);
  ServiceStatus status(notifier, records_, &texts_);
  status.RecordsChanged();  // before ready: nothing
  status.Reloading();
  status.Reloaded();
  EXPECT_TRUE(sent_.isEmpty());

  status.Polled(5000);
  status.Polled(5000);
  status.RecordsChanged();  // nothing changed
  Add("eth1", true);
  status.RecordsChanged();
  status.Reloading();
  status.Reloaded();
  status.Stopping();
  status.Polled(5000);
  status.Stopping();
  EXPECT_EQ(sent_,
            (QByteArrayList{"READY=1\nSTATUS=Counting 1 links: eth0", "WATCHDOG=1", "WATCHDOG=1",
                            "STATUS=Counting 2 links: eth0, eth1", "RELOADING=1",
                            "READY=1\nSTATUS=Counting 2 links: eth0, eth1", "STOPPING=1"}));
}

TEST_F(StatusTest, NoCountedLinkIsSaidSoAndNamesStayOnOneLine) {
  RecordingServiceNotifier notifier(&sent_);
  ServiceStatus status(notifier, records_, &texts_);
  EXPECT_EQ(status.StatusText(), u"Nothing counted"_s);
  Add("odd\nname", true);
  status.Polled(1000);
  ASSERT_FALSE(sent_.isEmpty());
  EXPECT_EQ(sent_[0], "READY=1\nSTATUS=Counting 1 links: odd name");
}

// The dial-up record is named only while it is connected or has traffic of
// today; without a PPP link the line names the network links alone.
TEST_F(StatusTest, DialupNamedOnlyWhenConnectedOrUsedToday) {
  RecordingServiceNotifier notifier(&sent_);
  ServiceStatus status(notifier, records_, &texts_);
  Add("eth0", true);
  TNic& dialup = Add("Dial-up connection", true);
  dialup.SetIsDialup(true);
  dialup.SetStatus(3);
  EXPECT_EQ(status.StatusText(), u"Counting 1 links: eth0"_s);
  dialup.SetStatus(0);
  EXPECT_EQ(status.StatusText(), u"Counting 2 links: eth0, Dial-up connection"_s);
}

// The poll feeds the watchdog; a timer of its own runs only while the poll is
// slower than half the watchdog time, at that half.
TEST_F(StatusTest, OwnWatchdogTimerOnlyForASlowPoll) {
  struct Case {
    const char* name;
    long long watchdogUs;
    int pollMs;
    int timerMs;  // 0: no timer
  };
  const Case cases[] = {
      {"no watchdog", 0, 30000, 0},
      {"poll well within", 30000000, 5000, 0},
      {"poll at half", 30000000, 15000, 0},
      {"poll too slow", 30000000, 30000, 15000},
      {"short watchdog", 4000000, 5000, 2000},
  };
  for (const Case& c : cases) {
    RecordingServiceNotifier notifier(&sent_, microseconds(c.watchdogUs));
    ServiceStatus status(notifier, records_, &texts_);
    status.Polled(c.pollMs);
    EXPECT_EQ(status.WatchdogTimer().isActive(), c.timerMs != 0) << c.name;
    if (c.timerMs != 0) {
      EXPECT_EQ(status.WatchdogTimer().interval(), c.timerMs) << c.name;
    }
    // A faster poll later makes the timer unneeded.
    status.Polled(1000);
    EXPECT_FALSE(status.WatchdogTimer().isActive()) << c.name;
  }
}

}  // namespace
