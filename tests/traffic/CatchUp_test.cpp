/*
 * Drives DecideCatchUp, which chooses at startup how much of an interface's current counter
 * reading to count, based on the remembered ledger row, and bounds that amount by what the link
 * could have carried. Input() expands a compact case of boot, link identity and date into a
 * CatchUpInput. Its reading is 8000 received and 2500 sent against a remembered 1000/500, so
 * SinceLastReading yields 7000/2000, WholeReading 8000/2500 and Baseline 0/0. The decision table
 * covers which kind is chosen, and the guard table and edge tests cover capping by speed, seconds
 * since the reading and uptime.
 */
#include "traffic/CatchUp.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

using namespace Qt::Literals::StringLiterals;

// Boot says whether the current boot identity matches the ledger's, differs from it, or is unknown
// (empty).
enum class Boot { Same, Other, Unknown };
// Link says how the remembered row differs from the current link: by ifIndex, by MAC, by both, or
// not at all. FirstEver has a ledger but no row for this link, and NoLedger has no ledger at all.
enum class Link { Same, NewIndex, NewIndexOtherMac, OtherMac, FirstEver, NoLedger };
enum class When { SameDay, LaterDay };

// The remembered reading is taken one minute before midnight, so adding 90 seconds crosses into
// the next day while 30 seconds does not.
const QDateTime kReadAt(QDate(2026, 12, 12), QTime(23, 59), Qt::UTC);

struct DecisionCase {
  const char* name;
  Boot boot;
  Link link;
  When when;
  bool guard;
  CatchUpKind kind;
  std::uint64_t received, sent;
};

// Lets gtest print the case name when a parameterised case fails.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

// The ledger read the link at 1000 received / 500 sent; it now shows 8000 / 2500.
CatchUpInput Input(const DecisionCase& c) {
  CatchUpInput in;
  // An unknown boot is an empty id; otherwise the current boot is boot-b, and the ledger shares it
  // only for Boot::Same.
  in.bootId = c.boot == Boot::Unknown ? QString() : u"boot-b"_s;
  in.ledgerExists = c.link != Link::NoLedger;
  in.ledgerBootId = c.boot == Boot::Same ? u"boot-b"_s : u"boot-a"_s;
  in.guard = c.guard;
  in.now = c.when == When::SameDay ? kReadAt.addSecs(30) : kReadAt.addSecs(90);
  in.secondsSinceBoot = 3600;
  // At 1e6 bytes per second the bound is far above these amounts, for example 3e7 over 30 seconds,
  // so no table case is capped.
  in.maxBytesPerSecond = 1e6;
  in.reading = {7, u"wg0"_s, u"02:00:00:00:00:07"_s, 8000, 2500};
  // Without a remembered row the input carries no memory at all.
  if (c.link == Link::FirstEver || c.link == Link::NoLedger) return in;
  LinkMemory m;
  m.bootId = in.ledgerBootId;
  m.ifIndex = 7;
  m.name = u"wg0"_s;
  m.mac = u"02:00:00:00:00:07"_s;
  m.hasReadings = true;
  m.lastReceived = 1000;
  m.lastSent = 500;
  m.readAt = kReadAt;
  // NewIndex variants move the remembered ifIndex to 5, OtherMac variants change the remembered
  // MAC, and NewIndexOtherMac does both.
  if (c.link == Link::NewIndex || c.link == Link::NewIndexOtherMac) m.ifIndex = 5;
  if (c.link == Link::OtherMac || c.link == Link::NewIndexOtherMac) m.mac = u"02:00:00:00:00:99"_s;
  in.memory = m;
  return in;
}

class CatchUpDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(CatchUpDecision, CountsWhatFlowedSinceTheLastReading) {
  const DecisionCase& c = GetParam();
  const CatchUp out = DecideCatchUp(Input(c));
  EXPECT_EQ(out.kind, c.kind);
  EXPECT_EQ(out.received, c.received);
  EXPECT_EQ(out.sent, c.sent);
  EXPECT_FALSE(out.capped);
}

constexpr auto B = CatchUpKind::Baseline;
constexpr auto D = CatchUpKind::SinceLastReading;
constexpr auto W = CatchUpKind::WholeReading;

// In the same boot, a matching ifIndex continues from the last reading even if the MAC differs,
// and a changed ifIndex counts the whole reading. After another boot the whole reading counts,
// except for a matching index with another MAC. With the guard on, that case, an unknown boot, no
// row in the same boot and no ledger give Baseline. With the guard off each of those becomes
// WholeReading, and no guard-off row yields Baseline.
INSTANTIATE_TEST_SUITE_P(
    Table, CatchUpDecision,
    ::testing::Values(
        // The same boot: the same link continues whatever the date.
        DecisionCase{"same boot, same link, same day", Boot::Same, Link::Same, When::SameDay, true,
                     D, 7000, 2000},
        DecisionCase{"same boot, same link, later day", Boot::Same, Link::Same, When::LaterDay,
                     true, D, 7000, 2000},
        DecisionCase{"same boot, same link, guard off", Boot::Same, Link::Same, When::LaterDay,
                     false, D, 7000, 2000},
        // Re-created while stopped: a new index, whatever its address now is.
        DecisionCase{"same boot, new index", Boot::Same, Link::NewIndex, When::LaterDay, true, W,
                     8000, 2500},
        DecisionCase{"same boot, new index and address", Boot::Same, Link::NewIndexOtherMac,
                     When::SameDay, true, W, 8000, 2500},
        DecisionCase{"same boot, new index, guard off", Boot::Same, Link::NewIndex, When::SameDay,
                     false, W, 8000, 2500},
        // The same index with another address is the same link.
        DecisionCase{"same boot, same index, other MAC", Boot::Same, Link::OtherMac, When::SameDay,
                     true, D, 7000, 2000},
        DecisionCase{"same boot, first ever", Boot::Same, Link::FirstEver, When::SameDay, true, B,
                     0, 0},
        DecisionCase{"same boot, first ever, guard off", Boot::Same, Link::FirstEver, When::SameDay,
                     false, W, 8000, 2500},
        // Another boot: counters started at boot.
        DecisionCase{"other boot, same link", Boot::Other, Link::Same, When::LaterDay, true, W,
                     8000, 2500},
        DecisionCase{"other boot, same link, same day", Boot::Other, Link::Same, When::SameDay,
                     true, W, 8000, 2500},
        DecisionCase{"other boot, new index", Boot::Other, Link::NewIndex, When::LaterDay, true, W,
                     8000, 2500},
        DecisionCase{"other boot, first ever", Boot::Other, Link::FirstEver, When::LaterDay, true,
                     W, 8000, 2500},
        DecisionCase{"other boot, other MAC (another machine's ledger)", Boot::Other,
                     Link::OtherMac, When::LaterDay, true, B, 0, 0},
        DecisionCase{"other boot, other MAC, guard off", Boot::Other, Link::OtherMac,
                     When::LaterDay, false, W, 8000, 2500},
        // Nothing known.
        DecisionCase{"unknown boot, same link", Boot::Unknown, Link::Same, When::SameDay, true, B,
                     0, 0},
        DecisionCase{"unknown boot, same link, guard off", Boot::Unknown, Link::Same,
                     When::LaterDay, false, W, 8000, 2500},
        DecisionCase{"no ledger at all", Boot::Other, Link::NoLedger, When::SameDay, true, B, 0, 0},
        DecisionCase{"no ledger at all, guard off", Boot::Other, Link::NoLedger, When::SameDay,
                     false, W, 8000, 2500}));

TEST(CatchUpDecisionEdges, ACounterThatWentDownCountsFromItsReset) {
  // Same boot and link, so SinceLastReading is expected; the amounts in this case are unused.
  DecisionCase c{"", Boot::Same, Link::Same, When::SameDay, true, D, 0, 0};
  CatchUpInput in = Input(c);
  in.reading.received = 300;  // below the remembered 1000
  // A received counter of 300 below the remembered 1000 is taken as reset, so all 300 count, while
  // sent still counts 2500 - 500 = 2000.
  const CatchUp out = DecideCatchUp(in);
  EXPECT_EQ(out.kind, CatchUpKind::SinceLastReading);
  EXPECT_EQ(out.received, 300u);
  EXPECT_EQ(out.sent, 2000u);
}

TEST(CatchUpDecisionEdges, ARowWithoutReadingsIsAsNeverRead) {
  for (const Boot boot : {Boot::Same, Boot::Other}) {
    DecisionCase c{"", boot, Link::Same, When::SameDay, true, D, 0, 0};
    CatchUpInput in = Input(c);
    // A remembered row without readings acts like no row: Baseline in the same boot, WholeReading
    // after another boot.
    in.memory->hasReadings = false;
    EXPECT_EQ(DecideCatchUp(in).kind,
              boot == Boot::Same ? CatchUpKind::Baseline : CatchUpKind::WholeReading);
  }
}

// One guard case: the same link after secondsSinceReading, with the given uptime and speed.
// Received grows by `received` beyond the remembered 1000, and expectReceived is the amount
// counted.
struct CapCase {
  const char* name;
  bool guard;
  std::int64_t secondsSinceReading;  // negative: the clock was set back
  std::optional<double> uptime;
  double speed;  // bytes per second; 0 = unknown
  std::uint64_t received;
  bool capped;
  std::uint64_t expectReceived;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CatchUpGuard : public ::testing::TestWithParam<CapCase> {};

// The same link after a while, 1000 bytes read before.
TEST_P(CatchUpGuard, BoundsTheAmountByWhatTheLinkCouldCarry) {
  const CapCase& c = GetParam();
  DecisionCase base{"", Boot::Same, Link::Same, When::SameDay, c.guard, D, 0, 0};
  CatchUpInput in = Input(base);
  // The bound is the speed times a span: the seconds since the reading, or the uptime when that is
  // shorter or when the clock went back.
  in.now = kReadAt.addSecs(c.secondsSinceReading);
  in.secondsSinceBoot = c.uptime;
  in.maxBytesPerSecond = c.speed;
  in.reading.received = 1000 + c.received;
  in.reading.sent = 500;  // nothing sent
  const CatchUp out = DecideCatchUp(in);
  EXPECT_EQ(out.capped, c.capped);
  EXPECT_EQ(out.received, c.expectReceived);
  EXPECT_EQ(out.sent, 0u);
  // When capped, boundBytes reports the bound itself, which here equals the capped amount.
  if (c.capped) {
    EXPECT_EQ(out.boundBytes, c.expectReceived);
  }
}

// Worked bounds: 10 s at 1000 B/s is 10000, so 10001 is cut to 10000. With the clock 600 s back,
// the 3 s uptime gives 3000, and a 2 s uptime beats 100 s since the reading, giving 2000. A speed
// of 0 is taken as 10 Gbit/s, 1.25e9 B/s, so 2 s give 2.5e9.
INSTANTIATE_TEST_SUITE_P(
    Table, CatchUpGuard,
    ::testing::Values(CapCase{"within the bound", true, 10, 3600.0, 1000, 10000, false, 10000},
                      CapCase{"above the bound", true, 10, 3600.0, 1000, 10001, true, 10000},
                      CapCase{"guard off never caps", false, 10, 3600.0, 1000, 10001, false, 10001},
                      CapCase{"clock set back: the uptime bounds", true, -600, 3.0, 1000, 3001,
                              true, 3000},
                      CapCase{"clock set back, uptime unknown: unbounded", true, -600, std::nullopt,
                              1000, 9'000'000, false, 9'000'000},
                      CapCase{"uptime shorter than the time since the reading", true, 100, 2.0,
                              1000, 5000, true, 2000},
                      CapCase{"unknown speed: 10 Gbit/s", true, 2, 3600.0, 0, 2'600'000'000, true,
                              2'500'000'000}));

TEST(CatchUpGuardEdges, NoReadingTimeFallsBackToTheUptime) {
  DecisionCase base{"", Boot::Same, Link::Same, When::SameDay, true, D, 0, 0};
  CatchUpInput in = Input(base);
  // Without a reading time only the uptime bounds: 3 s at 100 B/s caps both 7000 received and 2000
  // sent to 300.
  in.memory->readAt = QDateTime();
  in.secondsSinceBoot = 3;
  in.maxBytesPerSecond = 100;
  const CatchUp out = DecideCatchUp(in);
  EXPECT_TRUE(out.capped);
  EXPECT_EQ(out.received, 300u);
  EXPECT_EQ(out.sent, 300u);
}

TEST(CatchUpGuardEdges, NothingToBoundItWithLeavesItUncapped) {
  DecisionCase base{"", Boot::Same, Link::Same, When::SameDay, true, D, 0, 0};
  CatchUpInput in = Input(base);
  // With neither a reading time nor an uptime there is no span, so even 1 B/s imposes no cap.
  in.memory->readAt = QDateTime();
  in.secondsSinceBoot.reset();
  in.maxBytesPerSecond = 1;
  const CatchUp out = DecideCatchUp(in);
  EXPECT_FALSE(out.capped);
  EXPECT_EQ(out.received, 7000u);
}

TEST(CatchUpGuardEdges, AfterAnotherBootTheUptimeBoundsTheWholeCounter) {
  DecisionCase base{"", Boot::Other, Link::Same, When::LaterDay, true, W, 0, 0};
  CatchUpInput in = Input(base);
  // After another boot the thirty days since the reading play no part. The whole counter is
  // bounded by 5 s of uptime at 1000 B/s, which cuts 8000 received to 5000 and leaves 2500 sent
  // under the bound.
  in.now = kReadAt.addDays(30);
  in.secondsSinceBoot = 5;
  in.maxBytesPerSecond = 1000;
  const CatchUp out = DecideCatchUp(in);
  EXPECT_EQ(out.kind, CatchUpKind::WholeReading);
  EXPECT_TRUE(out.capped);
  EXPECT_EQ(out.received, 5000u);
  EXPECT_EQ(out.sent, 2500u);
}

}  // namespace
