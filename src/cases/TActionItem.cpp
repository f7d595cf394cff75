/*
 * Holds one case: its conditions, time window, action and flags, and loads and saves them in the
 * section named caseSection followed by the case number. Check tests each condition through
 * ConditionHolds against a CaseFigures. Each condition keeps a run count, TrueCount, and only
 * counts once it has held on NumTrue checks in a row. Index-based editing either returns false or
 * throws CaseError on a bad index. The Move methods wrap ExchangeCondition and turn its throw into
 * false.
 */
#include "cases/TActionItem.h"

#include <QStringList>
#include <climits>
#include <cmath>
#include <utility>

#include "base/ErrorReporter.h"
#include "base/FloatFormat.h"
#include "base/IniFile.h"
#include "cases/CaseError.h"
#include "cases/CaseFigures.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kMsPerDay = 86400000;

// The time of day of a date-time, in milliseconds since midnight.
int MsOfDay(TDateTime value) {
  // A NaN or infinite value counts as midnight.
  if (!std::isfinite(value)) return 0;
  const double fraction = value - std::floor(value);
  const auto ms = static_cast<long long>(std::llround(fraction * kMsPerDay));
  // Only the fraction of the day counts: 45000.75 gives 0.75 × 86400000 = 64800000 ms, which is
  // 18:00. A negative -0.25 floors to -1 and also gives 0.75. A fraction that rounds up to a full
  // day wraps to 0.
  return static_cast<int>(ms % kMsPerDay);
}

int IntItem(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // A text that is not a number reads as -1. As NICID it makes Check skip the condition, as CaseID
  // it matches no case, and as NumTrue any run count reaches it.
  return ok ? value : -1;
}

double FloatItem(const QString& text, const QLocale& locale) {
  double value = 0;
  // The given locale is tried first and the C locale second, so both "1,5" and "1.5" can be read.
  // A text neither locale reads gives -1.
  if (TryStrToFloat(text, value, locale) || TryStrToFloat(text, value, QLocale::c())) return value;
  return -1;
}

QString ExchangeMessage(const QString& place, int index, int offset, int count) {
  return place + u") - Parameters seems to be invalid: Index("_s + QString::number(index) +
         u"); Offset("_s + QString::number(offset) + u"); Index+Offset("_s +
         QString::number(index + offset) + u"); (int)v_Actions.size() ("_s +
         QString::number(count) + u")!"_s;
}

}  // namespace

std::optional<bool> ConditionHolds(CaseFigures& figures, const TCondition& c) {
  const auto below = [&](CaseFigure f) -> bool {
    // An unknown figure gives false here, not nullopt, so the condition's run count is reset
    // rather than kept.
    const std::optional<double> v = figures.Read(c.NICID, f);
    return v && *v < c.Value;
  };
  const auto equal = [&](CaseFigure f) -> bool {
    const std::optional<double> v = figures.Read(c.NICID, f);
    return v && *v == c.Value;
  };
  const auto atLeast = [&](CaseFigure f) -> bool {
    const std::optional<double> v = figures.Read(c.NICID, f);
    return v && *v >= c.Value;
  };
  const auto status = [&]() -> std::optional<double> {
    return figures.Read(c.NICID, CaseFigure::Status);
  };
  switch (c.CaseID) {
    case 0:
      // The optional is compared with a plain value, so an unknown status is simply not equal and
      // gives false.
      return status() == 2.0;
    case 1:
      return status() == 1.0;
    case 2: {
      const std::optional<double> s = status();
      return s && *s != 0.0;
    }
    case 3:
      return below(CaseFigure::RateReceived);
    case 4:
      return equal(CaseFigure::RateReceived);
    case 5:
      return below(CaseFigure::AverageReceived);
    case 6:
      return equal(CaseFigure::AverageReceived);
    case 7:
      return below(CaseFigure::RateSent);
    case 8:
      return equal(CaseFigure::RateSent);
    case 9:
      return below(CaseFigure::AverageSent);
    case 10:
      return equal(CaseFigure::AverageSent);
    case 11:
      return atLeast(CaseFigure::DayReceived);
    case 12:
      return atLeast(CaseFigure::DaySent);
    case 13:
      return atLeast(CaseFigure::DayTotal);
    case 14:
      return atLeast(CaseFigure::MonthReceived);
    case 15:
      return atLeast(CaseFigure::MonthSent);
    case 16:
      return atLeast(CaseFigure::MonthTotal);
    default:
      // Only an unknown CaseID gives nullopt, which leaves TrueCount as it was.
      return std::nullopt;
  }
}

bool TActionItem::InTimeWindow(const QTime& now) const {
  if (!TimeRestriction) return true;
  const int t = now.msecsSinceStartOfDay();
  const int from = MsOfDay(TimeFrom);
  const int to = MsOfDay(TimeTo);
  // Both ends are inclusive: with 08:00 to 17:00, both 08:00 and 12:00 are inside.
  if (from < to) return t >= from && t <= to;
  // Past midnight; equal ends give the whole day.
  return t >= from || t <= to;
}

bool TActionItem::Check(CaseFigures& figures, const QTime& now) {
  // A case without conditions is never met.
  if (v_Conditions.empty()) return false;
  if (!InTimeWindow(now)) return false;
  const int interfaces = figures.InterfaceCount();
  std::size_t met = 0;
  for (TCondition& c : v_Conditions) {
    // No interface, or one this run does not have: never met.
    if (c.NICID < 0 || c.NICID >= interfaces) continue;
    if (const std::optional<bool> holds = ConditionHolds(figures, c)) {
      // A held condition adds one, stopping at INT_MAX. A failed one restarts at 0, and nullopt
      // keeps the count. With NumTrue 3, met, met, met counts on the third check, and a miss in
      // between starts over.
      c.TrueCount = *holds ? c.TrueCount + (c.TrueCount < INT_MAX ? 1 : 0) : 0;
    }
    // A condition whose state is unknown still counts when its earlier run count reaches NumTrue.
    if (c.TrueCount >= c.NumTrue) ++met;
  }
  // Every condition has to count, so a single condition with an out-of-range interface keeps the
  // whole case unmet.
  return met == v_Conditions.size();
}

bool TActionItem::AddCondition(const TCondition& condition) {
  v_Conditions.push_back(condition);
  return true;
}

TCondition TActionItem::GetCond(int index) const {
  // Unlike SetCond and DeleteCondition, which return false, this throws on a bad index.
  if (index < 0 || index >= ConditionCount()) {
    throw CaseError(u"Error in ActionItem_Class->TActionItem::GetCond (341) - Index ("_s +
                    QString::number(index) +
                    u") seems to be invalid: (Index > (int)v_Conditions.size()) || (Index < 0)"_s);
  }
  return v_Conditions[static_cast<std::size_t>(index)];
}

bool TActionItem::SetCond(int index, const TCondition& condition) {
  if (index < 0 || index >= ConditionCount()) return false;
  v_Conditions[static_cast<std::size_t>(index)] = condition;
  return true;
}

bool TActionItem::DeleteCondition(int index) {
  if (index < 0 || index >= ConditionCount()) return false;
  v_Conditions.erase(v_Conditions.begin() + index);
  return true;
}

void TActionItem::ExchangeCondition(int index, int offset) {
  const int count = ConditionCount();
  const int other = index + offset;
  // Both positions must lie inside the list. With three conditions, index 0 and offset -1 give -1
  // and throw, so MoveConditionUp(0) returns false.
  if (index < 0 || index >= count || other < 0 || other >= count || (index == 0 && offset == 0)) {
    throw CaseError(ExchangeMessage(
        u"Error in ActionItem_Class->TActionItem::ExchangeCondition (185"_s, index, offset, count));
  }
  std::swap(v_Conditions[static_cast<std::size_t>(index)],
            v_Conditions[static_cast<std::size_t>(other)]);
}

bool TActionItem::MoveConditionUp(int index) {
  try {
    // Up means swapping with the condition before it; down swaps with the one after.
    ExchangeCondition(index, -1);
    return true;
  } catch (const CaseError&) {
    return false;
  }
}

bool TActionItem::MoveConditionDown(int index) {
  try {
    ExchangeCondition(index, 1);
    return true;
  } catch (const CaseError&) {
    return false;
  }
}

void TActionItem::Load(int n, const QString& caseSection, const QString& file,
                       const QLocale& locale, ErrorReporter* reporter) {
  const QString section = caseSection + QString::number(n);
  QStringList nicIds, caseIds, values, numTrues;
  IniReadStrings(section, u"NICID"_s, nicIds, file);
  IniReadStrings(section, u"CaseID"_s, caseIds, file);
  IniReadStrings(section, u"Value"_s, values, file);
  IniReadStrings(section, u"NumTrue"_s, numTrues, file);
  v_Conditions.clear();
  // When the four lists differ in length, no condition is loaded, and the case then never fires.
  if (nicIds.size() == caseIds.size() && nicIds.size() == values.size() &&
      nicIds.size() == numTrues.size()) {
    qsizetype count = nicIds.size();
    // Conditions beyond kMaxConditions are dropped, and the error file is told only when a
    // reporter is given.
    if (count > kMaxConditions) {
      if (reporter) {
        reporter->WriteExceptionToErrorFile(
            u"Error in ActionItem_Class->TActionItem::Load - section ["_s + section +
                u"] holds "_s + QString::number(count) + u" conditions; only the first "_s +
                QString::number(kMaxConditions) + u" are loaded."_s,
            u"CaseError"_s);
      }
      count = kMaxConditions;
    }
    v_Conditions.reserve(static_cast<std::size_t>(count));
    for (qsizetype k = 0; k < count; ++k) {
      TCondition c;
      c.NICID = IntItem(nicIds[k]);
      c.CaseID = IntItem(caseIds[k]);
      c.Value = FloatItem(values[k], locale);
      c.NumTrue = IntItem(numTrues[k]);
      // Run counts are not stored, so each load starts them at 0 and a condition needs NumTrue
      // fresh checks again.
      c.TrueCount = 0;
      v_Conditions.push_back(c);
    }
  }
  Name = IniReadString(section, u"Name"_s, u"<unnamed case>"_s, file);
  TimeRestriction = IniReadBool(section, u"TimeRestriction"_s, false, file);
  TimeFrom = IniReadFloat(section, u"TimeFrom"_s, 0, file, locale);
  TimeTo = IniReadFloat(section, u"TimeTo"_s, 0, file, locale);
  ACTIONID = IniReadInteger(section, u"ACTIONID"_s, -1, file);
  Delete = IniReadBool(section, u"Delete"_s, false, file);
  Parameter = IniReadString(section, u"Parameter"_s, QString(), file);
  Disabled = IniReadBool(section, u"Disabled"_s, false, file);
  DisableAfterExecution = IniReadBool(section, u"DisableAfterExecution"_s, false, file);
  // The still-showing flag is not stored and is always cleared on load.
  DontDelMeYet = false;
}

void TActionItem::Save(int n, const QString& caseSection, IniWriteBatch& batch,
                       const QLocale& locale) const {
  const QString section = caseSection + QString::number(n);
  QStringList nicIds, caseIds, values, numTrues;
  for (const TCondition& c : v_Conditions) {
    nicIds.append(QString::number(c.NICID));
    caseIds.append(QString::number(c.CaseID));
    // Values are written in the given locale. Load reads them back with that locale first and the
    // C locale second.
    values.append(FloatToStrGeneral(c.Value, locale));
    numTrues.append(QString::number(c.NumTrue));
  }
  // The four lists are written in matching order, which Load needs so that their lengths agree.
  batch.WriteStrings(section, u"NICID"_s, nicIds);
  batch.WriteStrings(section, u"CaseID"_s, caseIds);
  batch.WriteStrings(section, u"Value"_s, values);
  batch.WriteStrings(section, u"NumTrue"_s, numTrues);
  batch.WriteString(section, u"Name"_s, Name);
  batch.WriteBool(section, u"TimeRestriction"_s, TimeRestriction);
  batch.WriteFloat(section, u"TimeFrom"_s, TimeFrom, locale);
  batch.WriteFloat(section, u"TimeTo"_s, TimeTo, locale);
  batch.WriteInteger(section, u"ACTIONID"_s, ACTIONID);
  batch.WriteBool(section, u"Delete"_s, Delete);
  batch.WriteString(section, u"Parameter"_s, Parameter);
  batch.WriteBool(section, u"Disabled"_s, Disabled);
  batch.WriteBool(section, u"DisableAfterExecution"_s, DisableAfterExecution);
}
