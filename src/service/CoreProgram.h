#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <memory>

#include "service/GuardedApplication.h"

class AverageSource;
class CaseActions;
class CaseDesktop;
class CaseEvaluator;
class CaseFigures;
class CaseOptions;
class Connection;
class ErrorFile;
class GraphModels;
class LinuxProcessPriority;
class MessageService;
class NetlinkInterfaceTable;
class PowerService;
class ProcessInstallerLauncher;
class ReportService;
class UpdateService;
class QueryServer;
class QueuedActiveFunctions;
class RecordQuerySource;
class SingleInstance;
class Clock;
class TLanguage;
class TOptions;
class TrafficMonitor;
class TVerInfo;

// The whole program without any window: start-up in its fixed order (one
// instance, options, language, database, counting), the query server, the
// cases, the fatal error handler and the close procedure. It runs on a plain
// QCoreApplication; the desktop program builds on it and adds its windows
// through the hooks below. Owns everything it creates.
class CoreProgram : public QObject {
  Q_OBJECT

 public:
  CoreProgram(QCoreApplication& app, EventGuard& guard, std::unique_ptr<MessageService> messages);
  ~CoreProgram() override;

  // Runs start-up; false when the program must end at once (another instance
  // runs, or a fatal start-up error was handled). `exitCode` is then set.
  bool Start(int& exitCode);

  // The application error handler: records the error with the state of every
  // interface, saves what can be saved, tells the user and ends the program.
  virtual void AppException(QObject* sender, const QString& message, const QString& className);

  // The close procedure; runs once.
  void Close();

  TrafficMonitor* Monitor() const { return monitor_.get(); }
  TOptions* Options() const { return options_.get(); }

 protected:
  // After the shipped language could not be loaded: a chance to let the user
  // pick one. True when a language is loaded then.
  virtual bool ChooseLanguage() { return false; }
  // Counting runs and the graph models are fed: the windows come up.
  virtual void StartWindows() {}
  // What the cases' actions use of the desktop.
  virtual std::unique_ptr<CaseDesktop> MakeCaseDesktop();
  // The case objects exist, their settings are not loaded yet.
  virtual void CasesCreated() {}
  // The case settings were loaded.
  virtual void CasesLoaded() {}
  // Start-up is complete.
  virtual void Started();
  // The saving of the close procedure.
  virtual void SaveAll();
  // Updates were switched off because the server redirected.
  virtual void UpdatesSwitchedOff() {}
  // Asks the worker threads (reports, and the windows' statistics) to stop
  // and waits for them.
  virtual void StopWorkerThreads();
  // Ends what runs beside the counting before the close or a fatal error: the
  // update, the query server, the case evaluation and the worker threads.
  void StopBackgroundWork();
  // The second start's notice, in the language the running instance uses.
  QString StillRunningText() const;

  QCoreApplication& app_;
  EventGuard& guard_;
  bool closed_ = false;
  bool inFatalError_ = false;
  QString programDir_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<MessageService> messages_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  std::unique_ptr<TVerInfo> verInfo_;
  std::unique_ptr<ErrorFile> errorFile_;
  std::unique_ptr<Connection> db_;
  std::unique_ptr<NetlinkInterfaceTable> nicTable_;
  std::unique_ptr<NetlinkInterfaceTable> dunTable_;
  std::unique_ptr<TrafficMonitor> monitor_;
  std::unique_ptr<LinuxProcessPriority> priority_;
  std::unique_ptr<RecordQuerySource> querySource_;
  std::unique_ptr<QueuedActiveFunctions> activeFunctions_;
  std::unique_ptr<QueryServer> queryServer_;
  std::unique_ptr<GraphModels> graphModels_;
  std::unique_ptr<CaseOptions> caseOptions_;
  std::unique_ptr<AverageSource> averages_;
  std::unique_ptr<CaseFigures> caseFigures_;
  std::unique_ptr<PowerService> power_;
  std::unique_ptr<CaseDesktop> caseDesktop_;
  std::unique_ptr<CaseActions> caseActions_;
  std::unique_ptr<CaseEvaluator> caseEvaluator_;
  std::unique_ptr<ReportService> reports_;
  std::unique_ptr<ProcessInstallerLauncher> installerLauncher_;
  std::unique_ptr<UpdateService> updates_;

 private:
  bool LoadLanguage();
  void InstallSignalHandlers();
  // The graph history of every record, fed after each poll with windows or without.
  void StartGraphs();
  void StartQueryServer();
  void StartCases();
  // Reports from the page, the monthly timer and the query server; the update
  // check and download from the day check, the menu and the query server.
  void StartReportsAndUpdates();
};

// Runs the program without windows on a TCoreApplication; the exit code.
int RunWithoutWindows(int argc, char** argv);
