#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class Connection;
class ErrorFile;
class HelpOpener;
class MessageService;
class NetlinkInterfaceTable;
class SingleInstance;
class TLanguage;
class TMainform;
class GraphWindows;
class QtColorChooser;
class TOptions;
class TrafficMonitor;
class TrafficMonitorAccess;
class TVerInfo;
class SystemClock;
class Autostart;
class LinuxProcessPriority;
class QtOpenFileChooser;
class QueryServer;
class QueuedActiveFunctions;
class RecordQuerySource;
class AverageSource;
class CaseActions;
class CaseDesktop;
class CaseEvaluator;
class CaseFigures;
class CaseOptions;
class CasesPage;
class PowerService;
class ReportService;
class ProcessInstallerLauncher;
class TUpdateForm;
class UpdateService;

// The application object: errors that escape an event handler are not allowed
// to pass through the event loop; they go to the program's fatal error handler.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  void SetFatalErrorHandler(std::function<void(QObject*, const QString&, const QString&)> h) {
    fatal_ = std::move(h);
  }

 private:
  std::function<void(QObject*, const QString&, const QString&)> fatal_;
};

// The whole program: start-up in its fixed order, the fatal error handler and
// the close procedure. Owns everything it creates.
class QuorvelProgram : public QObject {
  Q_OBJECT

 public:
  explicit QuorvelProgram(TApplication& app);
  ~QuorvelProgram() override;

  // Runs start-up; false when the program must end at once (another instance
  // runs, or a fatal start-up error was handled). `exitCode` is then set.
  bool Start(int& exitCode);

  // The application error handler: records the error with the state of every
  // interface, saves what can be saved, tells the user and ends the program.
  void AppException(QObject* sender, const QString& message, const QString& className);

  // The close procedure; runs once.
  void Close();

  bool Headless() const { return headless_; }

 private:
  bool LoadLanguage();
  // The second start's notice, in the language the running instance uses.
  QString StillRunningText() const;
  void InstallSignalHandlers();
  void StartQueryServer();
  void StartCases();
  // Asks the statistics and report threads to stop and waits for them.
  void StopWorkerThreads();
  // The update function: check, download and hand-over to the installer.
  void StartUpdates();

  TApplication& app_;
  bool headless_ = false;
  bool closed_ = false;
  bool inFatalError_ = false;
  QString programDir_;
  std::unique_ptr<SystemClock> clock_;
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
  std::unique_ptr<TrafficMonitorAccess> monitorAccess_;
  std::unique_ptr<HelpOpener> help_;
  std::unique_ptr<LinuxProcessPriority> priority_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<QtOpenFileChooser> fileChooser_;
  std::unique_ptr<RecordQuerySource> querySource_;
  std::unique_ptr<QueuedActiveFunctions> activeFunctions_;
  std::unique_ptr<QueryServer> queryServer_;
  std::unique_ptr<CaseOptions> caseOptions_;
  std::unique_ptr<AverageSource> averages_;
  std::unique_ptr<CaseFigures> caseFigures_;
  std::unique_ptr<PowerService> power_;
  std::unique_ptr<CaseDesktop> caseDesktop_;
  std::unique_ptr<CaseActions> caseActions_;
  std::unique_ptr<CaseEvaluator> caseEvaluator_;
  std::unique_ptr<ReportService> reports_;
  std::unique_ptr<TMainform> mainform_;
  std::unique_ptr<QtColorChooser> colorChooser_;
  std::unique_ptr<GraphWindows> graphs_;
  CasesPage* casesPage_ = nullptr;  // owned by the main window
  std::unique_ptr<ProcessInstallerLauncher> installerLauncher_;
  std::unique_ptr<UpdateService> updates_;
  QPointer<TUpdateForm> updateForm_;  // deletes itself when closed
};
