#include "queryserver/RecordQuerySource.h"

#include "storage/Connection.h"

RecordQuerySource::RecordQuerySource(const NicVector& records, Connection& db, const Clock& clock)
    : records_(records), db_(db), clock_(clock) {
  for (const auto& nic : records_) tables_.append(nic->GetIndex());
  RefreshNames();
}

void RecordQuerySource::RefreshNames() {
  QStringList names;
  for (const auto& nic : records_) names.append(nic->GetName());
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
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

QString RecordQuerySource::TableName(int nic) const { return tables_.at(nic); }

QString RecordQuerySource::Name(int nic) const {
  std::lock_guard lock(mutex_);
  return names_.at(nic);
}

TDateTime RecordQuerySource::Today() const { return DateFromQDate(clock_.Now().date()); }

QuerySource::Bytes RecordQuerySource::DayBytes(int nic, TDateTime day, TDateTime today) {
  const TNic::DayBytes bytes = records_.at(static_cast<std::size_t>(nic))->GetDayBytes(day, today);
  return {bytes.received, bytes.sent};
}

TDateTime RecordQuerySource::FirstDay(int nic) {
  // The earliest day, wherever its row lies in the table.
  const QString table = tables_.at(nic);
  Query query(db_);
  query.SetSQL(QStringLiteral("SELECT datum FROM ") + table +
               QStringLiteral(" WHERE datum = (SELECT MIN(datum) FROM ") + table +
               QStringLiteral(")"));
  query.Open();
  return query.Eof() ? 0 : query.AsDateTime(QStringLiteral("datum"));
}
