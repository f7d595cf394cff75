#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <vector>

#include "storage/TabFile.h"

class Connection;
class ErrorReporter;

// The maintenance actions of the database page on the shared connection. Each
// answers true or false and leaves the reason in Error(). Long runs write in
// short transactions and report progress between them, so the connection is
// free for the polling and the query server in between. Table names reach the
// SQL only as quoted identifiers, and only names of letters, digits and "_".
class TableMaintenance {
 public:
  // Progress: position and maximum, called between batches.
  using Progress = std::function<void(int position, int maximum)>;

  TableMaintenance(Connection& conn, QString prefsSuffix, ErrorReporter* errors = nullptr)
      : conn_(conn), prefsSuffix_(std::move(prefsSuffix)), errors_(errors) {}

  void SetProgress(Progress progress) { progress_ = std::move(progress); }
  // Tables the running interfaces count into. Dropping or moving one of them
  // empties it instead: it is made anew in the same transaction, so the
  // interface's next save finds its table and nothing it counts is lost.
  void SetLiveTables(QStringList tables) { liveTables_ = std::move(tables); }
  const QString& Error() const { return error_; }

  // Names a user can give: 1 to 64 letters, digits and underscores.
  static bool IsAcceptableName(const QString& name);
  // The program's own bookkeeping (the counter ledger and the like): never
  // offered and never touched here.
  static bool IsInternalTable(const QString& name);
  // A table with exactly the traffic columns Datum, received and send.
  bool IsTrafficTable(const QString& name);
  bool TableExists(const QString& name);

  bool Table_Drop(const QString& table);
  // Adds every day of `source` into `destination` (created when missing): a
  // day present in both holds the sums. Days done stay done when a later one
  // fails.
  bool Table_Merge(const QString& source, const QString& destination);
  // Table_Merge, then Table_Drop of the source, in one transaction: all or
  // nothing.
  bool Table_Move(const QString& source, const QString& destination);
  // Writes ExportTargetName(file, source), replacing it atomically; the path
  // written goes to `writtenTo`.
  bool Table_Export(const QString& source, const QString& file, QString* writtenTo = nullptr);
  // Adds the days of an export file into `destination` (created when missing).
  // Unreadable records are written to the error file and skipped. Files over
  // kMaxImportBytes are refused.
  bool Table_Import(const QString& destination, const QString& file);
  static constexpr qint64 kMaxImportBytes = 64 * 1024 * 1024;

  // Compacts the database file: a compacted copy at path + ".temp" replaces
  // the file by a rename, while the connection is closed and locked. Any
  // failure leaves the file as it was.
  bool Table_Compress();
  // Steps of the compaction, for tests that stop it midway.
  enum class CompressStep { Closed, Copied, Replaced };
  void SetCompressHook(std::function<void(CompressStep)> hook) { compressHook_ = std::move(hook); }

 private:
  bool Fail(const QString& message);
  bool CheckName(const QString& name);
  bool AddDays(const QString& destination, const std::vector<DayAmount>& days);
  void WriteDays(const QString& destination, std::span<const DayAmount> days);
  void Report(int position, int maximum) const;

  Connection& conn_;
  QString prefsSuffix_;
  ErrorReporter* errors_;
  Progress progress_;
  std::function<void(CompressStep)> compressHook_;
  QString error_;
  QStringList liveTables_;
  bool atomic_ = false;
};
