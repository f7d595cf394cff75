/*
 * Tests TableMaintenance against a temporary database: merging, moving, dropping, exporting,
 * importing and compacting traffic tables. Each table is built with the Table helper from
 * pipe-separated day rows and read back in the same form. Merges are checked to add missing days
 * and to sum received and sent per day. Refusals are checked against one dump taken before them.
 * Imports are checked for line-end handling and for skipping and logging bad records, and exports
 * byte for byte against a stored file. Compaction is stopped through a step hook, killed in a
 * forked child and blocked by a second connection, and the data must come out as it was each time.
 */
#include "storage/TableMaintenance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/RecordingErrorReporter.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// A database with traffic tables filled from "yyyy-mm-dd|received|send" rows.
class Maintenance : public ::testing::Test {
 protected:
  // Creates the quoted table through CreateTrafficTable, then inserts each row split at '|' into
  // date text and two reals. An ASSERT failure here returns only from this helper, not from the
  // test.
  void Table(const QString& name, const QStringList& rows) {
    ASSERT_TRUE(CreateTrafficTable(db_.conn, jet::QuoteIdentifier(name)));
    for (const QString& row : rows) {
      const QStringList f = row.split(u'|');
      db_.conn.Execute(u"INSERT INTO "_s + jet::QuoteIdentifier(name) +
                           u" (Datum, received, send) VALUES (:d, :r, :s)"_s,
                       {{u"d"_s, jet::SqlValue::Text(f[0])},
                        {u"r"_s, jet::SqlValue::Real(f[1].toDouble())},
                        {u"s"_s, jet::SqlValue::Real(f[2].toDouble())}});
    }
  }
  // Rows come back in date order, in the same "date|received|send" form that Table takes, so
  // expected lists read like the input.
  QStringList Rows(const QString& table) {
    return RawRows(db_.conn,
                   u"SELECT * FROM "_s + jet::QuoteIdentifier(table) + u" ORDER BY Datum"_s);
  }
  QString File(const QString& name) const { return db_.dir.filePath(name); }
  static QByteArray Read(const QString& path) {
    // A missing file reads as the marker text, so a comparison with it fails instead of matching
    // empty content.
    return QFile::exists(path) ? ReadBytes(path) : QByteArray("<missing>");
  }

  // Declared first, so it is set before the database and the maintenance object are built and
  // stays until after they are destroyed.
  LocaleScope locale_{kUs};
  TempDatabase db_;
  RecordingErrorReporter errors_;
  // Built last from the connection, the suffix and the recorder, which member order guarantees
  // already exist. Tables named like "0001_prefs" are the ones the refusal test treats as
  // preferences tables.
  TableMaintenance m_{db_.conn, u"_prefs"_s, &errors_};
};

TEST_F(Maintenance, MergeAddsDaysAndSumsTheCommonOnes) {
  struct Case {
    const char* name;
    QString destination;
    QStringList destinationRows;  // empty with create = true: no such table
    bool create;
    QStringList expected;
  };
  // In the first case, 2024-01-02 is in both tables: 200+10 received and 20+1 sent give 210|21,
  // while days 1 and 3 each come from one side. In the last case the destination's two rows for
  // that day are summed as well: 200+1+2 = 203 and 20+1+2 = 23.
  const Case cases[] = {
      {"days 1-2 into 2-3",
       u"0002"_s,
       {u"2024-01-02|10|1"_s, u"2024-01-03|20|2"_s},
       true,
       {u"2024-01-01|100|10"_s, u"2024-01-02|210|21"_s, u"2024-01-03|20|2"_s}},
      {"into a new name",
       u"archive"_s,
       {},
       false,
       {u"2024-01-01|100|10"_s, u"2024-01-02|200|20"_s}},
      {"into an empty table",
       u"0004"_s,
       {},
       true,
       {u"2024-01-01|100|10"_s, u"2024-01-02|200|20"_s}},
      {"two rows of one day become one",
       u"0005"_s,
       {u"2024-01-02|1|1"_s, u"2024-01-02|2|2"_s},
       true,
       {u"2024-01-01|100|10"_s, u"2024-01-02|203|23"_s}},
  };
  // The source is made once and merged into every destination in turn; the check after the loop
  // shows it is never emptied.
  Table(u"0001"_s, {u"2024-01-01|100|10"_s, u"2024-01-02|200|20"_s});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With create false, the destination does not exist, so the merge itself must create it as a
    // traffic table.
    if (c.create) Table(c.destination, c.destinationRows);
    std::vector<std::pair<int, int>> progress;
    // Each case sets a new callback, replacing the last one; it records every (position, maximum)
    // report.
    m_.SetProgress([&](int position, int maximum) { progress.emplace_back(position, maximum); });
    ASSERT_TRUE(m_.Table_Merge(u"0001"_s, c.destination)) << m_.Error().toStdString();
    EXPECT_EQ(Rows(c.destination), c.expected);
    EXPECT_TRUE(m_.IsTrafficTable(c.destination));
    ASSERT_FALSE(progress.empty());
    // The source holds two days, so the last report is (2, 2) whatever the destination held.
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));
  }
  EXPECT_EQ(Rows(u"0001"_s).size(), 2);  // the source stays
}

TEST_F(Maintenance, MoveMergesThenDropsTheSource) {
  Table(u"0001"_s, {u"2024-01-01|100|10"_s});
  Table(u"0002"_s, {u"2024-01-01|1|1"_s});
  // 0001's 100|10 added to 0002's 1|1 gives 101|11, after which 0001 no longer exists.
  ASSERT_TRUE(m_.Table_Move(u"0001"_s, u"0002"_s)) << m_.Error().toStdString();
  EXPECT_EQ(Rows(u"0002"_s), QStringList{u"2024-01-01|101|11"_s});
  EXPECT_FALSE(m_.TableExists(u"0001"_s));
}

// Whatever is refused changes nothing in the file.
TEST_F(Maintenance, RefusalsLeaveTheFileAsItWas) {
  Table(u"0001"_s, {u"2024-01-01|100|10"_s});
  // A preferences table beside 0001, so the cases naming it can be checked to be refused.
  ASSERT_EQ(EnsurePrefsTable(db_.conn, u"0001_prefs"_s, false, 0, 6), EnsureResult::Created);
  // A table with another column layout, for the layout cases.
  db_.conn.Execute(u"CREATE TABLE notes (title CHAR(20), body CHAR(50))"_s);
  // The table named by the "drop the ledger" case.
  db_.conn.Execute(u"CREATE TABLE quorvel_counters (tablename CHAR(20))"_s);
  struct Case {
    const char* name;
    std::function<bool(TableMaintenance&)> action;
  };
  // Names with a semicolon, quote, trailing blank or nothing at all are refused outright, so even
  // "0001 " fails although 0001 exists.
  const Case cases[] = {
      {"drop db", [](auto& m) { return m.Table_Drop(u"db"_s); }},
      {"drop a missing table", [](auto& m) { return m.Table_Drop(u"0009"_s); }},
      {"drop the ledger", [](auto& m) { return m.Table_Drop(u"quorvel_counters"_s); }},
      {"drop with a semicolon", [](auto& m) { return m.Table_Drop(u"0001; DROP TABLE db"_s); }},
      {"drop with a quote", [](auto& m) { return m.Table_Drop(u"0001\"--"_s); }},
      {"drop with a blank", [](auto& m) { return m.Table_Drop(u"0001 "_s); }},
      {"drop an empty name", [](auto& m) { return m.Table_Drop(QString()); }},
      {"merge a preferences table", [](auto& m) { return m.Table_Merge(u"0001_prefs"_s, u"x"_s); }},
      {"move a preferences table", [](auto& m) { return m.Table_Move(u"0001_prefs"_s, u"x"_s); }},
      {"merge into a preferences table",
       [](auto& m) { return m.Table_Merge(u"0001"_s, u"0001_prefs"_s); }},
      {"merge into another layout", [](auto& m) { return m.Table_Merge(u"0001"_s, u"notes"_s); }},
      {"merge another layout", [](auto& m) { return m.Table_Merge(u"notes"_s, u"0001"_s); }},
      {"merge a missing source", [](auto& m) { return m.Table_Merge(u"0009"_s, u"0001"_s); }},
      {"merge into itself", [](auto& m) { return m.Table_Merge(u"0001"_s, u"0001"_s); }},
      {"merge into db", [](auto& m) { return m.Table_Merge(u"0001"_s, u"db"_s); }},
      {"merge into a hostile name",
       [](auto& m) { return m.Table_Merge(u"0001"_s, u"x'); DROP TABLE db; --"_s); }},
      {"move a missing source", [](auto& m) { return m.Table_Move(u"0009"_s, u"0001"_s); }},
      {"export a preferences table",
       [this](auto& m) { return m.Table_Export(u"0001_prefs"_s, File(u"t.tab"_s)); }},
      {"export another layout",
       [this](auto& m) { return m.Table_Export(u"notes"_s, File(u"t.tab"_s)); }},
      {"export into a missing folder",
       [this](auto& m) { return m.Table_Export(u"0001"_s, File(u"no/such/t.tab"_s)); }},
      {"import into a preferences table",
       [this](auto& m) { return m.Table_Import(u"0001_prefs"_s, File(u"x.tab"_s)); }},
      {"import a missing file",
       [this](auto& m) { return m.Table_Import(u"0001"_s, File(u"missing.tab"_s)); }},
      {"import into another layout",
       [this](auto& m) { return m.Table_Import(u"notes"_s, File(u"x.tab"_s)); }},
  };
  // A valid one-day file, so the x.tab cases fail only because of their target table.
  WriteBytes(File(u"x.tab"_s), "01/01/2024\r\n1\r\n1\r\n");
  // Every case is compared with this one snapshot, so a change made by any case also fails all
  // later ones.
  const QStringList before = Dump(db_.conn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.action(m_));
    // Each refusal must also leave a reason in Error().
    EXPECT_FALSE(m_.Error().isEmpty());
    EXPECT_EQ(Dump(db_.conn), before);
  }
  // The refused preferences export must not have written its target either; the name has
  // ExportTargetName's form, "_0001_prefs" inserted before ".tab".
  EXPECT_FALSE(QFile::exists(File(u"t_0001_prefs.tab"_s)));
}

TEST_F(Maintenance, ExportAndImportRoundTripByteForByte) {
  // 1234567890123 is beyond 32-bit range and 7.5 is fractional, so both kinds of value must
  // survive the text file.
  Table(u"0003"_s,
        {u"2006-03-27|1234567890123|42"_s, u"2006-03-26|0|7.5"_s, u"2024-02-29|100|200"_s});
  QString written;
  // The written path gets "_" and the table name before the suffix: traffic.tab becomes
  // traffic_0003.tab.
  ASSERT_TRUE(m_.Table_Export(u"0003"_s, File(u"traffic.tab"_s), &written));
  EXPECT_EQ(written, File(u"traffic_0003.tab"_s));
  // Days in date order, three lines each: date, received, sent.
  const QByteArray exported = Read(written);
  EXPECT_EQ(exported, ReadBytes(QStringLiteral(QUORVEL_TEST_DATA "/traffic_0003.tab")));

  // "restored" does not exist yet; the import still succeeds and fills it.
  ASSERT_TRUE(m_.Table_Import(u"restored"_s, written)) << m_.Error().toStdString();
  EXPECT_EQ(Rows(u"restored"_s), Rows(u"0003"_s));
  ASSERT_TRUE(m_.Table_Export(u"restored"_s, File(u"traffic.tab"_s), &written));
  EXPECT_EQ(Read(written), exported);

  // Importing the same days again doubles them.
  ASSERT_TRUE(m_.Table_Import(u"restored"_s, File(u"traffic_0003.tab"_s)));
  // Every value doubles: 1234567890123 × 2 = 2469135780246, and 7.5 × 2 = 15.
  EXPECT_EQ(Rows(u"restored"_s),
            (QStringList{u"2006-03-26|0|15"_s, u"2006-03-27|2469135780246|84"_s,
                         u"2024-02-29|200|400"_s}));
  EXPECT_TRUE(errors_.Entries().isEmpty());
}

TEST_F(Maintenance, ExportTargetNames) {
  EXPECT_EQ(ExportTargetName(u"/a/traffic.tab"_s, u"0003"_s), u"/a/traffic_0003.tab"_s);
  // Only the last ".tab" of the file name is a suffix, and a dot in a folder name is not; a name
  // without a suffix gets ".tab", as the next line shows.
  EXPECT_EQ(ExportTargetName(u"/a.tab/b.tab.tab"_s, u"dfu"_s), u"/a.tab/b.tab_dfu.tab"_s);
  EXPECT_EQ(ExportTargetName(u"/a/traffic"_s, u"0003"_s), u"/a/traffic_0003.tab"_s);
  EXPECT_EQ(ExportTargetName(u"traffic.txt"_s, u"0003"_s), u"traffic_0003.txt"_s);
}

TEST_F(Maintenance, ImportSkipsAndLogsBadRecords) {
  struct Case {
    const char* name;
    QByteArray file;
    QStringList expected;
    int logged;
  };
  // A record is three lines: an MM/DD/YYYY date, received, then sent, ended by CR, LF or CRLF. A
  // bad record is skipped and logged, and reading goes on with the next three lines. "five" and
  // "-7" are each rejected, which gives two entries. The 150 "x" lines make 50 bad records;
  // logging stops at a cap, and the last entry reports the rest as a count.
  const Case cases[] = {
      {"CR only",
       "01/02/2024\r5\r6\r01/03/2024\r7\r8\r",
       {u"2024-01-02|5|6"_s, u"2024-01-03|7|8"_s},
       0},
      {"LF only, no last line end",
       "01/02/2024\n5\n6\n01/03/2024\n7\n8",
       {u"2024-01-02|5|6"_s, u"2024-01-03|7|8"_s},
       0},
      {"a trailing partial record",
       "01/02/2024\r\n5\r\n6\r\n01/03/2024\r\n7\r\n",
       {u"2024-01-02|5|6"_s},
       1},
      {"a short date line",
       "1/2/24\r\n5\r\n6\r\n01/03/2024\r\n7\r\n8\r\n",
       {u"2024-01-03|7|8"_s},
       1},
      {"a date in another form",
       "02.01.2024\r\n5\r\n6\r\n01/03/2024\r\n7\r\n8\r\n",
       {u"2024-01-03|7|8"_s},
       1},
      {"no such day", "02/30/2024\r\n5\r\n6\r\n", {}, 1},
      {"values that are no numbers", "01/02/2024\r\nfive\r\n6\r\n01/03/2024\r\n-7\r\n8\r\n", {}, 2},
      {"SQL in a value", "01/02/2024\r\n1', '2'); DROP TABLE db; --\r\n6\r\n", {}, 1},
      {"an empty file", "", {}, 0},
      {"no export file at all, logged up to a limit", QByteArray("x\n").repeated(150), {}, 20},
  };
  // Each case gets its own table t1, t2, …, so rows and files never mix between cases.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString table = u"t"_s + QString::number(++n);
    const QString path = File(table + u".tab"_s);
    WriteBytes(path, c.file);
    // Only the entries added by this case are counted, since the recorder keeps every earlier one.
    const qsizetype loggedBefore = errors_.Entries().size();
    // An import succeeds even when every record is skipped; bad records are logged, not fatal.
    ASSERT_TRUE(m_.Table_Import(table, path)) << m_.Error().toStdString();
    EXPECT_EQ(Rows(table), c.expected);
    EXPECT_EQ(errors_.Entries().size() - loggedBefore, c.logged);
  }
  // The value with SQL in it was never run: table db still exists.
  EXPECT_TRUE(m_.TableExists(u"db"_s));
  ASSERT_FALSE(errors_.Entries().isEmpty());
  EXPECT_TRUE(errors_.Entries().front().message.contains(u"Table_Import(232)"_s));
  EXPECT_TRUE(errors_.Entries().back().message.contains(u"30 more records"_s));
}

TEST_F(Maintenance, ImportRefusesAnOversizedFile) {
  QFile big(File(u"big.tab"_s));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(TableMaintenance::kMaxImportBytes + 1));  // sparse, costs no disk
  big.close();
  // One byte over kMaxImportBytes is refused before any table is created.
  EXPECT_FALSE(m_.Table_Import(u"0001"_s, big.fileName()));
  EXPECT_FALSE(m_.TableExists(u"0001"_s));
}

TEST_F(Maintenance, CompactWhileTheConnectionIsInUse) {
  Table(u"0001"_s, {});
  QStringList rows;
  // February 1–28, e.g. d = 5 gives "2024-02-05|5|1".
  for (int d = 1; d <= 28; ++d) rows.append(u"2024-02-%1|%2|1"_s.arg(d, 2, 10, QChar(u'0')).arg(d));
  Table(u"0002"_s, rows);
  // Filling and then dropping 200 wide rows leaves free space in the file, so compaction has
  // something to shrink.
  db_.conn.Execute(u"CREATE TABLE filler (x CHAR(200))"_s);
  for (int i = 0; i < 200; ++i)
    db_.conn.Execute(u"INSERT INTO filler VALUES ('"_s + QString(200, u'x') + u"')"_s);
  db_.conn.Execute(u"DROP TABLE filler"_s);
  // Owner-only permissions, to check that the new file keeps them.
  ASSERT_TRUE(QFile::setPermissions(db_.Path(), QFile::ReadOwner | QFile::WriteOwner));
  const QStringList before = Dump(db_.conn);
  db_.conn.WhileClosed([](const QString&) {});  // the write-ahead log goes into the file
  const qint64 sizeBefore = QFileInfo(db_.Path()).size();

  // The connection is connected again afterwards and shows the same data.
  ASSERT_TRUE(m_.Table_Compress()) << m_.Error().toStdString();
  EXPECT_TRUE(db_.conn.Connected());
  EXPECT_EQ(Dump(db_.conn), before);
  EXPECT_LT(QFileInfo(db_.Path()).size(), sizeBefore);
  // The working copy is the database path plus ".temp"; a success leaves none.
  EXPECT_FALSE(QFile::exists(db_.Path() + u".temp"_s));
  // Only its owner could read the file before; so it stays.
  EXPECT_EQ(QFileInfo(db_.Path()).permissions() &
                ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFileDevice::Permissions());
  // A write through the same connection after compaction.
  db_.conn.Execute(u"INSERT INTO 0001 VALUES ('03/01/2024', '1', '2')"_s);  // still writable
}

// Stopped at any step, or failing at it, the compaction leaves the file as it
// was; a copy it left behind is removed by the next one.
TEST_F(Maintenance, AnInterruptedCompactLeavesTheOriginal) {
  Table(u"0001"_s, {u"2024-01-01|100|10"_s});
  const QStringList before = Dump(db_.conn);
  // The hook throws at Closed, then at Copied; each time Table_Compress returns false, reports the
  // thrown message and leaves the data alone.
  for (const auto step :
       {TableMaintenance::CompressStep::Closed, TableMaintenance::CompressStep::Copied}) {
    SCOPED_TRACE(int(step));
    m_.SetCompressHook([step](TableMaintenance::CompressStep s) {
      if (s == step) throw DbError(u"stopped"_s);
    });
    EXPECT_FALSE(m_.Table_Compress());
    EXPECT_EQ(m_.Error(), u"stopped"_s);
    EXPECT_EQ(Dump(db_.conn), before);
  }
  // The stop at Copied left the copy behind.
  EXPECT_TRUE(QFile::exists(db_.Path() + u".temp"_s));
  m_.SetCompressHook({});
  // With the hook cleared, the next compaction succeeds and removes that leftover copy.
  ASSERT_TRUE(m_.Table_Compress()) << m_.Error().toStdString();
  EXPECT_EQ(Dump(db_.conn), before);
  EXPECT_FALSE(QFile::exists(db_.Path() + u".temp"_s));
}

// The process dies right before the copy would replace the file: the file is
// as it was, and the copy left behind goes with the next compaction.
TEST_F(Maintenance, AKilledCompactLeavesTheOriginal) {
  Table(u"0001"_s, {u"2024-01-01|100|10"_s, u"2024-01-02|200|20"_s});
  const QStringList before = Dump(db_.conn);
  db_.conn.Close();  // a forked child must not share an open SQLite handle
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL ends the child at Copied without unwinding; _exit(3) is reached only if the hook
    // never fires, and the status check below would then fail.
    m_.SetCompressHook([](TableMaintenance::CompressStep s) {
      if (s == TableMaintenance::CompressStep::Copied) ::kill(::getpid(), SIGKILL);
    });
    m_.Table_Compress();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(QFile::exists(db_.Path() + u".temp"_s));
  EXPECT_EQ(Dump(db_.conn), before);
  // The parent's next compaction keeps the data and removes the dead child's copy.
  ASSERT_TRUE(m_.Table_Compress()) << m_.Error().toStdString();
  EXPECT_EQ(Dump(db_.conn), before);
  EXPECT_FALSE(QFile::exists(db_.Path() + u".temp"_s));
}

// Another program holding the file open: replacing the file would lose what
// it writes, so nothing happens.
TEST_F(Maintenance, CompactRefusesAFileOpenElsewhere) {
  Table(u"0001"_s, {u"2024-01-01|100|10"_s});
  // A second connection to the same file, still open during the compaction.
  Connection other(ConnectionString(db_.Path()));
  other.Open();
  other.Execute(u"INSERT INTO 0001 VALUES ('01/02/2024', '1', '2')"_s);
  // Refused with "Database is open"; the other connection's row survives, so 0001 holds two rows.
  EXPECT_FALSE(m_.Table_Compress());
  EXPECT_TRUE(m_.Error().contains(u"Database is open"_s)) << m_.Error().toStdString();
  other.Close();
  EXPECT_EQ(Rows(u"0001"_s).size(), 2);
}

TEST_F(Maintenance, FailedMergeKeepsTheDaysDoneBefore) {
  Table(u"0001"_s, {u"2024-01-01|1|1"_s, u"2024-01-02|2|2"_s, u"2024-01-03|3|3"_s});
  Table(u"0002"_s, {});
  // The engine refuses the second day's row.
  RawExec(db_.Path(),
          "CREATE TRIGGER no_second BEFORE INSERT ON \"0002\" WHEN NEW.Datum = '2024-01-02' "
          "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  // The merge runs without one enclosing transaction: day 1 stays in 0002, day 2 is refused and
  // day 3 is not added.
  EXPECT_FALSE(m_.Table_Merge(u"0001"_s, u"0002"_s));
  EXPECT_TRUE(m_.Error().contains(u"refused by trigger"_s)) << m_.Error().toStdString();
  EXPECT_EQ(Rows(u"0002"_s), QStringList{u"2024-01-01|1|1"_s});
  // A move whose merge failed keeps its source.
  EXPECT_FALSE(m_.Table_Move(u"0001"_s, u"0002"_s));
  EXPECT_TRUE(m_.TableExists(u"0001"_s));
}

}  // namespace
