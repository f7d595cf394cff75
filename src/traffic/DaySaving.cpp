/*
 * Moves records' unsaved totals into their day rows when a day ends, and keeps them as pending
 * amounts where the database refuses.
 */
#include "traffic/DaySaving.h"

void KeepPending(TNic& nic, TDateTime day, std::vector<PendingDay>& pending) {
  const auto received = static_cast<std::uint64_t>(nic.GetTotal_Received());
  const auto sent = static_cast<std::uint64_t>(nic.GetTotal_Sent());
  nic.SetTotal_Received(0);
  nic.SetTotal_Sent(0);
  // Totals are zeroed even when nothing is queued. A record with 0 received and 0 sent adds no
  // pending entry, and its GetIndex() serves as the table name.
  if (received != 0 || sent != 0) pending.push_back({nic.GetIndex(), day, received, sent});
}

bool StoreOrKeepPending(TNic& nic, TDateTime day, std::vector<PendingDay>& pending) {
  if (nic.SaveToDbAndClear(day)) return true;
  KeepPending(nic, day, pending);
  return false;
}

bool SaveAllOrEach(Connection& db, const NicVector& records, TDateTime date,
                   ErrorReporter* reporter, const std::function<void(TNic&)>& failed) {
  // After a failed batch save, each record is retried alone. `failed` runs once for each record
  // that still fails.
  if (TNic::SaveAllToDb(db, records, date, reporter)) return true;
  bool allSaved = true;
  for (const auto& nic : records) {
    if (nic->SaveToDbAndClear(date)) continue;
    allSaved = false;
    if (failed) failed(*nic);
  }
  return allSaved;
}
