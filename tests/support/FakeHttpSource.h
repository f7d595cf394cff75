#pragma once

#include <map>
#include <stdexcept>

#include "httpserver/HttpSource.h"

// A source with fixed links and stored days; a link's days are those given
// for it, filtered by the range asked for.
class FakeHttpSource : public HttpSource {
 public:
  std::vector<LinkFigures> links;
  std::map<QString, std::vector<DayFigures>> days;
  QDate today{2024, 3, 10};
  PageSettings page;
  PollStatistics::Snapshot polls;
  bool failing = false;  // every read throws, as an unreadable database would
  // The split Applications gives for any period, and the period asked for last.
  std::optional<AppPeriodTotals> applications;
  QDate applicationsFrom, applicationsTo;

  std::vector<LinkFigures> Links() override {
    if (failing) throw std::runtime_error("database is locked");
    return links;
  }
  std::optional<std::vector<DayFigures>> Days(const QString& link, QDate from, QDate to) override {
    if (failing) throw std::runtime_error("database is locked");
    const auto it = days.find(link);
    if (it == days.end()) return std::nullopt;
    std::vector<DayFigures> result;
    for (const DayFigures& day : it->second)
      if (day.day >= from && day.day <= to) result.push_back(day);
    return result;
  }
  std::optional<std::vector<MonthFigures>> Months(const QString& link) override {
    const auto it = days.find(link);
    if (it == days.end()) return std::nullopt;
    std::vector<MonthFigures> result;
    for (const DayFigures& day : it->second)
      result.push_back({day.day.year(), day.day.month(), day.received, day.sent});
    return result;
  }
  std::optional<AppPeriodTotals> Applications(QDate from, QDate to) override {
    if (failing) throw std::runtime_error("database is locked");
    applicationsFrom = from;
    applicationsTo = to;
    return applications;
  }
  QDate Today() const override { return today; }
  PollStatistics::Snapshot Polls() const override { return polls; }
  QString Version() const override { return QStringLiteral("1.0.0.0"); }
  QString DbVersion() const override { return QStringLiteral("2.37"); }
  PageSettings Page() const override { return page; }
};
