#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "service/GuardedApplication.h"
#include "service/ProgramPlatform.h"
#include "settings/Settings.h"

class AverageSource;
class CaseActions;
class CaseDesktop;
class CaseEvaluator;
class CaseFigures;
class CaseOptions;
class Clock;
class Connection;
class ErrorFile;
class GraphModels;
class HttpListener;
class InterfaceTable;
class LogindInhibitor;
class PowerService;
class ProcessInstallerLauncher;
class ProcessPriority;
class ProgramFrontEnd;
class PollStatistics;
class QueryServer;
class QuotaWatch;
class QueuedActiveFunctions;
class RecordHttpSource;
class RecordQuerySource;
class ReportService;
class ServiceStatus;
class SingleInstance;
class TLanguage;
class TOptions;
class TrafficMonitor;
class TVerInfo;
class UpdateService;
struct OptionsFileCheck;
struct ProgramParts;

// The whole program: start-up in its fixed order (one instance, options,
// language, database, counting), the query server, the cases, the fatal error
// handler and the close procedure. What only a desktop has (windows, the
// language choice, where the case actions show themselves, the screenshot of
// a fatal error) it asks of its front end; what it takes from the system
// comes with the platform. Owns everything it creates.
class CoreProgram : public QObject {
  Q_OBJECT

 public:
  CoreProgram(QCoreApplication& app, EventGuard& guard, ProgramFrontEnd& frontEnd,
              ProgramPlatform platform);
  ~CoreProgram() override;

  // Runs start-up; false when the program must end at once (another instance
  // runs, or a fatal start-up error was handled). `exitCode` is then set.
  bool Start(int& exitCode);

  // The application error handler: records the error with the state of every
  // interface, saves what can be saved, tells the user and ends the program.
  void AppException(QObject* sender, const QString& message, const QString& className);

  // The close procedure; runs once.
  void Close();
  // The close procedure, then the event loop ends.
  void CloseAndQuit();

  // The query server's switch of the active commands, from the next request on.
  void ForbidActiveFunctions(bool forbid);
  // Whether they are taken from other hosts than this one, from the next request on.
  void AllowRemoteActiveFunctions(bool allow);

  // Reads the options file again while counting goes on (SIGHUP without
  // windows). What is counted is stored first. A file that cannot serve as
  // the options file leaves the options in use as they are, and the reason is
  // logged. False when nothing was read.
  bool ReloadOptions();

 private:
  bool LoadLanguage();
  void InstallSignalHandlers();
  // SIGHUP without windows asks for a reload; several before it runs give one.
  void ScheduleReload();
  // The case timer runs without any page: the interval and action names come
  // from the language, the timer as the case settings say.
  void ApplyCaseTexts();
  void StartCaseEvaluation();
  // "READY=1", the watchdog and the status for the service manager, when one
  // started the program.
  void StartServiceStatus();
  // Why the options file was not read again, in the user's language.
  QString ReloadRefusal(const QString& path, const OptionsFileCheck& check) const;
  void StartCounting();
  // Holds shutdown and sleep back until what is counted is stored.
  void StartInhibitor();
  // The graph history of every record, fed after each poll with windows or without.
  void StartGraphs();
  void StartWindows();
  void StartQueryServer();
  // The HTTP listener: where the command line says, else as the options say.
  void StartHttp();
  // The web page's texts, units and reload interval, from the language and options now in use.
  void RefreshHttpPage();
  void StartCases();
  // Tells of each quota level reached, once per billing period, after every
  // poll; the first poll tells what was reached while the program was stopped.
  void StartQuotaWatch();
  // Reports from the page, the monthly timer and the query server; the update
  // check and download from the day check, the menu and the query server.
  void StartReportsAndUpdates();
  void Started();
  // The query server answers in the language now loaded.
  void RefreshQueryLanguage();
  ProgramParts Parts();
  // The saving of the close procedure.
  void SaveAll();
  // Stores what is counted while the program goes on (before a shutdown, or
  // before Qt ends the process because the display connection broke).
  // Failures go to the error file only.
  void StoreCounted();
  // Lets StoreCounted run when Qt says the display connection broke: Qt ends
  // the process right after, without the close procedure.
  void StoreWhenTheDisplayGoes();
  // Ends what runs beside the counting before the close or a fatal error: the
  // update, the query server, the case evaluation and the worker threads.
  void StopBackgroundWork();
  // The second start's notice, in the language the running instance uses.
  QString StillRunningText() const;

  QCoreApplication& app_;
  EventGuard& guard_;
  ProgramFrontEnd& front_;
  ProgramPlatform platform_;
  const QString programDir_;
  const QString dataDir_;  // database, cache and error file
  bool closed_ = false;
  bool inFatalError_ = false;
  bool reloadPending_ = false;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  std::unique_ptr<TVerInfo> verInfo_;
  std::unique_ptr<ErrorFile> errorFile_;
  std::unique_ptr<Connection> db_;
  std::unique_ptr<InterfaceTable> nicTable_;
  std::unique_ptr<InterfaceTable> dunTable_;
  std::unique_ptr<TrafficMonitor> monitor_;
  std::unique_ptr<LogindInhibitor> inhibitor_;
  std::unique_ptr<RecordQuerySource> querySource_;
  std::unique_ptr<QueuedActiveFunctions> activeFunctions_;
  std::unique_ptr<QueryServer> queryServer_;
  std::unique_ptr<PollStatistics> pollStatistics_;
  std::unique_ptr<RecordHttpSource> httpSource_;
  std::unique_ptr<HttpListener> http_;
  // The listener's settings from the command line, if it gave them.
  std::optional<Settings::Http> httpOverride_;
  int httpPageRefresh_ = 0;
  std::unique_ptr<GraphModels> graphModels_;
  std::unique_ptr<CaseOptions> caseOptions_;
  std::unique_ptr<AverageSource> averages_;
  std::unique_ptr<CaseFigures> caseFigures_;
  std::unique_ptr<CaseDesktop> caseDesktop_;
  std::unique_ptr<CaseActions> caseActions_;
  std::unique_ptr<CaseEvaluator> caseEvaluator_;
  std::unique_ptr<QuotaWatch> quotaWatch_;
  std::unique_ptr<ReportService> reports_;
  std::unique_ptr<ProcessInstallerLauncher> installerLauncher_;
  std::unique_ptr<UpdateService> updates_;
  QString dialupLabel_;  // the dial-up label the service status last saw
  std::unique_ptr<ServiceStatus> serviceStatus_;
};
