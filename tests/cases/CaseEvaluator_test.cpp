#include "cases/CaseEvaluator.h"

#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "cases/CaseFakes.h"
#include "cases/CaseOptions.h"
#include "cases/CaseTestSupport.h"
#include "support/FakeTextSource.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageService.h"

using namespace Qt::StringLiterals;

namespace {

// Cases whose single condition holds while interface `nic` is non-operational.
class CaseEvaluatorTest : public testing::Test, public CaseFilesFixture {
 protected:
  CaseEvaluatorTest()
      : clock_(QDateTime(QDate(2026, 12, 13), QTime(12, 0))),
        texts_([](const QString& section, const QString& key) -> QString {
          return section + u"/"_s + key;
        }),
        cases_(Options(), nullptr, Locale()) {
    WriteIni("[CertainCases]\nNumberOfCases=0\n");
    cases_.LoadCases();
    CaseEvaluator::Services s;
    s.executor = &executor_;
    s.figures = &figures_;
    s.clock = &clock_;
    s.messages = &messages_;
    s.language = &texts_;
    evaluator_ = std::make_unique<CaseEvaluator>(cases_, s);
    evaluator_->SetActionItems({u"off"_s, u"logoff"_s, u"log"_s, u"balloon"_s, u"box"_s, u"beep"_s,
                                u"restart"_s, u"open"_s});
    evaluator_->markCase = [this](int index, bool held) { marks_.push_back({index, held}); };
    evaluator_->casesChanged = [this] { ++rebuilds_; };
  }

  TActionItem& AddCase(const QString& name, int nic, int actionId = -1, bool del = false) {
    auto item = std::make_unique<TActionItem>();
    item->SetName(name);
    item->AddCondition({nic, 0, 0, 1, 0});
    item->SetACTIONID(actionId);
    item->SetDelete(del);
    item->SetParameter(name + u".txt"_s);
    TActionItem& ref = *item;
    cases_.Actions()->Add(std::move(item));
    return ref;
  }
  void Hold(int nic, bool holds) { figures_.Set(nic, CaseFigure::Status, holds ? 2 : 0); }

  FixedClock clock_;
  FakeTextSource texts_;
  ScriptedFigures figures_{4};
  RecordingExecutor executor_;
  RecordingMessageService messages_;
  CaseOptions cases_;
  std::unique_ptr<CaseEvaluator> evaluator_;
  std::vector<std::pair<int, bool>> marks_;
  int rebuilds_ = 0;
};

struct VoteCase {
  int linkation;  // 0 OR, 1 AND
  bool first, second;
  bool globalRuns;
};

class VotingTest : public CaseEvaluatorTest, public testing::WithParamInterface<VoteCase> {};

TEST_P(VotingTest, TheGlobalActionFollowsTheVotes) {
  const VoteCase& v = GetParam();
  cases_.Settings().nicLinkation = v.linkation;
  cases_.Settings().action = 5;
  cases_.Settings().actionParameter = u"global"_s;
  AddCase(u"a"_s, 0);
  AddCase(u"b"_s, 1);
  Hold(0, v.first);
  Hold(1, v.second);
  evaluator_->Tick();
  if (v.globalRuns) {
    ASSERT_EQ(executor_.calls.size(), 1u);
    EXPECT_EQ(executor_.calls[0].code, 5);
    EXPECT_FALSE(executor_.calls[0].withFlag);
    EXPECT_EQ(executor_.calls[0].parameter, u"global"_s);
  } else {
    EXPECT_TRUE(executor_.calls.empty());
  }
  EXPECT_EQ(marks_, (std::vector<std::pair<int, bool>>{{0, v.first}, {1, v.second}}));
}

INSTANTIATE_TEST_SUITE_P(
    OrAnd, VotingTest,
    testing::Values(VoteCase{0, false, false, false}, VoteCase{0, true, false, true},
                    VoteCase{0, true, true, true}, VoteCase{1, true, false, false},
                    VoteCase{1, false, true, false}, VoteCase{1, true, true, true}));

TEST_F(CaseEvaluatorTest, AndWithoutVotingCasesNeverRunsTheGlobalAction) {
  cases_.Settings().nicLinkation = 1;
  AddCase(u"own"_s, 0, 5);
  Hold(0, true);
  evaluator_->Tick();
  EXPECT_EQ(executor_.Codes(), std::vector<int>{5});  // only the own action
}

TEST_F(CaseEvaluatorTest, OwnActionsRunWithTheirFlagParameterAndName) {
  TActionItem& item = AddCase(u"own"_s, 0, 3);
  Hold(0, true);
  evaluator_->Tick();
  evaluator_->Tick();
  ASSERT_EQ(executor_.calls.size(), 1u);
  EXPECT_TRUE(executor_.calls[0].withFlag);
  EXPECT_EQ(executor_.calls[0].parameter, u"own.txt"_s);
  EXPECT_EQ(executor_.calls[0].caseName, u"own"_s);
  EXPECT_EQ(item.GetCond(0).TrueCount, 2);  // an action resets no run
}

// A case acts when its conditions become met: held over several ticks it
// acts once, and again only after a tick on which they were not met. The
// global action follows the same rule for the votes, and names the voters.
TEST_F(CaseEvaluatorTest, ACaseFiresWhenItsConditionsBecomeMet) {
  cases_.Settings().action = kActionBalloon;
  AddCase(u"own"_s, 0, kActionBeep);
  AddCase(u"vote a"_s, 1);
  AddCase(u"vote b"_s, 2);
  struct Tick {
    bool own, voteA, voteB;
    std::vector<int> fired;
    QString voters;  // named by the global action
  };
  const Tick ticks[] = {
      {false, false, false, {}, {}},
      {true, true, false, {kActionBeep, kActionBalloon}, u"vote a"_s},  // become met
      {true, true, false, {}, {}},                                      // held
      {true, true, true, {}, {}},             // a second voter, still held
      {false, false, true, {}, {}},           // dropped; "vote b" still votes
      {false, false, false, {}, {}},          // the votes dropped too
      {true, true, true, {kActionBeep, kActionBalloon}, u"vote a, vote b"_s},  // held again
      {true, true, true, {}, {}},
  };
  int n = 0;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(n++);
    Hold(0, t.own);
    Hold(1, t.voteA);
    Hold(2, t.voteB);
    executor_.calls.clear();
    evaluator_->Tick();
    EXPECT_EQ(executor_.Codes(), t.fired);
    if (executor_.calls.size() == 2) {
      EXPECT_EQ(executor_.calls[0].caseName, u"own"_s);
      EXPECT_EQ(executor_.calls[1].caseName, t.voters);
    }
  }

  // Switching the evaluation on again starts afresh: what is met fires.
  evaluator_->SetIntervalItems({u"1"_s});
  evaluator_->SetEnabled(false);
  evaluator_->SetEnabled(true);
  executor_.calls.clear();
  evaluator_->Tick();
  EXPECT_EQ(executor_.Codes(), (std::vector<int>{kActionBeep, kActionBalloon}));
}

TEST_F(CaseEvaluatorTest, AFailedActionIsAnnouncedAndTheTickGoesOn) {
  AddCase(u"a"_s, 0, 7);
  AddCase(u"b"_s, 1, 5);
  Hold(0, true);
  Hold(1, true);
  executor_.answer = [](int code) { return code != 7; };
  evaluator_->Tick();
  EXPECT_EQ(executor_.Codes(), (std::vector<int>{7, 5}));
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Errors/Error50"_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
}

TEST_F(CaseEvaluatorTest, TheFailureNamesTheAction) {
  texts_ = FakeTextSource([](const QString&, const QString& key) {
    return key == u"Error50"_s ? u"Could not %CCACTION%."_s : key;
  });
  AddCase(u"a"_s, 0, 7);
  Hold(0, true);
  executor_.result = false;
  evaluator_->Tick();
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Could not open."_s);
}

TEST_F(CaseEvaluatorTest, PowerActionsEndTheTickWhetherOrNotTheySucceeded) {
  for (int code : {0, 1, 6}) {
    for (bool succeeds : {true, false}) {
      executor_.calls.clear();
      while (cases_.Actions()->Count() > 0) cases_.Actions()->Delete(0);
      cases_.Settings().action = 5;
      AddCase(u"vote"_s, 0);
      AddCase(u"power"_s, 1, code);
      AddCase(u"after"_s, 2, 3);
      Hold(0, true);
      Hold(1, true);
      Hold(2, true);
      executor_.result = succeeds;
      evaluator_->Tick();
      EXPECT_EQ(executor_.Codes(), std::vector<int>{code}) << code << succeeds;
    }
  }
}

TEST_F(CaseEvaluatorTest, ACaseIsDeletedAfterItsOwnActionAndTheNextOneWaits) {
  AddCase(u"first"_s, 0, 3, true);
  AddCase(u"second"_s, 1, 5);
  AddCase(u"third"_s, 2, 7);
  Hold(0, true);
  Hold(1, true);
  Hold(2, true);
  ASSERT_TRUE(cases_.Actions()->Save());
  evaluator_->Tick();
  EXPECT_EQ(executor_.Codes(), (std::vector<int>{3, 7}));  // "second" moved into place 0
  EXPECT_EQ(rebuilds_, 1);
  ASSERT_EQ(cases_.Actions()->Count(), 2);
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetName(), u"second"_s);
  EXPECT_EQ(IniReadString(u"CertainCases0"_s, u"Name"_s, QString(), Ini()), u"second"_s);
  executor_.calls.clear();
  evaluator_->Tick();
  // "second" meets its conditions for the first time; "third" is still met.
  EXPECT_EQ(executor_.Codes(), (std::vector<int>{5}));
}

TEST_F(CaseEvaluatorTest, NoDeletionAfterAFailedActionOrWhileItsBoxIsOpen) {
  AddCase(u"fails"_s, 0, 7, true);
  AddCase(u"showing"_s, 1, 4, true);
  Hold(0, true);
  Hold(1, true);
  executor_.answer = [](int code) { return code != 7; };
  // The box of the message action is still open when the call returns
  // (it was opened by an outer tick).
  executor_.during = [](int code, bool* flag) {
    if (code == 4 && flag) *flag = true;
  };
  evaluator_->Tick();
  EXPECT_EQ(cases_.Actions()->Count(), 2);
}

TEST_F(CaseEvaluatorTest, ANestedTickThatDeletesACaseLeavesTheOuterOneSound) {
  AddCase(u"before"_s, 1, 5, true);
  AddCase(u"a"_s, 0, 3, true);
  AddCase(u"after"_s, 2, 7);
  Hold(0, true);
  int depth = 0;
  executor_.during = [&](int, bool*) {
    if (depth++ != 0) return;
    // As during a modal box: "before" becomes met, acts and is deleted, so
    // "a" moves up; "a" itself is met already and does not act again.
    Hold(1, true);
    evaluator_->Tick();
  };
  evaluator_->Tick();
  EXPECT_EQ(executor_.Codes(), (std::vector<int>{3, 5}));
  // The outer tick, back from the action, finds "a" in its new place and
  // deletes it, not the case now at its old one.
  ASSERT_EQ(cases_.Actions()->Count(), 1);
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetName(), u"after"_s);
}

TEST_F(CaseEvaluatorTest, RunOnceStopsTheTimerAfterAnyAction) {
  cases_.Settings().runOnce = true;
  cases_.Settings().action = 8;  // no such action: fails, still stops
  evaluator_->SetIntervalItems({u"1"_s});
  evaluator_->SetEnabled(true);
  ASSERT_TRUE(evaluator_->Timer().isActive());
  AddCase(u"vote"_s, 0);
  Hold(0, true);
  executor_.result = false;
  evaluator_->Tick();
  EXPECT_FALSE(evaluator_->Timer().isActive());
  EXPECT_EQ(messages_.messages.size(), 1u);
}

TEST_F(CaseEvaluatorTest, TheIntervalComesFromTheItemText) {
  evaluator_->SetIntervalItems({u"1"_s, u"5"_s, u"x"_s});
  cases_.Settings().interval = 1;
  evaluator_->SetEnabled(true);
  EXPECT_EQ(evaluator_->Timer().interval(), 5000);
  evaluator_->SetIntervalIndex(2);
  EXPECT_EQ(evaluator_->Timer().interval(), 1000);
  EXPECT_TRUE(evaluator_->Timer().isActive());
  evaluator_->SetEnabled(false);
  EXPECT_FALSE(evaluator_->Timer().isActive());
  evaluator_->SetIntervalIndex(1);
  EXPECT_FALSE(evaluator_->Timer().isActive());
}

}  // namespace
