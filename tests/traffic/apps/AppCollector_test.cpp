#include "traffic/apps/AppCollector.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>

#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

SockReading Sock(std::uint64_t cookie, std::uint64_t cgroup, std::uint64_t acked,
                 std::uint64_t received, std::uint32_t segsOut, std::uint32_t segsIn) {
  SockReading r;
  r.cookie = cookie;
  r.family = AF_INET;
  r.hasCgroup = true;
  r.cgroupId = cgroup;
  r.hasInfo = true;
  r.bytesAcked = acked;
  r.bytesReceived = received;
  r.segsOut = segsOut;
  r.segsIn = segsIn;
  return r;
}

// Applications named after their cgroup id: 1 is "a", 2 is "b".
class CollectorTest : public ::testing::Test {
 protected:
  AppCollector collector{[](const SockReading& r) {
    const QString id = r.cgroupId == 1 ? u"a"_s : u"b"_s;
    return AppInfo{id, id.toUpper(), QString()};
  }};

  void Dump(std::initializer_list<SockReading> readings) {
    collector.BeginDump();
    for (const SockReading& r : readings) collector.DumpReading(r);
    collector.EndDump(true);
  }
  std::map<QString, AppAmount> Take() {
    std::map<QString, AppAmount> out;
    for (const AppDelta& d : collector.Take()) out[d.app.id] += d.amount;
    return out;
  }
  static AppAmount Wire(std::uint64_t received, std::uint32_t segsIn, std::uint64_t sent,
                        std::uint32_t segsOut) {
    return {WireBytes(AF_INET, received, segsIn), WireBytes(AF_INET, sent, segsOut)};
  }
};

TEST_F(CollectorTest, FirstDumpIsTheBaselineThenDeltasCount) {
  Dump({Sock(10, 1, 1000, 500, 10, 5)});
  EXPECT_TRUE(Take().empty());  // what it carried before the program counted
  Dump({Sock(10, 1, 3000, 800, 14, 8)});
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(300, 3, 2000, 4)}}));
  Dump({Sock(10, 1, 3000, 800, 14, 8)});
  EXPECT_TRUE(Take().empty());  // no movement, nothing counted
}

TEST_F(CollectorTest, SocketsBornAfterTheBaselineCountWhole) {
  Dump({});
  Dump({Sock(11, 2, 700, 70, 3, 2)});
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"b"_s, Wire(70, 2, 700, 3)}}));
}

TEST_F(CollectorTest, DestroyNoticeGivesTheRestUnderTheDumpedApplication) {
  Dump({Sock(10, 1, 1000, 500, 10, 5)});
  SockReading last = Sock(10, 0, 1600, 900, 15, 9);
  last.hasCgroup = false;  // as the notices come
  collector.Destroyed(last);
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(400, 4, 600, 5)}}));
  EXPECT_EQ(collector.Sockets(), 0u);
  // A second notice of it (never sent, but harmless) would count it whole
  // as unknown: no double count under "a".
}

TEST_F(CollectorTest, ShortConnectionsBetweenTwoDumpsCountAsUnknown) {
  Dump({});
  for (std::uint64_t cookie = 100; cookie < 300; ++cookie) {
    SockReading r = Sock(cookie, 0, 100, 200, 3, 4);
    r.hasCgroup = false;
    collector.Destroyed(r);
  }
  const auto taken = Take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.begin()->first, u"unknown"_s);
  EXPECT_EQ(taken.begin()->second, (AppAmount{200 * WireBytes(AF_INET, 200, 4), 200 * WireBytes(AF_INET, 100, 3)}));
}

TEST_F(CollectorTest, LoopbackAndReadingsWithoutInfoAreNotCounted) {
  Dump({});
  SockReading loop = Sock(20, 1, 5000, 5000, 5, 5);
  loop.local = true;
  SockReading noInfo = Sock(21, 1, 0, 0, 0, 0);
  noInfo.hasInfo = false;
  Dump({loop, noInfo});
  collector.Destroyed(loop);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(collector.Sockets(), 0u);
}

TEST_F(CollectorTest, SocketMissingFromTwoDumpsIsNoLongerLookedUp) {
  Dump({Sock(10, 1, 1, 1, 1, 1), Sock(11, 2, 1, 1, 1, 1)});
  Dump({Sock(11, 2, 1, 1, 1, 1)});
  EXPECT_EQ(collector.Sockets(), 2u);  // one dump of grace for a late notice
  Dump({Sock(11, 2, 1, 1, 1, 1)});
  EXPECT_EQ(collector.Sockets(), 1u);
  EXPECT_EQ(collector.Waiting(), 1u);
  // An incomplete dump proves nothing about missing sockets.
  collector.BeginDump();
  collector.EndDump(false);
  collector.BeginDump();
  collector.EndDump(false);
  EXPECT_EQ(collector.Sockets(), 1u);
}

// A socket reset by its peer leaves the kernel's table at once; its notice
// comes only when its owner closes it, many dumps later. It counts what moved
// since the last reading, under its own application, not its whole life again
// as unknown. One that comes back to the table (connect() again) goes on from
// its kept counters.
TEST_F(CollectorTest, LateNoticeOfAResetSocketCountsOnlyTheRest) {
  Dump({Sock(10, 1, 1000, 500, 10, 5), Sock(11, 2, 100, 100, 1, 1)});
  Dump({Sock(10, 1, 4000, 700, 20, 9), Sock(11, 2, 100, 100, 1, 1)});
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(200, 4, 3000, 10)}}));
  for (int i = 0; i < 10; ++i) Dump({});
  EXPECT_EQ(collector.Sockets(), 0u);
  EXPECT_TRUE(Take().empty());

  SockReading last = Sock(10, 0, 4000, 760, 21, 10);
  last.hasCgroup = false;
  collector.Destroyed(last);
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(60, 1, 0, 1)}}));
  EXPECT_EQ(collector.Waiting(), 1u);

  Dump({Sock(11, 2, 150, 100, 2, 1)});
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"b"_s, Wire(0, 0, 50, 1)}}));
  EXPECT_EQ(collector.Waiting(), 0u);
  EXPECT_EQ(collector.Sockets(), 1u);
}

// Notices the kernel dropped leave sockets waiting forever; their number is
// bounded, the longest waiting go first.
TEST_F(CollectorTest, WaitingSocketsAreBounded) {
  const std::uint64_t many = AppCollector::kWaitingAtMost + 10;
  collector.BeginDump();
  for (std::uint64_t c = 0; c < many; ++c) collector.DumpReading(Sock(c + 1, 1, 1, 1, 1, 1));
  collector.EndDump(true);
  Dump({});
  Dump({});
  EXPECT_LE(collector.Waiting(), AppCollector::kWaitingAtMost);
  EXPECT_GT(collector.Waiting(), 0u);
  Dump({Sock(1'000'000, 2, 1, 1, 1, 1)});
  for (int i = 0; i < 3; ++i) Dump({});
  EXPECT_LE(collector.Waiting(), AppCollector::kWaitingAtMost);
}

TEST_F(CollectorTest, NoticeReadingLowerThanTheLastDumpAddsNothing) {
  Dump({Sock(10, 1, 20001, 5000, 20, 10)});
  SockReading last = Sock(10, 0, 20000, 5000, 21, 10);
  last.hasCgroup = false;
  collector.Destroyed(last);
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(0, 0, 0, 1)}}));
}

TEST_F(CollectorTest, WrappedSegmentCounters) {
  Dump({Sock(10, 1, 1000, 1000, 0xFFFFFFF0u, 0xFFFFFFFFu)});
  Dump({Sock(10, 1, 1100, 1000, 0x10u, 0x1u)});  // 0x20 and 2 segments later
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(0, 2, 100, 0x20)}}));
}

TEST_F(CollectorTest, IncompleteFirstDumpIsNoBaseline) {
  collector.BeginDump();
  collector.DumpReading(Sock(10, 1, 1000, 1000, 10, 10));
  collector.EndDump(false);
  EXPECT_FALSE(collector.HasBaseline());
  Dump({Sock(10, 1, 1500, 1000, 11, 10), Sock(12, 2, 50, 0, 1, 0)});
  // Sockets first met before the baseline are still not counted whole.
  EXPECT_EQ(Take(), (std::map<QString, AppAmount>{{u"a"_s, Wire(0, 0, 500, 1)}}));
}

}  // namespace
