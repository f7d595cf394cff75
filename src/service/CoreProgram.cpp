#include "service/CoreProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/DateTime.h"
#include "base/ErrorFile.h"
#include "base/IniFile.h"
#include "base/QuorvelError.h"
#include "base/TVerInfo.h"
#include "cases/CaseActions.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseOptions.h"
#include "cases/NicCaseFigures.h"
#include "language/TLanguage.h"
#include "os/linux/LogindPowerService.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SignalWatcher.h"
#include "os/linux/SingleInstance.h"
#include "queryserver/QueryServer.h"
#include "queryserver/QueuedActiveFunctions.h"
#include "queryserver/RecordQuerySource.h"
#include "reports/ReportService.h"
#include "service/ConsoleServices.h"
#include "service/ProgramClock.h"
#include "settings/ProgramVariables.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "traffic/CounterLedger.h"
#include "traffic/FatalErrorBlock.h"
#include "traffic/GraphModels.h"
#include "traffic/NetlinkInterfaceTable.h"
#include "traffic/TDunEngine.h"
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

CoreProgram::CoreProgram(QCoreApplication& app, EventGuard& guard,
                         std::unique_ptr<MessageService> messages)
    : QObject(&app), app_(app), guard_(guard), messages_(std::move(messages)) {
  programDir_ = QCoreApplication::applicationDirPath();
  clock_ = std::make_unique<ProgramClock>();
}

CoreProgram::~CoreProgram() {
  updates_.reset();
  reports_.reset();
  // The server reads the records; the evaluation reads the records and the
  // graph models; the monitor refers to the database.
  queryServer_.reset();
  if (caseEvaluator_) caseEvaluator_->Stop();
  caseEvaluator_.reset();
  monitor_.reset();
}

bool CoreProgram::LoadLanguage() {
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
  if (ChooseLanguage()) return true;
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

bool CoreProgram::Start(int& exitCode) {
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
  if (auto* console = dynamic_cast<ConsoleMessageService*>(messages_.get()))
    console->SetErrorFile(errorFile_.get());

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

  guard_.SetFatalErrorHandler(
      [this](QObject* sender, const QString& message, const QString& className) {
        AppException(sender, message, className);
      });

  try {
    db_ = std::make_unique<Connection>(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s +
                                       options_->GetDatabaseFile() +
                                       u";Persist Security Info=False"_s);
    nicTable_ = std::make_unique<NetlinkInterfaceTable>();
    // The dial-up poller only looks at PPP links: without one it asks the
    // kernel for no counters.
    dunTable_ = std::make_unique<NetlinkInterfaceTable>(TDunEngine::kPppType);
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

  StartReportsAndUpdates();
  StartWindows();
  StartQueryServer();
  StartCases();
  connect(&app_, &QCoreApplication::aboutToQuit, this, [this] { Close(); });
  Started();
  return true;
}

void CoreProgram::StartWindows() {
  // The charts nobody draws: the cases' graph averages come from them.
  graphModels_ = std::make_unique<GraphModels>();
  graphModels_->Follow(monitor_->Records());
  connect(monitor_.get(), &TrafficMonitor::polled, this, [this](TrafficMonitor::RefreshMode mode) {
    GraphFeedOptions o;
    o.utilizationGraphs = options_->Model().general.utilizationGraphs;
    o.cutPeaks = options_->Model().general.cutPeaks;
    o.base = options_->GetConversionBase();
    graphModels_->FeedAfterPoll(monitor_->Records(), mode, monitor_->NicEngine().isActive(), o);
  });
}

void CoreProgram::Started() {
  // Said once, so that whoever started it from a terminal knows it runs.
  ServiceBannerFacts facts;
  for (const auto& nic : monitor_->Records())
    if (nic && (nic->Prefs().ShowLivedata || nic->Prefs().ShowGraphform))
      facts.interfaces << nic->GetName();
  facts.database = options_->GetDatabaseFile();
  facts.options = options_->OptionsFilePath();
  facts.errorFile = errorFile_->Path();
  std::fputs(qUtf8Printable(ServiceBanner(facts, *language_)), stderr);
  std::fflush(stderr);
}

QString CoreProgram::StillRunningText() const {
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

void CoreProgram::StartReportsAndUpdates() {
  reports_ = std::make_unique<ReportService>(ReportService::Sources{
      db_.get(), options_.get(), language_.get(), &monitor_->Records(), clock_.get(), programDir_});
  reports_->StartAutoReportTimer();

  installerLauncher_ = std::make_unique<ProcessInstallerLauncher>();
  UpdateService::Services services;
  services.options = options_.get();
  services.language = language_.get();
  services.errorFile = errorFile_.get();
  services.clock = clock_.get();
  services.launcher = installerLauncher_.get();
  services.programDir = programDir_;
  // The desktop program is what gets backed up, whichever of the two runs.
  services.executablePath = QDir(programDir_).filePath(u"quorvel"_s);
  services.ownVersion = verInfo_->Version;
  // The installer waits until the close procedure has saved everything and
  // given up the single-instance lock.
  services.closeProgram = [this] {
    Close();
    app_.quit();
  };
  services.switchedOff = [this] { UpdatesSwitchedOff(); };
  updates_ = std::make_unique<UpdateService>(std::move(services));
  // The day check also starts the automatic check every 30 days.
  connect(&monitor_->CheckDateTimer(), &QTimer::timeout, updates_.get(),
          &UpdateService::AutomaticCheck);
}

void CoreProgram::StopBackgroundWork() {
  // A running update is stopped first.
  if (updates_) updates_->Stop();
  // No client reads a record while it is saved and freed.
  if (queryServer_) queryServer_->Stop();
  if (caseEvaluator_) caseEvaluator_->Stop();
  StopWorkerThreads();
}

void CoreProgram::StopWorkerThreads() {
  // A running report finishes the file it is writing; nothing is killed.
  if (reports_) reports_->Stop();
}

void CoreProgram::StartQueryServer() {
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

std::unique_ptr<AverageSource> CoreProgram::MakeAverages() {
  if (graphModels_) return std::make_unique<GraphAverageSource>(*graphModels_);
  return std::make_unique<NoAverages>();
}

std::unique_ptr<CaseDesktop> CoreProgram::MakeCaseDesktop() {
  return std::make_unique<ConsoleCaseDesktop>(*messages_, language_.get());
}

void CoreProgram::StartCases() {
  caseOptions_ = std::make_unique<CaseOptions>(*options_, errorFile_.get());
  averages_ = MakeAverages();
  caseFigures_ =
      std::make_unique<NicCaseFigures>(monitor_->Records(), *averages_, errorFile_.get());
  power_ = std::make_unique<LogindPowerService>();
  caseDesktop_ = MakeCaseDesktop();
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
  CasesCreated();
  if (!caseOptions_->LoadCases()) {
    errorFile_->WriteExceptionToErrorFile(
        u"Error in Actions_Class->TActions::TActions (28) - Failed to execute Load()!"_s,
        u"CaseError"_s);
  }
  CasesLoaded();
}

void CoreProgram::InstallSignalHandlers() {
  auto* watcher = new SignalWatcher(this);  // SIGTERM, SIGINT, SIGHUP
  connect(watcher, &SignalWatcher::signalReceived, this, [this] {
    Close();
    app_.quit();
  });
}

void CoreProgram::SaveAll() {
  if (!monitor_) return;
  monitor_->StopTimers();
  try {
    monitor_->SaveAtClose();
  } catch (const std::exception& e) {
    messages_->Show(QString::fromLocal8Bit(e.what()), language_->ErrorTitle(), MessageIcon::Error);
  }
  if (caseOptions_ && !caseOptions_->SaveCases()) {
    messages_->Show(
        language_->text(u"TMainform"_s, u"StrOptionsNotSaved"_s)
            .replace(u"%configfile%"_s, options_->OptionsFilePath(), Qt::CaseInsensitive),
        language_->ErrorTitle(), MessageIcon::Error);
  }
}

void CoreProgram::Close() {
  if (closed_ || inFatalError_) return;
  closed_ = true;
  StopBackgroundWork();
  SaveAll();
  if (db_) db_->Close();
  if (instance_) instance_->Release();
}

void CoreProgram::AppException(QObject* sender, const QString& message, const QString& className) {
  if (inFatalError_) return;
  inFatalError_ = true;
  StopBackgroundWork();
  if (monitor_) monitor_->StopTimers();
  ErrorFile fallback(programDir_, u"error.txt"_s, *clock_);
  ErrorFile& errorFile = errorFile_ ? *errorFile_ : fallback;

  FatalErrorInfo info;
  if (verInfo_) {
    info.version = ErrorFileVersion{verInfo_->FileVersion, verInfo_->ProductVersion,
                                    verInfo_->Comments, verInfo_->MainWindowTitle()};
  }
  info.dbVersion = errorFile.DbVersion();
  if (language_ && !language_->GetFileName().isEmpty()) {
    const TLanguage_Verinfo lv = language_->Verinfo();
    info.languageVersion = std::make_pair(lv.Str_Version, lv.Str_DownwardVersion);
  }
  info.message = message;
  info.className = className;
  info.senderClassName = sender != nullptr ? QString::fromLatin1(sender->metaObject()->className())
                                           : u"TCoreApplication"_s;
  QStringList lines = errorFile.EntryHeader();
  lines << FatalErrorHead(info);
  if (monitor_) lines << FatalErrorRecords(info, monitor_->Records());
  errorFile.AppendLines(lines);
  // Without a window there is nothing to wait for: what is counted is stored
  // at once (the snapshot stays when anything could not be stored).
  if (monitor_) monitor_->SaveAfterFatalError();
  if (db_) db_->Close();

  QString error8 = u"A fatal error occurred; the details are in %errorfile%."_s;
  if (language_ && !language_->GetFileName().isEmpty())
    error8 = language_->GetString(u"Errors"_s, u"Error8"_s);
  error8.replace(u"%errorfile%"_s, options_ ? options_->GetErrorFileName() : u"error.txt"_s,
                 Qt::CaseInsensitive);
  messages_->Show(FatalErrorMessage(error8, info), QString(), MessageIcon::Error);
  if (caseOptions_) caseOptions_->SaveCases();
  if (instance_) instance_->Release();
  QCoreApplication::exit(1);
}

int RunWithoutWindows(int argc, char** argv) {
  TCoreApplication app(argc, argv);
  TCoreApplication::setApplicationName(u"quorvel"_s);
  CoreProgram program(app, app, std::make_unique<ConsoleMessageService>());
  int exitCode = 0;
  if (!program.Start(exitCode)) return exitCode;
  return TCoreApplication::exec();
}
