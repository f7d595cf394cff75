/*
 * Builds and runs the program's main window: tabbed pages, a menu bar, a tray icon with its own
 * menu, and the connections to the traffic monitor's signals. The constructor's order matters.
 * `BuildPages` creates the grid, the dial-up label, the interface page and the scroll boxes.
 * `BuildTray` needs the tray menu from `BuildMenus`. `Translate` runs only once every widget
 * exists. Each poll ends in `LiveRefresh`, which updates the grid and the tray tool tip. Page
 * switches, show and hide keep `currentHelpTopic_` in step with the visible page. Closing is split
 * into two parts: `closeEvent` only hides the window or emits `closeRequested`, while
 * `CloseProcedure` runs once to stop the monitor and save the records and the window placement.
 */
#include "gui/TMainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/IniFile.h"
#include "base/MessageService.h"
#include "base/TVerInfo.h"
#include "gui/FormTranslation.h"
#include "gui/GeneralOptionsPage.h"
#include "gui/HelpViewer.h"
#include "gui/LiveGrid.h"
#include "gui/MonitorAccess.h"
#include "gui/NicPrefsPage.h"
#include "gui/TAboutBox.h"
#include "gui/TrayInfo.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

namespace {

// A menu caption without its accelerator marks; "&&" stands for a real "&".
QString WithoutMnemonics(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Each '&' consumes the character that follows it. "&A" gives "A", "&&" gives a single "&",
    // and a trailing '&' is dropped, so "E&xit" becomes "Exit".
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') text += u'&';
      ++i;
      if (i < caption.size() && caption[i] != u'&') text += caption[i];
      continue;
    }
    text += caption[i];
  }
  return text;
}

}  // namespace

// Holds the help topic for each page, in tab order, built once. `ShowPage`, `PageChanged` and
// `showEvent` look it up by page index, so it must stay in step with the tabs that `BuildPages`
// adds.
const std::array<QString, TMainform::PageCount>& TMainform::PageTopics() {
  static const std::array<QString, PageCount> topics{
      u"livedata.htm"_s, u"preferences_nic.htm"_s, u"preferences_gen.htm"_s, u"statistics.htm"_s,
      u"reports.htm"_s,  u"database.htm"_s,        u"actions.htm"_s};
  return topics;
}

TMainform::TMainform(TOptions& options, TLanguage& language, TVerInfo& verInfo,
                     MessageService& messages, MonitorAccess& monitor, HelpOpener& help,
                     QWidget* parent)
    : QMainWindow(parent),
      options_(options),
      language_(language),
      verInfo_(verInfo),
      messages_(messages),
      monitor_(monitor),
      help_(help) {
  setObjectName(u"TMainform"_s);
  setWindowIcon(QuorvelIcon());
  setMinimumSize(520, 380);
  resize(720, 480);

  // `BuildPages` must come first, because the tray page items and the connections below use the
  // widgets it creates. `BuildTray` must follow `BuildMenus`, since it attaches
  // `TrayIconPopupMenu`.
  BuildPages();
  BuildMenus();
  BuildTray();
  // Hints only where a control asks for one; the general options page,
  // added below, decides for its own controls.
  ShowNoHints(*this);
  // The page has no parent until `setWidget` on the next line moves it into the options scroll
  // box.
  generalOptions_ = new GeneralOptionsPage(options_, language_, messages_);
  Options_ScrollBox->setWidget(generalOptions_);
  // A new unit base or sizing mode shows at once, not only after the next poll.
  connect(generalOptions_, &GeneralOptionsPage::conversionBaseChanged, this, [this] {
    RefreshGridOnly();
    RefreshTrayToolTip();
  });
  // A change of the live grid's sizing mode refits the grid columns straight away.
  connect(generalOptions_, &GeneralOptionsPage::settingsChanged, this,
          &TMainform::SizeLiveGridColumns);

  // Every poll runs `LiveRefresh`, whether or not the window is showing.
  connect(&monitor_, &MonitorAccess::polled, this, &TMainform::LiveRefresh);
  // The dial-up text goes straight into the label above the grid, without passing through this
  // class.
  connect(&monitor_, &MonitorAccess::dialupLabelChanged, dfulabel, &QLabel::setText);
  // Saved interface preferences can change what the grid and the tool tip show, so both are
  // redrawn.
  connect(nicPrefs_, &NicPrefsPage::preferencesSaved, this, [this] {
    RefreshGridOnly();
    RefreshTrayToolTip();
  });

  // `Translate` runs only after all widgets exist, so the language file reaches every one of them.
  // The grid's rows are then counted from the records already present.
  Translate();
  RecountRows();
}

TMainform::~TMainform() = default;

void TMainform::BuildPages() {
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(u"PageControl"_s);
  PageControl->setIconSize(QSize(20, 20));
  setCentralWidget(PageControl);

  // Captions and icons are indexed like `tabs_`, so page i gets `captions[i]` and `icons[i]`. The
  // `k...Page` constants refer to the same order.
  const std::array<QString, PageCount> captions{u"Live data"_s,  u"Interfaces"_s, u"Options"_s,
                                                u"Statistics"_s, u"Reports"_s,    u"Database"_s,
                                                u"Cases"_s};
  const std::array<QStyle::StandardPixmap, PageCount> icons{
      QStyle::SP_ComputerIcon,           QStyle::SP_DriveNetIcon, QStyle::SP_FileDialogDetailedView,
      QStyle::SP_FileDialogContentsView, QStyle::SP_FileIcon,     QStyle::SP_DirIcon,
      QStyle::SP_MessageBoxInformation};
  for (int i = 0; i < PageCount; ++i) {
    tabs_[i] = new QWidget(PageControl);
    // Object names count up from "TabSheet1" in tab order.
    tabs_[i]->setObjectName(u"TabSheet"_s + QString::number(i + 1));
    PageControl->addTab(tabs_[i], style()->standardIcon(icons[i]), captions[i]);
  }

  // Live data: the dial-up state above the grid.
  dfulabel = new QLabel(tabs_[kLiveDataPage]);
  dfulabel->setObjectName(u"dfulabel"_s);
  Livedata_StringGrid = new QTableWidget(tabs_[kLiveDataPage]);
  Livedata_StringGrid->setObjectName(u"Livedata_StringGrid"_s);
  SetupLiveGrid(*Livedata_StringGrid);
  Livedata_StringGrid->setHorizontalHeaderLabels({u"Interface"_s, u"Upload rate"_s,
                                                  u"Download rate"_s, u"Sent today"_s,
                                                  u"Received today"_s, u"Table"_s});
  auto* live = new QVBoxLayout(tabs_[kLiveDataPage]);
  live->addWidget(dfulabel);
  live->addWidget(Livedata_StringGrid, 1);

  // Interface preferences and general options scroll when the window is small.
  const auto makeScrollBox = [this](QWidget* tab, const QString& name) {
    auto* box = new QScrollArea(tab);
    box->setObjectName(name);
    // The page is resized along with the box and scrolls only when its minimum size is larger than
    // the box.
    box->setWidgetResizable(true);
    box->setFrameShape(QFrame::NoFrame);
    box->installEventFilter(this);
    box->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    return box;
  };
  NicPrefs_ScrollBox = makeScrollBox(tabs_[kNicOptionsPage], u"NicPrefs_ScrollBox"_s);
  // `nicPrefs_` has no parent until `setWidget` on the next line adopts it.
  nicPrefs_ = new NicPrefsPage(options_, language_, messages_, monitor_);
  NicPrefs_ScrollBox->setWidget(nicPrefs_);
  Options_ScrollBox = makeScrollBox(tabs_[kOptionsPage], u"Options_ScrollBox"_s);

  // This is connected only after the tabs are added. Adding the first tab emits `currentChanged`,
  // and `PageChanged` would then reach the grid and `nicPrefs_` before they exist.
  connect(PageControl, &QTabWidget::currentChanged, this, &TMainform::PageChanged);
}

// Each action is parented to the window rather than to the menu, and its object name is set before
// it is added.
QAction* TMainform::AddAction(QMenu* menu, const QString& name, const QString& text) {
  auto* action = new QAction(text, this);
  action->setObjectName(name);
  menu->addAction(action);
  return action;
}

void TMainform::BuildMenus() {
  // Object names are given to the menu bar, the menus and the actions so that each can be found by
  // name.
  menuBar()->setObjectName(u"MainMenu1"_s);

  QMenu* file = menuBar()->addMenu(u"&File"_s);
  file->setObjectName(u"File1"_s);
  QAction* minimize = AddAction(file, u"Minimize1"_s, u"&Minimize"_s);
  QAction* minimizeAll2 = AddAction(file, u"MinimizeAll2"_s, u"Minimize &all"_s);
  QAction* exit2 = AddAction(file, u"Exit2"_s, u"E&xit"_s);

  QMenu* help = menuBar()->addMenu(u"&Help"_s);
  help->setObjectName(u"N1"_s);
  QAction* help2 = AddAction(help, u"Help2"_s, u"&Help"_s);
  help2->setShortcut(QKeySequence(Qt::Key_F1));
  help->addSeparator();
  Update1 = AddAction(help, u"Update1"_s, u"Check for &updates"_s);
  QAction* reportbug1 = AddAction(help, u"Reportbug1"_s, u"&Report a bug"_s);
  help->addSeparator();
  Info1 = AddAction(help, u"Info1"_s, u"&About"_s);
  QAction* donate1 = AddAction(help, u"Donate1"_s, u"&Donate"_s);
  QAction* debug1 = AddAction(help, u"Debug1"_s, u"Debug"_s);
  debug1->setShortcut(QKeySequence(Qt::Key_F2));
  debug1->setVisible(false);

  TrayIconPopupMenu = new QMenu(this);
  TrayIconPopupMenu->setObjectName(u"TrayIconPopupMenu"_s);
  QMenu* tray = TrayIconPopupMenu;
  QAction* donate2 = AddAction(tray, u"Donate2"_s, u"Donate"_s);
  QAction* reportBug2 = AddAction(tray, u"ReportBug2"_s, u"Report a bug"_s);
  tray->addSeparator();
  QAction* about1 = AddAction(tray, u"About1"_s, u"About"_s);
  Update2 = AddAction(tray, u"Update2"_s, u"Check for updates"_s);
  QAction* help1 = AddAction(tray, u"Help1"_s, u"Help"_s);
  tray->addSeparator();
  const std::array<std::pair<QString, QString>, PageCount> pageItems{{
      {u"CertainCases1"_s, u"Cases"_s},
      {u"Database1"_s, u"Database"_s},
      {u"Reports1"_s, u"Reports"_s},
      {u"Statistics1"_s, u"Statistics"_s},
      {u"Options1"_s, u"Options"_s},
      {u"NicOptions1"_s, u"Interface preferences"_s},
      {u"LiveData1"_s, u"Live data"_s},
  }};
  // Listed from the last page to the first.
  for (int i = 0; i < PageCount; ++i) {
    QAction* item = AddAction(tray, pageItems[i].first, pageItems[i].second);
    // Item i opens page `PageCount - 1 - i`. The first item, Cases, opens the last page, and the
    // last item, Live data, opens page 0.
    const int page = PageCount - 1 - i;
    connect(item, &QAction::triggered, this, [this, page] { ShowPage(page); });
  }
  tray->addSeparator();
  QAction* debug2 = AddAction(tray, u"Debug2"_s, u"Debug"_s);
  debug2->setVisible(false);
  DisableClickthroughTemporary1 =
      AddAction(tray, u"DisableClickthroughTemporary1"_s, u"Disable click-through for now"_s);
  // Because the item is checkable, its `toggled` signal below carries the new state to
  // `temporaryClickthroughChanged`.
  DisableClickthroughTemporary1->setCheckable(true);
  QAction* minimizeAll1 = AddAction(tray, u"MinimizeAll1"_s, u"Minimize all"_s);
  QAction* restore1 = AddAction(tray, u"Restore1"_s, u"Restore"_s);
  QAction* showShortInfo1 = AddAction(tray, u"ShowShortInfo1"_s, u"Show short information"_s);
  QAction* exit1 = AddAction(tray, u"Exit1"_s, u"Exit"_s);

  // The File menu's Minimize item toggles the window, so it also shows the window again when it is
  // hidden.
  connect(minimize, &QAction::triggered, this, &TMainform::ToggleWindow);
  for (QAction* a : {minimizeAll1, minimizeAll2})
    connect(a, &QAction::triggered, this, &TMainform::MinimizeAll);
  connect(restore1, &QAction::triggered, this, &TMainform::Restore);
  // Both Exit items only emit `closeRequested`; whoever receives the signal decides how the
  // program ends.
  for (QAction* a : {exit1, exit2})
    connect(a, &QAction::triggered, this, &TMainform::closeRequested);
  for (QAction* a : {help1, help2})
    connect(a, &QAction::triggered, this, [this] { ShowHelp(currentHelpTopic_); });
  for (QAction* a : {donate1, donate2})
    connect(a, &QAction::triggered, this, [this] { ShowHelp(u"donate.htm"_s); });
  for (QAction* a : {reportbug1, reportBug2})
    connect(a, &QAction::triggered, this, &TMainform::Reportbug);
  for (QAction* a : {Info1, about1}) connect(a, &QAction::triggered, this, &TMainform::ShowAbout);
  // The update items stay disabled until `SetUpdateCheck` supplies a check. The lambda also tests
  // the function, so an empty one is never called.
  for (QAction* a : {Update1, Update2}) {
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this] {
      if (updateCheck_) updateCheck_();
    });
  }
  connect(showShortInfo1, &QAction::triggered, this, &TMainform::ShowShortInfo);
  // `toggled` fires on every change of the check state, including a change made from code.
  connect(DisableClickthroughTemporary1, &QAction::toggled, this,
          &TMainform::temporaryClickthroughChanged);
}

void TMainform::BuildTray() {
  trayIcon_ = new QSystemTrayIcon(QuorvelIcon(), this);
  trayIcon_->setObjectName(u"TrayIcon"_s);
  // `TrayIconPopupMenu` comes from `BuildMenus`, which therefore has to run first.
  trayIcon_->setContextMenu(TrayIconPopupMenu);
  trayIcon_->setToolTip(verInfo_.TrayHint());
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain click (Trigger) toggles the window. A context click opens the menu set
            // above, and a double click does nothing here.
            if (reason == QSystemTrayIcon::Trigger) ToggleWindow();
          });
}

// An empty function disables both update items again.
void TMainform::SetUpdateCheck(std::function<void()> check) {
  updateCheck_ = std::move(check);
  Update1->setEnabled(bool(updateCheck_));
  Update2->setEnabled(bool(updateCheck_));
}

void TMainform::Translate() {
  TranslateFormIfLoaded(*this, language_);
  // The title carries the version, whatever the language file's caption says.
  setWindowTitle(verInfo_.MainWindowTitle());
  try {
    SetLiveGridHeaders(*Livedata_StringGrid, language_);
  } catch (const LanguageError&) {
    // No file loaded yet: the design headers stay.
  }
  // The tool tip is rebuilt because its unit texts come from the language.
  RefreshTrayToolTip();
}

void TMainform::ShowAtStart(bool trayAvailable) {
  const Settings::Window& w = options_.Model().window;
  // The stored defaults (250 x 100) are far too small for the pages: a window
  // that was never placed starts at a size that shows them whole.
  const bool neverPlaced = w.width == 250 && w.height == 100 && w.left == 0 && w.top == 0;
  // A window that was placed before keeps its position but is never smaller than the window's
  // minimum. For example, a stored 400 x 300 grows to 520 x 380.
  const QRect saved(w.left, w.top, neverPlaced ? 780 : std::max(w.width, minimumWidth()),
                    neverPlaced ? 520 : std::max(w.height, minimumHeight()));
  // A position on a screen that is no longer there would put the window out of reach.
  if (QGuiApplication::screenAt(saved.topLeft() + QPoint(20, 20)))
    setGeometry(saved);
  else
    resize(saved.size());
  if (trayAvailable) trayIcon_->show();
  // Without a tray the window is always shown, since a hidden window would have no way back.
  if (w.visible || !trayAvailable) {
    // State 2 is the maximized value that `StoreWindowPlacement` writes. A stored minimized state
    // (1) shows as a normal window.
    if (w.state == 2)
      showMaximized();
    else
      show();
  }
}

// Out-of-range indexes do nothing. The help topic is also set here directly, because
// `setCurrentIndex` emits nothing when the page does not change, and `PageChanged` skips the topic
// while the window is hidden.
void TMainform::ShowPage(int index) {
  if (index < 0 || index >= PageCount) return;
  if (!isVisible()) show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  PageControl->setCurrentIndex(index);
  currentHelpTopic_ = PageTopics()[static_cast<std::size_t>(index)];
}

void TMainform::PageChanged(int index) {
  if (index < 0 || index >= PageCount) return;
  // While the window is hidden the topic stays empty, as `hideEvent` left it.
  if (isVisible()) currentHelpTopic_ = PageTopics()[static_cast<std::size_t>(index)];
  // Arriving on the live page redraws and refits the grid; arriving on the interface page reloads
  // that page.
  if (index == kLiveDataPage) {
    RefreshGridOnly();
    SizeLiveGridColumns();
  } else if (index == kNicOptionsPage) {
    nicPrefs_->Reload();
  }
}

void TMainform::ShowHelp(const QString& topic) {
  if (help_.ShowHelp(topic)) return;
  // The message names the index page when the topic was empty, matching what the opener tried to
  // open.
  const QString page = topic.isEmpty() ? kHelpIndexPage : topic;
  messages_.Show(LanguageText(language_, u"TMainform"_s, u"StrHelpNotFound"_s,
                              u"The help page %page% could not be opened."_s)
                     .replace(u"%page%"_s, page, Qt::CaseInsensitive),
                 language_.ErrorTitle(), MessageIcon::Error);
}

void TMainform::ShowAbout() {
  // A request while the box is already open raises that box instead of opening a second one.
  if (aboutBox_) {
    aboutBox_->raise();
    aboutBox_->activateWindow();
    return;
  }
  // The website shown comes from the "URL" key of the variables file.
  TAboutBox box(verInfo_, language_, monitor_.DbVersion(), VariablesValue(u"URL"_s), help_, this);
  // The title is the translated caption of the About menu item, with its accelerator marks
  // removed.
  box.setWindowTitle(WithoutMnemonics(Info1->text()));
  aboutBox_ = &box;
  // `aboutRunner_`, when set, replaces the modal `exec`, and it gets the box to run.
  if (aboutRunner_)
    aboutRunner_(box);
  else
    box.exec();
}

// A missing key gives an empty string, and a found value is returned without surrounding spaces.
QString TMainform::VariablesValue(const QString& key) const {
  return IniReadString(options_.GetVariablesSection(), key, QString(), options_.GetVariablesFile())
      .trimmed();
}

void TMainform::Reportbug() {
  const QString address = VariablesValue(u"bugreport"_s);
  const QUrl url(address, QUrl::StrictMode);
  // StrictMode parsing and the scheme check refuse addresses without a scheme, such as
  // "example.org/bugs". Any failure, including a failure of the opener itself, shows a message
  // naming the key and the file.
  if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty() && help_.OpenUrl(url)) return;
  messages_.Show(LanguageText(language_, u"TMainform"_s, u"StrAddressNotOpened"_s,
                              u"The address \"%address%\" (key \"bugreport\" in %configfile%) "
                              u"could not be opened."_s)
                     .replace(u"%address%"_s, address, Qt::CaseInsensitive)
                     .replace(u"%configfile%"_s, options_.GetVariablesFile(), Qt::CaseInsensitive),
                 language_.ErrorTitle(), MessageIcon::Error);
}

void TMainform::ToggleWindow() {
  // A window that is visible and not minimized is hidden. In any other state it is brought to the
  // front, after restoring it first if it is minimized.
  if (isVisible() && !isMinimized()) {
    hide();
    return;
  }
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TMainform::MinimizeAll() {
  hide();
  // The window only hides itself; the graph windows are left to whoever receives the signal.
  Q_EMIT graphWindowsMinimizeRequested();
}

void TMainform::Restore() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  // The window is restored like in `ToggleWindow`, then the graph windows are asked to follow.
  Q_EMIT graphWindowsRestoreRequested();
}

// A minimized window counts as not showing, so `RefreshGridOnly` skips it.
bool TMainform::WindowShowing() const { return isVisible() && !isMinimized(); }

void TMainform::LiveRefresh(TrafficMonitor::RefreshMode mode) {
  LiveRefreshContext context;
  // Unlike `RefreshGridOnly`, this runs on every poll, even while the window is hidden. It passes
  // along whether the window shows and always updates the tray tool tip afterwards.
  context.gridShowing = WindowShowing();
  context.base = options_.GetConversionBase();
  context.units = language_.Units();
  context.feedGraph = graphFeeder_;
  context.feedGraphOnLastRecord = !monitor_.InterfacePollRunning();
  ::LiveRefresh(*Livedata_StringGrid, monitor_.Records(), mode, context);
  RefreshTrayToolTip();
}

void TMainform::RefreshGridOnly() {
  // Nothing happens while the window is hidden or minimized. Otherwise every record is redrawn
  // with the current base and units, and the graph feeder is left unset.
  if (!WindowShowing()) return;
  LiveRefreshContext context;
  context.gridShowing = true;
  context.base = options_.GetConversionBase();
  context.units = language_.Units();
  ::LiveRefresh(*Livedata_StringGrid, monitor_.Records(), TrafficMonitor::RefreshMode::AllRecords,
                context);
}

void TMainform::RecountRows() { ::RecountRows(*Livedata_StringGrid, monitor_.Records()); }

void TMainform::SizeLiveGridColumns() {
  SizeColumns(*Livedata_StringGrid, options_.Model().general.livedataSizingMode);
}

// The tool tip is the tray hint followed by the short traffic summary, so it changes on every
// poll.
void TMainform::RefreshTrayToolTip() {
  trayIcon_->setToolTip(TrayToolTip(
      verInfo_.TrayHint(),
      ShortInfoText(monitor_.Records(), options_.GetConversionBase(), language_.Units())));
}

void TMainform::ShowShortInfo() {
  // The title and the text are kept in members as well as shown in the balloon.
  lastShortInfoTitle_ =
      ShortInfoTitle(LanguageText(language_, u"TMainform"_s, u"StrShortInfoBalloonTitle"_s,
                                  language_.NotFoundText()),
                     verInfo_);
  lastShortInfoText_ =
      ShortInfoText(monitor_.Records(), options_.GetConversionBase(), language_.Units());
  ShowShortInfoBalloon(*trayIcon_, lastShortInfoTitle_, lastShortInfoText_);
}

void TMainform::StoreWindowPlacement() {
  Settings::Window& w = options_.Model().window;
  w.visible = isVisible();
  // The states are 0 for normal, 1 for minimized and 2 for maximized, as `ShowAtStart` reads them.
  w.state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
  // A maximized window stores its normal geometry, so a later unmaximize returns to the former
  // size.
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  w.left = r.x();
  w.top = r.y();
  w.width = r.width();
  w.height = r.height();
}

void TMainform::CloseProcedure() {
  if (closed_) return;  // a second run would store the day's totals twice
  closed_ = true;
  // The timers stop first, so no poll changes the records while they are being saved.
  monitor_.StopTimers();
  try {
    // Graph windows, once they exist, copy their state into the record here.
    monitor_.SaveAtClose([](TNic& nic) { return nic.SavePrefs(); });
  } catch (const std::exception& e) {
    // A failed save is reported, but the window placement and the options are still saved after
    // it.
    messages_.Show(QString::fromLocal8Bit(e.what()), language_.ErrorTitle(), MessageIcon::Error);
  }
  StoreWindowPlacement();
  if (!options_.SaveWindow()) {
    messages_.Show(LanguageText(language_, u"TMainform"_s, u"StrOptionsNotSaved"_s,
                                u"The options could not be saved in %configfile%."_s)
                       .replace(u"%configfile%"_s, options_.OptionsFilePath(), Qt::CaseInsensitive),
                   language_.ErrorTitle(), MessageIcon::Error);
  }
  // The tray icon is hidden last, once both saves are done.
  trayIcon_->hide();
}

void TMainform::closeEvent(QCloseEvent* event) {
  // Until `CloseProcedure` has run, every close is refused. A `closeProcedure` setting of 1 asks
  // for the program to end through `closeRequested`; any other value only hides the window to the
  // tray. After `CloseProcedure`, the next close goes through.
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  if (options_.Model().general.closeProcedure == 1)
    Q_EMIT closeRequested();
  else
    hide();
}

void TMainform::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising hides to the tray; the program has no task bar entry to come back from.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // This is deferred until the state change has finished. The recheck skips the hide if the
    // window was restored in the meantime.
    QTimer::singleShot(0, this, [this] {
      if (!isMinimized()) return;
      // The minimized flag is cleared before hiding, so the next show brings the window back
      // normal rather than minimized.
      setWindowState(windowState() & ~Qt::WindowMinimized);
      hide();
    });
  }
}

void TMainform::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // `hideEvent` cleared the topic, so it is set again from the current page. The visible page is
  // then refreshed just as on a page switch.
  const int index = PageControl->currentIndex();
  if (index >= 0 && index < PageCount)
    currentHelpTopic_ = PageTopics()[static_cast<std::size_t>(index)];
  if (index == kLiveDataPage) {
    RefreshGridOnly();
    SizeLiveGridColumns();
  } else if (index == kNicOptionsPage) {
    nicPrefs_->Reload();
  }
}

void TMainform::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // An empty topic makes the help items open the index while the window is hidden.
  currentHelpTopic_.clear();
}

void TMainform::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Columns follow the window size only while the live page is current; `PageChanged` refits them
  // when the user returns to it.
  if (PageControl->currentIndex() == kLiveDataPage) SizeLiveGridColumns();
}

bool TMainform::eventFilter(QObject* watched, QEvent* event) {
  for (QScrollArea* box : {NicPrefs_ScrollBox, Options_ScrollBox}) {
    // The filter is installed while `BuildPages` runs, when `Options_ScrollBox` may still be null.
    if (!box) continue;
    if (watched == box->viewport() && event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      QScrollBar* bar = box->verticalScrollBar();
      // The wheel scrolls by a tenth of the angle delta. One standard notch of 120 moves 12
      // pixels, and a negative delta (scrolling down) raises the value.
      bar->setValue(bar->value() - wheel->angleDelta().y() / 10);
      // The event is consumed, so the scroll area's own wheel handling does not scroll a second
      // time.
      return true;
    }
    // Giving the box focus when the pointer enters lets the keys scroll it. This happens only
    // while this window is active, so hovering never takes focus from another window.
    if (watched == box && event->type() == QEvent::Enter && isActiveWindow()) box->setFocus();
  }
  return QMainWindow::eventFilter(watched, event);
}
