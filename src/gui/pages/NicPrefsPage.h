#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

class BillingField;
class GraphWindows;
class MessageService;
class SpeedField;
class TGraphsform;
class MonitorAccess;
class TLanguage;
class TNic;
class TOptions;

namespace Ui {
class NicPrefsPage;
}

// The maximum speed edits: a number, or 0 when the text is none; numbers past
// the field's range are stored as its largest value.
std::uint32_t MaxSpeedFromText(const QString& text);
// The short-name length edit: a number, or 1 when the text is none.
std::uint32_t ShortNameLengthFromText(const QString& text);

// The interface preferences page, laid out in NicPrefsPage.ui: chooses one
// record and edits the preferences it is displayed and reported with.
class NicPrefsPage : public QWidget {
  Q_OBJECT

 public:
  NicPrefsPage(TOptions& options, TLanguage& language, MessageService& messages,
               MonitorAccess& monitor, QWidget* parent = nullptr);
  ~NicPrefsPage() override;

  // Refills the interface list (the page is being shown); the selected record
  // stays selected while it is still listed, and the controls show its values.
  void Reload();
  // The record of the selected entry, or null.
  TNic* SelectedRecord() const;
  // Selects the entry of record `index` (a position in the records); false
  // when that record is not listed.
  bool SelectRecord(std::size_t index);

  // Whether the controls hold values the selected record does not have yet.
  bool HasUnsavedEdits() const;
  // Shows the maximum speeds in the current unit base and unit names.
  void RefreshUnits();
  // Puts the keyboard focus on the interface box (the page was chosen).
  void FocusInterfaceBox();
  // The status line below the controls ("saved", ...).
  QString StatusText() const;
  // The status line in the language now loaded.
  void Translate();

  // The billing day and quota controls.
  BillingField* Billing() const { return billing_; }

  // The graph windows the graph controls act on at once; null: none.
  void SetGraphWindows(GraphWindows* graphs) { graphs_ = graphs; }

  void Save_Nic_ButtonClick();
  void OneClickDisableButtonClick();
  void SetMaxSpeedButtonClick();

 Q_SIGNALS:
  // A record's preferences were written (the live grid recounts its rows).
  void preferencesSaved();

 private:
  void NicPrefs_ComboBoxSelect();
  void LoadControls();
  TNic* RecordOfEntry(int entry) const;
  bool SaveSelected();
  // Shows the record's own settings in its graph window again (edits discarded).
  void ApplyRecordToWindow(const TNic& nic);
  void SelectEntryQuietly(int entry);
  void SyncPresetBox();
  void UtilizationClicked(bool checked);
  void StepShortNameLength(int step);
  QString Text(const QString& section, const QString& key) const;
  TGraphsform* SelectedWindow() const;
  void ConnectGraphControls();
  void ChooseColor(int which);

  std::unique_ptr<Ui::NicPrefsPage> ui_;
  TOptions& options_;
  TLanguage& language_;
  bool savedShown_ = false;  // the status line says the settings were saved
  MessageService& messages_;
  MonitorAccess& monitor_;
  GraphWindows* graphs_ = nullptr;
  std::unique_ptr<SpeedField> downSpeed_, upSpeed_;
  BillingField* billing_ = nullptr;  // owned by the page
  int shownEntry_ = -1;              // the entry whose record the controls show
  bool loading_ = false;             // the controls are being filled, not changed by the user
};
