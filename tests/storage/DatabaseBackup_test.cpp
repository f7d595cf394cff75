/*
 * Checks BackupDatabase, which copies a SQLite database to a target path and reports failure as
 * false plus an error text. One test keeps a commit only in the -wal file and expects the backup
 * to hold it, unlike a plain file copy. The other expects three inputs to fail: a missing source,
 * a non-database source and a missing target folder. Each failure must name the source and leave
 * an existing target's bytes unchanged.
 */
#include "storage/DatabaseBackup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QStringStream.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A database in WAL mode whose last commit is still only in the log: the
// connection stays open and never checkpoints.
class LiveWalDatabase {
 public:
  // Order matters: autocheckpoint is off and the CREATE is checkpointed into the main file before
  // the INSERT, so only the row stays in the log.
  explicit LiveWalDatabase(const QString& path) {
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA wal_autocheckpoint=0");
    Exec("CREATE TABLE t (day TEXT, received INTEGER)");
    Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    Exec("INSERT INTO t VALUES ('2026-12-13', 7000000)");
  }
  // Closing the connection checkpoints the log, so this object must live until the checks end.
  ~LiveWalDatabase() { sqlite3_close(db_); }
  void Exec(const char* sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Rows of table t in the database at `path`; -1 when it cannot be read.
int RowsOf(const QString& path) {
  // Opened read-only, so a missing path is not created; any failure along the way leaves -1.
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      rows = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  // Closed even after a failed open, which can still return a handle.
  sqlite3_close(db);
  return rows;
}

TEST(DatabaseBackup, TheCopyHoldsCommitsStillInTheWriteAheadLog) {
  QTemporaryDir dir;
  const QString source = dir.filePath(u"traffic.db"_s);
  LiveWalDatabase live(source);
  ASSERT_TRUE(QFileInfo(source + u"-wal"_s).size() > 0);

  // What a plain file copy would have kept: the table, not the row.
  const QString fileCopy = dir.filePath(u"copied.db"_s);
  ASSERT_TRUE(QFile::copy(source, fileCopy));
  // 0, not -1: the main file holds the table but not the row.
  EXPECT_EQ(RowsOf(fileCopy), 0);

  const QString target = dir.filePath(u"backup/traffic.db"_s);
  QDir().mkpath(dir.filePath(u"backup"_s));
  QString error;
  ASSERT_TRUE(BackupDatabase(source, target, &error)) << error;
  EXPECT_EQ(RowsOf(target), 1);
  EXPECT_FALSE(QFileInfo::exists(target + u"-wal"_s));
  EXPECT_FALSE(QFileInfo::exists(target + u".part"_s));
}

TEST(DatabaseBackup, FailuresLeaveTheTargetAsItWasAndSayWhy) {
  QTemporaryDir dir;
  const QString target = dir.filePath(u"old.db"_s);
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older backup");
  old.close();

  const QString notADatabase = dir.filePath(u"text.db"_s);
  QFile text(notADatabase);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(4096, 'x'));
  text.close();

  struct Case {
    QString source, target;
  };
  const Case cases[] = {
      {dir.filePath(u"missing.db"_s), target},
      {notADatabase, target},
      {notADatabase, dir.filePath(u"no/such/folder/t.db"_s)},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(BackupDatabase(c.source, c.target, &error)) << c.source;
    // Each failure message names the source path, even when the target folder is at fault.
    EXPECT_TRUE(error.contains(c.source)) << error;
    QFile after(target);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("an older backup"));
  }
  EXPECT_FALSE(QFileInfo::exists(target + u".part"_s));
}

}  // namespace
