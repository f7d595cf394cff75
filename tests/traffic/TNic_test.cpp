#include "traffic/TNic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

struct NicFixture {
  NicSettings nicSettings{1000, false, QStringLiteral("_prefs")};
  int& interval = nicSettings.interval;
  bool& guard = nicSettings.doubleTraffic;
  TNic nic{nicSettings};
};

struct Step {
  std::uint64_t counter;
  double rate;        // expected rate after the reading
  long double total;  // expected total after the reading
};

struct CounterCase {
  const char* name;
  int interval;
  bool guard;
  std::uint32_t maxSpeed;
  std::vector<Step> steps;
};

class CounterAlgorithm : public ::testing::TestWithParam<CounterCase> {};

// Each case feeds both channels the same readings and checks rate and total per step.
TEST_P(CounterAlgorithm, RatesAndTotals) {
  const CounterCase& c = GetParam();
  NicFixture f;
  f.interval = c.interval;
  f.guard = c.guard;
  f.nic.Prefs().maxspeedup = c.maxSpeed;
  f.nic.Prefs().maxspeeddown = c.maxSpeed;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    ASSERT_TRUE(f.nic.SetNewValue_Sent(s.counter));
    ASSERT_TRUE(f.nic.SetNewValue_Received(s.counter));
    EXPECT_EQ(f.nic.GetRate_Send(), s.rate) << "step " << i;
    EXPECT_EQ(f.nic.GetRate_Received(), s.rate) << "step " << i;
    EXPECT_EQ(f.nic.GetTotal_Sent(), s.total) << "step " << i;
    EXPECT_EQ(f.nic.GetTotal_Received(), s.total) << "step " << i;
    long double lastSent = -1, lastReceived = -1;
    f.nic.GetOldValues(lastSent, lastReceived);
    EXPECT_EQ(lastSent, static_cast<long double>(s.counter));
    EXPECT_EQ(lastReceived, static_cast<long double>(s.counter));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nic, CounterAlgorithm,
    ::testing::Values(
        CounterCase{"GuardOffCountsWholeFirstReading",
                    1000,
                    false,
                    12500000,
                    {{3000000000, 3000000000, 3000000000}, {3000001000, 1000, 3000001000}}},
        // The guard makes the first reading a starting point, whatever the link
        // speed: a counter's history is never counted as today's traffic.
        CounterCase{"GuardOnFirstReadingIsABaseline",
                    1000,
                    true,
                    12500000,
                    {{3000000000, 0, 0}, {3000004000, 4000, 4000}}},
        CounterCase{"GuardOnFastLinkFirstReadingIsABaseline",
                    1000,
                    true,
                    4294967295U,
                    {{900000000000, 0, 0}, {900000001000, 1000, 1000}}},
        CounterCase{"GuardOnSmallFirstReadingIsABaselineToo",
                    1000,
                    true,
                    12500000,
                    {{1000, 0, 0}, {4000, 3000, 3000}}},
        // A counter that goes down was reset: the new value is the traffic since.
        CounterCase{
            "ResetCountsTheNewCounter",
            1000,
            true,
            100,
            {{50, 0, 0}, {5000000, 4999950, 4999950}, {900, 900, 5000850}, {1000, 100, 5000950}}},
        CounterCase{"DropToZeroAddsNothing",
                    1000,
                    false,
                    0,
                    {{5000000, 5000000, 5000000}, {0, 0, 5000000}, {700, 700, 5000700}}},
        CounterCase{"SixtyFourBitCountersAreFedWhole",
                    1000,
                    false,
                    0,
                    {{1ULL << 40, 1099511627776.0, 1099511627776.0L},
                     {(1ULL << 40) + 7, 7, 1099511627783.0L}}},
        CounterCase{"IntervalOfOneAndAHalfSecondsCountsAsOne",
                    1500,
                    false,
                    0,
                    {{1000, 1000, 1000}, {4000, 3000, 4000}}},
        // Over two seconds the rate is the mean, rounded half to even, while the
        // total keeps the exact difference.
        CounterCase{"TwoSecondIntervalRoundsRateHalfToEven",
                    2000,
                    false,
                    0,
                    {{0, 0, 0}, {5, 2, 5}, {12, 4, 12}, {13, 0, 13}}},
        CounterCase{"IntervalBelowOneSecondCountsAsOne",
                    500,
                    false,
                    0,
                    {{100, 100, 100}, {300, 200, 300}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The record keeps a reference to its settings: a temporary would dangle, so
// it does not compile.
static_assert(std::is_constructible_v<TNic, const NicSettings&>);
static_assert(!std::is_constructible_v<TNic, NicSettings>);
static_assert(!std::is_constructible_v<TNic, Connection&, NicSettings>);

TEST(Nic, InitialState) {
  NicFixture f;
  EXPECT_EQ(f.nic.GetStatus(), -1);
  EXPECT_EQ(f.nic.GetType(), -1);
  EXPECT_FALSE(f.nic.GetIsDialup());
  EXPECT_EQ(f.nic.GetTotal_Sent(), 0);
  EXPECT_EQ(f.nic.GetRate_Received(), 0);
  EXPECT_EQ(f.nic.DaySentDb, -1);
  EXPECT_EQ(f.nic.MonthReceivedDb, -1);
}

// Counted: shown as a live row or a graph window, with tables to store in.
TEST(Nic, CountedWhenShownAndWithTables) {
  struct Case {
    bool live, graph, tables, counted;
  };
  const Case cases[] = {{true, false, true, true},
                        {false, true, true, true},
                        {false, false, true, false},
                        {true, true, false, false}};
  for (const Case& c : cases) {
    NicFixture f;
    f.nic.Prefs().ShowLivedata = c.live;
    f.nic.Prefs().ShowGraphform = c.graph;
    if (!c.tables) f.nic.SetNoTables();
    EXPECT_EQ(f.nic.IsCounted(), c.counted) << c.live << c.graph << c.tables;
  }
}

TEST(Nic, IntervalAndGuardAreReadAtEveryReading) {
  NicFixture f;
  f.guard = true;                   // the record follows the option without being told
  f.nic.SetNewValue_Received(100);  // first reading: a baseline
  EXPECT_EQ(f.nic.GetTotal_Received(), 0);
  f.interval = 2000;
  f.nic.SetNewValue_Received(300);
  EXPECT_EQ(f.nic.GetRate_Received(), 100);
  EXPECT_EQ(f.nic.GetTotal_Received(), 200);
}

// Readings continued from an earlier run are no first reading: the guard
// does not apply, the difference counts.
TEST(Nic, ContinuedReadingsCountTheDifference) {
  NicFixture f;
  f.guard = true;
  EXPECT_FALSE(f.nic.HasReadings());
  f.nic.SetOldValues(5000, 7000);
  EXPECT_TRUE(f.nic.HasReadings());
  f.nic.SetNewValue_Sent(5500);
  f.nic.SetNewValue_Received(7100);
  EXPECT_EQ(f.nic.GetTotal_Sent(), 500);
  EXPECT_EQ(f.nic.GetTotal_Received(), 100);
}

// An interface that leaves the table and comes back: the same counters count
// what is new; reset counters count from 0. Rates are 0 while it is gone.
TEST(Nic, VanishedInterfaceKeepsItsReadings) {
  NicFixture f;
  f.nic.SetNewValue_Received(1000);
  f.nic.SetNewValue_Received(1600);
  f.nic.SetVanished();
  EXPECT_EQ(f.nic.GetRate_Received(), 0);
  f.nic.SetNewValue_Received(1800);  // back, same counter
  EXPECT_EQ(f.nic.GetTotal_Received(), 1800);
  f.nic.SetVanished();
  f.nic.SetNewValue_Received(300);  // re-created: counter started again
  EXPECT_EQ(f.nic.GetTotal_Received(), 2100);
}

TEST(Nic, TotalsSaturateInsteadOfWrapping) {
  NicFixture f;
  f.nic.SetTotal_Received(18446744073709551615.0L - 10);
  f.nic.SetNewValue_Received(0);
  f.nic.SetNewValue_Received(1000);
  EXPECT_EQ(f.nic.GetTotal_Received(), 18446744073709551615.0L);
}

TEST(Nic, SetTotalReplacesAndSanitises) {
  NicFixture f;
  struct {
    long double in;
    long double out;
  } cases[] = {{12345, 12345},
               {0, 0},
               {-5, 0},
               {std::numeric_limits<long double>::quiet_NaN(), 0},
               {std::numeric_limits<long double>::infinity(), 18446744073709551615.0L},
               {-std::numeric_limits<long double>::infinity(), 0},
               {10.5, 10},  // half to even
               {11.5, 12}};
  for (const auto& c : cases) {
    f.nic.SetTotal_Sent(c.in);
    f.nic.SetTotal_Received(c.in);
    EXPECT_EQ(f.nic.GetTotal_Sent(), c.out) << static_cast<double>(c.in);
    EXPECT_EQ(f.nic.GetTotal_Received(), c.out) << static_cast<double>(c.in);
  }
  f.nic.SetTotal_Sent(100);
  f.nic.SetNewValue_Sent(50);
  EXPECT_EQ(f.nic.GetTotal_Sent(), 150);  // readings add to a restored total
}

TEST(Nic, IndexSetterKeepsTableName) {
  NicFixture f;
  const std::pair<QString, QString> cases[] = {{QStringLiteral("00010003"), QStringLiteral("0003")},
                                               {QStringLiteral("dfu"), QStringLiteral("dfu")},
                                               {QStringLiteral("abcd"), QStringLiteral("abcd")},
                                               {QStringLiteral("0000abcd"), QStringLiteral("abcd")},
                                               {QString(), QString()}};
  for (const auto& [in, out] : cases) {
    f.nic.SetIndex(in);
    EXPECT_EQ(f.nic.GetIndex(), out) << in.toStdString();
  }
}

TEST(Nic, StatusAndDbCache) {
  NicFixture f;
  EXPECT_EQ(f.nic.SetStatus(5), 5);
  EXPECT_EQ(f.nic.GetStatus(), 5);
  f.nic.DaySentDb = 10;
  f.nic.MonthSentDb = 20;
  f.nic.ResetDbCache();
  EXPECT_EQ(f.nic.DaySentDb, -1);
  EXPECT_EQ(f.nic.MonthSentDb, -1);
}

// Readers on other threads see whole totals that only ever grow while one writer feeds.
TEST(Nic, ConcurrentReadersSeeMonotonicWholeTotals) {
  NicFixture f;
  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      long double previous = 0;
      while (!done.load()) {
        const long double total = f.nic.GetTotal_Received();
        if (total < previous || total != std::floor(total)) bad = true;
        previous = total;
      }
    });
  }
  std::uint64_t counter = 0;
  for (int i = 0; i < 20000; ++i) {
    counter += 1500;
    f.nic.SetNewValue_Received(counter);
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(f.nic.GetTotal_Received(), static_cast<long double>(counter));
}

}  // namespace
