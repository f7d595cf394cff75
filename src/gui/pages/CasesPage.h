#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

#include "traffic/TNic.h"

class CaseEvaluator;
class CaseOptions;
class MessageService;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TActionItem;
class TLanguage;
class TOptions;
struct TCondition;

// The case page (TabSheet7): the global case settings, the case tree and the
// editors of the selected case and condition. Edits change the cases in
// memory at once; the options file gets them at close, deletions at once.
class CasesPage : public QWidget {
  Q_OBJECT

 public:
  // Chooses a file name to save to: (start directory, Qt filter) -> path or "".
  using SaveFileChooser = std::function<QString(const QString& dir, const QString& filter)>;

  CasesPage(CaseOptions& cases, CaseEvaluator& evaluator, const TOptions& options,
            const TLanguage& language, MessageService& messages, const NicVector& records,
            QWidget* parent = nullptr);

  void SetSaveFileChooser(SaveFileChooser chooser) { chooser_ = std::move(chooser); }

  // The item lists of the language file; keeps the selections.
  void Translate();
  // Fills the interface list (once, at start-up, after the records exist).
  void FillInterfaces();
  // Shows the loaded global settings and applies them to the timer.
  void ShowSettings();

  void RebuildTree();
  // State image of a case's node: held (1) or not (2).
  void MarkCase(int index, bool held);

  // Handlers, public for the tests.
  void Actions_TreeViewChange();
  void GUI2ActionItem();
  void AddNewCase1Click();
  void DeleteCase1Click();
  void AddCondition1Click();
  void DeleteCondition1Click();
  void ExpandAll1Click();
  void Up_BitBtnClick();
  void Down_BitBtnClick();
  void Actions_TreeView_PopupMenuPopup();
  void CertainCaseParameterBrowse_BitBntClick();
  void CertainCaseGlobalParameterBrowse_BitBtnClick();

  QTreeWidget* Tree() const { return tree_; }
  QMenu* PopupMenu() const { return popup_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();
  QStringList Items(const QComboBox* box) const;
  QString KindText(int caseId) const;
  QString InterfaceText(int nic) const;
  // The condition as a sentence: "eth0: received today ≥ 1.00 GiB".
  QString ConditionText(const TCondition& condition) const;
  // A condition's value in the units of its kind: a rate, a byte count, or
  // nothing for the kinds that test the link's state.
  QString ValueText(int caseId, double value) const;
  QString EditorText(const QString& key) const;
  // Enables the menu items and buttons that apply to the selected node.
  void EnableForSelection();
  void AddCaseChildren(QTreeWidgetItem* node, const TActionItem& item);
  QTreeWidgetItem* AddCaseNode(TActionItem& item);
  void RefreshCaseNode(QTreeWidgetItem* node);
  static int Level(const QTreeWidgetItem* node);
  QTreeWidgetItem* CaseNode(QTreeWidgetItem* node) const;
  TActionItem* CaseOf(const QTreeWidgetItem* node) const;
  // The condition index a node stands for (level 1 or its detail), or -1.
  int ConditionOf(const QTreeWidgetItem* node) const;
  void ShowCase(const TActionItem& item);
  void ClearCase();
  void ShowCondition(const TCondition& condition);
  void ClearCondition();
  void Move(bool up);
  QString ChooseParameterFile();
  void SelectCondition(QTreeWidgetItem* caseNode, int index);

  CaseOptions& cases_;
  CaseEvaluator& evaluator_;
  const TOptions& options_;
  const TLanguage& language_;
  MessageService& messages_;
  const NicVector& records_;
  SaveFileChooser chooser_;
  bool showingSettings_ = false;

  QCheckBox* timerCheck_ = nullptr;
  QComboBox* intervalBox_ = nullptr;
  QGroupBox* linkation_ = nullptr;
  QCheckBox* runOnce_ = nullptr;
  QComboBox* actionBox_ = nullptr;
  QLineEdit* globalParameter_ = nullptr;
  QPushButton* globalBrowse_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* addCase_ = nullptr;
  QAction* deleteCase_ = nullptr;
  QAction* expandAll_ = nullptr;
  QAction* addCondition_ = nullptr;
  QAction* deleteCondition_ = nullptr;
  QLineEdit* caseName_ = nullptr;
  QCheckBox* timeRestriction_ = nullptr;
  QTimeEdit* timeFrom_ = nullptr;
  QTimeEdit* timeTo_ = nullptr;
  QCheckBox* deleteAfter_ = nullptr;
  QCheckBox* ownAction_ = nullptr;
  QComboBox* ownActionBox_ = nullptr;
  QLineEdit* parameter_ = nullptr;
  QPushButton* parameterBrowse_ = nullptr;
  QComboBox* kindBox_ = nullptr;
  QComboBox* nicBox_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLineEdit* count_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* addCaseButton_ = nullptr;
  QPushButton* addConditionButton_ = nullptr;
  // The value as last shown, so that one left untouched is stored exactly.
  QString shownValueText_;
  double shownValue_ = 0;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
};
