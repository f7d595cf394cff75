/*
 * Tests the value rules kept in Settings. The snapshot interval text is read into a well-formed
 * flag and a timer length. Poll intervals are clamped to the track bar's 1..30 s. A Range bounds
 * an index differently for a radio group and a drop-down list. An address-and-port argument
 * becomes an HTTP listener or an error naming the text.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// One reading of the snapshot interval text serves the page's check before
// saving and the snapshot timer.
TEST(SnapshotInterval, ParsesTheTextOnce) {
  struct Case {
    QString text;
    bool wellFormed;
    int timerMs;
  };
  // Minutes times 60000 give the timer: 5 gives 300000. 35791 * 60000 is 2147460000, which still
  // fits an int, but 35792 * 60000 does not, so that value and larger ones parse as well-formed
  // with timer 0. Twelve nines is not well-formed at all.
  const Case cases[] = {
      {u"5"_s, true, 300000},
      {u" 12 "_s, true, 720000},
      {u"1"_s, true, 60000},
      {u"0"_s, true, 0},  // switched off, and fine to save
      {u"00"_s, true, 0},
      {QString(), false, 0},
      {u" "_s, false, 0},
      {u"-3"_s, false, 0},
      {u"abc"_s, false, 0},
      {u"12x"_s, false, 0},
      {u"1.5"_s, false, 0},
      {u"35791"_s, true, 35791 * 60000},  // the longest a timer holds
      {u"35792"_s, true, 0},
      {u"99999999"_s, true, 0},
      {u"999999999999"_s, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const Settings::SnapshotInterval parsed = Settings::SnapshotInterval::Parse(c.text);
    EXPECT_EQ(parsed.wellFormed, c.wellFormed);
    EXPECT_EQ(parsed.timerMs, c.timerMs);
  }
  // General's SnapshotIntervalMs reads its text the same way: 7 minutes gives 420000.
  Settings::General general;
  general.snapshotIntervalText = u"7"_s;
  EXPECT_EQ(general.SnapshotIntervalMs(), 420000);
}

// The poll interval is kept within the track bar's 1..30 s wherever it is set.
TEST(PollInterval, ClampedToTheTrackBar) {
  // Both int extremes land on a bound, so the millisecond result is never outside 1000..30000.
  const std::pair<int, int> cases[] = {
      {std::numeric_limits<int>::min(), 1},  {-4, 1}, {0, 1}, {1, 1}, {7, 7}, {30, 30}, {31, 30},
      {std::numeric_limits<int>::max(), 30},
  };
  for (const auto& [seconds, clamped] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(Settings::PollIntervalMs(seconds), clamped * 1000);
    Settings::General general;
    // The setter on General clamps as well, so a value set through it is always within the track
    // bar.
    general.SetPollIntervalSeconds(seconds);
    EXPECT_EQ(general.pollIntervalSeconds, clamped);
    EXPECT_EQ(general.PollIntervalMs(), clamped * 1000);
  }
}

TEST(Range, NearestBoundOrNoItem) {
  // Both ranges have three items, 0..2, and both give -1 (no item) below 0. Above 2 the radio
  // group falls back to its last item, 2, while the drop-down gives -1.
  const Settings::Range radio = Settings::RadioGroup(3);
  const Settings::Range list = Settings::DropDown(3);
  const std::tuple<int, int, int> cases[] = {
      // value, radio group, drop-down list
      {-5, -1, -1}, {-1, -1, -1}, {0, 0, 0}, {2, 2, 2}, {3, 2, -1}, {9, 2, -1},
  };
  for (const auto& [value, inRadio, inList] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(radio.Apply(value), inRadio);
    EXPECT_EQ(list.Apply(value), inList);
  }
  // A default Range has no bounds and returns any value unchanged, even the smallest int.
  EXPECT_EQ(Settings::Range{}.Apply(std::numeric_limits<int>::min()),
            std::numeric_limits<int>::min());
}

}  // namespace

// IPv6 is accepted with or without brackets, as the ::1 cases show. Refused are a host name, a
// missing, zero, out-of-range or named port, a missing address and empty text.
TEST(Http, AddressAndPortFromTheCommandLine) {
  const struct {
    QString text;
    QString ip;  // empty: refused
    int port;
  } cases[] = {
      {u"127.0.0.1:9479"_s, u"127.0.0.1"_s, 9479},
      {u"0.0.0.0:80"_s, u"0.0.0.0"_s, 80},
      {u"[::1]:9100"_s, u"::1"_s, 9100},
      {u"::1:9100"_s, u"::1"_s, 9100},
      {u"127.0.0.1"_s, {}, 0},
      {u"127.0.0.1:"_s, {}, 0},
      {u"127.0.0.1:0"_s, {}, 0},
      {u"127.0.0.1:65536"_s, {}, 0},
      {u"127.0.0.1:http"_s, {}, 0},
      {u"localhost:9479"_s, {}, 0},
      {u":9479"_s, {}, 0},
      {u""_s, {}, 0},
  };
  for (const auto& c : cases) {
    QString error;
    const auto http = Settings::Http::FromAddressAndPort(c.text, &error);
    if (c.ip.isEmpty()) {
      EXPECT_FALSE(http) << c.text.toStdString();
      // A refusal names the rejected text in its error.
      EXPECT_TRUE(error.contains(c.text)) << error.toStdString();
      continue;
    }
    ASSERT_TRUE(http) << c.text.toStdString() << ": " << error.toStdString();
    EXPECT_EQ(http->ips, QStringList{c.ip});
    EXPECT_EQ(http->port, c.port);
    // An accepted address also switches the listener on.
    EXPECT_TRUE(http->active);
  }
}
