#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "queryserver/QuerySource.h"
#include "traffic/TNic.h"

class Connection;

// The query server's view of the program: the interface records and the
// version texts. The list of records, their table names, names and texts are
// copies, refreshed by the user-interface thread (which appends records for
// interfaces that appear), so the server never reads the list or a text while
// that thread changes it. Records are never freed while the server runs.
class RecordQuerySource : public QuerySource {
 public:
  // All three outlive the source.
  RecordQuerySource(const NicVector& records, Connection& db, const Clock& clock);

  // Copies the list of records with their table names and names (after
  // records were appended or renamed, or a language change).
  void RefreshNames();
  void SetVersions(const QString& fileVersion, const QString& dbVersion);
  void SetLanguage(const QString& version, const QString& downwardVersion, const QString& fileName);

  int RecordCount() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
  }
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

  struct Item {
    TNic* nic = nullptr;
    QString table, name;
  };
  // A copy of record `nic`'s entry; std::out_of_range for a position past the end.
  Item At(int nic) const;

  const NicVector& records_;  // read on the user-interface thread only
  Connection& db_;
  const Clock& clock_;
  mutable std::mutex mutex_;  // guards what follows
  std::vector<Item> items_;
  QString fileVersion_, dbVersion_, languageVersion_, languageDownward_, languageFile_;
};
