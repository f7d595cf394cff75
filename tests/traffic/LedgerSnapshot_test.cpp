// The periodic snapshot of the running program: what it writes after each kind
// of change, and that a restart from what it left continues exactly.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "support/CommitWatch.h"
#include "support/MonitorTestSupport.h"
#include "support/ProgramFiles.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;

namespace {

using qvtest::MonitorTest;
using qvtest::Row;

// The file's inode: a new one means the file was written anew.
ino_t Inode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class SnapshotTest : public MonitorTest {
 protected:
  QString DbPath() const { return dir.filePath(u"traffic.db"_s); }
  QStringList WholeLedger(Run& run) {
    return store_test::RawRows(run.db, u"SELECT * FROM "_s + CounterLedger::kCountersTable +
                                           u" ORDER BY tablename"_s) +
           store_test::RawRows(run.db, u"SELECT * FROM "_s + CounterLedger::kPendingTable +
                                           u" ORDER BY tablename, day"_s);
  }
  void Rename(Run& run, const char* from, const char* to) {
    run.db.Execute(u"ALTER TABLE \""_s + QString::fromLatin1(from) + u"\" RENAME TO \""_s +
                   QString::fromLatin1(to) + u'"');
  }
  void Rollover(Run& run, std::uint64_t in1, std::uint64_t in2) {
    clock.Set(At(2026, 12, 12, 0));
    Poll(run, {Row(1, in1, in1 / 10), Row(2, in2, in2)});
    run.monitor->CheckDate();
  }
};

// Each case starts from a snapshot taken after some traffic, changes
// something, and takes the next snapshot. It must commit to the database
// and rewrite the cache file only when there is news (the cache file holds
// the unsaved totals, which a snapshot with traffic adds to the day rows, so
// it stays as it was unless a failure left totals in it); either way the
// ledger and the cache file must hold exactly what a snapshot written from
// scratch holds, and a restart after a kill right then must count every byte
// once.
TEST_F(SnapshotTest, NextSnapshotWritesOnlyNewsAndRestartsExactly) {
  const QStringList oneDay{u"2026-12-11|2000|200"_s}, oneDay2{u"2026-12-11|50|50"_s};
  const QStringList twoDays{u"2026-12-11|1100|110"_s, u"2026-12-12|900|90"_s};
  const QStringList twoDays2{u"2026-12-11|20|20"_s, u"2026-12-12|30|30"_s};
  struct Case {
    const char* name;
    std::function<void(Run&)> between;
    bool commits, rewritesCache;
    QStringList rows1, rows2;  // the day rows after the restart
  };
  const Case cases[] = {
      {"no change", [&](Run&) {}, false, false, oneDay, oneDay2},
      {"one record changed",
       [&](Run& run) {
         Poll(run, {Row(1, 2500, 250), Row(2, 60, 60)});
       },
       true, false, oneDay, oneDay2},
      {"a failed commit in between",
       [&](Run& run) {
         Poll(run, {Row(1, 2300, 230), Row(2, 60, 60)});
         run.db.SetBusyTimeout(10);
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(QFile::encodeName(DbPath()).constData(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         EXPECT_FALSE(run.monitor->TakeSnapshot());
         sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       },
       true, true, oneDay, oneDay2},
      {"a rollover in between",
       [&](Run& run) {
         Rollover(run, 2100, 70);
         Poll(run, {Row(1, 2150, 215), Row(2, 75, 75)});
       },
       true, false, twoDays, twoDays2},
      {"a pending day added",
       [&](Run& run) {
         Rename(run, "0002", "away");
         Rollover(run, 2100, 70);  // the day of 0002 cannot be stored
         Rename(run, "away", "0002");
         Poll(run, {Row(1, 2150, 215), Row(2, 75, 75)});
       },
       true, false, twoDays, twoDays2},
      {"a pending day removed",
       [&](Run& run) {
         Rename(run, "0002", "away");
         Rollover(run, 2100, 70);
         Rename(run, "away", "0002");
         run.monitor->CheckDate();  // stores the pending day
       },
       false, false, twoDays, twoDays2},
      {"the cache file vanished", [&](Run&) { QFile::remove(Cache()); }, false, true, oneDay,
       oneDay2},
      {"the cache file changed by hand",
       [&](Run&) { ASSERT_TRUE(WriteBytes(Cache(), "46367\r\n")); }, false, true, oneDay, oneDay2},
      {"the ledger emptied by hand",
       [&](Run& run) { run.db.Execute(u"DELETE FROM "_s + CounterLedger::kCountersTable); }, true,
       false, oneDay, oneDay2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir fresh;
    dir.swap(fresh);
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                                 "[General]\nCacheInterval=1\ndfu_engine=0\n"));
    clock.Set(At(2026, 12, 11, 10));
    table.Set({Row(1, 1000, 100), Row(2, 50, 50)});
    {
      Run run(*this);
      Poll(run, {Row(1, 2000, 200), Row(2, 60, 60)});
      ASSERT_TRUE(run.monitor->TakeSnapshot());
      c.between(run);
      qvtest::CommitWatch watch(DbPath());
      const ino_t cacheBefore = Inode(Cache());
      ASSERT_TRUE(run.monitor->TakeSnapshot());
      EXPECT_EQ(watch.CommittedSince(), c.commits ? 1 : 0);
      EXPECT_EQ(Inode(Cache()) != cacheBefore, c.rewritesCache);

      // What a snapshot into an empty ledger and without a cache file writes.
      const QStringList ledger = WholeLedger(run);
      const QByteArray cache = ReadBytes(Cache());
      run.db.Execute(u"DELETE FROM "_s + CounterLedger::kCountersTable);
      run.db.Execute(u"DELETE FROM "_s + CounterLedger::kPendingTable);
      QFile::remove(Cache());
      ASSERT_TRUE(run.monitor->TakeSnapshot());
      EXPECT_EQ(ledger, WholeLedger(run));
      EXPECT_EQ(cache, ReadBytes(Cache()));
      // killed here
    }
    table.Set({Row(1, 3000, 300), Row(2, 100, 100)});
    Run run(*this);
    run.monitor->SaveAtClose();
    EXPECT_EQ(Rows(run, u"0001"_s), c.rows1);
    EXPECT_EQ(Rows(run, u"0002"_s), c.rows2);
  }
}

}  // namespace
