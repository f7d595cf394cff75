#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <vector>

#include "httpserver/HttpSource.h"
#include "traffic/TNic.h"

class AppLedger;
class Clock;
class Connection;

// The HTTP listener's view of the program over the interface records. The
// list with each record's name, MAC, kind, table and whether it is counted is
// a copy taken on the user-interface thread (Refresh), so the listener never
// reads a text while that thread changes it; the figures come from the
// records' own thread-safe reads. Records are never freed while it is used.
class RecordHttpSource : public HttpSource {
 public:
  // All outlive the source.
  RecordHttpSource(const NicVector& records, Connection& db, const Clock& clock,
                   const PollStatistics& polls);

  // On the user-interface thread: after records were appended or changed.
  void Refresh();
  void SetVersions(const QString& version, const QString& dbVersion);
  void SetPage(PageSettings page);
  // The traffic per application's counts (outlive the source); none: not counted.
  void SetAppLedger(const AppLedger* ledger);

  std::vector<LinkFigures> Links() override;
  std::optional<std::vector<DayFigures>> Days(const QString& link, QDate from, QDate to) override;
  std::optional<std::vector<MonthFigures>> Months(const QString& link) override;
  std::optional<AppPeriodTotals> Applications(QDate from, QDate to) override;
  QDate Today() const override;
  PollStatistics::Snapshot Polls() const override { return polls_.Get(); }
  QString Version() const override;
  QString DbVersion() const override;
  PageSettings Page() const override;

 private:
  struct Item {
    TNic* nic = nullptr;
    QString name, mac, kind, table;
    bool counted = false;
    NicBilling billing;
  };
  std::vector<Item> Items() const;
  std::optional<Item> Find(const QString& name) const;
  // Bytes stored before `day` (received, sent): before the current month or
  // billing period, which do not change while it lasts; cached per day.
  std::pair<long double, long double> StoredBefore(const Item& item, QDate day);

  const NicVector& records_;  // read on the user-interface thread only
  Connection& db_;
  const Clock& clock_;
  const PollStatistics& polls_;
  mutable std::mutex mutex_;  // guards what follows
  std::vector<Item> items_;
  QString version_, dbVersion_;
  PageSettings page_;
  const AppLedger* appLedger_ = nullptr;
  struct Before {
    long double received = 0, sent = 0;
  };
  std::map<std::pair<QString, QDate>, Before> before_;  // by table and day
};

// The kind label of a record: its interface type by name, or "dialup".
QString LinkKind(int ifType, bool dialup);
