#include "gui/mainwindow/TMainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "base/DateTime.h"
#include "base/IniFile.h"
#include "base/MessageService.h"
#include "base/QuorvelError.h"
#include "base/TVerInfo.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/MonitorAccess.h"
#include "gui/common/ToolTipWrap.h"
#include "gui/common/WindowPlacement.h"
#include "gui/dialogs/LanguageChooser.h"
#include "gui/dialogs/TAboutBox.h"
#include "gui/graphwindow/GraphWindows.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/mainwindow/LiveGrid.h"
#include "gui/pages/ApplicationsPage.h"
#include "gui/pages/DatabasePage.h"
#include "gui/pages/GeneralOptionsPage.h"
#include "gui/pages/NicPrefsPage.h"
#include "gui/pages/ReportPage.h"
#include "gui/pages/StatisticsPage.h"
#include "gui/tray/TrayInfo.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/PeriodFigures.h"
#include "ui_TMainform.h"

using namespace Qt::StringLiterals;

namespace {

// A menu caption without its accelerator marks; "&&" stands for a real "&".
QString WithoutMnemonics(const QString& caption) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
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
      ui_(std::make_unique<Ui::TMainform>()),
      options_(options),
      language_(language),
      verInfo_(verInfo),
      messages_(messages),
      monitor_(monitor),
      help_(help) {
  ui_->setupUi(this);
  setWindowIcon(QuorvelIcon());
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    InstallToolTipWrapping(*app);

  // Room above the capitals: a label exactly as high as the font cuts the
  // dots off an "Ü" ("DFÜ") in common fonts.
  const int accent = ui_->dfulabel->fontMetrics().height() / 4;
  ui_->dfulabel->setContentsMargins(0, accent, 0, accent / 2);

  SetUpPages();
  BuildTray();
  ConnectActions();
  SetUpShortcuts();
  // Hints only where a control asks for one; the general options page,
  // added below, decides for its own controls.
  ShowNoHints(*this);
  generalOptions_ = new GeneralOptionsPage(options_, language_, messages_);
  ui_->Options_ScrollBox->setWidget(generalOptions_);
  // Save stays in sight below the scrolled page, however small the window.
  auto* saveRow = new QHBoxLayout;
  saveRow->setContentsMargins(6, 4, 6, 6);
  saveRow->addStretch(1);
  saveRow->addWidget(generalOptions_->SaveButton());
  ui_->Options_ScrollBox_Layout->addLayout(saveRow);
  // A new unit base or sizing mode shows at once, not only after the next poll.
  connect(generalOptions_, &GeneralOptionsPage::conversionBaseChanged, this, [this] {
    RefreshGridOnly();
    RefreshTrayToolTip();
    nicPrefs_->RefreshUnits();
  });
  connect(generalOptions_, &GeneralOptionsPage::settingsChanged, this,
          &TMainform::SizeLiveGridColumns);
  connect(generalOptions_, &GeneralOptionsPage::conversionBaseChanged, this, [this] {
    reportPage_->FillUnitBoxes();
    statisticsPage_->Translate();
  });

  connect(&monitor_, &MonitorAccess::polled, this, &TMainform::LiveRefresh);
  connect(&monitor_, &MonitorAccess::dialupLabelChanged, this, [this](const QString& text) {
    ui_->dfulabel->setText(text);
    // Like the dial-up row: nothing to say on a machine without a PPP link.
    TNic* dialup = DialupRecord(monitor_.Records());
    ui_->dfulabel->setVisible(dialup != nullptr && ShowsAsLink(*dialup));
  });
  connect(nicPrefs_, &NicPrefsPage::preferencesSaved, this, [this] {
    RefreshGridOnly();
    RefreshTrayToolTip();
  });

  Translate();
  RecountRows();
}

TMainform::~TMainform() = default;

void TMainform::SetUpPages() {
  // The desktop theme's icons where it has them, the shipped ones otherwise.
  const std::array<std::pair<QString, QString>, PageCount> icons{{
      {u"utilities-system-monitor"_s, u"page-live.png"_s},
      {u"network-wired"_s, u"page-interfaces.png"_s},
      {u"preferences-system"_s, u"page-options.png"_s},
      {u"x-office-spreadsheet"_s, u"page-statistics.png"_s},
      {u"x-office-document"_s, u"page-reports.png"_s},
      {u"drive-harddisk"_s, u"page-database.png"_s},
      {u"system-run"_s, u"page-cases.png"_s},
  }};
  for (int i = 0; i < PageCount; ++i) {
    const auto& [themeName, shipped] = icons[static_cast<std::size_t>(i)];
    ui_->PageControl->setTabIcon(i, ThemedIcon(themeName, language_.ProgramDir(), shipped));
  }
  // The .ui file gives the design headers; the settings are the grid's own.
  SetupLiveGrid(*ui_->Livedata_StringGrid);

  // Interface preferences and general options scroll when the window is small.
  for (QScrollArea* box : {ui_->NicPrefs_ScrollBox, ui_->Options_ScrollBox}) {
    box->installEventFilter(this);
    box->viewport()->installEventFilter(this);
    // Tab goes from the page's tab straight to the page's first control.
    box->setFocusPolicy(Qt::NoFocus);
  }
  nicPrefs_ = new NicPrefsPage(options_, language_, messages_, monitor_);
  ui_->NicPrefs_ScrollBox->setWidget(nicPrefs_);
  databasePage_ = new DatabasePage(options_, language_, messages_, monitor_);
  statisticsPage_ = new StatisticsPage(options_, language_, messages_, monitor_);
  reportPage_ = new ReportPage(options_, language_, messages_);
  for (auto [sheet, page] : {std::pair<QWidget*, QWidget*>{ui_->TabSheet4, statisticsPage_},
                             std::pair<QWidget*, QWidget*>{ui_->TabSheet5, reportPage_},
                             std::pair<QWidget*, QWidget*>{ui_->TabSheet6, databasePage_}})
    PutPageOnSheet(sheet, page, 0);

  // Traffic per application: a tab after the fixed pages (their positions,
  // menu items and help topics stay as they are).
  applicationsPage_ = new ApplicationsPage(options_, language_, monitor_);
  applicationsPage_->setObjectName(u"Applications_TabSheet"_s);
  ui_->PageControl->addTab(
      applicationsPage_,
      ThemedIcon(u"applications-internet"_s, language_.ProgramDir(), u"page-statistics.png"_s),
      u"Applications"_s);

  connect(ui_->PageControl, &QTabWidget::currentChanged, this, &TMainform::PageChanged);
}

void TMainform::BuildTray() {
  // The tray icon's menu: groups of the .ui file's actions between separators.
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(u"TrayIconPopupMenu"_s);
  const Ui::TMainform& ui = *ui_;
  // The usual order: the window first, the pages as the tabs run, help and
  // the like, Exit last.
  const std::initializer_list<QList<QAction*>> groups{
      {ui.Restore1, ui.ShowShortInfo1, ui.MinimizeAll1, ui.DisableClickthroughTemporary1},
      {ui.LiveData1, ui.NicOptions1, ui.Options1, ui.Statistics1, ui.Reports1, ui.Database1,
       ui.CertainCases1},
      {ui.Help1, ui.Update2, ui.About1, ui.ReportBug2, ui.Donate2},
      {ui.Debug2, ui.Exit1}};
  for (const QList<QAction*>& group : groups) {
    if (!trayMenu_->isEmpty()) trayMenu_->addSeparator();
    trayMenu_->addActions(group);
  }

  for (int i = 0; i < kTrayActivityCount; ++i)
    activityIcons_[static_cast<std::size_t>(i)] =
        ActivityIcon(static_cast<TrayActivity>(i), language_.ProgramDir());
  trayIcon_ = new QSystemTrayIcon(activityIcons_[0], this);
  trayIcon_->setObjectName(u"TrayIcon"_s);
  trayIcon_->setContextMenu(trayMenu_);
  trayIcon_->setToolTip(verInfo_.TrayHint());
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) ToggleWindow();
          });
}

void TMainform::ConnectActions() {
  const Ui::TMainform& ui = *ui_;
  // The tray menu's page items, from the last page to the first.
  const std::array<QAction*, PageCount> pageItems{ui.CertainCases1, ui.Database1, ui.Reports1,
                                                  ui.Statistics1,   ui.Options1,  ui.NicOptions1,
                                                  ui.LiveData1};
  for (int i = 0; i < PageCount; ++i) {
    const int page = PageCount - 1 - i;
    connect(pageItems[i], &QAction::triggered, this, [this, page] { ShowPage(page); });
  }
  connect(ui.Minimize1, &QAction::triggered, this, &TMainform::ToggleWindow);
  for (QAction* a : {ui.MinimizeAll1, ui.MinimizeAll2})
    connect(a, &QAction::triggered, this, &TMainform::MinimizeAll);
  connect(ui.Restore1, &QAction::triggered, this, &TMainform::Restore);
  for (QAction* a : {ui.Exit1, ui.Exit2})
    connect(a, &QAction::triggered, this, &TMainform::closeRequested);
  for (QAction* a : {ui.Help1, ui.Help2})
    connect(a, &QAction::triggered, this, [this] { ShowHelp(currentHelpTopic_); });
  for (QAction* a : {ui.Donate1, ui.Donate2})
    connect(a, &QAction::triggered, this, [this] { ShowHelp(u"donate.htm"_s); });
  for (QAction* a : {ui.Reportbug1, ui.ReportBug2})
    connect(a, &QAction::triggered, this, &TMainform::Reportbug);
  for (QAction* a : {ui.Info1, ui.About1})
    connect(a, &QAction::triggered, this, &TMainform::ShowAbout);
  for (QAction* a : {ui.Update1, ui.Update2}) {
    connect(a, &QAction::triggered, this, [this] {
      if (updateCheck_) updateCheck_();
    });
  }
  connect(ui.ShowShortInfo1, &QAction::triggered, this, &TMainform::ShowShortInfo);
  connect(ui.DisableClickthroughTemporary1, &QAction::toggled, this,
          &TMainform::temporaryClickthroughChanged);
}

void TMainform::SetUpShortcuts() {
  const Ui::TMainform& ui = *ui_;
  // Shown in the menus; the tray menu's items share the main menu's keys.
  const std::pair<QAction*, QKeySequence> keys[] = {
      {ui.Exit1, QKeySequence::Quit},
      {ui.Exit2, QKeySequence::Quit},
      {ui.Help1, QKeySequence::HelpContents},
      {ui.Minimize1, QKeySequence(Qt::CTRL | Qt::Key_W)},
      {ui.LiveData1, QKeySequence(Qt::ALT | Qt::Key_1)},
      {ui.NicOptions1, QKeySequence(Qt::ALT | Qt::Key_2)},
      {ui.Options1, QKeySequence(Qt::ALT | Qt::Key_3)},
      {ui.Statistics1, QKeySequence(Qt::ALT | Qt::Key_4)},
      {ui.Reports1, QKeySequence(Qt::ALT | Qt::Key_5)},
      {ui.Database1, QKeySequence(Qt::ALT | Qt::Key_6)},
      {ui.CertainCases1, QKeySequence(Qt::ALT | Qt::Key_7)}};
  for (const auto& [action, key] : keys) {
    action->setShortcut(key);
    action->setShortcutVisibleInContextMenu(true);
  }
  ui.Help2->setShortcutVisibleInContextMenu(true);
  // The page items work from the window too (the tray menu is not part of it).
  addActions({ui.LiveData1, ui.NicOptions1, ui.Options1, ui.Statistics1, ui.Reports1, ui.Database1,
              ui.CertainCases1});

  const auto step = [this](int by) {
    QTabWidget* pages = ui_->PageControl;
    ShowPage((pages->currentIndex() + by + pages->count()) % pages->count());
  };
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(1); });
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, [step] { step(-1); });
}

void TMainform::SetGraphWindows(GraphWindows* graphs) {
  graphs_ = graphs;
  nicPrefs_->SetGraphWindows(graphs);
  if (!graphs) return;
  graphs->SetMainWindowHidden([this] { return !isVisible(); });
  connect(this, &TMainform::graphWindowsMinimizeRequested, graphs, &GraphWindows::MinimizeAll);
  connect(this, &TMainform::graphWindowsRestoreRequested, graphs, &GraphWindows::RestoreAll);
  connect(this, &TMainform::temporaryClickthroughChanged, graphs,
          &GraphWindows::SetClickthroughSuspended);
  connect(trayMenu_, &QMenu::aboutToShow, graphs, &GraphWindows::TrayMenuOpened);
  connect(trayMenu_, &QMenu::aboutToHide, graphs, &GraphWindows::TrayMenuClosed);
  connect(graphs, &GraphWindows::oneClickDisabled, this, [this] {
    const int page = ui_->PageControl->currentIndex();
    if (page == kNicOptionsPage) nicPrefs_->Reload();
    if (page == kLiveDataPage) RecountRows();
  });
  connect(generalOptions_, &GeneralOptionsPage::conversionBaseChanged, graphs,
          &GraphWindows::UpdateMaxLabels);
}

void TMainform::SetUpdateCheck(std::function<void()> check) {
  updateCheck_ = std::move(check);
  ui_->Update1->setEnabled(bool(updateCheck_));
  ui_->Update2->setEnabled(bool(updateCheck_));
}

void TMainform::Translate() {
  // Qt's own texts (standard buttons and dialogs) in the same language.
  UseQtTranslations(LanguageLocale(language_));
  TranslateFormIfLoaded(*this, language_);
  databasePage_->Translate();
  if (nicPrefs_) nicPrefs_->Translate();
  try {
    statisticsPage_->Translate();
    reportPage_->Translate();
  } catch (const LanguageError&) {
    // No file loaded yet: the pages keep their items.
  }
  if (graphs_) graphs_->TranslateAll();
  // The title carries the version, whatever the language file's caption says.
  setWindowTitle(verInfo_.MainWindowTitle());
  try {
    SetLiveGridHeaders(*ui_->Livedata_StringGrid, language_);
  } catch (const LanguageError&) {
    // No file loaded yet: the design headers stay.
  }
  nicPrefs_->RefreshUnits();
  RefreshTrayToolTip();
}

QList<QRect> TMainform::WorkAreas() const {
  if (workAreas_) return workAreas_();
  // The primary screen first.
  QList<QRect> screens;
  if (const QScreen* primary = QGuiApplication::primaryScreen())
    screens.append(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) screens.append(screen->availableGeometry());
  }
  return screens;
}

QSize TMainform::FirstStartSize() const {
  // Wide enough for every page's tab without scroll arrows, in the language
  // chosen; the tab bar sits inside the page control's frame.
  const QTabBar* tabs = ui_->PageControl->tabBar();
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // High enough for the pages that scroll only on small screens.
  int page = 0;
  for (const QScrollArea* box : pageBoxes_)
    if (const QWidget* w = box->widget())
      page = std::max({page, w->minimumSizeHint().height(), w->minimumHeight()});
  const int chrome = menuBar()->sizeHint().height() + tabs->sizeHint().height() + frame + 32;
  return QSize(std::max(780, tabs->sizeHint().width() + frame + 8), std::max(520, page + chrome));
}

QMargins TMainform::FrameMargins() const {
  const QRect outer = frameGeometry(), inner = geometry();
  if (outer != inner)
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  // Not framed yet (a first start): a title bar of a line of text and thin borders.
  return QMargins(4, fontMetrics().height() + 12, 4, 4);
}

void TMainform::ShowAtStart(bool trayAvailable) {
  const Settings::Window& w = options_.Model().window;
  // The stored defaults (250 x 100) are far too small for the pages: a window
  // that was never placed starts at a size that shows them whole.
  const bool neverPlaced = w.width == 250 && w.height == 100 && w.left == 0 && w.top == 0;
  const QList<QRect> screens = WorkAreas();
  if (neverPlaced && !screens.isEmpty()) {
    // Centred on the primary screen, frame included, and clear of the graph
    // windows already shown in its corner.
    const QMargins frame = FrameMargins();
    QList<QRect> graphWindows;
    for (std::size_t i = 0; graphs_ && i < graphs_->Count(); ++i) {
      const TGraphsform* g = graphs_->At(i);
      if (!g->isVisible()) continue;
      QRect outer = g->frameGeometry();
      // One the window manager has not framed yet gets its frame round it,
      // or above and left of it where it will be moved into its corner.
      if (outer == g->geometry())
        outer = outer.marginsAdded(frame) |
                outer.adjusted(-frame.left() - frame.right(), -frame.top() - frame.bottom(), 0, 0);
      graphWindows << outer;
    }
    const QRect outer = PlaceNewWindow(FirstStartSize().grownBy(frame), screens.front(),
                                       graphWindows, minimumSize().grownBy(frame));
    setGeometry(outer.marginsRemoved(frame));
  } else {
    const QRect saved(w.left, w.top, std::max(w.width, minimumWidth()),
                      std::max(w.height, minimumHeight()));
    // Never out of reach: moved onto a screen when the stored place is on none.
    setGeometry(PlaceMainWindow(saved, false, screens));
  }
  trayAvailable_ = trayAvailable;
  if (trayAvailable) trayIcon_->show();
  if (w.visible || !trayAvailable) {
    if (w.state == 2)
      showMaximized();
    else
      show();
  }
}

void TMainform::ShowPage(int index) {
  if (index < 0 || index >= ui_->PageControl->count()) return;
  if (!isVisible()) show();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  ui_->PageControl->setCurrentIndex(index);
  currentHelpTopic_ =
      index < PageCount ? PageTopics()[static_cast<std::size_t>(index)] : u"applications.htm"_s;
  if (index == kNicOptionsPage) nicPrefs_->FocusInterfaceBox();
}

void TMainform::PageChanged(int index) {
  if (applicationsPage_ != nullptr && index == ui_->PageControl->indexOf(applicationsPage_)) {
    if (isVisible()) currentHelpTopic_ = u"applications.htm"_s;
    return;
  }
  if (index < 0 || index >= PageCount) return;
  if (isVisible()) currentHelpTopic_ = PageTopics()[static_cast<std::size_t>(index)];
  if (index == kLiveDataPage) {
    RefreshGridOnly();
    SizeLiveGridColumns();
  } else if (index == kNicOptionsPage) {
    nicPrefs_->Reload();
  }
}

void TMainform::ShowHelp(const QString& topic) {
  if (help_.ShowHelp(topic)) return;
  const QString page = topic.isEmpty() ? kHelpIndexPage : topic;
  messages_.Show(language_.text(u"TMainform"_s, u"StrHelpNotFound"_s)
                     .replace(u"%page%"_s, page, Qt::CaseInsensitive),
                 language_.ErrorTitle(), MessageIcon::Error);
}

void TMainform::ShowAbout() {
  if (aboutBox_) {
    aboutBox_->raise();
    aboutBox_->activateWindow();
    return;
  }
  TAboutBox box(verInfo_, language_, monitor_.DbVersion(), VariablesValue(u"URL"_s), help_, this);
  box.setWindowTitle(WithoutMnemonics(ui_->Info1->text()));
  box.ShowFiles(options_.GetDatabaseFile(), options_.OptionsFilePath(),
                options_.Location().InDataDir(options_.GetErrorFileName()));
  aboutBox_ = &box;
  if (aboutRunner_)
    aboutRunner_(box);
  else
    box.exec();
}

QString TMainform::VariablesValue(const QString& key) const {
  return IniReadString(options_.GetVariablesSection(), key, QString(), options_.GetVariablesFile())
      .trimmed();
}

void TMainform::Reportbug() {
  const QString address = VariablesValue(u"bugreport"_s);
  const QUrl url(address, QUrl::StrictMode);
  if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty() && help_.OpenUrl(url)) return;
  messages_.Show(language_.text(u"TMainform"_s, u"StrAddressNotOpened"_s)
                     .replace(u"%address%"_s, address, Qt::CaseInsensitive)
                     .replace(u"%configfile%"_s, options_.GetVariablesFile(), Qt::CaseInsensitive),
                 language_.ErrorTitle(), MessageIcon::Error);
}

void TMainform::ToggleWindow() {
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
  Q_EMIT graphWindowsMinimizeRequested();
}

void TMainform::Restore() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  Q_EMIT graphWindowsRestoreRequested();
}

bool TMainform::WindowShowing() const { return isVisible() && !isMinimized(); }

void TMainform::LiveRefresh(TrafficMonitor::RefreshMode mode) {
  LiveRefreshContext context;
  context.gridShowing = WindowShowing();
  context.base = options_.GetConversionBase();
  context.units = language_.Units();
  ::LiveRefresh(*ui_->Livedata_StringGrid, monitor_.Records(), mode, context);
  RefreshTrayToolTip();
  RefreshTrayActivity();
}

void TMainform::RefreshTrayActivity() {
  const TrayActivity activity = ActivityOf(monitor_.Records());
  if (activity == trayActivity_) return;
  trayActivity_ = activity;
  trayIcon_->setIcon(activityIcons_[static_cast<std::size_t>(activity)]);
}

void TMainform::RefreshGridOnly() {
  if (!WindowShowing()) return;
  LiveRefreshContext context;
  context.gridShowing = true;
  context.base = options_.GetConversionBase();
  context.units = language_.Units();
  ::LiveRefresh(*ui_->Livedata_StringGrid, monitor_.Records(),
                TrafficMonitor::RefreshMode::AllRecords, context);
}

void TMainform::RecountRows() { ::RecountRows(*ui_->Livedata_StringGrid, monitor_.Records()); }

void TMainform::SizeLiveGridColumns() {
  SizeColumns(*ui_->Livedata_StringGrid, options_.Model().general.livedataSizingMode);
}

void TMainform::RefreshPeriodLines() {
  periodLines_ = PeriodLines(monitor_.Records(), monitor_.Now(), options_.GetConversionBase(),
                             language_.Units(), &language_);
  const QString text = periodLines_.join(u'\n');
  ui_->PeriodInfo_Label->setVisible(!text.isEmpty());
  if (text != ui_->PeriodInfo_Label->text()) ui_->PeriodInfo_Label->setText(text);
}

void TMainform::RefreshTrayToolTip() {
  RefreshPeriodLines();
  QString tip = TrayToolTip(
      verInfo_.TrayHint(),
      ShortInfoText(monitor_.Records(), options_.GetConversionBase(), language_.Units()),
      periodLines_);
  if (monitor_.AppTrafficOn()) {
    // Reading the day's applications takes queries: at most twice a minute.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (topAppsReadMs_ < 0 || now - topAppsReadMs_ >= 30000 || now < topAppsReadMs_) {
      topAppsReadMs_ = now;
      try {
        const TDateTime today = std::floor(DateTimeFromQDateTime(QDateTime::currentDateTime()));
        topApps_ = TopApplicationsText(monitor_.AppTotals(today, today), 3,
                                       options_.GetConversionBase(), language_.Units());
      } catch (const QuorvelError&) {
        topApps_.clear();
      }
    }
    if (!topApps_.isEmpty()) tip += u'\n' + topApps_;
  }
  // Every change reaches the tray host over X or D-Bus: only a new text is sent.
  if (tip != trayIcon_->toolTip()) trayIcon_->setToolTip(tip);
}

void TMainform::ShowShortInfo() {
  lastShortInfoTitle_ =
      ShortInfoTitle(language_.text(u"TMainform"_s, u"StrShortInfoBalloonTitle"_s), verInfo_);
  lastShortInfoText_ =
      ShortInfoText(monitor_.Records(), options_.GetConversionBase(), language_.Units());
  ShowShortInfoBalloon(*trayIcon_, lastShortInfoTitle_, lastShortInfoText_);
}

void TMainform::StoreWindowPlacement() {
  Settings::Window& w = options_.Model().window;
  w.visible = isVisible();
  w.state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  w.left = r.x();
  w.top = r.y();
  w.width = r.width();
  w.height = r.height();
}

QWidget* TMainform::CasesSheet() const { return ui_->TabSheet7; }

void TMainform::PutPageOnSheet(QWidget* sheet, QWidget* page, int margin) {
  // On a small screen the window may be narrower or lower than the page
  // needs: the page then scrolls instead of squeezing its texts.
  auto* box = new QScrollArea(sheet);
  box->setObjectName(sheet->objectName() + u"_ScrollBox"_s);
  box->setFrameShape(QFrame::NoFrame);
  box->setWidgetResizable(true);
  box->setFocusPolicy(Qt::NoFocus);
  box->setWidget(page);
  pageBoxes_ << box;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(box);
}

QWidget* TMainform::ActivePage() const { return ui_->PageControl->currentWidget(); }

int TMainform::ActivePageIndex() const { return ui_->PageControl->currentIndex(); }

void TMainform::CloseProcedure() {
  if (closed_) return;  // a second run would store the day's totals twice
  closed_ = true;
  monitor_.StopTimers();
  try {
    monitor_.SaveAtClose([this](TNic& nic) {
      if (graphs_) graphs_->StoreInto(nic);
      return nic.SavePrefs();
    });
  } catch (const std::exception& e) {
    messages_.Show(QString::fromLocal8Bit(e.what()), language_.ErrorTitle(), MessageIcon::Error);
  }
  if (graphs_) graphs_->CloseAll();
  StoreWindowPlacement();
  if (!options_.SaveWindow()) {
    messages_.Show(language_.text(u"TMainform"_s, u"StrOptionsNotSaved"_s)
                       .replace(u"%configfile%"_s, options_.OptionsFilePath(), Qt::CaseInsensitive),
                   language_.ErrorTitle(), MessageIcon::Error);
  }
  trayIcon_->hide();
}

void TMainform::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  if (options_.Model().general.closeProcedure == 1) {
    Q_EMIT closeRequested();
  } else if (!trayAvailable_) {
    // Without a tray a hidden window could never be brought back.
    showMinimized();
  } else {
    hide();
    Settings::Window& w = options_.Model().window;
    if (!w.trayNoticeShown) {
      w.trayNoticeShown = true;
      lastTrayNotice_ = language_.GetString(u"Strings"_s, u"StillCountingInTray"_s);
      trayIcon_->showMessage(verInfo_.ProductName, lastTrayNotice_, QSystemTrayIcon::Information,
                             15000);
    }
  }
}

void TMainform::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising hides to the tray; the program has no task bar entry to come back
  // from. Without a tray the task bar is the only way back: it stays minimised.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable_) {
    QTimer::singleShot(0, this, [this] {
      if (!isMinimized()) return;
      setWindowState(windowState() & ~Qt::WindowMinimized);
      hide();
    });
  }
}

void TMainform::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  const int index = ui_->PageControl->currentIndex();
  if (index >= 0)
    currentHelpTopic_ =
        index < PageCount ? PageTopics()[static_cast<std::size_t>(index)] : u"applications.htm"_s;
  if (index == kLiveDataPage) {
    RefreshGridOnly();
    SizeLiveGridColumns();
  } else if (index == kNicOptionsPage) {
    nicPrefs_->Reload();
  }
}

void TMainform::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  currentHelpTopic_.clear();
}

void TMainform::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (ui_->PageControl->currentIndex() == kLiveDataPage) SizeLiveGridColumns();
}

bool TMainform::eventFilter(QObject* watched, QEvent* event) {
  for (QScrollArea* box : {ui_->NicPrefs_ScrollBox, ui_->Options_ScrollBox}) {
    if (!box) continue;
    if (watched == box->viewport() && event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      QScrollBar* bar = box->verticalScrollBar();
      // A notch (120) moves as many lines of text as the desktop's wheel
      // setting says, as every other scrolling view does.
      const int lines = QApplication::wheelScrollLines() * box->fontMetrics().height();
      bar->setValue(bar->value() - wheel->angleDelta().y() * lines / 120);
      return true;
    }
    if (watched == box && event->type() == QEvent::Enter && isActiveWindow()) box->setFocus();
  }
  return QMainWindow::eventFilter(watched, event);
}
