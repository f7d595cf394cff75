#pragma once

#include <QLocale>
#include <QString>
#include <memory>

#include "cases/CaseActionExecutor.h"
#include "cases/TActions.h"

class ErrorReporter;
class TOptions;

// The global case settings, as the case page shows them.
struct CaseSettings {
  bool enable = false;      // CertainCaseTimer_CheckBox
  int interval = 0;         // item index of CertainCaseTimerInterval_ComboBox
  int nicLinkation = 0;     // CertainCaseNICs_RadioGroup: 0 OR, 1 AND
  QString actionParameter;  // CertainCaseGlobalParameter_Edit
  bool runOnce = false;     // CertainCaseActionRunOnce_CheckBox
  // Item index of CertainCaseAction_ComboBox: the balloon until the user
  // chooses another action.
  int action = kActionBalloon;
  // Whether the user chose the action. Older files always stored the action,
  // chosen or not, with switching the computer off as its default; a power
  // action they hold without this mark reads as the balloon.
  bool actionChosen = false;

  bool operator==(const CaseSettings&) const = default;
};

// The case section of the options file: the global settings and the case list.
class CaseOptions {
 public:
  explicit CaseOptions(const TOptions& options, ErrorReporter* reporter = nullptr,
                       QLocale locale = QLocale());

  // Reads the global settings, then the cases. False when anything failed; the
  // list is then empty and the stored cases are left as they are at save.
  bool LoadCases();
  // Writes the global settings and the cases and releases the list. False when
  // the file could not be written.
  bool SaveCases();

  CaseSettings& Settings() { return settings_; }
  const CaseSettings& Settings() const { return settings_; }
  // The case list; null before LoadCases and after SaveCases.
  TActions* Actions() const { return actions_.get(); }

 private:
  const TOptions& options_;
  ErrorReporter* reporter_;
  QLocale locale_;
  CaseSettings settings_;
  std::unique_ptr<TActions> actions_;
  bool loadFailed_ = false;
};
