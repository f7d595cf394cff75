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
  // Today's day number; read once per request.
  virtual TDateTime Today() const = 0;
  // Bytes received and sent on a day (a whole day number; `today` as Today()
  // gave it, whose figures include the unsaved bytes). Throws when the
  // database cannot be read.
  struct Bytes {
    long double received = 0, sent = 0;
  };
  virtual Bytes DayBytes(int nic, TDateTime day, TDateTime today) = 0;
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
