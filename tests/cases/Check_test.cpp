/*
 * Tests TActionItem::Check, which evaluates a case's conditions against a figure source at a given
 * time of day. Each condition has an interface, a kind, a value and a run length, and keeps its
 * own TrueCount between calls. Check is called once per simulated tick, so the counts carry over.
 * A case holds only when every condition is met, and an optional daily window from
 * SetTimeFrom/SetTimeTo restricts when it can be met. The last test checks that GraphAverageSource
 * reports a missing graph average as unknown instead of 0.
 */
#include <gtest/gtest.h>

#include <QTime>

#include "cases/CaseFigures.h"
#include "cases/CaseTestSupport.h"
#include "cases/TActionItem.h"

using namespace Qt::StringLiterals;

namespace {

const QTime kNoon(12, 0);

// Builds a case holding just the given condition, which is enough for most checks here.
TActionItem OneCondition(TCondition condition) {
  TActionItem item;
  item.AddCondition(condition);
  return item;
}

// Kind, the figure it reads, a figure that holds and one that does not (Value 1000).
struct KindCase {
  int caseId;
  CaseFigure figure;
  double holds;
  double fails;
};

class CheckKindTest : public testing::TestWithParam<KindCase> {};

// After a holding value the run is 1. A failing value drops it to 0, and so does an unknown value
// even right after a holding tick. So a missing figure behaves like a failed test, never like a
// match.
TEST_P(CheckKindTest, TestsItsFigure) {
  const KindCase& k = GetParam();
  ScriptedFigures figures;
  TActionItem item = OneCondition({1, k.caseId, 1000, 1, 0});
  figures.Set(1, k.figure, k.holds);
  EXPECT_TRUE(item.Check(figures, kNoon));
  EXPECT_EQ(item.GetCond(0).TrueCount, 1);
  figures.Set(1, k.figure, k.fails);
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_EQ(item.GetCond(0).TrueCount, 0);
  // An unknown figure (no graph values, unreadable database) does not hold.
  figures.Set(1, k.figure, k.holds);
  EXPECT_TRUE(item.Check(figures, kNoon));
  figures.Set(1, k.figure, std::nullopt);
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_EQ(item.GetCond(0).TrueCount, 0);
}

// Each row is one kind with a value that holds and one that fails against Value 1000, mostly right
// at the boundary. For example, kind 3 holds at 999 and fails at exactly 1000, while kind 4 holds
// at 1000 and fails at 1001. Kind 2 is listed twice so that a negative status also holds.
INSTANTIATE_TEST_SUITE_P(Kinds, CheckKindTest,
                         testing::Values(KindCase{0, CaseFigure::Status, 2, 0},
                                         KindCase{1, CaseFigure::Status, 1, 2},
                                         KindCase{2, CaseFigure::Status, 3, 0},
                                         KindCase{2, CaseFigure::Status, -1, 0},
                                         KindCase{3, CaseFigure::RateReceived, 999, 1000},
                                         KindCase{4, CaseFigure::RateReceived, 1000, 1001},
                                         KindCase{5, CaseFigure::AverageReceived, 10, 1000},
                                         KindCase{6, CaseFigure::AverageReceived, 1000, 0},
                                         KindCase{7, CaseFigure::RateSent, 0, 5000},
                                         KindCase{8, CaseFigure::RateSent, 1000, 999.5},
                                         KindCase{9, CaseFigure::AverageSent, 999.99, 1000},
                                         KindCase{10, CaseFigure::AverageSent, 1000, 1000.01},
                                         KindCase{11, CaseFigure::DayReceived, 1000, 999},
                                         KindCase{12, CaseFigure::DaySent, 5e12, 0},
                                         KindCase{13, CaseFigure::DayTotal, 1000, 10},
                                         KindCase{14, CaseFigure::MonthReceived, 1001, 999},
                                         KindCase{15, CaseFigure::MonthSent, 1000, 1},
                                         KindCase{16, CaseFigure::MonthTotal, 2000, 0}));

// With a run length of 3, the third consecutive holding tick is the first to return true, and each
// further holding tick returns true again. A single failing tick sets the run back to zero, so
// three more holding ticks are needed.
TEST(CheckTest, ARunOfNumTrueTicksIsNeededAndThenHoldsOnEveryTick) {
  ScriptedFigures figures;
  TActionItem item = OneCondition({0, 3, 1000, 3, 0});
  figures.Set(0, CaseFigure::RateReceived, 10);
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_TRUE(item.Check(figures, kNoon));
  EXPECT_TRUE(item.Check(figures, kNoon));  // fires again while it holds
  figures.Set(0, CaseFigure::RateReceived, 5000);
  EXPECT_FALSE(item.Check(figures, kNoon));  // the run starts again
  figures.Set(0, CaseFigure::RateReceived, 10);
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_FALSE(item.Check(figures, kNoon));
  EXPECT_TRUE(item.Check(figures, kNoon));
}

// A run length of 0 or below makes the condition met regardless of the figure; 5000 fails kind 3
// against 1000 here.
TEST(CheckTest, NumTrueZeroOrNegativeIsMetEvenWhenTheTestFails) {
  ScriptedFigures figures;
  figures.Set(0, CaseFigure::RateReceived, 5000);
  for (int numTrue : {0, -1}) {
    TActionItem item = OneCondition({0, 3, 1000, numTrue, 0});
    EXPECT_TRUE(item.Check(figures, kNoon)) << numTrue;
  }
}

// For kinds 17 and -1 no figure is tested, and the starting run of 1 is neither raised nor reset.
// Once the run is set to its length of 2, Check returns true, so only the run decides.
TEST(CheckTest, KindsOutsideTheTableLeaveTheRunAlone) {
  ScriptedFigures figures;
  for (int kind : {17, -1}) {
    TActionItem item = OneCondition({0, kind, 0, 2, 1});
    EXPECT_FALSE(item.Check(figures, kNoon));
    EXPECT_EQ(item.GetCond(0).TrueCount, 1) << kind;
    item.v_Conditions[0].TrueCount = 2;
    EXPECT_TRUE(item.Check(figures, kNoon));
  }
}

// Interface 2 is one past the end of a two-interface list, and -1 is below it. Interface 5 fails
// even with a figure set. Zero reads prove the interface is checked before any figure is fetched.
TEST(CheckTest, NoInterfaceOrOneBeyondTheListIsNeverMet) {
  ScriptedFigures figures(2);
  figures.Set(5, CaseFigure::Status, 2);
  for (int nic : {-1, 2, 5}) {
    TActionItem item = OneCondition({nic, 0, 0, 0, 0});  // NumTrue 0 would otherwise hold
    EXPECT_FALSE(item.Check(figures, kNoon)) << nic;
  }
  EXPECT_EQ(figures.reads, 0);
}

// The first condition's run still rises to 1 while the second fails, so no condition is skipped
// once another fails.
TEST(CheckTest, EveryConditionMustBeMetAndACaseWithoutConditionsNever) {
  ScriptedFigures figures;
  TActionItem none;
  EXPECT_FALSE(none.Check(figures, kNoon));
  TActionItem both;
  both.AddCondition({0, 0, 0, 1, 0});
  both.AddCondition({1, 7, 100, 1, 0});
  figures.Set(0, CaseFigure::Status, 2);
  figures.Set(1, CaseFigure::RateSent, 500);
  EXPECT_FALSE(both.Check(figures, kNoon));
  EXPECT_EQ(both.GetCond(0).TrueCount, 1);  // every condition is evaluated
  figures.Set(1, CaseFigure::RateSent, 50);
  EXPECT_TRUE(both.Check(figures, kNoon));
}

struct WindowCase {
  QTime from, to, now;
  bool inside;
};

class TimeWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(TimeWindowTest, HoldsOnlyInsideTheWindow) {
  const WindowCase& w = GetParam();
  ScriptedFigures figures;
  TActionItem item = OneCondition({0, 0, 0, 0, 0});
  item.SetTimeRestriction(true);
  // Whole days in front of the time of day do not count.
  item.SetTimeFrom(45000 + w.from.msecsSinceStartOfDay() / 86400000.0);
  item.SetTimeTo(3 + w.to.msecsSinceStartOfDay() / 86400000.0);
  EXPECT_EQ(item.Check(figures, w.now), w.inside)
      << w.from.toString().toStdString() << "-" << w.to.toString().toStdString() << " at "
      << w.now.toString().toStdString();
}

// Both ends are inclusive, a window with from later than to wraps past midnight, and equal ends
// hold all day. For example, 21:00 to 3:00 holds at 1:15 and at 3:00 but not at 3:00:01.
INSTANTIATE_TEST_SUITE_P(
    Windows, TimeWindowTest,
    testing::Values(WindowCase{QTime(21, 0), QTime(3, 0), QTime(22, 30), true},
                    WindowCase{QTime(21, 0), QTime(3, 0), QTime(1, 15), true},
                    WindowCase{QTime(21, 0), QTime(3, 0), QTime(12, 0), false},
                    WindowCase{QTime(21, 0), QTime(3, 0), QTime(21, 0), true},
                    WindowCase{QTime(21, 0), QTime(3, 0), QTime(3, 0), true},
                    WindowCase{QTime(21, 0), QTime(3, 0), QTime(3, 0, 1), false},
                    WindowCase{QTime(8, 0), QTime(8, 0), QTime(20, 0), true},
                    WindowCase{QTime(8, 0), QTime(17, 0), QTime(7, 59, 59), false},
                    WindowCase{QTime(8, 0), QTime(17, 0), QTime(17, 0), true},
                    WindowCase{QTime(8, 0), QTime(17, 0), QTime(17, 0, 1), false}));

// Ticks at 16:58 and 16:59 build the run to 2. At 18:00 the window blocks the result but keeps
// TrueCount at 2, so the next holding tick, at 8:00, completes the run of 3 and returns true.
TEST(CheckTest, OutsideTheWindowTheRunsWaitAndContinueInside) {
  ScriptedFigures figures;
  figures.Set(0, CaseFigure::RateReceived, 10);
  TActionItem item = OneCondition({0, 3, 1000, 3, 0});
  item.SetTimeRestriction(true);
  item.SetTimeFrom(8 / 24.0);
  item.SetTimeTo(17 / 24.0);
  EXPECT_FALSE(item.Check(figures, QTime(16, 58)));
  EXPECT_FALSE(item.Check(figures, QTime(16, 59)));
  EXPECT_FALSE(item.Check(figures, QTime(18, 0)));
  EXPECT_EQ(item.GetCond(0).TrueCount, 2);
  EXPECT_TRUE(item.Check(figures, QTime(8, 0)));
}

}  // namespace

namespace {

// Graph windows as case evaluation sees them: window 0 has a red average.
class TwoGraphs final : public GraphAverages {
 public:
  // Returns 0.0 when nothing is found. The test below passes only if the source uses
  // FindAverageValueByColor, because this zero default would make the expected nullopt fail.
  double GetAverageValueByColor(std::size_t index, std::uint32_t color) const override {
    return FindAverageValueByColor(index, color).value_or(0.0);
  }
  std::optional<double> FindAverageValueByColor(std::size_t index,
                                                std::uint32_t color) const override {
    // Only window 0 with colour 0x0000FF has points; every other index or colour is unknown.
    if (index == 0 && color == 0x0000FF) return 42.0;
    return std::nullopt;
  }
};

// No window, a bad index and a colour with nothing drawn are all unknown,
// never 0: "nothing drawn yet" must not pass for "no traffic".
TEST(GraphAverageSource, UnknownUnlessTheWindowHasPointsOfTheColour) {
  // The source reports a value only for window 0 with that colour. A different colour, another
  // index, or -1 all give nullopt.
  const TwoGraphs graphs;
  const GraphAverageSource source(graphs);
  EXPECT_EQ(source.GetAverageValueByColor(0, 0x0000FF), 42.0);
  EXPECT_EQ(source.GetAverageValueByColor(0, 0xFF0000), std::nullopt);
  EXPECT_EQ(source.GetAverageValueByColor(1, 0x0000FF), std::nullopt);
  EXPECT_EQ(source.GetAverageValueByColor(-1, 0x0000FF), std::nullopt);
}

}  // namespace
