/*
 * Drives the general options page through its real widgets, found by object name, over options
 * read from temporary folders, and checks what the page shows, what it writes to the settings file
 * and which signals and services it calls. Each test first writes its ini and language files into
 * the program folder, then Open builds a TOptions over that folder and a page over those options,
 * with recording message and priority services. Saving tests click Save_Gen_Button and read the
 * ini back with the IniRead helpers, and reloading tests call Open again so a fresh page shows the
 * stored state. The server hook either fails on request through serverStarts_ or, in one test,
 * switches a real QueryServer on a local port.
 */
#include "gui/pages/GeneralOptionsPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <climits>

#include "base/IniFile.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage.h"
#include "os/linux/Autostart.h"
#include "os/linux/ProcessPriority.h"
#include "queryserver/QueryServer.h"
#include "settings/TOptions.h"
#include "support/FakeQuerySource.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/RecordingProcessPriority.h"
#include "support/ScriptedOpenFileChooser.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

namespace {

// The language files as they ship: the source folder, or the copy beside the binaries.
QString ShippedDataDir() {
  // The source data folder is used when it holds english.lan; otherwise the binary folder is used.
  const QString source = QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data"));
  if (QFileInfo::exists(QDir(source).filePath(u"english.lan"_s))) return source;
  return QStringLiteral(QUORVEL_BIN_DIR);
}

// SetUp writes this into the program folder next to the test language file.
const QByteArray kVariables = qvtest::VariablesConf();

// The assertions compare message texts against these entries. Error47 wraps a server error through
// %errormessage%, and PriorityRefused fills %prio% with a priority label's caption, giving
// "Refused; running at Lower (nice 10)" for position 5.
const QByteArray kLanguage =
    "[Strings]\nError=Problem\nInformation=Note\n"
    "[Errors]\nError13=Saved\nError14=Not saved\nError34=No entry\nError35=Entry stays\n"
    "Error47=Server: %errormessage%\n"
    "[Filter]\nOpenDialogFilter3=Language files\nOpenDialogFilter4=Help files\n"
    "[TMainform]\nHelpfile_load_question->Message=Help too?\n"
    "Label_Prio_Normal->Caption=Normal\nLabel_Prio_Lower->Caption=Lower (nice 10)\n"
    "PriorityRefused=Refused; running at %prio%\n";

// A check box, its key in the general section, the value the test file gives it.
struct CheckBoxKey {
  const char* name;
  const char* key;
  // The value kOptions gives the key. The round-trip test clicks every box once, so the saved
  // value is always its inverse.
  bool loaded;
};
// Each loaded flag must match its key in kOptions below; changing one without the other breaks the
// round-trip test.
const CheckBoxKey kCheckBoxes[] = {
    {"Convert_CheckBox", "converter", true},
    {"dfu_CheckBox", "dfu_engine", false},
    {"Bewareoftrafficdouble_CheckBox", "doubletraffic", false},
    {"nic_CheckBox", "nic_engine", false},
    {"Trans_OnMove_CheckBox", "TransOnMove", false},
    {"ShowUtilizationInGraphforms_CheckBox", "UtilizationGraphs", false},
    {"ShowUtilizationInStatistics_CheckBox", "UtilizationStats", false},
    {"CutPeaks_CheckBox", "Cutpeaks", true},
    {"Hide_dwType23_CheckBox", "Hide_dwtype23", false},
    {"Hide_dwType24_CheckBox", "Hide_dwtype24", false},
    {"Hide_dwType131_CheckBox", "Hide_dwtype131", false},
    {"BackupB4Update_CheckBox", "BackupB4Update", true},
};

// A radio group, its key, the loaded index and the index the test chooses.
struct RadioKey {
  const char* name;
  const char* key;
  int loaded;
  // Differs from loaded in every row, so the saved index proves that the click was stored and not
  // just read back.
  int chosen;
};
// Each chosen index lies within its group's choices; for Update_RadioGroup, index 3 is the highest
// the model accepts, as the clamping tests show.
const RadioKey kRadioGroups[] = {
    {"Update_RadioGroup", "AutoUpdate", 2, 3},
    {"CloseProcedure_RadioGroup", "CloseProcedure", 1, 0},
    {"Livedata_StringGridSizingMode_RadioGroup", "Livedata_StringGridSizingMode", 0, 2},
    {"Statistic_StringGridSizingMode_RadioGroup", "Statistic_StringGridSizingMode", 1, 0},
};

// Options for the round-trip tests. The values that are also checked as defaults differ from those
// defaults. The byte between the two addresses separates list entries, so the memo shows them on
// two lines. There is no oldinipath key, so the settings stay in the program folder.
const QByteArray kOptions =
    "[General]\nconverter=1\ndfu_engine=0\nnicengineintervall=7\nbaseprio=5\ndoubletraffic=0\n"
    "AutoUpdate=2\nnic_engine=0\nCacheInterval=15\nSnapdistance=8\nTransOnMove=0\n"
    "UtilizationGraphs=0\nUtilizationStats=0\nCutpeaks=1\nCloseProcedure=1\n"
    "Livedata_StringGridSizingMode=0\nStatistic_StringGridSizingMode=1\n"
    "ShowBalloonOnMouseOver=1\nHide_dwtype23=0\nHide_dwtype24=0\nHide_dwtype131=0\n"
    "BackupB4Update=1\nBackupfolder=old_backup\n"
    "[TCPServer]\nIPs=127.0.0.1\xFE"
    "10.0.0.1\nPort=3000\nmaxconnections=7\nforbidactivefunctions=1\nactive=0\n";

// Three temporary folders keep every test away from real settings: programDir_ holds the ini and
// language files, appData_ is the per-user settings root, and config_ receives autostart entries.
class GeneralOptionsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This check is fatal: if any folder failed, every later write and load would use an invalid
    // path.
    ASSERT_TRUE(programDir_.isValid() && appData_.isValid() && config_.isValid());
    Write(u"variables.conf"_s, kVariables);
    Write(u"test.lan"_s, kLanguage);
    // Loaded before any page exists, so each page is built over these texts unless a test loads
    // another file first.
    ASSERT_TRUE(language_.Load(u"test.lan"_s));
  }

  void Write(const QString& name, const QByteArray& content) {
    WriteBytes(ProgramPath(name), content);
  }
  QString ProgramPath(const QString& name) const { return QDir(programDir_.path()).filePath(name); }
  QString ProgramIni() const { return ProgramPath(u"quorvel.ini"_s); }
  // Built from appData_, so it agrees with the appDataRoot that Location hands to TOptions;
  // settings land here once the program folder is no longer used.
  QString AppDataIni() const { return QDir(appData_.path()).filePath(u"quorvel/quorvel.ini"_s); }

  ProgramLocation Location() const {
    ProgramLocation location;
    location.programDir = programDir_.path();
    location.executableName = u"quorvel"_s;
    const QString root = appData_.path();
    // The path is captured by value, so the lambda returns the temporary folder and per-user
    // settings never reach the real home folder.
    location.appDataRoot = [root] { return root; };
    return location;
  }

  TOptionsHooks Hooks() {
    TOptionsHooks hooks;
    // The hook refuses only when the server is to be switched on and serverStarts_ is false, and
    // switching off always succeeds. The error text reaches the user through Error47 as "Server:
    // address in use".
    hooks.switchServer = [this](const Settings::TcpServer&, bool active, QString* error) {
      if (active && !serverStarts_) {
        *error = u"address in use"_s;
        return false;
      }
      return true;
    };
    return hooks;
  }

  // Options loaded from the program directory, and a page over them.
  void Open() {
    // The old page goes first, because it was built over the options that the next line replaces.
    page_.reset();
    options_ = std::make_unique<TOptions>(Location(), true, Hooks());
    page_ = std::make_unique<GeneralOptionsPage>(*options_, language_, messages_);
    GeneralOptionsServices services;
    services.priority = &priority_;
    // Only the priority service is set here. Tests that need autostart or a file chooser call
    // SetServices again with their own struct, and until then the matching controls stay disabled.
    page_->SetServices(services);
  }

  // Looks a child up by object name. A missing widget records a test failure naming it and returns
  // null.
  template <typename T>
  T* Find(const char* name) {
    T* widget = page_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QGroupBox* Group(const char* name) { return Find<QGroupBox>(name); }
  // Returns "<missing>" when the key is absent, which lets tests prove that nothing was written.
  QString GeneralValue(const char* key, const QString& file) const {
    return IniReadString(u"General"_s, QString::fromLatin1(key), u"<missing>"_s, file);
  }

  // Sends one key press per character so the widgets' key filtering runs; setText does not filter,
  // as the refusal test relies on. Backspace and newline map to their keys, and any other
  // character uses its upper-case code, which matches Qt's key code for letters and digits ('a'
  // gives Key_A). Return carries "\r" as its text.
  static void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      const int key = c == u'\b'   ? int(Qt::Key_Backspace)
                      : c == u'\n' ? int(Qt::Key_Return)
                                   : int(c.toUpper().unicode());
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, c == u'\n' ? u"\r"_s : QString(c));
      QApplication::sendEvent(widget, &press);
    }
  }

  // Declaration order matters: language_ is built from programDir_, which comes first, and page_
  // follows options_, so the page is destroyed before the options it was built over.
  QTemporaryDir programDir_;
  QTemporaryDir appData_;
  QTemporaryDir config_;
  TLanguage language_{programDir_.path()};
  RecordingMessageService messages_;
  RecordingProcessPriority priority_;
  // Set to false to make the server hook refuse to start.
  bool serverStarts_ = true;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<GeneralOptionsPage> page_;
};

TEST_F(GeneralOptionsPageTest, ControlsHaveTheirRanges) {
  Open();
  QSlider* interval = Find<QSlider>("NicEngineIntervall_TrackBar");
  EXPECT_EQ(interval->minimum(), 1);
  EXPECT_EQ(interval->maximum(), 30);
  QSlider* prio = Find<QSlider>("Basisprio_TrackBar");
  // The existing note below gives what the 4..6 slider positions mean.
  EXPECT_EQ(prio->orientation(), Qt::Vertical);
  // Normal, lower, lowest: the stored positions 4..6, as older files have them.
  EXPECT_EQ(prio->minimum(), 4);
  EXPECT_EQ(prio->maximum(), 6);
  // Each group must have exactly as many items as its setting has values, so every shown index
  // maps onto a stored one.
  const std::pair<const char*, int> itemCounts[] = {
      {"Update_RadioGroup", Settings::General::kAutoUpdateItems},
      {"CloseProcedure_RadioGroup", Settings::General::kCloseProcedureItems},
      {"Livedata_StringGridSizingMode_RadioGroup", Settings::General::kSizingModeItems},
      {"Statistic_StringGridSizingMode_RadioGroup", Settings::General::kSizingModeItems}};
  for (const auto& [name, count] : itemCounts) {
    EXPECT_TRUE(IsRadioGroup(Group(name))) << name;
    EXPECT_EQ(RadioGroupItems(Group(name)).size(), count) << name;
  }
  for (const char* label : {"Label_Prio_Normal", "Label_Prio_Lower", "Label_Prio_Lowest"})
    Find<QLabel>(label);
  // The positions above normal have no label, matching a slider whose minimum is normal.
  for (const char* gone : {"Label_Prio_Realtime", "Label_Prio_High", "Label_Prio_AboveNormal"})
    EXPECT_EQ(page_->findChild<QLabel*>(QString::fromLatin1(gone)), nullptr) << gone;
  // Linux trays give no mouse-over: the tool tip shows the traffic, no box pretends otherwise.
  EXPECT_EQ(page_->findChild<QCheckBox*>(u"ShowBalloonOnMouseOver_CheckBox"_s), nullptr);
  for (const char* name : {"CacheIntervalEdit", "SnapValueEdit", "BackupB4Update_Edit",
                           "TCPServerPort_Edit", "TCPServerMaxConnections_Edit"}) {
    Find<QLineEdit>(name);
  }
  Find<QPlainTextEdit>("TCPServerIPs_Memo");
  for (const char* name :
       {"Startup_CheckBox", "SaveIniInProgramdir_CheckBox", "EnableTCPServer_CheckBox",
        "ForbidActiveFunctions_CheckBox", "AllowRemoteActiveFunctions_CheckBox"}) {
    Find<QCheckBox>(name);
  }
  Find<QPushButton>("Lang_Button");
  Find<QPushButton>("Save_Gen_Button");
}

// With no quorvel.ini in the program folder, the page shows the settings' defaults.
TEST_F(GeneralOptionsPageTest, WithoutAnOptionsFileTheDefaultsShow) {
  Open();
  page_->show();
  EXPECT_EQ(Find<QSlider>("NicEngineIntervall_TrackBar")->value(), 1);
  EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 4);  // normal
  EXPECT_FALSE(Find<QCheckBox>("Convert_CheckBox")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("Bewareoftrafficdouble_CheckBox")->isChecked());
  EXPECT_EQ(RadioGroupIndex(Group("Livedata_StringGridSizingMode_RadioGroup")), 2);
  EXPECT_EQ(Find<QLineEdit>("SnapValueEdit")->text(), u"15"_s);
  EXPECT_EQ(Find<QLineEdit>("BackupB4Update_Edit")->text(), u"_backup"_s);
  // By default the settings are kept in the program folder.
  EXPECT_TRUE(Find<QCheckBox>("SaveIniInProgramdir_CheckBox")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("EnableTCPServer_CheckBox")->isChecked());
  EXPECT_EQ(Find<QPlainTextEdit>("TCPServerIPs_Memo")->toPlainText(), u"127.0.0.1"_s);
  EXPECT_EQ(Find<QLineEdit>("TCPServerPort_Edit")->text(), u"2209"_s);
  EXPECT_EQ(Find<QLineEdit>("TCPServerMaxConnections_Edit")->text(), u"5"_s);
  // Showing the page applies nothing by itself.
  EXPECT_TRUE(priority_.positions.empty());
}

TEST_F(GeneralOptionsPageTest, OptionsRoundTripThroughThePageAndTheFile) {
  Write(u"quorvel.ini"_s, kOptions);
  Open();
  page_->show();

  // The page shows the file.
  for (const CheckBoxKey& c : kCheckBoxes) {
    EXPECT_EQ(Find<QCheckBox>(c.name)->isChecked(), c.loaded) << c.name;
  }
  for (const RadioKey& r : kRadioGroups) {
    EXPECT_EQ(RadioGroupIndex(Group(r.name)), r.loaded) << r.name;
  }
  EXPECT_EQ(Find<QSlider>("NicEngineIntervall_TrackBar")->value(), 7);
  EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 5);
  EXPECT_EQ(Find<QLineEdit>("CacheIntervalEdit")->text(), u"15"_s);
  EXPECT_EQ(Find<QLineEdit>("SnapValueEdit")->text(), u"8"_s);
  EXPECT_EQ(Find<QLineEdit>("BackupB4Update_Edit")->text(), u"old_backup"_s);
  EXPECT_EQ(Find<QPlainTextEdit>("TCPServerIPs_Memo")->toPlainText(), u"127.0.0.1\n10.0.0.1"_s);
  EXPECT_EQ(Find<QLineEdit>("TCPServerPort_Edit")->text(), u"3000"_s);
  EXPECT_EQ(Find<QLineEdit>("TCPServerMaxConnections_Edit")->text(), u"7"_s);
  EXPECT_TRUE(Find<QCheckBox>("ForbidActiveFunctions_CheckBox")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("EnableTCPServer_CheckBox")->isChecked());

  // The user changes everything.
  for (const CheckBoxKey& c : kCheckBoxes) Find<QCheckBox>(c.name)->click();
  // Each group moves to its chosen index; for example, Update_RadioGroup goes from 2 to 3.
  for (const RadioKey& r : kRadioGroups) RadioGroupItems(Group(r.name))[r.chosen]->click();
  Find<QSlider>("NicEngineIntervall_TrackBar")->setValue(12);
  Find<QSlider>("Basisprio_TrackBar")->setValue(6);
  Find<QLineEdit>("CacheIntervalEdit")->setText(u"30"_s);
  Find<QLineEdit>("SnapValueEdit")->setText(u"20"_s);
  Find<QLineEdit>("BackupB4Update_Edit")->setText(u"bak"_s);
  // Loaded as ticked, so this click unticks it; the file check below expects false.
  Find<QCheckBox>("ForbidActiveFunctions_CheckBox")->click();
  // The blank line and the trailing newline must be dropped, leaving two addresses in their typed
  // order.
  Find<QPlainTextEdit>("TCPServerIPs_Memo")->setPlainText(u"192.168.1.5\n\n127.0.0.1\n"_s);
  Find<QLineEdit>("TCPServerPort_Edit")->setText(u"4000"_s);
  Find<QLineEdit>("TCPServerMaxConnections_Edit")->setText(u"9"_s);
  // Loaded inactive. The hook lets the server start because serverStarts_ is still true.
  Find<QCheckBox>("EnableTCPServer_CheckBox")->click();
  Find<QPushButton>("Save_Gen_Button")->click();

  // Exactly one information message is expected, with "Saved" and "Note" both taken from the test
  // language.
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Saved"_s);
  EXPECT_EQ(messages_.messages[0].caption, u"Note"_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Information);

  const QString ini = ProgramIni();
  for (const CheckBoxKey& c : kCheckBoxes) {
    // Every box was clicked once, so each key holds the inverse of its loaded value; converter,
    // for example, goes from 1 to 0.
    EXPECT_EQ(GeneralValue(c.key, ini), c.loaded ? u"0"_s : u"1"_s) << c.key;
  }
  for (const RadioKey& r : kRadioGroups) {
    EXPECT_EQ(GeneralValue(r.key, ini), QString::number(r.chosen)) << r.key;
  }
  EXPECT_EQ(GeneralValue("nicengineintervall", ini), u"12"_s);
  EXPECT_EQ(GeneralValue("baseprio", ini), u"6"_s);
  // A key without a control on the page is written back as it was read.
  EXPECT_EQ(GeneralValue("ShowBalloonOnMouseOver", ini), u"1"_s);
  EXPECT_EQ(GeneralValue("CacheInterval", ini), u"30"_s);
  EXPECT_EQ(GeneralValue("Snapdistance", ini), u"20"_s);
  EXPECT_EQ(GeneralValue("Backupfolder", ini), u"bak"_s);
  QStringList ips;
  ASSERT_TRUE(IniReadStrings(u"TCPServer"_s, u"IPs"_s, ips, ini));
  EXPECT_EQ(ips, (QStringList{u"192.168.1.5"_s, u"127.0.0.1"_s}));
  EXPECT_EQ(IniReadInteger(u"TCPServer"_s, u"Port"_s, 0, ini), 4000);
  EXPECT_EQ(IniReadInteger(u"TCPServer"_s, u"maxconnections"_s, 0, ini), 9);
  EXPECT_TRUE(IniReadBool(u"TCPServer"_s, u"active"_s, false, ini));
  EXPECT_FALSE(IniReadBool(u"TCPServer"_s, u"forbidactivefunctions"_s, true, ini));

  // The page shows what the server now uses; blank lines are gone.
  EXPECT_EQ(Find<QPlainTextEdit>("TCPServerIPs_Memo")->toPlainText(), u"192.168.1.5\n127.0.0.1"_s);

  // Loaded again, the page shows the saved state.
  Open();
  page_->show();
  for (const CheckBoxKey& c : kCheckBoxes) {
    EXPECT_EQ(Find<QCheckBox>(c.name)->isChecked(), !c.loaded) << c.name;
  }
  for (const RadioKey& r : kRadioGroups) {
    EXPECT_EQ(RadioGroupIndex(Group(r.name)), r.chosen) << r.name;
  }
  EXPECT_EQ(Find<QSlider>("NicEngineIntervall_TrackBar")->value(), 12);
  EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 6);
  EXPECT_TRUE(Find<QCheckBox>("EnableTCPServer_CheckBox")->isChecked());
}

// Values beyond a control's range are limited to its nearest end: 45 becomes 30, 9 becomes 6, and
// AutoUpdate 7 becomes the last index, 3. A negative CloseProcedure leaves no button checked,
// which RadioGroupIndex reports as -1.
TEST_F(GeneralOptionsPageTest, OutOfRangeValuesInTheFileAreLimited) {
  Write(u"quorvel.ini"_s,
        "[General]\nnicengineintervall=45\nbaseprio=9\nAutoUpdate=7\nCloseProcedure=-3\n");
  Open();
  page_->show();
  EXPECT_EQ(Find<QSlider>("NicEngineIntervall_TrackBar")->value(), 30);
  EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 6);
  EXPECT_EQ(RadioGroupIndex(Group("Update_RadioGroup")), 3);
  EXPECT_EQ(RadioGroupIndex(Group("CloseProcedure_RadioGroup")), -1);
}

// Changes that act before saving reach the model or a service at once, and each emits one signal.
TEST_F(GeneralOptionsPageTest, ChangesOthersApplyAtOnceAreSignalled) {
  Open();
  page_->show();
  std::vector<int> intervals, bases, priorities;
  std::vector<bool> forbids;
  QStringList cacheTexts;
  QObject::connect(page_.get(), &GeneralOptionsPage::forbidActiveFunctionsChanged,
                   [&](bool f) { forbids.push_back(f); });
  QObject::connect(page_.get(), &GeneralOptionsPage::nicEngineIntervalChanged,
                   [&](int s) { intervals.push_back(s); });
  QObject::connect(page_.get(), &GeneralOptionsPage::conversionBaseChanged,
                   [&](int b) { bases.push_back(b); });
  QObject::connect(page_.get(), &GeneralOptionsPage::basePriorityChanged,
                   [&](int p) { priorities.push_back(p); });
  QObject::connect(page_.get(), &GeneralOptionsPage::cacheIntervalTextChanged,
                   [&](const QString& t) { cacheTexts.append(t); });

  Find<QSlider>("NicEngineIntervall_TrackBar")->setValue(4);
  // The slider is in seconds: 4 becomes 4000 ms.
  EXPECT_EQ(options_->Model().general.PollIntervalMs(), 4000);
  Find<QCheckBox>("Convert_CheckBox")->click();
  // The conversion box is unticked by default; ticking it makes the base 1000.
  EXPECT_EQ(options_->GetConversionBase(), 1000);
  Find<QSlider>("Basisprio_TrackBar")->setValue(6);
  // The priority service receives the slider position itself, 6.
  EXPECT_EQ(priority_.positions, (std::vector<int>{6}));
  // Five minutes by default; a change applies at once.
  EXPECT_EQ(Find<QLineEdit>("CacheIntervalEdit")->text(), u"5"_s);
  Find<QLineEdit>("CacheIntervalEdit")->setText(u"7"_s);
  // The edit holds minutes: 7 × 60,000 gives 420,000 ms.
  EXPECT_EQ(options_->Model().general.SnapshotIntervalMs(), 420000);
  Find<QCheckBox>("Bewareoftrafficdouble_CheckBox")->click();
  // The box is ticked by default, so one click turns the flag off.
  EXPECT_FALSE(options_->Model().general.firstReadingIsBaseline);
  // Other computers get the commands that act only when the user says so;
  // while the commands are refused altogether, that choice means nothing.
  std::vector<bool> allows;
  QObject::connect(page_.get(), &GeneralOptionsPage::allowRemoteActiveFunctionsChanged,
                   [&](bool a) { allows.push_back(a); });
  auto* allow = Find<QCheckBox>("AllowRemoteActiveFunctions_CheckBox");
  EXPECT_FALSE(allow->isChecked());
  EXPECT_TRUE(allow->isEnabled());
  allow->click();
  EXPECT_TRUE(options_->Model().tcpServer.allowRemoteActiveFunctions);
  EXPECT_EQ(allows, std::vector<bool>{true});
  const bool forbidden = options_->Model().tcpServer.forbidActiveFunctions;
  Find<QCheckBox>("ForbidActiveFunctions_CheckBox")->click();
  EXPECT_EQ(options_->Model().tcpServer.forbidActiveFunctions, !forbidden);
  // The allow box is enabled only while active functions are not forbidden. After the click,
  // forbidding is !forbidden, so the enabled state equals the old value.
  EXPECT_EQ(allow->isEnabled(), forbidden);

  // Each signal fired exactly once, carrying the value of its single change.
  EXPECT_EQ(forbids, (std::vector<bool>{!forbidden}));
  EXPECT_EQ(intervals, (std::vector<int>{4}));
  EXPECT_EQ(bases, (std::vector<int>{1000}));
  EXPECT_EQ(priorities, (std::vector<int>{6}));
  EXPECT_EQ(cacheTexts, (QStringList{u"7"_s}));

  // Showing the model again is no user change: nothing is signalled or applied.
  options_->Model().general.SetBasePrio(5);
  options_->Model().general.SetPollIntervalSeconds(9);
  page_->RefreshFromModel();
  EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 5);
  EXPECT_EQ(priority_.positions, (std::vector<int>{6}));
  EXPECT_EQ(intervals, (std::vector<int>{4}));
}

// The slider shows the priority the process has, and a refusal is said on the
// page: at start-up (asked for in the file, refused before the page existed)
// and when the user asks for one.
TEST_F(GeneralOptionsPageTest, RefusedPriorityIsSaidAndTheRealOneShown) {
  // Started at nice 10 by its parent: back up to normal needs a right it lacks.
  Write(u"quorvel.ini"_s, "[General]\nbaseprio=4\n");
  // The recording service reports the process at position 5, lower than the 4 the file asks for.
  priority_.current = 5;
  Open();
  // The note's text comes from PriorityRefused and the Lower label's caption, so the page needs
  // translating first.
  TranslateForm(page_.get(), language_);
  page_->show();
  QLabel* note = Find<QLabel>("Basisprio_RefusedLabel");
  QSlider* slider = Find<QSlider>("Basisprio_TrackBar");
  // The slider shows the position the process really has, not the stored 4.
  EXPECT_EQ(slider->value(), 5);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), u"Refused; running at Lower (nice 10)"_s);
  EXPECT_TRUE(messages_.messages.empty()) << "no box";

  slider->setValue(6);  // lowering is allowed
  EXPECT_FALSE(note->isVisible());
  // A granted change is stored in the model.
  EXPECT_EQ(options_->Model().general.basePrio, 6);

  // From here every request fails while the process stays at 5. The slider springs back to 5, and
  // the model records the position actually held rather than the 4 that was asked for.
  priority_.succeed = false;
  priority_.current = 5;
  slider->setValue(4);
  EXPECT_EQ(slider->value(), 5);
  EXPECT_EQ(options_->Model().general.basePrio, 5);
  EXPECT_EQ(note->text(), u"Refused; running at Lower (nice 10)"_s);
  EXPECT_TRUE(note->isVisible());
}

// An older file's level above normal (1..3) shows as normal, with no refusal
// said, and stays in the file until the user chooses another level.
TEST_F(GeneralOptionsPageTest, LevelsAboveNormalOfAnOlderFileShowAsNormal) {
  // Each stored level gets a fresh file and a fresh page.
  for (const char* stored : {"1", "2", "3"}) {
    Write(u"quorvel.ini"_s, QByteArray("[General]\nbaseprio=") + stored + "\n");
    priority_.current = 4;
    Open();
    page_->show();
    EXPECT_EQ(Find<QSlider>("Basisprio_TrackBar")->value(), 4) << stored;
    EXPECT_FALSE(Find<QLabel>("Basisprio_RefusedLabel")->isVisible()) << stored;
    // The model keeps the stored level, so a save that leaves the slider alone writes it back
    // unchanged.
    EXPECT_EQ(options_->Model().general.basePrio, QByteArray(stored).toInt()) << stored;
  }
}

TEST_F(GeneralOptionsPageTest, CacheIntervalAndSnapDistanceTexts) {
  Open();
  struct Case {
    QString text;
    int ms;
  };
  // The text is kept and passed on as typed. Text that is no number (pasted,
  // say) stops the snapshots, and so does a number no timer can hold.
  const Case cases[] = {{u"10"_s, 600000}, {u""_s, 0},         {u"0"_s, 0},
                        {u"abc"_s, 0},     {u"99999999"_s, 0}, {u"999999999999"_s, 0}};
  QStringList signalled;
  QObject::connect(page_.get(), &GeneralOptionsPage::cacheIntervalTextChanged,
                   [&](const QString& t) { signalled.append(t); });
  QStringList typed;
  for (const Case& c : cases) {
    Find<QLineEdit>("CacheIntervalEdit")->setText(c.text);
    typed.append(c.text);
    EXPECT_EQ(options_->Model().general.snapshotIntervalText, c.text);
    EXPECT_EQ(options_->Model().general.SnapshotIntervalMs(), c.ms) << c.text.toStdString();
  }
  // Every setText signals its text, including the texts that stop the snapshots.
  EXPECT_EQ(signalled, typed);

  // The text is always stored, but the applied distance takes 20 and keeps it when "30" is typed.
  Find<QLineEdit>("SnapValueEdit")->setText(u"20"_s);
  EXPECT_EQ(options_->GetSnapDistance(), 20);
  Find<QLineEdit>("SnapValueEdit")->setText(u"30"_s);
  EXPECT_EQ(options_->GetSnapDistance(), 20);
  EXPECT_EQ(options_->Model().general.snapValueText, u"30"_s);
}

// A snapshot interval that is no whole number is refused at saving, with a
// message, and nothing is written; none stored shows the default of 5 minutes.
TEST_F(GeneralOptionsPageTest, SavingRefusesASnapshotIntervalThatIsNoNumber) {
  // The added section supplies the refusal text. The file is loaded before Open, so the new page
  // uses it.
  Write(u"other.lan"_s, kLanguage + "[TMainform]\nStrCacheIntervalInvalid=Minutes, please.\n");
  ASSERT_TRUE(language_.Load(u"other.lan"_s));
  Open();
  QLineEdit* edit = Find<QLineEdit>("CacheIntervalEdit");
  EXPECT_EQ(edit->text(), u"5"_s);  // snapshots are on by default
  // Empty, blank, trailing-letter and negative texts are all refused, and each attempt must leave
  // CacheInterval absent from the file.
  for (const QString& text : {u""_s, u" "_s, u"12x"_s, u"-5"_s}) {
    messages_.messages.clear();
    edit->setText(text);
    Find<QPushButton>("Save_Gen_Button")->click();
    ASSERT_EQ(messages_.messages.size(), 1u) << text.toStdString();
    EXPECT_EQ(messages_.messages[0].text, u"Minutes, please."_s);
    EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(GeneralValue("CacheInterval", ProgramIni()), u"<missing>"_s) << text.toStdString();
  }
  // A leading space around a whole number is accepted, and the stored value is "0", which turns
  // snapshots off.
  edit->setText(u" 0"_s);
  Find<QPushButton>("Save_Gen_Button")->click();
  EXPECT_EQ(GeneralValue("CacheInterval", ProgramIni()), u"0"_s);
}

// Keys typed one at a time pass each edit's filter, so only digits and backspace reach the number
// fields. For example, "1a2.\b3" keeps 1 and 2, drops 'a' and '.', erases the 2 and adds 3, giving
// "13".
TEST_F(GeneralOptionsPageTest, TypedKeysAreFiltered) {
  Open();
  struct Case {
    const char* name;
    QString typed;
    QString shown;
  };
  const Case cases[] = {
      {"CacheIntervalEdit", u"1a2.\b3"_s, u"13"_s},
      {"SnapValueEdit", u"-7x"_s, u"7"_s},
      {"TCPServerPort_Edit", u"80 80"_s, u"8080"_s},
      {"TCPServerMaxConnections_Edit", u"5+5"_s, u"55"_s},
  };
  for (const Case& c : cases) {
    QLineEdit* edit = Find<QLineEdit>(c.name);
    edit->clear();
    Type(edit, c.typed);
    EXPECT_EQ(edit->text(), c.shown) << c.name;
  }
  QPlainTextEdit* memo = Find<QPlainTextEdit>("TCPServerIPs_Memo");
  memo->clear();
  // The address memo also keeps dots and newlines but drops other characters: 'x' goes, and
  // "127,0.0.1" becomes "1270.0.1".
  Type(memo, u"10.0.0.1x\n127,0.0.1"_s);
  EXPECT_EQ(memo->toPlainText(), u"10.0.0.1\n1270.0.1"_s);
}

// With the hook refusing, the save still goes ahead: the server error comes first, then "Saved".
TEST_F(GeneralOptionsPageTest, ServerFailureIsReportedAndTheAddressesKeepTheFocus) {
  Open();
  page_->show();
  serverStarts_ = false;
  QPlainTextEdit* memo = Find<QPlainTextEdit>("TCPServerIPs_Memo");
  memo->setPlainText(u"10.9.9.9"_s);
  Find<QCheckBox>("EnableTCPServer_CheckBox")->setChecked(true);
  // Focus starts on the button, so the check below proves that the page moved it to the memo.
  Find<QPushButton>("Save_Gen_Button")->setFocus();
  Find<QPushButton>("Save_Gen_Button")->click();

  ASSERT_EQ(messages_.messages.size(), 2u);
  EXPECT_EQ(messages_.messages[0].text, u"Server: address in use"_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages_.messages[0].caption, u"Problem"_s);
  EXPECT_EQ(messages_.messages[1].text, u"Saved"_s);
  EXPECT_EQ(page_->focusWidget(), memo);
  // What the user typed stays to be corrected.
  EXPECT_EQ(memo->toPlainText(), u"10.9.9.9"_s);
  EXPECT_TRUE(Find<QCheckBox>("EnableTCPServer_CheckBox")->isChecked());
}

// With the real server behind the save: ticked and saved means listening on
// the page's address and port; a taken port is said, and the page then shows
// the server off.
TEST_F(GeneralOptionsPageTest, SaveSwitchesTheRealServer) {
  Open();
  qvtest::FakeQuerySource source;
  QueryServer server(source, nullptr);
  TOptionsHooks hooks = options_->Hooks();
  // Replaces the fixture's hook so that saving starts or stops this server.
  hooks.switchServer = [&](const Settings::TcpServer& settings, bool active, QString* error) {
    return server.Switch(settings, active, error);
  };
  options_->SetHooks(hooks);
  QTcpServer taken;
  // Port 0 lets the system pick a free port, which this listener keeps occupied during the first
  // save.
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  // Sets one local address, the given port and the enable box, then saves. Earlier messages are
  // cleared so each save's count stands on its own.
  const auto save = [&](quint16 port) {
    messages_.messages.clear();
    Find<QPlainTextEdit>("TCPServerIPs_Memo")->setPlainText(u"127.0.0.1"_s);
    Find<QLineEdit>("TCPServerPort_Edit")->setText(QString::number(port));
    Find<QCheckBox>("EnableTCPServer_CheckBox")->setChecked(true);
    Find<QPushButton>("Save_Gen_Button")->click();
  };

  save(taken.serverPort());
  ASSERT_EQ(messages_.messages.size(), 2u);
  // Error47 wraps the server's own error text, which begins with the address and port.
  EXPECT_TRUE(messages_.messages[0].text.startsWith(u"Server: 127.0.0.1:"_s))
      << messages_.messages[0].text.toStdString();
  EXPECT_FALSE(server.IsListening());
  EXPECT_FALSE(options_->Model().tcpServer.active);
  // Hiding and showing again refreshes the page from the model, where the failed start left the
  // server inactive.
  page_->hide();
  page_->show();
  EXPECT_FALSE(Find<QCheckBox>("EnableTCPServer_CheckBox")->isChecked());

  const quint16 port = taken.serverPort();
  // Freeing the port lets the second save listen on it.
  taken.close();
  save(port);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Saved"_s);
  QTcpSocket client;
  client.connectToHost(u"127.0.0.1"_s, port);
  ASSERT_TRUE(client.waitForConnected(10000));
  // Sends one command line; the reply comes from the fake query source and ends with CR LF.
  client.write("Version\n");
  ASSERT_TRUE(client.waitForReadyRead(10000));
  EXPECT_EQ(client.readAll(), "1.2.3.4/2.37\r\n");
}

TEST_F(GeneralOptionsPageTest, SettingsFolderSwitchesAtOnceAndIsStoredInTheProgramFolder) {
  Write(u"quorvel.ini"_s, kOptions);
  Open();
  // The box is ticked by default. Unticking it switches to the per-user folder before anything is
  // saved.
  Find<QCheckBox>("SaveIniInProgramdir_CheckBox")->click();
  EXPECT_FALSE(options_->GetUseProgramDirectory());
  Find<QCheckBox>("CutPeaks_CheckBox")->click();
  Find<QPushButton>("Save_Gen_Button")->click();

  // The program folder's file gets oldinipath=0 and keeps its old values, such as Cutpeaks=1,
  // while the changed value goes to the per-user file.
  EXPECT_EQ(GeneralValue("oldinipath", ProgramIni()), u"0"_s);
  EXPECT_EQ(GeneralValue("Cutpeaks", ProgramIni()), u"1"_s);
  EXPECT_EQ(GeneralValue("Cutpeaks", AppDataIni()), u"0"_s);
  // The copy started from the program folder's settings.
  EXPECT_EQ(GeneralValue("Backupfolder", AppDataIni()), u"old_backup"_s);
}

TEST_F(GeneralOptionsPageTest, RadioGroupsStayBoundWhenALanguageChangesTheirItems) {
  Open();
  page_->show();
  QGroupBox* update = Group("Update_RadioGroup");
  // The fourth item, index 3, is stored in the model.
  RadioGroupItems(update)[3]->click();
  ASSERT_EQ(options_->Model().general.autoUpdate, 3);

  // A file with fewer items: the choice is limited, and the model follows.
  Write(u"short.lan"_s,
        "[TMainform]\nUpdate_RadioGroup->Caption=Updates\n"
        "Update_RadioGroup->Items=Off\xFEOn\n");
  TLanguage shortList(programDir_.path());
  ASSERT_TRUE(shortList.Load(u"short.lan"_s));
  // With only two items, the stored 3 is limited to the last one, index 1, and the model is
  // changed to match.
  TranslateForm(page_.get(), shortList);
  EXPECT_EQ(RadioGroupItems(update).size(), 2);
  EXPECT_EQ(RadioGroupIndex(update), 1);
  EXPECT_EQ(options_->Model().general.autoUpdate, 1);

  // A file with more items than there are choices: the new items are bound,
  // and one beyond the choices cannot be chosen.
  Write(u"long.lan"_s,
        "[TMainform]\nUpdate_RadioGroup->Caption=Updates\n"
        "Update_RadioGroup->Items=a\xFE"
        "b\xFE"
        "c\xFE"
        "d\xFE"
        "e\n");
  TLanguage longList(programDir_.path());
  ASSERT_TRUE(longList.Load(u"long.lan"_s));
  TranslateForm(page_.get(), longList);
  // Runs any events queued by the retranslation before the new buttons are counted and clicked.
  QApplication::processEvents();
  ASSERT_EQ(RadioGroupItems(update).size(), 5);
  RadioGroupItems(update)[2]->click();
  EXPECT_EQ(options_->Model().general.autoUpdate, 2);
  // The fifth item, index 4, lies beyond the choices, so the model is limited to 3, the highest
  // choice, and the group shows that item as checked.
  RadioGroupItems(update)[4]->click();
  EXPECT_EQ(options_->Model().general.autoUpdate, 3);
  EXPECT_EQ(RadioGroupIndex(update), 3);
}

// kOptions stores AutoUpdate=2. Disabling forces 0 into both the model and the group and greys the
// group out.
TEST_F(GeneralOptionsPageTest, DisablingAutomaticUpdates) {
  Write(u"quorvel.ini"_s, kOptions);
  Open();
  page_->DisableAutomaticUpdates();
  EXPECT_EQ(options_->Model().general.autoUpdate, 0);
  EXPECT_EQ(RadioGroupIndex(Group("Update_RadioGroup")), 0);
  EXPECT_FALSE(Group("Update_RadioGroup")->isEnabled());
}

TEST_F(GeneralOptionsPageTest, StartupCheckBoxFollowsTheAutostartEntries) {
  Open();
  AutostartFolders folders;
  // Entries go under the temporary config folder, so the user's real autostart folders are left
  // untouched.
  folders.userConfigDir = QDir(config_.path()).filePath(u"user"_s);
  folders.allUsersConfigDir = QDir(config_.path()).filePath(u"system"_s);
  const Autostart autostart(u"Quorvel"_s, ProgramPath(u"quorvel"_s), folders);
  QCheckBox* startup = Find<QCheckBox>("Startup_CheckBox");
  EXPECT_FALSE(startup->isEnabled());  // no autostart service yet

  // A new services struct with only autostart set.
  GeneralOptionsServices services;
  services.autostart = &autostart;
  page_->SetServices(services);
  page_->show();
  EXPECT_TRUE(startup->isEnabled());
  EXPECT_FALSE(startup->isChecked());

  // Each click creates or removes the user's entry at once, with no message.
  startup->click();
  EXPECT_TRUE(autostart.ExistsForUser());
  EXPECT_TRUE(startup->isChecked());
  startup->click();
  EXPECT_FALSE(autostart.ExistsForUser());
  EXPECT_FALSE(startup->isChecked());
  EXPECT_TRUE(messages_.messages.empty());

  // An entry for all users greys the box out when the page is shown next.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(autostart.AllUsersEntryPath()).absolutePath()));
  QFile system(autostart.AllUsersEntryPath());
  ASSERT_TRUE(system.open(QIODevice::WriteOnly));
  system.close();
  // The box's state is read again when the page is shown.
  page_->hide();
  page_->show();
  EXPECT_FALSE(startup->isEnabled());
}

// The help follows the language by itself: no second question after it.
TEST_F(GeneralOptionsPageTest, LanguageButtonRunsTheLanguageDialogWithoutAHelpQuestion) {
  Write(u"other.lan"_s,
        "[Strings]\nError=Other problem\n[TMainform]\n"
        "Helpfile_load_question->Message=Other help?\n"
        "Lang_Button->Caption=Other language\n");
  Open();
  QPushButton* button = Find<QPushButton>("Lang_Button");
  EXPECT_FALSE(button->isEnabled());  // no file chooser yet

  ScriptedOpenFileChooser chooser;
  // The answers are queued: the first is the language file, and the second would be taken only if
  // a help file were asked for.
  chooser.answers = {ProgramPath(u"other.lan"_s), ProgramPath(u"manual/start.htm"_s)};
  GeneralOptionsServices services;
  services.fileChooser = &chooser;
  page_->SetServices(services);
  // Any yes/no question would get yes, so a help question, had one been asked, would have used up
  // the second answer.
  messages_.answer = true;
  button->click();

  // Stored as the bare file name, although the chooser returned a full path.
  EXPECT_EQ(options_->GetLanguageFileName(), u"other.lan"_s);
  // The fixture's language_ now holds the other file's texts.
  EXPECT_EQ(language_.ErrorTitle(), u"Other problem"_s);
  // Only the language was asked for: the help page stays unasked and unchosen.
  EXPECT_EQ(chooser.answers, QStringList{ProgramPath(u"manual/start.htm"_s)});
  EXPECT_NE(options_->GetHelpFile(), u"manual/start.htm"_s);
  EXPECT_TRUE(messages_.messages.empty());
}

// Runs the page checks once for each shipped language file.
class ShippedLanguagePage : public GeneralOptionsPageTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedLanguagePage, HasEveryTextOfThePage) {
  Open();
  TLanguage shipped(ShippedDataDir());
  ASSERT_TRUE(shipped.Load(QString::fromLatin1(GetParam())));
  // Every key that the page's widgets look up must be present in the shipped file.
  EXPECT_EQ(MissingLanguageKeys(page_.get(), shipped), QStringList());

  TranslateForm(page_.get(), shipped);
  // The radio groups keep exactly the choices the settings know.
  EXPECT_EQ(RadioGroupItems(Group("Update_RadioGroup")).size(),
            Settings::General::kAutoUpdateItems);
  EXPECT_EQ(RadioGroupItems(Group("CloseProcedure_RadioGroup")).size(),
            Settings::General::kCloseProcedureItems);
  EXPECT_EQ(RadioGroupItems(Group("Livedata_StringGridSizingMode_RadioGroup")).size(),
            Settings::General::kSizingModeItems);
  EXPECT_EQ(RadioGroupItems(Group("Statistic_StringGridSizingMode_RadioGroup")).size(),
            Settings::General::kSizingModeItems);
  // A tool tip equal to the language's not-found text means a key lookup failed.
  for (QWidget* widget : page_->findChildren<QWidget*>()) {
    EXPECT_NE(widget->toolTip(), shipped.NotFoundText()) << widget->objectName().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguagePage,
                         ::testing::Values("deutsch.lan", "english.lan"), [](const auto& info) {
                           return QString::fromLatin1(info.param).section(u'.', 0, 0).toStdString();
                         });

}  // namespace
