#include "traffic/TrafficMonitor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "settings/TOptions.h"
#include "storage/TableMaintenance.h"
#include "support/FakeDefaultRoutes.h"
#include "support/MonitorTestSupport.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;

namespace {

using qvtest::MonitorTest;
using qvtest::Row;

// The records whose graph window is shown.
QStringList GraphWindows(const NicVector& v) {
  QStringList names;
  for (const auto& nic : v)
    if (nic->Prefs().ShowGraphform) names << nic->GetName();
  return names;
}

IfRow PppRow(std::uint32_t index, std::uint64_t in, std::uint64_t out) {
  IfRow r = Row(index, in, out, 0);
  r.type = 23;
  r.arphrd = 512;  // ARPHRD_PPP
  r.description = "ppp0";
  r.mac = {};
  return r;
}

// A first start shows one graph window: the link of the default route, else
// the counted link that has carried the most; a later start leaves the
// windows as they are, whatever the routes say then.
TEST_F(MonitorTest, FirstStartShowsOneGraphWindowForTheTrafficsLink) {
  struct Case {
    const char* name;
    QStringList routes;
    bool routeSource;
    const char* expected;
  } cases[] = {
      {"default route", {u"eth2"_s}, true, "eth2"},
      {"first route that names a counted link", {u"wg0"_s, u"eth1"_s}, true, "eth1"},
      {"uncounted route only: the busiest", {u"lo"_s}, true, "eth3"},
      {"no default route: the busiest", {}, true, "eth3"},
      {"no route source: the busiest", {}, false, "eth3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir fresh;
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(fresh.path()),
                                                 "[General]\nCacheInterval=1\ndfu_engine=0\n"));
    dir.swap(fresh);
    FakeDefaultRoutes source(c.routes);
    routes = c.routeSource ? &source : nullptr;
    table.Set({Row(1, 1000, 100), Row(2, 50, 50), Row(3, 900000, 5000)});
    {
      Run run(*this);
      EXPECT_EQ(GraphWindows(run.monitor->Records()), QStringList{QString::fromUtf8(c.expected)});
    }
    source.names = {u"eth1"_s};
    Run again(*this);
    EXPECT_EQ(GraphWindows(again.monitor->Records()), QStringList{QString::fromUtf8(c.expected)})
        << "stored, and not chosen again";
    routes = nullptr;
  }
}

// The dial-up record gets the first window only when the default route
// leaves over a PPP link; without one, no dial-up window.
TEST_F(MonitorTest, NoDialupGraphWindowWithoutAPppLink) {
  ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                               "[General]\nCacheInterval=1\ndfu_engine=1\n"));
  FakeDefaultRoutes source;
  routes = &source;
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    ASSERT_EQ(run.monitor->Records().size(), 2u);
    ASSERT_TRUE(run.monitor->Records()[1]->GetIsDialup());
    EXPECT_EQ(GraphWindows(run.monitor->Records()), QStringList{u"eth1"_s});
  }

  QTemporaryDir fresh;
  ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(fresh.path()),
                                               "[General]\nCacheInterval=1\ndfu_engine=1\n"));
  dir.swap(fresh);
  source.names = {u"ppp0"_s};
  table.Set({Row(1, 1000, 100), PppRow(7, 400, 40)});
  Run run(*this);
  const TNic* dialup = DialupRecord(run.monitor->Records());
  ASSERT_NE(dialup, nullptr);
  EXPECT_EQ(GraphWindows(run.monitor->Records()), QStringList{dialup->GetName()});
}

TEST_F(MonitorTest, StartCreatesRecordsTablesAndFirstReading) {
  table.Set({Row(1, 1000, 100), Row(2, 0, 0)});
  Run run(*this);
  ASSERT_EQ(run.monitor->Records().size(), 2u);
  EXPECT_EQ(run.monitor->DbUpdateResult(), 1);
  EXPECT_EQ(run.monitor->DbVersion(), u"2.37"_s);
  const TNic& nic = *run.monitor->Records()[0];
  EXPECT_EQ(nic.GetIndex(), u"0001"_s);
  EXPECT_TRUE(nic.Prefs().ShowLivedata);
  EXPECT_EQ(nic.Prefs().maxspeeddown, 12500000u);
  // The counter's traffic from before the start is not today's.
  EXPECT_EQ(nic.GetTotal_Received(), 0);
  EXPECT_TRUE(nic.HasReadings());
  EXPECT_TRUE(run.monitor->NicEngine().isActive());
  EXPECT_TRUE(run.monitor->CacheToHDDTimer().isActive());
  EXPECT_EQ(run.monitor->CacheToHDDTimer().interval(), 60000);
  EXPECT_TRUE(QFile::exists(Cache()));
  EXPECT_TRUE(run.messages.messages.empty());
}

// A clean end stores the day and leaves the readings behind, so that the next
// start on the same day and boot counts exactly what flowed in between.
TEST_F(MonitorTest, CloseAndRestartCountExactly) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 5000, 900)});
    run.monitor->SaveAtClose();
    EXPECT_FALSE(QFile::exists(Cache()));
    EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|4000|800"_s});
  }
  table.Set({Row(1, 8000, 1000)});  // traffic while the program was not running
  Run run(*this);
  Poll(run, {Row(1, 9000, 1500)});
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|8000|1400"_s});
}

// Killed after a snapshot: the ledger restores the totals and the readings they
// were taken at, so the first reading after the restart counts exactly what
// flowed since the snapshot.
TEST_F(MonitorTest, CrashAfterSnapshotLosesNothingAndCountsNothingTwice) {
  table.Set({Row(1, 1000, 100), Row(2, 50, 50)});
  {
    Run run(*this);
    Poll(run, {Row(1, 4000, 400), Row(2, 60, 60)});
    run.monitor->TakeSnapshot();  // the timed snapshot
    Poll(run, {Row(1, 7000, 700), Row(2, 70, 70)});
    // killed here: no close procedure
  }
  table.Set({Row(1, 10000, 1000), Row(2, 80, 80)});
  Run run(*this);
  Poll(run, {Row(1, 12000, 1200), Row(2, 90, 90)});
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|11000|1100"_s});
  EXPECT_EQ(Rows(run, u"0002"_s), QStringList{u"2026-12-11|40|40"_s});
}

// After a reboot the counters start again: what the snapshot stored stays in
// the day row, and all the new counters hold flowed after the last run, so the
// first reading counts whole.
TEST_F(MonitorTest, OtherBootRestoresTotalsAndCountsTheWholeFirstReading) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 1500, 150)});
    run.monitor->TakeSnapshot();
  }
  boot = u"boot-b"_s;
  table.Set({Row(1, 300, 30)});
  Run run(*this);
  // The start's snapshot has stored the whole first reading too.
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|800|80"_s});
  Poll(run, {Row(1, 800, 80)});
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|1300|130"_s});
}

// Totals of an ended day go into that day once, even if the program dies again
// before its first timed snapshot.
TEST_F(MonitorTest, EndedDayIsStoredOnceUnderItsDay) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 2000, 200)});
    run.monitor->TakeSnapshot();
  }
  clock.Set(At(2026, 12, 12, 9));
  { Run crashedAgain(*this); }
  Run run(*this);
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|1000|100"_s});
  EXPECT_EQ(run.monitor->Records()[0]->GetTotal_Received(), 0);
}

TEST_F(MonitorTest, DayRolloverAtMidnight) {
  table.Set({Row(1, 1000, 100)});
  Run run(*this);
  clock.Set(At(2026, 12, 12, 0));
  Poll(run, {Row(1, 1500, 150)});
  run.monitor->CheckDate();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|500|50"_s});
  EXPECT_EQ(run.monitor->Records()[0]->GetTotal_Received(), 0);
  // The snapshot was renewed at once: it holds the new day.
  QFile cache(Cache());
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cache.readLine().startsWith(QByteArray::number(EncodeDate(2026, 12, 12))));
}

// Killed after a midnight rollover, before anything else was saved: the ended
// day is stored once, and the new day continues exactly from the readings the
// rollover left in the ledger.
TEST_F(MonitorTest, KilledAfterARolloverCountsBothDaysOnce) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 1500, 150)});
    clock.Set(At(2026, 12, 12, 0));
    Poll(run, {Row(1, 1600, 160)});  // still the ended day's: the check has not run
    run.monitor->CheckDate();
    Poll(run, {Row(1, 1650, 165)});
    // killed here
  }
  table.Set({Row(1, 1680, 168)});
  Run run(*this);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), (QStringList{u"2026-12-11|600|60"_s, u"2026-12-12|80|8"_s}));
}

TEST_F(MonitorTest, FatalErrorSavingRemovesCacheOnlyWhenAllSaved) {
  table.Set({Row(1, 1000, 100), Row(2, 10, 10)});
  {
    Run run(*this);
    Poll(run, {Row(1, 1600, 160), Row(2, 10, 10)});
    EXPECT_TRUE(run.monitor->SaveAfterFatalError());
    EXPECT_FALSE(QFile::exists(Cache()));
    EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|600|60"_s});
  }
  Run run(*this);
  Poll(run, {Row(1, 2000, 200), Row(2, 20, 20)});
  run.db.Execute(u"DROP TABLE 0002"_s);
  EXPECT_FALSE(run.monitor->SaveAfterFatalError());
  EXPECT_TRUE(QFile::exists(Cache()));
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|1000|100"_s});
}

// The close cannot write (another process holds the database) and the program
// is killed: nothing was stored, the ledger still holds the last snapshot, and
// the next start continues from it without counting a byte twice.
TEST_F(MonitorTest, KilledDuringACloseThatCannotWrite) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 3000, 300)});
    run.monitor->TakeSnapshot();
    Poll(run, {Row(1, 5000, 500)});
    run.db.SetBusyTimeout(10);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath(u"traffic.db"_s).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    run.monitor->SaveAtClose();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(run.messages.messages.empty());  // each failed save said so
    // killed here
  }
  table.Set({Row(1, 6000, 600)});
  Run run(*this);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|5000|500"_s});
}

// A record whose table cannot take its day keeps its totals in the ledger; when
// they come back on a later day, they are stored under the day they were counted.
TEST_F(MonitorTest, UnsavedTotalsComeBackUnderTheirOwnDay) {
  table.Set({Row(1, 1000, 100)});
  {
    Run run(*this);
    Poll(run, {Row(1, 1700, 170)});
    run.db.Execute(u"ALTER TABLE \"0001\" RENAME TO away"_s);
    run.monitor->SaveAtClose();
    EXPECT_TRUE(QFile::exists(Cache()));  // kept: not everything is stored
    run.db.Execute(u"ALTER TABLE away RENAME TO \"0001\""_s);
  }
  clock.Set(At(2026, 12, 13, 8));
  boot = u"boot-after-the-weekend"_s;
  table.Set({Row(1, 40, 4)});
  Run run(*this);
  run.monitor->SaveAtClose();
  // What the new boot's counters hold is the new day's.
  EXPECT_EQ(Rows(run, u"0001"_s), (QStringList{u"2026-12-11|700|70"_s, u"2026-12-13|40|4"_s}));
}

// A database without a ledger (a new file, or one of an earlier version) takes
// the cache file once; the ledger committed at start-up keeps a second start
// from taking it again.
TEST_F(MonitorTest, CacheFileIsAppliedOnlyWithoutALedger) {
  ASSERT_TRUE(WriteBytes(
      Cache(), QByteArray::number(EncodeDate(2026, 12, 11)) + "\r\n0\r\n300\r\n3000\r\n"));
  table.Set({Row(1, 1000, 100)});
  { Run crashed(*this); }
  {
    Run run(*this);
    // Taken once: held as today's totals, or already added to the day row.
    const QStringList rows = Rows(run, u"0001"_s);
    const double stored = rows.isEmpty() ? 0 : rows[0].split(u'|')[1].toDouble();
    EXPECT_EQ(stored + static_cast<double>(run.monitor->Records()[0]->GetTotal_Received()), 3000);
  }
  ASSERT_TRUE(WriteBytes(
      Cache(), QByteArray::number(EncodeDate(2026, 12, 11)) + "\r\n0\r\n999\r\n9999\r\n"));
  Run run(*this);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|3000|300"_s});
}

// Totals no link could carry in a day, or a day far ahead, are refused with the
// warning and the backup copy of a damaged cache file.
TEST_F(MonitorTest, ImplausibleCacheFileIsRefused) {
  struct Case {
    const char* name;
    TDateTime day;
    QByteArray received;
  };
  const Case cases[] = {
      {"more than 100 Mbit/s for a whole day", EncodeDate(2026, 12, 11), "1080000000001"},
      {"two days ahead", EncodeDate(2026, 12, 13), "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir fresh;
    dir.swap(fresh);
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()), "[General]\ndfu_engine=0\n"));
    ASSERT_TRUE(
        WriteBytes(Cache(), QByteArray::number(c.day) + "\r\n0\r\n0\r\n" + c.received + "\r\n"));
    table.Set({Row(1, 1000, 100)});
    Run run(*this);
    EXPECT_EQ(run.monitor->Records()[0]->GetTotal_Received(), 0);
    ASSERT_EQ(run.messages.messages.size(), 1u);
    EXPECT_EQ(run.messages.messages[0].text, u"Error36"_s);
    EXPECT_EQ(QDir(dir.path()).entryList({u"backup_*"_s}).size(), 1);
  }
}

// A cache file for tomorrow (the clock was set back a little) counts as today.
TEST_F(MonitorTest, CacheFileOfTomorrowCountsAsToday) {
  ASSERT_TRUE(
      WriteBytes(Cache(), QByteArray::number(EncodeDate(2026, 12, 12)) + "\r\n0\r\n5\r\n50\r\n"));
  table.Set({Row(1, 1000, 100)});
  Run run(*this);
  run.monitor->SaveAtClose();
  EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|50|5"_s});
}

// A file that is no database, or a database of another program, ends start-up
// with the reason and stays byte for byte as it was.
TEST_F(MonitorTest, UnusableDatabaseIsRefusedAndLeftAlone) {
  const QString path = dir.filePath(u"traffic.db"_s);
  struct Case {
    const char* name;
    std::function<void()> make;
    DatabaseUnusable::Reason reason;
  };
  const Case cases[] = {
      {"garbage", [&] { ASSERT_TRUE(WriteBytes(path, "this is not a database")); },
       DatabaseUnusable::Reason::Damaged},
      {"another program's database",
       [&] {
         QFile::remove(path);
         store_test::RawExec(path,
                             "CREATE TABLE customers (name TEXT); "
                             "INSERT INTO customers VALUES ('Ada')");
       },
       DatabaseUnusable::Reason::Foreign},
  };
  table.Set({Row(1, 0, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();
    try {
      Run run(*this);
      ADD_FAILURE() << "start-up went on";
    } catch (const DatabaseUnusable& e) {
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(e.path(), path);
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), content);
  }
}

// A preferences table left without a usable row (emptied on the database
// page, say) gets the default row at the next start instead of making the
// program unstartable; what it held is logged.
TEST_F(MonitorTest, PreferencesTableWithoutAUsableRowIsMended) {
  struct Case {
    const char* name;
    const char* damage;
    const char* logged;
  };
  const Case cases[] = {
      {"no row", "DELETE FROM \"0001_prefs\"", "held no usable row; the default row was written"},
      {"unusable row", "UPDATE \"0001_prefs\" SET showoptions = 'xx'", "showoptions=xx"},
  };
  table.Set({Row(1, 0, 0)});
  { Run first(*this); }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_test::RawExec(dir.filePath(u"traffic.db"_s), c.damage);
    Run run(*this);
    const TNic& nic = *run.monitor->Records()[0];
    EXPECT_TRUE(nic.Prefs().ShowLivedata);
    EXPECT_EQ(nic.Prefs().maxspeeddown, 12500000u);
    EXPECT_EQ(store_test::RawRows(run.db, u"SELECT * FROM 0001_prefs"_s).size(), 1);
    QFile log(dir.filePath(u"error.txt"_s));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(c.logged));
  }
}

// The database page drops or moves the table of an interface that is
// counting: the stored days go (or move), today's part that the last snapshot
// stored with them, the table is made anew at once, what was counted after
// the snapshot stays with the interface and its ledger, and each byte is
// counted once.
TEST_F(MonitorTest, LiveTableDroppedOrMovedKeepsCountingExactly) {
  struct Case {
    const char* name;
    std::function<bool(TableMaintenance&)> action;
    QStringList archive;
  };
  const Case cases[] = {
      {"drop", [](TableMaintenance& m) { return m.Table_Drop(u"0001"_s); }, {}},
      {"move",
       [](TableMaintenance& m) { return m.Table_Move(u"0001"_s, u"archive"_s); },
       {u"2026-12-10|7|7"_s, u"2026-12-11|1000|100"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(dir.filePath(u"traffic.db"_s));
    table.Set({Row(1, 1000, 100)});
    {
      Run run(*this);
      run.db.Execute(u"INSERT INTO 0001 (Datum, received, send) VALUES (#12/10/2026#, 7, 7)"_s);
      Poll(run, {Row(1, 2000, 200)});
      ASSERT_TRUE(run.monitor->TakeSnapshot());
      TableMaintenance maintenance(run.db, u"_prefs"_s);
      maintenance.SetLiveTables({u"0001"_s});
      ASSERT_TRUE(c.action(maintenance)) << maintenance.Error().toStdString();
      Poll(run, {Row(1, 2500, 300)});
      run.monitor->SaveAtClose();
      EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|500|100"_s});
      if (!c.archive.isEmpty()) {
        EXPECT_EQ(Rows(run, u"archive"_s), c.archive);
      }
    }
    table.Set({Row(1, 3000, 400)});
    Run run(*this);
    Poll(run, {Row(1, 3100, 450)});
    run.monitor->SaveAtClose();
    EXPECT_EQ(Rows(run, u"0001"_s), QStringList{u"2026-12-11|1100|250"_s});
  }
}

// A dial-up tick asks for a refresh only when it changed what the dial-up row
// shows, as long as the interface poll refreshes every row anyway; without that
// poll every tick refreshes, so the dial-up chart still moves on.
TEST_F(MonitorTest, DialupTicksRefreshOnlyWhatChanged) {
  ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                               "[General]\nCacheInterval=1\ndfu_engine=1\n"));
  table.Set({Row(1, 1000, 100)});
  Run run(*this);
  ASSERT_TRUE(run.monitor->NicEngine().isActive());
  std::vector<TrafficMonitor::RefreshMode> refreshes;
  QObject::connect(run.monitor.get(), &TrafficMonitor::polled,
                   [&](TrafficMonitor::RefreshMode mode) { refreshes.push_back(mode); });
  IfRow ppp = Row(9, 5000, 700);
  ppp.type = 23;
  ppp.description = "ppp0";

  struct Tick {
    const char* name;
    std::vector<IfRow> rows;
    bool refresh;
  };
  const std::vector<Tick> ticks{
      {"no connection", {Row(1, 1000, 100)}, true},
      {"still none", {Row(1, 1000, 100)}, false},
      {"connected", {Row(1, 1000, 100), ppp}, true},
      {"connected, quiet", {Row(1, 1000, 100), ppp}, false},
  };
  for (const Tick& t : ticks) {
    refreshes.clear();
    table.Set(t.rows);
    run.monitor->PollDialup();
    EXPECT_EQ(refreshes.size(), t.refresh ? 1u : 0u) << t.name;
  }
  ppp.inOctets += 400;
  table.Set({Row(1, 1000, 100), ppp});
  refreshes.clear();
  run.monitor->PollDialup();
  EXPECT_EQ(refreshes.size(), 1u) << "traffic";
  EXPECT_EQ(run.monitor->Records().back()->GetTotal_Received(), 400);
  refreshes.clear();
  run.monitor->PollDialup();
  EXPECT_EQ(refreshes.size(), 1u) << "the rate falls back to 0";
  refreshes.clear();
  run.monitor->PollDialup();
  EXPECT_TRUE(refreshes.empty()) << "quiet again";

  run.monitor->NicEngine().stop();
  run.monitor->PollDialup();
  ASSERT_EQ(refreshes.size(), 1u) << "without the interface poll";
  EXPECT_EQ(refreshes[0], TrafficMonitor::RefreshMode::LastRecord);
}

// With both pollers on, the dial-up record is read in the interface poll's
// tick: no timer of its own wakes the program every second, and its rate is
// per second of that poll's interval.
TEST_F(MonitorTest, DialupIsReadInTheInterfacePollsTick) {
  ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                               "[General]\ndfu_engine=1\nnicengineintervall=4\n"));
  IfRow ppp = Row(9, 5000, 700);
  ppp.type = 23;
  ppp.description = "ppp0";
  table.Set({Row(1, 1000, 100), ppp});
  Run run(*this);
  EXPECT_TRUE(run.monitor->NicEngine().isActive());
  EXPECT_FALSE(run.monitor->DfuEngine().isActive());
  run.monitor->PollTick();  // the connection's first reading
  std::vector<TrafficMonitor::RefreshMode> refreshes;
  QObject::connect(run.monitor.get(), &TrafficMonitor::polled,
                   [&](TrafficMonitor::RefreshMode mode) { refreshes.push_back(mode); });
  ppp.inOctets += 8000;
  table.Set({Row(1, 1400, 100), ppp});
  run.monitor->PollTick();
  const TNic& dialup = *run.monitor->Records().back();
  EXPECT_EQ(dialup.GetTotal_Received(), 8000);
  EXPECT_EQ(dialup.GetRate_Received(), 2000) << "8000 bytes in a 4 s tick";
  EXPECT_EQ(run.monitor->Records().front()->GetTotal_Received(), 400);
  // One refresh shows both.
  EXPECT_EQ(refreshes, std::vector{TrafficMonitor::RefreshMode::AllRecords});
}

// Polling only the dial-up connection keeps its own timer.
TEST_F(MonitorTest, DialupAloneKeepsItsOwnTimer) {
  ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                               "[General]\ndfu_engine=1\nnic_engine=0\n"));
  table.Set({Row(1, 1000, 100)});
  Run run(*this);
  EXPECT_FALSE(run.monitor->NicEngine().isActive());
  EXPECT_TRUE(run.monitor->DfuEngine().isActive());
}

}  // namespace
