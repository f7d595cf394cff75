/*
 * Builds the case page's controls, ties them to the global case settings and the case evaluator,
 * and handles the page's translation, interface list and parameter file dialog. The widgets must
 * exist before they are connected, because the connections take their pointers. The global
 * controls on the left write into the settings object as soon as the user changes them. The case
 * and condition editors on the right write back only through the Apply button, whose handler sits
 * with the tree code. ShowSettings pushes loaded settings into the controls, while Translate and
 * showEvent refill the own-action box and rebuild the tree from the cases in memory.
 */
#include "gui/pages/CasesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "cases/CaseEvaluator.h"
#include "cases/CaseOptions.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/InterfaceKind.h"

using namespace Qt::StringLiterals;

namespace {

// Sets the object name and hands back the same pointer with its own type, so creating, naming and
// storing a control fit in one expression.
template <typename W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

// A line edit with its label, translated as one labeled edit.
QLineEdit* LabeledEdit(const QString& name, QGridLayout* grid, int row, QWidget* parent) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setProperty("labeledEdit", true);
  auto* label = new QLabel(name, parent);
  label->setBuddy(edit);
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

// A label whose object name and starting text are both the given name.
QLabel* Label(const QString& name, QWidget* parent) {
  return Named(new QLabel(name, parent), name);
}

}  // namespace

CasesPage::CasesPage(CaseOptions& cases, CaseEvaluator& evaluator, const TOptions& options,
                     const TLanguage& language, MessageService& messages, const NicVector& records,
                     QWidget* parent)
    : QWidget(parent),
      cases_(cases),
      evaluator_(evaluator),
      options_(options),
      language_(language),
      messages_(messages),
      records_(records) {
  setObjectName(u"CasesPage"_s);
  // BuildControls must run before ConnectControls, because the connections take the widget
  // pointers it fills in, and those start as nullptr.
  BuildControls();
  ShowNoHints(*this);
  setProperty("showHint", false);
  ConnectControls();
  // The default chooser runs a modal save dialog that adds ".txt" to a name without a suffix. It
  // returns the first chosen file, or an empty string when the dialog is cancelled;
  // SetSaveFileChooser can replace it, for example in tests.
  chooser_ = [this](const QString& dir, const QString& filter) {
    QFileDialog dialog(this, QString(), dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(u"txt"_s);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().constFirst()
               : QString();
  };
}

void CasesPage::BuildControls() {
  auto* page = new QHBoxLayout(this);

  // Left: the global settings above the tree.
  auto* left = new QVBoxLayout;
  page->addLayout(left, 1);
  auto* global = Named(new QGroupBox(this), u"CertainCaseGlobal_GroupBox"_s);
  // Each grid row holds a label in column 0, its control in column 1 and, for the parameter, a
  // browse button in column 2; only column 1 is set to stretch.
  auto* g = new QGridLayout(global);
  timerCheck_ = Named(new QCheckBox(global), u"CertainCaseTimer_CheckBox"_s);
  g->addWidget(timerCheck_, 0, 0, 1, 3);
  intervalBox_ = Named(new QComboBox(global), u"CertainCaseTimerInterval_ComboBox"_s);
  QLabel* intervalLabel = Label(u"CertainCaseTimerInterval_Label"_s, global);
  intervalLabel->setBuddy(intervalBox_);
  g->addWidget(intervalLabel, 1, 0);
  g->addWidget(intervalBox_, 1, 1, 1, 2);
  linkation_ = Named(new QGroupBox(global), u"CertainCaseNICs_RadioGroup"_s);
  linkation_->setProperty("radioGroup", true);
  // Title and one row of buttons; without a floor a short window squeezes
  // the buttons under the title.
  linkation_->setMinimumHeight(2 * linkation_->fontMetrics().height() + 24);
  auto* radios = new QHBoxLayout(linkation_);
  // The order gives each button its index: OR is 0 and AND is 1, which is the value
  // ConnectControls stores as the linkation.
  for (const QString& item : {u"OR"_s, u"AND"_s})
    radios->addWidget(new QRadioButton(item, linkation_));
  g->addWidget(linkation_, 2, 0, 1, 3);
  runOnce_ = Named(new QCheckBox(global), u"CertainCaseActionRunOnce_CheckBox"_s);
  g->addWidget(runOnce_, 3, 0, 1, 3);
  actionBox_ = Named(new QComboBox(global), u"CertainCaseAction_ComboBox"_s);
  QLabel* actionLabel = Label(u"CertainCaseAction_Label"_s, global);
  actionLabel->setWordWrap(true);
  actionLabel->setBuddy(actionBox_);
  g->addWidget(actionLabel, 4, 0);
  g->addWidget(actionBox_, 4, 1, 1, 2);
  globalParameter_ = LabeledEdit(u"CertainCaseGlobalParameter_Edit"_s, g, 5, global);
  globalBrowse_ = Named(new QPushButton(global), u"CertainCaseGlobalParameterBrowse_BitBtn"_s);
  g->addWidget(globalBrowse_, 5, 2);
  g->setColumnStretch(1, 1);
  left->addWidget(global);

  tree_ = Named(new QTreeWidget(this), u"Actions_TreeView"_s);
  tree_->setHeaderHidden(true);
  // A custom menu lets the page select the clicked node and enable the menu's items before showing
  // it.
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Nodes can't be edited in place; names and conditions change only through the editors and
  // Apply.
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  left->addWidget(tree_, 1);
  auto* moves = new QHBoxLayout;
  up_ = Named(new QPushButton(this), u"Up_BitBtn"_s);
  up_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  down_ = Named(new QPushButton(this), u"Down_BitBtn"_s);
  down_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  // The tree's menu has these too; a newcomer finds the buttons first.
  addCaseButton_ = Named(new QPushButton(this), u"AddCase_Button"_s);
  addCaseButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  addConditionButton_ = Named(new QPushButton(this), u"AddCondition_Button"_s);
  addConditionButton_->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  moves->addWidget(addCaseButton_);
  moves->addWidget(addConditionButton_);
  moves->addStretch();
  moves->addWidget(up_);
  moves->addWidget(down_);
  left->addLayout(moves);

  // Each action starts with its object name as its text.
  popup_ = Named(new QMenu(this), u"Actions_TreeView_PopupMenu"_s);
  addCase_ = Named(popup_->addAction(u"AddNewCase1"_s), u"AddNewCase1"_s);
  deleteCase_ = Named(popup_->addAction(u"DeleteCase1"_s), u"DeleteCase1"_s);
  expandAll_ = Named(popup_->addAction(u"ExpandAll1"_s), u"ExpandAll1"_s);
  popup_->addSeparator();
  addCondition_ = Named(popup_->addAction(u"AddCondition1"_s), u"AddCondition1"_s);
  deleteCondition_ = Named(popup_->addAction(u"DeleteCondition1"_s), u"DeleteCondition1"_s);

  // Right: the editors.
  auto* right = new QVBoxLayout;
  page->addLayout(right, 1);  // the editors need as much room as the list
  auto* caseBox = Named(new QGroupBox(this), u"CertainCaseCase_GroupBox"_s);
  auto* c = new QGridLayout(caseBox);
  caseName_ = LabeledEdit(u"CertainCases_CaseName_LEdit"_s, c, 0, caseBox);
  timeRestriction_ = Named(new QCheckBox(caseBox), u"CertainCaseCasesTimeRestriction_CheckBox"_s);
  c->addWidget(timeRestriction_, 1, 0, 1, 2);
  auto* times = new QHBoxLayout;
  timeFrom_ = Named(new QTimeEdit(caseBox), u"CertainCaseCasesFrom_DateTimePicker"_s);
  timeTo_ = Named(new QTimeEdit(caseBox), u"CertainCaseCasesTo_DateTimePicker"_s);
  // Only hours and minutes are shown, matching the stored times, which keep no seconds when read
  // back.
  for (QTimeEdit* t : {timeFrom_, timeTo_}) t->setDisplayFormat(u"H:mm"_s);
  times->addWidget(Label(u"CertainCaseCasesFrom_Label"_s, caseBox));
  times->addWidget(timeFrom_);
  times->addWidget(Label(u"CertainCaseCasesTo_Label"_s, caseBox));
  times->addWidget(timeTo_);
  c->addLayout(times, 2, 0, 1, 2);
  deleteAfter_ = Named(new QCheckBox(caseBox), u"CertainCaseCasesDeleteAfterExecution_CheckBox"_s);
  c->addWidget(deleteAfter_, 3, 0, 1, 2);
  ownAction_ = Named(new QCheckBox(caseBox), u"CertainCaseCasesOwnAction_CheckBox"_s);
  ownActionBox_ = Named(new QComboBox(caseBox), u"CertainCaseCasesOwnAction_ComboBox"_s);
  c->addWidget(ownAction_, 4, 0);
  c->addWidget(ownActionBox_, 4, 1);
  parameter_ = LabeledEdit(u"CertainCaseParameter_Edit"_s, c, 5, caseBox);
  parameterBrowse_ = Named(new QPushButton(caseBox), u"CertainCaseParameterBrowse_BitBnt"_s);
  c->addWidget(parameterBrowse_, 5, 2);
  right->addWidget(caseBox);

  auto* condBox = Named(new QGroupBox(this), u"CertainCaseCondition_GroupBox"_s);
  auto* d = new QGridLayout(condBox);
  kindBox_ = Named(new QComboBox(condBox), u"CertainCaseChooseCase_ComboBox"_s);
  QLabel* kindLabel = Label(u"CertainCaseChooseCase_Label"_s, condBox);
  kindLabel->setBuddy(kindBox_);
  d->addWidget(kindLabel, 0, 0);
  d->addWidget(kindBox_, 0, 1);
  nicBox_ = Named(new QComboBox(condBox), u"CertainCaseNICs_ComboBox"_s);
  QLabel* nicLabel = Label(u"CertainCaseNICs_Label"_s, condBox);
  nicLabel->setBuddy(nicBox_);
  d->addWidget(nicLabel, 1, 0);
  d->addWidget(nicBox_, 1, 1);
  value_ = LabeledEdit(u"CertainCaseValue_LEdit"_s, d, 2, condBox);
  count_ = LabeledEdit(u"CertainCaseCount_LEdit"_s, d, 3, condBox);
  right->addWidget(condBox);

  apply_ = Named(new QPushButton(this), u"ApplyCaseOrCont_BitBtn"_s);
  apply_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  right->addWidget(apply_);
  right->addStretch();
}

void CasesPage::ConnectControls() {
  // The handlers below write straight into this settings object, so it changes the moment a
  // control changes, with no Apply step.
  CaseSettings& s = cases_.Settings();
  connect(timerCheck_, &QCheckBox::toggled, this, [this, &s](bool on) {
    s.enable = on;
    evaluator_.SetEnabled(on);
  });
  // activated fires only on a user's choice, not on setCurrentIndex, so code can set the box
  // without writing back; ShowSettings gives the evaluator the interval itself.
  connect(intervalBox_, &QComboBox::activated, this, [this, &s](int index) {
    s.interval = index;
    evaluator_.SetIntervalIndex(index);
  });
  const QList<QRadioButton*> items = RadioGroupItems(linkation_);
  for (int i = 0; i < items.size(); ++i) {
    // Only the button that turns on writes, so the other button's off-toggle can't overwrite the
    // new value.
    connect(items[i], &QRadioButton::toggled, this, [&s, i](bool on) {
      if (on) s.nicLinkation = i;
    });
  }
  connect(runOnce_, &QCheckBox::toggled, this, [&s](bool on) { s.runOnce = on; });
  // actionChosen is set here only by a user's choice, not when the box is set from code.
  connect(actionBox_, &QComboBox::activated, this, [&s](int index) {
    s.action = index;
    s.actionChosen = true;
  });
  // Unlike activated, textChanged also fires on setText, so ShowSettings and the browse button
  // write the text into the settings as well.
  connect(globalParameter_, &QLineEdit::textChanged, this,
          [&s](const QString& text) { s.actionParameter = text; });
  connect(globalBrowse_, &QPushButton::clicked, this,
          &CasesPage::CertainCaseGlobalParameterBrowse_BitBtnClick);
  connect(parameterBrowse_, &QPushButton::clicked, this,
          &CasesPage::CertainCaseParameterBrowse_BitBntClick);
  // The handler reads the current item itself, so the signal's arguments are dropped.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { Actions_TreeViewChange(); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Right-click selects.
    if (QTreeWidgetItem* node = tree_->itemAt(pos)) tree_->setCurrentItem(node);
    Actions_TreeView_PopupMenuPopup();
    // itemAt and pos use the viewport's coordinates, so the menu's place is mapped from the
    // viewport.
    popup_->popup(tree_->viewport()->mapToGlobal(pos));
  });
  connect(addCase_, &QAction::triggered, this, &CasesPage::AddNewCase1Click);
  connect(deleteCase_, &QAction::triggered, this, &CasesPage::DeleteCase1Click);
  connect(expandAll_, &QAction::triggered, this, &CasesPage::ExpandAll1Click);
  connect(addCondition_, &QAction::triggered, this, &CasesPage::AddCondition1Click);
  connect(deleteCondition_, &QAction::triggered, this, &CasesPage::DeleteCondition1Click);
  connect(apply_, &QPushButton::clicked, this, &CasesPage::GUI2ActionItem);
  connect(addCaseButton_, &QPushButton::clicked, this, &CasesPage::AddNewCase1Click);
  connect(addConditionButton_, &QPushButton::clicked, this, &CasesPage::AddCondition1Click);
  connect(up_, &QPushButton::clicked, this, &CasesPage::Up_BitBtnClick);
  connect(down_, &QPushButton::clicked, this, &CasesPage::Down_BitBtnClick);
}

// The texts in row order, so an item's position is the code that the settings and the evaluator
// use.
QStringList CasesPage::Items(const QComboBox* box) const {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
  return items;
}

// The kind, interval and action boxes are loaded from the "TMainform" section, and the evaluator
// gets the new interval and action texts. On a visible page the own-action box is refilled and the
// tree rebuilt, since node texts use the kind and action names; the rebuild clears the selection
// and so empties the editors. A hidden page does the same in showEvent.
void CasesPage::Translate() {
  const QString section = u"TMainform"_s;
  for (QComboBox* box : {kindBox_, intervalBox_, actionBox_})
    LoadComboBoxItems(box, section, true, language_);
  evaluator_.SetIntervalItems(Items(intervalBox_));
  evaluator_.SetActionItems(Items(actionBox_));
  if (isVisible()) {
    ownActionBox_->clear();
    ownActionBox_->addItems(Items(actionBox_));
    ownActionBox_->setCurrentIndex(-1);
    RebuildTree();
  }
}

// Each item's data is the record's index in records_, which is what a condition's NICID holds.
// Hidden interfaces leave gaps: with records lo and eth0 and lo hidden, row 0 is eth0 with data 1,
// so lookups go through findData, not the row.
void CasesPage::FillInterfaces() {
  const Settings::General& g = options_.Model().general;
  nicBox_->clear();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const TNic& nic = *records_[i];
    if (HiddenFromInterfaceLists(nic.GetType(), nic.IsCounted(), g)) continue;
    nicBox_->addItem(nic.GetName(), static_cast<int>(i));
  }
  nicBox_->setCurrentIndex(-1);
}

void CasesPage::ShowSettings() {
  // A copy: the controls' handlers write into the settings.
  const CaseSettings s = cases_.Settings();
  // The check box's handler switches the timer, as a click would.
  timerCheck_->setChecked(!s.enable);
  timerCheck_->setChecked(s.enable);
  // setCurrentIndex emits no activated, so the evaluator is given the interval on the next line.
  intervalBox_->setCurrentIndex(Settings::ComboIndex(s.interval, intervalBox_->count()));
  evaluator_.SetIntervalIndex(s.interval);
  // The radio that turns on writes nicLinkation back through its handler, with the same value.
  SetRadioGroupIndex(linkation_, s.nicLinkation);
  runOnce_->setChecked(s.runOnce);
  actionBox_->setCurrentIndex(Settings::ComboIndex(s.action, actionBox_->count()));
  globalParameter_->setText(s.actionParameter);
}

void CasesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // TabSheet7Show
  ownActionBox_->clear();
  ownActionBox_->addItems(Items(actionBox_));
  ownActionBox_->setCurrentIndex(-1);
  RebuildTree();
}

QString CasesPage::ChooseParameterFile() {
  // "Text files (*.txt)|*.txt|All files (*)|*": description and pattern pairs.
  const QStringList parts = language_.text(u"Filter"_s, u"CCParameterDialog"_s).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters.append(parts[i]);
  if (filters.isEmpty()) filters.append(parts.value(0));
  // The dialog opens in the options file's directory: "/opt/app/options.ini" gives "/opt/app".
  // Without a chooser the result is empty.
  return chooser_ ? chooser_(options_.ProgramDirOptionsFile().section(u'/', 0, -2),
                             filters.join(u";;"_s))
                  : QString();
}

void CasesPage::CertainCaseParameterBrowse_BitBntClick() {
  // A cancelled dialog gives "", which leaves the edit as it was; the path reaches the case only
  // at Apply.
  const QString path = ChooseParameterFile();
  if (!path.isEmpty()) parameter_->setText(path);
}

void CasesPage::CertainCaseGlobalParameterBrowse_BitBtnClick() {
  // Here the edit's textChanged handler puts the path into the global settings at once.
  const QString path = ChooseParameterFile();
  if (!path.isEmpty()) globalParameter_->setText(path);
}
