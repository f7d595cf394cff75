// A quota on the real program: days stored before its start, billing day 15,
// and traffic of the test's own that takes the period past the first warning
// level. The notice comes once, with the period's figures to the byte, and
// not again after a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDate>
#include <QFile>
#include <chrono>
#include <thread>

#include "base/BillingPeriod.h"
#include "support/ProgramFiles.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// The quota counts received bytes only, in bytes (unit 0), so the notice
// shows whole bytes and the answers of the test's own traffic do not count.
constexpr long long kQuota = 20000000;
constexpr long long kInPeriod = 15840000;  // 79.2 % stored before the start
constexpr long long kBefore = 90000000;    // the day before the period: not counted
constexpr long long kFirstLevel = kQuota * 80 / 100;

bool Exec(const QString& path, const QString& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

QString Iso(QDate day) { return day.toString(Qt::ISODate); }

// The database as an earlier run left it: the interface's days and its
// preferences with billing day 15 and the quota over received and sent.
bool StoreHistory(const QString& path, const QString& table, const BillingPeriod& period) {
  const QString q = u'"' + table + u'"';
  const QString p = u'"' + table + u"_prefs\""_s;
  // The stored part of the period lies on its first day (today, on the 15th).
  return Exec(
      path,
      u"BEGIN; CREATE TABLE db (DBVersion CHAR(50)); INSERT INTO db VALUES ('2.37');"
      u"CREATE TABLE %1 (Datum DATE, received DOUBLE, send DOUBLE);"
      u"INSERT INTO %1 VALUES ('%3', %4, 0);"
      u"INSERT INTO %1 VALUES ('%5', %6, %7);"
      u"CREATE TABLE %2 (showoptions CHAR(6), window_left SMALLINT, window_top SMALLINT, "
      u"window_height SMALLINT, window_width SMALLINT, ontop SMALLINT, trans SMALLINT, "
      u"transvalue SMALLINT, report SMALLINT, gridcolor LONG, backcolor LONG, sendgraph LONG, "
      u"recvgraph LONG, clickthrough SMALLINT, maxspeeddown DOUBLE, maxspeedup DOUBLE, "
      u"shortnamelength SMALLINT, billingday SMALLINT, quotaamount DOUBLE, quotaunit SMALLINT, "
      u"quotacount SMALLINT, quotawarn1 SMALLINT, quotawarn2 SMALLINT, quotanoticed LONG, "
      u"quotanoticedlevel SMALLINT);"
      u"INSERT INTO %2 VALUES ('111000', 0, 0, 100, 100, 0, 0, 0, 1, 16150899, 16744825, 255, "
      u"16711680, 0, 0, 0, 10, 15, %8, 0, 1, 80, 100, 0, 0); COMMIT;"_s.arg(q, p)
          .arg(Iso(period.first.addDays(-1)))
          .arg(kBefore)
          .arg(Iso(period.first))
          .arg(kInPeriod)
          .arg(300000)
          .arg(kQuota));
}

TEST(ProgramBilling, CrossingTheFirstLevelIsToldOnceWithThePeriodsBytes) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\nlanguagefilename=english.lan\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const BillingPeriod period = PeriodOf(QDate::currentDate(), 15);
  ASSERT_TRUE(StoreHistory(db, table, period));
  const QString err = program.Path(u"stderr.txt"_s);
  RunOptions options;
  options.windows = false;  // the console's notices: one line each on standard error
  options.stderrPath = err.toStdString();
  const QByteArray notice = "qva has used 80 % of its quota";
  const Counters atStart = Now(net);
  {
    Running quorvel(net, program, options);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(StartsCounting(db, table)) << ReadBytes(err).constData();
    // About 124 kB: 79.8 %, no notice yet.
    const Counters before = Now(net);
    net.Traffic(100, 1200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto received = [&] {
      return static_cast<long long>(Now(net).received - before.received);
    };
    ASSERT_GE(received(), 100 * 1200) << "the traffic did not flow";
    ASSERT_LT(kInPeriod + received(), kFirstLevel);
    EXPECT_FALSE(ReadBytes(err).contains("of its quota")) << "told below the level";
    // One datagram, sent at once, takes it past 80 %: the poll after it sees all of it.
    net.Traffic(1, 40000);
    ASSERT_GE(kInPeriod + received(), kFirstLevel) << "the traffic did not flow";
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(err).contains(notice); }, 15))
        << ReadBytes(err).constData();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // more polls, no more notices
    EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  }
  const QByteArray said = ReadBytes(err);
  EXPECT_EQ(said.count("of its quota"), 1) << said.constData();

  // The period holds the days stored in it and, to the byte, what the kernel
  // counted while the program ran; the day before the period is not part of it.
  const long long periodBytes =
      QueryNumber(db, QStringLiteral("SELECT CAST(sum(received) AS INTEGER) FROM \"%1\" WHERE "
                                     "Datum BETWEEN '%2' AND '%3'")
                          .arg(table, Iso(period.first), Iso(period.last))
                          .toUtf8());
  const Counters end = Now(net);
  EXPECT_EQ(periodBytes, kInPeriod + static_cast<long long>(end.received - atStart.received));
  // The notice came with the period's bytes at the poll after the burst,
  // which is all of them: nothing moved on the link afterwards.
  const qsizetype at = said.indexOf("this period: ");
  ASSERT_GE(at, 0) << said.constData();
  const QByteArray figures = "this period: " + QByteArray::number(periodBytes) +
                             ".0 of 20000000 B (" + QByteArray::number(periodBytes * 100 / kQuota) +
                             " %)";
  EXPECT_TRUE(said.mid(at).startsWith(figures)) << said.constData() << " expected " << periodBytes;
  EXPECT_EQ(
      QueryNumber(db,
                  QStringLiteral("SELECT quotanoticedlevel FROM \"%1_prefs\"").arg(table).toUtf8()),
      1);

  // Started again within the period: the level was told already.
  QFile::remove(err);
  {
    Running quorvel(net, program, options);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(err).contains("SIGTERM"); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  }
  EXPECT_FALSE(ReadBytes(err).contains("of its quota")) << ReadBytes(err).constData();
}

}  // namespace
