#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "queryserver/QuerySource.h"
#include "traffic/TNic.h"

class Connection;

// The query server's view of the program: the interface records (their list
// is fixed once counting has started) and the version texts. Names and texts
// are copies, refreshed by the user-interface thread, so the server never reads
// a text while that thread changes it.
class RecordQuerySource : public QuerySource {
 public:
  // All three outlive the source.
  RecordQuerySource(const NicVector& records, Connection& db, const Clock& clock);

  // Copies the records' names (after a rename of the dial-up record, say).
  void RefreshNames();
  void SetVersions(const QString& fileVersion, const QString& dbVersion);
  void SetLanguage(const QString& version, const QString& downwardVersion, const QString& fileName);

  int RecordCount() const override { return static_cast<int>(records_.size()); }
  QString TableName(int nic) const override;
  QString Name(int nic) const override;
  TDateTime Today() const override;
  Bytes DayBytes(int nic, TDateTime day, TDateTime today) override;
  TDateTime FirstDay(int nic) override;
  QString FileVersion() const override { return Copy(fileVersion_); }
  QString DbVersion() const override { return Copy(dbVersion_); }
  QString LanguageVersion() const override { return Copy(languageVersion_); }
  QString LanguageDownwardVersion() const override { return Copy(languageDownward_); }
  QString LanguageFileName() const override { return Copy(languageFile_); }

 private:
  // A copy of one of the texts below, taken under the lock.
  QString Copy(const QString& text) const {
    std::lock_guard lock(mutex_);
    return text;
  }

  const NicVector& records_;
  Connection& db_;
  const Clock& clock_;
  QStringList tables_;
  mutable std::mutex mutex_;  // guards what follows
  QStringList names_;
  QString fileVersion_, dbVersion_, languageVersion_, languageDownward_, languageFile_;
};
