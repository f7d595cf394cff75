#pragma once

#include <memory>
#include <optional>

#include "base/ProgramLocation.h"
#include "cases/CaseDesktop.h"
#include "cases/CaseFigures.h"
#include "traffic/FatalErrorBlock.h"

class CaseEvaluator;
class CaseOptions;
class Clock;
class Connection;
class CoreProgram;
class ErrorFile;
class GraphModels;
class MessageService;
class ProcessPriority;
class ReportService;
class TLanguage;
class TOptions;
class TrafficMonitor;
class TVerInfo;
class UpdateService;

// What the program has made by the time its windows come up. Everything is
// owned by the program and outlives the front end's windows.
struct ProgramParts {
  CoreProgram& program;
  TOptions& options;
  TLanguage& language;
  TVerInfo& verInfo;
  ErrorFile& errorFile;
  const Clock& clock;
  Connection& db;
  TrafficMonitor& monitor;
  GraphModels& graphs;  // every record's graph history, fed after each poll
  ProcessPriority& priority;
  ReportService& reports;
  UpdateService& updates;
  const QString& programDir;
  // Where the data, the read-only files and the reports are.
  const ProgramLocation& location;
};

// What the program asks of the face it shows the user: the desktop with its
// windows, or the console without any. The defaults are those of a front end
// without windows; it only says where its messages and the case actions go.
class ProgramFrontEnd {
 public:
  virtual ~ProgramFrontEnd() = default;

  // Where the program's messages go.
  virtual MessageService& Messages() = 0;
  // The error file exists from here on (the console keeps its messages there too).
  virtual void UseErrorFile(const ErrorFile& errorFile) { (void)errorFile; }
  // The language file of the options could not be loaded: a chance for the
  // user to choose another one. True when a language is loaded then.
  virtual bool ChooseLanguage(TOptions& options, TLanguage& language) {
    (void)options;
    (void)language;
    return false;
  }
  // Counting runs: the windows come up.
  virtual void ShowWindows(const ProgramParts& parts) { (void)parts; }
  // Where the case actions show balloons, beep and open files.
  virtual std::unique_ptr<CaseDesktop> MakeCaseDesktop(const TLanguage& language) = 0;
  // The cases are loaded and the program evaluates them as the settings say:
  // their page comes up, shows the settings and switches the evaluation as the
  // user does.
  virtual void ShowCases(CaseOptions& cases, CaseEvaluator& evaluator) {
    (void)cases;
    (void)evaluator;
  }
  // Start-up is complete.
  virtual void Started(const ProgramParts& parts) { (void)parts; }
  // The language was loaded again.
  virtual void Translate() {}
  // A second start asked this instance to come forward.
  virtual void BringForward() {}
  // Updates were switched off because the server redirected.
  virtual void UpdatesSwitchedOff() {}
  // The windows' own worker threads stop (before the close or a fatal error).
  virtual void StopWindowWork() {}
  // The saving of the close, when the windows do it with their own state;
  // false when the program saves the counting itself.
  virtual bool SaveAtClose() { return false; }
  // The windows go, before what they show.
  virtual void CloseWindows() {}

  // A fatal error: whether there are windows at all, the main window part of
  // the error block (none before the main window exists), and a screenshot of
  // the main window, when it is visible, beside the program.
  virtual bool HasWindows() const { return false; }
  virtual std::optional<FatalErrorInfo::Window> FatalErrorWindow() const { return std::nullopt; }
  virtual void SaveErrorScreenshot() {}
};
