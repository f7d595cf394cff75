#pragma once

// A program directory with options, database and cache file, shared by the
// runs of one test; each run is a new traffic monitor, as a new start of the
// program, reading a scripted interface table.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "settings/TOptions.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"
#include "support/StoreTestSupport.h"
#include "traffic/TrafficMonitor.h"

namespace qvtest {

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;

// An Ethernet row eth<index>; `speed` in bit/s bounds what the guard lets pass.
inline IfRow Row(std::uint32_t index, std::uint64_t in, std::uint64_t out,
                 std::uint64_t speed = 100000000) {
  IfRow r;
  r.index = index;
  r.type = 6;
  r.description = "eth" + std::to_string(index);
  r.mac = {2, 0, 0, 0, 0, static_cast<std::uint8_t>(index)};
  r.operStatus = kOperOperational;
  r.inOctets = in;
  r.outOctets = out;
  r.speed = speed;
  return r;
}

// One program directory with options, database and cache file, shared by the
// runs of one test. Each run is a new monitor, as a new start of the program.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                                 "[General]\nCacheInterval=1\ndfu_engine=0\n"));
  }

  struct Run {
    explicit Run(MonitorTest& t)
        : options(qvtest::ProgramLocationIn(t.dir.path())),
          errors(t.dir.path(), u"error.txt"_s, t.clock),
          db(store_test::ConnectionString(t.dir.filePath(u"traffic.db"_s))) {
      options.Load();
      errors.SetVersion({u"2.37.0.0"_s, u"2.37.0.0"_s, QString(), QString()});
      MonitorContext c;
      c.options = &options;
      c.messages = &messages;
      c.errorFile = &errors;
      c.clock = &t.clock;
      c.nicTable = &t.table;
      c.dunTable = &t.table;
      c.db = &db;
      c.programDir = t.dir.path();
      c.bootId = t.boot;
      c.routes = t.routes;
      monitor = std::make_unique<TrafficMonitor>(c);
      monitor->Start();
    }
    TOptions options;
    RecordingMessageService messages;
    ErrorFile errors;
    Connection db;
    std::unique_ptr<TrafficMonitor> monitor;
  };

  void Poll(Run& run, std::vector<IfRow> rows) {
    table.Set(std::move(rows));
    run.monitor->PollInterfaces();
  }
  QStringList Rows(Run& run, const QString& table) {
    return store_test::RawRows(run.db, u"SELECT * FROM "_s + table + u" ORDER BY datum"_s);
  }
  QString Cache() const { return dir.filePath(u"traffic.cache"_s); }

  QTemporaryDir dir;
  FixedClock clock{At(2026, 12, 11, 10)};
  ScriptedInterfaceTable table;
  QString boot = u"boot-a"_s;
  const DefaultRouteSource* routes = nullptr;  // none: no default route known
};

}  // namespace qvtest
