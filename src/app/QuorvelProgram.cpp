#include "app/QuorvelProgram.h"

#include <QCheckBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/FatalErrorHandler.h"
#include "base/ErrorFile.h"
#include "base/TVerInfo.h"
#include "cases/CaseActions.h"
#include "cases/CaseEvaluator.h"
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
#include "gui/pages/CasesPage.h"
#include "gui/pages/DatabasePage.h"
#include "gui/pages/GeneralOptionsPage.h"
#include "gui/pages/ReportPage.h"
#include "gui/pages/StatisticsPage.h"
#include "language/TLanguage.h"
#include "os/linux/Autostart.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SingleInstance.h"
#include "queryserver/QueryServer.h"
#include "queryserver/RecordQuerySource.h"
#include "reports/ReportService.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "traffic/TrafficMonitor.h"
#include "update/UpdateService.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Qt's offscreen platform (tests, or a run asked for it): no window is seen,
// so messages go to standard error.
bool OnInvisiblePlatform() {
  const QString platform = QGuiApplication::platformName();
  return platform == u"offscreen"_s || platform == u"minimal"_s;
}

std::unique_ptr<MessageService> DesktopMessages() {
  if (OnInvisiblePlatform()) return std::make_unique<StderrMessageService>();
  return std::make_unique<QtMessageService>();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded(
      receiver, [&] { return QApplication::notify(receiver, event); }, FatalHandler());
}

QuorvelProgram::QuorvelProgram(TApplication& app)
    : CoreProgram(app, app, DesktopMessages()), guiApp_(app), headless_(OnInvisiblePlatform()) {}

QuorvelProgram::~QuorvelProgram() {
  delete updateForm_.data();
  updates_.reset();
  // The server reads the records; the window refers to the monitor, the
  // monitor to the database; the case page to the evaluation.
  queryServer_.reset();
  if (caseEvaluator_) caseEvaluator_->Stop();
  mainform_.reset();
  graphs_.reset();  // the windows refer to the records
}

bool QuorvelProgram::ChooseLanguage() {
  if (headless_) return false;
  QtOpenFileChooser chooser;
  LanguageDialogHooks hooks;
  const LanguageDialogResult result =
      RunLanguageDialog(*options_, *language_, *messages_, chooser, hooks, false);
  return result.languageLoaded;
}

void QuorvelProgram::StartWindows() {
  monitorAccess_ = std::make_unique<TrafficMonitorAccess>(*monitor_);
  // No help chosen (or a Windows help file): the shipped pages of the language.
  help_ = std::make_unique<DesktopHelpOpener>(programDir_, [this] {
    const QString option = options_->GetHelpFile().trimmed();
    if (option.isEmpty() || option.endsWith(u".chm"_s, Qt::CaseInsensitive))
      return HelpFolderForLocale(programDir_, LanguageLocale(*language_));
    return option;
  });
  mainform_ = std::make_unique<TMainform>(*options_, *language_, *verInfo_, *messages_,
                                          *monitorAccess_, *help_);
  if (auto* qtMessages = dynamic_cast<QtMessageService*>(messages_.get()))
    qtMessages->SetOwner(mainform_.get());
  mainform_->Database()->SetDatabase(db_.get(), errorFile_.get(), programDir_);
  mainform_->Statistics()->SetDatabase(db_.get(), errorFile_.get());
  mainform_->Statistics()->SetClock(clock_.get());
  mainform_->Reports()->SetService(reports_.get());
  mainform_->Reports()->SetOpener(help_.get());
  mainform_->Reports()->SetProgramDir(programDir_);
  // The update dialog appears when an update has something to say; the menu
  // item starts a check.
  if (!headless_) {
    updates_->SetViewFactory([this]() -> UpdateView* {
      updateForm_ = new TUpdateForm(*updates_, *language_);
      return updateForm_.data();
    });
  }
  mainform_->SetUpdateCheck([this] { updates_->StartUpdate(false); });
  // One graph window per record, configured from its preferences.
  colorChooser_ = std::make_unique<QtColorChooser>();
  graphs_ = std::make_unique<GraphWindows>(*options_, *language_, *messages_, *colorChooser_);
  graphs_->CreateAll(monitor_->Records());
  // Interfaces that appear while running get their windows too.
  connect(monitor_.get(), &TrafficMonitor::recordsChanged, graphs_.get(),
          [this] { graphs_->CreateAll(monitor_->Records()); });
  mainform_->SetGraphWindows(graphs_.get());

  // The general options page applies some settings at once.
  autostart_ = std::make_unique<Autostart>(
      verInfo_->ProductName, QCoreApplication::applicationFilePath(), AutostartFolders::System());
  fileChooser_ = std::make_unique<QtOpenFileChooser>();
  if (GeneralOptionsPage* page = mainform_->GeneralOptions()) {
    GeneralOptionsServices services;
    services.priority = priority_.get();
    services.autostart = autostart_.get();
    services.fileChooser = fileChooser_.get();
    services.languageDialog.programVersion = verInfo_.get();
    services.proxyDialog = [this] {
      QtProxyQuestions questions(mainform_.get(), *messages_);
      ProxySettings session = updates_->Proxy();
      RunProxyDialog(*options_, *language_, questions, &session);
      updates_->SetProxy(session);
    };
    services.languageDialog.renameDialupRecord = [this] {
      if (TNic* dialup = DialupRecord(monitor_->Records()))
        dialup->SetName(language_->GetString(u"Strings"_s, u"dfu"_s));
    };
    page->SetServices(std::move(services));
    // The switch of the active commands counts from the next request on.
    if (auto* forbid = page->findChild<QCheckBox*>(u"ForbidActiveFunctions_CheckBox"_s)) {
      connect(forbid, &QCheckBox::toggled, this, [this](bool checked) {
        if (queryServer_) queryServer_->SetForbidActiveFunctions(checked);
      });
    }
    connect(page, &GeneralOptionsPage::nicEngineIntervalChanged, monitor_.get(),
            &TrafficMonitor::SetNicInterval);
    connect(page, &GeneralOptionsPage::cacheIntervalTextChanged, monitor_.get(),
            &TrafficMonitor::SetCacheIntervalText);
  }
}

std::unique_ptr<AverageSource> QuorvelProgram::MakeAverages() {
  // Cases read the averages of the graph windows.
  if (graphs_) return std::make_unique<GraphAverageSource>(*graphs_);
  return CoreProgram::MakeAverages();
}

std::unique_ptr<CaseDesktop> QuorvelProgram::MakeCaseDesktop() {
  return std::make_unique<QtCaseDesktop>(mainform_->TrayIcon());
}

void QuorvelProgram::CasesCreated() {
  auto* sheet = mainform_->findChild<QWidget*>(u"TabSheet7"_s);
  casesPage_ = new CasesPage(*caseOptions_, *caseEvaluator_, *options_, *language_, *messages_,
                             monitor_->Records(), sheet);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(casesPage_);
  // The page's captions come with the main window's translation.
  mainform_->Translate();
  casesPage_->Translate();
  casesPage_->FillInterfaces();
  caseEvaluator_->markCase = [this](int index, bool held) { casesPage_->MarkCase(index, held); };
  caseEvaluator_->casesChanged = [this] { casesPage_->RebuildTree(); };
}

void QuorvelProgram::CasesLoaded() { casesPage_->ShowSettings(); }

void QuorvelProgram::Started() {
  // Every later language change brings the windows into the new language too.
  language_->SetWindowTranslation([this](TLanguage&) {
    mainform_->Translate();
    if (casesPage_) casesPage_->Translate();
    if (querySource_) {
      querySource_->RefreshNames();
      querySource_->SetLanguage(language_->Verinfo().Str_Version,
                                language_->Verinfo().Str_DownwardVersion,
                                options_->GetLanguageFileName());
    }
  });
  mainform_->Translate();
  connect(mainform_.get(), &TMainform::closeRequested, this, [this] {
    Close();
    guiApp_.quit();
  });
  connect(instance_.get(), &SingleInstance::activationRequested, this,
          [this] { mainform_->ShowPage(TMainform::kLiveDataPage); });
  mainform_->ShowAtStart(!headless_ && QSystemTrayIcon::isSystemTrayAvailable());
}

void QuorvelProgram::SaveAll() {
  if (!mainform_) {
    CoreProgram::SaveAll();
    return;
  }
  mainform_->CloseProcedure();
  if (caseOptions_ && !caseOptions_->SaveCases()) {
    messages_->Show(
        language_->text(u"TMainform"_s, u"StrOptionsNotSaved"_s)
            .replace(u"%configfile%"_s, options_->OptionsFilePath(), Qt::CaseInsensitive),
        language_->ErrorTitle(), MessageIcon::Error);
  }
}

void QuorvelProgram::UpdatesSwitchedOff() {
  if (!mainform_) return;
  mainform_->SetUpdateCheck({});
  if (GeneralOptionsPage* page = mainform_->GeneralOptions()) page->DisableAutomaticUpdates();
}

void QuorvelProgram::StopWorkerThreads() {
  CoreProgram::StopWorkerThreads();
  if (mainform_ && mainform_->Statistics()) mainform_->Statistics()->Stop();
  // The update was stopped before; its dialog goes with it.
  if (updateForm_) updateForm_->deleteLater();
}

void QuorvelProgram::AppException(QObject* sender, const QString& message,
                                  const QString& className) {
  if (inFatalError_) return;
  inFatalError_ = true;
  StopBackgroundWork();
  ErrorFile fallback(programDir_, u"error.txt"_s, *clock_);
  FatalErrorHandler::Parts parts;
  parts.errorFile = errorFile_ ? errorFile_.get() : &fallback;
  parts.messages = messages_.get();
  parts.clock = clock_.get();
  parts.options = options_.get();
  parts.language = language_.get();
  parts.verInfo = verInfo_.get();
  parts.monitor = monitor_.get();
  parts.mainform = mainform_.get();
  parts.graphWindows = graphs_ ? static_cast<int>(graphs_->Count()) : 0;
  parts.programDir = programDir_;
  parts.closeDatabase = [this] {
    if (db_) db_->Close();
  };
  parts.saveCases = [this] {
    if (caseOptions_) caseOptions_->SaveCases();
  };
  parts.endProgram = [this] {
    if (instance_) instance_->Release();
    QCoreApplication::exit(1);
  };
  FatalErrorHandler handler(std::move(parts));
  handler.AppException(sender, message, className);
}
