#pragma once

// Tells whether anything was committed to a database file: SQLite's
// data_version, read on a connection of its own, changes with every commit of
// any other connection.

#include <sqlite3.h>

#include <QFile>
#include <QString>

namespace qvtest {

class CommitWatch {
 public:
  explicit CommitWatch(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
    last_ = Version();
  }
  ~CommitWatch() { sqlite3_close(db_); }
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  // Whether another connection committed since the last call (or since
  // construction); -1 when the file cannot be read.
  int CommittedSince() {
    const long long now = Version();
    if (now < 0 || last_ < 0) return -1;
    const bool changed = now != last_;
    last_ = now;
    return changed ? 1 : 0;
  }

 private:
  long long Version() const {
    if (db_ == nullptr) return -1;
    sqlite3_stmt* st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }

  sqlite3* db_ = nullptr;
  long long last_ = -1;
};

}  // namespace qvtest
