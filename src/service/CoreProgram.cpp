#include "service/CoreProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <exception>
#include <utility>

#include "base/DateTime.h"
#include "base/ErrorFile.h"
#include "base/IniFile.h"
#include "base/QuorvelError.h"
#include "base/TVerInfo.h"
#include "cases/CaseActions.h"
#include "cases/CaseEvaluator.h"
#include "cases/CaseFigures.h"
#include "cases/CaseOptions.h"
#include "cases/NicCaseFigures.h"
#include "httpserver/HttpListener.h"
#include "httpserver/PollStatistics.h"
#include "httpserver/RecordHttpSource.h"
#include "language/TLanguage.h"
#include "os/linux/LogindInhibitor.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SignalWatcher.h"
#include "os/linux/SingleInstance.h"
#include "queryserver/QueryServer.h"
#include "queryserver/QueuedActiveFunctions.h"
#include "queryserver/RecordQuerySource.h"
#include "reports/ReportService.h"
#include "service/ProgramFrontEnd.h"
#include "service/ServiceStatus.h"
#include "settings/DefaultLanguage.h"
#include "settings/OptionsFileCheck.h"
#include "settings/ProgramVariables.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "traffic/CounterLedger.h"
#include "traffic/FatalErrorBlock.h"
#include "traffic/GraphModels.h"
#include "traffic/InterfaceTable.h"
#include "traffic/QuotaWatch.h"
#include "traffic/TrafficMonitor.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateService.h"

namespace {
// How long a quota notice stays on the desktop.
constexpr int kQuotaNoticeSeconds = 30;
}  // namespace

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

namespace {
// The program that stores what it counted when the display connection breaks,
// the thread its database belongs to, and the message handler before ours.
CoreProgram* g_storeAtExit = nullptr;
QThread* g_storeAtExitThread = nullptr;
QtMessageHandler g_previousHandler = nullptr;
}  // namespace

CoreProgram::CoreProgram(QCoreApplication& app, EventGuard& guard, ProgramFrontEnd& frontEnd,
                         ProgramPlatform platform)
    : QObject(&app),
      app_(app),
      guard_(guard),
      front_(frontEnd),
      platform_(std::move(platform)),
      programDir_(platform_.location.programDir),
      dataDir_(platform_.location.DataDir()) {}

CoreProgram::~CoreProgram() {
  if (g_storeAtExit == this) g_storeAtExit = nullptr;
  // It reads the records.
  serviceStatus_.reset();
  // Its receivers store through the monitor.
  inhibitor_.reset();
  // The servers read the records; the evaluation reads the records and the
  // graph models.
  queryServer_.reset();
  http_.reset();
  if (caseEvaluator_) caseEvaluator_->Stop();
  // The windows refer to everything below.
  front_.CloseWindows();
  updates_.reset();
  reports_.reset();
  caseEvaluator_.reset();
  // The monitor refers to the database.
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
  front_.Messages().Show(u"Couldn't load the language-file, please specify a new one!\n"_s + reason,
                         language_->ErrorTitle(), MessageIcon::Error);
  if (front_.ChooseLanguage(*options_, *language_)) return true;
  // Without any language the program could show no text at all: fall back to
  // the shipped files.
  const QString first = DefaultLanguageFile(QLocale());
  const QString second = first == u"english.lan"_s ? u"deutsch.lan"_s : u"english.lan"_s;
  for (const QString& name : {first, second}) {
    if (tryLoad(name)) {
      options_->SetLanguageFileName(name);
      return true;
    }
  }
  return false;
}

bool CoreProgram::Start(int& exitCode) {
  exitCode = 0;
  MessageService& messages = front_.Messages();
  // The service without a state directory it may write to stores nothing.
  if (!platform_.locationError.isEmpty()) {
    messages.Show(platform_.locationError, u"Quorvel"_s, MessageIcon::Error);
    exitCode = 1;
    return false;
  }
  // One instance per user: a second start brings the first one's window forward.
  instance_ = std::make_unique<SingleInstance>(platform_.instanceDirectory);
  if (!instance_->TryAcquire() && instance_->LastFailure() == SingleInstance::Failure::Held) {
    // A second service on the same state is a fault of its set-up; it has
    // no window to bring forward.
    if (platform_.location.layout == FileLayout::Service) {
      messages.Show(u"Another Quorvel service already runs on the state directory "_s + dataDir_ +
                        u"; this one ends without changing anything."_s,
                    u"Quorvel"_s, MessageIcon::Error);
      exitCode = 1;
      return false;
    }
    instance_->NotifyRunningInstance();
    messages.Show(StillRunningText(), QString(), MessageIcon::Information);
    return false;
  }

  // A termination request during start-up is answered once the program runs,
  // with the whole close procedure.
  InstallSignalHandlers();

  // Without the installation's names nothing can be found or stored safely.
  const QString variablesFile = platform_.location.InShareDir(u"variables.conf"_s);
  if (const QStringList missing = MissingProgramVariables(variablesFile); !missing.isEmpty()) {
    messages.Show(MissingVariablesMessage(variablesFile, missing), u"Quorvel"_s,
                  MessageIcon::Error);
    exitCode = 1;
    return false;
  }

  // An installed program makes its per-user folders; the service's state
  // directory is made by systemd and never here.
  if (platform_.location.layout == FileLayout::Installed) {
    QDir().mkpath(dataDir_);
    QDir().mkpath(QFileInfo(platform_.location.optionsFile).absolutePath());
  }
  options_ = std::make_unique<TOptions>(platform_.location);
  if (QString reason; !options_->Load(&reason)) {
    messages.Show(
        u"Options->Load() failt in: MainUnit->TMainform::TMainform (24) - Errormessage: "_s +
            reason,
        QString(), MessageIcon::Error);
  }
  errorFile_ =
      std::make_unique<ErrorFile>(dataDir_, options_->GetErrorFileName(), *platform_.clock);
  front_.UseErrorFile(*errorFile_);

  language_ = std::make_unique<TLanguage>(platform_.location.ShareDir());
  if (!LoadLanguage()) {
    messages.Show(u"No language file could be loaded from "_s + platform_.location.ShareDir() +
                      u"; Quorvel cannot show its texts and ends."_s,
                  u"Error"_s, MessageIcon::Error);
    exitCode = 1;
    return false;
  }
  const QString errorTitle = language_->ErrorTitle();
  // The database, the snapshots and the error file live in the data folder.
  if (!QFileInfo(dataDir_).isWritable()) {
    messages.Show(language_->GetString(u"Errors"_s, u"StartDirReadOnly"_s)
                      .replace(u"%dir%"_s, dataDir_, Qt::CaseInsensitive),
                  errorTitle, MessageIcon::Error);
    exitCode = 1;
    return false;
  }

  if (!platform_.httpListen.isEmpty()) {
    QString reason;
    httpOverride_ = Settings::Http::FromAddressAndPort(platform_.httpListen, &reason);
    if (!httpOverride_) {
      messages.Show(u"--http: "_s + reason, errorTitle, MessageIcon::Error);
      exitCode = 2;
      return false;
    }
  }

  if (platform_.guardDoubledTraffic) {
    options_->Model().general.firstReadingIsBaseline = true;
  }

  platform_.priority->SetProcessPriority(
      OfferedPriorityPosition(options_->Model().general.basePrio));

  verInfo_ = std::make_unique<TVerInfo>();
  verInfo_->ReadVersionInfo();
  errorFile_->SetVersion({verInfo_->FileVersion, verInfo_->ProductVersion, verInfo_->Comments,
                          verInfo_->MainWindowTitle()});
  // The service's options file is the administrator's: a spoilt one is said
  // here, the defaults are used, and the file is left as it is.
  if (const QString why = options_->UnreadableOptionsFile(); !why.isEmpty())
    errorFile_->WriteExceptionToErrorFile(why, u"OptionsFile"_s);
  if (CompareVersions(verInfo_->Version, language_->Verinfo().DownwardVersion) == 2)
    messages.Show(language_->GetString(u"Errors"_s, u"Error42"_s), errorTitle, MessageIcon::Error);

  guard_.SetFatalErrorHandler(
      [this](QObject* sender, const QString& message, const QString& className) {
        AppException(sender, message, className);
      });

  try {
    StartCounting();
  } catch (const DatabaseUnusable& e) {
    // Said plainly: the file is left alone and nothing was counted.
    errorFile_->WriteExceptionToErrorFile(e.message(), u"DatabaseUnusable"_s);
    const bool foreign = e.reason() == DatabaseUnusable::Reason::Foreign;
    messages.Show(language_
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

  StartInhibitor();
  StartReportsAndUpdates();
  StartGraphs();
  StartWindows();
  StartQueryServer();
  StartHttp();
  StartCases();
  StartQuotaWatch();
  StartServiceStatus();
  connect(&app_, &QCoreApplication::aboutToQuit, this, [this] { Close(); });
  Started();
  return true;
}

void CoreProgram::StartCounting() {
  db_ =
      std::make_unique<Connection>(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_s +
                                   options_->GetDatabaseFile() + u";Persist Security Info=False"_s);
  InterfaceTables tables = platform_.openInterfaceTables();
  nicTable_ = std::move(tables.nic);
  dunTable_ = std::move(tables.dun);
  if (!tables.error.isEmpty()) {
    throw FatalStartupError(u"Error while trying to open the interface table ("_s + tables.error +
                                u") in MainUnit->TMainform::TMainform(127)"_s,
                            u"Exception"_s);
  }
  MonitorContext context;
  context.options = options_.get();
  context.language = language_.get();
  context.messages = &front_.Messages();
  context.errorFile = errorFile_.get();
  context.clock = platform_.clock.get();
  context.nicTable = nicTable_.get();
  context.dunTable = dunTable_.get();
  context.db = db_.get();
  context.programDir = dataDir_;
  context.bootId = ReadBootId(platform_.bootIdPath);
  context.secondsSinceBoot = ReadSecondsSinceBoot(platform_.uptimePath);
  context.openSockDiag = platform_.openSockDiag;
  context.mountinfoPath = platform_.mountinfoPath;
  context.routes = platform_.routes.get();
  monitor_ = std::make_unique<TrafficMonitor>(context);
  connect(monitor_.get(), &TrafficMonitor::fatalError, this,
          [this](const QString& message, const QString& className) {
            AppException(monitor_.get(), message, className);
          });
  monitor_->Start();
  StoreWhenTheDisplayGoes();
}

void CoreProgram::StartInhibitor() {
  if (!platform_.logindBus) return;
  inhibitor_ = std::make_unique<LogindInhibitor>(*platform_.logindBus);
  // Both run before the lock is released, so they store at once; counting
  // goes on, and the close stores the rest.
  connect(
      inhibitor_.get(), &LogindInhibitor::prepareForShutdown, this, [this] { StoreCounted(); },
      Qt::DirectConnection);
  connect(
      inhibitor_.get(), &LogindInhibitor::prepareForSleep, this,
      [this] {
        if (!closed_ && !inFatalError_) monitor_->TakeSnapshot();
      },
      Qt::DirectConnection);
  inhibitor_->Start();
}

void CoreProgram::StoreCounted() {
  if (closed_ || inFatalError_ || !monitor_) return;
  try {
    monitor_->StoreCounted();
  } catch (const std::exception& e) {
    errorFile_->WriteExceptionToErrorFile(QString::fromLocal8Bit(e.what()), u"Exception"_s);
  }
}

void CoreProgram::StoreWhenTheDisplayGoes() {
  // Qt says so in a warning, then ends the process with exit(): the handler
  // stores while everything still stands (static objects go with exit()).
  static const bool installed = [] {
    g_previousHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
          if (type == QtWarningMsg && g_storeAtExit != nullptr &&
              QThread::currentThread() == g_storeAtExitThread &&
              (message.startsWith(u"The X11 connection broke"_s) ||
               message.startsWith(u"The Wayland connection broke"_s))) {
            g_storeAtExit->StoreCounted();
          }
          if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
        });
    return true;
  }();
  (void)installed;
  g_storeAtExit = this;
  g_storeAtExitThread = thread();
}

ProgramParts CoreProgram::Parts() {
  return ProgramParts{*this,         *options_,           *language_, *verInfo_,
                      *errorFile_,   *platform_.clock,    *db_,       *monitor_,
                      *graphModels_, *platform_.priority, *reports_,  *updates_,
                      programDir_,   platform_.location};
}

void CoreProgram::StartGraphs() {
  // The windows draw these charts, the cases read their averages.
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

void CoreProgram::StartWindows() { front_.ShowWindows(Parts()); }

void CoreProgram::Started() {
  // Every later language change brings the windows and the query server's
  // answers into the new language too.
  language_->SetWindowTranslation([this](TLanguage&) {
    front_.Translate();
    RefreshQueryLanguage();
    ApplyCaseTexts();
    if (serviceStatus_) serviceStatus_->RecordsChanged();
    RefreshHttpPage();
  });
  connect(instance_.get(), &SingleInstance::activationRequested, this,
          [this] { front_.BringForward(); });
  front_.Started(Parts());
}

void CoreProgram::RefreshQueryLanguage() {
  if (!querySource_) return;
  querySource_->RefreshNames();
  querySource_->SetLanguage(language_->Verinfo().Str_Version,
                            language_->Verinfo().Str_DownwardVersion,
                            options_->GetLanguageFileName());
}

QString CoreProgram::StillRunningText() const {
  // Said in the user's language: the running instance's options name it. They
  // are only read here; that instance owns them.
  const QString fallback = u"Quorvel is still running!"_s;
  try {
    const TOptions options(platform_.location);
    const QString name = options.StoredLanguageFileName();
    TLanguage language(platform_.location.ShareDir());
    if (!language.Load(name)) return fallback;
    const QString text = language.GetString(u"Strings"_s, u"StillRunning"_s);
    return text.isEmpty() ? fallback : text;
  } catch (const std::exception&) {
    return fallback;
  }
}

void CoreProgram::StartReportsAndUpdates() {
  reports_ = std::make_unique<ReportService>(
      ReportService::Sources{db_.get(), options_.get(), language_.get(), &monitor_->Records(),
                             platform_.clock.get(), platform_.location.ReportsDir()});
  reports_->StartAutoReportTimer();

  installerLauncher_ = std::make_unique<ProcessInstallerLauncher>();
  UpdateService::Services services;
  services.options = options_.get();
  services.language = language_.get();
  services.errorFile = errorFile_.get();
  services.clock = platform_.clock.get();
  services.launcher = installerLauncher_.get();
  services.programDir = programDir_;
  services.packaged = platform_.location.layout != FileLayout::Portable;
  // The desktop program is what gets backed up, whichever of the two runs.
  services.executablePath = QDir(programDir_).filePath(u"quorvel"_s);
  services.ownVersion = verInfo_->Version;
  // The installer waits until the close procedure has saved everything and
  // given up the single-instance lock.
  services.closeProgram = [this] { CloseAndQuit(); };
  services.switchedOff = [this] { front_.UpdatesSwitchedOff(); };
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
  if (http_) http_->Stop();
  if (caseEvaluator_) caseEvaluator_->Stop();
  // A running report finishes the file it is writing; nothing is killed.
  if (reports_) reports_->Stop();
  front_.StopWindowWork();
}

void CoreProgram::StartQueryServer() {
  querySource_ = std::make_unique<RecordQuerySource>(monitor_->Records(), *db_, *platform_.clock);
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
    front_.Messages().Show(text, caption, MessageIcon::Error);
  };
  options_->SetHooks(std::move(hooks));
  // Loading read the server's settings before the records existed; it
  // listens from here on.
  if (options_->Model().tcpServer.active) options_->ApplyTcpServer(true);
}

void CoreProgram::StartHttp() {
  pollStatistics_ = std::make_unique<PollStatistics>();
  httpSource_ = std::make_unique<RecordHttpSource>(monitor_->Records(), *db_, *platform_.clock,
                                                   *pollStatistics_);
  httpSource_->SetVersions(verInfo_->FileVersion, monitor_->DbVersion());
  httpSource_->SetAppLedger(monitor_->AppCounts());
  RefreshHttpPage();
  connect(monitor_.get(), &TrafficMonitor::recordsChanged, this,
          [this] { httpSource_->Refresh(); });
  connect(monitor_.get(), &TrafficMonitor::polled, this, [this](TrafficMonitor::RefreshMode mode) {
    if (mode != TrafficMonitor::RefreshMode::AllRecords) return;
    const double now = static_cast<double>(platform_.clock->Now().toMSecsSinceEpoch()) / 1000.0;
    pollStatistics_->Add(monitor_->LastPollDuration().count(), now);
    // The copy of the records' names and choices is only read while the
    // server listens; a Switch takes a fresh one.
    if (!http_->IsListening()) return;
    // Whether a link is counted is the user's choice and may change any time.
    httpSource_->Refresh();
    if (monitor_->NicEngine().interval() / 1000 != httpPageRefresh_) RefreshHttpPage();
  });
  http_ = std::make_unique<HttpListener>(*httpSource_);

  TOptionsHooks hooks = options_->Hooks();
  hooks.switchHttp = [this](const Settings::Http& http, bool active, QString* error) {
    if (active) {
      httpSource_->Refresh();
      RefreshHttpPage();
    }
    return http_->Switch(http, active, error);
  };
  options_->SetHooks(std::move(hooks));
  if (httpOverride_) {
    // For this run only: the options keep what they say.
    QString error;
    httpSource_->Refresh();
    if (!http_->Switch(*httpOverride_, true, &error)) {
      front_.Messages().Show(
          u"Error in TOptions_Class->TOptions::Load (318) - Cannot activate HTTP server, "
          u"Errormessage: "_s +
              error,
          language_->ErrorTitle(), MessageIcon::Error);
    }
  } else if (options_->Model().http.active) {
    options_->ApplyHttp(true);
  }
}

void CoreProgram::RefreshHttpPage() {
  if (!httpSource_) return;
  PageSettings page;
  for (const QString& key :
       {u"LanguageCode"_s, u"Title"_s, u"Today"_s, u"Interface"_s, u"Received"_s, u"Sent"_s,
        u"RateReceived"_s, u"RateSent"_s, u"ChartTitle"_s, u"NoInterfaces"_s}) {
    page.texts.emplace_back(key, language_->GetString(u"Http"_s, key));
  }
  page.languageCode = page.Text(u"LanguageCode"_s, u"en"_s);
  page.units = language_->Units();
  page.conversionBase = options_->GetConversionBase();
  httpPageRefresh_ = std::max(1, monitor_->NicEngine().interval() / 1000);
  page.refreshSeconds = httpPageRefresh_;
  httpSource_->SetPage(std::move(page));
}

void CoreProgram::ForbidActiveFunctions(bool forbid) {
  if (queryServer_) queryServer_->SetForbidActiveFunctions(forbid);
}

void CoreProgram::AllowRemoteActiveFunctions(bool allow) {
  if (queryServer_) queryServer_->SetAllowRemoteActiveFunctions(allow);
}

void CoreProgram::StartCases() {
  caseOptions_ = std::make_unique<CaseOptions>(*options_, errorFile_.get());
  averages_ = std::make_unique<GraphAverageSource>(*graphModels_);
  caseFigures_ =
      std::make_unique<NicCaseFigures>(monitor_->Records(), *averages_, errorFile_.get());
  caseDesktop_ = front_.MakeCaseDesktop(*language_);
  CaseActions::Services actions;
  actions.power = platform_.power.get();
  actions.desktop = caseDesktop_.get();
  actions.messages = &front_.Messages();
  actions.errorFile = errorFile_.get();
  actions.clock = platform_.clock.get();
  actions.language = language_.get();
  caseActions_ = std::make_unique<CaseActions>(actions);
  CaseEvaluator::Services evaluation;
  evaluation.executor = caseActions_.get();
  evaluation.figures = caseFigures_.get();
  evaluation.clock = platform_.clock.get();
  evaluation.messages = &front_.Messages();
  evaluation.language = language_.get();
  caseEvaluator_ = std::make_unique<CaseEvaluator>(*caseOptions_, evaluation);
  if (!caseOptions_->LoadCases()) {
    errorFile_->WriteExceptionToErrorFile(
        u"Error in Actions_Class->TActions::TActions (28) - Failed to execute Load()!"_s,
        u"CaseError"_s);
  }
  ApplyCaseTexts();
  // The evaluation is the program's, with windows or without; the case page
  // of the desktop shows its settings and switches it as the user does.
  StartCaseEvaluation();
  front_.ShowCases(*caseOptions_, *caseEvaluator_);
}

void CoreProgram::StartQuotaWatch() {
  quotaWatch_ = std::make_unique<QuotaWatch>([this](const QString& title, const QString& text) {
    caseDesktop_->ShowBalloon(title, text, kQuotaNoticeSeconds);
  });
  connect(monitor_.get(), &TrafficMonitor::polled, this, [this](TrafficMonitor::RefreshMode) {
    const int base = options_->GetConversionBase();
    if (!QuotaWatch::Watches(monitor_->Records(), base)) return;
    QuotaWatch::Display display;
    display.base = base;
    display.units = language_->Units();
    display.texts = language_.get();
    quotaWatch_->Check(monitor_->Records(), platform_.clock->Now(), display);
  });
}

void CoreProgram::ApplyCaseTexts() {
  if (!caseEvaluator_) return;
  // The items of the case page's interval and action lists.
  const QString section = u"TMainform"_s;
  QStringList intervals, actions;
  try {
    language_->ReadFromLangfile(section, u"CertainCaseTimerInterval_ComboBox->Items"_s, intervals);
    language_->ReadFromLangfile(section, u"CertainCaseAction_ComboBox->Items"_s, actions);
  } catch (const std::exception&) {
    return;  // no language loaded: the items stay as they were
  }
  caseEvaluator_->SetIntervalItems(intervals);
  caseEvaluator_->SetActionItems(actions);
}

void CoreProgram::StartCaseEvaluation() {
  const CaseSettings& settings = caseOptions_->Settings();
  caseEvaluator_->SetIntervalIndex(settings.interval);
  caseEvaluator_->SetEnabled(settings.enable);
}

void CoreProgram::StartServiceStatus() {
  if (!platform_.notifier) return;
  serviceStatus_ =
      std::make_unique<ServiceStatus>(*platform_.notifier, monitor_->Records(), language_.get());
  const auto pollInterval = [this] {
    return monitor_->NicEngine().isActive() ? monitor_->NicEngine().interval()
                                            : monitor_->DfuEngine().interval();
  };
  connect(monitor_.get(), &TrafficMonitor::polled, serviceStatus_.get(),
          [this, pollInterval] { serviceStatus_->Polled(pollInterval()); });
  connect(monitor_.get(), &TrafficMonitor::recordsChanged, serviceStatus_.get(),
          [this] { serviceStatus_->RecordsChanged(); });
  // A dial-up connection coming or going adds or removes its name. The label
  // comes with every dial-up reading: only a new one is worth a look.
  connect(monitor_.get(), &TrafficMonitor::dialupLabelChanged, serviceStatus_.get(),
          [this](const QString& label) {
            if (label == dialupLabel_) return;
            dialupLabel_ = label;
            serviceStatus_->RecordsChanged();
          });
  // Start-up took the first reading of the interfaces; only a program that
  // reads nothing but the dial-up connection waits for that poll's first tick.
  if (!monitor_->DfuEngine().isActive()) serviceStatus_->Polled(pollInterval());
}

void CoreProgram::InstallSignalHandlers() {
  auto* watcher = new SignalWatcher(this);  // SIGTERM, SIGINT, SIGHUP
  connect(watcher, &SignalWatcher::signalReceived, this, [this](int number) {
    // A service is told to read its options again with SIGHUP; the desktop
    // program ends with its terminal as before.
    if (number == SIGHUP && !front_.HasWindows()) {
      ScheduleReload();
      return;
    }
    CloseAndQuit();
  });
}

void CoreProgram::ScheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  // After the signals already waiting: a storm of them is one reload.
  QTimer::singleShot(0, this, [this] {
    reloadPending_ = false;
    ReloadOptions();
  });
}

QString CoreProgram::ReloadRefusal(const QString& path, const OptionsFileCheck& check) const {
  const auto text = [this](const QString& key) {
    return TextOrKey(language_.get(), u"Service"_s, key);
  };
  QString reason;
  switch (check.problem) {
    case OptionsFileCheck::Problem::Missing:
      reason = text(u"OptionsMissing"_s);
      break;
    case OptionsFileCheck::Problem::Unreadable:
      reason = text(u"OptionsUnreadable"_s);
      break;
    case OptionsFileCheck::Problem::Binary:
      reason = text(u"OptionsBinary"_s);
      break;
    case OptionsFileCheck::Problem::NotText:
      reason = text(u"OptionsNotText"_s);
      break;
    case OptionsFileCheck::Problem::NoSection:
      reason = text(u"OptionsNoSection"_s);
      break;
    case OptionsFileCheck::Problem::None:
      break;
  }
  reason.replace(u"%error%"_s, check.detail, Qt::CaseInsensitive);
  return text(u"ReloadRefused"_s)
      .replace(u"%file%"_s, path, Qt::CaseInsensitive)
      .replace(u"%reason%"_s, reason, Qt::CaseInsensitive);
}

bool CoreProgram::ReloadOptions() {
  if (closed_ || inFatalError_ || !caseEvaluator_) return false;
  if (serviceStatus_) serviceStatus_->Reloading();
  // Whatever the file says now, what was counted so far is stored under the
  // options it was counted with.
  try {
    monitor_->StoreCounted();
  } catch (const std::exception& e) {
    errorFile_->WriteExceptionToErrorFile(QString::fromLocal8Bit(e.what()), u"Exception"_s);
  }
  const QString path = options_->OptionsFilePath();
  OptionsFileCheck check = CheckOptionsFile(path);
  if (check.ok()) {
    // Read aside first: a read that fails leaves the options in use alone.
    TOptions trial(platform_.location);
    if (QString reason; !trial.Load(&reason)) {
      check.problem = OptionsFileCheck::Problem::Unreadable;
      check.detail = reason;
    }
  }
  if (!check.ok()) {
    front_.Messages().Show(ReloadRefusal(path, check), language_->WarningTitle(),
                           MessageIcon::Warning);
    if (serviceStatus_) serviceStatus_->Reloaded();
    return false;
  }

  caseEvaluator_->Stop();
  const QString languageBefore = options_->GetLanguageFileName();
  options_->Load();  // switches the query server as the file says
  if (platform_.guardDoubledTraffic) options_->Model().general.firstReadingIsBaseline = true;
  const Settings::General& general = options_->Model().general;
  platform_.priority->SetProcessPriority(OfferedPriorityPosition(general.basePrio));
  monitor_->SetNicInterval(general.pollIntervalSeconds);
  monitor_->SetCacheIntervalText(general.snapshotIntervalText);
  if (options_->GetLanguageFileName() != languageBefore) {
    // A language that cannot be loaded keeps the one in use.
    bool loaded = false;
    try {
      loaded = language_->Load(options_->GetLanguageFileName());
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded) options_->SetLanguageFileName(languageBefore);
  }
  if (!caseOptions_->LoadCases()) {
    errorFile_->WriteExceptionToErrorFile(
        u"Error in Actions_Class->TActions::TActions (28) - Failed to execute Load()!"_s,
        u"CaseError"_s);
  }
  StartCaseEvaluation();
  front_.Messages().Show(TextOrKey(language_.get(), u"Service"_s, u"Reloaded"_s)
                             .replace(u"%file%"_s, path, Qt::CaseInsensitive),
                         QString(), MessageIcon::Information);
  if (serviceStatus_) serviceStatus_->Reloaded();
  return true;
}

void CoreProgram::SaveAll() {
  if (!monitor_) return;
  if (!front_.SaveAtClose()) {
    monitor_->StopTimers();
    try {
      monitor_->SaveAtClose();
    } catch (const std::exception& e) {
      front_.Messages().Show(QString::fromLocal8Bit(e.what()), language_->ErrorTitle(),
                             MessageIcon::Error);
    }
  }
  if (caseOptions_ && !caseOptions_->SaveCases()) {
    front_.Messages().Show(
        language_->text(u"TMainform"_s, u"StrOptionsNotSaved"_s)
            .replace(u"%configfile%"_s, options_->OptionsFilePath(), Qt::CaseInsensitive),
        language_->ErrorTitle(), MessageIcon::Error);
  }
}

void CoreProgram::Close() {
  if (closed_ || inFatalError_) return;
  closed_ = true;
  if (serviceStatus_) serviceStatus_->Stopping();
  StopBackgroundWork();
  SaveAll();
  // Everything is stored: a shutdown need not wait for this program.
  inhibitor_.reset();
  if (db_) db_->Close();
  if (instance_) instance_->Release();
}

void CoreProgram::CloseAndQuit() {
  Close();
  app_.quit();
}

void CoreProgram::AppException(QObject* sender, const QString& message, const QString& className) {
  if (inFatalError_) return;
  inFatalError_ = true;
  StopBackgroundWork();
  if (monitor_) monitor_->StopTimers();
  ErrorFile fallback(dataDir_, u"error.txt"_s, *platform_.clock);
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
  // Without a sender the application object had the error.
  const QObject* source = sender != nullptr ? sender : &app_;
  info.senderClassName = QString::fromLatin1(source->metaObject()->className());
  info.window = front_.FatalErrorWindow();
  // With windows, the records are part of the block and saved once the main
  // window exists; without, as soon as they exist.
  const bool recordsShown = monitor_ && (info.window || !front_.HasWindows());
  QStringList lines = errorFile.EntryHeader();
  lines << FatalErrorHead(info);
  if (recordsShown) lines << FatalErrorRecords(info, monitor_->Records());
  errorFile.AppendLines(lines);
  // What is counted is stored at once (the snapshot stays when anything could
  // not be stored).
  if (recordsShown) monitor_->SaveAfterFatalError();
  if (db_) db_->Close();
  if (info.window && (!options_ || options_->GetScreenshotOnException()))
    front_.SaveErrorScreenshot();

  QString error8 = u"A fatal error occurred; the details are in %errorfile%."_s;
  if (language_ && !language_->GetFileName().isEmpty())
    error8 = language_->GetString(u"Errors"_s, u"Error8"_s);
  error8.replace(u"%errorfile%"_s, options_ ? options_->GetErrorFileName() : u"error.txt"_s,
                 Qt::CaseInsensitive);
  front_.Messages().Show(FatalErrorMessage(error8, info), QString(), MessageIcon::Error);
  if (caseOptions_) caseOptions_->SaveCases();
  if (instance_) instance_->Release();
  QCoreApplication::exit(1);
}
