#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gui/dialogs/LanguageDialog.h"

class Autostart;
class MessageService;
class ProcessPriority;
class QCheckBox;
class QGroupBox;
class QPushButton;
class TLanguage;
class TOptions;

namespace Ui {
class GeneralOptionsPage;
}

// What the page needs from the running program besides options, language and
// messages. Missing services switch their control off: without a priority
// service the track bar only reports its position, without an autostart the
// Startup_CheckBox is disabled, without a file chooser the Lang_Button is.
struct GeneralOptionsServices {
  ProcessPriority* priority = nullptr;     // applies Basisprio_TrackBar at once
  const Autostart* autostart = nullptr;    // Startup_CheckBox
  OpenFileChooser* fileChooser = nullptr;  // the language dialog of Lang_Button
  LanguageDialogHooks languageDialog;
  std::function<void()> proxyDialog;  // ProxyButton
};

// The general options page, laid out in GeneralOptionsPage.ui. Its controls
// bear the names of the options tables (they are the translation's component
// names, section "TMainform") and are
// bound both ways to the settings model of the options: a change of a control
// goes into the model at once, and showing the page shows the model. The query
// server controls are the exception: they show the server when the page is
// shown and reach the server only through Save_Gen_Button.
class GeneralOptionsPage : public QWidget {
  Q_OBJECT

 public:
  GeneralOptionsPage(TOptions& options, TLanguage& language, MessageService& messages,
                     QWidget* parent = nullptr);
  ~GeneralOptionsPage() override;

  void SetServices(GeneralOptionsServices services);
  const GeneralOptionsServices& Services() const { return services_; }
  // Save_Gen_Button, for the window to keep it in sight below the scrolled page.
  QPushButton* SaveButton() const;

  // Shows the model's values; emits no change signals. Runs on construction and
  // whenever the page is shown, with the two refreshes below.
  void RefreshFromModel();
  // EnableTCPServer_CheckBox, TCPServerIPs_Memo, TCPServerPort_Edit and
  // TCPServerMaxConnections_Edit from the server's current settings.
  void RefreshServerControls();
  // Startup_CheckBox from the autostart entries on disk.
  void RefreshStartupCheckBox();
  // The update server switched updates off: "Disabled", and the group greyed out.
  void DisableAutomaticUpdates();

 Q_SIGNALS:
  // Changes the rest of the program applies at once.
  void nicEngineIntervalChanged(int seconds);
  void cacheIntervalTextChanged(const QString& text);
  void conversionBaseChanged(int base);
  void basePriorityChanged(int position);
  void forbidActiveFunctionsChanged(bool forbid);
  void allowRemoteActiveFunctionsChanged(bool allow);
  // Any setting of the page changed by the user.
  void settingsChanged();
  // After Save_Gen_Button: whether the options were written.
  void saved(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUpControls();
  QList<QGroupBox*> RadioGroups() const;
  void Connect();
  // The check boxes that stand for one flag of the options each.
  std::vector<std::pair<QCheckBox*, bool*>> PlainCheckBoxes();
  void BindCheckBox(QCheckBox* box, bool* field);
  void ConnectRadioItems(QGroupBox* group);
  void OnRadioToggled();
  void OnStartupClicked(bool checked);
  void OnLanguageClicked();
  void OnSaveClicked();
  void UpdateIntervalLabel();
  // Shows the priority the process really has on the slider and, when it is
  // not the one asked for, says on the page that the system refused it.
  void ShowActualPriority(int asked);
  void Changed();

  std::unique_ptr<Ui::GeneralOptionsPage> ui_;
  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  GeneralOptionsServices services_;
  bool refreshing_ = false;
};
