#pragma once

#include <QString>

#include "base/DateTime.h"

// What the query engine reads: the interface records by their position in the
// list, and the version texts. Called on the server's threads, several at once.
class QuerySource {
 public:
  virtual ~QuerySource() = default;
  virtual int RecordCount() const = 0;
  virtual QString TableName(int nic) const = 0;
  virtual QString Name(int nic) const = 0;
  // Bytes of a day (a whole day number, 0 = today; today includes the unsaved
  // bytes). Throw when the database cannot be read.
  virtual long double DayReceived(int nic, TDateTime day) = 0;
  virtual long double DaySent(int nic, TDateTime day) = 0;
  // The earliest stored day, 0 for a table without rows. Throws like the above.
  virtual TDateTime FirstDay(int nic) = 0;
  virtual QString FileVersion() const = 0;
  virtual QString DbVersion() const = 0;
  virtual QString LanguageVersion() const = 0;
  virtual QString LanguageDownwardVersion() const = 0;
  virtual QString LanguageFileName() const = 0;
};

// The two commands that start work elsewhere. They only ask for the start and
// return at once; called on the server's threads.
class ActiveFunctions {
 public:
  virtual ~ActiveFunctions() = default;
  virtual void DoUpdate() = 0;
  virtual void DoReport() = 0;
};
