/*
 * Detects a change of calendar day and stores each record's ended day, or keeps it pending. It
 * then runs the two hooks and shows one error message per failed record. Pending amounts are
 * retried at the start of each check, before the day is compared.
 */
#include "traffic/TDayRollover.h"

#include <cmath>

#include "traffic/DaySaving.h"

using namespace Qt::Literals::StringLiterals;

bool CacheIntervalKeyAllowed(QChar key) { return (key >= u'0' && key <= u'9') || key == QChar(8); }

TDayRollover::TDayRollover(const Clock& clock, MessageService& messages, const TextSource* texts)
    : clock_(clock), messages_(messages), texts_(texts) {}

// Floored so that it compares equal to the floored clock time in CheckDate for the whole day.
void TDayRollover::SetCurrentDay(TDateTime day) { currentDay_ = std::floor(day); }

QString TDayRollover::SaveFailedText(const TNic& nic) const {
  return TextOrKey(texts_, u"Errors"_s, u"Error10"_s) + nic.GetIndex() + u'(' + nic.GetName() +
         u") "_s + TextOrKey(texts_, u"Errors"_s, u"Error10a"_s);
}

bool TDayRollover::CheckDate(const NicVector& v) {
  if (running_) return false;
  const TDateTime today = std::floor(DateTimeFromQDateTime(clock_.Now()));
  if (!pending_.empty()) RetryPending(v);
  if (today == currentDay_) return false;

  running_ = true;
  const TDateTime endedDay = currentDay_;
  // The new day is in force before any message box opens, so a timer event
  // delivered while one is open finds nothing to roll over.
  currentDay_ = today;
  std::vector<const TNic*> failed;
  for (const auto& nic : v) {
    if (!StoreOrKeepPending(*nic, endedDay, pending_)) failed.push_back(nic.get());
  }
  if (storeEnded_) storeEnded_(endedDay, today);
  if (afterRollover_) afterRollover_();
  const QString title = TextOrKey(texts_, u"Strings"_s, u"Error"_s);
  for (const TNic* nic : failed) messages_.Show(SaveFailedText(*nic), title, MessageIcon::Error);
  // Cleared only after the messages, because the boxes may let the timer call CheckDate again
  // meanwhile.
  running_ = false;
  return true;
}

std::size_t TDayRollover::RetryPending(const NicVector& v) {
  std::vector<PendingDay> still;
  for (const PendingDay& p : pending_) {
    TNic* owner = nullptr;
    for (const auto& nic : v) {
      if (nic->GetIndex() == p.table) {
        owner = nic.get();
        break;
      }
    }
    // A pending day whose record is gone, or whose save fails again, stays in the list in its old
    // order.
    if (owner == nullptr || !owner->SaveAmountsToDb(p.day, p.received, p.sent)) still.push_back(p);
  }
  pending_ = std::move(still);
  return pending_.size();
}
