// The whole program in this process: a scripted interface table, a clock the
// test moves, a temporary program directory, and a front end standing in for
// the desktop that hands the test the monitor and the case evaluation to drive.

#include "service/CoreProgram.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cases/CaseDesktop.h"
#include "cases/CaseEvaluator.h"
#include "os/linux/SingleInstance.h"
#include "service/ConsoleFrontEnd.h"
#include "service/ProgramFrontEnd.h"
#include "storage/Connection.h"
#include "support/FakeLogind.h"
#include "support/FixedClock.h"
#include "support/MonitorTestSupport.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/RecordingProcessPriority.h"
#include "support/RecordingServiceNotifier.h"
#include "support/ScriptedInterfaceTable.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::uint64_t kMB = 1000000;

// 1 Gbit/s links: the guard allows 125 MB per second.
IfRow Row(std::uint32_t index, std::uint64_t in, std::uint64_t out) {
  return qvtest::Row(index, in, out, 1000000000);
}

class NoPower final : public PowerService {
 public:
  bool MayRequest(Request) override { return false; }
  bool Send(Request) override { return false; }
};

// Keeps the balloons shown ("title|text") in a list of the front end's.
class RecordingCaseDesktop final : public CaseDesktop {
 public:
  explicit RecordingCaseDesktop(QStringList& balloons) : balloons_(balloons) {}
  void ShowBalloon(const QString& title, const QString& text, int) override {
    balloons_.append(title + u'|' + text);
  }
  void Beep() override {}
  void OpenFile(const QString&) override {}

 private:
  QStringList& balloons_;
};

// Stands in for the desktop: keeps what the program showed it, runs no timer
// of its own, and has a main window only when the test gives it one.
class TestFrontEnd final : public ProgramFrontEnd {
 public:
  MessageService& Messages() override { return messages; }
  void ShowWindows(const ProgramParts& p) override { parts.emplace(p); }
  std::unique_ptr<CaseDesktop> MakeCaseDesktop(const TLanguage&) override {
    return std::make_unique<RecordingCaseDesktop>(balloons);
  }
  void ShowCases(CaseOptions&, CaseEvaluator& e) override { evaluator = &e; }
  void Started(const ProgramParts&) override { ++started; }
  bool SaveAtClose() override {
    ++closeSaves;
    return false;
  }
  void CloseWindows() override { parts.reset(); }
  bool HasWindows() const override { return hasWindows; }
  std::optional<FatalErrorInfo::Window> FatalErrorWindow() const override { return window; }
  void SaveErrorScreenshot() override { ++screenshots; }

  RecordingMessageService messages;
  QStringList balloons;
  std::optional<ProgramParts> parts;
  CaseEvaluator* evaluator = nullptr;
  int started = 0;
  int closeSaves = 0;
  int screenshots = 0;
  bool hasWindows = false;
  std::optional<FatalErrorInfo::Window> window;
};

// A program directory with the shipped variables and English texts, the
// scripted interfaces eth1 and eth2, and the platform the program gets.
class ProgramSetup {
 public:
  ProgramSetup() {
    for (const char* name : {"variables.conf", "english.lan"}) {
      QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/data/") + QLatin1String(name),
                  dir.filePath(QLatin1String(name)));
    }
    table->Set({Row(1, 1000, 100), Row(2, 50, 5)});
    WriteOptions({});
    SetBoot("boot-a");
  }

  // The boot the next program runs in, as the kernel would tell it.
  void SetBoot(const QByteArray& id) { WriteBytes(dir.filePath(u"boot_id"_s), id + '\n'); }

  // A new interface table for the next program, and the time it starts at.
  void NextRun(std::vector<IfRow> rows, QDateTime at) {
    table = new ScriptedInterfaceTable;
    table->Set(std::move(rows));
    ownedTable_.reset(table);
    startAt = std::move(at);
  }

  void WriteOptions(const QByteArray& extra) {
    WriteBytes(dir.filePath(u"quorvel.ini"_s),
               "[General]\nlanguagefilename=english.lan\ndfu_engine=0\nCacheInterval=5\n" + extra);
  }

  // The tables go to the first program that opens them.
  ProgramPlatform Platform() {
    ProgramPlatform p;
    p.location = qvtest::ProgramLocationIn(dir.path());
    p.instanceDirectory = dir.path();
    auto fixed = std::make_unique<FixedClock>(startAt);
    clock = fixed.get();
    p.clock = std::move(fixed);
    p.openInterfaceTables = [this] {
      InterfaceTables tables;
      tables.nic = std::move(ownedTable_);
      tables.dun = std::make_unique<ScriptedInterfaceTable>();
      return tables;
    };
    p.priority = std::make_unique<RecordingProcessPriority>();
    p.power = std::make_unique<NoPower>();
    p.notifier = std::make_unique<RecordingServiceNotifier>(&notices);
    p.bootIdPath = dir.filePath(u"boot_id"_s);
    p.uptimePath = dir.filePath(u"uptime"_s);  // none: only the time since the reading bounds
    return p;
  }

  std::unique_ptr<CoreProgram> Start(ProgramFrontEnd& frontEnd,
                                     std::optional<QDBusConnection> logindBus = std::nullopt) {
    ProgramPlatform platform = Platform();
    platform.logindBus = std::move(logindBus);
    auto program = std::make_unique<CoreProgram>(*QCoreApplication::instance(), guard, frontEnd,
                                                 std::move(platform));
    int exitCode = -1;
    EXPECT_TRUE(program->Start(exitCode));
    EXPECT_EQ(exitCode, 0);
    return program;
  }

  QStringList DayRows(const QString& tableName) {
    Connection db(store_test::ConnectionString(dir.filePath(u"traffic.db"_s)));
    return store_test::RawRows(db, u"SELECT * FROM \""_s + tableName + u"\" ORDER BY datum"_s);
  }
  // Every record's row of the counter ledger: table, received and sent total.
  QStringList LedgerTotals() {
    Connection db(store_test::ConnectionString(dir.filePath(u"traffic.db"_s)));
    return store_test::RawRows(
        db,
        u"SELECT tablename, totalreceived, totalsent FROM quorvel_counters ORDER BY tablename"_s);
  }
  QByteArray Read(const QString& name) const {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool Exists(const QString& name) const { return QFile::exists(dir.filePath(name)); }

  QTemporaryDir dir;
  EventGuard guard;
  ScriptedInterfaceTable* table = new ScriptedInterfaceTable;  // the program's once it starts
  FixedClock* clock = nullptr;                                 // the last platform's
  QByteArrayList notices;  // what the programs told the service manager
  QDateTime startAt{QDate(2026, 12, 11), QTime(23, 59, 0)};

 private:
  std::unique_ptr<InterfaceTable> ownedTable_{table};
};

// Polls the interfaces with the given table.
void Poll(ProgramSetup& setup, TestFrontEnd& front, std::vector<IfRow> rows) {
  setup.table->Set(std::move(rows));
  front.parts->monitor.PollInterfaces();
}

TEST(Program, CountsAcrossMidnightFiresTheCaseOnTodaysTotalAndStoresBothDaysAtClose) {
  ProgramSetup setup;
  // One case on today's received bytes of the first interface: a log line.
  const QString log = setup.dir.filePath(u"cases.log"_s);
  setup.WriteOptions(
      "[CertainCases]\nEnable=1\nInterval=0\nNICLinkation=0\nRunonce=0\nActionParameter=\n"
      "Action=0\nNumberOfCases=1\n"
      "[CertainCases0]\nNICID=0\nCaseID=11\nValue=1000000\nNumTrue=1\nName=A megabyte today\n"
      "TimeRestriction=0\nTimeFrom=0\nTimeTo=0\nACTIONID=2\nDelete=0\nParameter=" +
      log.toUtf8() + "\nDisabled=0\nDisableAfterExecution=0\n");
  TestFrontEnd front;
  auto program = setup.Start(front);
  ASSERT_TRUE(front.parts && front.evaluator);
  EXPECT_EQ(front.started, 1);

  // Before midnight: 2 MB in on eth1. The case holds on this day.
  Poll(setup, front, {Row(1, 1000 + 2 * kMB, 400), Row(2, 50, 5)});
  front.evaluator->Tick();
  EXPECT_FALSE(setup.Read(u"cases.log"_s).isEmpty());
  ASSERT_TRUE(QFile::remove(log));

  // Past midnight the day check stores the ended day; today starts from zero,
  // so the case waits for today's own megabyte.
  setup.clock->Set(QDateTime(QDate(2026, 12, 12), QTime(0, 0, 30)));
  front.parts->monitor.CheckDate();
  EXPECT_EQ(setup.DayRows(u"0001"_s), QStringList{u"2026-12-11|2000000|300"_s});
  Poll(setup, front, {Row(1, 1000 + 2 * kMB + 400000, 700), Row(2, 50, 5)});
  front.evaluator->Tick();
  EXPECT_FALSE(setup.Exists(u"cases.log"_s)) << "fired on yesterday's bytes";

  setup.clock->Set(QDateTime(QDate(2026, 12, 12), QTime(0, 1, 0)));
  Poll(setup, front, {Row(1, 1000 + 3 * kMB + 500000, 900), Row(2, 80, 8)});
  front.evaluator->Tick();
  const QList<QByteArray> lines = setup.Read(u"cases.log"_s).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(" Quorvel: the conditions of a case were met")) << lines[0].data();
  EXPECT_FALSE(lines[0].contains("%datetime%"));

  program->Close();
  EXPECT_EQ(front.closeSaves, 1);
  EXPECT_EQ(setup.DayRows(u"0001"_s),
            (QStringList{u"2026-12-11|2000000|300"_s, u"2026-12-12|1500000|500"_s}));
  EXPECT_EQ(setup.DayRows(u"0002"_s), (QStringList{u"2026-12-11|0|0"_s, u"2026-12-12|30|3"_s}));
  EXPECT_FALSE(setup.Exists(u"traffic.cache"_s));
  // The case is saved back as it was read, and the instance lock given up.
  EXPECT_TRUE(setup.Read(u"quorvel.ini"_s).contains("[CertainCases0]\nNICID=0\nCaseID=11\n"));
  EXPECT_FALSE(SingleInstance::IsHeld(setup.dir.path()));
}

// The program runs from 23:59 to its close with 2 MB in on eth1, then traffic
// flows while it is stopped and it starts again: what the new start counts.
struct RestartCase {
  const char* name;
  const char* boot;       // of the second run
  std::uint32_t index;    // eth1's index in the second run
  std::uint64_t in, out;  // eth1's counters when the second run starts
  QDateTime at;           // when the second run starts
  bool guard;
  QString newDayRow;  // eth1's row of the second run's day after its close
  bool capped;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class ProgramRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(ProgramRestart, CountsWhatFlowedWhileStopped) {
  const RestartCase& c = GetParam();
  ProgramSetup setup;
  if (!c.guard) setup.WriteOptions("doubletraffic=0\n");
  {
    TestFrontEnd front;
    auto program = setup.Start(front);
    Poll(setup, front, {Row(1, 1000 + 2 * kMB, 400), Row(2, 50, 5)});
    program->Close();
  }
  // Without the guard the first start counts what the counters held too.
  const QString firstDay = c.guard ? u"2026-12-11|2000000|300"_s : u"2026-12-11|2001000|400"_s;
  ASSERT_EQ(setup.DayRows(u"0001"_s), QStringList{firstDay});

  setup.SetBoot(c.boot);
  IfRow eth1 = Row(c.index, c.in, c.out);
  eth1.description = "eth1";
  eth1.mac = Row(1, 0, 0).mac;
  setup.NextRun({eth1, Row(2, 50, 5)}, c.at);
  TestFrontEnd front;
  auto program = setup.Start(front);
  program->Close();
  const QString day = c.at.date().toString(Qt::ISODate);
  QStringList expected{firstDay};
  if (day != u"2026-12-11"_s) {
    expected << day + u'|' + c.newDayRow;
  } else {
    expected = QStringList{u"2026-12-11|"_s + c.newDayRow};
  }
  EXPECT_EQ(setup.DayRows(u"0001"_s), expected);
  EXPECT_EQ(
      QString::fromUtf8(setup.Read(u"error.txt"_s)).contains(u"more than the link could carry"_s),
      c.capped);
}

const QDateTime kNextDay(QDate(2026, 12, 12), QTime(0, 0, 30));

// eth1 gets billing day 15 and a quota of 10 MB (received and sent) after a
// first run that stored 2 MB; 6.5 MB flow while the program is stopped.
TEST(Program, AQuotaLevelReachedWhileStoppedIsToldOnceAtTheNextStart) {
  ProgramSetup setup;
  {
    TestFrontEnd front;
    auto program = setup.Start(front);
    Poll(setup, front, {Row(1, 1000 + 2 * kMB, 400), Row(2, 50, 5)});
    program->Close();
    EXPECT_TRUE(front.balloons.isEmpty());
  }
  {
    Connection db(store_test::ConnectionString(setup.dir.filePath(u"traffic.db"_s)));
    db.Execute(
        u"UPDATE \"0001_prefs\" SET billingday = 15, quotaamount = 10000000, "
        u"quotaunit = 0, quotacount = 0, quotawarn1 = 80, quotawarn2 = 100"_s);
  }
  setup.NextRun({Row(1, 1000 + 8500000, 400), Row(2, 50, 5)}, kNextDay);
  {
    TestFrontEnd front;
    auto program = setup.Start(front);
    Poll(setup, front, {Row(1, 1000 + 8500000, 400), Row(2, 50, 5)});
    Poll(setup, front, {Row(1, 1000 + 8500000, 400), Row(2, 50, 5)});
    program->Close();
    // 2 000 300 stored in the period (15 Nov to 14 Dec) and 6 500 000 caught up.
    ASSERT_EQ(front.balloons.size(), 1) << front.balloons.join(u"\n"_s).toStdString();
    EXPECT_TRUE(front.balloons[0].startsWith(
        u"Quota|eth1 has used 80 % of its quota\nthis period: 8500300.0 of 10000000 B (85 %), "
        u"about "_s))
        << front.balloons[0].toStdString();
    EXPECT_TRUE(front.balloons[0].endsWith(u" B by 14 Dec"_s)) << front.balloons[0].toStdString();
  }
  // Started again in the same period: told already.
  setup.NextRun({Row(1, 1000 + 8500000, 400), Row(2, 50, 5)}, kNextDay.addSecs(60));
  TestFrontEnd front;
  auto program = setup.Start(front);
  Poll(setup, front, {Row(1, 1000 + 8500000, 400), Row(2, 50, 5)});
  program->Close();
  EXPECT_TRUE(front.balloons.isEmpty()) << front.balloons.join(u"\n"_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramRestart,
    ::testing::Values(
        // 7 MB sent while stopped across midnight: the new day holds them.
        RestartCase{"same boot, next day", "boot-a", 1, 1000 + 2 * kMB, 400 + 7 * kMB, kNextDay,
                    true, u"0|7000000"_s, false},
        RestartCase{"same boot, same day", "boot-a", 1, 1000 + 3 * kMB, 400,
                    QDateTime(QDate(2026, 12, 11), QTime(23, 59, 40)), true, u"3000000|300"_s,
                    false},
        // Made again under the same name while stopped: its whole counter.
        RestartCase{"same boot, link made again", "boot-a", 9, 5 * kMB, 10000, kNextDay, true,
                    u"5000000|10000"_s, false},
        // After a reboot every counter started at boot.
        RestartCase{"another boot", "boot-b", 1, 4 * kMB, 20000, kNextDay, true, u"4000000|20000"_s,
                    false},
        // More than 1 Gbit/s could carry in the 90 s since the last reading.
        RestartCase{"same boot, beyond the link", "boot-a", 1, 1000 + 2 * kMB + 20000 * kMB, 400,
                    kNextDay, true, u"11250000000|0"_s, true},
        RestartCase{"same boot, beyond the link, guard off", "boot-a", 1,
                    1000 + 2 * kMB + 20000 * kMB, 400, kNextDay, false, u"20000000000|0"_s, false},
        // Nothing tells where the counter's bytes belong.
        RestartCase{"unknown boot", "", 1, 1000 + 2 * kMB + 9 * kMB, 400, kNextDay, true, u"0|0"_s,
                    false}));

TEST(Program, InterfaceTableThatCannotOpenEndsStartUpWithAFatalError) {
  ProgramSetup setup;
  ProgramPlatform platform = setup.Platform();
  platform.openInterfaceTables = [] {
    InterfaceTables tables;
    tables.error = u"netlink: refused"_s;
    return tables;
  };
  TestFrontEnd front;
  CoreProgram program(*QCoreApplication::instance(), setup.guard, front, std::move(platform));
  int exitCode = 0;
  EXPECT_FALSE(program.Start(exitCode));
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(setup.Read(u"error.txt"_s))
                  .contains(u"Fehlermeldung:Error while trying to open the interface table "
                            u"(netlink: refused) in MainUnit->TMainform::TMainform(127)\n"_s));
  EXPECT_FALSE(front.parts.has_value());
}

// A timer handler that fails, as any event handler of the program might.
class FailingTimerTarget final : public QObject {
 protected:
  void timerEvent(QTimerEvent*) override { throw std::runtime_error("tick went wrong"); }
};

// A fatal error delivered as the application delivers timer events.
void FailInTimerEvent(CoreProgram& program) {
  FailingTimerTarget target;
  QTimerEvent event(1);
  DeliverGuarded(
      &target, [&] { return QCoreApplication::instance()->notify(&target, &event); },
      [&](QObject* sender, const QString& message, const QString& className) {
        program.AppException(sender, message, className);
      });
}

TEST(Program, FatalErrorWritesTheBlockSavesWhatTheFrontEndShowsAndEnds) {
  const FatalErrorInfo::Window liveData{u"TabSheet1"_s, 0, 2};
  struct Case {
    const char* what;
    bool hasWindows;
    std::optional<FatalErrorInfo::Window> window;
    bool dropSecondTable;
    bool records;       // the window part and the records are in the block
    bool saved;         // the totals are stored
    bool cacheRemoved;  // everything was stored
    int screenshots;
  } cases[] = {
      {"main window", true, liveData, false, true, true, true, 1},
      {"main window, a table gone", true, liveData, true, true, true, false, 1},
      {"windows, none up yet", true, std::nullopt, false, false, false, false, 0},
      {"no windows", false, std::nullopt, false, false, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramSetup setup;
    TestFrontEnd front;
    front.hasWindows = c.hasWindows;
    front.window = c.window;
    auto program = setup.Start(front);
    Poll(setup, front, {Row(1, 4000, 400), Row(2, 80, 8)});
    ASSERT_TRUE(setup.Exists(u"traffic.cache"_s));
    if (c.dropSecondTable) front.parts->db.Execute(u"DROP TABLE \"0002\""_s);
    const std::size_t messagesBefore = front.messages.messages.size();
    setup.clock->Set(QDateTime(QDate(2026, 12, 11), QTime(23, 59, 30)));

    FailInTimerEvent(*program);

    const QString log = QString::fromUtf8(setup.Read(u"error.txt"_s));
    EXPECT_EQ(log.count(u"Fehlermeldung:tick went wrong"_s), 1);
    EXPECT_TRUE(log.contains(u"\n11.12.2026 23:59:30\nfile_version:"_s)) << log.toStdString();
    EXPECT_TRUE(
        log.contains(u"Fehlermeldung:tick went wrong\nE->ClassName():std::exception\n"
                     u"Sender->ClassName():QObject\nE->MethodName(E):\n"_s))
        << log.toStdString();
    EXPECT_EQ(log.contains(u"Mainform->PageControl->ActivePage->Name:TabSheet1\n"
                           u"Mainform->PageControl->TabIndex:0\n \n(int)v.size:2\n"
                           u"(int)g.size:2\n"_s),
              c.records)
        << log.toStdString();
    EXPECT_EQ(log.contains(u"v[0]->GetTotal_Received():3000\n"_s), c.records);
    EXPECT_EQ(log.contains(u"v[1]->GetOldValues(sent):8\n"_s), c.records);
    EXPECT_FALSE(log.contains(u"v[2]->"_s));
    EXPECT_EQ(setup.DayRows(u"0001"_s),
              c.saved ? QStringList{u"2026-12-11|3000|300"_s} : QStringList{});
    EXPECT_EQ(setup.Exists(u"traffic.cache"_s), !c.cacheRemoved);
    EXPECT_EQ(front.screenshots, c.screenshots);
    ASSERT_EQ(front.messages.messages.size(), messagesBefore + 1);
    EXPECT_TRUE(front.messages.messages.back().text.contains(u"error.txt"_s));
    EXPECT_TRUE(front.messages.messages.back().text.contains(u"\n message: tick went wrong"_s));
    // The program ends: the instance lock is given up, a second error while
    // it ends is ignored, and the close saves nothing again.
    EXPECT_FALSE(SingleInstance::IsHeld(setup.dir.path()));
    FailInTimerEvent(*program);
    EXPECT_EQ(QString::fromUtf8(setup.Read(u"error.txt"_s)).count(u"tick went wrong"_s), 1);
    program->Close();
    EXPECT_EQ(front.closeSaves, 0);
  }
}

TEST(Program, FatalErrorBeforeStartUpWritesOnlyTheHead) {
  ProgramSetup setup;
  TestFrontEnd front;
  CoreProgram program(*QCoreApplication::instance(), setup.guard, front, setup.Platform());
  program.AppException(nullptr, u"early"_s, u"Exception"_s);
  const QString log = QString::fromUtf8(setup.Read(u"error.txt"_s));
  EXPECT_TRUE(
      log.contains(u"Mainform->VerInfo = NULL\nMainform->Lang->Verinfo = NULL\n"
                   u"Fehlermeldung:early\nE->ClassName():Exception\n"
                   u"Sender->ClassName():QCoreApplication\n"_s))
      << log.toStdString();
  EXPECT_FALSE(log.contains(u"v[0]"_s));
  EXPECT_EQ(front.screenshots, 0);
  EXPECT_EQ(front.messages.messages.size(), 1u);
}

TEST(Program, WithoutWindowsTheConsoleSaysWhatIsCounted) {
  ProgramSetup setup;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ConsoleFrontEnd console(out);
    auto program = setup.Start(console);
    program->Close();
  }
  std::rewind(out);
  QByteArray said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  std::fclose(out);
  EXPECT_TRUE(said.contains("eth1, eth2")) << said.data();
  EXPECT_TRUE(said.contains(setup.dir.filePath(u"traffic.db"_s).toUtf8())) << said.data();
}

// The case timer is the program's: it runs as the settings say even where no
// case page exists (the program without windows), not only once a page
// switched it on.
TEST(Program, CaseEvaluationRunsWithoutAnyPage) {
  struct Case {
    const char* name;
    const char* settings;
    bool running;
    int intervalMs;
  };
  const Case cases[] = {
      {"every second", "Enable=1\nInterval=0\n", true, 1000},
      {"every ten seconds", "Enable=1\nInterval=3\n", true, 10000},
      {"switched off", "Enable=0\nInterval=0\n", false, 1000},
  };
  for (const Case& c : cases) {
    ProgramSetup setup;
    setup.WriteOptions(QByteArray("[CertainCases]\n") + c.settings + "NumberOfCases=0\n");
    TestFrontEnd front;
    auto program = setup.Start(front);
    ASSERT_NE(front.evaluator, nullptr);
    EXPECT_EQ(front.evaluator->Timer().isActive(), c.running) << c.name;
    EXPECT_EQ(front.evaluator->Timer().interval(), c.intervalMs) << c.name;
    program->Close();
  }
}

TEST(Program, TellsTheServiceManagerItIsReadyPollsAndStops) {
  ProgramSetup setup;
  TestFrontEnd front;
  auto program = setup.Start(front);
  // Start-up took the first reading: ready at once.
  ASSERT_EQ(setup.notices,
            (QByteArrayList{"READY=1\nSTATUS=Counted links (2): eth1, eth2", "WATCHDOG=1"}));
  Poll(setup, front, {Row(1, 2000, 100), Row(2, 50, 5)});
  program->Close();
  EXPECT_EQ(setup.notices.mid(2), (QByteArrayList{"WATCHDOG=1", "STOPPING=1"}));
}

// SIGHUP reads the options again: what is counted is stored first, a sound
// file takes effect at once, and a file that cannot serve as the options file
// leaves the options in use alone and says why.
TEST(Program, ReloadTakesASoundFileAndKeepsTheOptionsForABadOne) {
  struct Case {
    const char* name;
    QByteArray file;  // "" removes the file
    bool read;
    int pollMs;
    const char* said;
  };
  const QByteArray head = "[General]\nlanguagefilename=english.lan\ndfu_engine=0\n";
  const Case cases[] = {
      {"sound", head + "nicengineintervall=7\n", true, 7000, "read again"},
      {"binary", head + QByteArray("nicengineintervall=7\n\0\0\x01", 24), false, 2000, "binary"},
      {"no text", head + "nicengineintervall=7\n\xC3\x28\n", false, 2000, "UTF-8"},
      {"no section", "nicengineintervall=7\nsome words\n", false, 2000, "no section"},
      {"missing", "", false, 2000, "does not exist"},
  };
  for (const Case& c : cases) {
    ProgramSetup setup;
    setup.WriteOptions("nicengineintervall=2\n");
    TestFrontEnd front;
    auto program = setup.Start(front);
    Poll(setup, front, {Row(1, 3000, 300), Row(2, 50, 5)});
    if (c.file.isEmpty())
      QFile::remove(setup.dir.filePath(u"quorvel.ini"_s));
    else
      WriteBytes(setup.dir.filePath(u"quorvel.ini"_s), c.file);
    front.messages.messages.clear();
    setup.notices.clear();

    EXPECT_EQ(program->ReloadOptions(), c.read) << c.name;
    EXPECT_EQ(setup.DayRows(u"0001"_s), QStringList{u"2026-12-11|2000|200"_s}) << c.name;
    EXPECT_EQ(front.parts->monitor.NicEngine().interval(), c.pollMs) << c.name;
    ASSERT_EQ(front.messages.messages.size(), 1u) << c.name;
    const auto& said = front.messages.messages[0];
    EXPECT_TRUE(said.text.contains(QString::fromUtf8(c.said))) << said.text.toStdString();
    EXPECT_EQ(said.icon, c.read ? MessageIcon::Information : MessageIcon::Warning) << c.name;
    // The manager sees the reload begin and end either way (the storing's
    // last reading feeds the watchdog in between).
    EXPECT_EQ(setup.notices.value(0), "RELOADING=1") << c.name;
    EXPECT_TRUE(setup.notices.value(setup.notices.size() - 1).startsWith("READY=1\nSTATUS="))
        << c.name;
    program->Close();
  }
}

TEST(Program, SighupStormWithoutWindowsIsOneReload) {
  ProgramSetup setup;
  TestFrontEnd front;
  auto program = setup.Start(front);
  setup.notices.clear();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(std::raise(SIGHUP), 0);
  ASSERT_TRUE(SpinUntil([&] { return setup.notices.contains("RELOADING=1"); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(setup.notices.count("RELOADING=1"), 1) << setup.notices.join('|').data();
  // It goes on counting.
  EXPECT_TRUE(front.parts->monitor.NicEngine().isActive());
  program->Close();
}

// The program with a fake logind on a private bus of the test's own.
class ProgramWithLogind : public testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateLogind::DaemonInstalled()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_EQ(logind.Start(), QString());
    program = setup.Start(front, logind.Client());
    ASSERT_TRUE(front.parts);
    // The program asks for the lock without waiting for the answer.
    ASSERT_TRUE(SpinUntil([&] { return logind.LockEnd(0) != -1; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  PrivateLogind logind;
  ProgramSetup setup;
  TestFrontEnd front;
  std::unique_ptr<CoreProgram> program;
};

TEST_F(ProgramWithLogind, ShutdownStoresTheTotalsBeforeTheLockGoesAndCountingGoesOn) {
  Poll(setup, front, {Row(1, 4000, 400), Row(2, 80, 8)});
  // Traffic since the last tick: the storing reads it first.
  setup.table->Set({Row(1, 5000, 500), Row(2, 80, 8)});
  ASSERT_EQ(setup.DayRows(u"0001"_s), QStringList{});

  // The day rows as they are the moment the lock is released.
  const int lock = logind.LockEnd(0);
  std::atomic<bool> released = false;
  QStringList rowsAtRelease;
  std::thread watcher([&] {
    pollfd p{lock, POLLIN, 0};
    if (::poll(&p, 1, 30000) == 1) rowsAtRelease = setup.DayRows(u"0001"_s);
    released = true;
  });
  ASSERT_TRUE(logind.Announce(u"PrepareForShutdown"_s, true));
  const bool done = SpinUntil([&] { return released.load(); });
  watcher.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(rowsAtRelease, QStringList{u"2026-12-11|4000|400"_s});
  EXPECT_EQ(setup.DayRows(u"0002"_s), QStringList{u"2026-12-11|30|3"_s});

  // Counting goes on; the close adds the rest.
  Poll(setup, front, {Row(1, 6000, 600), Row(2, 90, 9)});
  program->Close();
  EXPECT_EQ(setup.DayRows(u"0001"_s), QStringList{u"2026-12-11|5000|500"_s});
  EXPECT_EQ(setup.DayRows(u"0002"_s), QStringList{u"2026-12-11|40|4"_s});
}

TEST_F(ProgramWithLogind, SleepStoresTheTotalsBeforeTheLockGoes) {
  Poll(setup, front, {Row(1, 4000, 400), Row(2, 80, 8)});
  ASSERT_EQ(setup.DayRows(u"0001"_s), QStringList{});

  ASSERT_TRUE(logind.Announce(u"PrepareForSleep"_s, true));
  ASSERT_TRUE(SpinUntil([&] { return !LockOpen(logind.LockEnd(0)); }));
  // A machine that never wakes up again loses nothing counted: the snapshot
  // put the totals into the day rows, the ledger holds nothing unsaved.
  EXPECT_EQ(setup.DayRows(u"0001"_s), QStringList{u"2026-12-11|3000|300"_s});
  EXPECT_EQ(setup.DayRows(u"0002"_s), QStringList{u"2026-12-11|30|3"_s});
  EXPECT_EQ(setup.LedgerTotals(), (QStringList{u"0001|0|0"_s, u"0002|0|0"_s}));
}

}  // namespace
