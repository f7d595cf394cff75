/*
 * Copies an SQLite database file through SQLite's online backup into a temporary ".part" file
 * beside the target. The copy is switched to a rollback journal, closed, synced to disk and then
 * renamed over the target. Each stage runs only when the ones before it succeeded, carrying one
 * result code and one reason text; on any failure the ".part" file is removed and the reason goes
 * into *error.
 */
#include "storage/DatabaseBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Prefers the handle's own message; with no handle it falls back to the generic text for the code.
QString EngineText(sqlite3* db, int rc) {
  return db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                       : QString::fromUtf8(sqlite3_errstr(rc));
}

bool SyncFile(const QString& path) {
  // A read-only descriptor is enough to flush the file's data with fsync.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

bool BackupDatabase(const QString& source, const QString& target, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error) *error = u"Cannot back up "_s + source + u" to "_s + target + u": "_s + why;
    return false;
  };
  if (!QFileInfo(source).isFile()) return fail(u"the database file does not exist"_s);

  const QString part = target + u".part"_s;
  // Removes a leftover ".part" file from an earlier run so the copy starts from an empty file.
  QFile::remove(part);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  QString why;
  int rc =
      sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // Waits up to 5000 ms for another connection's lock before a read fails with SQLITE_BUSY.
    sqlite3_busy_timeout(from, 5000);
    rc = sqlite3_open_v2(QFile::encodeName(part).constData(), &to,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) why = EngineText(to, rc);
  } else {
    why = EngineText(from, rc);
  }
  if (rc == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) {
      rc = sqlite3_errcode(to);
      why = EngineText(to, rc);
    } else {
      // All pages in one step: a reader's snapshot, so writers never restart it.
      do {
        // With -1, one step copies all pages, so a successful pass returns SQLITE_DONE; BUSY and
        // LOCKED are retried after 50 ms.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
      } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
      // Must be called in every case to release the backup object; the step's code in `rc` decides
      // the result.
      sqlite3_backup_finish(backup);
      if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
      } else {
        why = EngineText(to, rc);
      }
    }
  }
  // The copy is a file of its own: no write-ahead log to carry along.
  if (rc == SQLITE_OK) {
    char* message = nullptr;
    rc = sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) why = message ? QString::fromUtf8(message) : EngineText(to, rc);
    sqlite3_free(message);
  }
  // Both handles are closed before the sync and the rename, so the ".part" file holds everything
  // that was written.
  sqlite3_close(to);
  sqlite3_close(from);
  if (rc == SQLITE_OK && !SyncFile(part)) {
    rc = SQLITE_IOERR;
    why = u"the copy could not be written to disk"_s;
  }
  if (rc == SQLITE_OK) {
    // On POSIX, rename replaces an existing target in one step, so readers see either the old file
    // or the complete copy.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
      rc = SQLITE_CANTOPEN;
      why = u"the copy could not be renamed"_s;
    }
  }
  if (rc != SQLITE_OK) {
    QFile::remove(part);
    // Falls back to SQLite's generic text when no stage set a reason.
    return fail(why.isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : why);
  }
  return true;
}
