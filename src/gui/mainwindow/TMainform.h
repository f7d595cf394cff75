#pragma once

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "gui/tray/TrayInfo.h"
#include "traffic/TrafficMonitor.h"

class QMenu;
class QScrollArea;
class QSystemTrayIcon;
class HelpOpener;
class MessageService;
class MonitorAccess;
class DatabasePage;
class ReportPage;
class StatisticsPage;
class ApplicationsPage;
class GeneralOptionsPage;
class GraphWindows;
class QScrollArea;
class NicPrefsPage;
class TAboutBox;
class TLanguage;
class TOptions;
class TVerInfo;

namespace Ui {
class TMainform;
}

// The main window, laid out with its pages, menus and actions in
// TMainform.ui: a tabbed settings and information window that normally
// stays hidden while the program lives in the tray. It shows the live data,
// the interface preferences and the option pages, and carries the main menu,
// the tray icon and its menu.
class TMainform : public QMainWindow {
  Q_OBJECT

 public:
  // Pages of PageControl (TabSheet1 .. TabSheet7).
  enum Page {
    kLiveDataPage = 0,
    kNicOptionsPage = 1,
    kOptionsPage = 2,
    kStatisticsPage = 3,
    kReportsPage = 4,
    kDatabasePage = 5,
    kCasesPage = 6,
    PageCount = 7
  };
  // Help topic of each page, by index.
  static const std::array<QString, PageCount>& PageTopics();

  TMainform(TOptions& options, TLanguage& language, TVerInfo& verInfo, MessageService& messages,
            MonitorAccess& monitor, HelpOpener& help, QWidget* parent = nullptr);
  ~TMainform() override;

  // Shows the window at start-up as it was left: placement, state and
  // visibility from the options. Without a system tray the window is always
  // shown, as it would otherwise be unreachable.
  void ShowAtStart(bool trayAvailable);
  // The screens' work areas a first start places the window on, the primary
  // first (tests give their own).
  void SetWorkAreas(std::function<QList<QRect>()> areas) { workAreas_ = std::move(areas); }

  // Makes the window visible and frontmost, selects the page and sets the help topic.
  void ShowPage(int index);
  // Opens the help at a topic ("" = the index); reports a page that cannot be opened.
  void ShowHelp(const QString& topic);
  void ShowAbout();
  // The short information balloon of the tray icon.
  void ShowShortInfo();
  // Hides the window when visible, otherwise shows it in front.
  void ToggleWindow();
  // Hides the window (the graph windows are minimised by their owner).
  void MinimizeAll();
  void Restore();

  // Live refresh after a poll.
  void LiveRefresh(TrafficMonitor::RefreshMode mode);
  void RecountRows();
  void SizeLiveGridColumns();

  // Texts of the language file on every control; the start-up code also
  // runs it after each language change.
  void Translate();

  // The saving part of closing the program: stops the timers, stores every
  // record's totals and preferences, and saves the window's placement with
  // the options. Runs once; later calls do nothing. The caller ends the
  // event loop afterwards.
  void CloseProcedure();

  const QString& CurrentHelpTopic() const { return currentHelpTopic_; }
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  // What the tray icon shows of the traffic since the last poll.
  TrayActivity TrayActivityShown() const { return trayActivity_; }
  // The title and text the last balloon was shown with.
  const QString& LastShortInfoTitle() const { return lastShortInfoTitle_; }
  const QString& LastShortInfoText() const { return lastShortInfoText_; }
  // The notice given the first time the window went to the tray; empty before.
  const QString& LastTrayNotice() const { return lastTrayNotice_; }
  TAboutBox* AboutBox() const { return aboutBox_; }
  // The general options page, for the start-up code to give it its services.
  GeneralOptionsPage* GeneralOptions() const { return generalOptions_; }
  // The database page, for the start-up code to give it the connection.
  DatabasePage* Database() const { return databasePage_; }
  // The statistics and report pages, for the start-up code to give them the
  // connection and the report service.
  StatisticsPage* Statistics() const { return statisticsPage_; }
  // The applications page, the tab after the fixed pages.
  ApplicationsPage* Applications() const { return applicationsPage_; }
  ReportPage* Reports() const { return reportPage_; }
  // The empty sheet of the cases page, for the start-up code to put the page on.
  QWidget* CasesSheet() const;
  // Fills a page's tab with the page, which scrolls where the window is
  // smaller than the page needs.
  void PutPageOnSheet(QWidget* sheet, QWidget* page, int margin);
  // The page shown and its index, for the error block of a fatal error.
  QWidget* ActivePage() const;
  int ActivePageIndex() const;

  // How the about box is run; by default modally. Tests replace it.
  void SetAboutRunner(std::function<void(TAboutBox&)> runner) { aboutRunner_ = std::move(runner); }
  // The manual update check; its menu items are enabled only once it is set.
  void SetUpdateCheck(std::function<void()> check);
  // The graph windows: minimised and restored with the window, acted on by
  // the interface page and the tray menu, stored at the end.
  void SetGraphWindows(GraphWindows* graphs);

 Q_SIGNALS:
  // Exit from a menu, or the close button when so configured: the start-up
  // code runs CloseProcedure and ends the program.
  void closeRequested();
  // Graph windows: minimise all, restore all, temporary click-through switch
  // (true: click-through is off for now).
  void graphWindowsMinimizeRequested();
  void graphWindowsRestoreRequested();
  void temporaryClickthroughChanged(bool disabled);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<QRect> WorkAreas() const;
  QSize FirstStartSize() const;
  QMargins FrameMargins() const;
  void SetUpPages();
  void ConnectActions();
  void SetUpShortcuts();
  void RefreshTrayActivity();
  void BuildTray();
  void PageChanged(int index);
  void Reportbug();
  // The billing period lines of the interfaces with a quota, below the live
  // grid and in the tray's tool tip (which refreshes them first).
  void RefreshPeriodLines();
  void RefreshTrayToolTip();
  void RefreshGridOnly();
  bool WindowShowing() const;
  QString VariablesValue(const QString& key) const;
  void StoreWindowPlacement();

  std::unique_ptr<Ui::TMainform> ui_;
  TOptions& options_;
  TLanguage& language_;
  TVerInfo& verInfo_;
  MessageService& messages_;
  MonitorAccess& monitor_;
  HelpOpener& help_;

  NicPrefsPage* nicPrefs_ = nullptr;
  GeneralOptionsPage* generalOptions_ = nullptr;
  DatabasePage* databasePage_ = nullptr;
  StatisticsPage* statisticsPage_ = nullptr;
  ApplicationsPage* applicationsPage_ = nullptr;
  // Today's top applications for the tray tool tip, and when they were read.
  QString topApps_;
  qint64 topAppsReadMs_ = -1;
  ReportPage* reportPage_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;

  QString currentHelpTopic_;
  QString lastShortInfoTitle_, lastShortInfoText_;
  QStringList periodLines_;
  QPointer<TAboutBox> aboutBox_;
  std::function<void(TAboutBox&)> aboutRunner_;
  std::function<void()> updateCheck_;
  GraphWindows* graphs_ = nullptr;
  std::function<QList<QRect>()> workAreas_;
  QList<QScrollArea*> pageBoxes_;  // the pages put on their sheets by PutPageOnSheet
  bool closed_ = false;
  bool trayAvailable_ = true;
  QString lastTrayNotice_;
  std::array<QIcon, kTrayActivityCount> activityIcons_;
  TrayActivity trayActivity_ = TrayActivity::Idle;
};
