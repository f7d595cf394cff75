#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class CaseActionExecutor;
class CaseFigures;
class CaseOptions;
class Clock;
class MessageService;
class TextSource;

// The case timer (CertainCase_Timer) and its tick: evaluates every case in
// list order, runs the own action of each case whose conditions have become
// met since the last tick, counts the votes of the cases without own action
// and runs the global action when enough voted and did not at the last tick.
// A case that stays met acts once; it acts again after a tick on which it
// was not met. Switching the evaluation on starts afresh.
class CaseEvaluator : public QObject {
  Q_OBJECT

 public:
  struct Services {
    CaseActionExecutor* executor = nullptr;  // required
    CaseFigures* figures = nullptr;          // required
    const Clock* clock = nullptr;            // required
    MessageService* messages = nullptr;      // required
    const TextSource* language = nullptr;    // Error50 and the error title
  };

  CaseEvaluator(CaseOptions& cases, Services services, QObject* parent = nullptr);

  // The texts of the interval items (seconds each; a text that is no number
  // counts as 1) and of the action items ("%ccaction%" of Error50).
  void SetIntervalItems(const QStringList& items) { intervalItems_ = items; }
  void SetActionItems(const QStringList& items) { actionItems_ = items; }

  // CertainCaseTimer_CheckBoxClick: on sets the interval from the settings and
  // starts the timer; off stops it.
  void SetEnabled(bool enabled);
  // CertainCaseTimerInterval_ComboBoxSelect: the interval of the item; the
  // timer keeps running or stopped.
  void SetIntervalIndex(int index);
  // Seconds of an interval item.
  int IntervalSeconds(int index) const;
  void Stop() { timer_.stop(); }
  const QTimer& Timer() const { return timer_; }

  // One tick (CertainCase_TimerTimer).
  void Tick();

  // Marks of the case nodes: held (state image 1) or not (2), by case index.
  std::function<void(int index, bool held)> markCase;
  // The list lost a case during a tick; the tree is rebuilt.
  std::function<void()> casesChanged;

 private:
  bool RunAction(int code, bool* dontDelMeYet, const QString& parameter, const QString& caseName);
  void ShowActionFailed(int code);

  CaseOptions& cases_;
  Services s_;
  QStringList intervalItems_;
  QStringList actionItems_;
  QTimer timer_;
  bool showingError50_ = false;
  bool globalWasMet_ = false;  // enough votes at the last tick
};
