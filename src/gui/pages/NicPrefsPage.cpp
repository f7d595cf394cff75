/*
 * Edits the preferences of one network interface at a time, chosen in NicPrefs_ComboBox from the
 * monitor's records. Each combo entry's item data is the record's index in monitor_.Records(), so
 * every method reaches the edited record through SelectedRecord(). LoadControls copies that record
 * into the controls, and SaveSelected copies them back and writes them with SavePrefs. Most
 * controls change nothing until they are saved, but the graph-window controls act at once on the
 * interface's open window, and loading_ keeps the filling of the controls from reaching that
 * window. shownEntry_ remembers which entry the controls show, so a change of selection can first
 * ask about unsaved edits to the previous record.
 */
#include "gui/pages/NicPrefsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSlider>
#include <QToolButton>
#include <limits>

#include "base/MessageService.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/MonitorAccess.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/graphwindow/GraphWindows.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "gui/pages/BillingField.h"
#include "gui/pages/SpeedField.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/InterfaceKind.h"
#include "traffic/TNic.h"
#include "ui_NicPrefsPage.h"

using namespace Qt::StringLiterals;

// Turns a typed speed into the stored 32-bit value: surrounding blanks are dropped, numbers above
// the 32-bit range are clamped, and text that is not a number gives 0. For example "5000000000"
// parses and becomes 4294967295, "99999999999999999999999" overflows the conversion and also
// becomes 4294967295, and "" or "12k" give 0.
std::uint32_t MaxSpeedFromText(const QString& text) {
  bool ok = false;
  const qulonglong value = text.trimmed().toULongLong(&ok);
  if (!ok) {
    // Only digits are typed, so a failed conversion of digits means an
    // overlong number: it gets the largest value instead of none.
    const QString t = text.trimmed();
    const bool digits =
        !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    return digits ? std::numeric_limits<std::uint32_t>::max() : 0;
  }
  return static_cast<std::uint32_t>(
      std::min<qulonglong>(value, std::numeric_limits<std::uint32_t>::max()));
}

namespace {
// Bounds only the up button; the edit's validator still lets up to four digits be typed.
constexpr int kLongestShortName = 32;
}  // namespace

// Empty or unparsable text counts as 1, so an empty edit compares equal to a stored length of 1 in
// HasUnsavedEdits and is saved as 1.
std::uint32_t ShortNameLengthFromText(const QString& text) {
  bool ok = false;
  const uint value = text.trimmed().toUInt(&ok);
  return ok ? value : 1;
}

NicPrefsPage::NicPrefsPage(TOptions& options, TLanguage& language, MessageService& messages,
                           MonitorAccess& monitor, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::NicPrefsPage>()),
      options_(options),
      language_(language),
      messages_(messages),
      monitor_(monitor) {
  ui_->setupUi(this);
  // Digits only, at most four, and empty text is allowed; four digits always fit the uint that
  // ShortNameLengthFromText returns.
  ui_->PrefGUI_ShortNameLength_Edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,4}"_s), this));
  // The speed fields are created before the connections below, because SyncPresetBox reads them as
  // soon as an edit or unit changes.
  downSpeed_ = std::make_unique<SpeedField>(*ui_->MaxSpeedDown_Edit, *ui_->MaxSpeedDown_Unit);
  upSpeed_ = std::make_unique<SpeedField>(*ui_->MaxSpeedUp_Edit, *ui_->MaxSpeedUp_Unit);
  // Parented to NicPrefs_Controls, so disabling that container in LoadControls disables the
  // billing field with it; the Qt parent owns it, hence the raw pointer.
  billing_ = new BillingField(ui_->NicPrefs_Controls);
  // Below the identity, above the row of buttons.
  ui_->controlsLayout->addWidget(billing_, 3, 0, 1, 2);
  // These are the preset names only. Their numbers come from GetMaxSpeedValues, two entries per
  // name, matched by position in SyncPresetBox and SetMaxSpeedButtonClick.
  ui_->MaxSpeed_ComboBox->addItems(options_.Model().general.maxSpeedEntries);
  // The longest preset name must not widen the page past the window.
  ui_->MaxSpeed_ComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ui_->MaxSpeed_ComboBox->setMinimumContentsLength(12);
  // The preset box follows the typed speeds: any edit or unit change matches it again.
  for (QLineEdit* edit : {ui_->MaxSpeedDown_Edit, ui_->MaxSpeedUp_Edit})
    connect(edit, &QLineEdit::textChanged, this, &NicPrefsPage::SyncPresetBox);
  for (QComboBox* box : {ui_->MaxSpeedDown_Unit, ui_->MaxSpeedUp_Unit})
    connect(box, &QComboBox::currentIndexChanged, this, &NicPrefsPage::SyncPresetBox);
  // Shown for copying, never edited: they look like text, and Tab passes them by.
  for (QLineEdit* edit : {ui_->DatabaseID_Edit, ui_->ShowMac_Edit}) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
    edit->setFocusPolicy(Qt::ClickFocus);
  }

  connect(ui_->NicPrefs_ComboBox, &QComboBox::currentIndexChanged, this,
          &NicPrefsPage::NicPrefs_ComboBoxSelect);
  connect(ui_->Save_Nic_Button, &QPushButton::clicked, this, &NicPrefsPage::Save_Nic_ButtonClick);
  connect(ui_->OneClickDisableButton, &QPushButton::clicked, this,
          &NicPrefsPage::OneClickDisableButtonClick);
  connect(ui_->SetMaxSpeedButton, &QPushButton::clicked, this,
          &NicPrefsPage::SetMaxSpeedButtonClick);
  // clicked, unlike toggled, fires only on a user action, so LoadControls setting this box never
  // raises the utilisation warning.
  connect(ui_->PrefGUI_UtilizationInsteadBytes_CheckBox, &QCheckBox::clicked, this,
          &NicPrefsPage::UtilizationClicked);
  connect(ui_->PrefGUI_ShortNameLength_Up, &QToolButton::clicked, this,
          [this] { StepShortNameLength(1); });
  connect(ui_->PrefGUI_ShortNameLength_Down, &QToolButton::clicked, this,
          [this] { StepShortNameLength(-1); });
  ConnectGraphControls();

  // Runs last, once every field and connection exists; loading_ keeps the toggles it causes from
  // reaching a graph window.
  LoadControls();
}

// Null until graphs_ is set, and whenever the record has no window.
TGraphsform* NicPrefsPage::SelectedWindow() const {
  return graphs_ ? graphs_->ForRecord(SelectedRecord()) : nullptr;
}

void NicPrefsPage::ConnectGraphControls() {
  // Each acts at once on the selected interface's window; without one, nothing.
  const auto window = [this]() -> TGraphsform* { return loading_ ? nullptr : SelectedWindow(); };
  connect(ui_->PrefGUI_ShowGraphform_CheckBox, &QCheckBox::toggled, this, [window](bool on) {
    if (TGraphsform* w = window()) w->SetShown(on);
  });
  connect(ui_->PrefGUI_OnTop_CheckBox, &QCheckBox::toggled, this, [window](bool on) {
    TGraphsform* w = window();
    if (!w || !w->isVisible()) return;
    if (on)
      w->EnableOnTop();
    else
      w->DisableOnTop(false);
  });
  connect(ui_->PrefGUI_Transparency_CheckBox, &QCheckBox::toggled, this, [this, window](bool on) {
    TGraphsform* w = window();
    if (!w || !w->isVisible()) return;
    // With click-through on, transparency is forced to 255 through the slider, whose own handler
    // then sets the window's alpha value and the record's transvalue. QSlider emits valueChanged
    // only when the value actually changes, so nothing happens if the slider is at 255 already.
    if (ui_->PrefGUI_Clickthrough->isChecked())
      ui_->TransValue_TrackBar->setValue(255);
    else
      w->SetAlphaBlend(on);
  });
  connect(ui_->TransValue_TrackBar, &QSlider::valueChanged, this, [window](int value) {
    TGraphsform* w = window();
    if (!w) return;
    // transvalue goes into the record at once, not on Save, and HasUnsavedEdits does not compare
    // it, so choosing Discard in NicPrefs_ComboBoxSelect leaves it changed.
    if (TNic* nic = w->NicRecord()) nic->Prefs().transvalue = std::uint32_t(value);
    w->SetAlphaBlendValue(value);
  });
  connect(ui_->PrefGUI_Clickthrough, &QCheckBox::toggled, this, [window](bool on) {
    TGraphsform* w = window();
    if (!w || !w->isVisible()) return;
    if (on)
      w->EnableClickthrough(true);
    else
      w->DisableClickthrough();
  });
  connect(ui_->PrefGUI_BorderlessMode_CheckBox, &QCheckBox::toggled, this, [window](bool on) {
    if (TGraphsform* w = window()) w->SetBorderless(on);
  });
  // The index picks the colour in ChooseColor: 0 grid, 1 background, 2 received curve, 3 sent
  // curve.
  const std::pair<QPushButton*, int> colorButtons[] = {{ui_->ForeColorButton, 0},
                                                       {ui_->BackColorButton, 1},
                                                       {ui_->RecvColorButton, 2},
                                                       {ui_->SentColorButton, 3}};
  for (const auto& [button, which] : colorButtons)
    connect(button, &QPushButton::clicked, this, [this, which = which] { ChooseColor(which); });
}

// Does nothing unless the selected record has a window and the chooser returns a colour. Grid and
// background colours go only to the graph and reach the record in SaveSelected; the two curve
// colours go into the record at once.
void NicPrefsPage::ChooseColor(int which) {
  TGraphsform* w = SelectedWindow();
  TNic* nic = SelectedRecord();
  if (!w || !nic) return;
  TPellixPGraph* graph = w->PGraph();
  const std::uint32_t current = which == 0   ? graph->GridColor()
                                : which == 1 ? graph->BackColor()
                                : which == 2 ? nic->Prefs().recvgraph
                                             : nic->Prefs().sendgraph;
  // An empty optional means no colour came back; nothing changes.
  const std::optional<std::uint32_t> chosen = graphs_->Colors().Choose(current, this);
  if (!chosen) return;
  if (which == 0) {
    graph->SetGridColor(*chosen);
  } else if (which == 1) {
    graph->SetBackColor(*chosen);
  } else {
    // The curve's history is recoloured along with the record's colour.
    std::uint32_t& color = which == 2 ? nic->Prefs().recvgraph : nic->Prefs().sendgraph;
    // ReColor needs the old colour, so it has to run before the next line overwrites it.
    graph->ReColor(color, *chosen);
    // Only the low 24 bits are stored: a chosen 0xFF336699 is kept as 0x336699.
    color = *chosen & 0xFFFFFF;
  }
}

NicPrefsPage::~NicPrefsPage() = default;

QString NicPrefsPage::Text(const QString& section, const QString& key) const {
  return language_.text(section, key);
}

// Rebuilds the interface list from the monitor's records and finds the previous selection again by
// pointer. Hidden records get no entry, so entry numbers and record indices differ.
void NicPrefsPage::Reload() {
  TNic* selected = SelectedRecord();
  // Edits not saved yet survive the page being shown again.
  const bool keepEdits = selected && HasUnsavedEdits();
  const NicVector& v = monitor_.Records();
  const Settings::General& general = options_.Model().general;
  {
    // Blocked so that clearing and refilling do not run NicPrefs_ComboBoxSelect, which would ask
    // about unsaved edits in the middle of the rebuild.
    const QSignalBlocker block(ui_->NicPrefs_ComboBox);
    ui_->NicPrefs_ComboBox->clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Null records and those HiddenFromInterfaceLists rejects get no entry; the item data is the
      // record's index, not the entry number.
      if (!v[i] || HiddenFromInterfaceLists(v[i]->GetType(), v[i]->IsCounted(), general)) continue;
      ui_->NicPrefs_ComboBox->addItem(v[i]->GetName(), QVariant::fromValue<qulonglong>(i));
      if (v[i].get() == selected)
        ui_->NicPrefs_ComboBox->setCurrentIndex(ui_->NicPrefs_ComboBox->count() - 1);
    }
    // Something to edit at once: the first interface when none was chosen or
    // the chosen one is no longer listed.
    if (!selected || SelectedRecord() != selected)
      ui_->NicPrefs_ComboBox->setCurrentIndex(ui_->NicPrefs_ComboBox->count() > 0 ? 0 : -1);
  }
  // The controls keep their unsaved values. Only shownEntry_ moves to the entry's new position,
  // which the rebuild may have changed, so the next selection change compares against the right
  // entry.
  if (keepEdits && SelectedRecord() == selected) {
    shownEntry_ = ui_->NicPrefs_ComboBox->currentIndex();
    return;
  }
  // Otherwise the controls show the selected record, and any edits to a record that is no longer
  // listed are dropped.
  LoadControls();
}

TNic* NicPrefsPage::SelectedRecord() const {
  return RecordOfEntry(ui_->NicPrefs_ComboBox->currentIndex());
}

// Null for entry -1, for item data that is not a number, for an index past the end of the records,
// and for a null record.
TNic* NicPrefsPage::RecordOfEntry(int entry) const {
  if (entry < 0) return nullptr;
  bool ok = false;
  const qulonglong index = ui_->NicPrefs_ComboBox->itemData(entry).toULongLong(&ok);
  const NicVector& v = monitor_.Records();
  return ok && index < v.size() ? v[index].get() : nullptr;
}

// Selects by record index and returns false when the record has no entry, for example when it is
// hidden. The change is not blocked, so NicPrefs_ComboBoxSelect still asks about unsaved edits.
bool NicPrefsPage::SelectRecord(std::size_t index) {
  const int entry = ui_->NicPrefs_ComboBox->findData(QVariant::fromValue<qulonglong>(index));
  if (entry < 0) return false;
  ui_->NicPrefs_ComboBox->setCurrentIndex(entry);
  return true;
}

void NicPrefsPage::SelectEntryQuietly(int entry) {
  const QSignalBlocker block(ui_->NicPrefs_ComboBox);
  ui_->NicPrefs_ComboBox->setCurrentIndex(entry);
}

// Runs on every selection change. By then the combo has already moved, so it first steps back
// quietly to the previous entry. HasUnsavedEdits, SaveSelected and the Discard path all work on
// SelectedRecord(), which must be the record the controls still show.
void NicPrefsPage::NicPrefs_ComboBoxSelect() {
  const int entry = ui_->NicPrefs_ComboBox->currentIndex();
  const int previous = shownEntry_;
  if (entry != previous && RecordOfEntry(previous)) {
    // Judged on the record the controls still show.
    SelectEntryQuietly(previous);
    if (HasUnsavedEdits()) {
      switch (messages_.AskUnsavedEdits(
          Text(u"TMainform"_s, u"StrNicPrefsUnsaved"_s)
              .replace(u"%name%"_s, RecordOfEntry(previous)->GetName(), Qt::CaseInsensitive),
          language_.QuestionTitle())) {
        // Cancel leaves the previous record selected with its edits, and the controls are not
        // reloaded.
        case UnsavedEditsAnswer::Cancel:
          return;
        case UnsavedEditsAnswer::Save:
          if (!SaveSelected()) return;  // the edits stay for another try
          break;
        case UnsavedEditsAnswer::Discard:
          // The graph controls changed the window live, so Discard puts the window back to the
          // stored preferences.
          ApplyRecordToWindow(*RecordOfEntry(previous));
          break;
      }
    }
    // Moves on to the new entry quietly; LoadControls then sees an entry other than shownEntry_
    // and clears the status line.
    SelectEntryQuietly(entry);
  }
  LoadControls();
}

// True when any control differs from the selected record: ten check boxes, billing, both speeds or
// the short-name length. Colours and the transparency value are not compared.
bool NicPrefsPage::HasUnsavedEdits() const {
  const TNic* nic = SelectedRecord();
  if (!nic) return false;
  const Ui::NicPrefsPage& ui = *ui_;
  const std::pair<const QCheckBox*, bool> flags[] = {
      {ui.PrefGUI_ShowLivedata_CheckBox, nic->Prefs().ShowLivedata},
      {ui.PrefGUI_ShowGraphform_CheckBox, nic->Prefs().ShowGraphform},
      {ui.PrefGUI_OnTop_CheckBox, nic->Prefs().ontop},
      {ui.PrefGUI_Transparency_CheckBox, nic->Prefs().trans},
      {ui.PrefGUI_Report_CheckBox, nic->Prefs().report},
      {ui.PrefGUI_ShowIn_Statistics, nic->Prefs().ShowIn_Statistics},
      {ui.PrefGUI_Clickthrough, nic->Prefs().clickthrough},
      {ui.PrefGUI_UtilizationInsteadBytes_CheckBox, nic->Prefs().UtilizationInsteadBytes},
      {ui.Pref_Show_BalloonInfo_CheckBox, nic->Prefs().Show_BalloonInfo},
      {ui.PrefGUI_BorderlessMode_CheckBox, nic->Prefs().BorderlessMode}};
  for (const auto& [box, stored] : flags) {
    if (box->isChecked() != stored) return true;
  }
  // Read starts from the stored billing, so the two sides differ only in what the form changed. A
  // speed field without a value is an empty optional, which never equals the stored number.
  return billing_->Read(nic->Prefs().billing) != nic->Prefs().billing ||
         downSpeed_->Value() != nic->Prefs().maxspeeddown ||
         upSpeed_->Value() != nic->Prefs().maxspeedup ||
         ShortNameLengthFromText(ui.PrefGUI_ShortNameLength_Edit->text()) !=
             nic->Prefs().shortnamelength;
}

// Brings a record's window back in line with its stored preferences after live edits were
// discarded. On-top is applied only to a shown window, hence the early return for a hidden one.
void NicPrefsPage::ApplyRecordToWindow(const TNic& nic) {
  TGraphsform* w = graphs_ ? graphs_->ForRecord(&nic) : nullptr;
  if (!w) return;
  w->SetBorderless(nic.Prefs().BorderlessMode);
  w->SetAlphaBlend(nic.Prefs().trans);
  if (nic.Prefs().clickthrough)
    w->EnableClickthrough(true);
  else
    w->DisableClickthrough();
  if (!nic.Prefs().ShowGraphform) {
    w->SetShown(false);
    return;
  }
  w->SetShown(true);
  if (nic.Prefs().ontop)
    w->EnableOnTop();
  else
    w->DisableOnTop(false);
}

void NicPrefsPage::FocusInterfaceBox() { ui_->NicPrefs_ComboBox->setFocus(Qt::TabFocusReason); }

QString NicPrefsPage::StatusText() const { return ui_->NicPrefs_Status_Label->text(); }

void NicPrefsPage::Translate() {
  // Read from the language each time, so a language change also retranslates the line; it stays
  // empty unless the last save succeeded.
  ui_->NicPrefs_Status_Label->setText(savedShown_ ? Text(u"Errors"_s, u"Error13"_s) : QString());
}

// Called when the conversion base or the units change. Note the argument order: the billing field
// takes units before base, while the speed fields take base before units.
void NicPrefsPage::RefreshUnits() {
  const int base = options_.GetConversionBase();
  const QuantityUnits units = language_.Units();
  downSpeed_->Relabel(base, units);
  upSpeed_->Relabel(base, units);
  billing_->Relabel(units, base);
  billing_->Translate(language_);
  ui_->MaxSpeed_ComboBox->setPlaceholderText(Text(u"TMainform"_s, u"StrSpeedPresetNone"_s));
}

// Preset i owns values[2i] as upload and values[2i+1] as download, so preset 1 is read from
// values[2] and values[3]. Both speeds must hold a value, and a list shorter than the combo stops
// the search.
void NicPrefsPage::SyncPresetBox() {
  // The preset that holds exactly these two speeds, or none.
  const QStringList& values = options_.GetMaxSpeedValues();
  const std::optional<std::uint32_t> down = downSpeed_->Value();
  const std::optional<std::uint32_t> up = upSpeed_->Value();
  int match = -1;
  for (int preset = 0; down && up && preset < ui_->MaxSpeed_ComboBox->count(); ++preset) {
    const qsizetype at = 2 * static_cast<qsizetype>(preset);
    if (at + 1 >= values.size()) break;
    bool upOk = false, downOk = false;
    const qulonglong presetUp = values[at].trimmed().toULongLong(&upOk);
    const qulonglong presetDown = values[at + 1].trimmed().toULongLong(&downOk);
    // A preset above the 32-bit range can never match, since the fields hold at most 4294967295.
    if (upOk && downOk && presetUp == *up && presetDown == *down) {
      match = preset;
      break;
    }
  }
  // -1 clears the selection, so the placeholder text set in RefreshUnits is shown.
  ui_->MaxSpeed_ComboBox->setCurrentIndex(match);
}

// Copies the selected record into the controls, or clears and disables them when there is none.
void NicPrefsPage::LoadControls() {
  // loading_ is reset on every way out, including the early return below.
  const QScopeGuard done([this] { loading_ = false; });
  loading_ = true;
  const TNic* nic = SelectedRecord();
  // The status line belongs to the entry it was written for, so it is cleared when another entry
  // comes into view.
  if (ui_->NicPrefs_ComboBox->currentIndex() != shownEntry_) {
    ui_->NicPrefs_Status_Label->clear();
    savedShown_ = false;
  }
  shownEntry_ = ui_->NicPrefs_ComboBox->currentIndex();
  ui_->NicPrefs_Controls->setEnabled(nic != nullptr);
  if (!nic) {
    downSpeed_->Clear();
    upSpeed_->Clear();
    for (QLineEdit* edit :
         {ui_->DatabaseID_Edit, ui_->ShowMac_Edit, ui_->PrefGUI_ShortNameLength_Edit})
      edit->clear();
    for (QCheckBox* box :
         {ui_->PrefGUI_ShowLivedata_CheckBox, ui_->PrefGUI_ShowGraphform_CheckBox,
          ui_->PrefGUI_OnTop_CheckBox, ui_->PrefGUI_Transparency_CheckBox,
          ui_->PrefGUI_Report_CheckBox, ui_->PrefGUI_ShowIn_Statistics, ui_->PrefGUI_Clickthrough,
          ui_->PrefGUI_UtilizationInsteadBytes_CheckBox, ui_->Pref_Show_BalloonInfo_CheckBox,
          ui_->PrefGUI_BorderlessMode_CheckBox})
      box->setChecked(false);
    // Reset to 255, the same ceiling applied to stored values below; the slider handler does
    // nothing while loading.
    ui_->TransValue_TrackBar->setValue(255);
    return;
  }
  ui_->PrefGUI_ShowLivedata_CheckBox->setChecked(nic->Prefs().ShowLivedata);
  ui_->PrefGUI_ShowGraphform_CheckBox->setChecked(nic->Prefs().ShowGraphform);
  const int base = options_.GetConversionBase();
  const QuantityUnits units = language_.Units();
  downSpeed_->Show(nic->Prefs().maxspeeddown, base, units);
  upSpeed_->Show(nic->Prefs().maxspeedup, base, units);
  billing_->Show(nic->Prefs().billing, units, base);
  ui_->PrefGUI_OnTop_CheckBox->setChecked(nic->Prefs().ontop);
  ui_->PrefGUI_Transparency_CheckBox->setChecked(nic->Prefs().trans);
  // Stored values above 255 are shown as 255. For example, 300 puts the slider at 255, and saving
  // then writes 255 back.
  ui_->TransValue_TrackBar->setValue(
      static_cast<int>(std::min<std::uint32_t>(nic->Prefs().transvalue, 255)));
  ui_->PrefGUI_Report_CheckBox->setChecked(nic->Prefs().report);
  ui_->DatabaseID_Edit->setText(nic->GetIndex());
  ui_->ShowMac_Edit->setText(nic->GetMac());
  ui_->PrefGUI_ShowIn_Statistics->setChecked(nic->Prefs().ShowIn_Statistics);
  ui_->PrefGUI_Clickthrough->setChecked(nic->Prefs().clickthrough);
  ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->setChecked(nic->Prefs().UtilizationInsteadBytes);
  ui_->Pref_Show_BalloonInfo_CheckBox->setChecked(nic->Prefs().Show_BalloonInfo);
  ui_->PrefGUI_BorderlessMode_CheckBox->setChecked(nic->Prefs().BorderlessMode);
  ui_->PrefGUI_ShortNameLength_Edit->setText(QString::number(nic->Prefs().shortnamelength));
  // Runs once more in case showing the speeds left their text unchanged, so that no textChanged
  // fired.
  SyncPresetBox();
}

void NicPrefsPage::UtilizationClicked(bool checked) {
  // Acts only when the box is checked, and only with a record selected.
  if (!checked || !SelectedRecord()) return;
  // Utilisation needs both maxima: a percentage of nothing means nothing.
  if (downSpeed_->Value().value_or(0) == 0 || upSpeed_->Value().value_or(0) == 0) {
    messages_.Show(Text(u"Errors"_s, u"Error43"_s), language_.WarningTitle(), MessageIcon::Warning);
    ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->setChecked(false);
  }
}

void NicPrefsPage::StepShortNameLength(int step) {
  bool ok = false;
  // Text that is not a number starts from 0, so Up then gives 1. The cap stops only Up: a typed
  // 100 stays 100 on Up and becomes 99 on Down.
  int value = ui_->PrefGUI_ShortNameLength_Edit->text().toInt(&ok);
  if (!ok) value = 0;
  // Names like "enp0s31f6" or "wlp2s0-guest" need more than ten characters.
  if (step > 0 && value < kLongestShortName) ++value;
  if (step < 0 && value > 0) --value;
  ui_->PrefGUI_ShortNameLength_Edit->setText(QString::number(value));
}

// Fills both speed fields from the chosen preset; with no preset (-1) it does nothing.
void NicPrefsPage::SetMaxSpeedButtonClick() {
  const int preset = ui_->MaxSpeed_ComboBox->currentIndex();
  if (preset < 0) return;
  const QStringList& values = options_.GetMaxSpeedValues();
  const qsizetype up = 2 * static_cast<qsizetype>(preset);
  const auto isNumber = [](const QString& text) {
    bool ok = false;
    text.trimmed().toULongLong(&ok);
    return ok;
  };
  // A preset without two numeric entries means the variables file is broken, and the message names
  // that file.
  if (up + 1 >= values.size() || !isNumber(values[up]) || !isNumber(values[up + 1])) {
    messages_.Show(
        language_.text(u"Errors"_s, u"Error45"_s)
            .replace(u"%configfile%"_s, QFileInfo(options_.GetVariablesFile()).fileName(),
                     Qt::CaseInsensitive),
        language_.ErrorTitle(), MessageIcon::Error);
    SyncPresetBox();  // back to what the values are
    return;
  }
  const int base = options_.GetConversionBase();
  const QuantityUnits units = language_.Units();
  // MaxSpeedFromText clamps a preset above the 32-bit range, and SyncPresetBox then finds no exact
  // match for it.
  upSpeed_->Show(MaxSpeedFromText(values[up]), base, units);
  downSpeed_->Show(MaxSpeedFromText(values[up + 1]), base, units);
  SyncPresetBox();
}

// Only NicPrefs_ComboBoxSelect needs the result; here the message boxes and the status line report
// it.
void NicPrefsPage::Save_Nic_ButtonClick() { SaveSelected(); }

bool NicPrefsPage::SaveSelected() {
  TNic* nic = SelectedRecord();
  if (!nic) return false;
  // A speed the field cannot hold is said, not cut down without a word.
  for (const auto& [field, edit] : {std::pair{downSpeed_.get(), ui_->MaxSpeedDown_Edit},
                                    std::pair{upSpeed_.get(), ui_->MaxSpeedUp_Edit}}) {
    // TooLarge stops the whole save before any field is written.
    if (!field->TooLarge()) continue;
    // The message gives the largest storable speed in display units. For either field, the unit
    // name is taken from the download unit box.
    const SpeedText largest = SpeedForDisplay(std::numeric_limits<std::uint32_t>::max(),
                                              options_.GetConversionBase(), QLocale());
    const QString unit = ui_->MaxSpeedDown_Unit->itemText(largest.unit);
    messages_.Show(Text(u"TMainform"_s, u"StrSpeedTooHigh"_s)
                       .replace(u"%max%"_s, largest.number + u' ' + unit, Qt::CaseInsensitive),
                   language_.ErrorTitle(), MessageIcon::Error);
    edit->setFocus(Qt::OtherFocusReason);
    return false;
  }
  nic->Prefs().ShowLivedata = ui_->PrefGUI_ShowLivedata_CheckBox->isChecked();
  nic->Prefs().ShowGraphform = ui_->PrefGUI_ShowGraphform_CheckBox->isChecked();
  nic->Prefs().ontop = ui_->PrefGUI_OnTop_CheckBox->isChecked();
  nic->Prefs().trans = ui_->PrefGUI_Transparency_CheckBox->isChecked();
  nic->Prefs().report = ui_->PrefGUI_Report_CheckBox->isChecked();
  nic->Prefs().ShowIn_Statistics = ui_->PrefGUI_ShowIn_Statistics->isChecked();
  nic->Prefs().clickthrough = ui_->PrefGUI_Clickthrough->isChecked();
  nic->Prefs().Show_BalloonInfo = ui_->Pref_Show_BalloonInfo_CheckBox->isChecked();
  nic->Prefs().BorderlessMode = ui_->PrefGUI_BorderlessMode_CheckBox->isChecked();
  // An empty speed field is saved as 0.
  nic->Prefs().maxspeeddown = downSpeed_->Value().value_or(0);
  nic->Prefs().maxspeedup = upSpeed_->Value().value_or(0);
  nic->Prefs().transvalue = static_cast<std::uint32_t>(ui_->TransValue_TrackBar->value());
  TGraphsform* window = SelectedWindow();
  // Grid and background colours chosen in ChooseColor reach the record only here, and only while
  // the window exists.
  if (window) {
    nic->Prefs().gridcolor = window->PGraph()->GridColor();
    nic->Prefs().backcolor = window->PGraph()->BackColor();
  }
  const bool utilization = ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->isChecked();
  if (utilization != nic->Prefs().UtilizationInsteadBytes) {
    nic->Prefs().UtilizationInsteadBytes = utilization;
    // Percentages and byte rates do not belong in one chart.
    if (window) window->PGraph()->ClearHistory();
  }
  nic->Prefs().shortnamelength = ShortNameLengthFromText(ui_->PrefGUI_ShortNameLength_Edit->text());
  // A new billing day or quota applies at once; the levels already told in
  // this period stay told.
  nic->Prefs().billing = billing_->Read(nic->Prefs().billing);

  // A failed write is reported. The label update and the reload below run either way, and
  // preferencesSaved is emitted on failure too.
  const bool saved = nic->SavePrefs();
  if (!saved)
    messages_.Show(Text(u"Errors"_s, u"Error14"_s), language_.ErrorTitle(), MessageIcon::Error);
  if (window) window->UpdateMaxLabel();
  // Reloads from the record, so the controls show what was stored, such as the short-name length
  // as a number and the clamped slider.
  LoadControls();
  // Success needs no box over the page: the status line says it.
  savedShown_ = saved;
  // savedShown_ is set after LoadControls, and Translate shows it. The entry has not changed, so
  // LoadControls left the status line alone.
  Translate();
  Q_EMIT preferencesSaved();
  return saved;
}

// After a question, switches off live data, graph, report and statistics for the selected
// interface in one step, saves, and hides its window.
void NicPrefsPage::OneClickDisableButtonClick() {
  TNic* nic = SelectedRecord();
  if (!nic) return;
  if (!messages_.Ask(Text(u"TMainform"_s, u"StrOneClickDisableQuestion"_s)
                         .replace(u"%name%"_s, nic->GetName(), Qt::CaseInsensitive),
                     language_.QuestionTitle()))
    return;
  nic->Prefs().ShowLivedata = false;
  nic->Prefs().ShowGraphform = false;
  nic->Prefs().report = false;
  nic->Prefs().ShowIn_Statistics = false;
  if (!nic->SavePrefs())
    messages_.Show(Text(u"Errors"_s, u"Error14"_s), language_.ErrorTitle(), MessageIcon::Error);
  // The window is hidden even if the save failed.
  if (TGraphsform* window = SelectedWindow()) window->hide();
  // Reloading from the record also drops any unsaved edits in the other controls.
  LoadControls();
  Q_EMIT preferencesSaved();
}
