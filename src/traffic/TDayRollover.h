#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "base/DateTime.h"
#include "base/MessageService.h"
#include "base/TextSource.h"
#include "traffic/CacheFile.h"
#include "traffic/CounterLedger.h"

// Whether a key may go into the cache interval edit: the digits 0 to 9 and backspace.
bool CacheIntervalKeyAllowed(QChar key);

// The day check of the main window, once a minute: when the calendar day has
// changed, every record's unsaved totals go into the row of the day that ended,
// and counting starts again at 0.
//
// A record whose save fails keeps its old-day amounts as pending (not lost, not
// counted into the new day); pending amounts are retried at every later check
// and by the close procedure, and travel with the counter state.
class TDayRollover {
 public:
  // `texts` may be null: the messages then show the keys.
  TDayRollover(const Clock& clock, MessageService& messages, const TextSource* texts);

  TDateTime CurrentDay() const { return currentDay_; }
  void SetCurrentDay(TDateTime day);

  // Runs after a rollover and before its messages are shown; the program takes a
  // cache snapshot there, so no snapshot of the ended day survives a crash.
  void SetAfterRollover(std::function<void()> hook) { afterRollover_ = std::move(hook); }
  // Runs right after the records were stored under the ended day (before the
  // snapshot), with the ended and the new day: counts kept beside the records
  // are stored there.
  void SetStoreEnded(std::function<void(TDateTime, TDateTime)> hook) {
    storeEnded_ = std::move(hook);
  }

  // `CheckDateTimerTimer`. Returns true when it rolled the day over. A day change
  // is handled once, also when the timer fires again while one of its message
  // boxes is open.
  bool CheckDate(const NicVector& v);

  // Stores pending amounts whose record exists; returns how many are still pending.
  std::size_t RetryPending(const NicVector& v);
  const std::vector<PendingDay>& Pending() const { return pending_; }
  void SetPending(std::vector<PendingDay> pending) { pending_ = std::move(pending); }

  // The text of a failed save: Error10 + table + "(" + name + ") " + Error10a.
  QString SaveFailedText(const TNic& nic) const;

 private:
  const Clock& clock_;
  MessageService& messages_;
  const TextSource* texts_;
  std::function<void()> afterRollover_;
  std::function<void(TDateTime, TDateTime)> storeEnded_;
  TDateTime currentDay_ = 0;
  bool running_ = false;
  std::vector<PendingDay> pending_;
};
