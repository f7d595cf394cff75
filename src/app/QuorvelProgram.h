#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "service/CoreProgram.h"
#include "service/GuardedApplication.h"

class Autostart;
class CasesPage;
class GraphWindows;
class HelpOpener;
class QtColorChooser;
class QtOpenFileChooser;
class TMainform;
class TUpdateForm;
class TrafficMonitorAccess;

// The application object: errors that escape an event handler are not allowed
// to pass through the event loop; they go to the program's fatal error handler.
class TApplication : public QApplication, public EventGuard {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The desktop program: the program without windows plus the main window, the
// tray, the graph windows and the pages. Owns everything it creates.
class QuorvelProgram : public CoreProgram {
  Q_OBJECT

 public:
  explicit QuorvelProgram(TApplication& app);
  ~QuorvelProgram() override;

  void AppException(QObject* sender, const QString& message, const QString& className) override;

  bool Headless() const { return headless_; }

 protected:
  bool ChooseLanguage() override;
  void StartWindows() override;
  std::unique_ptr<CaseDesktop> MakeCaseDesktop() override;
  void CasesCreated() override;
  void CasesLoaded() override;
  void Started() override;
  void SaveAll() override;
  void UpdatesSwitchedOff() override;
  void StopWorkerThreads() override;

 private:
  TApplication& guiApp_;
  bool headless_ = false;
  std::unique_ptr<TrafficMonitorAccess> monitorAccess_;
  std::unique_ptr<HelpOpener> help_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<QtOpenFileChooser> fileChooser_;
  std::unique_ptr<TMainform> mainform_;
  std::unique_ptr<QtColorChooser> colorChooser_;
  std::unique_ptr<GraphWindows> graphs_;
  CasesPage* casesPage_ = nullptr;    // owned by the main window
  QPointer<TUpdateForm> updateForm_;  // deletes itself when closed
};
