#pragma once

#include <QString>

// Where failures that must not stop the program are written (the error file).
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // `className` names the kind of error, as the error file prints it.
  virtual void WriteExceptionToErrorFile(const QString& message, const QString& className) = 0;
};
