#pragma once

#include <QString>

// Action codes, the item order of the action combo boxes.
enum CaseActionCode {
  kActionPowerOff = 0,
  kActionLogOff = 1,
  kActionLogLine = 2,
  kActionBalloon = 3,
  kActionMessage = 4,
  kActionBeep = 5,
  kActionRestart = 6,
  kActionOpenFile = 7,
};

// Power-off, log-off and restart end the evaluation tick that ran them.
inline bool EndsTick(int code) {
  return code == kActionPowerOff || code == kActionLogOff || code == kActionRestart;
}

// Carries out one action by code (ExecuteCaseAction). `dontDelMeYet` is the
// firing case's flag, set while its action is still showing, or null for the
// global action. `caseName` names the case (for the global action, the cases
// that voted) in the balloon and the message. True when the action was
// carried out.
class CaseActionExecutor {
 public:
  virtual ~CaseActionExecutor() = default;
  virtual bool ExecuteCaseAction(int code, bool* dontDelMeYet, const QString& parameter,
                                 const QString& caseName) = 0;
};
