/*
 * Implements the desktop front end and the guarded application object. The core program drives
 * QuorvelProgram in stages: the constructor picks the message service, ShowWindows builds the main
 * window, graph windows and option services, ShowCases adds the cases page, and Started shows the
 * window. ShowWindows keeps its own ProgramParts in parts_, and the lambdas and connections it
 * sets up refer to that stored value. CloseWindows removes the update form, the main window and
 * the graph windows in that order, and the destructor calls it.
 */
#include "app/QuorvelProgram.h"

#include <QDir>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <utility>

#include "base/ErrorFile.h"
#include "base/TVerInfo.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseFigures.h"
#include "cases/CaseOptions.h"
#include "cases/NicCaseFigures.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/MonitorAccess.h"
#include "gui/common/QtCaseDesktop.h"
#include "gui/common/QtMessageService.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/dialogs/LanguageChooser.h"
#include "gui/dialogs/LanguageDialog.h"
#include "gui/dialogs/ProxyDialog.h"
#include "gui/dialogs/TAboutBox.h"
#include "gui/dialogs/TUpdateForm.h"
#include "gui/graphwindow/GraphWindows.h"
#include "gui/mainwindow/TMainform.h"
#include "gui/os/Screenshot.h"
#include "gui/pages/CasesPage.h"
#include "gui/pages/DatabasePage.h"
#include "gui/pages/GeneralOptionsPage.h"
#include "gui/pages/ReportPage.h"
#include "gui/pages/StatisticsPage.h"
#include "language/TLanguage.h"
#include "os/linux/Autostart.h"
#include "reports/ReportService.h"
#include "service/CoreProgram.h"
#include "settings/TOptions.h"
#include "traffic/TrafficMonitor.h"
#include "update/UpdateService.h"

using namespace Qt::Literals::StringLiterals;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded(
      receiver, [&] { return QApplication::notify(receiver, event); }, FatalHandler());
}

QuorvelProgram::QuorvelProgram(bool windowsSeen) : windowsSeen_(windowsSeen) {
  // Where nobody sees a window, messages go to standard error.
  if (windowsSeen_)
    messages_ = std::make_unique<QtMessageService>();
  else
    messages_ = std::make_unique<StderrMessageService>();
}

QuorvelProgram::~QuorvelProgram() { CloseWindows(); }

bool QuorvelProgram::ChooseLanguage(TOptions& options, TLanguage& language) {
  // On an unseen platform no dialog runs at all, and the caller is told that no language was
  // loaded.
  if (!windowsSeen_) return false;
  QtOpenFileChooser chooser;
  LanguageDialogHooks hooks;
  const LanguageDialogResult result =
      RunLanguageDialog(options, language, *messages_, chooser, hooks, false);
  return result.languageLoaded;
}

void QuorvelProgram::ShowWindows(const ProgramParts& parts) {
  // The parts are stored before anything is built. From here on p refers to the stored value, and
  // the lambdas below capture it by reference, so they rely on parts_ living as long as this
  // object.
  parts_.emplace(parts);
  const ProgramParts& p = *parts_;
  monitorAccess_ = std::make_unique<TrafficMonitorAccess>(p.monitor, &p.clock);
  // No help chosen (or a Windows help file): the shipped pages of the language.
  help_ = std::make_unique<DesktopHelpOpener>(p.location.ShareDir(), [&p] {
    // The option is read when the opener calls the lambda, not when the opener is built, so it
    // always sees the current help setting.
    const QString option = p.options.GetHelpFile().trimmed();
    if (option.isEmpty() || option.endsWith(u".chm"_s, Qt::CaseInsensitive))
      return HelpFolderForLocale(p.location.ShareDir(), LanguageLocale(p.language));
    return option;
  });
  mainform_ = std::make_unique<TMainform>(p.options, p.language, p.verInfo, *messages_,
                                          *monitorAccess_, *help_);
  // Only the window message service takes an owner window; the standard error service used on
  // unseen platforms skips this step.
  if (auto* qtMessages = dynamic_cast<QtMessageService*>(messages_.get()))
    qtMessages->SetOwner(mainform_.get());
  mainform_->Database()->SetDatabase(&p.db, &p.errorFile, p.location.DataDir());
  mainform_->Statistics()->SetDatabase(&p.db, &p.errorFile);
  mainform_->Statistics()->SetClock(&p.clock);
  mainform_->Reports()->SetService(&p.reports);
  mainform_->Reports()->SetOpener(help_.get());
  mainform_->Reports()->SetProgramDir(p.location.ReportsDir());
  // The update dialog appears when an update has something to say; the menu
  // item starts a check.
  if (windowsSeen_) {
    // A new dialog is created each time the update service asks for a view. updateForm_ is a
    // QPointer, so StopWindowWork and CloseWindows see null once the form has gone.
    p.updates.SetViewFactory([this]() -> UpdateView* {
      updateForm_ = new TUpdateForm(parts_->updates, parts_->language);
      return updateForm_.data();
    });
  }
  // The check is registered on every platform; UpdatesSwitchedOff later clears it by setting an
  // empty function.
  mainform_->SetUpdateCheck([&p] { p.updates.StartUpdate(false); });
  // One graph window per record, configured from its preferences.
  colorChooser_ = std::make_unique<QtColorChooser>();
  graphs_ =
      std::make_unique<GraphWindows>(p.options, p.language, *messages_, *colorChooser_, p.graphs);
  // CreateAll is given the whole record list, both here and again on every recordsChanged signal,
  // not only the records that are new.
  graphs_->CreateAll(p.monitor.Records());
  // Interfaces that appear while running get their windows too.
  connect(&p.monitor, &TrafficMonitor::recordsChanged, graphs_.get(),
          [this] { graphs_->CreateAll(parts_->monitor.Records()); });
  mainform_->SetGraphWindows(graphs_.get());

  // The general options page applies some settings at once.
  autostart_ = std::make_unique<Autostart>(
      p.verInfo.ProductName, QCoreApplication::applicationFilePath(), AutostartFolders::System());
  fileChooser_ = std::make_unique<QtOpenFileChooser>();
  if (GeneralOptionsPage* page = mainform_->GeneralOptions()) {
    GeneralOptionsServices services;
    services.priority = &p.priority;
    services.autostart = autostart_.get();
    services.fileChooser = fileChooser_.get();
    services.languageDialog.programVersion = &p.verInfo;
    // The dialog edits a copy of the update service's proxy settings, and SetProxy writes that
    // copy back every time the dialog returns.
    services.proxyDialog = [this] {
      QtProxyQuestions questions(mainform_.get(), *messages_);
      ProxySettings session = parts_->updates.Proxy();
      RunProxyDialog(parts_->options, parts_->language, questions, &session);
      parts_->updates.SetProxy(session);
    };
    // When DialupRecord finds a dial-up record, it takes the string of the currently loaded
    // language as its name; without one, nothing changes.
    services.languageDialog.renameDialupRecord = [&p] {
      if (TNic* dialup = DialupRecord(p.monitor.Records()))
        dialup->SetName(p.language.GetString(u"Strings"_s, u"dfu"_s));
    };
    page->SetServices(std::move(services));
    // The switch of the active commands counts from the next request on.
    connect(page, &GeneralOptionsPage::forbidActiveFunctionsChanged, this,
            [&p](bool checked) { p.program.ForbidActiveFunctions(checked); });
    connect(page, &GeneralOptionsPage::allowRemoteActiveFunctionsChanged, this,
            [&p](bool checked) { p.program.AllowRemoteActiveFunctions(checked); });
    // The interval signals are connected straight to the monitor's setters, with no step of this
    // class in between.
    connect(page, &GeneralOptionsPage::nicEngineIntervalChanged, &p.monitor,
            &TrafficMonitor::SetNicInterval);
    connect(page, &GeneralOptionsPage::cacheIntervalTextChanged, &p.monitor,
            &TrafficMonitor::SetCacheIntervalText);
  }
}

std::unique_ptr<CaseDesktop> QuorvelProgram::MakeCaseDesktop(const TLanguage&) {
  // The main window's tray icon is used, so ShowWindows must have run before this is called.
  return std::make_unique<QtCaseDesktop>(mainform_->TrayIcon());
}

void QuorvelProgram::ShowCases(CaseOptions& cases, CaseEvaluator& evaluator) {
  QWidget* sheet = mainform_->CasesSheet();
  // The page is created with the sheet as its parent. casesPage_ is a plain pointer that
  // CloseWindows clears after resetting the main window.
  casesPage_ = new CasesPage(cases, evaluator, parts_->options, parts_->language, *messages_,
                             parts_->monitor.Records(), sheet);
  mainform_->PutPageOnSheet(sheet, casesPage_, 4);
  // The page's captions come with the main window's translation.
  mainform_->Translate();
  casesPage_->Translate();
  casesPage_->FillInterfaces();
  // The evaluator's hooks call the page through this object, so they need casesPage_ to be set
  // whenever the evaluator calls them.
  evaluator.markCase = [this](int index, bool held) { casesPage_->MarkCase(index, held); };
  evaluator.casesChanged = [this] { casesPage_->RebuildTree(); };
  casesPage_->ShowSettings();
}

void QuorvelProgram::Started(const ProgramParts& parts) {
  mainform_->Translate();
  connect(mainform_.get(), &TMainform::closeRequested, this,
          [&program = parts.program] { program.CloseAndQuit(); });
  // On an unseen platform ShowAtStart always gets false; on a seen one, it gets whether a system
  // tray is available.
  mainform_->ShowAtStart(windowsSeen_ && QSystemTrayIcon::isSystemTrayAvailable());
}

void QuorvelProgram::Translate() {
  mainform_->Translate();
  if (casesPage_) casesPage_->Translate();
}

void QuorvelProgram::BringForward() { mainform_->ShowPage(TMainform::kLiveDataPage); }

bool QuorvelProgram::SaveAtClose() {
  // False only when no main window exists, so the caller can tell whether the window's close
  // procedure ran.
  if (!mainform_) return false;
  mainform_->CloseProcedure();
  return true;
}

void QuorvelProgram::UpdatesSwitchedOff() {
  if (!mainform_) return;
  // An empty function replaces the update check set in ShowWindows.
  mainform_->SetUpdateCheck({});
  if (GeneralOptionsPage* page = mainform_->GeneralOptions()) page->DisableAutomaticUpdates();
}

void QuorvelProgram::StopWindowWork() {
  if (mainform_ && mainform_->Statistics()) mainform_->Statistics()->Stop();
  // The update was stopped before; its dialog goes with it.
  if (updateForm_) updateForm_->deleteLater();
}

void QuorvelProgram::CloseWindows() {
  // Deleting a null QPointer does nothing, so this works whether the form never existed or has
  // already deleted itself.
  delete updateForm_.data();
  // The case page refers to the evaluation, the window to the monitor.
  mainform_.reset();
  // The page is only forgotten here, not deleted; it went with the main window on the line above.
  casesPage_ = nullptr;
  graphs_.reset();  // the windows refer to the records
}

std::optional<FatalErrorInfo::Window> QuorvelProgram::FatalErrorWindow() const {
  // Nothing is returned when no main window exists. The graph count is zero when there is no
  // GraphWindows object.
  if (!mainform_) return std::nullopt;
  const QWidget* page = mainform_->ActivePage();
  return FatalErrorInfo::Window{page != nullptr ? page->objectName() : QString(),
                                mainform_->ActivePageIndex(),
                                graphs_ ? static_cast<int>(graphs_->Count()) : 0};
}

void QuorvelProgram::SaveErrorScreenshot() {
  // Only a visible main window is captured. The file goes into the data directory, named from the
  // clock's current time.
  if (!mainform_ || !mainform_->isVisible()) return;
  const QString base =
      QDir(parts_->location.DataDir()).filePath(ErrorScreenshotName(parts_->clock.Now()));
  SaveScreenshot(mainform_.get(), base, false, 100);
}
