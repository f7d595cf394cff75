// When a poll dumps every socket and when it looks up the known ones only.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>

#include "support/QtPrinters.h"
#include "traffic/apps/AppTraffic.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Sockets by cookie as the kernel would have them, the kernel's socket count,
// waiting destroy notices; and what was asked of it.
class FakeSockDiag : public SockDiagSource {
 public:
  std::map<std::uint64_t, SockReading> sockets;
  std::optional<std::uint64_t> inUse = 0;
  std::vector<SockReading> notices;
  bool lookupsFail = false;
  int dumps = 0, lookups = 0;

  bool Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
            QString&) override {
    if (family == AF_INET) ++dumps;
    for (const auto& [cookie, r] : sockets)
      if (r.family == family) out(r);
    return true;
  }
  bool Lookup(std::span<const SockId> ids, const std::function<void(const SockReading&)>& out,
              QString& error) override {
    if (ids.empty()) return true;
    ++lookups;
    if (lookupsFail) {
      error = u"recv: timed out"_s;
      return false;
    }
    for (const SockId& id : ids) {
      const auto it = sockets.find(id.cookie);
      if (it != sockets.end()) out(it->second);
    }
    return true;
  }
  std::optional<std::uint64_t> SocketsInUse() override { return inUse; }
  int DestroyFd() const override { return -1; }
  bool ReadDestroyed(const std::function<void(const SockReading&)>& out) override {
    for (const SockReading& r : notices) out(r);
    notices.clear();
    return true;
  }

  void Open(std::uint64_t cookie, std::uint64_t acked) {
    SockReading r;
    r.cookie = cookie;
    r.family = AF_INET;
    r.hasInfo = true;
    r.bytesAcked = acked;
    sockets[cookie] = r;
    inUse = *inUse + 1;
  }
  void Send(std::uint64_t cookie, std::uint64_t bytes) { sockets[cookie].bytesAcked += bytes; }
  void Close(std::uint64_t cookie) {
    notices.push_back(sockets[cookie]);
    sockets.erase(cookie);
    inUse = *inUse - 1;
  }
};

class PollReadingsTest : public ::testing::Test {
 protected:
  FakeSockDiag kernel;
  AppCollector collector{[](const SockReading&) { return AppInfo{u"a"_s, u"A"_s, QString()}; }};
  PollReadings readings{kernel, collector};

  // One poll as the collector's thread makes it; true when it dumped.
  bool Poll() {
    readings.ReadDestroyed();
    const bool dumped = readings.Read().has_value();
    readings.ReadDestroyed();
    return dumped;
  }
  std::uint64_t SentPayload() {
    std::uint64_t sent = 0;
    for (const AppDelta& d : collector.Take()) sent += d.amount.sent;
    return sent;
  }
};

TEST_F(PollReadingsTest, KnownSocketsAreLookedUpUntilTheSocketsChange) {
  kernel.Open(1, 100);
  EXPECT_TRUE(Poll());  // the baseline
  kernel.Send(1, 1000);
  EXPECT_FALSE(Poll());
  EXPECT_EQ(kernel.lookups, 1);
  EXPECT_EQ(SentPayload(), WireBytes(AF_INET, 1000, 0));

  // A new socket changes the kernel's count: a dump finds it, counted whole.
  kernel.Open(2, 500);
  EXPECT_TRUE(Poll());
  EXPECT_EQ(SentPayload(), WireBytes(AF_INET, 500, 0));
  EXPECT_FALSE(Poll());

  // One goes and another comes between two polls: the count is the same, the
  // notice makes the next poll dump.
  kernel.Close(1);
  kernel.Open(3, 700);
  EXPECT_TRUE(Poll());
  EXPECT_EQ(collector.Sockets(), 2u);
  EXPECT_EQ(SentPayload(), WireBytes(AF_INET, 700, 0));
}

TEST_F(PollReadingsTest, WithoutTheKernelsCountOrLookupsEveryPollDumps) {
  const struct {
    const char* name;
    std::function<void(FakeSockDiag&)> setup;
  } cases[] = {
      {"no count", [](FakeSockDiag& k) { k.inUse = std::nullopt; }},
      {"lookups fail", [](FakeSockDiag& k) { k.lookupsFail = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSockDiag fake;
    AppCollector counted{[](const SockReading&) { return AppInfo{u"a"_s, u"A"_s, QString()}; }};
    PollReadings polls(fake, counted);
    fake.Open(1, 100);
    c.setup(fake);
    int dumps = 0;
    for (int i = 0; i < 4; ++i) {
      fake.Send(1, 10);
      if (polls.Read()) ++dumps;
    }
    polls.Read();
    // A failed lookup is made good by the next poll's dump: nothing is lost.
    EXPECT_GE(dumps, 2);
    std::uint64_t sent = 0;
    for (const AppDelta& d : counted.Take()) sent += d.amount.sent;
    EXPECT_EQ(sent, WireBytes(AF_INET, 30, 0));
  }
}

TEST_F(PollReadingsTest, ManySocketsAreDumpedSinceThatCostsLess) {
  for (std::uint64_t cookie = 1; cookie <= 501; ++cookie) kernel.Open(cookie, 0);
  EXPECT_TRUE(Poll());
  EXPECT_TRUE(Poll());
  EXPECT_EQ(kernel.lookups, 0);
  kernel.Close(501);
  EXPECT_TRUE(Poll());   // the notice
  EXPECT_FALSE(Poll());  // 500 sockets: looked up
  EXPECT_EQ(kernel.lookups, 1);
}

TEST_F(PollReadingsTest, ASocketGoneBetweenTwoLookupsCountsItsLastBytesOnce) {
  kernel.Open(1, 0);
  Poll();
  kernel.Send(1, 300);
  EXPECT_FALSE(Poll());
  kernel.Send(1, 200);
  kernel.Close(1);  // its notice holds the final counters
  Poll();
  EXPECT_EQ(SentPayload(), WireBytes(AF_INET, 500, 0));
  EXPECT_EQ(collector.Sockets(), 0u);
}

// A socket reset by its peer leaves the kernel's table while its owner still
// holds it: no notice yet, and the kernel's count went down by one. A socket
// that came meanwhile brings the count back to what it was; the lookup that
// misses the reset one makes the next poll walk the table and find it.
TEST_F(PollReadingsTest, AKnownSocketMissingWithoutANoticeMakesTheNextPollDump) {
  kernel.Open(1, 100);
  kernel.Open(2, 100);
  EXPECT_TRUE(Poll());
  kernel.sockets.erase(1);
  kernel.inUse = *kernel.inUse - 1;
  kernel.Open(3, 800);
  EXPECT_FALSE(Poll());
  EXPECT_TRUE(Poll());
  EXPECT_EQ(SentPayload(), WireBytes(AF_INET, 800, 0));
  EXPECT_FALSE(Poll());  // then lookups again
}

// With few known sockets and no walk due, a poll looks them up itself: the
// bytes are counted when Poll returns, without the collector's thread. A
// poll that must walk the table leaves it to the thread.
TEST(AppTrafficTest, FewKnownSocketsAreLookedUpByThePollItself) {
  auto owned = std::make_unique<FakeSockDiag>();
  FakeSockDiag& kernel = *owned;
  kernel.Open(1, 100);
  AppTraffic traffic(std::move(owned),
                     std::make_unique<AppDirectory>(QString(), QStringList(), u"en"_s),
                     u"Unknown"_s);
  traffic.Start();
  ASSERT_TRUE(traffic.Flush(60000));  // the baseline, on the thread
  const auto sentTaken = [&] {
    std::uint64_t sent = 0;
    for (const AppDelta& d : traffic.Take()) sent += d.amount.sent;
    return sent;
  };
  sentTaken();
  const int dumps = kernel.dumps;

  kernel.Send(1, 1000);
  traffic.Poll();
  EXPECT_EQ(sentTaken(), WireBytes(AF_INET, 1000, 0));
  EXPECT_EQ(kernel.dumps, dumps);

  kernel.Open(2, 500);
  traffic.Poll();  // the count changed: the thread walks the table
  ASSERT_TRUE(traffic.Flush(60000));
  EXPECT_GT(kernel.dumps, dumps);
  EXPECT_EQ(sentTaken(), WireBytes(AF_INET, 500, 0));
}

}  // namespace
