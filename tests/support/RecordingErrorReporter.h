/*
 * Stands in for the error reporter: each report is appended under a lock, and Entries returns a
 * copy taken under the same lock.
 */
#pragma once

#include <QList>
#include <QString>
#include <mutex>

#include "base/ErrorReporter.h"

// Keeps every report in memory. Safe to call from several threads.
class RecordingErrorReporter final : public ErrorReporter {
 public:
  struct Entry {
    QString message;
    QString className;
  };

  void WriteExceptionToErrorFile(const QString& message, const QString& className) override {
    std::lock_guard lock(mutex_);
    entries_.append({message, className});
  }

  QList<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  // Mutable so that the const Entries can lock it.
  mutable std::mutex mutex_;
  QList<Entry> entries_;
};
