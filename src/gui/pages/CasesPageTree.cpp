// The case tree of the case page and the handlers that edit it.

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include "base/DateTime.h"
#include "base/FloatFormat.h"
#include "base/MessageService.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseOptions.h"
#include "gui/pages/CasesPage.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::StringLiterals;

namespace {

// A case node holds the address of its TActionItem as quintptr, a condition node holds the
// condition's index, and an info node holds -1.
constexpr int kDataRole = Qt::UserRole;
// The state image number set by MarkCase: 1 held, 2 not.
constexpr int kMarkRole = Qt::UserRole + 1;

// The state images: 1 the conditions held, 2 they did not.
QIcon StateImage(bool held) {
  // Both icons are drawn once, on the first call, as a filled 10-pixel circle on a transparent
  // 12-pixel square, each in its own color; index 0 is the one for held.
  static const QIcon images[2] = {[] {
                                    QPixmap p(12, 12);
                                    p.fill(Qt::transparent);
                                    QPainter painter(&p);
                                    painter.setRenderHint(QPainter::Antialiasing);
                                    painter.setBrush(QColor(0x2e, 0xa0, 0x43));
                                    painter.setPen(Qt::NoPen);
                                    painter.drawEllipse(1, 1, 10, 10);
                                    return QIcon(p);
                                  }(),
                                  [] {
                                    QPixmap p(12, 12);
                                    p.fill(Qt::transparent);
                                    QPainter painter(&p);
                                    painter.setRenderHint(QPainter::Antialiasing);
                                    painter.setBrush(QColor(0xc0, 0x39, 0x2b));
                                    painter.setPen(Qt::NoPen);
                                    painter.drawEllipse(1, 1, 10, 10);
                                    return QIcon(p);
                                  }()};
  return images[held ? 0 : 1];
}

// A time as a fraction of a day: 6:00 is 21,600,000 ms / 86,400,000 = 0.25.
TDateTime TimeOf(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

// Keeps hour and minute only, so seconds are dropped; a value that gives no valid date and time
// shows as midnight.
QTime TimeFromDateTime(TDateTime value) {
  const QDateTime dt = QDateTimeFromDateTime(value);
  return dt.isValid() ? QTime(dt.time().hour(), dt.time().minute()) : QTime(0, 0);
}

}  // namespace

// Counts ancestors: 0 for a case node and 1 for its condition and info nodes; a null node gives 0.
int CasesPage::Level(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

// The top-level ancestor, which is the case's node; a case node returns itself and null stays
// null.
QTreeWidgetItem* CasesPage::CaseNode(QTreeWidgetItem* node) const {
  while (node && node->parent()) node = node->parent();
  return node;
}

// The address is read from the top-level node, so any node of a case gives that case. Without a
// node or a case list the result is null.
TActionItem* CasesPage::CaseOf(const QTreeWidgetItem* node) const {
  TActions* actions = cases_.Actions();
  if (!node || !actions) return nullptr;
  while (node->parent()) node = node->parent();
  auto* item = reinterpret_cast<TActionItem*>(node->data(0, kDataRole).value<quintptr>());
  // Only a case that is still in the list.
  return actions->IndexOf(item) >= 0 ? item : nullptr;
}

// Info nodes carry -1, so they return -1 as condition nodes return their index. A case node or
// null gives -1, and a level-2 node answers with its parent's index.
int CasesPage::ConditionOf(const QTreeWidgetItem* node) const {
  const int level = Level(node);
  if (level == 2) node = node->parent();
  if (level != 1 && level != 2) return -1;
  return node->data(0, kDataRole).toInt();
}

QString CasesPage::KindText(int caseId) const {
  // A condition without a kind yet.
  return caseId >= 0 && caseId < kindBox_->count() ? kindBox_->itemText(caseId) : u"?"_s;
}

QString CasesPage::InterfaceText(int nic) const {
  // Conditions store the record index, which is the item data, not the row.
  const int item = nicBox_->findData(nic);
  if (item >= 0) return nicBox_->itemText(item);
  // An interface the lists hide (the loopback, say) still has its name.
  if (nic >= 0 && nic < static_cast<int>(records_.size()))
    return records_[static_cast<std::size_t>(nic)]->GetName();
  return u"?"_s;
}

QString CasesPage::EditorText(const QString& key) const {
  return language_.text(u"CaseEditor"_s, key);
}

QString CasesPage::ValueText(int caseId, double value) const {
  // The kind picks the format: 3 to 10 are rates, 11 to 16 byte counts, 0 to 2 show nothing, and
  // any other kind is written as a plain number. Only values of at least one base get the half
  // byte, so with base 1024 a value of 512 is shown unchanged.
  const int base = options_.GetConversionBase();
  // The formatter keeps exactly one unit in the unit below ("1024.00 MiB");
  // a value typed as "1 GiB" reads back as typed. Half a byte changes no digit.
  const long double shown = value >= base ? value + 0.5L : value;
  if (caseId >= 3 && caseId <= 10) return FormatDisplayRate(shown, base, language_.Units(), false);
  if (caseId >= 11 && caseId <= 16)
    return FormatDisplayQuantity(shown, base, language_.Units(), false);
  return caseId >= 0 && caseId <= 2 ? QString() : FloatToStrGeneral(value, QLocale());
}

QString CasesPage::ConditionText(const TCondition& c) const {
  // Kinds 0 to 16 use the "Kind<n>" text of the "CaseEditor" section with %value% filled in. A
  // condition that must hold more than once uses "ConditionRun", so NumTrue 3 puts 3 in %count%; 0
  // or 1 use "Condition".
  const QString test = c.CaseID >= 0 && c.CaseID <= 16
                           ? EditorText(u"Kind%1"_s.arg(c.CaseID))
                                 .replace(u"%value%"_s, ValueText(c.CaseID, c.Value))
                           : EditorText(u"NoKind"_s);
  const QString nic = c.NICID >= 0 ? InterfaceText(c.NICID) : EditorText(u"NoInterface"_s);
  return EditorText(c.NumTrue > 1 ? u"ConditionRun"_s : u"Condition"_s)
      .replace(u"%interface%"_s, nic)
      .replace(u"%test%"_s, test)
      .replace(u"%count%"_s, QString::number(c.NumTrue));
}

void CasesPage::AddCaseChildren(QTreeWidgetItem* node, const TActionItem& item) {
  // Condition nodes come first, one per condition with its index as data. Info nodes marked -1
  // follow for the time window, the own action and deletion after the action; ConditionOf and
  // SelectCondition rely on these values, not on rows.
  for (int i = 0; i < item.ConditionCount(); ++i) {
    auto* cond = new QTreeWidgetItem(node, {ConditionText(item.GetCond(i))});
    cond->setData(0, kDataRole, i);
  }
  const auto info = [node](const QString& text) {
    auto* n = new QTreeWidgetItem(node, {text});
    n->setData(0, kDataRole, -1);
  };
  if (item.GetTimeRestriction()) {
    info(FormatDateTime(u"hh:nn"_s, item.GetTimeFrom()) + u" - "_s +
         FormatDateTime(u"hh:nn"_s, item.GetTimeTo()));
  }
  if (item.HasOwnAction()) {
    const int code = item.GetACTIONID();
    // An action code past the box's items is shown as its number.
    QString text = code < actionBox_->count() ? actionBox_->itemText(code) : QString::number(code);
    if (!item.GetParameter().isEmpty()) text += u" ("_s + item.GetParameter() + u")"_s;
    info(text);
  }
  if (item.GetDelete()) info(EditorText(u"DeletedAfterAction"_s));
}

QTreeWidgetItem* CasesPage::AddCaseNode(TActionItem& item) {
  // The node keeps only the item's address; the case list holds the item, and CaseOf checks the
  // address against the list before use.
  auto* node = new QTreeWidgetItem(tree_, {item.GetName()});
  node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(&item)));
  AddCaseChildren(node, item);
  return node;
}

void CasesPage::RebuildTree() {
  // Signals are blocked so clearing and refilling fire no currentItemChanged per node; the handler
  // is called once at the end and, with no current node, empties the editors. Cases are added in
  // list order, so row i is case i, which MarkCase relies on.
  const QSignalBlocker block(tree_);
  tree_->clear();
  if (TActions* actions = cases_.Actions()) {
    for (int i = 0; i < actions->Count(); ++i) AddCaseNode(*actions->GetDataByIndex(i));
  }
  Actions_TreeViewChange();
}

void CasesPage::RefreshCaseNode(QTreeWidgetItem* node) {
  // A node whose case has left the list is left unchanged.
  TActionItem* item = CaseOf(node);
  if (!item) return;
  const QSignalBlocker block(tree_);
  node->setText(0, item->GetName());
  const bool expanded = node->isExpanded();
  // Taking the children deletes any selected child, so callers select again with SelectCondition
  // and must not use a child pointer afterwards; the expanded state is restored after the rebuild.
  qDeleteAll(node->takeChildren());
  AddCaseChildren(node, *item);
  node->setExpanded(expanded);
}

void CasesPage::MarkCase(int index, bool held) {
  // index is the case's list position, which equals its top-level row after RebuildTree; a row
  // that doesn't exist is ignored.
  if (QTreeWidgetItem* node = tree_->topLevelItem(index)) {
    node->setIcon(0, StateImage(held));
    node->setData(0, kMarkRole, held ? 1 : 2);
  }
}

void CasesPage::ShowCase(const TActionItem& item) {
  caseName_->setText(item.GetName());
  timeRestriction_->setChecked(item.GetTimeRestriction());
  timeFrom_->setTime(TimeFromDateTime(item.GetTimeFrom()));
  timeTo_->setTime(TimeFromDateTime(item.GetTimeTo()));
  deleteAfter_->setChecked(item.GetDelete());
  if (item.HasOwnAction()) {
    ownAction_->setChecked(true);
    // An own action whose code is past the box's items shows no choice.
    ownActionBox_->setCurrentIndex(item.GetACTIONID() < ownActionBox_->count() ? item.GetACTIONID()
                                                                               : -1);
    parameter_->setText(item.GetParameter());
  } else {
    ownAction_->setChecked(false);
    ownActionBox_->setCurrentIndex(-1);
    parameter_->clear();
  }
}

void CasesPage::ClearCase() {
  caseName_->clear();
  timeRestriction_->setChecked(false);
  timeFrom_->setTime(QTime(0, 0));
  timeTo_->setTime(QTime(0, 0));
  ownAction_->setChecked(false);
  ownActionBox_->setCurrentIndex(-1);
  parameter_->clear();
}

void CasesPage::ShowCondition(const TCondition& c) {
  // A kind outside the box, or an interface missing from it such as a hidden one, leaves the box
  // with no choice.
  kindBox_->setCurrentIndex(c.CaseID >= 0 && c.CaseID < kindBox_->count() ? c.CaseID : -1);
  nicBox_->setCurrentIndex(nicBox_->findData(c.NICID));
  // The shown text and value are kept, so GUI2ActionItem can store the exact value when the text
  // is left alone.
  shownValueText_ = ValueText(c.CaseID, c.Value);
  shownValue_ = c.Value;
  value_->setText(shownValueText_);
  count_->setText(QString::number(c.NumTrue));
}

void CasesPage::ClearCondition() {
  kindBox_->setCurrentIndex(-1);
  nicBox_->setCurrentIndex(-1);
  value_->clear();
  count_->clear();
  shownValueText_.clear();
  shownValue_ = 0;
}

// Runs on each change of the current node. It enables the items for the node and shows its case,
// plus its condition when the node is one; a case node or info node empties the condition editors.
void CasesPage::Actions_TreeViewChange() {
  QTreeWidgetItem* node = tree_->currentItem();
  const TActionItem* item = CaseOf(node);
  EnableForSelection();
  if (!item) {
    ClearCase();
    ClearCondition();
    return;
  }
  ShowCase(*item);
  const int condition = ConditionOf(node);
  if (condition >= 0 && condition < item->ConditionCount())
    ShowCondition(item->GetCond(condition));
  else
    ClearCondition();
}

// On a case node the case editors are written into the case. On a condition node the condition
// editors replace that condition, once a kind and an interface are chosen and the value reads as a
// quantity.
void CasesPage::GUI2ActionItem() {
  QTreeWidgetItem* node = tree_->currentItem();
  TActionItem* item = CaseOf(node);
  const int level = Level(node);
  // A time window, an action or nothing at all: nothing here takes the editors.
  if (!item || (level != 0 && ConditionOf(node) < 0)) {
    messages_.Show(EditorText(u"ApplyWhere"_s), language_.text(u"Strings"_s, u"Information"_s),
                   MessageIcon::Information);
    return;
  }
  if (level == 0) {
    item->SetName(caseName_->text());
    item->SetTimeRestriction(timeRestriction_->isChecked());
    item->SetTimeFrom(TimeOf(timeFrom_->time()));
    item->SetTimeTo(TimeOf(timeTo_->time()));
    item->SetDelete(deleteAfter_->isChecked());
    item->SetParameter(parameter_->text());
    // The action code is set through the list; -1 means the case has no own action.
    cases_.Actions()->SetActionId(*item,
                                  ownAction_->isChecked() ? ownActionBox_->currentIndex() : -1);
    RefreshCaseNode(node);
  } else if (const int index = ConditionOf(node); index >= 0) {
    const QString errorTitle = language_.text(u"Strings"_s, u"Error"_s);
    if (kindBox_->currentIndex() < 0) {
      messages_.Show(language_.text(u"Errors"_s, u"Error54"_s), errorTitle, MessageIcon::Error);
      return;
    }
    if (nicBox_->currentIndex() < 0) {
      messages_.Show(language_.text(u"Errors"_s, u"Error55"_s), errorTitle, MessageIcon::Error);
      return;
    }
    TCondition c;
    c.CaseID = kindBox_->currentIndex();
    c.NICID = nicBox_->currentData().toInt();
    // The value as shown and left untouched stays exact; a typed one is read
    // with its unit. The kinds that test the link's state take none.
    const QString typed = value_->text().trimmed();
    // A value of 1,073,741,824 shown as "1.00 GiB" and left alone stays 1,073,741,824 instead of
    // being read back from the rounded text.
    if (typed == shownValueText_.trimmed()) {
      c.Value = shownValue_;
    } else if (const auto value = ParseQuantity(typed, language_.Units()); value) {
      c.Value = *value;
    } else if (c.CaseID <= 2 && typed.isEmpty()) {
      c.Value = 0;
    } else {
      messages_.Show(EditorText(u"ValueNotAQuantity"_s).replace(u"%value%"_s, typed), errorTitle,
                     MessageIcon::Error);
      value_->setFocus();
      return;
    }
    // A count that isn't a whole number, such as "abc" or empty, becomes 1. TrueCount restarts at
    // 0 for the changed condition.
    bool ok = false;
    const int count = count_->text().trimmed().toInt(&ok);
    c.NumTrue = ok ? count : 1;
    c.TrueCount = 0;
    const bool dialup = c.NICID >= 0 && c.NICID < static_cast<int>(records_.size()) &&
                        records_[static_cast<std::size_t>(c.NICID)]->GetIsDialup();
    // Kind 0 on a dial-up interface only gives a warning; the condition is still stored.
    if (c.CaseID == 0 && dialup) {
      messages_.Show(language_.text(u"Errors"_s, u"Error53"_s),
                     language_.text(u"Strings"_s, u"Warning"_s), MessageIcon::Warning);
    }
    item->SetCond(index, c);
    // The case node is found before RefreshCaseNode, which deletes node when it is a child.
    QTreeWidgetItem* caseNode = CaseNode(node);
    RefreshCaseNode(caseNode);
    SelectCondition(caseNode, index);
  }
  tree_->setFocus();
}

void CasesPage::Actions_TreeView_PopupMenuPopup() { EnableForSelection(); }

// Deleting a case needs its top-level node, and deleting a condition needs a condition node or its
// detail. Adding a case needs only a case list.
void CasesPage::EnableForSelection() {
  QTreeWidgetItem* node = tree_->currentItem();
  const bool aCase = CaseOf(node) != nullptr;
  addCase_->setEnabled(cases_.Actions() != nullptr);
  addCaseButton_->setEnabled(addCase_->isEnabled());
  deleteCase_->setEnabled(aCase && Level(node) == 0);
  expandAll_->setEnabled(tree_->topLevelItemCount() > 0);
  addCondition_->setEnabled(aCase);
  addConditionButton_->setEnabled(aCase);
  deleteCondition_->setEnabled(aCase && ConditionOf(node) >= 0);
  up_->setEnabled(aCase);
  down_->setEnabled(aCase);
}

// The new case is appended, so its node is the last top-level one; selecting it fires
// currentItemChanged, which shows it in the editors.
void CasesPage::AddNewCase1Click() {
  TActions* actions = cases_.Actions();
  if (!actions) return;
  auto item = std::make_unique<TActionItem>();
  item->SetName(language_.text(u"Strings"_s, u"NewActionItemsName"_s));
  actions->Add(std::move(item));
  RebuildTree();
  tree_->setCurrentItem(tree_->topLevelItem(tree_->topLevelItemCount() - 1));
}

void CasesPage::DeleteCase1Click() {
  QTreeWidgetItem* node = tree_->currentItem();
  TActionItem* item = CaseOf(node);
  if (!item || Level(node) != 0) return;
  cases_.Actions()->Delete(cases_.Actions()->IndexOf(item));
  // After the rebuild nothing is selected and the editors are empty.
  RebuildTree();
}

void CasesPage::AddCondition1Click() {
  QTreeWidgetItem* node = tree_->currentItem();
  TActionItem* item = CaseOf(node);
  if (!item) return;
  // The blank condition is appended, so its index is ConditionCount() - 1; the case is expanded so
  // the selected node can be seen.
  item->AddCondition(TCondition{});
  QTreeWidgetItem* caseNode = CaseNode(node);
  RefreshCaseNode(caseNode);
  caseNode->setExpanded(true);
  SelectCondition(caseNode, item->ConditionCount() - 1);
}

void CasesPage::DeleteCondition1Click() {
  QTreeWidgetItem* node = tree_->currentItem();
  TActionItem* item = CaseOf(node);
  const int index = ConditionOf(node);
  if (!item || index < 0) return;
  // Later conditions shift down by one and get relabeled by the rebuild; the selection moves to
  // the case node.
  item->DeleteCondition(index);
  QTreeWidgetItem* caseNode = CaseNode(node);
  RefreshCaseNode(caseNode);
  tree_->setCurrentItem(caseNode);
}

void CasesPage::ExpandAll1Click() {
  // Expands only the current node and all nodes below it, not every case.
  if (QTreeWidgetItem* node = tree_->currentItem()) {
    node->setExpanded(true);
    tree_->expandRecursively(tree_->currentIndex());
  }
}

// Matching on the stored index means info nodes (-1) are never chosen for an index of 0 or more.
// If nothing matches, the selection stays as it is.
void CasesPage::SelectCondition(QTreeWidgetItem* caseNode, int index) {
  for (int i = 0; i < caseNode->childCount(); ++i) {
    if (caseNode->child(i)->data(0, kDataRole).toInt() == index) {
      tree_->setCurrentItem(caseNode->child(i));
      return;
    }
  }
}

// On a case node the case moves in the list, the tree is rebuilt and the case is selected at its
// new row. On a condition node the condition moves within its case. At either end the move calls
// return false and nothing changes.
void CasesPage::Move(bool up) {
  QTreeWidgetItem* node = tree_->currentItem();
  TActionItem* item = CaseOf(node);
  TActions* actions = cases_.Actions();
  if (!item || !actions) return;
  if (Level(node) == 0) {
    const int index = actions->IndexOf(item);
    if (up ? actions->MoveUp(index) : actions->MoveDown(index)) {
      RebuildTree();
      tree_->setCurrentItem(tree_->topLevelItem(actions->IndexOf(item)));
    }
  } else if (const int index = ConditionOf(node); index >= 0) {
    if (up ? item->MoveConditionUp(index) : item->MoveConditionDown(index)) {
      QTreeWidgetItem* caseNode = CaseNode(node);
      RefreshCaseNode(caseNode);
      SelectCondition(caseNode, up ? index - 1 : index + 1);
    }
  }
  tree_->setFocus();
}

void CasesPage::Up_BitBtnClick() { Move(true); }
void CasesPage::Down_BitBtnClick() { Move(false); }
