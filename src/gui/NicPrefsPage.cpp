/*
 * Defines the interface preferences page and the parsers for its edits. The page lists monitored
 * records in a combo box, with each entry's data holding the record's position in the monitor's
 * records. LoadControls copies the selected record into the widgets, and Save_Nic_ButtonClick
 * writes them back and saves. The graph-window controls act on the selected record's window at
 * once, but the loading_ flag makes them do nothing while LoadControls is filling the widgets.
 * Colour buttons change the window's graph immediately, and grid and back colours reach the record
 * only when it is saved.
 */
#include "gui/NicPrefsPage.h"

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
#include "graph/TPellixPGraph.h"
#include "gui/ColorChooser.h"
#include "gui/FormTranslation.h"
#include "gui/GraphWindows.h"
#include "gui/MonitorAccess.h"
#include "gui/TGraphsform.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/TNic.h"
#include "ui_NicPrefsPage.h"

using namespace Qt::StringLiterals;

// Each of the three types is hidden only when its own option is set; every other type is always
// listed.
bool IsHiddenAdapterType(int type, const Settings::General& general) {
  return (type == 23 && general.hideType23) || (type == 24 && general.hideType24) ||
         (type == 131 && general.hideType131);
}

// Examples: " 5000000000 " parses and is clamped to 4294967295. "12a" and "" fail and give 0. A
// digit string too long for 64 bits also fails, but gives 4294967295.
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

// Example: "" or a failed parse gives 1, while "0" parses and gives 0.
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
  // Allows at most four digits; the empty string also passes.
  ui_->PrefGUI_ShortNameLength_Edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,4}"_s), this));
  // One validator, owned by the page, serves both speed edits.
  const auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), this);
  ui_->MaxSpeedDown_Edit->setValidator(digitsOnly);
  ui_->MaxSpeedUp_Edit->setValidator(digitsOnly);
  ui_->MaxSpeed_ComboBox->addItems(options_.Model().general.maxSpeedEntries);

  connect(ui_->NicPrefs_ComboBox, &QComboBox::currentIndexChanged, this,
          &NicPrefsPage::NicPrefs_ComboBoxSelect);
  connect(ui_->Save_Nic_Button, &QPushButton::clicked, this, &NicPrefsPage::Save_Nic_ButtonClick);
  connect(ui_->OneClickDisableButton, &QPushButton::clicked, this,
          &NicPrefsPage::OneClickDisableButtonClick);
  connect(ui_->SetMaxSpeedButton, &QPushButton::clicked, this,
          &NicPrefsPage::SetMaxSpeedButtonClick);
  connect(ui_->PrefGUI_UtilizationInsteadBytes_CheckBox, &QCheckBox::clicked, this,
          &NicPrefsPage::UtilizationClicked);
  connect(ui_->PrefGUI_ShortNameLength_Up, &QToolButton::clicked, this,
          [this] { StepShortNameLength(1); });
  connect(ui_->PrefGUI_ShortNameLength_Down, &QToolButton::clicked, this,
          [this] { StepShortNameLength(-1); });
  ConnectGraphControls();

  // Shows the current selection, disabling and clearing the controls when none is selected.
  LoadControls();
}

TGraphsform* NicPrefsPage::SelectedWindow() const {
  // Null when no graph windows are attached or when no record is selected.
  return graphs_ ? graphs_->ForRecord(SelectedRecord()) : nullptr;
}

void NicPrefsPage::ConnectGraphControls() {
  // Each acts at once on the selected interface's window; without one, nothing.
  const auto window = [this]() -> TGraphsform* { return loading_ ? nullptr : SelectedWindow(); };
  connect(ui_->PrefGUI_ShowGraphform_CheckBox, &QCheckBox::toggled, this, [window](bool on) {
    TGraphsform* w = window();
    if (!w) return;
    if (!on) {
      w->hide();
      return;
    }
    // Showing a window re-applies on-top when the window's own on-top state is checked.
    w->show();
    if (w->OnTopChecked()) w->EnableOnTop();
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
    // With click-through on, the slider is forced to 255 instead of toggling alpha blending. That
    // value change then goes through the slider handler below.
    if (ui_->PrefGUI_Clickthrough->isChecked())
      ui_->TransValue_TrackBar->setValue(255);
    else
      w->SetAlphaBlend(on);
  });
  // Unlike the toggles, this runs for hidden windows too, and it writes transvalue into the record
  // at once, before any save.
  connect(ui_->TransValue_TrackBar, &QSlider::valueChanged, this, [window](int value) {
    TGraphsform* w = window();
    if (!w) return;
    if (TNic* nic = w->NicRecord()) nic->transvalue = std::uint32_t(value);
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
  // The numbers select the colour: 0 grid, 1 back, 2 received curve, 3 sent curve.
  const std::pair<QPushButton*, int> colorButtons[] = {{ui_->ForeColorButton, 0},
                                                       {ui_->BackColorButton, 1},
                                                       {ui_->RecvColorButton, 2},
                                                       {ui_->SentColorButton, 3}};
  for (const auto& [button, which] : colorButtons)
    connect(button, &QPushButton::clicked, this, [this, which = which] { ChooseColor(which); });
}

void NicPrefsPage::ChooseColor(int which) {
  TGraphsform* w = SelectedWindow();
  TNic* nic = SelectedRecord();
  // Needs both a window and a record; either missing makes the button do nothing.
  if (!w || !nic) return;
  TPellixPGraph* graph = w->PGraph();
  const std::uint32_t current = which == 0   ? graph->GridColor()
                                : which == 1 ? graph->BackColor()
                                : which == 2 ? nic->recvgraph
                                             : nic->sendgraph;
  // Returns nothing when the user cancels, and then nothing changes.
  const std::optional<std::uint32_t> chosen = graphs_->Colors().Choose(current, this);
  if (!chosen) return;
  if (which == 0) {
    graph->SetGridColor(*chosen);
  } else if (which == 1) {
    graph->SetBackColor(*chosen);
  } else {
    // The curve's history is recoloured along with the record's colour.
    std::uint32_t& color = which == 2 ? nic->recvgraph : nic->sendgraph;
    // ReColor gets the old colour before the record is overwritten. The stored value keeps only
    // the low 24 bits of the choice.
    graph->ReColor(color, *chosen);
    color = *chosen & 0xFFFFFF;
  }
}

NicPrefsPage::~NicPrefsPage() = default;

QString NicPrefsPage::Text(const QString& section, const QString& key) const {
  return language_.text(section, key);
}

void NicPrefsPage::Reload() {
  TNic* selected = SelectedRecord();
  const NicVector& v = monitor_.Records();
  const Settings::General& general = options_.Model().general;
  {
    // Blocks the selection signal so that clearing and refilling does not call LoadControls once
    // per change; it is called once below instead.
    const QSignalBlocker block(ui_->NicPrefs_ComboBox);
    ui_->NicPrefs_ComboBox->clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i] || IsHiddenAdapterType(v[i]->GetType(), general)) continue;
      // The item data is the position in the records, not the combo row, because hidden and null
      // records are skipped.
      ui_->NicPrefs_ComboBox->addItem(v[i]->GetName(), QVariant::fromValue<qulonglong>(i));
      if (v[i].get() == selected)
        ui_->NicPrefs_ComboBox->setCurrentIndex(ui_->NicPrefs_ComboBox->count() - 1);
    }
    // With no prior selection, the auto-selected first entry is undone. If the old record is no
    // longer listed, the first entry added stays current.
    if (!selected) ui_->NicPrefs_ComboBox->setCurrentIndex(-1);
  }
  LoadControls();
}

TNic* NicPrefsPage::SelectedRecord() const {
  const int entry = ui_->NicPrefs_ComboBox->currentIndex();
  if (entry < 0) return nullptr;
  bool ok = false;
  const qulonglong index = ui_->NicPrefs_ComboBox->itemData(entry).toULongLong(&ok);
  const NicVector& v = monitor_.Records();
  // The stored position is bounds-checked, because the records can change after the list was
  // filled.
  return ok && index < v.size() ? v[index].get() : nullptr;
}

bool NicPrefsPage::SelectRecord(std::size_t index) {
  const int entry = ui_->NicPrefs_ComboBox->findData(QVariant::fromValue<qulonglong>(index));
  if (entry < 0) return false;
  ui_->NicPrefs_ComboBox->setCurrentIndex(entry);
  return true;
}

void NicPrefsPage::NicPrefs_ComboBoxSelect() { LoadControls(); }

void NicPrefsPage::LoadControls() {
  // The guard clears loading_ on both the early return and the normal end.
  const QScopeGuard done([this] { loading_ = false; });
  loading_ = true;
  const TNic* nic = SelectedRecord();
  ui_->NicPrefs_Controls->setEnabled(nic != nullptr);
  if (!nic) {
    for (QLineEdit* edit : {ui_->MaxSpeedDown_Edit, ui_->MaxSpeedUp_Edit, ui_->DatabaseID_Edit,
                            ui_->ShowMac_Edit, ui_->PrefGUI_ShortNameLength_Edit})
      edit->clear();
    for (QCheckBox* box :
         {ui_->PrefGUI_ShowLivedata_CheckBox, ui_->PrefGUI_ShowGraphform_CheckBox,
          ui_->PrefGUI_OnTop_CheckBox, ui_->PrefGUI_Transparency_CheckBox,
          ui_->PrefGUI_Report_CheckBox, ui_->PrefGUI_ShowIn_Statistics, ui_->PrefGUI_Clickthrough,
          ui_->PrefGUI_UtilizationInsteadBytes_CheckBox, ui_->Pref_Show_BalloonInfo_CheckBox,
          ui_->PrefGUI_BorderlessMode_CheckBox})
      box->setChecked(false);
    ui_->TransValue_TrackBar->setValue(255);
    return;
  }
  ui_->PrefGUI_ShowLivedata_CheckBox->setChecked(nic->ShowLivedata);
  ui_->PrefGUI_ShowGraphform_CheckBox->setChecked(nic->ShowGraphform);
  ui_->MaxSpeedDown_Edit->setText(QString::number(nic->maxspeeddown));
  ui_->MaxSpeedUp_Edit->setText(QString::number(nic->maxspeedup));
  ui_->PrefGUI_OnTop_CheckBox->setChecked(nic->ontop);
  ui_->PrefGUI_Transparency_CheckBox->setChecked(nic->trans);
  ui_->TransValue_TrackBar->setValue(
      static_cast<int>(std::min<std::uint32_t>(nic->transvalue, 255)));
  ui_->PrefGUI_Report_CheckBox->setChecked(nic->report);
  ui_->DatabaseID_Edit->setText(nic->GetIndex());
  ui_->ShowMac_Edit->setText(nic->GetMac());
  ui_->PrefGUI_ShowIn_Statistics->setChecked(nic->ShowIn_Statistics);
  ui_->PrefGUI_Clickthrough->setChecked(nic->clickthrough);
  ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->setChecked(nic->UtilizationInsteadBytes);
  ui_->Pref_Show_BalloonInfo_CheckBox->setChecked(nic->Show_BalloonInfo);
  ui_->PrefGUI_BorderlessMode_CheckBox->setChecked(nic->BorderlessMode);
  ui_->PrefGUI_ShortNameLength_Edit->setText(QString::number(nic->shortnamelength));
}

void NicPrefsPage::UtilizationClicked(bool checked) {
  // Only checking is validated. Setting the box programmatically does not emit clicked, so
  // LoadControls and the reset below do not re-enter this.
  if (!checked || !SelectedRecord()) return;
  // Utilisation needs both maxima: a percentage of nothing means nothing.
  if (MaxSpeedFromText(ui_->MaxSpeedDown_Edit->text()) == 0 ||
      MaxSpeedFromText(ui_->MaxSpeedUp_Edit->text()) == 0) {
    messages_.Show(Text(u"Errors"_s, u"Error43"_s), language_.WarningTitle(), MessageIcon::Warning);
    ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->setChecked(false);
  }
}

void NicPrefsPage::StepShortNameLength(int step) {
  bool ok = false;
  int value = ui_->PrefGUI_ShortNameLength_Edit->text().toInt(&ok);
  if (!ok) value = 0;
  // Up stops at 10 (9 becomes 10, 10 stays 10) and down stops at 0. A non-number counts as 0, so
  // Up makes it 1.
  if (step > 0 && value <= 9) ++value;
  if (step < 0 && value > 0) --value;
  ui_->PrefGUI_ShortNameLength_Edit->setText(QString::number(value));
}

void NicPrefsPage::SetMaxSpeedButtonClick() {
  const int preset = ui_->MaxSpeed_ComboBox->currentIndex();
  if (preset < 0) return;
  const QStringList& values = options_.GetMaxSpeedValues();
  // The values list holds pairs per preset: upload first, then download. Example: preset 2 reads
  // values[4] as up and values[5] as down.
  const qsizetype up = 2 * static_cast<qsizetype>(preset);
  const auto isNumber = [](const QString& text) {
    bool ok = false;
    text.trimmed().toULongLong(&ok);
    return ok;
  };
  // A missing pair or a non-numeric value reports Error45, with %configfile% replaced
  // case-insensitively by the variables file's name.
  if (up + 1 >= values.size() || !isNumber(values[up]) || !isNumber(values[up + 1])) {
    messages_.Show(
        language_.text(u"Errors"_s, u"Error45"_s)
            .replace(u"%configfile%"_s, QFileInfo(options_.GetVariablesFile()).fileName(),
                     Qt::CaseInsensitive),
        language_.ErrorTitle(), MessageIcon::Error);
    return;
  }
  ui_->MaxSpeedUp_Edit->setText(values[up].trimmed());
  ui_->MaxSpeedDown_Edit->setText(values[up + 1].trimmed());
}

void NicPrefsPage::Save_Nic_ButtonClick() {
  TNic* nic = SelectedRecord();
  if (!nic) return;
  nic->ShowLivedata = ui_->PrefGUI_ShowLivedata_CheckBox->isChecked();
  nic->ShowGraphform = ui_->PrefGUI_ShowGraphform_CheckBox->isChecked();
  nic->ontop = ui_->PrefGUI_OnTop_CheckBox->isChecked();
  nic->trans = ui_->PrefGUI_Transparency_CheckBox->isChecked();
  nic->report = ui_->PrefGUI_Report_CheckBox->isChecked();
  nic->ShowIn_Statistics = ui_->PrefGUI_ShowIn_Statistics->isChecked();
  nic->clickthrough = ui_->PrefGUI_Clickthrough->isChecked();
  nic->Show_BalloonInfo = ui_->Pref_Show_BalloonInfo_CheckBox->isChecked();
  nic->BorderlessMode = ui_->PrefGUI_BorderlessMode_CheckBox->isChecked();
  nic->maxspeeddown = MaxSpeedFromText(ui_->MaxSpeedDown_Edit->text());
  nic->maxspeedup = MaxSpeedFromText(ui_->MaxSpeedUp_Edit->text());
  nic->transvalue = static_cast<std::uint32_t>(ui_->TransValue_TrackBar->value());
  // Grid and back colours exist only on the window's graph, so they are copied into the record
  // only when a window exists.
  TGraphsform* window = SelectedWindow();
  if (window) {
    nic->gridcolor = window->PGraph()->GridColor();
    nic->backcolor = window->PGraph()->BackColor();
  }
  const bool utilization = ui_->PrefGUI_UtilizationInsteadBytes_CheckBox->isChecked();
  // History is cleared only when the mode actually changes, and only when there is a window to
  // clear.
  if (utilization != nic->UtilizationInsteadBytes) {
    nic->UtilizationInsteadBytes = utilization;
    // Percentages and byte rates do not belong in one chart.
    if (window) window->PGraph()->ClearHistory();
  }
  nic->shortnamelength = ShortNameLengthFromText(ui_->PrefGUI_ShortNameLength_Edit->text());

  if (nic->SavePrefs()) {
    messages_.Show(Text(u"Errors"_s, u"Error13"_s), language_.InformationTitle(),
                   MessageIcon::Information);
  } else {
    messages_.Show(Text(u"Errors"_s, u"Error14"_s), language_.ErrorTitle(), MessageIcon::Error);
  }
  if (window) window->UpdateMaxLabel();
  // Reloading shows the values as stored, for example a clamped speed or a short-name length of 1
  // for an empty edit.
  LoadControls();
  Q_EMIT preferencesSaved();
}

void NicPrefsPage::OneClickDisableButtonClick() {
  TNic* nic = SelectedRecord();
  if (!nic) return;
  // Only these four flags are cleared; other preferences keep their values.
  nic->ShowLivedata = false;
  nic->ShowGraphform = false;
  nic->report = false;
  nic->ShowIn_Statistics = false;
  // Unlike saving, success shows no message; only a failure is reported.
  if (!nic->SavePrefs())
    messages_.Show(Text(u"Errors"_s, u"Error14"_s), language_.ErrorTitle(), MessageIcon::Error);
  if (TGraphsform* window = SelectedWindow()) window->hide();
  LoadControls();
  Q_EMIT preferencesSaved();
}
