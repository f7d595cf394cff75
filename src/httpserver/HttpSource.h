#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "base/QuantityUnits.h"
#include "httpserver/PollStatistics.h"
#include "traffic/apps/AppTotals.h"

// One link as the HTTP listener shows it. Bytes are whole numbers held as
// long double, as the records keep them.
struct LinkFigures {
  QString name, mac, kind, table;
  bool counted = false;
  // False for a dial-up record without a connection and without traffic
  // today: the web page leaves it out (the JSON keeps every record).
  bool shown = true;
  double rateReceived = 0, rateSent = 0;  // bytes per second
  // Today and this month: stored plus not yet stored.
  long double todayReceived = 0, todaySent = 0;
  long double monthReceived = 0, monthSent = 0;
  // Every stored day plus what is not yet stored: never goes down.
  long double totalReceived = 0, totalSent = 0;
  // The current billing period (the calendar month unless the link has
  // another billing day): stored plus not yet stored.
  long double periodReceived = 0, periodSent = 0;
  // The quota of one period in bytes (0: none), what it counts of the period
  // so far, and that at the pace so far by the period's end (none on its
  // first day).
  long double quota = 0, quotaUsed = 0;
  std::optional<long double> periodEstimate;
};

struct DayFigures {
  QDate day;
  long double received = 0, sent = 0;
};

struct MonthFigures {
  int year = 0, month = 0;
  long double received = 0, sent = 0;
};

// What the web page needs beyond the figures: its texts in the user's
// language, the unit names and base, and how often it reloads.
struct PageSettings {
  QString languageCode = QStringLiteral("en");
  // By key, from the language file's section of the listener.
  std::vector<std::pair<QString, QString>> texts;
  QuantityUnits units;
  int conversionBase = 1024;
  int refreshSeconds = 1;

  QString Text(const QString& key, const QString& fallback) const {
    for (const auto& [k, v] : texts)
      if (k == key) return v.isEmpty() ? fallback : v;
    return fallback;
  }
};

// What the HTTP listener reads of the program. Called on the listener's
// thread while the program runs; every read is safe against the poll.
class HttpSource {
 public:
  virtual ~HttpSource() = default;
  // Every link, counted or not, in list order. Throws DbError when the
  // database cannot be read.
  virtual std::vector<LinkFigures> Links() = 0;
  // The stored days of a link from `from` to `to` (both included), today with
  // its unsaved part; nothing for a link of that name that is not counted.
  // nullopt for an unknown link. Throws DbError.
  virtual std::optional<std::vector<DayFigures>> Days(const QString& link, QDate from,
                                                      QDate to) = 0;
  // The link's months with stored traffic, the current one with its unsaved part.
  virtual std::optional<std::vector<MonthFigures>> Months(const QString& link) = 0;
  // The traffic of the days from `from` to `to` by application, with "Other"
  // and the counted interfaces' total; nullopt when the traffic per
  // application is not counted. Throws DbError.
  virtual std::optional<AppPeriodTotals> Applications(QDate from, QDate to) = 0;
  virtual QDate Today() const = 0;
  virtual PollStatistics::Snapshot Polls() const = 0;
  virtual QString Version() const = 0;
  virtual QString DbVersion() const = 0;
  virtual PageSettings Page() const = 0;
};
