#include "app/QuorvelProgram.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "app/FatalErrorHandler.h"
#include "base/ErrorFile.h"
#include "base/IniFile.h"
#include "base/QuorvelError.h"
#include "base/TVerInfo.h"
#include "cases/CaseActions.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseOptions.h"
#include "cases/NicCaseFigures.h"
#include "gui/CasesPage.h"
#include "gui/ColorChooser.h"
#include "gui/DatabasePage.h"
#include "gui/GeneralOptionsPage.h"
#include "gui/GraphWindows.h"
#include "gui/HelpViewer.h"
#include "gui/LanguageChooser.h"
#include "gui/LanguageDialog.h"
#include "gui/MonitorAccess.h"
#include "gui/ProxyDialog.h"
#include "gui/QtCaseDesktop.h"
#include "gui/QtMessageService.h"
#include "gui/ReportPage.h"
#include "gui/StatisticsPage.h"
#include "gui/TAboutBox.h"
#include "gui/TMainform.h"
#include "gui/TUpdateForm.h"
#include "language/TLanguage.h"
#include "os/linux/Autostart.h"
#include "os/linux/LogindPowerService.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SignalWatcher.h"
#include "os/linux/SingleInstance.h"
#include "queryserver/QueryServer.h"
#include "queryserver/QueuedActiveFunctions.h"
#include "queryserver/RecordQuerySource.h"
#include "reports/ReportService.h"
#include "settings/ProgramVariables.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "traffic/CounterLedger.h"
#include "traffic/NetlinkInterfaceTable.h"
#include "traffic/TrafficMonitor.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateService.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// An error that ends start-up, with the message the error file gets.
class FatalStartupError : public QuorvelError {
 public:
  FatalStartupError(const QString& message, QString className)
      : QuorvelError(message), className_(std::move(className)) {}
  const QString& className() const { return className_; }

 private:
  QString className_;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded(
      receiver, [&] { return QApplication::notify(receiver, event); }, fatal_);
}

QuorvelProgram::QuorvelProgram(TApplication& app) : QObject(&app), app_(app) {
  const QString platform = QGuiApplication::platformName();
  headless_ = platform == u"offscreen"_s || platform == u"minimal"_s;
  programDir_ = QCoreApplication::applicationDirPath();
  clock_ = std::make_unique<SystemClock>();
  if (headless_)
    messages_ = std::make_unique<StderrMessageService>();
  else
    messages_ = std::make_unique<QtMessageService>();
}

QuorvelProgram::~QuorvelProgram() {
  delete updateForm_.data();
  updates_.reset();
  // The server reads the records; the window refers to the monitor, the
  // monitor to the database; the case page to the evaluation.
  queryServer_.reset();
  if (caseEvaluator_) caseEvaluator_->Stop();
  mainform_.reset();
  graphs_.reset();  // the windows refer to the records
  caseEvaluator_.reset();
  monitorAccess_.reset();
  monitor_.reset();
}

bool QuorvelProgram::LoadLanguage() {
  QString reason;
  const auto tryLoad = [this, &reason](const QString& name) {
    try {
      return language_->Load(name, &reason);
    } catch (const std::exception& e) {
      reason = MessageOf(e);
      return false;
    }
  };
  if (tryLoad(options_->GetLanguageFileName())) return true;
  messages_->Show(u"Couldn't load the language-file, please specify a new one!\n"_s + reason,
                  language_->ErrorTitle(), MessageIcon::Error);
  if (!headless_) {
    QtOpenFileChooser chooser;
    LanguageDialogHooks hooks;
    const LanguageDialogResult result =
        RunLanguageDialog(*options_, *language_, *messages_, chooser, hooks, false);
    if (result.languageLoaded) return true;
  }
  // Without any language the program could show no text at all: fall back to
  // the shipped files.
  for (const QString& name : {u"deutsch.lan"_s, u"english.lan"_s}) {
    if (tryLoad(name)) {
      options_->SetLanguageFileName(name);
      return true;
    }
  }
  return false;
}

QString QuorvelProgram::StillRunningText() const {
  // Said in the user's language: the running instance's options name it. They
  // are only read here; that instance owns them.
  const QString fallback = u"Quorvel is still running!"_s;
  try {
    const TOptions options(ProgramLocation::FromApplication());
    const QString name = IniReadString(options.GetGeneralSection(), u"languagefilename"_s,
                                       u"deutsch.lan"_s, options.OptionsFilePath());
    TLanguage language(programDir_);
    if (!language.Load(name)) return fallback;
    const QString text = language.GetString(u"Strings"_s, u"StillRunning"_s);
    return text.isEmpty() ? fallback : text;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool QuorvelProgram::Start(int& exitCode) {
  exitCode = 0;
  // One instance per user: a second start brings the first one's window forward.
  instance_ = std::make_unique<SingleInstance>();
  if (!instance_->TryAcquire() && instance_->LastFailure() == SingleInstance::Failure::Held) {
    instance_->NotifyRunningInstance();
    messages_->Show(StillRunningText(), QString(), MessageIcon::Information);
    return false;
  }

  // A termination request during start-up is answered once the program runs,
  // with the whole close procedure.
  InstallSignalHandlers();

  // Without the installation's names nothing can be found or stored safely.
  const QString variablesFile = QDir(programDir_).filePath(u"variables.conf"_s);
  if (const QStringList missing = MissingProgramVariables(variablesFile); !missing.isEmpty()) {
    messages_->Show(MissingVariablesMessage(variablesFile, missing), u"Quorvel"_s,
                    MessageIcon::Error);
    exitCode = 1;
    return false;
  }

  options_ = std::make_unique<TOptions>(ProgramLocation::FromApplication());
  if (QString reason; !options_->Load(&reason)) {
    messages_->Show(
        u"Options->Load() failt in: MainUnit->TMainform::TMainform (24) - Errormessage: "_s +
            reason,
        QString(), MessageIcon::Error);
  }
  errorFile_ = std::make_unique<ErrorFile>(programDir_, options_->GetErrorFileName(), *clock_);

  language_ = std::make_unique<TLanguage>(programDir_);
  if (!LoadLanguage()) {
    messages_->Show(u"No language file could be loaded from "_s + programDir_ +
                        u"; Quorvel cannot show its texts and ends."_s,
                    u"Error"_s, MessageIcon::Error);
    exitCode = 1;
    return false;
  }
  const QString errorTitle = language_->ErrorTitle();
  // The database, the snapshots and the error file live beside the program.
  if (!QFileInfo(programDir_).isWritable()) {
    messages_->Show(language_->GetString(u"Errors"_s, u"StartDirReadOnly"_s)
                        .replace(u"%dir%"_s, programDir_, Qt::CaseInsensitive),
                    errorTitle, MessageIcon::Error);
    exitCode = 1;
    return false;
  }

  for (const QString& argument : QCoreApplication::arguments().mid(1)) {
    if (argument.toLower() == u"-n"_s) {
      options_->Model().general.doubleTraffic = true;
      options_->SetBewareOfTrafficDouble(true);
    }
  }

  priority_ = std::make_unique<LinuxProcessPriority>();
  priority_->SetProcessPriority(options_->Model().general.basePrio);

  verInfo_ = std::make_unique<TVerInfo>();
  verInfo_->ReadVersionInfo();
  errorFile_->SetVersion({verInfo_->FileVersion, verInfo_->ProductVersion, verInfo_->Comments,
                          verInfo_->MainWindowTitle()});
  if (CompareVersions(verInfo_->Version, language_->Verinfo().DownwardVersion) == 2)
    messages_->Show(language_->GetString(u"Errors"_s, u"Error42"_s), errorTitle,
                    MessageIcon::Error);

  app_.SetFatalErrorHandler(
      [this](QObject* sender, const QString& message, const QString& className) {
        AppException(sender, message, className);
      });

  try {
    db_ = std::make_unique<Connection>(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s +
                                       options_->GetDatabaseFile() +
                                       u";Persist Security Info=False"_s);
    nicTable_ = std::make_unique<NetlinkInterfaceTable>();
    dunTable_ = std::make_unique<NetlinkInterfaceTable>();
    if (!nicTable_->IsOpen() || !dunTable_->IsOpen()) {
      throw FatalStartupError(u"Error while trying to open the interface table (netlink: "_s +
                                  nicTable_->ErrorText() + dunTable_->ErrorText() +
                                  u") in MainUnit->TMainform::TMainform(127)"_s,
                              u"Exception"_s);
    }
    MonitorContext context;
    context.options = options_.get();
    context.language = language_.get();
    context.messages = messages_.get();
    context.errorFile = errorFile_.get();
    context.clock = clock_.get();
    context.nicTable = nicTable_.get();
    context.dunTable = dunTable_.get();
    context.db = db_.get();
    context.programDir = programDir_;
    context.bootId = ReadBootId();
    monitor_ = std::make_unique<TrafficMonitor>(context);
    connect(monitor_.get(), &TrafficMonitor::fatalError, this,
            [this](const QString& message, const QString& className) {
              AppException(monitor_.get(), message, className);
            });
    monitor_->Start();
  } catch (const DatabaseUnusable& e) {
    // Said plainly: the file is left alone and nothing was counted.
    errorFile_->WriteExceptionToErrorFile(e.message(), u"DatabaseUnusable"_s);
    const bool foreign = e.reason() == DatabaseUnusable::Reason::Foreign;
    messages_->Show(language_
                        ->GetString(u"Errors"_s,
                                    foreign ? u"StartDatabaseForeign"_s : u"StartDatabaseDamaged"_s)
                        .replace(u"%database%"_s, e.path(), Qt::CaseInsensitive)
                        .replace(u"%reason%"_s, e.detail(), Qt::CaseInsensitive),
                    errorTitle, MessageIcon::Error);
    exitCode = 1;
    return false;
  } catch (const FatalStartupError& e) {
    AppException(&app_, e.message(), e.className());
    exitCode = 1;
    return false;
  } catch (const std::exception& e) {
    AppException(&app_, QString::fromLocal8Bit(e.what()), u"Exception"_s);
    exitCode = 1;
    return false;
  }

  monitorAccess_ = std::make_unique<TrafficMonitorAccess>(*monitor_);
  // Reports: from the report page, the monthly timer and the query server.
  reports_ = std::make_unique<ReportService>(ReportService::Sources{
      db_.get(), options_.get(), language_.get(), &monitor_->Records(), clock_.get(), programDir_});
  reports_->StartAutoReportTimer();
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
  StartUpdates();
  StartQueryServer();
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
  StartCases();
  connect(mainform_.get(), &TMainform::closeRequested, this, [this] {
    Close();
    app_.quit();
  });
  connect(instance_.get(), &SingleInstance::activationRequested, this,
          [this] { mainform_->ShowPage(TMainform::kLiveDataPage); });
  connect(&app_, &QCoreApplication::aboutToQuit, this, [this] { Close(); });
  mainform_->ShowAtStart(!headless_ && QSystemTrayIcon::isSystemTrayAvailable());
  return true;
}

void QuorvelProgram::StartQueryServer() {
  querySource_ = std::make_unique<RecordQuerySource>(monitor_->Records(), *db_, *clock_);
  // Interfaces that appear while running are answered for from then on.
  connect(monitor_.get(), &TrafficMonitor::recordsChanged, this, [this] {
    if (querySource_) querySource_->RefreshNames();
  });
  querySource_->SetVersions(verInfo_->FileVersion, monitor_->DbVersion());
  querySource_->SetLanguage(language_->Verinfo().Str_Version,
                            language_->Verinfo().Str_DownwardVersion,
                            options_->GetLanguageFileName());
  // The report and the update check are started on this thread.
  QueuedActiveFunctions::Starts starts;
  starts.report = [this] {
    if (reports_) reports_->StartReport();
  };
  starts.update = [this] {
    if (updates_) updates_->StartUpdate(true);
  };
  activeFunctions_ = std::make_unique<QueuedActiveFunctions>(*this, std::move(starts));
  queryServer_ = std::make_unique<QueryServer>(*querySource_, activeFunctions_.get());

  TOptionsHooks hooks = options_->Hooks();
  hooks.switchServer = [this](const Settings::TcpServer& server, bool active, QString* error) {
    return queryServer_->Switch(server, active, error);
  };
  hooks.showError = [this](const QString& text, const QString& caption) {
    messages_->Show(text, caption, MessageIcon::Error);
  };
  options_->SetHooks(std::move(hooks));
  // Loading read the server's settings before the records existed; it
  // listens from here on.
  if (options_->Model().tcpServer.active) options_->ApplyTcpServer(true);
}

void QuorvelProgram::StartCases() {
  caseOptions_ = std::make_unique<CaseOptions>(*options_, errorFile_.get());
  // Without graph windows no average is known.
  if (graphs_)
    averages_ = std::make_unique<GraphAverageSource>(*graphs_);
  else
    averages_ = std::make_unique<NoAverages>();
  caseFigures_ =
      std::make_unique<NicCaseFigures>(monitor_->Records(), *averages_, errorFile_.get());
  power_ = std::make_unique<LogindPowerService>();
  caseDesktop_ = std::make_unique<QtCaseDesktop>(mainform_->TrayIcon());
  CaseActions::Services actions;
  actions.power = power_.get();
  actions.desktop = caseDesktop_.get();
  actions.messages = messages_.get();
  actions.errorFile = errorFile_.get();
  actions.clock = clock_.get();
  actions.language = language_.get();
  caseActions_ = std::make_unique<CaseActions>(actions);
  CaseEvaluator::Services evaluation;
  evaluation.executor = caseActions_.get();
  evaluation.figures = caseFigures_.get();
  evaluation.clock = clock_.get();
  evaluation.messages = messages_.get();
  evaluation.language = language_.get();
  caseEvaluator_ = std::make_unique<CaseEvaluator>(*caseOptions_, evaluation);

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
  if (!caseOptions_->LoadCases()) {
    errorFile_->WriteExceptionToErrorFile(
        u"Error in Actions_Class->TActions::TActions (28) - Failed to execute Load()!"_s,
        u"CaseError"_s);
  }
  casesPage_->ShowSettings();
}

void QuorvelProgram::StartUpdates() {
  installerLauncher_ = std::make_unique<ProcessInstallerLauncher>();
  UpdateService::Services services;
  services.options = options_.get();
  services.language = language_.get();
  services.errorFile = errorFile_.get();
  services.clock = clock_.get();
  services.launcher = installerLauncher_.get();
  services.programDir = programDir_;
  services.executablePath = QCoreApplication::applicationFilePath();
  services.ownVersion = verInfo_->Version;
  // The installer waits until the close procedure has saved everything and
  // given up the single-instance lock.
  services.closeProgram = [this] {
    Close();
    app_.quit();
  };
  services.switchedOff = [this] {
    if (!mainform_) return;
    mainform_->SetUpdateCheck({});
    if (GeneralOptionsPage* page = mainform_->GeneralOptions()) page->DisableAutomaticUpdates();
  };
  updates_ = std::make_unique<UpdateService>(std::move(services));
  if (!headless_) {
    updates_->SetViewFactory([this]() -> UpdateView* {
      updateForm_ = new TUpdateForm(*updates_, *language_);
      return updateForm_.data();
    });
  }
  // The day check also starts the automatic check every 30 days.
  connect(&monitor_->CheckDateTimer(), &QTimer::timeout, updates_.get(),
          &UpdateService::AutomaticCheck);
  mainform_->SetUpdateCheck([this] { updates_->StartUpdate(false); });
  if (GeneralOptionsPage* page = mainform_->GeneralOptions()) {
    GeneralOptionsServices services = page->Services();
    services.proxyDialog = [this] {
      QtProxyQuestions questions(mainform_.get(), *messages_);
      ProxySettings session = updates_->Proxy();
      RunProxyDialog(*options_, *language_, questions, &session);
      updates_->SetProxy(session);
    };
    page->SetServices(std::move(services));
  }
}

void QuorvelProgram::InstallSignalHandlers() {
  auto* watcher = new SignalWatcher(this);  // SIGTERM, SIGINT, SIGHUP
  connect(watcher, &SignalWatcher::signalReceived, this, [this] {
    Close();
    app_.quit();
  });
}

void QuorvelProgram::StopWorkerThreads() {
  // A running report finishes the file it is writing; nothing is killed.
  if (reports_) reports_->Stop();
  if (mainform_ && mainform_->Statistics()) mainform_->Statistics()->Stop();
}

void QuorvelProgram::Close() {
  if (closed_ || inFatalError_) return;
  closed_ = true;
  // A running update is stopped first; its dialog goes with it.
  if (updates_) updates_->Stop();
  if (updateForm_) updateForm_->deleteLater();
  // No client reads a record while it is saved and freed.
  if (queryServer_) queryServer_->Stop();
  if (caseEvaluator_) caseEvaluator_->Stop();
  StopWorkerThreads();
  if (mainform_) {
    mainform_->CloseProcedure();
    if (caseOptions_ && !caseOptions_->SaveCases()) {
      messages_->Show(
          language_->text(u"TMainform"_s, u"StrOptionsNotSaved"_s)
              .replace(u"%configfile%"_s, options_->OptionsFilePath(), Qt::CaseInsensitive),
          language_->ErrorTitle(), MessageIcon::Error);
    }
  } else if (monitor_) {
    monitor_->SaveAtClose();
    options_->SaveWindow();
  }
  if (db_) db_->Close();
  if (instance_) instance_->Release();
}

void QuorvelProgram::AppException(QObject* sender, const QString& message,
                                  const QString& className) {
  if (inFatalError_) return;
  inFatalError_ = true;
  if (queryServer_) queryServer_->Stop();
  if (caseEvaluator_) caseEvaluator_->Stop();
  StopWorkerThreads();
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
