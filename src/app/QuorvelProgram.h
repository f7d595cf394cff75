#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "service/GuardedApplication.h"
#include "service/ProgramFrontEnd.h"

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

// The desktop face of the program: the main window, the tray, the graph
// windows and the pages. Owns everything it creates; the program drops the
// windows before what they show.
class QuorvelProgram final : public QObject, public ProgramFrontEnd {
  Q_OBJECT

 public:
  // `windowsSeen` false: a platform nobody sees (tests), where no dialog may
  // wait for an answer and the window does not show itself at the start.
  explicit QuorvelProgram(bool windowsSeen);
  ~QuorvelProgram() override;

  MessageService& Messages() override { return *messages_; }
  bool ChooseLanguage(TOptions& options, TLanguage& language) override;
  void ShowWindows(const ProgramParts& parts) override;
  std::unique_ptr<CaseDesktop> MakeCaseDesktop(const TLanguage& language) override;
  void ShowCases(CaseOptions& cases, CaseEvaluator& evaluator) override;
  void Started(const ProgramParts& parts) override;
  void Translate() override;
  void BringForward() override;
  void UpdatesSwitchedOff() override;
  void StopWindowWork() override;
  bool SaveAtClose() override;
  void CloseWindows() override;
  bool HasWindows() const override { return true; }
  std::optional<FatalErrorInfo::Window> FatalErrorWindow() const override;
  void SaveErrorScreenshot() override;

 private:
  const bool windowsSeen_;
  std::unique_ptr<MessageService> messages_;
  std::optional<ProgramParts> parts_;  // from the windows' start on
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
