// The case page on the offscreen platform, with the shipped language files.

#include "gui/pages/CasesPage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>

#include "base/IniFile.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseFakes.h"
#include "cases/CaseOptions.h"
#include "cases/CaseTestSupport.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageService.h"

using namespace Qt::StringLiterals;

namespace {

// Each test runs once per shipped language file. SetUp builds a fake monitor with four interfaces,
// writes two cases to the INI file from CaseFilesFixture, and loads them into cases_. It then
// wires a CaseEvaluator to the scripted fakes and shows the CasesPage inside host_. The members
// are destroyed in reverse order, so host_ and anything it owns go before evaluator_, cases_ and
// language_, which page_ was given.
class CasesPageTest : public testing::TestWithParam<const char*>, public CaseFilesFixture {
 protected:
  CasesPageTest()
      : clock_(QDateTime(QDate(2026, 12, 13), QTime(12, 0))),
        language_(qvtest::ShippedDataDir()),
        cases_(Options()) {}

  // The order matters: options and cases are loaded before the evaluator is built, and the
  // evaluator exists before the page that takes *evaluator_. The page is translated before it
  // fills its interface list and settings.
  void SetUp() override {
    ASSERT_TRUE(Options().Load());
    ASSERT_TRUE(language_.Load(QString::fromLatin1(GetParam())));
    monitor_.Add(u"eth0"_s, u"0002"_s, 6);
    monitor_.Add(u"lo"_s, u"0001"_s, 24);  // hidden from the list
    TNic& dialup = monitor_.Add(u"ppp-dial"_s, u"dfu"_s, 23);
    dialup.SetIsDialup(true);
    dialup.Prefs().ShowLivedata = true;      // counted: listed despite the hide option
    monitor_.Add(u"ppp0"_s, u"0004"_s, 23);  // not counted: hidden from the list
    // The string is broken after each \xFE so that the digit after it is not absorbed into the hex
    // escape. TimeFrom and TimeTo are fractions of a day: 0.875 * 24 = 21:00 and 0.125 * 24 =
    // 03:00. The case Plain stores a Parameter without choosing an action of its own.
    WriteIni(
        "[CertainCases]\nEnable=0\nNumberOfCases=2\n"
        "[CertainCases0]\nName=Night\nNICID=0\xFE"
        "2\nCaseID=3\xFE"
        "11\nValue=1000\xFE"
        "1.5\nNumTrue=3\xFE"
        "1\nTimeRestriction=1\nTimeFrom=0.875\nTimeTo=0.125\nACTIONID=2\n"
        "Parameter=/tmp/night.log\n"
        "[CertainCases1]\nName=Plain\nNICID=0\nCaseID=0\nValue=0\nNumTrue=1\n"
        "Parameter=/kept/but/hidden\n");
    ASSERT_TRUE(cases_.LoadCases());
    // The evaluator gets the recording and scripted fakes, so its actions, figures, time and
    // messages can all be inspected.
    CaseEvaluator::Services s{&executor_, &figures_, &clock_, &messages_, &language_};
    evaluator_ = std::make_unique<CaseEvaluator>(cases_, s);
    host_.setProperty("languageSection", u"TMainform"_s);
    page_ = new CasesPage(cases_, *evaluator_, Options(), language_, messages_, monitor_.v, &host_);
    TranslateForm(&host_, language_);
    page_->Translate();
    page_->FillInterfaces();
    page_->ShowSettings();
    host_.resize(900, 600);
    host_.show();
  }

  // Looks up a widget by object name among the page's descendants. A wrong name returns nullptr
  // and crashes the dereference in the test.
  template <typename W>
  W* Find(const QString& name) const {
    return page_->findChild<W*>(name);
  }
  QTreeWidget* Tree() const { return page_->Tree(); }
  QTreeWidgetItem* Node(int i) const { return Tree()->topLevelItem(i); }
  // Returns column 0 of each direct child, which is the detail lines of a case node.
  static QStringList Texts(const QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts.append(node->child(i)->text(0));
    return texts;
  }
  // The expected texts are read from the combo boxes, so they follow whichever language file is
  // loaded.
  QString Kind(int i) const {
    return Find<QComboBox>(u"CertainCaseChooseCase_ComboBox"_s)->itemText(i);
  }
  QString Action(int i) const {
    return Find<QComboBox>(u"CertainCaseAction_ComboBox"_s)->itemText(i);
  }

  FixedClock clock_;
  TLanguage language_;
  CaseOptions cases_;
  FakeMonitor monitor_;
  ScriptedFigures figures_;
  RecordingExecutor executor_;
  RecordingMessageService messages_;
  std::unique_ptr<CaseEvaluator> evaluator_;
  QWidget host_;
  CasesPage* page_ = nullptr;
};

TEST_P(CasesPageTest, EveryTextIsInTheLanguageFile) {
  const QStringList missing = MissingLanguageKeys(&host_, language_);
  EXPECT_TRUE(missing.isEmpty()) << missing.join(u", "_s).toStdString();
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseChooseCase_ComboBox"_s)->count(), 17);
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseAction_ComboBox"_s)->count(), 8);
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseCasesOwnAction_ComboBox"_s)->count(), 8);
}

// Each condition reads as a sentence with its value in units; the case shows
// its time window and action, and its deletion only when it is deleted.
TEST_P(CasesPageTest, TheTreeShowsEveryCaseWithItsDetails) {
  ASSERT_EQ(Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(Node(0)->text(0), u"Night"_s);
  // The exact sentences differ per language, so the expectations pick a language by file name.
  const bool english = QString::fromLatin1(GetParam()) == u"english.lan"_s;
  const QStringList texts = Texts(Node(0));
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[0], english ? u"eth0: download rate < 1000 B/s, 3 times in a row"_s
                              : u"eth0: Download-Rate < 1000 B/s, 3-mal hintereinander"_s);
  // Only the start and the unit suffix are checked, because the formatted figure in between is not
  // fixed here.
  EXPECT_TRUE(texts[1].startsWith(english ? u"ppp-dial: received today ≥ "_s
                                          : u"ppp-dial: heute empfangen ≥ "_s))
      << texts[1].toStdString();
  EXPECT_TRUE(texts[1].endsWith(u" B"_s));
  // The time window 21:00 - 03:00 comes from the stored day fractions, and the action line shows
  // the text of action 2 followed by the parameter.
  EXPECT_EQ(texts.mid(2), (QStringList{u"21:00 - 03:00"_s, Action(2) + u" (/tmp/night.log)"_s}));
  EXPECT_EQ(Node(0)->child(0)->childCount(), 0);
  EXPECT_EQ(Texts(Node(1)),
            QStringList{english ? u"eth0: is non-operational"_s : u"eth0: ist außer Betrieb"_s});
  // The model is changed directly, so the tree is rebuilt explicitly before its lines are read.
  cases_.Actions()->GetDataByIndex(1)->SetDelete(true);
  page_->RebuildTree();
  EXPECT_EQ(Texts(Node(1)).size(), 2);
  EXPECT_EQ(Texts(Node(1)).at(1), language_.GetString(u"CaseEditor"_s, u"DeletedAfterAction"_s));
  // The interface list leaves the hidden loopback and PPP link out.
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseNICs_ComboBox"_s)->count(), 2);
}

TEST_P(CasesPageTest, SelectingShowsTheEditorsAndApplyingStoresThem) {
  // Plain is selected, which fills the editors from the stored case.
  Tree()->setCurrentItem(Node(1));
  EXPECT_EQ(Find<QLineEdit>(u"CertainCases_CaseName_LEdit"_s)->text(), u"Plain"_s);
  // Without own action the stored parameter is not shown, and applying drops it.
  EXPECT_TRUE(Find<QLineEdit>(u"CertainCaseParameter_Edit"_s)->text().isEmpty());
  Find<QLineEdit>(u"CertainCases_CaseName_LEdit"_s)->setText(QString());
  Find<QCheckBox>(u"CertainCaseCasesTimeRestriction_CheckBox"_s)->setChecked(true);
  Find<QTimeEdit>(u"CertainCaseCasesFrom_DateTimePicker"_s)->setTime(QTime(8, 0));
  Find<QTimeEdit>(u"CertainCaseCasesTo_DateTimePicker"_s)->setTime(QTime(17, 30));
  Find<QCheckBox>(u"CertainCaseCasesOwnAction_CheckBox"_s)->setChecked(true);
  Find<QComboBox>(u"CertainCaseCasesOwnAction_ComboBox"_s)->setCurrentIndex(5);
  // Copies the editors into the selected case. A cleared name is stored empty, and the parameter
  // is stored empty as well because it was never shown.
  page_->GUI2ActionItem();
  const TActionItem& item = *cases_.Actions()->GetDataByIndex(1);
  EXPECT_EQ(item.GetName(), QString());
  EXPECT_EQ(item.GetParameter(), QString());
  EXPECT_EQ(item.GetACTIONID(), 5);
  EXPECT_TRUE(item.GetTimeRestriction());
  // Times are stored as fractions of a day: 17:30 is 17.5 / 24.
  EXPECT_NEAR(item.GetTimeTo(), 17.5 / 24, 1e-9);
  EXPECT_EQ(cases_.Actions()->Count(true), 0);
  EXPECT_EQ(Texts(Node(1)).mid(1), (QStringList{u"08:00 - 17:30"_s, Action(5)}));

  // The condition editor: the value in units; one that is no quantity is
  // refused with a reason and changes nothing.
  Tree()->setCurrentItem(Node(0)->child(0));
  // Index 3 of the kind combo is the condition's CaseID of 3.
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseChooseCase_ComboBox"_s)->currentIndex(), 3);
  EXPECT_EQ(Find<QComboBox>(u"CertainCaseNICs_ComboBox"_s)->currentText(), u"eth0"_s);
  EXPECT_EQ(Find<QLineEdit>(u"CertainCaseCount_LEdit"_s)->text(), u"3"_s);
  EXPECT_EQ(Find<QLineEdit>(u"CertainCaseValue_LEdit"_s)->text(), u"1000 B/s"_s);
  Find<QLineEdit>(u"CertainCaseValue_LEdit"_s)->setText(u"lots"_s);
  Find<QLineEdit>(u"CertainCaseCount_LEdit"_s)->clear();
  page_->GUI2ActionItem();
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_TRUE(messages_.messages[0].text.contains(u"\"lots\""_s));
  // The refused value changes nothing, not even the count that was cleared in the same apply: the
  // condition keeps its count of 3.
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetCond(0), (TCondition{0, 3, 1000, 3, 0}));
  Find<QLineEdit>(u"CertainCaseValue_LEdit"_s)->setText(u"1.5 KiB/s"_s);
  page_->GUI2ActionItem();
  // 1.5 KiB/s is 1.5 * 1024 = 1536, and an empty count is stored as 1.
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetCond(0), (TCondition{0, 3, 1536, 1, 0}));
  EXPECT_EQ(messages_.messages.size(), 1u);
}

// A value shown rounded ("1.40 GiB") and left as it is stays the exact value.
TEST_P(CasesPageTest, AnUntouchedValueStaysExact) {
  // 1.5e9 bytes is about 1.40 GiB (1.5e9 / 1073741824). Applying the displayed text unchanged must
  // not swap in that rounded figure.
  cases_.Actions()->GetDataByIndex(0)->SetCond(0, TCondition{0, 11, 1.5e9, 1, 0});
  page_->RebuildTree();
  Tree()->setCurrentItem(Node(0)->child(0));
  EXPECT_TRUE(Find<QLineEdit>(u"CertainCaseValue_LEdit"_s)->text().endsWith(u" GiB"_s));
  page_->GUI2ActionItem();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetCond(0).Value, 1.5e9);
  EXPECT_TRUE(messages_.messages.empty());
}

// Whole units read back as they were typed, in the editor and in the tree.
TEST_P(CasesPageTest, TypedWholeUnitsReadBackAsTyped) {
  // Each entry is a condition kind, the text typed, and how it must look once reloaded. A whole
  // number of GiB shows two decimals, while 512 B stays in bytes.
  const struct {
    int kind;
    const char* typed;
    const char* shown;
  } cases[] = {
      {11, "1 GiB", "1.00 GiB"},
      {3, "1 KiB/s", "1.00 KiB/s"},
      {11, "1.5 GiB", "1.50 GiB"},
      {12, "512 B", "512 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    cases_.Actions()->GetDataByIndex(0)->SetCond(0, TCondition{0, c.kind, 1, 1, 0});
    page_->RebuildTree();
    Tree()->setCurrentItem(Node(0)->child(0));
    auto* value = Find<QLineEdit>(u"CertainCaseValue_LEdit"_s);
    value->setText(QString::fromUtf8(c.typed));
    page_->GUI2ActionItem();
    // Selecting the node again reloads the editor from the stored value rather than keeping the
    // typed text.
    Tree()->setCurrentItem(Node(0)->child(0));
    const QString shown = QString::fromUtf8(c.shown);  // the test's locale: a point
    EXPECT_EQ(value->text(), shown);
    EXPECT_TRUE(Node(0)->child(0)->text(0).contains(u"≥ "_s + shown) ||
                Node(0)->child(0)->text(0).contains(u"< "_s + shown))
        << Node(0)->child(0)->text(0).toStdString();
  }
  EXPECT_TRUE(messages_.messages.empty());
}

// Apply on what takes no editors says why instead of doing nothing.
TEST_P(CasesPageTest, ApplyOnSomethingElseSaysWhy) {
  // Node(0)'s children 2 and 3 are its time window and action lines, and nullptr means nothing is
  // selected. The copy taken first proves that none of the applies changed the case.
  const QString why = language_.GetString(u"CaseEditor"_s, u"ApplyWhere"_s);
  const auto before = *cases_.Actions()->GetDataByIndex(0);
  for (QTreeWidgetItem* node :
       {Node(0)->child(2), Node(0)->child(3), static_cast<QTreeWidgetItem*>(nullptr)}) {
    Tree()->setCurrentItem(node);
    messages_.messages.clear();
    page_->GUI2ActionItem();
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].text, why);
  }
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->v_Conditions, before.v_Conditions);
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetName(), before.GetName());
}

// The buttons add a case (without a condition) and a condition to the
// selected case; the menu offers only what applies to the selection.
TEST_P(CasesPageTest, ButtonsAndMenuFollowTheSelection) {
  auto* addCase = Find<QPushButton>(u"AddCase_Button"_s);
  auto* addCondition = Find<QPushButton>(u"AddCondition_Button"_s);
  const auto enabled = [this](const char* name) {
    return page_->findChild<QAction*>(QString::fromLatin1(name))->isEnabled();
  };
  Tree()->setCurrentItem(nullptr);
  EXPECT_TRUE(addCase->isEnabled());
  EXPECT_FALSE(addCondition->isEnabled());
  EXPECT_FALSE(enabled("DeleteCase1"));
  EXPECT_FALSE(enabled("AddCondition1"));
  EXPECT_FALSE(enabled("DeleteCondition1"));

  // A new case starts with no condition and becomes the current item, which enables adding a
  // condition and deleting the case.
  addCase->click();
  ASSERT_EQ(Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(Node(2)->childCount(), 0);
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(2)->ConditionCount(), 0);
  EXPECT_EQ(Tree()->currentItem(), Node(2));
  EXPECT_TRUE(addCondition->isEnabled());
  EXPECT_TRUE(enabled("DeleteCase1"));
  EXPECT_FALSE(enabled("DeleteCondition1"));

  // The new condition is selected, so deleting it becomes possible and deleting the case does not.
  addCondition->click();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(2)->ConditionCount(), 1);
  EXPECT_EQ(Tree()->currentItem(), Node(2)->child(0));
  EXPECT_FALSE(enabled("DeleteCase1"));
  EXPECT_TRUE(enabled("DeleteCondition1"));
  EXPECT_TRUE(enabled("AddCondition1"));
}

// Plain's only condition is edited. The first apply lacks a kind, and the second has a kind but no
// interface. Each produces its own message, and the stored condition stays the default.
TEST_P(CasesPageTest, AConditionNeedsAKindAndAnInterface) {
  page_->Tree()->setCurrentItem(Node(1)->child(0));
  auto* kind = Find<QComboBox>(u"CertainCaseChooseCase_ComboBox"_s);
  auto* nic = Find<QComboBox>(u"CertainCaseNICs_ComboBox"_s);
  kind->setCurrentIndex(-1);
  page_->GUI2ActionItem();
  nic->setCurrentIndex(-1);
  kind->setCurrentIndex(0);
  page_->GUI2ActionItem();
  ASSERT_EQ(messages_.messages.size(), 2u);
  EXPECT_EQ(messages_.messages[0].text, language_.GetString(u"Errors"_s, u"Error54"_s));
  EXPECT_EQ(messages_.messages[1].text, language_.GetString(u"Errors"_s, u"Error55"_s));
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(1)->GetCond(0), (TCondition{0, 0, 0, 1, 0}));

  // Kind 0 on the dial-up record: a warning, and stored anyway.
  nic->setCurrentIndex(nic->findText(u"ppp-dial"_s));
  page_->GUI2ActionItem();
  ASSERT_EQ(messages_.messages.size(), 3u);
  EXPECT_EQ(messages_.messages[2].text, language_.GetString(u"Errors"_s, u"Error53"_s));
  EXPECT_EQ(messages_.messages[2].icon, MessageIcon::Warning);
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(1)->GetCond(0).NICID, 2);
}

TEST_P(CasesPageTest, PopupAddDeleteAndMoves) {
  Tree()->setCurrentItem(Node(0)->child(0));
  page_->Actions_TreeView_PopupMenuPopup();
  EXPECT_FALSE(page_->findChild<QAction*>(u"DeleteCase1"_s)->isEnabled());
  EXPECT_TRUE(page_->findChild<QAction*>(u"AddCondition1"_s)->isEnabled());
  // Moving the first condition up does nothing; down moves it with its details.
  page_->Up_BitBtnClick();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetCond(0).CaseID, 3);
  page_->Down_BitBtnClick();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(0)->GetCond(1).CaseID, 3);
  EXPECT_EQ(Tree()->currentItem(), Node(0)->child(1));

  Tree()->setCurrentItem(Node(1));
  page_->Actions_TreeView_PopupMenuPopup();
  EXPECT_TRUE(page_->findChild<QAction*>(u"DeleteCase1"_s)->isEnabled());
  // Night is first and Plain is last here, so Down on Plain leaves the order as it is.
  page_->Down_BitBtnClick();  // the last case: nothing
  EXPECT_EQ(Node(1)->text(0), u"Plain"_s);
  page_->AddNewCase1Click();
  ASSERT_EQ(Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(Node(2)->text(0), language_.GetString(u"Strings"_s, u"NewActionItemsName"_s));
  EXPECT_EQ(Texts(Node(2)), QStringList{});
  page_->AddCondition1Click();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(2)->GetCond(0), TCondition{});
  page_->DeleteCondition1Click();
  EXPECT_EQ(cases_.Actions()->GetDataByIndex(2)->ConditionCount(), 0);

  // After saving, the file holds a third section. Night is then moved down and deleted, and the
  // file must lose that third section at once, without a further save.
  ASSERT_TRUE(cases_.Actions()->Save());
  Tree()->setCurrentItem(Node(0));
  page_->Up_BitBtnClick();
  page_->Down_BitBtnClick();
  EXPECT_EQ(Node(1)->text(0), u"Night"_s);
  EXPECT_EQ(Tree()->currentItem(), Node(1));
  page_->DeleteCase1Click();
  ASSERT_EQ(Tree()->topLevelItemCount(), 2);
  // A deletion reaches the file at once.
  EXPECT_FALSE(IniSectionExists(u"CertainCases2"_s, Ini()));
}

TEST_P(CasesPageTest, GlobalSettingsDriveTheTimerAndTheModel) {
  EXPECT_FALSE(evaluator_->Timer().isActive());
  // Ticking the checkbox starts the evaluator's timer straight away and sets the enable setting;
  // the interval is 1000 ms.
  Find<QCheckBox>(u"CertainCaseTimer_CheckBox"_s)->setChecked(true);
  EXPECT_TRUE(evaluator_->Timer().isActive());
  EXPECT_TRUE(cases_.Settings().enable);
  EXPECT_EQ(evaluator_->Timer().interval(), 1000);
  // The tick marks the nodes.
  figures_.Set(0, CaseFigure::Status, 2);
  // markCase routes the evaluator's marks to the page, so after one Tick the second case's node
  // carries an icon.
  evaluator_->markCase = [this](int i, bool held) { page_->MarkCase(i, held); };
  evaluator_->Tick();
  EXPECT_FALSE(Node(1)->icon(0).isNull());
}

TEST_P(CasesPageTest, TheParameterDialogFillsTheEdit) {
  QString filter;
  // The file dialog is replaced by a lambda that records the filter and returns a fixed path, so
  // no dialog opens.
  page_->SetSaveFileChooser([&](const QString&, const QString& f) {
    filter = f;
    return u"/tmp/chosen.txt"_s;
  });
  page_->CertainCaseGlobalParameterBrowse_BitBtnClick();
  EXPECT_EQ(Find<QLineEdit>(u"CertainCaseGlobalParameter_Edit"_s)->text(), u"/tmp/chosen.txt"_s);
  EXPECT_EQ(cases_.Settings().actionParameter, u"/tmp/chosen.txt"_s);
  EXPECT_TRUE(filter.contains(u"*.txt"_s)) << filter.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, CasesPageTest, testing::Values("english.lan", "deutsch.lan"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names use the first seven characters of the file name, so
                           // "english.lan" becomes "english" and "deutsch.lan" becomes "deutsch".
                           return std::string(info.param).substr(0, 7);
                         });

}  // namespace
