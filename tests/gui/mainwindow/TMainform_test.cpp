/*
 * Drives the main window through its public calls, its named child widgets and actions, and the
 * signals of a fake traffic monitor. It checks what reaches the recorded message service, the fake
 * help opener, the options file and the records' preferences. MainformTest writes a variables file
 * and a small language file into a temporary program directory, loads options and language from
 * there, and builds the window lazily through Form(), so a test can first add records, change
 * options or load another language; resetting form_ and calling Form() again stands for a restart.
 * NicPrefsTest adds helpers for the interface preferences page, and GraphControlsTest wires graph
 * windows and their models in before the page is shown. Free-standing tests cover help page
 * lookup, speed parsing and formatting, the themed icon fallback and the about-box placeholders.
 */
#include "gui/mainwindow/TMainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <limits>
#include <memory>
#include <ostream>

#include "base/IniFile.h"
#include "base/TVerInfo.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/MonitorAccess.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/dialogs/TAboutBox.h"
#include "gui/graphwindow/GraphWindows.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "gui/mainwindow/LiveGrid.h"
#include "gui/pages/ApplicationsPage.h"
#include "gui/pages/BillingField.h"
#include "gui/pages/GeneralOptionsPage.h"
#include "gui/pages/NicPrefsPage.h"
#include "gui/pages/SpeedField.h"
#include "gui/tray/TrayInfo.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FakeMonitor.h"
#include "support/FixedClock.h"
#include "support/ProgramFiles.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageService.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// Settings for the one record that SaveReportsFailureAndSuccess builds directly on an open
// Connection; every other record in this file comes from the fake monitor, which has no database,
// so their saves fail.
const NicSettings kNicSettings{1000, false, u"_prefs"_s};

// MaxSpeedEntries holds three preset labels and MaxSpeedValues four numbers, taken two per label,
// up speed first: the second label gets 16000 up and 128000 down, which MaxSpeedPresets matches
// against a record, and the third label gets none, which produces the bad-presets message. The
// bugreport value is the address both bug-report items hand to OpenUrl;
// ReportbugWithoutAnAddressIsReported overwrites this file without it.
const QByteArray kVariables = qvtest::VariablesConf(
    "MaxSpeedEntries=Modem\xFE"
    "DSL\xFE"
    "Broken\n"
    "MaxSpeedValues=4200\xFE"
    "7000\xFE"
    "16000\xFE"
    "128000\n"
    "bugreport=https://bugs.example.org/new\n"
    "URL=https://www.example.org/\n");

// A minimal language file whose texts the assertions compare against: the three message titles,
// the Error13/14/43/45 texts, the window strings with %name%, %page%, %max% and %configfile% that
// the form fills in, the five grid header cells, the about item's caption with its "&" marks, one
// unit list for each conversion base, and the billing count items. The Verinfo version is what the
// about box shows as the language file's version.
const QByteArray kLanguage =
    "[Verinfo]\n"
    "Version=3.0.1.600\n"
    "Downward_compatible_to=3.0.0.0\n"
    "[Strings]\n"
    "Error=Error title\n"
    "Warning=Warning title\n"
    "Information=Information title\n"
    "[Errors]\n"
    "Error13=Preferences saved.\n"
    "Error14=Preferences not saved.\n"
    "Error43=Set both maximum speeds first.\n"
    "Error45=Bad presets in %configfile%.\n"
    "[TMainform]\n"
    "StrShortInfoBalloonTitle=Traffic today\n"
    "StrHelpNotFound=No help page %page%\n"
    "StrNicPrefsUnsaved=Save %name%?\n"
    "StrOneClickDisableQuestion=Disable %name%?\n"
    "StrSpeedPresetNone=(none)\n"
    "StrSpeedTooHigh=At most %max%.\n"
    "Livedata_StringGrid->Cells[0][0]=Name\n"
    "Livedata_StringGrid->Cells[1][0]=Up\n"
    "Livedata_StringGrid->Cells[2][0]=Down\n"
    "Livedata_StringGrid->Cells[3][0]=Sent\n"
    "Livedata_StringGrid->Cells[4][0]=Received\n"
    "Info1->Caption=&Info && more\n"
    "[Quantities_1024]\n"
    "0=B\n1=KiB\n2=MiB\n3=GiB\n4=TiB\n5=PiB\n6=EiB\n7=ZiB\n8=YiB\n"
    "[Quantities_1000]\n"
    "0=B\n1=kB\n2=MB\n3=GB\n4=TB\n5=PB\n6=EB\n7=ZB\n8=YB\n"
    "[Billing]\n"
    "QuotaCount_ComboBox->Items=both\xFEreceived\xFEsent\n";

// Stands in for the help and browser opener: it only records each requested topic and address, so
// tests can check what the window asked for without opening anything.
class FakeHelp final : public HelpOpener {
 public:
  bool ShowHelp(const QString& topic) override {
    topics.append(topic);
    // Returning false makes the window treat the topic as missing, which is how
    // DonateOpensItsPageAndAMissingPageIsReported reaches the error message.
    return helpResult;
  }
  bool OpenUrl(const QUrl& url) override {
    urls.append(url.toString());
    return true;
  }
  QStringList topics;
  QStringList urls;
  // True by default, so help requests succeed and leave the message service empty unless a test
  // turns it off.
  bool helpResult = true;
};

// Builds a program directory, options and language for a window that is created only when a test
// first asks for it; members shared with the window live here so they outlast it.
class MainformTest : public testing::Test {
 protected:
  void SetUp() override {
    // The files below are written into this directory, and options and language are loaded from
    // it; without it nothing after this line can work, so the test stops.
    ASSERT_TRUE(dir_.isValid());
    // Both files must exist before TOptions and TLanguage load, since the loads read them from
    // programDir.
    WriteBytes(Path(u"variables.conf"_s), kVariables);
    WriteBytes(Path(u"test.lan"_s), kLanguage);
    ProgramLocation location;
    location.programDir = dir_.path();
    location.executableName = u"quorvel"_s;
    location.appDataRoot = [] { return QString(); };
    options_ = std::make_unique<TOptions>(location);
    ASSERT_TRUE(options_->Load());
    language_ = std::make_unique<TLanguage>(dir_.path());
    ASSERT_TRUE(language_->Load(u"test.lan"_s));
    // These fields feed the window title, the short-info balloon title and the about box's product
    // and version labels.
    ver_.ProductName = u"Quorvel"_s;
    ver_.FileVersion = u"3.0.1.608"_s;
  }

  // The window keeps references to the fixture's options, language, message service, monitor and
  // help opener; it is destroyed here, while all of them still exist.
  void TearDown() override { form_.reset(); }

  // Built on first use, so a test can add monitor records, change the options or load a language
  // before the constructor reads them. After form_.reset() the next call builds a fresh window
  // from the same options, which tests use as a program restart.
  TMainform& Form() {
    if (!form_) {
      form_ = std::make_unique<TMainform>(*options_, *language_, ver_, messages_, monitor_, help_);
      // closeRequested is the window's request to end the program; counting it lets tests tell an
      // end request from a plain hide.
      QObject::connect(form_.get(), &TMainform::closeRequested, [this] { ++closeRequests_; });
    }
    return *form_;
  }

  // findChild searches all descendants of the window by object name. A missing object records a
  // failure naming it but does not stop the test, and nullptr comes back; tests that must not go
  // on check with ASSERT_NE first.
  template <typename T>
  T* Find(const QString& name) {
    T* object = Form().findChild<T*>(name);
    EXPECT_NE(object, nullptr) << name.toStdString();
    return object;
  }

  // Menu and tray items are children of the window, so they are found by object name like any
  // widget, whatever text the language gives them.
  QAction* Action(const QString& name) { return Find<QAction>(name); }

  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // Declared first, so it is destroyed after every other member, including the window and the
  // options that use files inside it.
  QTemporaryDir dir_;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  TVerInfo ver_;
  RecordingMessageService messages_;
  FakeMonitor monitor_;
  FakeHelp help_;
  std::unique_ptr<TMainform> form_;
  // Incremented by the closeRequested connection made in Form(); reset only with the fixture.
  int closeRequests_ = 0;
};

// Object names of a menu's items in order, "-" for a separator.
QStringList ItemNames(const QMenu& menu) {
  QStringList names;
  // Object names rather than texts, so the order checks stay independent of the language file.
  for (const QAction* action : menu.actions())
    names.append(action->isSeparator() ? u"-"_s : action->objectName());
  return names;
}

TEST_F(MainformTest, PagesAndTheirControls) {
  // Asking for a child through Find builds the window, so this test runs with the fixture's
  // options and no monitor records.
  auto* pages = Find<QTabWidget>(u"PageControl"_s);
  ASSERT_NE(pages, nullptr);
  // The fixed pages, then the applications page.
  ASSERT_EQ(pages->count(), TMainform::PageCount + 1);
  // The fixed pages carry the names TabSheet1 up to TabSheet<PageCount> in tab order.
  for (int i = 0; i < TMainform::PageCount; ++i)
    EXPECT_EQ(pages->widget(i)->objectName(), u"TabSheet"_s + QString::number(i + 1));
  // The applications page is appended after the fixed pages, at index PageCount.
  EXPECT_EQ(pages->widget(TMainform::PageCount), Form().Applications());
  // What the start-up code and the fatal-error block reach without names.
  EXPECT_EQ(Form().CasesSheet(), pages->widget(TMainform::kCasesPage));
  // ShowPage selects the tab by index; ActivePage and ActivePageIndex report that same selection.
  Form().ShowPage(TMainform::kDatabasePage);
  EXPECT_EQ(Form().ActivePage(), pages->widget(TMainform::kDatabasePage));
  EXPECT_EQ(Form().ActivePageIndex(), TMainform::kDatabasePage);

  // Page 0 holds the live grid and the dial-up label; page 1 the interface preferences; page 2 the
  // general options inside a scroll area.
  QWidget* live = pages->widget(0);
  EXPECT_NE(live->findChild<QTableWidget*>(u"Livedata_StringGrid"_s), nullptr);
  EXPECT_NE(live->findChild<QLabel*>(u"dfulabel"_s), nullptr);
  QWidget* nic = pages->widget(1);
  EXPECT_NE(nic->findChild<QScrollArea*>(u"NicPrefs_ScrollBox"_s), nullptr);
  for (const QString& name :
       {u"NicPrefs_ComboBox"_s, u"Save_Nic_Button"_s, u"OneClickDisableButton"_s,
        u"MaxSpeedDown_Edit"_s, u"MaxSpeedUp_Edit"_s, u"PrefGUI_ShortNameLength_Edit"_s})
    EXPECT_NE(nic->findChild<QWidget*>(name), nullptr) << name.toStdString();
  auto* optionsBox = pages->widget(2)->findChild<QScrollArea*>(u"Options_ScrollBox"_s);
  ASSERT_NE(optionsBox, nullptr);
  EXPECT_NE(qobject_cast<GeneralOptionsPage*>(optionsBox->widget()), nullptr);

  EXPECT_EQ(Form().windowTitle(), ver_.MainWindowTitle());
  auto* grid = Find<QTableWidget>(u"Livedata_StringGrid"_s);
  // Name, two rates, two totals: the table name stays on the interfaces page.
  ASSERT_EQ(grid->columnCount(), 5);
  // Header texts come from the Livedata_StringGrid cells of the language file, so a changed
  // language changes them.
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), u"Name"_s);
  EXPECT_EQ(grid->horizontalHeaderItem(4)->text(), u"Received"_s);
}

// Ctrl+Tab / Ctrl+PgDown and their reverse step through the pages, wrapping round.
TEST_F(MainformTest, PageKeysStepThroughThePages) {
  auto* pages = Find<QTabWidget>(u"PageControl"_s);
  // Finds every window shortcut with this key and fires its activated signal directly, so the test
  // depends neither on keyboard focus nor on a shown window. Exactly one match is required, so a
  // key bound twice or not at all fails.
  const auto press = [&](const QKeySequence& key) {
    int found = 0;
    for (QShortcut* shortcut : Form().findChildren<QShortcut*>()) {
      if (shortcut->key() != key) continue;
      EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
      Q_EMIT shortcut->activated();
      ++found;
    }
    EXPECT_EQ(found, 1) << key.toString().toStdString();
  };
  Form().ShowPage(0);
  // From page 0: Ctrl+Tab goes to 1, Ctrl+PgDown to 2, Ctrl+PgUp back to 1 and Ctrl+Shift+Tab to
  // 0.
  press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
  EXPECT_EQ(pages->currentIndex(), 1);
  press(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  EXPECT_EQ(pages->currentIndex(), 2);
  press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
  EXPECT_EQ(pages->currentIndex(), 0);
  // Going back from page 0 wraps to the last tab, the applications page at index PageCount, and
  // one more step back reaches page 6; each move also switches the help topic.
  press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
  EXPECT_EQ(pages->currentIndex(), TMainform::PageCount);  // the applications page, last
  EXPECT_EQ(Form().CurrentHelpTopic(), u"applications.htm"_s);
  press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
  EXPECT_EQ(pages->currentIndex(), 6);
  EXPECT_EQ(Form().CurrentHelpTopic(), u"actions.htm"_s);
}

TEST_F(MainformTest, MenuItemsShowTheirKeys) {
  // Each pair of items with the same key sits once in the main menu and once in the tray menu.
  const std::pair<const char16_t*, QKeySequence> keys[] = {
      {u"Exit1", QKeySequence::Quit},
      {u"Exit2", QKeySequence::Quit},
      {u"Help1", QKeySequence(Qt::Key_F1)},
      {u"Help2", QKeySequence(Qt::Key_F1)},
      {u"LiveData1", QKeySequence(Qt::ALT | Qt::Key_1)},
      {u"CertainCases1", QKeySequence(Qt::ALT | Qt::Key_7)},
  };
  for (const auto& [name, key] : keys) {
    QAction* action = Action(QString::fromUtf16(name));
    EXPECT_EQ(action->shortcut(), key) << QString::fromUtf16(name).toStdString();
    // Without this flag the key would not be printed next to the item in a context menu such as
    // the tray menu.
    EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
  }
  // The page items' keys work in the window, not only in the tray menu.
  EXPECT_TRUE(Form().actions().contains(Action(u"NicOptions1"_s)));
}

TEST_F(MainformTest, TabFromThePagesTabsReachesTheInterfaceBoxFirst) {
  // A record is added before the window is built, so the interface list on page 1 has an entry and
  // its controls are enabled.
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  Form().ShowPage(1);
  auto* pages = Find<QTabWidget>(u"PageControl"_s);
  // The first control after the tab bar that Tab can reach.
  QWidget* next = pages->tabBar()->nextInFocusChain();
  while (next && next != pages->tabBar() &&
         !(next->isVisibleTo(&Form()) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
    next = next->nextInFocusChain();
  EXPECT_EQ(next, Find<QComboBox>(u"NicPrefs_ComboBox"_s));
}

TEST_F(MainformTest, OptionsSaveStaysOutsideTheScrolledPage) {
  auto* box = Find<QScrollArea>(u"Options_ScrollBox"_s);
  auto* save = Find<QPushButton>(u"Save_Gen_Button"_s);
  // Outside the scroll area the save button stays in view however far the options are scrolled.
  EXPECT_FALSE(box->isAncestorOf(save));
  EXPECT_TRUE(Find<QWidget>(u"TabSheet3"_s)->isAncestorOf(save));
  // The page does not need more width than the default window has.
  Form().resize(780, 520);
  Form().ShowPage(2);
  EXPECT_LE(box->widget()->minimumSizeHint().width(), box->viewport()->width());
}

// The tray icon shows which way data flows, changing only with the state.
TEST_F(MainformTest, TrayIconFollowsTheActivity) {
  TNic& eth = monitor_.Add(u"eth0"_s, u"0002"_s, 6);
  eth.Prefs().ShowLivedata = true;
  // The values set are counter readings; each poll compares them with the previous poll's
  // readings, so the activity shown follows which direction grew since then.
  const auto poll = [&](std::uint64_t sent, std::uint64_t received) {
    eth.SetNewValue_Sent(sent);
    eth.SetNewValue_Received(received);
    Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  };
  // Trace: (0,0) is idle; received rises to 5000, receiving; both rise, both; only sent rises from
  // 300 to 900, transmitting; the same readings again, idle.
  poll(0, 0);
  EXPECT_EQ(Form().TrayActivityShown(), TrayActivity::Idle);
  poll(0, 5000);
  EXPECT_EQ(Form().TrayActivityShown(), TrayActivity::Receiving);
  poll(300, 9000);
  EXPECT_EQ(Form().TrayActivityShown(), TrayActivity::Both);
  poll(900, 9000);
  EXPECT_EQ(Form().TrayActivityShown(), TrayActivity::Transmitting);
  poll(900, 9000);
  EXPECT_EQ(Form().TrayActivityShown(), TrayActivity::Idle);
}

TEST(ThemedIconTest, ShippedImageStandsInForAMissingThemeIcon) {
  // A theme name that no icon theme knows falls back to the named image in the directory; when
  // that file is missing as well the icon is null. The first case needs page-live.png beside the
  // test executable.
  const QString dir = QCoreApplication::applicationDirPath();
  EXPECT_FALSE(ThemedIcon(u"quorvel-no-such-themed-icon"_s, dir, u"page-live.png"_s).isNull());
  EXPECT_TRUE(ThemedIcon(u"quorvel-no-such-themed-icon"_s, dir, u"missing.png"_s).isNull());
}

TEST_F(MainformTest, MainMenuOrder) {
  // The menu bar itself is found by object name, and each entry must own a submenu; an entry
  // without one is listed as "?" and fails the comparison.
  QMenuBar* bar = Form().menuBar();
  EXPECT_EQ(bar->objectName(), u"MainMenu1"_s);
  QStringList menus;
  for (const QAction* a : bar->actions())
    menus.append(a->menu() ? a->menu()->objectName() : u"?"_s);
  EXPECT_EQ(menus, (QStringList{u"File1"_s, u"N1"_s}));

  EXPECT_EQ(ItemNames(*Find<QMenu>(u"File1"_s)),
            (QStringList{u"Minimize1"_s, u"MinimizeAll2"_s, u"Exit2"_s}));
  EXPECT_EQ(ItemNames(*Find<QMenu>(u"N1"_s)),
            (QStringList{u"Help2"_s, u"-"_s, u"Update1"_s, u"Reportbug1"_s, u"-"_s, u"Info1"_s,
                         u"Donate1"_s, u"Debug1"_s}));
  EXPECT_EQ(Action(u"Help2"_s)->shortcut(), QKeySequence(Qt::Key_F1));
  // The debug item is hidden in the main menu but keeps its F2 key.
  EXPECT_FALSE(Action(u"Debug1"_s)->isVisible());
  EXPECT_EQ(Action(u"Debug1"_s)->shortcut(), QKeySequence(Qt::Key_F2));
}

TEST_F(MainformTest, TrayMenuOrder) {
  // The tray menu is a child of the window, found by name like the other menus.
  auto* tray = Find<QMenu>(u"TrayIconPopupMenu"_s);
  // The window first, the pages in the order of the tabs, Exit last.
  EXPECT_EQ(ItemNames(*tray), (QStringList{u"Restore1"_s,
                                           u"ShowShortInfo1"_s,
                                           u"MinimizeAll1"_s,
                                           u"DisableClickthroughTemporary1"_s,
                                           u"-"_s,
                                           u"LiveData1"_s,
                                           u"NicOptions1"_s,
                                           u"Options1"_s,
                                           u"Statistics1"_s,
                                           u"Reports1"_s,
                                           u"Database1"_s,
                                           u"CertainCases1"_s,
                                           u"-"_s,
                                           u"Help1"_s,
                                           u"Update2"_s,
                                           u"About1"_s,
                                           u"ReportBug2"_s,
                                           u"Donate2"_s,
                                           u"-"_s,
                                           u"Debug2"_s,
                                           u"Exit1"_s}));
  // The tray's debug item is hidden like the main menu's.
  EXPECT_FALSE(Action(u"Debug2"_s)->isVisible());
  EXPECT_TRUE(Action(u"DisableClickthroughTemporary1"_s)->isCheckable());
  // The same menu object the order was checked on is the one the tray icon opens.
  EXPECT_EQ(Form().TrayIcon()->contextMenu(), tray);
}

// One tray page item, the tab index it selects and the help topic of that page.
struct PageCase {
  const char16_t* trayItem;
  int index;
  const char16_t* topic;
};

// Listed in tab order: indices 0 to 6 are the fixed pages, each with its own help file name.
const PageCase kPages[] = {
    {u"LiveData1", 0, u"livedata.htm"},       {u"NicOptions1", 1, u"preferences_nic.htm"},
    {u"Options1", 2, u"preferences_gen.htm"}, {u"Statistics1", 3, u"statistics.htm"},
    {u"Reports1", 4, u"reports.htm"},         {u"Database1", 5, u"database.htm"},
    {u"CertainCases1", 6, u"actions.htm"},
};

TEST_F(MainformTest, TrayPageItemsShowThePageAndHelpOpensItsTopic) {
  auto* pages = Find<QTabWidget>(u"PageControl"_s);
  for (const PageCase& c : kPages) {
    const QString item = QString::fromUtf16(c.trayItem);
    // Hidden before each trigger, so every item has to bring the window back as well as select its
    // page.
    Form().hide();
    Action(item)->trigger();
    EXPECT_TRUE(Form().isVisible()) << item.toStdString();
    EXPECT_EQ(pages->currentIndex(), c.index) << item.toStdString();
    EXPECT_EQ(Form().CurrentHelpTopic(), QString::fromUtf16(c.topic));

    // The main menu's help item uses the current page's topic, so F1 asks for the page just
    // selected.
    Action(u"Help2"_s)->trigger();  // F1
    EXPECT_EQ(help_.topics.last(), QString::fromUtf16(c.topic));
  }
}

TEST_F(MainformTest, TopicFollowsPageChangesAndIsEmptyWhileHidden) {
  auto* pages = Find<QTabWidget>(u"PageControl"_s);
  // Selecting a tab directly on the tab widget, not through ShowPage, must still update the topic.
  Form().ShowPage(0);
  pages->setCurrentIndex(4);
  EXPECT_EQ(Form().CurrentHelpTopic(), u"reports.htm"_s);

  Form().hide();
  // While the window is hidden there is no shown page, so no page topic either.
  EXPECT_TRUE(Form().CurrentHelpTopic().isEmpty());
  Action(u"Help1"_s)->trigger();
  // The tray's help item passes that empty topic on unchanged; the opener decides which page that
  // means.
  EXPECT_EQ(help_.topics, QStringList{QString()});

  // Showing the window restores the topic of the page still selected; the selection was not lost
  // while hidden.
  Form().show();  // shown again: the shown page's topic
  EXPECT_EQ(Form().CurrentHelpTopic(), u"reports.htm"_s);
}

TEST_F(MainformTest, DonateOpensItsPageAndAMissingPageIsReported) {
  Action(u"Donate1"_s)->trigger();
  Action(u"Donate2"_s)->trigger();
  // Both donate items go through the help opener with the same page name rather than opening an
  // address.
  EXPECT_EQ(help_.topics, (QStringList{u"donate.htm"_s, u"donate.htm"_s}));
  EXPECT_TRUE(messages_.messages.empty());

  help_.helpResult = false;
  // With the opener reporting failure, the window shows one error message whose text, built from
  // StrHelpNotFound, names the page that was asked for.
  Form().ShowHelp(u"livedata.htm"_s);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_TRUE(messages_.messages[0].text.contains(u"livedata.htm"_s));
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
}

TEST_F(MainformTest, ReportbugOpensTheVariablesAddress) {
  Action(u"Reportbug1"_s)->trigger();
  Action(u"ReportBug2"_s)->trigger();
  // The address is the bugreport value from variables.conf; both items open it through OpenUrl and
  // no message is shown.
  EXPECT_EQ(help_.urls,
            (QStringList{u"https://bugs.example.org/new"_s, u"https://bugs.example.org/new"_s}));
  EXPECT_TRUE(messages_.messages.empty());
}

TEST_F(MainformTest, ReportbugWithoutAnAddressIsReported) {
  // The file is rewritten after the options were loaded in SetUp; the window reads it no sooner
  // than when the window is first built, which happens at the next line.
  WriteBytes(Path(u"variables.conf"_s), "[Variablen]\nURL=https://www.example.org/\n");
  Action(u"Reportbug1"_s)->trigger();
  // Without a bugreport entry nothing is opened and the user gets one error message under the
  // language's Error title.
  EXPECT_TRUE(help_.urls.isEmpty());
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].caption, u"Error title"_s);
}

TEST_F(MainformTest, WindowToggleMinimizeAllAndRestore) {
  // The counters follow the window's requests to minimize or restore the graph windows; there are
  // none in this fixture, so only the requests are counted.
  int minimized = 0, restored = 0;
  QObject::connect(&Form(), &TMainform::graphWindowsMinimizeRequested, [&] { ++minimized; });
  QObject::connect(&Form(), &TMainform::graphWindowsRestoreRequested, [&] { ++restored; });

  // Minimize1 toggles: the window is built hidden, so the first trigger shows it and the second
  // hides it.
  Action(u"Minimize1"_s)->trigger();
  EXPECT_TRUE(Form().isVisible());
  Action(u"Minimize1"_s)->trigger();
  EXPECT_FALSE(Form().isVisible());

  // Restore shows the window and asks once for the graph windows to be restored.
  Action(u"Restore1"_s)->trigger();
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(restored, 1);
  // Both minimize-all items hide the window and each asks for the graph windows to be minimized,
  // two requests in all.
  Action(u"MinimizeAll1"_s)->trigger();
  EXPECT_FALSE(Form().isVisible());
  Form().show();
  Action(u"MinimizeAll2"_s)->trigger();
  EXPECT_FALSE(Form().isVisible());
  EXPECT_EQ(minimized, 2);
}

TEST_F(MainformTest, CloseButtonHidesOrAsksToEndByOption) {
  // With close procedure 0 the close button only hides the window and no end is requested.
  options_->Model().general.SetCloseProcedure(0);
  Form().show();
  Form().close();
  EXPECT_FALSE(Form().isVisible());
  EXPECT_EQ(closeRequests_, 0);

  // With close procedure 1 the same close button asks to end the program instead.
  options_->Model().general.SetCloseProcedure(1);
  Form().show();
  Form().close();
  EXPECT_EQ(closeRequests_, 1);
}

// The first trip to the tray is explained once; without a tray the window
// never becomes unreachable.
TEST_F(MainformTest, ClosingToTheTrayIsExplainedOnceAndNeedsATray) {
  options_->Model().general.SetCloseProcedure(0);
  // The argument tells whether a tray is present: true here, so closing can hide the window to the
  // tray.
  Form().ShowAtStart(true);
  Form().show();
  Form().close();
  EXPECT_FALSE(Form().isVisible());
  // The first hide to the tray leaves a notice text and sets trayNoticeShown in the options model,
  // which outlives the window.
  EXPECT_FALSE(Form().LastTrayNotice().isEmpty());
  EXPECT_TRUE(options_->Model().window.trayNoticeShown);

  // The next window reads trayNoticeShown from the same options, so it has nothing more to
  // explain.
  form_.reset();  // the next start, with the flag as the options keep it
  Form().ShowAtStart(true);
  Form().show();
  Form().close();
  EXPECT_TRUE(Form().LastTrayNotice().isEmpty()) << "said once only";

  // Without a tray a hidden window could not be reached again, so closing minimizes it instead of
  // hiding it and still asks for no end.
  Form().ShowAtStart(false);
  Form().show();
  Form().close();
  // Minimizing takes effect through the event loop, so pending events are handled before the state
  // is read.
  QApplication::processEvents();
  EXPECT_TRUE(Form().isVisible());
  EXPECT_TRUE(Form().isMinimized());
  EXPECT_EQ(closeRequests_, 0);
}

// A first start opens wide enough for every page's tab in either language on
// a 1366x768 screen (no scroll arrows, no tab cut), never wider than a small screen.
TEST_F(MainformTest, FirstStartShowsEveryTabWithinTheScreen) {
  // Copies each shipped language file from the source tree into the temporary program directory,
  // where TLanguage looks for it.
  for (const QString& file : {u"english.lan"_s, u"deutsch.lan"_s}) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/data/") + file, Path(file)));
    // A 1366-wide work area and a small 700 by 500 one; only the wide one is checked for whole
    // tabs.
    for (const QRect& area : {QRect(0, 0, 1366, 738), QRect(0, 0, 700, 500)}) {
      SCOPED_TRACE(file.toStdString() + " " + std::to_string(area.width()));
      form_.reset();
      ASSERT_TRUE(language_->Load(file));
      // The work areas are supplied by this function instead of the real screens, so the result
      // does not depend on the machine running the test.
      Form().SetWorkAreas([area] { return QList<QRect>{area}; });
      // Translate applies the loaded language's texts, which decide how wide the tabs are before
      // the window is placed.
      Form().Translate();
      Form().ShowAtStart(false);
      QApplication::processEvents();
      EXPECT_TRUE(area.contains(Form().geometry()));
      if (area.width() < 1000) continue;
      const QTabBar* tabs = Form().findChild<QTabWidget*>(u"PageControl"_s)->tabBar();
      ASSERT_EQ(tabs->count(), 8);
      // The last tab must end inside the bar, its size hint must fit the bar's width and the bar's
      // scroll arrows must be hidden: together, every tab shows whole without scrolling.
      EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width() - 1);
      EXPECT_LE(tabs->sizeHint().width(), tabs->width());  // no tab shortened
      for (const QToolButton* arrow : tabs->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());
    }
  }
}

// In a window smaller than a page needs (a small screen) the page scrolls:
// its controls keep the width their texts need.
TEST_F(MainformTest, PagesScrollInsteadOfSqueezingTheirTexts) {
  // Six labels side by side make a page wider than the window's minimum size.
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  for (int i = 0; i < 6; ++i) row->addWidget(new QLabel(u"A caption that needs its room"_s));
  // Puts the wide page on the cases sheet inside that sheet's scroll box.
  Form().PutPageOnSheet(Form().CasesSheet(), page, 4);
  // At the minimum size the window is narrower than the page, so the page must scroll instead of
  // shrinking below its minimum size hint.
  Form().resize(Form().minimumSize());
  Form().show();
  Form().findChild<QTabWidget*>(u"PageControl"_s)->setCurrentIndex(TMainform::kCasesPage);
  QApplication::processEvents();
  EXPECT_GE(page->width(), page->minimumSizeHint().width());
  auto* box = Find<QScrollArea>(u"TabSheet7_ScrollBox"_s);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->horizontalScrollBar()->isVisible());
  // The statistics, reports and database sheets have scroll boxes as well, found by the same
  // naming pattern.
  for (const char* sheet : {"TabSheet4", "TabSheet5", "TabSheet6"})
    EXPECT_NE(Form().findChild<QScrollArea*>(QString::fromUtf8(sheet) + u"_ScrollBox"_s), nullptr)
        << sheet;
}

// A first start on a screen with room is high enough for the tallest such
// page: it needs no scrolling there.
TEST_F(MainformTest, FirstStartIsHighEnoughForThePages) {
  auto* page = new QWidget;
  // A page at least 600 pixels high is taller than the default window content, so the first-start
  // size has to grow to fit it.
  page->setMinimumHeight(600);
  Form().PutPageOnSheet(Form().CasesSheet(), page, 4);
  Form().SetWorkAreas([] { return QList<QRect>{QRect(0, 0, 1366, 738)}; });
  Form().ShowAtStart(false);
  Form().findChild<QTabWidget*>(u"PageControl"_s)->setCurrentIndex(TMainform::kCasesPage);
  QApplication::processEvents();
  EXPECT_FALSE(Find<QScrollArea>(u"TabSheet7_ScrollBox"_s)->verticalScrollBar()->isVisible());
  // The work area runs from row 0 to row 737, so the whole frame, title bar included, must end
  // inside it.
  EXPECT_LE(Form().frameGeometry().bottom(), 737);
}

TEST_F(MainformTest, ExitItemsAskToEnd) {
  // Both exit items ask to end the program, one request each, without closing the window
  // themselves.
  Action(u"Exit1"_s)->trigger();
  Action(u"Exit2"_s)->trigger();
  EXPECT_EQ(closeRequests_, 2);
}

TEST_F(MainformTest, CloseProcedureSavesOnceAndStoresThePlacement) {
  monitor_.Add(u"eth0"_s, u"0002"_s, 6);
  Form().ShowAtStart(true);
  // The placement set here is what the close procedure is expected to write to the options file.
  Form().setGeometry(40, 50, 600, 420);

  Form().CloseProcedure();
  Form().CloseProcedure();  // a second request must not store the totals again

  // The second call must not save the totals again, so exactly one save; stopping more than once
  // is allowed.
  EXPECT_EQ(monitor_.saveCalls, 1);
  EXPECT_GE(monitor_.stopCalls, 1);
  // The records' preferences are saved by the close (no database here: false).
  EXPECT_EQ(monitor_.prefsResults, std::vector<bool>{false});
  // The placement is read back from the options file itself, so this checks what was written, not
  // only the model in memory.
  const QString ini = options_->OptionsFilePath();
  EXPECT_EQ(IniReadInteger(u"Window"_s, u"Left"_s, -1, ini), 40);
  EXPECT_EQ(IniReadInteger(u"Window"_s, u"Width"_s, -1, ini), 600);
  EXPECT_EQ(IniReadInteger(u"Window"_s, u"Height"_s, -1, ini), 420);
  EXPECT_TRUE(IniReadBool(u"Window"_s, u"Visible"_s, false, ini));

  // After the close procedure the window really closes.
  EXPECT_TRUE(Form().close());
}

// With window.visible false and a tray, the window stays hidden at start; without a tray it is
// shown anyway so it can be reached.
TEST_F(MainformTest, WithoutTrayTheWindowIsShownAtStart) {
  options_->Model().window.visible = false;
  Form().ShowAtStart(true);
  EXPECT_FALSE(Form().isVisible());
  Form().ShowAtStart(false);
  EXPECT_TRUE(Form().isVisible());
}

TEST_F(MainformTest, PollRefreshesTheGridOnlyWhileShown) {
  // Three records: the loopback one is left out of the grid, the other two are listed.
  TNic& eth = monitor_.Add(u"eth0"_s, u"0002"_s, 6);
  TNic& lo = monitor_.Add(u"lo"_s, u"0001"_s, 24);
  TNic& wlan = monitor_.Add(u"wlan0"_s, u"0003"_s, 71);
  eth.Prefs().ShowLivedata = true;
  wlan.Prefs().ShowLivedata = true;
  lo.Prefs().ShowLivedata = false;
  // 3 MiB received, which the grid must show in its fifth column, formatted with base 1024 and the
  // language's units.
  wlan.SetTotal_Received(3u * 1024 * 1024);
  auto* grid = Find<QTableWidget>(u"Livedata_StringGrid"_s);

  // Polls before the window has shown page 0 leave the grid untouched; no cell item is created
  // yet.
  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_EQ(grid->item(0, 0), nullptr);  // hidden: the grid is left alone

  Form().ShowPage(0);
  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  // Only the two records with ShowLivedata get rows, in the monitor's order, with no gap for the
  // loopback record.
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), u"eth0"_s);
  EXPECT_EQ(grid->item(1, 0)->text(), u"wlan0"_s);
  EXPECT_EQ(grid->item(1, 4)->text(),
            FormatDisplayQuantity(wlan.GetTotal_Received(), 1024, language_->Units(), false));
  EXPECT_EQ(grid->columnCount(), 5);  // no table column: the interfaces page shows it

  // The label text comes from the signal as it is, not from the language file.
  Q_EMIT monitor_.dialupLabelChanged(u"No connection"_s);
  EXPECT_EQ(Find<QLabel>(u"dfulabel"_s)->text(), u"No connection"_s);
}

// The dial-up label is shown with the dial-up row: while a connection is up
// or when the record carried traffic today, not on a machine without PPP.
TEST_F(MainformTest, DialupLabelOnlyWhereThereIsDialup) {
  monitor_.Add(u"eth0"_s, u"0002"_s, 6).Prefs().ShowLivedata = true;
  // A dial-up record added with status -1, so it starts without a connection state.
  TNic& dialup = monitor_.Add(u"Dial-up connection"_s, u"dfu"_s, -1);
  dialup.SetIsDialup(true);
  dialup.Prefs().ShowLivedata = true;
  Form().ShowPage(0);
  auto* label = Find<QLabel>(u"dfulabel"_s);
  const struct {
    int status;
    bool shown;
  } cases[] = {{3, false}, {0, true}, {3, false}};
  for (const auto& c : cases) {
    dialup.SetStatus(c.status);
    Q_EMIT monitor_.dialupLabelChanged(c.status == 0 ? u"Connected"_s : u"No connection"_s);
    // isVisibleTo tells whether the label would be shown within the window, independent of the
    // window's own visibility.
    EXPECT_EQ(label->isVisibleTo(&Form()), c.shown) << c.status;
  }
}

// After a restart on the same day the unsaved totals start at 0, but the
// grid, the tool tip and the balloon still show the whole day.
TEST_F(MainformTest, TodaysFiguresAfterARestartIncludeWhatIsStored) {
  store_test::TempDatabase db;
  // A real traffic table for the record's table name, holding one row for the fixed clock's day.
  ASSERT_EQ(EnsureTrafficTable(db.conn, u"0002"_s), EnsureResult::Created);
  // The stored row holds 122 MiB received and 1024 bytes sent for the day that the fixed clock
  // reports.
  db.conn.Execute(u"INSERT INTO 0002 VALUES ('2024-03-03', %1, 1024)"_s.arg(122 * 1024 * 1024));
  static FixedClock clock{store_test::At(2024, 3, 3)};  // outlives the record
  TNic& eth = monitor_.AddStored(db.conn, u"eth0"_s, u"0002"_s, 6);
  eth.SetClock(&clock);
  eth.Prefs().ShowLivedata = true;
  // Ten characters are enough to keep "eth0" whole in the tool tip and the balloon.
  eth.Prefs().shortnamelength = 10;
  eth.SetTotal_Received(1024 * 1024);

  Form().ShowPage(0);
  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  auto* grid = Find<QTableWidget>(u"Livedata_StringGrid"_s);
  ASSERT_EQ(grid->rowCount(), 1);
  const QuantityUnits& units = language_->Units();
  // Received today is the stored 122 MiB plus the 1 MiB not yet saved, 123 MiB; sent is the stored
  // 1024 bytes plus nothing.
  EXPECT_EQ(grid->item(0, 4)->text(),
            FormatDisplayQuantity(123.0L * 1024 * 1024, 1024, units, false));
  EXPECT_EQ(grid->item(0, 3)->text(), FormatDisplayQuantity(1024, 1024, units, false));
  const QString line =
      u"eth0 DL:"_s + FormatDisplayQuantity(123.0L * 1024 * 1024, 1024, units, true);
  // The tray tool tip uses the short form of the same day total as the balloon, with a space where
  // the balloon uses a tab.
  EXPECT_TRUE(Form().TrayIcon()->toolTip().contains(line))
      << Form().TrayIcon()->toolTip().toStdString();
  Action(u"ShowShortInfo1"_s)->trigger();
  EXPECT_TRUE(Form().LastShortInfoText().startsWith(
      u"eth0\tDL:"_s + FormatDisplayQuantity(123.0L * 1024 * 1024, 1024, units, true)));
}

TEST_F(MainformTest, ShortInfoBalloonAndToolTip) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  eth.Prefs().Show_BalloonInfo = true;
  // A short name length of 3 cuts "Ethernet" to "Eth" in both the balloon and the tool tip.
  eth.Prefs().shortnamelength = 3;
  eth.SetTotal_Received(2048);
  Action(u"ShowShortInfo1"_s)->trigger();
  // The title is StrShortInfoBalloonTitle followed by the product name and file version set in the
  // fixture.
  EXPECT_EQ(Form().LastShortInfoTitle(), u"Traffic today (Quorvel 3.0.1.608)"_s);
  EXPECT_TRUE(Form().LastShortInfoText().startsWith(u"Eth\tDL:"_s));

  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  const QString tip = Form().TrayIcon()->toolTip();
  // The tool tip starts with the product name on its own line, then one line per record.
  EXPECT_TRUE(tip.startsWith(u"Quorvel\nEth DL:"_s)) << tip.toStdString();

  // Polls without news leave the tip as it is; new figures reach it at the next poll.
  for (const auto mode :
       {TrafficMonitor::RefreshMode::AllRecords, TrafficMonitor::RefreshMode::LastRecord})
    Q_EMIT monitor_.polled(mode);
  EXPECT_EQ(Form().TrayIcon()->toolTip(), tip);
  // 5 MiB received is a change, so the next poll, in either mode, must rewrite the tip.
  eth.SetTotal_Received(5 * 1024 * 1024);
  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::LastRecord);
  EXPECT_NE(Form().TrayIcon()->toolTip(), tip);
  EXPECT_TRUE(Form().TrayIcon()->toolTip().startsWith(
      u"Quorvel\nEth DL:"_s +
      FormatDisplayQuantity(5.0L * 1024 * 1024, 1024, language_->Units(), true)))
      << Form().TrayIcon()->toolTip().toStdString();
}

TEST_F(MainformTest, AboutBoxShowsTheVersionsAndOpensOnlyOnce) {
  int runs = 0;
  int boxesDuringSecondRequest = 0;
  // The runner replaces showing the about box as a dialog; the box exists only while it runs,
  // which lets the test look inside it and trigger the item again meanwhile.
  Form().SetAboutRunner([&](TAboutBox& box) {
    ++runs;
    // The caption comes from the about item's text, with its accelerator marks removed.
    EXPECT_EQ(box.windowTitle(), u"Info & more"_s);  // the item's caption without "&"
    EXPECT_EQ(box.findChild<QLabel*>(u"ProductName_Label"_s)->text(), u"Quorvel"_s);
    EXPECT_TRUE(box.findChild<QLabel*>(u"Version_Label"_s)->text().contains(u"3.0.1.608"_s));
    EXPECT_TRUE(box.findChild<QLabel*>(u"DBVersion_Label"_s)->text().contains(u"2.37"_s));
    EXPECT_TRUE(
        box.findChild<QLabel*>(u"Languagefileversion_Label"_s)->text().contains(u"3.0.1.600"_s));
    Action(u"About1"_s)->trigger();  // while open: only brought to the front
    boxesDuringSecondRequest = static_cast<int>(Form().findChildren<TAboutBox*>().size());
  });
  // Info1 opens the box; About1 triggered inside the runner must reuse it, so the runner runs once
  // and only one box exists.
  Action(u"Info1"_s)->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxesDuringSecondRequest, 1);
  // After the runner returns the box is destroyed and the window keeps no pointer to it.
  EXPECT_EQ(Form().AboutBox(), nullptr);  // destroyed after closing
}

TEST(AboutPlaceholdersTest, ReplacedInAnyLetterCase) {
  // Placeholder names match in any letter case; each is replaced by the argument in its position.
  EXPECT_EQ(FillAboutPlaceholders(u"%productname% %VERSION% db %DbVersion% lang "
                                  u"%languagefileversion%"_s,
                                  u"Q"_s, u"1.2.3.4"_s, u"2.37"_s, u"3.0.0.1"_s),
            u"Q 1.2.3.4 db 2.37 lang 3.0.0.1"_s);
}

TEST_F(MainformTest, UpdateItemsWaitForTheUpdateCheck) {
  // Both update items stay disabled until a check function is supplied.
  EXPECT_FALSE(Action(u"Update1"_s)->isEnabled());
  int checks = 0;
  // Once set, the function is what both update items call, once per trigger.
  Form().SetUpdateCheck([&] { ++checks; });
  EXPECT_TRUE(Action(u"Update2"_s)->isEnabled());
  Action(u"Update1"_s)->trigger();
  Action(u"Update2"_s)->trigger();
  EXPECT_EQ(checks, 2);
}

TEST_F(MainformTest, WheelOverTheScrollBoxMovesByTheDesktopsLines) {
  Form().ShowPage(1);
  // The minimum window size makes the page taller than the scroll box, so the vertical bar has
  // room to move.
  Form().resize(Form().minimumSize());
  auto* box = Find<QScrollArea>(u"NicPrefs_ScrollBox"_s);
  QScrollBar* bar = box->verticalScrollBar();
  // The range and value are set directly, so the result does not depend on the page's real height.
  bar->setRange(0, 1000);
  bar->setValue(500);
  // An angle delta of -120 is one wheel notch away from the user, which scrolls down.
  QWheelEvent wheel(QPointF(5, 5), box->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // The event goes to the viewport, where a scroll area receives wheel events.
  QApplication::sendEvent(box->viewport(), &wheel);
  // One notch down: the desktop's lines of text (three by default), not 12 px.
  const int step = QApplication::wheelScrollLines() * box->fontMetrics().height();
  EXPECT_GE(step, 24);
  EXPECT_EQ(bar->value(), 500 + step);
}

// The interface preferences page.
class NicPrefsTest : public MainformTest {
 protected:
  // The combo box is looked up after the page is shown; ShowPage(1) is what fills its list of
  // interfaces.
  void ShowPrefs() {
    Form().ShowPage(1);
    combo_ = Find<QComboBox>(u"NicPrefs_ComboBox"_s);
  }
  QLineEdit* Edit(const QString& name) { return Find<QLineEdit>(name); }
  QCheckBox* Check(const QString& name) { return Find<QCheckBox>(name); }
  // Clicking the button runs the same save path a user would, including its messages.
  void Save() { Find<QPushButton>(u"Save_Nic_Button"_s)->click(); }

  QComboBox* combo_ = nullptr;
};

TEST_F(NicPrefsTest, HiddenTypesAreLeftOutAndTheRightRecordIsSaved) {
  // Type 24 is left out of the list while the hideType24 option is on, so this record gets no
  // entry.
  TNic& lo = monitor_.Add(u"Loopback"_s, u"0001"_s, 24);
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  eth.Prefs().maxspeeddown = 125000;
  eth.SetMac(u"00:11:22:33:44:55"_s);
  // A counted tunnel is listed despite its hide option: its speeds can be set.
  monitor_.Add(u"wg0"_s, u"0007"_s, 131).Prefs().ShowLivedata = true;
  ShowPrefs();
  // Only the Ethernet record and the counted tunnel are listed; the loopback record is hidden.
  ASSERT_EQ(combo_->count(), 2);
  EXPECT_EQ(combo_->itemText(0), u"Ethernet"_s);
  EXPECT_EQ(combo_->itemText(1), u"wg0"_s);

  combo_->setCurrentIndex(0);
  // The database ID and MAC address of the selected record fill read-only fields.
  EXPECT_EQ(Edit(u"DatabaseID_Edit"_s)->text(), u"0002"_s);
  EXPECT_EQ(Edit(u"ShowMac_Edit"_s)->text(), u"00:11:22:33:44:55"_s);
  // 125000 bytes per second is shown in KiB/s with two decimals: 125000 / 1024 = 122.0703, shown
  // as 122.07.
  EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), u"122.07"_s);
  EXPECT_EQ(Find<QComboBox>(u"MaxSpeedDown_Unit"_s)->currentText(), u"KiB/s"_s);

  Check(u"PrefGUI_Report_CheckBox"_s)->setChecked(true);
  Edit(u"MaxSpeedUp_Edit"_s)->setText(u"64000"_s);
  // The save writes only to the selected record; the loopback record keeps its report flag and up
  // speed.
  Save();
  EXPECT_TRUE(eth.Prefs().report);
  EXPECT_EQ(eth.Prefs().maxspeedup, 64000u);
  EXPECT_FALSE(lo.Prefs().report);
  EXPECT_EQ(lo.Prefs().maxspeedup, 0u);

  // With the option turned off, showing page 1 again rebuilds the list with all three records.
  options_->Model().general.hideType24 = false;
  Form().ShowPage(0);
  Form().ShowPage(1);  // showing the page again fills the list again
  EXPECT_EQ(combo_->count(), 3);
  // The selection follows the record rather than the index, so Ethernet stays selected after the
  // list changes.
  EXPECT_EQ(combo_->currentText(), u"Ethernet"_s);  // the selection stays
}

struct EditCase {
  const char16_t* text;
  std::uint32_t maxSpeed;
  std::uint32_t shortNameLength;
};

TEST_F(NicPrefsTest, EditTextsBecomeNumbers) {
  // Texts with no digits read as 0 for the speed and as 1 for the short name length; valid numbers
  // are stored as they are.
  const EditCase cases[] = {
      {u"", 0, 1},
      {u"7", 7, 7},
      {u"1250000", 1250000, 1250000},
      {u"x", 0, 1},
      {u"4294967295", std::numeric_limits<std::uint32_t>::max(),
       std::numeric_limits<std::uint32_t>::max()},
      // More than the field holds: refused, the values before stay.
      {u"4294967296", std::numeric_limits<std::uint32_t>::max(),
       std::numeric_limits<std::uint32_t>::max()},
  };
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  combo_->setCurrentIndex(0);
  auto* unit = Find<QComboBox>(u"MaxSpeedDown_Unit"_s);
  for (const EditCase& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    // Unit 0 makes the speed text a plain byte count, so the stored value equals the typed number.
    unit->setCurrentIndex(0);  // bytes per second
    Edit(u"MaxSpeedDown_Edit"_s)->setText(text);
    Edit(u"PrefGUI_ShortNameLength_Edit"_s)->setText(text);
    Save();
    // For "4294967296", one above the largest 32-bit value, the previous case's values must stay
    // unchanged.
    EXPECT_EQ(eth.Prefs().maxspeeddown, c.maxSpeed) << text.toStdString();
    EXPECT_EQ(eth.Prefs().shortnamelength, c.shortNameLength) << text.toStdString();
  }
  // MaxSpeedFromText reads a plain count of bytes per second.
  EXPECT_EQ(MaxSpeedFromText(u"12"_s), 12u);
}

TEST_F(NicPrefsTest, SpeedEditsTakeDigitsOnly) {
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  combo_->setCurrentIndex(0);
  for (const QString& name : {u"MaxSpeedDown_Edit"_s, u"MaxSpeedUp_Edit"_s}) {
    QLineEdit* edit = Edit(name);
    edit->clear();
    // insert() goes through the line edit's validator like typed text, so "12a3" is refused as a
    // whole and the field stays empty.
    edit->insert(u"12a3"_s);  // typed text passes the validator
    EXPECT_EQ(edit->text(), QString()) << name.toStdString();
    edit->insert(u"123"_s);
    EXPECT_EQ(edit->text(), u"123"_s);
  }
}

TEST_F(NicPrefsTest, SaveReportsFailureAndSuccess) {
  // No database: the save fails.
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  // A record on a real database with its preferences table.
  Connection db(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + Path(u"traffic.db"_s) +
                u";Persist Security Info=False"_s);
  // A database file in the temporary program directory, so this one record can really store its
  // preferences.
  db.Open();
  monitor_.v.push_back(std::make_unique<TNic>(db, kNicSettings));
  TNic& stored = *monitor_.v.back();
  stored.SetName(u"Wireless"_s);
  stored.SetTableName(u"0003"_s);
  stored.SetType(71);
  // The record's preferences table must exist before LoadPrefs can read it and before a save can
  // write to it.
  ASSERT_NE(EnsurePrefsTable(db, stored.PrefsTableName(), stored.GetIsDialup(), 125000, 71),
            EnsureResult::Failed);
  ASSERT_TRUE(stored.LoadPrefs());

  ShowPrefs();
  // Entry 0 is the fake monitor's Ethernet record, which has no database, so its save fails.
  combo_->setCurrentIndex(0);
  auto* page = Find<NicPrefsPage>(u"NicPrefsPage"_s);
  Save();
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Preferences not saved."_s);
  EXPECT_EQ(messages_.messages[0].caption, u"Error title"_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
  // A failed save shows an error box and leaves the page's status line empty.
  EXPECT_EQ(page->StatusText(), QString());

  combo_->setCurrentIndex(1);
  // An empty speed field is stored as 0, checked after the reload below.
  Edit(u"MaxSpeedDown_Edit"_s)->clear();
  Check(u"Pref_Show_BalloonInfo_CheckBox"_s)->setChecked(true);
  Save();
  // Success is said on the page, not in a box over it.
  EXPECT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(page->StatusText(), u"Preferences saved."_s);
  // A successful save also clears the page's unsaved-edits state.
  EXPECT_FALSE(page->HasUnsavedEdits());

  // Another language: the status line says it in that one.
  QByteArray other = kLanguage;
  other.replace("Error13=Preferences saved.", "Error13=Einstellungen gespeichert.");
  WriteBytes(Path(u"other.lan"_s), other);
  ASSERT_TRUE(language_->Load(u"other.lan"_s));
  // The status line is translated again after a language change, so the page keeps which message
  // it shows, not only its text.
  Form().Translate();
  EXPECT_EQ(page->StatusText(), u"Einstellungen gespeichert."_s);

  // What was stored comes back.
  stored.Prefs().maxspeeddown = 1;
  stored.Prefs().Show_BalloonInfo = false;
  ASSERT_TRUE(stored.LoadPrefs());
  EXPECT_EQ(stored.Prefs().maxspeeddown, 0u);
  EXPECT_TRUE(stored.Prefs().Show_BalloonInfo);
}

TEST_F(NicPrefsTest, UtilisationNeedsBothMaximumSpeeds) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  eth.Prefs().maxspeeddown = 1000;
  // Only the down speed is set; the utilisation check needs both speeds.
  eth.Prefs().maxspeedup = 0;
  ShowPrefs();
  combo_->setCurrentIndex(0);
  QCheckBox* box = Check(u"PrefGUI_UtilizationInsteadBytes_CheckBox"_s);
  box->click();
  // The click is undone and a warning with the Error43 text is shown.
  EXPECT_FALSE(box->isChecked());
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Set both maximum speeds first."_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Warning);

  // Only the edit gets a value, not the record, so the check reads the speeds from the edits; the
  // second click is accepted without another message.
  Edit(u"MaxSpeedUp_Edit"_s)->setText(u"500"_s);
  box->click();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(messages_.messages.size(), 1u);
}

TEST_F(NicPrefsTest, MaxSpeedPresets) {
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  TNic& dsl = monitor_.Add(u"DSL line"_s, u"0003"_s, 6);
  dsl.Prefs().maxspeedup = 16000;
  dsl.Prefs().maxspeeddown = 128000;
  ShowPrefs();
  combo_->setCurrentIndex(0);
  auto* presets = Find<QComboBox>(u"MaxSpeed_ComboBox"_s);
  // Three labels; the second holds 16000 up and 128000 down, the third has no values.
  ASSERT_EQ(presets->count(), 3);
  // No maximum matches no preset; a preset's values show it.
  EXPECT_EQ(presets->currentIndex(), -1);
  EXPECT_EQ(presets->placeholderText(), u"(none)"_s);
  combo_->setCurrentIndex(1);
  // The DSL record's speeds are the second preset's, so selecting it selects that preset; 128000 /
  // 1024 shows as 125 KiB/s.
  EXPECT_EQ(presets->currentIndex(), 1);
  EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), u"125"_s);
  combo_->setCurrentIndex(0);
  presets->setCurrentIndex(1);
  Find<QPushButton>(u"SetMaxSpeedButton"_s)->click();
  // The preset's 16000 bytes per second shows as 15.63 KiB/s: 16000 / 1024 = 15.625, rounded to
  // two decimals.
  EXPECT_EQ(Edit(u"MaxSpeedUp_Edit"_s)->text(), u"15.63"_s);
  EXPECT_EQ(Find<QComboBox>(u"MaxSpeedUp_Unit"_s)->currentText(), u"KiB/s"_s);
  EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), u"125"_s);
  EXPECT_TRUE(messages_.messages.empty());

  presets->setCurrentIndex(2);  // a label without values
  Find<QPushButton>(u"SetMaxSpeedButton"_s)->click();
  ASSERT_EQ(messages_.messages.size(), 1u);
  // The message is Error45 with %configfile% replaced by the variables file's name; the edits keep
  // the values they had.
  EXPECT_EQ(messages_.messages[0].text, u"Bad presets in variables.conf."_s);
  EXPECT_EQ(Edit(u"MaxSpeedUp_Edit"_s)->text(), u"15.63"_s);
  // The box follows the values: the preset they hold, none once they differ.
  EXPECT_EQ(presets->currentIndex(), 1);
  Edit(u"MaxSpeedDown_Edit"_s)->setText(u"126"_s);
  // Any edit that no longer matches a preset clears the selection; typing the matching value back
  // selects the preset again.
  EXPECT_EQ(presets->currentIndex(), -1);
  Edit(u"MaxSpeedDown_Edit"_s)->setText(u"125"_s);
  EXPECT_EQ(presets->currentIndex(), 1);
  Find<NicPrefsPage>(u"NicPrefsPage"_s)->Save_Nic_ButtonClick();
  // 15.63 KiB/s read back would be 15.63 * 1024 = 16005.12 bytes; the page keeps the preset's
  // exact byte values while the edits still show its text.
  EXPECT_EQ(monitor_.v[0]->Prefs().maxspeedup, 16000u);  // stored exactly, not as 15.63 KiB/s
  EXPECT_EQ(monitor_.v[0]->Prefs().maxspeeddown, 128000u);
}

TEST_F(NicPrefsTest, BillingDayAndQuotaAreShownEditedAndSaved) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  eth.Prefs().billing.billingday = 31;
  eth.Prefs().billing.quotaamount = 50;
  // The notice fields are set only to show that saving the page's billing controls leaves them
  // alone.
  eth.Prefs().billing.quotanoticed = 20261215;
  eth.Prefs().billing.quotanoticedlevel = 1;
  ShowPrefs();
  combo_->setCurrentIndex(0);
  auto* page = Find<NicPrefsPage>(u"NicPrefsPage"_s);
  BillingField* billing = page->Billing();
  EXPECT_EQ(billing->DayBox()->value(), 31);
  EXPECT_EQ(billing->AmountBox()->value(), 50);
  EXPECT_EQ(billing->UnitBox()->currentText(), u"GiB"_s);
  ASSERT_EQ(billing->CountBox()->count(), 3);
  EXPECT_EQ(billing->CountBox()->currentText(), u"both"_s);
  // The warning levels shown were never set on the record; these are the values a new record
  // carries.
  EXPECT_EQ(billing->FirstLevelBox()->value(), 80);
  EXPECT_EQ(billing->SecondLevelBox()->value(), 100);
  // Filling the controls from the record does not count as an edit.
  EXPECT_FALSE(page->HasUnsavedEdits());

  billing->DayBox()->setValue(15);
  billing->AmountBox()->setValue(2.5);
  billing->UnitBox()->setCurrentIndex(4);
  // Count item 1 is "received" in the language's list and is stored as QuotaCount::Received.
  billing->CountBox()->setCurrentIndex(1);
  billing->FirstLevelBox()->setValue(90);
  EXPECT_TRUE(page->HasUnsavedEdits());
  page->Save_Nic_ButtonClick();
  const NicBilling& saved = eth.Prefs().billing;
  EXPECT_EQ(saved.billingday, 15);
  EXPECT_EQ(saved.quotaamount, 2.5);
  EXPECT_EQ(saved.quotaunit, 4);
  EXPECT_EQ(saved.quotacount, QuotaCount::Received);
  EXPECT_EQ(saved.quotawarn1, 90);
  // The second level was not edited and keeps its value.
  EXPECT_EQ(saved.quotawarn2, 100);
  // What was told in this period stays told.
  EXPECT_EQ(saved.quotanoticed, 20261215);
  EXPECT_EQ(saved.quotanoticedlevel, 1);
}

TEST_F(NicPrefsTest, ShortNameSpinnerStopsAtTenAndZero) {
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  combo_->setCurrentIndex(0);
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
  // The up and down buttons are told apart only by their arrow type.
  for (QToolButton* b :
       Find<QWidget>(u"PrefGUI_ShortNameLength_UpDown"_s)->findChildren<QToolButton*>()) {
    (b->arrowType() == Qt::UpArrow ? up : down) = b;
  }
  ASSERT_TRUE(up && down);
  QLineEdit* edit = Edit(u"PrefGUI_ShortNameLength_Edit"_s);
  edit->setText(u"8"_s);
  // Each up click adds one: 8 becomes 13.
  for (int i = 0; i < 5; ++i) up->click();
  EXPECT_EQ(edit->text(), u"13"_s);
  edit->setText(u"30"_s);
  // From 30 the value stops at 32, two clicks in; the other three change nothing.
  for (int i = 0; i < 5; ++i) up->click();
  EXPECT_EQ(edit->text(), u"32"_s);
  // Forty down clicks from 32 stop at 0, the lower end.
  for (int i = 0; i < 40; ++i) down->click();
  EXPECT_EQ(edit->text(), u"0"_s);
}

TEST_F(NicPrefsTest, OneClickDisableStopsEveryUseAndTheGridLosesTheRow) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  eth.Prefs().ShowLivedata = eth.Prefs().ShowGraphform = eth.Prefs().report =
      eth.Prefs().ShowIn_Statistics = true;
  eth.Prefs().Show_BalloonInfo = true;
  // Showing page 0 runs a refresh, so the grid has a row for the record before it is disabled.
  Form().ShowPage(0);
  auto* grid = Find<QTableWidget>(u"Livedata_StringGrid"_s);
  EXPECT_EQ(grid->rowCount(), 1);

  ShowPrefs();
  combo_->setCurrentIndex(0);
  // Asked first; "no" changes nothing.
  Find<QPushButton>(u"OneClickDisableButton"_s)->click();
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, u"Disable Ethernet?"_s);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Question);
  EXPECT_TRUE(eth.Prefs().ShowLivedata && eth.Prefs().ShowGraphform && eth.Prefs().report &&
              eth.Prefs().ShowIn_Statistics);

  messages_.answer = true;
  Find<QPushButton>(u"OneClickDisableButton"_s)->click();
  // The four uses are cleared in the record; the balloon info is not one of them and stays on.
  EXPECT_FALSE(eth.Prefs().ShowLivedata || eth.Prefs().ShowGraphform || eth.Prefs().report ||
               eth.Prefs().ShowIn_Statistics);
  EXPECT_TRUE(eth.Prefs().Show_BalloonInfo);
  EXPECT_FALSE(Check(u"PrefGUI_ShowLivedata_CheckBox"_s)->isChecked());
  // The save fails without a database, and says so.
  ASSERT_EQ(messages_.messages.size(), 3u);
  EXPECT_EQ(messages_.messages[2].text, u"Preferences not saved."_s);
  // Disabling also refreshes the live grid, which loses the record's row.
  EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(NicPrefsTest, WithoutSelectionNothingIsSaved) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  combo_->setCurrentIndex(-1);
  // With no record selected the save button is disabled.
  EXPECT_FALSE(Find<QWidget>(u"Save_Nic_Button"_s)->isEnabled());
  // Calling both click handlers directly must still do nothing: no message and no change to the
  // record.
  Find<NicPrefsPage>(u"NicPrefsPage"_s)->Save_Nic_ButtonClick();
  Find<NicPrefsPage>(u"NicPrefsPage"_s)->OneClickDisableButtonClick();
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_FALSE(eth.Prefs().ShowLivedata);
}

TEST_F(NicPrefsTest, TheFirstInterfaceIsSelectedAndReadOnlyFieldsLookIt) {
  monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  monitor_.Add(u"Wireless"_s, u"0003"_s, 71);
  ShowPrefs();
  // The first interface is selected when the page is filled, and the controls for it are enabled.
  EXPECT_EQ(combo_->currentIndex(), 0);
  EXPECT_TRUE(Find<QWidget>(u"NicPrefs_Controls"_s)->isEnabled());
  EXPECT_EQ(Edit(u"DatabaseID_Edit"_s)->text(), u"0002"_s);
  for (const QString& name : {u"DatabaseID_Edit"_s, u"ShowMac_Edit"_s}) {
    QLineEdit* edit = Edit(name);
    EXPECT_TRUE(edit->isReadOnly()) << name.toStdString();
    // A read-only edit painted with the window colour instead of the edit colour looks like a
    // label, not like a field to type in.
    EXPECT_EQ(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Window))
        << name.toStdString();
  }
}

// Switching to another interface with edits not saved asks; each answer does its part.
TEST_F(NicPrefsTest, SwitchingWithUnsavedEditsAsksToSaveDiscardOrStay) {
  struct Case {
    const char* what;
    UnsavedEditsAnswer answer;
    int entryAfter;
    bool storedAfter;  // the edit reached the first record
    bool stillEdited;  // the controls still hold the edit
  };
  // The stored flag is checked in memory: a failing save still changes the record in memory, but
  // the page stays on the first entry with its edits.
  const Case cases[] = {
      {"cancel stays with the edits", UnsavedEditsAnswer::Cancel, 0, false, true},
      {"discard drops them", UnsavedEditsAnswer::Discard, 1, false, false},
      // Without a database the save fails: the record holds the edit, the entry stays.
      {"save that fails stays", UnsavedEditsAnswer::Save, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a fresh window and fresh records; the window goes first, so none is
    // left holding the records cleared next.
    form_.reset();
    monitor_.v.clear();
    messages_.messages.clear();
    TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
    monitor_.Add(u"Wireless"_s, u"0003"_s, 71);
    ShowPrefs();
    auto* page = Find<NicPrefsPage>(u"NicPrefsPage"_s);

    // Nothing changed: no question.
    combo_->setCurrentIndex(1);
    combo_->setCurrentIndex(0);
    EXPECT_TRUE(messages_.messages.empty());

    Check(u"PrefGUI_Report_CheckBox"_s)->setChecked(true);
    EXPECT_TRUE(page->HasUnsavedEdits());
    // Set before the switch, so the question asked by the next line gets this answer.
    messages_.unsavedAnswer = c.answer;
    combo_->setCurrentIndex(1);
    ASSERT_GE(messages_.messages.size(), 1u);
    // The question names the record left with unsaved edits, built from StrNicPrefsUnsaved.
    EXPECT_EQ(messages_.messages[0].text, u"Save Ethernet?"_s);
    EXPECT_EQ(combo_->currentIndex(), c.entryAfter);
    EXPECT_EQ(eth.Prefs().report, c.storedAfter);
    // Coming back to the first entry shows what the controls hold: the edit after cancel or a
    // failed save, the stored value after discard.
    combo_->setCurrentIndex(0);
    EXPECT_EQ(Check(u"PrefGUI_Report_CheckBox"_s)->isChecked(), c.stillEdited);
  }
}

TEST_F(NicPrefsTest, EditsSurviveThePageBeingShownAgain) {
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  Edit(u"MaxSpeedDown_Edit"_s)->setText(u"12"_s);
  // Leaving and showing the page again refills the list but keeps text not yet saved.
  Form().ShowPage(0);
  Form().ShowPage(1);
  EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), u"12"_s);
  // The record is unchanged until a save.
  EXPECT_EQ(eth.Prefs().maxspeeddown, 0u);
}

// Maximum speeds are typed in the options' units and stored in bytes per second.
TEST_F(NicPrefsTest, SpeedsAreTypedInUnitsAndStoredInBytes) {
  struct Case {
    const char16_t* text;
    int unit;  // 0 B/s .. 3 GiB/s (MB/s with base 1000)
    bool base1000;
    std::uint32_t stored;
    const char16_t* shownAgain;
  };
  const Case cases[] = {
      {u"100", 2, true, 100000000, u"100"},
      {u"1.5", 2, false, 1572864, u"1.5"},
      {u"1,5", 1, false, 1536, u"1.5"},  // either decimal separator is taken
      {u"0", 3, false, 0, u"0"},
      {u"", 2, false, 0, u"0"},
      {u"512", 0, false, 512, u"512"},
  };
  TNic& eth = monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
  ShowPrefs();
  auto* unit = Find<QComboBox>(u"MaxSpeedDown_Unit"_s);
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    // Both the model flag and the conversion base are set; the page only relabels its units when
    // RefreshUnits is called.
    options_->Model().general.converter = c.base1000;
    options_->SetConversionBase(c.base1000 ? 1000 : 1024);
    Find<NicPrefsPage>(u"NicPrefsPage"_s)->RefreshUnits();
    EXPECT_EQ(unit->itemText(2), c.base1000 ? u"MB/s"_s : u"MiB/s"_s);
    unit->setCurrentIndex(c.unit);
    Edit(u"MaxSpeedDown_Edit"_s)->setText(text);
    Save();
    EXPECT_EQ(eth.Prefs().maxspeeddown, c.stored) << text.toStdString();
    // After a save the field shows the stored value again in the unit still selected.
    EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), QString::fromUtf16(c.shownAgain))
        << text.toStdString();
  }

  // More than the field holds (about 4 GiB/s) is refused, with the largest value named.
  messages_.messages.clear();
  const std::uint32_t before = eth.Prefs().maxspeeddown;
  // After the last case the base is 1024, so unit 3 is GiB/s, and 9999 GiB/s is far above the
  // 32-bit field.
  unit->setCurrentIndex(3);
  Edit(u"MaxSpeedDown_Edit"_s)->setText(u"9999"_s);
  Save();
  EXPECT_EQ(eth.Prefs().maxspeeddown, before);
  ASSERT_EQ(messages_.messages.size(), 1u);
  // StrSpeedTooHigh with %max% filled in; the largest 32-bit byte count is just under 4 GiB/s.
  EXPECT_EQ(messages_.messages[0].text, u"At most 4 GiB/s."_s);
  EXPECT_EQ(Edit(u"MaxSpeedDown_Edit"_s)->text(), u"9999"_s);  // kept for correcting
}

TEST(SpeedTextTest, ShownInTheLargestUnitWithTheLocalesSeparator) {
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  // 125000000 with base 1000 is exactly 125 in unit 2.
  EXPECT_EQ(SpeedForDisplay(125000000, 1000, german).number, u"125"_s);
  EXPECT_EQ(SpeedForDisplay(125000000, 1000, german).unit, 2);
  // 1572864 with base 1024 is 1.5 in unit 2, written with the German decimal comma.
  EXPECT_EQ(SpeedForDisplay(1572864, 1024, german).number, u"1,5"_s);
  // 1023 stays in bytes per second, unit 0, since it is below one step of 1024.
  EXPECT_EQ(SpeedForDisplay(1023, 1024, us).number, u"1023"_s);  // no thousands separator
  EXPECT_EQ(SpeedForDisplay(1023, 1024, us).unit, 0);
  // A dot is taken as the decimal separator even in a German locale, so "1.5" in unit 1 with base
  // 1000 is 1500.
  EXPECT_EQ(SpeedFromText(u"1.5"_s, 1, 1000, german), 1500u);  // never fifteen
  EXPECT_EQ(SpeedFromText(u"1,5"_s, 1, 1000, us), 1500u);
  // Text that holds no number, or a negative one, gives no value.
  EXPECT_EQ(SpeedFromText(u"."_s, 1, 1000, us), std::nullopt);
  EXPECT_EQ(SpeedFromText(u"-3"_s, 0, 1000, us), std::nullopt);
}

// Where help pages are looked up.
class HelpPathTest : public testing::Test {
 protected:
  // Two help folders: help with index, livedata and donate pages, help_en with index and livedata
  // only.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir d(dir_.path());
    ASSERT_TRUE(d.mkpath(u"help"_s));
    ASSERT_TRUE(d.mkpath(u"help_en"_s));
    for (const QString& f : {u"help/index.htm"_s, u"help/livedata.htm"_s, u"help/donate.htm"_s,
                             u"help_en/index.htm"_s, u"help_en/livedata.htm"_s})
      WriteBytes(d.filePath(f), "<html></html>");
  }
  QString P(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }
  QTemporaryDir dir_;
};

TEST_F(HelpPathTest, TopicsResolveByTheHelpFileOption) {
  struct Case {
    const char16_t* option;
    const char16_t* topic;
    const char16_t* expected;  // relative to the program directory, "" for none
  };
  // Worked cases: a .chm name, an empty option or a missing folder use the help folder; an
  // existing folder, or a file inside one, uses that folder; an empty topic means index.htm; a
  // page missing in the chosen folder comes from help; a page found nowhere, or a topic leading
  // out of the folder, gives no path.
  const Case cases[] = {
      {u"Hilfe.chm", u"livedata.htm", u"help/livedata.htm"},
      {u"", u"", u"help/index.htm"},
      {u"help_en", u"livedata.htm", u"help_en/livedata.htm"},
      {u"help_en", u"", u"help_en/index.htm"},
      {u"help_en/index.htm", u"livedata.htm", u"help_en/livedata.htm"},
      {u"help_en", u"donate.htm", u"help/donate.htm"},  // missing there: the shipped page
      {u"missing_folder", u"livedata.htm", u"help/livedata.htm"},
      {u"Hilfe.chm", u"nothere.htm", u""},
      {u"Hilfe.chm", u"../variables.conf", u""},  // never a path outside the help folder
  };
  for (const Case& c : cases) {
    const QString expected = QString::fromUtf16(c.expected);
    // Paths are compared as absolute file paths, and "no page" as a null string.
    EXPECT_EQ(HelpPagePath(dir_.path(), QString::fromUtf16(c.option), QString::fromUtf16(c.topic)),
              expected.isEmpty() ? QString() : QFileInfo(P(expected)).absoluteFilePath())
        << QString::fromUtf16(c.option).toStdString() << " / "
        << QString::fromUtf16(c.topic).toStdString();
  }
}

TEST(ShippedHelpTest, EveryTopicHasAPage) {
  // The shipped pages beside the sources.
  const QDir help(QStringLiteral(QUORVEL_SOURCE_DIR "/data/help"));
  for (const QString& topic : TMainform::PageTopics())
    EXPECT_TRUE(QFileInfo::exists(help.filePath(topic))) << topic.toStdString();
  for (const QString& page : {u"index.htm"_s, u"donate.htm"_s})
    EXPECT_TRUE(QFileInfo::exists(help.filePath(page))) << page.toStdString();
}

}  // namespace

namespace {

// Answers every colour dialog with one colour.
class FixedColor final : public ColorChooser {
 public:
  // Returns one fixed colour without opening a dialog, so colour buttons change values
  // predictably.
  std::optional<std::uint32_t> Choose(std::uint32_t, QWidget*) override { return 0x00AB12; }
};

// Adds the graph window side: one Ethernet record with a graph window and both maximum speeds set,
// so utilisation can be switched on.
class GraphControlsTest : public NicPrefsTest {
 protected:
  void SetUp() override {
    NicPrefsTest::SetUp();
    // Added before CreateAll, so graph window 0 belongs to this record.
    eth_ = &monitor_.Add(u"Ethernet"_s, u"0002"_s, 6);
    eth_->Prefs().ShowGraphform = true;
    eth_->Prefs().maxspeeddown = eth_->Prefs().maxspeedup = 1000;
    graphs_ = std::make_unique<GraphWindows>(*options_, *language_, messages_, colors_, models_);
    graphs_->CreateAll(monitor_.v);
    // The window gets a raw pointer to the graph windows; TearDown destroys the window before
    // them.
    Form().SetGraphWindows(graphs_.get());
    ShowPrefs();
    // The prefs page shows Ethernet, so its graph controls act on window 0.
    combo_->setCurrentIndex(0);
  }
  void TearDown() override {
    // The window goes first because it holds the pointer handed over in SetUp.
    form_.reset();
    graphs_.reset();
  }
  TGraphsform& Window() { return *graphs_->At(0); }

  TNic* eth_ = nullptr;
  FixedColor colors_;
  GraphModels models_;
  std::unique_ptr<GraphWindows> graphs_;
};

TEST_F(GraphControlsTest, PageControlsActOnTheSelectedWindowAtOnce) {
  ASSERT_TRUE(Window().isVisible());
  // The graph checkboxes act on the window at once, before any save.
  Check(u"PrefGUI_ShowGraphform_CheckBox"_s)->setChecked(false);
  EXPECT_FALSE(Window().isVisible());
  Check(u"PrefGUI_ShowGraphform_CheckBox"_s)->setChecked(true);
  EXPECT_TRUE(Window().isVisible());

  Check(u"PrefGUI_OnTop_CheckBox"_s)->setChecked(true);
  EXPECT_TRUE(Window().OnTopTimerActive());
  // The slider value is taken over when transparency is switched on, and is written to the record
  // at once.
  Find<QSlider>(u"TransValue_TrackBar"_s)->setValue(100);
  Check(u"PrefGUI_Transparency_CheckBox"_s)->setChecked(true);
  EXPECT_TRUE(Window().AlphaBlend());
  EXPECT_EQ(Window().AlphaBlendValue(), 100);
  EXPECT_EQ(eth_->Prefs().transvalue, 100u);
  Check(u"PrefGUI_Clickthrough"_s)->setChecked(true);
  EXPECT_TRUE(Window().Clickthrough());
  EXPECT_TRUE(eth_->Prefs().clickthrough);
  Check(u"PrefGUI_BorderlessMode_CheckBox"_s)->setChecked(true);
  EXPECT_TRUE(Window().Borderless());

  // The tray's temporary switch suspends click-through, then restores it.
  Action(u"DisableClickthroughTemporary1"_s)->setCheckable(true);
  Action(u"DisableClickthroughTemporary1"_s)->setChecked(true);
  EXPECT_FALSE(Window().Clickthrough());
  Action(u"DisableClickthroughTemporary1"_s)->setChecked(false);
  EXPECT_TRUE(Window().Clickthrough());

  // A point drawn in the receive colour before the colour is changed.
  Window().PGraph()->DrawDataPoint(eth_->Prefs().recvgraph, 40, true);
  Find<QPushButton>(u"RecvColorButton"_s)->click();
  EXPECT_EQ(eth_->Prefs().recvgraph, 0x00AB12u);
  // The chart's history is recoloured, so the average of the new colour is the 40 drawn before.
  EXPECT_DOUBLE_EQ(Window().PGraph()->GetAverageValueByColor(0x00AB12), 40.0);
  Find<QPushButton>(u"BackColorButton"_s)->click();
  EXPECT_EQ(Window().PGraph()->BackColor(), 0x00AB12u);

  // Saving with another mode clears the chart's history; the record gets the colours.
  Check(u"PrefGUI_UtilizationInsteadBytes_CheckBox"_s)->click();
  ASSERT_TRUE(Check(u"PrefGUI_UtilizationInsteadBytes_CheckBox"_s)->isChecked());
  Save();
  EXPECT_TRUE(eth_->Prefs().UtilizationInsteadBytes);
  // The back colour reaches the record only with the save.
  EXPECT_EQ(eth_->Prefs().backcolor, 0x00AB12u);
  EXPECT_DOUBLE_EQ(Window().PGraph()->GetAverageValueByColor(0x00AB12), 0.0);
}

// The first start's window does not cover the graph window in the corner of
// the (small) screen, and stays on it.
TEST_F(GraphControlsTest, FirstStartLeavesTheGraphWindowUncovered) {
  ASSERT_TRUE(Window().isVisible());
  Form().hide();
  Form().ShowAtStart(false);
  QApplication::processEvents();
  // The primary screen's available area is the work area the first start uses here.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(Form().frameGeometry()));
  // The window is placed so it does not overlap the graph window.
  EXPECT_FALSE(Form().frameGeometry().intersects(Window().frameGeometry()));
  EXPECT_GE(Form().width(), Form().minimumWidth());

  // A place stored at the last exit is kept as it was.
  options_->Model().window.left = 10;
  options_->Model().window.top = 20;
  options_->Model().window.width = 600;
  options_->Model().window.height = 450;
  // With a stored place in the options, the window takes it exactly, without moving it away from
  // the graph window.
  Form().ShowAtStart(false);
  EXPECT_EQ(Form().geometry(), QRect(10, 20, 600, 450));
}

TEST_F(GraphControlsTest, MinimizeAllRestoreFeedingAndClose) {
  // Minimize all reaches the graph windows too, and restore brings them back.
  Action(u"MinimizeAll1"_s)->trigger();
  EXPECT_TRUE(Window().isMinimized());
  Action(u"Restore1"_s)->trigger();
  EXPECT_FALSE(Window().isMinimized());

  // The program feeds the models after each poll; the window draws them.
  eth_->SetNewValue_Received(500);
  // Feeding the models and signalling the poll are separate steps: the models get the 500 bytes,
  // and the window draws from them on the poll.
  models_.FeedAfterPoll(monitor_.v, TrafficMonitor::RefreshMode::AllRecords, true, {});
  Q_EMIT monitor_.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_DOUBLE_EQ(models_.GetAverageValueByColor(0, eth_->Prefs().recvgraph), 500.0);
  EXPECT_DOUBLE_EQ(Window().PGraph()->GetAverageValueByColor(eth_->Prefs().recvgraph), 500.0);

  Window().resize(333, 222);
  // The close procedure writes the graph window's size and shown state to the record, then closes
  // and frees all graph windows.
  Form().CloseProcedure();
  EXPECT_EQ(eth_->Prefs().window_width, 333);
  EXPECT_EQ(eth_->Prefs().window_height, 222);
  EXPECT_TRUE(eth_->Prefs().ShowGraphform);
  EXPECT_EQ(graphs_->Count(), 0u);  // closed and freed with the end
}

}  // namespace
