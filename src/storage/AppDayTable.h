#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "base/DateTime.h"

class Connection;

// One application's bytes of one day (or of a period, or unsaved).
struct AppDayAmount {
  QString app;  // the application's id
  TDateTime day = 0;
  std::uint64_t received = 0, sent = 0;
  bool operator==(const AppDayAmount&) const = default;
};

// A row of the application table.
struct AppRecord {
  QString id, name, icon;
  TDateTime firstSeen = 0;
};

// The tables of traffic per application, beside the interfaces' day rows in
// the same database: the applications (id, display name, icon, first seen),
// one row per application and day, and the totals not yet in a day row (the
// counterpart of the counter ledger). Every statement on them is written
// here. Writes run in the caller's transaction, if any; failures throw DbError.
class AppDayTable {
 public:
  static const QString kAppsTable;     // "quorvel_applications"
  static const QString kDaysTable;     // "quorvel_appdays"
  static const QString kUnsavedTable;  // "quorvel_appunsaved"

  explicit AppDayTable(Connection& db) : db_(db) {}

  // Creates the tables when missing.
  void EnsureTables();

  // Adds the amounts to the application's row of the day, or makes the row.
  void AddToDay(const AppDayAmount& amount);
  // Each application's bytes summed over the days from `first` to `last`.
  std::vector<AppDayAmount> PeriodSums(TDateTime first, TDateTime last);

  // Adds an application, or updates its name and icon when they changed.
  void RememberApp(const AppRecord& app);
  std::vector<AppRecord> Apps();

  // The unsaved totals: replaced as a whole, read at start.
  void WriteUnsaved(const std::vector<AppDayAmount>& unsaved);
  std::vector<AppDayAmount> Unsaved();

 private:
  Connection& db_;
};
