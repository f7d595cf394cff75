#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "gui/common/MonitorAccess.h"
#include "traffic/TNic.h"

// The counting side as the main window sees it, with records a test adds and
// the calls of the close procedure counted. Emit polled() and
// dialupLabelChanged() to play a poll.
class FakeMonitor final : public MonitorAccess {
 public:
  const NicVector& Records() const override { return v; }
  QString DbVersion() const override { return dbVersion; }
  void StopTimers() override { ++stopCalls; }
  bool AppTrafficOn() const override { return appTrafficOn; }
  bool AppsByUserOnly() const override { return appsByUserOnly; }
  AppPeriodTotals AppTotals(TDateTime, TDateTime) const override { return appTotals; }
  void SaveAtClose(const std::function<bool(TNic&)>& savePrefs) override {
    ++saveCalls;
    for (auto& nic : v) prefsResults.push_back(savePrefs(*nic));
  }

  // A record polled every second, without the doubled-traffic guard.
  TNic& Add(const QString& name, const QString& table, int type) {
    v.push_back(std::make_unique<TNic>(nicSettings));
    TNic& nic = *v.back();
    nic.SetName(name);
    nic.SetTableName(table);
    nic.SetType(type);
    return nic;
  }

  // The same with a database behind it, as after a restart.
  TNic& AddStored(Connection& db, const QString& name, const QString& table, int type) {
    v.push_back(std::make_unique<TNic>(db, nicSettings));
    TNic& nic = *v.back();
    nic.SetName(name);
    nic.SetTableName(table);
    nic.SetType(type);
    return nic;
  }

  NicSettings nicSettings{1000, false, QStringLiteral("_prefs")};
  NicVector v;
  QString dbVersion = QStringLiteral("2.37");
  int stopCalls = 0;
  int saveCalls = 0;
  std::vector<bool> prefsResults;
  bool appTrafficOn = false;
  bool appsByUserOnly = false;
  AppPeriodTotals appTotals;
};
