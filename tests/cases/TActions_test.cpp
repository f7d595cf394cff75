/*
 * Tests for the TActions list of TActionItem cases and for CaseOptions, run against the INI file
 * that CaseFilesFixture provides. Most tests either write raw INI text with WriteIni or build
 * items with Named and Add and call Save. They then read the result back through Loaded, Read or
 * IniBytes and compare fields or exact bytes. Parameterised rows feed odd [CertainCases0] bodies
 * to the loader. Other tests cover deletion, index errors, moves at the ends, the count of items
 * without an action, and CaseOptions round trips, including a save that fails.
 */
#include "cases/TActions.h"

#include <gtest/gtest.h>

#include "base/IniFile.h"
#include "cases/CaseError.h"
#include "cases/CaseOptions.h"
#include "cases/CaseTestSupport.h"
#include "support/RecordingErrorReporter.h"

using namespace Qt::StringLiterals;

namespace {

// reporter_ collects what the lists made by Loaded report, so a test can count and inspect the
// entries.
class TActionsTest : public testing::Test, public CaseFilesFixture {
 protected:
  // The tests call this right after writing or saving the file, and it yields the stored cases, so
  // passing true is what makes the constructor read them.
  std::unique_ptr<TActions> Loaded() {
    return std::make_unique<TActions>(Options(), true, &reporter_, Locale());
  }
  QString Read(const QString& section, const QString& key) {
    return IniReadString(section, key, u"<none>"_s, Ini());
  }
  // The item has only a name and no conditions; after a reload of such an item, ConditionCount is
  // 0.
  static std::unique_ptr<TActionItem> Named(const QString& name) {
    auto item = std::make_unique<TActionItem>();
    item->SetName(name);
    return item;
  }
  RecordingErrorReporter reporter_;
};

// The conditions are written as parallel lists, one key per field. A list loaded and saved again
// must reproduce the file byte for byte.
TEST_F(TActionsTest, SaveAndLoadKeepEveryStoredField) {
  TActions list(Options(), false, nullptr, Locale());
  auto item = Named(u"Busy evening"_s);
  // The fields run NICID, CaseID, Value, NumTrue, then the run; the reload expects the run back as
  // 0.
  item->AddCondition({0, 11, 1000000.5, 3, 2});
  item->AddCondition({1, 3, 1000, 1, 0});
  // The window from 0.875 to 0.125 crosses midnight and is stored as given.
  item->SetTimeRestriction(true);
  item->SetTimeFrom(0.875);  // 21:00
  item->SetTimeTo(0.125);    // 03:00
  item->SetACTIONID(2);
  item->SetDelete(true);
  item->SetParameter(u"/tmp/x y.log"_s);
  item->Disabled = true;
  item->DisableAfterExecution = true;
  list.Add(std::move(item));
  list.Add(Named(u"Empty"_s));
  ASSERT_TRUE(list.Save());

  // The lists are 0xFE-delimited, in condition order.
  const QByteArray bytes = IniBytes();
  EXPECT_TRUE(bytes.contains("NumberOfCases=2")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("[CertainCases0]"));
  // The literal is split after \xFE because "\xFE1" would be read as one longer hex escape, not
  // 0xFE followed by '1'.
  EXPECT_TRUE(
      bytes.contains("NICID=0\xFE"
                     "1"));
  EXPECT_TRUE(
      bytes.contains("CaseID=11\xFE"
                     "3"));
  EXPECT_TRUE(
      bytes.contains("Value=1000000.5\xFE"
                     "1000"));
  EXPECT_TRUE(
      bytes.contains("NumTrue=3\xFE"
                     "1"));

  const auto loaded = Loaded();
  ASSERT_EQ(loaded->Count(), 2);
  const TActionItem& a = *loaded->GetDataByIndex(0);
  ASSERT_EQ(a.ConditionCount(), 2);
  EXPECT_EQ(a.GetCond(0), (TCondition{0, 11, 1000000.5, 3, 0}));  // the run is not stored
  EXPECT_EQ(a.GetCond(1), (TCondition{1, 3, 1000, 1, 0}));
  EXPECT_EQ(a.GetName(), u"Busy evening"_s);
  EXPECT_TRUE(a.GetTimeRestriction());
  EXPECT_DOUBLE_EQ(a.GetTimeFrom(), 0.875);
  EXPECT_DOUBLE_EQ(a.GetTimeTo(), 0.125);
  EXPECT_EQ(a.GetACTIONID(), 2);
  EXPECT_TRUE(a.GetDelete());
  EXPECT_EQ(a.GetParameter(), u"/tmp/x y.log"_s);
  EXPECT_TRUE(a.Disabled);
  EXPECT_TRUE(a.DisableAfterExecution);
  EXPECT_EQ(loaded->GetDataByIndex(1)->ConditionCount(), 0);
  // Count(true) counts items without an action id. The first item has ACTIONID 2, so only "Empty"
  // is counted.
  EXPECT_EQ(loaded->Count(true), 1);

  // Saving what was loaded writes the same bytes.
  ASSERT_TRUE(loaded->Save());
  // Comparing whole bytes catches any change of key order, number format or delimiter between the
  // first and second save.
  EXPECT_EQ(IniBytes(), bytes);
}

// One loader row: its label, the section body, the expected number of conditions, the first
// condition, the name and the action id.
struct LoadCase {
  const char* what;
  QByteArray section;  // body of [CertainCases0]
  int conditions;
  TCondition first;
  QString name;
  int actionId;
};

class TActionsLoadTest : public TActionsTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(TActionsLoadTest, ReadsTheSectionAsStored) {
  const LoadCase& c = GetParam();
  // NumberOfCases=1 makes the loader read exactly one section, whatever its body holds.
  WriteIni("[CertainCases]\nNumberOfCases=1\n[CertainCases0]\n" + c.section);
  const auto list = Loaded();
  ASSERT_EQ(list->Count(), 1);
  const TActionItem& item = *list->GetDataByIndex(0);
  ASSERT_EQ(item.ConditionCount(), c.conditions);
  // GetCond is only asked for a first condition when the row expects one.
  if (c.conditions > 0) {
    EXPECT_EQ(item.GetCond(0), c.first);
  }
  EXPECT_EQ(item.GetName(), c.name);
  EXPECT_EQ(item.GetACTIONID(), c.actionId);
}

// In the unequal-lengths row, NICID and NumTrue hold two items while Value holds one, so no
// conditions load, yet Name and ACTIONID still do. In the non-numeric row, "2x" also reads as -1,
// so a number followed by letters is not taken.
INSTANTIATE_TEST_SUITE_P(
    Sections, TActionsLoadTest,
    testing::Values(LoadCase{"missing section: one condition of -1s",
                             "",
                             1,
                             {-1, -1, -1, -1, 0},
                             u"<unnamed case>"_s,
                             -1},
                    LoadCase{"lists of unequal length: no conditions",
                             "NICID=0\xFE"
                             "1\nCaseID=3\xFE"
                             "3\nValue=5\nNumTrue=1\xFE"
                             "1\nName=Odd\nACTIONID=4\n",
                             0,
                             {},
                             u"Odd"_s,
                             4},
                    LoadCase{"non-numeric items read as -1",
                             "NICID=x\nCaseID=3\nValue=lots\nNumTrue=2x\nName=N\n",
                             1,
                             {-1, 3, -1, -1, 0},
                             u"N"_s,
                             -1},
                    LoadCase{"a CaseID outside 0..16 loads as it stands",
                             "NICID=0\nCaseID=40\nValue=1\nNumTrue=1\n",
                             1,
                             {0, 40, 1, 1, 0},
                             u"<unnamed case>"_s,
                             -1},
                    LoadCase{"time values that are no numbers read as 0",
                             "NICID=0\nCaseID=1\nValue=0\nNumTrue=1\nTimeFrom=soon\nTimeTo=\n",
                             1,
                             {0, 1, 0, 1, 0},
                             u"<unnamed case>"_s,
                             -1}),
    [](const testing::TestParamInfo<LoadCase>& info) {
      // Rows are named by index because gtest names allow only letters, digits and underscores,
      // and the labels hold spaces.
      return "case" + std::to_string(info.index);
    });

// Section 0 has empty lists and so gets no conditions, while the absent section 1 gets the default
// single condition of -1s.
TEST_F(TActionsTest, MissingSectionsInTheMiddleLoadAsUnnamedCases) {
  WriteIni(
      "[CertainCases]\nNumberOfCases=3\n[CertainCases0]\nName=A\n"
      "NICID=\nCaseID=\nValue=\nNumTrue=\n[CertainCases2]\nName=C\n");
  const auto list = Loaded();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->GetDataByIndex(0)->ConditionCount(), 0);
  EXPECT_EQ(list->GetDataByIndex(1)->GetName(), u"<unnamed case>"_s);
  EXPECT_EQ(list->GetDataByIndex(1)->GetCond(0), (TCondition{-1, -1, -1, -1, 0}));
  EXPECT_EQ(list->GetDataByIndex(2)->GetName(), u"C"_s);
}

// The stored count is capped at kMaxCases, and exactly one report is made, quoting the number
// found in the file.
TEST_F(TActionsTest, AHugeCountIsBoundedAndReported) {
  WriteIni("[CertainCases]\nNumberOfCases=2000000000\n");
  const auto list = Loaded();
  EXPECT_EQ(list->Count(), TActions::kMaxCases);
  ASSERT_EQ(reporter_.Entries().size(), 1);
  EXPECT_TRUE(reporter_.Entries()[0].message.contains(u"2000000000"_s));
}

TEST_F(TActionsTest, ANegativeCountLoadsNothing) {
  WriteIni("[CertainCases]\nNumberOfCases=-5\n");
  EXPECT_EQ(Loaded()->Count(), 0);
}

// After Delete(1) on three saved items, section 1 holds C and section 2 is gone, so sections stay
// numbered without gaps.
TEST_F(TActionsTest, DeleteErasesTheSectionAndRenamesTheFollowingOnes) {
  TActions list(Options(), false, nullptr, Locale());
  for (const QString& name : {u"A"_s, u"B"_s, u"C"_s}) list.Add(Named(name));
  ASSERT_TRUE(list.Save());
  ASSERT_TRUE(list.Delete(1));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetDataByIndex(1)->GetName(), u"C"_s);
  EXPECT_EQ(Read(u"CertainCases0"_s, u"Name"_s), u"A"_s);
  EXPECT_EQ(Read(u"CertainCases1"_s, u"Name"_s), u"C"_s);
  EXPECT_FALSE(IniSectionExists(u"CertainCases2"_s, Ini()));
  // The count is written by the next save.
  EXPECT_EQ(Read(u"CertainCases"_s, u"NumberOfCases"_s), u"3"_s);
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(Read(u"CertainCases"_s, u"NumberOfCases"_s), u"2"_s);

  // With two items left, index 2 and index -1 both make Delete return false, where GetDataByIndex
  // throws instead.
  EXPECT_FALSE(list.Delete(2));
  EXPECT_FALSE(list.Delete(-1));
}

TEST_F(TActionsTest, IndexErrorsCarryTheirTexts) {
  TActions list(Options(), false, nullptr, Locale());
  list.Add(Named(u"A"_s));
  list.Add(Named(u"B"_s));
  // Returns the CaseError message the call throws, or "no error" when it throws none.
  const auto message = [](const auto& call) {
    try {
      call();
    } catch (const CaseError& e) {
      return e.message();
    }
    return u"no error"_s;
  };
  EXPECT_EQ(message([&] { list.GetDataByIndex(2); }),
            u"Error in Actions_Class->TActions::GetDataByIndex (102) - Index > vector.size()!"_s);
  // A negative index gets the same "Index > vector.size()" text as one past the end.
  EXPECT_EQ(message([&] { list.GetpDontDelMeYet(-1); }),
            u"Error in Actions_Class->TActions::GetpDontDelMeYet (188) - Index > vector.size()!"_s);
  // With two items, Index 1 plus Offset 1 gives 2, which equals the size and so is rejected; the
  // message reports all of these numbers.
  EXPECT_EQ(message([&] { list.Exchange(1, 1); }),
            u"Error in Actions_Class->TActions::Exchange (200) - Parameters seems to be invalid: "
            u"Index(1); Offset(1); Index+Offset(2); (int)v_Actions.size() (2)!"_s);
  TActionItem item;
  // With one condition, index 1 is past its end.
  item.AddCondition({});
  EXPECT_EQ(message([&] { item.GetCond(1); }),
            u"Error in ActionItem_Class->TActionItem::GetCond (341) - Index (1) seems to be "
            u"invalid: (Index > (int)v_Conditions.size()) || (Index < 0)"_s);
  // Offset -1 from index 0 gives -1, below the first condition.
  EXPECT_EQ(message([&] { item.ExchangeCondition(0, -1); }),
            u"Error in ActionItem_Class->TActionItem::ExchangeCondition (185) - Parameters seems "
            u"to be invalid: Index(0); Offset(-1); Index+Offset(-1); (int)v_Actions.size() (1)!"_s);
}

// Moving the first item up or the last item down returns false, and only a real move swaps
// neighbours.
TEST_F(TActionsTest, MovesAtTheEndsChangeNothing) {
  TActions list(Options(), false, nullptr, Locale());
  list.Add(Named(u"A"_s));
  list.Add(Named(u"B"_s));
  EXPECT_FALSE(list.MoveUp(0));
  EXPECT_FALSE(list.MoveDown(1));
  EXPECT_TRUE(list.MoveDown(0));
  EXPECT_EQ(list.GetDataByIndex(0)->GetName(), u"B"_s);

  TActionItem item;
  item.AddCondition({0, 1, 0, 1, 5});
  item.AddCondition({1, 2, 0, 1, 7});
  EXPECT_FALSE(item.MoveConditionUp(0));
  EXPECT_FALSE(item.MoveConditionDown(1));
  EXPECT_TRUE(item.MoveConditionUp(1));
  EXPECT_EQ(item.GetCond(0), (TCondition{1, 2, 0, 1, 7}));  // with its run
}

TEST_F(TActionsTest, TheCountWithoutOwnActionFollowsChanges) {
  TActions list(Options(), false, nullptr, Locale());
  list.Add(Named(u"A"_s));
  list.Add(Named(u"B"_s));
  EXPECT_EQ(list.Count(true), 2);
  // The action id is set through the list, not the item, and Count(true) follows each change.
  list.SetActionId(*list.GetDataByIndex(0), 3);
  EXPECT_EQ(list.Count(true), 1);
  list.SetActionId(*list.GetDataByIndex(0), -1);
  EXPECT_EQ(list.Count(true), 2);
}

// CaseOptions reads the global [CertainCases] keys into Settings and the cases into Actions. A
// second save after a load must leave the bytes unchanged.
TEST_F(TActionsTest, CaseOptionsKeepTheGlobalSettingsAndTheCases) {
  WriteIni(
      "[CertainCases]\nEnable=1\nInterval=3\nNICLinkation=1\nActionParameter=/tmp/p\n"
      "Runonce=1\nAction=5\nNumberOfCases=1\n[CertainCases0]\nName=Kept\n"
      "NICID=0\nCaseID=11\nValue=1000000\nNumTrue=1\n");
  CaseOptions cases(Options(), nullptr, Locale());
  ASSERT_TRUE(cases.LoadCases());
  EXPECT_EQ(cases.Settings(), (CaseSettings{true, 3, 1, u"/tmp/p"_s, true, 5, false}));
  ASSERT_EQ(cases.Actions()->Count(), 1);
  const QByteArray before = IniBytes();
  ASSERT_TRUE(cases.SaveCases());
  // SaveCases releases the action list, so this object needs LoadCases again before the list can
  // be used.
  EXPECT_EQ(cases.Actions(), nullptr);
  CaseOptions again(Options(), nullptr, Locale());
  ASSERT_TRUE(again.LoadCases());
  EXPECT_EQ(again.Settings(), cases.Settings());
  EXPECT_EQ(again.Actions()->GetDataByIndex(0)->GetName(), u"Kept"_s);
  ASSERT_TRUE(again.SaveCases());
  const QByteArray after = IniBytes();
  ASSERT_TRUE(again.LoadCases());
  ASSERT_TRUE(again.SaveCases());
  EXPECT_EQ(IniBytes(), after);  // stable from the first save on
  (void)before;
}

// The global action of a file: the balloon when none is stored; a power
// action only when the user chose it (older files stored switching the
// computer off without anyone choosing it).
TEST_F(TActionsTest, TheGlobalActionIsThePowerActionOnlyWhenChosen) {
  struct Case {
    const char* name;
    QByteArray stored;
    int action;
  };
  // Each row pairs stored Action keys with the action expected after loading.
  const Case cases[] = {
      {"nothing stored", "", kActionBalloon},
      {"an older file's switch-off", "Action=0\n", kActionBalloon},
      {"an older file's restart", "Action=6\n", kActionBalloon},
      {"an older file's log-off", "Action=1\n", kActionBalloon},
      {"an older file's beep", "Action=5\n", kActionBeep},
      {"a chosen switch-off", "Action=0\nActionChosen=1\n", kActionPowerOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NumberOfCases=0 means only the global keys affect the result.
    WriteIni("[CertainCases]\n" + c.stored + "NumberOfCases=0\n");
    CaseOptions options(Options(), nullptr, Locale());
    ASSERT_TRUE(options.LoadCases());
    EXPECT_EQ(options.Settings().action, c.action);
  }
  // A choice is kept as one.
  CaseOptions chosen(Options(), nullptr, Locale());
  ASSERT_TRUE(chosen.LoadCases());
  // Settings() must return a reference that can be changed, since these assignments are what
  // SaveCases writes.
  chosen.Settings().action = kActionRestart;
  chosen.Settings().actionChosen = true;
  ASSERT_TRUE(chosen.SaveCases());
  CaseOptions again(Options(), nullptr, Locale());
  ASSERT_TRUE(again.LoadCases());
  EXPECT_EQ(again.Settings().action, kActionRestart);
}

// A failed SaveCases returns false and leaves the file's bytes as they were, even though the
// loaded case was renamed.
TEST_F(TActionsTest, AnUnwritableOptionsFileIsReportedAndLeftAsItWas) {
  WriteIni("[CertainCases]\nNumberOfCases=1\n[CertainCases0]\nName=Kept\n");
  CaseOptions cases(Options(), nullptr, Locale());
  ASSERT_TRUE(cases.LoadCases());
  cases.Actions()->GetDataByIndex(0)->SetName(u"Changed"_s);
  const QByteArray before = IniBytes();
  {
    // The limit object lives only in this block, so the later IniBytes read runs without it.
    FileSizeLimit limit(16);
    EXPECT_FALSE(cases.SaveCases());
  }
  EXPECT_EQ(IniBytes(), before);
}

}  // namespace
