/*
 * Answers the query server from copies of the interface records and version texts: RefreshNames
 * and the setters write them under the mutex, and every reader copies under the same mutex, so
 * server threads never see a half-changed list. Lookups by position go through At, whose
 * std::out_of_range for a position past the end the engine turns into its failure reply.
 */
#include "queryserver/RecordQuerySource.h"

#include "storage/DayTable.h"

RecordQuerySource::RecordQuerySource(const NicVector& records, Connection& db, const Clock& clock)
    : records_(records), db_(db), clock_(clock) {
  RefreshNames();
}

void RecordQuerySource::RefreshNames() {
  // The copy is built before the lock is taken, so server threads wait only for the swap, not for
  // every record's name.
  std::vector<Item> items;
  items.reserve(records_.size());
  for (const auto& nic : records_)
    items.push_back(Item{nic.get(), nic->GetIndex(), nic->GetName()});
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

RecordQuerySource::Item RecordQuerySource::At(int nic) const {
  std::lock_guard lock(mutex_);
  return items_.at(static_cast<std::size_t>(nic));
}

void RecordQuerySource::SetVersions(const QString& fileVersion, const QString& dbVersion) {
  std::lock_guard lock(mutex_);
  fileVersion_ = fileVersion;
  dbVersion_ = dbVersion;
}

void RecordQuerySource::SetLanguage(const QString& version, const QString& downwardVersion,
                                    const QString& fileName) {
  std::lock_guard lock(mutex_);
  languageVersion_ = version;
  languageDownward_ = downwardVersion;
  languageFile_ = fileName;
}

QString RecordQuerySource::TableName(int nic) const { return At(nic).table; }

QString RecordQuerySource::Name(int nic) const { return At(nic).name; }

TDateTime RecordQuerySource::Today() const { return DateFromQDate(clock_.Now().date()); }

QuerySource::Bytes RecordQuerySource::DayBytes(int nic, TDateTime day, TDateTime today) {
  // The record is read after the lock is released, so DayBytes calls from several server threads
  // run at once.
  const TNic::DayBytes bytes = At(nic).nic->GetDayBytes(day, today);
  return {bytes.received, bytes.sent};
}

TDateTime RecordQuerySource::FirstDay(int nic) {
  const QString table = At(nic).table;
  if (table.isEmpty()) return 0;  // a record without tables has stored nothing
  return DayTable(db_, table).FirstDay();
}
