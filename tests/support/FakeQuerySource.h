#pragma once

#include <QStringList>
#include <atomic>
#include <stdexcept>

#include "queryserver/QuerySource.h"

namespace qvtest {

// Three interfaces with figures that tell days and interfaces apart: today (45500)
// received 1000 * (n + 1), sent 10 * (n + 1); a past day d received
// 100 * d + n, sent d + n. The third interface's today holds a figure beyond 15
// digits, and its table cannot be read for the first day.
class FakeQuerySource : public QuerySource {
 public:
  static constexpr TDateTime kToday = 45500;
  QStringList tables{QStringLiteral("0003"), QStringLiteral("0004"), QStringLiteral("dfu")};
  QStringList names{QStringLiteral("eth0"), QStringLiteral("wlan 0"), QStringLiteral("Modem")};

  int RecordCount() const override { return static_cast<int>(tables.size()); }
  QString TableName(int nic) const override { return tables.at(nic); }
  QString Name(int nic) const override { return names.at(nic); }
  TDateTime Today() const override { return kToday; }
  Bytes DayBytes(int nic, TDateTime day, TDateTime today) override {
    ++reads;
    if (day != today) return {100.0L * day + nic, day + nic};
    return {nic == 2 ? 123456789012345678.0L : 1000.0L * (nic + 1), 10.0L * (nic + 1)};
  }
  TDateTime FirstDay(int nic) override {
    if (nic == 0) return 45000.75;
    if (nic == 1) return 0;
    throw std::runtime_error("no such table");
  }
  QString FileVersion() const override { return QStringLiteral("1.2.3.4"); }
  QString DbVersion() const override { return QStringLiteral("2.37"); }
  QString LanguageVersion() const override { return QStringLiteral("1.0.0.0"); }
  QString LanguageDownwardVersion() const override { return QStringLiteral("0.9.0.0"); }
  QString LanguageFileName() const override { return QStringLiteral("english.lan"); }

  std::atomic<int> reads{0};
};

struct CountingFunctions : ActiveFunctions {
  void DoUpdate() override { ++updates; }
  void DoReport() override { ++reports; }
  std::atomic<int> updates{0}, reports{0};
};

}  // namespace qvtest
