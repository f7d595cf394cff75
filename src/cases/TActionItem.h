#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>
#include <vector>

#include "base/DateTime.h"
#include "cases/TCondition.h"

class CaseFigures;
class ErrorReporter;
class IniWriteBatch;

// One case: conditions on interfaces, an optional time window and an optional
// own action. Stored in the options file section <case section><number>.
class TActionItem {
 public:
  // Conditions read from one section at most; the rest is not loaded.
  static constexpr int kMaxConditions = 100;

  TActionItem() = default;

  // Evaluates the case once at the given time of day: updates the run of
  // every condition and returns true when every condition is met.
  bool Check(CaseFigures& figures, const QTime& now);

  bool AddCondition(const TCondition& condition);
  // A copy of the condition; CaseError (E5) for an index outside the list.
  TCondition GetCond(int index) const;
  bool SetCond(int index, const TCondition& condition);
  bool DeleteCondition(int index);
  int ConditionCount() const { return static_cast<int>(v_Conditions.size()); }
  // Swaps condition index with index + offset; CaseError (E6) when invalid.
  void ExchangeCondition(int index, int offset);
  bool MoveConditionUp(int index);
  bool MoveConditionDown(int index);

  // Reads or writes section caseSection + n of the file. Load never fails
  // (missing keys read as their defaults) but reports conditions beyond the
  // limit; Save adds the section's keys to the batch.
  void Load(int n, const QString& caseSection, const QString& file, const QLocale& locale,
            ErrorReporter* reporter = nullptr);
  void Save(int n, const QString& caseSection, IniWriteBatch& batch, const QLocale& locale) const;

  bool GetTimeRestriction() const { return TimeRestriction; }
  bool SetTimeRestriction(bool value) {
    TimeRestriction = value;
    return true;
  }
  TDateTime GetTimeFrom() const { return TimeFrom; }
  bool SetTimeFrom(TDateTime value) {
    TimeFrom = value;
    return true;
  }
  TDateTime GetTimeTo() const { return TimeTo; }
  bool SetTimeTo(TDateTime value) {
    TimeTo = value;
    return true;
  }
  int GetACTIONID() const { return ACTIONID; }
  // Use TActions::SetActionId for a case in a list, so its count stays right.
  bool SetACTIONID(int value) {
    ACTIONID = value;
    return true;
  }
  bool GetDelete() const { return Delete; }
  bool SetDelete(bool value) {
    Delete = value;
    return true;
  }
  const QString& GetName() const { return Name; }
  bool SetName(const QString& value) {
    Name = value;
    return true;
  }
  const QString& GetParameter() const { return Parameter; }
  bool SetParameter(const QString& value) {
    Parameter = value;
    return true;
  }
  bool HasOwnAction() const { return ACTIONID >= 0; }
  // Whether the time of day lies in the window (always true without one).
  bool InTimeWindow(const QTime& now) const;

  std::vector<TCondition> v_Conditions;
  bool TimeRestriction = false;
  TDateTime TimeFrom = 0;
  TDateTime TimeTo = 0;
  int ACTIONID = -1;
  bool Delete = false;
  bool DontDelMeYet = false;
  // Whether every condition held at the last evaluation; not stored. A case
  // acts when its conditions become met, not on every tick they stay met.
  bool WasMet = false;
  QString Name;
  QString Parameter;
  bool Disabled = false;
  bool DisableAfterExecution = false;
};

// The test of one condition kind on a figure source; nullopt for a kind
// outside 0 .. 16 (the run is left as it is).
std::optional<bool> ConditionHolds(CaseFigures& figures, const TCondition& condition);
