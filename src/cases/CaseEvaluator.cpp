#include "cases/CaseEvaluator.h"

#include "base/DateTime.h"
#include "base/MessageService.h"
#include "base/TextSource.h"
#include "cases/CaseActionExecutor.h"
#include "cases/CaseOptions.h"

using namespace Qt::StringLiterals;

CaseEvaluator::CaseEvaluator(CaseOptions& cases, Services services, QObject* parent)
    : QObject(parent), cases_(cases), s_(services) {
  timer_.setObjectName(u"CertainCase_Timer"_s);
  connect(&timer_, &QTimer::timeout, this, &CaseEvaluator::Tick);
}

int CaseEvaluator::IntervalSeconds(int index) const {
  if (index < 0 || index >= intervalItems_.size()) return 1;
  bool ok = false;
  const int seconds = intervalItems_[index].trimmed().toInt(&ok);
  // A timer interval in ms must fit an int.
  return ok && seconds > 0 && seconds <= 2000000 ? seconds : 1;
}

void CaseEvaluator::SetEnabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
    return;
  }
  timer_.setInterval(IntervalSeconds(cases_.Settings().interval) * 1000);
  // Conditions met when the evaluation starts count as newly met.
  globalWasMet_ = false;
  if (TActions* actions = cases_.Actions()) {
    for (int j = 0; j < actions->Count(); ++j) actions->GetDataByIndex(j)->WasMet = false;
  }
  timer_.start();
}

void CaseEvaluator::SetIntervalIndex(int index) {
  timer_.setInterval(IntervalSeconds(index) * 1000);
}

bool CaseEvaluator::RunAction(int code, bool* dontDelMeYet, const QString& parameter,
                              const QString& caseName) {
  const bool done = s_.executor->ExecuteCaseAction(code, dontDelMeYet, parameter, caseName);
  // Run-once: evaluation stops after any action until the user starts it again.
  if (cases_.Settings().runOnce) timer_.stop();
  return done;
}

void CaseEvaluator::ShowActionFailed(int code) {
  // Modal: nested ticks must not stack one box per tick.
  if (showingError50_) return;
  showingError50_ = true;
  const QString name = code >= 0 && code < actionItems_.size() ? actionItems_[code] : QString();
  s_.messages->Show(TextOrKey(s_.language, u"Errors"_s, u"Error50"_s)
                        .replace(u"%ccaction%"_s, name, Qt::CaseInsensitive),
                    TextOrKey(s_.language, u"Strings"_s, u"Error"_s), MessageIcon::Error);
  showingError50_ = false;
}

void CaseEvaluator::Tick() {
  TActions* actions = cases_.Actions();
  if (!actions) return;
  const CaseSettings& settings = cases_.Settings();
  const int needed = settings.nicLinkation == 1 ? actions->Count(true) : 1;
  const QTime now = s_.clock->Now().time();
  int votes = 0;
  QStringList voters;
  for (int j = 0; j < actions->Count(); ++j) {
    TActionItem* item = actions->GetDataByIndex(j);
    const bool met = item->Check(*s_.figures, now);
    const bool becameMet = met && !item->WasMet;
    // Noted before the action runs: a nested tick during its box sees the
    // case as met already and does not run it a second time.
    item->WasMet = met;
    if (markCase) markCase(j, met);
    if (!met) continue;
    if (!item->HasOwnAction()) {
      ++votes;
      voters.append(item->GetName());
      continue;
    }
    if (!becameMet) continue;
    // A nested tick (while a box of this action is open) may change the
    // list: the case is found again by identity afterwards.
    const int code = item->GetACTIONID();
    const QString parameter = item->GetParameter();
    const bool done = RunAction(code, &item->DontDelMeYet, parameter, item->GetName());
    if (!done) ShowActionFailed(code);
    // The list may have been saved and released at close meanwhile.
    actions = cases_.Actions();
    if (!actions) return;
    if (done) {
      const int index = actions->IndexOf(item);
      if (index >= 0 && item->GetDelete() && !item->DontDelMeYet) {
        // The case that moves into this place waits for the next tick.
        actions->Delete(index);
        if (casesChanged) casesChanged();
      }
    }
    if (EndsTick(code)) return;
  }
  const bool globalMet = needed != 0 && votes >= needed;
  const bool globalBecameMet = globalMet && !globalWasMet_;
  globalWasMet_ = globalMet;
  if (globalBecameMet && cases_.Actions()) {
    if (!RunAction(settings.action, nullptr, settings.actionParameter, voters.join(u", "_s)))
      ShowActionFailed(settings.action);
  }
}
