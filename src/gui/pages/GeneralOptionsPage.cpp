/*
 * Edits the general and server settings held in the options model. Most controls write their field
 * at once and emit settingsChanged; the server fields and the snapshot interval are read only when
 * Save is clicked. refreshing_ is set while the page itself writes into controls, so handlers that
 * see it do not store the value back. The constructor builds, connects and fills the controls, and
 * showEvent refills them on each non-spontaneous show. Optional features come through SetServices;
 * their controls are disabled or skipped while a service is missing.
 */
#include "gui/pages/GeneralOptionsPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSlider>
#include <utility>
#include <vector>

#include "base/MessageService.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage.h"
#include "os/linux/Autostart.h"
#include "os/linux/ProcessPriority.h"
#include "settings/GeneralPageSave.h"
#include "settings/TOptions.h"
#include "ui_GeneralOptionsPage.h"

using namespace Qt::StringLiterals;

namespace {

// Lets only the given characters be typed; keys without text (cursor keys,
// Delete), control characters (backspace, Enter, Tab) and shortcuts pass.
class TypedCharacterFilter final : public QObject {
 public:
  TypedCharacterFilter(QString allowed, QObject* parent)
      : QObject(parent), allowed_(std::move(allowed)) {}

 protected:
  // Returns true to swallow a key press whose text holds a character outside allowed_ that is not
  // a control character. With digits allowed, "5" passes and "a" is dropped. Only key presses are
  // checked.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl, Alt or Meta lets the key through unchecked, so shortcuts such as copy and paste still
    // work.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
      return false;
    }
    for (const QChar c : key->text()) {
      if (c.category() != QChar::Other_Control && !allowed_.contains(c)) return true;
    }
    return false;
  }

 private:
  QString allowed_;
};

const QString kDigits = u"0123456789"_s;

}  // namespace

// SetServices({}) installs empty services, so the proxy, language and startup controls start
// disabled and the priority note is hidden. The fill from the model then runs under refreshing_.
GeneralOptionsPage::GeneralOptionsPage(TOptions& options, TLanguage& language,
                                       MessageService& messages, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::GeneralOptionsPage>()),
      options_(options),
      language_(language),
      messages_(messages) {
  ui_->setupUi(this);
  SetUpControls();
  Connect();
  SetServices({});
  RefreshFromModel();
  RefreshServerControls();
}

GeneralOptionsPage::~GeneralOptionsPage() = default;

// What the .ui file cannot say: ranges from the settings model, sizes from the
// font, and which characters the edits take.
void GeneralOptionsPage::SetUpControls() {
  ui_->NicEngineIntervall_TrackBar->setRange(Settings::General::kPollIntervalSeconds.min,
                                             Settings::General::kPollIntervalSeconds.max);
  // Normal, lower, lowest: what an unprivileged Linux program can choose.
  ui_->Basisprio_TrackBar->setRange(kNormalPriorityPosition, kLowestPriorityPosition);
  QLabel* value = ui_->NicEngineIntervall_Value;
  // Wide enough for three digits, so the label does not resize as the value changes.
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance(u"000"_s));
  QPlainTextEdit* ips = ui_->TCPServerIPs_Memo;
  // At most five lines tall.
  ips->setMaximumHeight(ips->fontMetrics().lineSpacing() * 5);

  const auto filter = [](QWidget* widget, const QString& allowed) {
    // The filter is parented to the widget and is deleted with it.
    widget->installEventFilter(new TypedCharacterFilter(allowed, widget));
  };
  filter(ui_->CacheIntervalEdit, kDigits);
  filter(ui_->SnapValueEdit, kDigits);
  filter(ui_->TCPServerPort_Edit, kDigits);
  filter(ui_->TCPServerMaxConnections_Edit, kDigits);
  filter(ui_->HttpServerPort_Edit, kDigits);
  // Enter passes as a control character, so one address per line can still be typed.
  filter(ips, kDigits + u'.');

  // Translation may replace the items of a radio group; new ones are connected as they come.
  for (QGroupBox* group : RadioGroups()) group->installEventFilter(this);
}

QList<QGroupBox*> GeneralOptionsPage::RadioGroups() const {
  return {ui_->Update_RadioGroup, ui_->CloseProcedure_RadioGroup,
          ui_->Livedata_StringGridSizingMode_RadioGroup,
          ui_->Statistic_StringGridSizingMode_RadioGroup};
}

// The connection keeps the field pointer, so it must point into the model for as long as the box
// exists.
void GeneralOptionsPage::BindCheckBox(QCheckBox* box, bool* field) {
  connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
    if (refreshing_) return;
    *field = checked;
    Changed();
  });
}

// Built fresh on each call. Connect and RefreshFromModel use the same list, so a pair added here
// is both bound and filled.
std::vector<std::pair<QCheckBox*, bool*>> GeneralOptionsPage::PlainCheckBoxes() {
  Settings::General& gen = options_.Model().general;
  return {{ui_->dfu_CheckBox, &gen.dfuEngine},
          {ui_->Bewareoftrafficdouble_CheckBox, &gen.firstReadingIsBaseline},
          {ui_->nic_CheckBox, &gen.nicEngine},
          {ui_->Trans_OnMove_CheckBox, &gen.transOnMove},
          {ui_->ShowUtilizationInGraphforms_CheckBox, &gen.utilizationGraphs},
          {ui_->ShowUtilizationInStatistics_CheckBox, &gen.utilizationStats},
          {ui_->CutPeaks_CheckBox, &gen.cutPeaks},
          {ui_->Hide_dwType23_CheckBox, &gen.hideType23},
          {ui_->Hide_dwType24_CheckBox, &gen.hideType24},
          {ui_->Hide_dwType131_CheckBox, &gen.hideType131},
          {ui_->AppTraffic_CheckBox, &gen.appTraffic},
          {ui_->BackupB4Update_CheckBox, &gen.backupB4Update},
          {ui_->ForbidActiveFunctions_CheckBox, &options_.Model().tcpServer.forbidActiveFunctions},
          {ui_->AllowRemoteActiveFunctions_CheckBox,
           &options_.Model().tcpServer.allowRemoteActiveFunctions}};
}

void GeneralOptionsPage::Connect() {
  for (const auto& [box, field] : PlainCheckBoxes()) BindCheckBox(box, field);
  connect(ui_->ForbidActiveFunctions_CheckBox, &QCheckBox::toggled, this,
          &GeneralOptionsPage::forbidActiveFunctionsChanged);
  connect(ui_->AllowRemoteActiveFunctions_CheckBox, &QCheckBox::toggled, this,
          &GeneralOptionsPage::allowRemoteActiveFunctionsChanged);
  // Taking the commands from other hosts means nothing while they are refused.
  connect(ui_->ForbidActiveFunctions_CheckBox, &QCheckBox::toggled,
          ui_->AllowRemoteActiveFunctions_CheckBox, &QCheckBox::setDisabled);
  connect(ui_->ProxyButton, &QPushButton::clicked, this, [this] {
    if (services_.proxyDialog) services_.proxyDialog();
  });

  connect(ui_->Convert_CheckBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (refreshing_) return;
    options_.Model().general.converter = checked;
    // Checked means a conversion base of 1000, unchecked 1024. The base goes to the options and
    // out through conversionBaseChanged.
    const int base = checked ? 1000 : 1024;
    options_.SetConversionBase(base);
    Q_EMIT conversionBaseChanged(base);
    Changed();
  });
  connect(ui_->SaveIniInProgramdir_CheckBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (refreshing_) return;
    // Redirects every later access of the options file; it is stored with the next save.
    options_.SetUseProgramDirectory(checked);
    Changed();
  });
  connect(ui_->NicEngineIntervall_TrackBar, &QSlider::valueChanged, this, [this](int value) {
    // Updated before the refreshing_ check, so the label also follows values the page sets itself.
    UpdateIntervalLabel();
    if (refreshing_) return;
    // The signal carries the value as stored by the model's setter, not the slider's raw value.
    options_.Model().general.SetPollIntervalSeconds(value);
    Q_EMIT nicEngineIntervalChanged(options_.Model().general.pollIntervalSeconds);
    Changed();
  });
  connect(ui_->Basisprio_TrackBar, &QSlider::valueChanged, this, [this](int value) {
    if (refreshing_) return;
    options_.Model().general.SetBasePrio(value);
    // When the priority service refuses, ShowActualPriority moves the slider and the model to the
    // process's actual level and shows the note. basePriorityChanged then reads the slider, so it
    // carries that level.
    if (services_.priority && !services_.priority->SetProcessPriority(value))
      ShowActualPriority(value);
    else
      ui_->Basisprio_RefusedLabel->hide();
    Q_EMIT basePriorityChanged(ui_->Basisprio_TrackBar->value());
    Changed();
  });
  connect(ui_->CacheIntervalEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    options_.Model().general.snapshotIntervalText = text;
    Q_EMIT cacheIntervalTextChanged(text);
    Changed();
  });
  connect(ui_->SnapValueEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    options_.Model().general.snapValueText = text;
    // The text is both stored and applied to the options at once.
    options_.ApplySnapValueText(text);
    Changed();
  });
  connect(ui_->BackupB4Update_Edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    options_.Model().general.backupFolder = text;
    Changed();
  });
  for (QGroupBox* group : RadioGroups()) ConnectRadioItems(group);
  // clicked rather than toggled, so only the user's clicks reach the handler, not setChecked
  // calls.
  connect(ui_->Startup_CheckBox, &QCheckBox::clicked, this, &GeneralOptionsPage::OnStartupClicked);
  connect(ui_->Lang_Button, &QPushButton::clicked, this, &GeneralOptionsPage::OnLanguageClicked);
  connect(ui_->Save_Gen_Button, &QPushButton::clicked, this, &GeneralOptionsPage::OnSaveClicked);
}

// UniqueConnection lets a group be reconnected after a child is added without connecting its older
// buttons twice.
void GeneralOptionsPage::ConnectRadioItems(QGroupBox* group) {
  for (QRadioButton* button : RadioGroupItems(group)) {
    connect(button, &QRadioButton::toggled, this, &GeneralOptionsPage::OnRadioToggled,
            Qt::UniqueConnection);
  }
}

// Fires for both the button turned off and the one turned on. The group is found as the sender's
// parent widget, and its selected index is passed to the group's setter. When the model stores a
// different value, the group is set back to the stored item under refreshing_, so that change
// stores nothing again.
void GeneralOptionsPage::OnRadioToggled() {
  if (refreshing_) return;
  auto* button = qobject_cast<QRadioButton*>(sender());
  auto* group = button ? qobject_cast<QGroupBox*>(button->parentWidget()) : nullptr;
  if (!group) return;
  Settings::General& gen = options_.Model().general;
  const int index = RadioGroupIndex(group);
  int stored = index;
  if (group == ui_->Update_RadioGroup) {
    gen.SetAutoUpdate(index);
    stored = gen.autoUpdate;
  } else if (group == ui_->CloseProcedure_RadioGroup) {
    gen.SetCloseProcedure(index);
    stored = gen.closeProcedure;
  } else if (group == ui_->Livedata_StringGridSizingMode_RadioGroup) {
    gen.SetLivedataSizingMode(index);
    stored = gen.livedataSizingMode;
  } else if (group == ui_->Statistic_StringGridSizingMode_RadioGroup) {
    gen.SetStatisticSizingMode(index);
    stored = gen.statisticSizingMode;
  } else {
    return;
  }
  // An item a language file added beyond the known choices has no meaning.
  if (stored != index) {
    const QScopedValueRollback guard(refreshing_, true);
    SetRadioGroupIndex(group, stored);
  }
  Changed();
}

// Watches the radio groups for added children. The connection is queued so it runs after the child
// is built, and the QPointer skips it if the group was deleted meanwhile. The event is passed on
// in every case.
bool GeneralOptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    auto* group = qobject_cast<QGroupBox*>(watched);
    // The new child is not fully built yet; connect it once it is.
    if (group && IsRadioGroup(group)) {
      QMetaObject::invokeMethod(
          this,
          [this, group = QPointer<QGroupBox>(group)] {
            if (group) ConnectRadioItems(group);
          },
          Qt::QueuedConnection);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Enables the language and proxy buttons only when their services exist, then refreshes the
// startup box and the priority note.
void GeneralOptionsPage::SetServices(GeneralOptionsServices services) {
  services_ = std::move(services);
  ui_->Lang_Button->setEnabled(services_.fileChooser != nullptr);
  ui_->ProxyButton->setEnabled(static_cast<bool>(services_.proxyDialog));
  RefreshStartupCheckBox();
  // A priority refused at start-up is said here, not in a box.
  ShowActualPriority(options_.Model().general.basePrio);
}

// Compares the process's actual level with the asked one, both as offered positions. When the
// level is unknown or they match, the note is hidden. Otherwise the slider moves without storing,
// the model takes the actual level, and the note names it by the matching level label's caption,
// or by the number when no label is found. kLabels is indexed by the distance from
// kNormalPriorityPosition.
void GeneralOptionsPage::ShowActualPriority(int asked) {
  const std::optional<int> current =
      services_.priority ? services_.priority->CurrentPosition() : std::nullopt;
  QLabel* note = ui_->Basisprio_RefusedLabel;
  // A process started above normal (by a privileged parent) shows as normal,
  // the highest level offered.
  const std::optional<int> actual =
      current ? std::optional<int>(OfferedPriorityPosition(*current)) : std::nullopt;
  if (!actual || *actual == OfferedPriorityPosition(asked)) {
    note->hide();
    return;
  }
  {
    const QScopedValueRollback guard(refreshing_, true);
    ui_->Basisprio_TrackBar->setValue(*actual);
  }
  options_.Model().general.SetBasePrio(*actual);
  static const char* const kLabels[] = {"Label_Prio_Normal", "Label_Prio_Lower",
                                        "Label_Prio_Lowest"};
  const auto* level =
      findChild<QLabel*>(QString::fromLatin1(kLabels[*actual - kNormalPriorityPosition]));
  QString text = language_.GetString(u"TMainform"_s, u"PriorityRefused"_s);
  note->setText(text.replace(u"%prio%"_s, level ? level->text() : QString::number(*actual)));
  note->show();
}

// Text edits are written only when their text differs, so a field being typed keeps its cursor and
// undo history.
void GeneralOptionsPage::RefreshFromModel() {
  const QScopedValueRollback guard(refreshing_, true);
  const Settings::General& gen = options_.Model().general;
  for (const auto& [box, field] : PlainCheckBoxes()) box->setChecked(*field);
  ui_->Convert_CheckBox->setChecked(gen.converter);
  ui_->NicEngineIntervall_TrackBar->setValue(gen.pollIntervalSeconds);
  // The stored priority is shown as the offered position it maps to.
  ui_->Basisprio_TrackBar->setValue(OfferedPriorityPosition(gen.basePrio));
  SetRadioGroupIndex(ui_->Update_RadioGroup, gen.autoUpdate);
  // No interval stored means none: said as 0, the number that switches it off.
  const QString interval =
      gen.snapshotIntervalText.trimmed().isEmpty() ? u"0"_s : gen.snapshotIntervalText;
  if (ui_->CacheIntervalEdit->text() != interval) ui_->CacheIntervalEdit->setText(interval);
  if (ui_->SnapValueEdit->text() != gen.snapValueText)
    ui_->SnapValueEdit->setText(gen.snapValueText);
  SetRadioGroupIndex(ui_->CloseProcedure_RadioGroup, gen.closeProcedure);
  SetRadioGroupIndex(ui_->Livedata_StringGridSizingMode_RadioGroup, gen.livedataSizingMode);
  SetRadioGroupIndex(ui_->Statistic_StringGridSizingMode_RadioGroup, gen.statisticSizingMode);
  ui_->SaveIniInProgramdir_CheckBox->setChecked(options_.GetUseProgramDirectory());
  if (ui_->BackupB4Update_Edit->text() != gen.backupFolder)
    ui_->BackupB4Update_Edit->setText(gen.backupFolder);
  UpdateIntervalLabel();
}

// Fills the TCP and HTTP server controls from the model under refreshing_, replacing anything
// typed but not saved.
void GeneralOptionsPage::RefreshServerControls() {
  const QScopedValueRollback guard(refreshing_, true);
  const Settings::TcpServer& server = options_.Model().tcpServer;
  ui_->EnableTCPServer_CheckBox->setChecked(server.active);
  ui_->TCPServerIPs_Memo->setPlainText(server.Ips().join(u'\n'));
  ui_->TCPServerPort_Edit->setText(QString::number(server.Port()));
  ui_->TCPServerMaxConnections_Edit->setText(QString::number(server.maxConnections));
  ui_->ForbidActiveFunctions_CheckBox->setChecked(server.forbidActiveFunctions);
  const Settings::Http& http = options_.Model().http;
  ui_->EnableHttpServer_CheckBox->setChecked(http.active);
  ui_->HttpServerIPs_Memo->setPlainText(http.ips.join(u'\n'));
  ui_->HttpServerPort_Edit->setText(QString::number(http.port));
  ui_->AllowRemoteActiveFunctions_CheckBox->setChecked(server.allowRemoteActiveFunctions);
  // Set directly: the toggled connection fires only on a change, and the box may already hold the
  // right state.
  ui_->AllowRemoteActiveFunctions_CheckBox->setDisabled(server.forbidActiveFunctions);
}

// Signals are blocked while filling. Without an autostart service the box is disabled and
// unchecked.
void GeneralOptionsPage::RefreshStartupCheckBox() {
  const QSignalBlocker blocker(ui_->Startup_CheckBox);
  if (!services_.autostart) {
    ui_->Startup_CheckBox->setEnabled(false);
    ui_->Startup_CheckBox->setChecked(false);
    return;
  }
  const StartupCheckBoxState state = StartupCheckBoxStateOf(*services_.autostart);
  ui_->Startup_CheckBox->setEnabled(state.enabled);
  ui_->Startup_CheckBox->setChecked(state.checked);
}

// Stores 0, selects the first item without storing it again, then locks the group. It does not
// emit settingsChanged.
void GeneralOptionsPage::DisableAutomaticUpdates() {
  options_.Model().general.SetAutoUpdate(0);
  {
    const QScopedValueRollback guard(refreshing_, true);
    SetRadioGroupIndex(ui_->Update_RadioGroup, 0);
  }
  ui_->Update_RadioGroup->setEnabled(false);
}

void GeneralOptionsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show, one that comes from the window system, keeps the controls as they are, so
  // unsaved server input survives.
  if (event->spontaneous()) return;
  RefreshFromModel();
  RefreshServerControls();
  RefreshStartupCheckBox();
}

// The helper decides the box's new state, which is applied with signals blocked.
void GeneralOptionsPage::OnStartupClicked(bool checked) {
  if (!services_.autostart) return;
  const StartupCheckBoxState state =
      StartupCheckBoxClicked(*services_.autostart, checked, messages_, language_);
  const QSignalBlocker blocker(ui_->Startup_CheckBox);
  ui_->Startup_CheckBox->setEnabled(state.enabled);
  ui_->Startup_CheckBox->setChecked(state.checked);
}

void GeneralOptionsPage::OnLanguageClicked() {
  if (!services_.fileChooser) return;
  // The program's own help follows the language by itself: no second question.
  RunLanguageDialog(options_, language_, messages_, *services_.fileChooser,
                    services_.languageDialog, false, window());
}

QPushButton* GeneralOptionsPage::SaveButton() const { return ui_->Save_Gen_Button; }

// The interval is checked first. If it is malformed, nothing is stored, the edit is focused with
// its text selected, and saved(false) is emitted. Otherwise the trimmed interval is stored and the
// TCP and HTTP input is handed to SaveGeneralPage with callbacks for titles and messages. The
// controls are refilled only when neither server failed.
void GeneralOptionsPage::OnSaveClicked() {
  // The snapshot interval is a whole number of minutes, 0 switching it off;
  // anything else would be stored as a value the next start cannot read.
  const QString interval = ui_->CacheIntervalEdit->text().trimmed();
  if (!Settings::SnapshotInterval::Parse(interval).wellFormed) {
    messages_.Show(language_.text(u"TMainform"_s, u"StrCacheIntervalInvalid"_s),
                   language_.ErrorTitle(), MessageIcon::Error);
    ui_->CacheIntervalEdit->setFocus(Qt::OtherFocusReason);
    ui_->CacheIntervalEdit->selectAll();
    Q_EMIT saved(false);
    return;
  }
  options_.Model().general.snapshotIntervalText = interval;
  TcpServerInput input;
  // Each line goes as typed; SaveGeneralPage handles blank or malformed lines.
  input.ipLines = ui_->TCPServerIPs_Memo->toPlainText().split(u'\n');
  input.portText = ui_->TCPServerPort_Edit->text();
  input.maxConnectionsText = ui_->TCPServerMaxConnections_Edit->text();
  input.enable = ui_->EnableTCPServer_CheckBox->isChecked();

  GeneralPageUi ui;
  ui.texts = &language_;
  ui.title = [this](MessageIcon icon) -> QString {
    switch (icon) {
      case MessageIcon::Warning:
        return language_.WarningTitle();
      case MessageIcon::Information:
        return language_.InformationTitle();
      case MessageIcon::Question:
        return language_.QuestionTitle();
      case MessageIcon::Error:
      case MessageIcon::None:
        break;
    }
    // Error, None and any other value get the error title.
    return language_.ErrorTitle();
  };
  ui.showMessage = [this](const QString& text, const QString& caption, MessageIcon icon) {
    messages_.Show(text, caption, icon);
  };

  HttpInput http;
  http.ipLines = ui_->HttpServerIPs_Memo->toPlainText().split(u'\n');
  http.portText = ui_->HttpServerPort_Edit->text();
  http.enable = ui_->EnableHttpServer_CheckBox->isChecked();

  const GeneralPageSaveResult result = SaveGeneralPage(options_, input, ui, http);
  if (result.serverFailed) {
    // What the user typed stays for correcting.
    ui_->TCPServerIPs_Memo->setFocus(Qt::OtherFocusReason);
  } else if (result.httpFailed) {
    ui_->HttpServerIPs_Memo->setFocus(Qt::OtherFocusReason);
  } else {
    RefreshServerControls();
  }
  // Emitted after each save attempt that passed the interval check, with the helper's result.
  Q_EMIT saved(result.saved);
}

void GeneralOptionsPage::UpdateIntervalLabel() {
  ui_->NicEngineIntervall_Value->setText(
      QString::number(ui_->NicEngineIntervall_TrackBar->value()));
}

void GeneralOptionsPage::Changed() { Q_EMIT settingsChanged(); }
