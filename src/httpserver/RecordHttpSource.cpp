/*
 * Answers the HTTP listener's queries from the interface records, the day tables in the database
 * and the application ledger. On the user-interface thread, Refresh copies each record's identity
 * into items_. The listener's calls work from copies taken under mutex_, read live figures from
 * the records and read stored days through DayTable. Links adds the record's billing-period bytes
 * to cached sums of days stored before the period and the month. Days, Months and Applications
 * merge stored rows with today's bytes read from the record. The mutex is held only while state is
 * copied, never across database reads.
 */
#include "httpserver/RecordHttpSource.h"

#include <algorithm>
#include <map>

#include "base/BillingPeriod.h"
#include "storage/DayTable.h"
#include "traffic/PeriodFigures.h"
#include "traffic/apps/AppLedger.h"

using namespace Qt::Literals::StringLiterals;

// Dialup takes precedence over any interface type; any type not listed here gives "other".
QString LinkKind(int ifType, bool dialup) {
  if (dialup) return u"dialup"_s;
  switch (ifType) {
    case 6:
      return u"ethernet"_s;
    case 71:
      return u"wireless"_s;
    case 24:
      return u"loopback"_s;
    case 23:
      return u"ppp"_s;
    case 131:
      return u"tunnel"_s;
    default:
      return u"other"_s;
  }
}

RecordHttpSource::RecordHttpSource(const NicVector& records, Connection& db, const Clock& clock,
                                   const PollStatistics& polls)
    : records_(records), db_(db), clock_(clock), polls_(polls) {
  // Runs at construction so the first request already sees the records.
  Refresh();
}

void RecordHttpSource::Refresh() {
  const auto itemOf = [](TNic* nic) {
    return Item{nic,
                nic->GetName(),
                nic->GetMac(),
                LinkKind(nic->GetType(), nic->GetIsDialup()),
                nic->GetIndex(),
                nic->IsCounted(),
                nic->Prefs().billing};
  };
  {
    // Called after every poll, and nearly always nothing changed: compared in
    // place, without building a new list.
    std::lock_guard lock(mutex_);
    // A different count, a replaced record pointer or any changed identity field makes the lists
    // differ; LinkKind is recomputed for each record in the comparison.
    bool same = items_.size() == records_.size();
    for (std::size_t i = 0; same && i < records_.size(); ++i) {
      TNic* nic = records_[i].get();
      const Item& have = items_[i];
      same = have.nic == nic && have.counted == nic->IsCounted() &&
             have.billing == nic->Prefs().billing && have.name == nic->GetName() &&
             have.mac == nic->GetMac() && have.table == nic->GetIndex() &&
             have.kind == LinkKind(nic->GetType(), nic->GetIsDialup());
    }
    if (same) return;
  }
  // The new list is built outside the lock and moved in, so the listener is blocked only for the
  // move.
  std::vector<Item> items;
  items.reserve(records_.size());
  for (const auto& nic : records_) items.push_back(itemOf(nic.get()));
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

void RecordHttpSource::SetVersions(const QString& version, const QString& dbVersion) {
  std::lock_guard lock(mutex_);
  version_ = version;
  dbVersion_ = dbVersion;
}

void RecordHttpSource::SetPage(PageSettings page) {
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
}

void RecordHttpSource::SetAppLedger(const AppLedger* ledger) {
  std::lock_guard lock(mutex_);
  appLedger_ = ledger;
}

// Returns nullopt when no ledger is set. Otherwise it sums the counted interfaces' bytes over
// from..to and passes them, with the ledger's per-application sums for the same days, to
// SplitPeriod.
std::optional<AppPeriodTotals> RecordHttpSource::Applications(QDate from, QDate to) {
  const AppLedger* ledger = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Only the pointer is copied under the lock; the ledger is read afterwards without it.
    ledger = appLedger_;
  }
  if (ledger == nullptr) return std::nullopt;
  const QDate today = Today();
  const TDateTime first = DateFromQDate(from), last = DateFromQDate(to);
  long double received = 0, sent = 0;
  for (const Item& item : Items()) {
    if (!item.counted || !item.nic->HasTables()) continue;
    // Stored days before today; today stored and unsaved in one read, so no
    // amount saved meanwhile is counted twice.
    const QDate storedTo = std::min(to, today.addDays(-1));
    // With today as day 10 and to as day 12, stored days are read up to day 9; when from lies
    // after yesterday, the table is not read at all.
    if (from <= storedTo) {
      DayTable table(db_, item.table);
      received += table.PeriodSum(DayTable::Column::Received, first, DateFromQDate(storedTo));
      sent += table.PeriodSum(DayTable::Column::Sent, first, DateFromQDate(storedTo));
    }
    // Today's bytes are added only when the range includes today.
    if (from <= today && today <= to) {
      const TNic::DayBytes day = item.nic->GetDayBytes(0, DateFromQDate(today));
      received += day.received;
      sent += day.sent;
    }
  }
  // Negative sums are clamped to 0 before the conversion to unsigned.
  const AppAmount interfaces{static_cast<std::uint64_t>(std::max<long double>(0, received)),
                             static_cast<std::uint64_t>(std::max<long double>(0, sent))};
  const AppLedger::Period period = ledger->ReadPeriod(first, last);
  return SplitPeriod(interfaces, period.sums, period.names);
}

std::vector<RecordHttpSource::Item> RecordHttpSource::Items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// The first item with the name wins if names repeat.
std::optional<RecordHttpSource::Item> RecordHttpSource::Find(const QString& name) const {
  std::lock_guard lock(mutex_);
  for (const Item& item : items_)
    if (item.name == name) return item;
  return std::nullopt;
}

QDate RecordHttpSource::Today() const { return clock_.Now().date(); }

QString RecordHttpSource::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

QString RecordHttpSource::DbVersion() const {
  std::lock_guard lock(mutex_);
  return dbVersion_;
}

PageSettings RecordHttpSource::Page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

// First looks in the cache keyed by table and day; on a miss it sums the stored days from 0
// through the day before `day`.
std::pair<long double, long double> RecordHttpSource::StoredBefore(const Item& item, QDate day) {
  const auto key = std::make_pair(item.table, day);
  {
    std::lock_guard lock(mutex_);
    const auto it = before_.find(key);
    if (it != before_.end()) return {it->second.received, it->second.sent};
  }
  DayTable table(db_, item.table);
  const TDateTime last = DateFromQDate(day) - 1;
  const Before before{table.PeriodSum(DayTable::Column::Received, 0, last),
                      table.PeriodSum(DayTable::Column::Sent, 0, last)};
  // The read happens outside the lock, so two threads that miss at the same time both read the
  // table and store the same value.
  std::lock_guard lock(mutex_);
  // Two days a table are asked for (the month's and the billing period's
  // first): older ones go.
  for (auto it = before_.lower_bound({item.table, QDate()});
       it != before_.end() && it->first.first == item.table;) {
    // A null QDate sorts before any valid date, so the loop starts at this table's first entry.
    // Entries more than 62 days before `day` are dropped, so a period start 70 days back goes.
    if (it->first.second < day.addDays(-62))
      it = before_.erase(it);
    else
      ++it;
  }
  before_[key] = before;
  return {before.received, before.sent};
}

std::vector<LinkFigures> RecordHttpSource::Links() {
  std::vector<LinkFigures> links;
  const std::vector<Item> items = Items();
  int base = 1024;
  {
    std::lock_guard lock(mutex_);
    // The base is copied under the lock and passed to FiguresOfPeriod.
    base = page_.conversionBase;
  }
  links.reserve(items.size());
  for (const Item& item : items) {
    LinkFigures link;
    link.name = item.name;
    link.mac = item.mac;
    link.kind = item.kind;
    link.table = item.table;
    // A record without tables is treated as uncounted: it gets no byte figures and no metric
    // samples.
    link.counted = item.counted && item.nic->HasTables();
    link.rateReceived = item.nic->GetRate_Received();
    link.rateSent = item.nic->GetRate_Send();
    if (link.counted) {
      // The figures and what was stored before the month and the billing
      // period are read for the same day: a poll at midnight must not make the
      // total skip a period.
      for (;;) {
        const QDate today = Today();
        const QDate monthStart(today.year(), today.month(), 1);
        const BillingPeriod period = PeriodOf(today, item.billing.billingday);
        const TNic::DayBytes day = item.nic->GetDayBytes(0, DateFromQDate(today));
        link.todayReceived = day.received;
        link.todaySent = day.sent;
        // The record's period sums are the billing period's (stored and unsaved).
        const TNic::DayBytes inPeriod = item.nic->GetPeriodBytes();
        const auto [beforePeriodReceived, beforePeriodSent] = StoredBefore(item, period.first);
        const auto [beforeMonthReceived, beforeMonthSent] = StoredBefore(item, monthStart);
        // If midnight passed during the reads, every read is redone for the new day.
        if (Today() != today) continue;
        link.periodReceived = inPeriod.received;
        link.periodSent = inPeriod.sent;
        // Total is the bytes stored before the period plus the period so far, and month is total
        // minus the bytes stored before the month. With 100, 30 and 110, total is 130 and month is
        // 20.
        link.totalReceived = beforePeriodReceived + inPeriod.received;
        link.totalSent = beforePeriodSent + inPeriod.sent;
        link.monthReceived = link.totalReceived - beforeMonthReceived;
        link.monthSent = link.totalSent - beforeMonthSent;
        const PeriodFigures figures = FiguresOfPeriod(item.billing, period, inPeriod.received,
                                                      inPeriod.sent, clock_.Now(), base);
        link.quota = figures.quota;
        link.quotaUsed = figures.used;
        link.periodEstimate = figures.estimate;
        break;
      }
    }
    // Computed for every link; an uncounted link passes zero bytes for today.
    link.shown = ShowsAsLink(item.nic->GetIsDialup(), item.nic->GetStatus(),
                             TNic::DayBytes{link.todayReceived, link.todaySent});
    links.push_back(std::move(link));
  }
  return links;
}

// Returns nullopt for an unknown name and an empty list for an uncounted link; otherwise one entry
// per date, in date order.
std::optional<std::vector<DayFigures>> RecordHttpSource::Days(const QString& name, QDate from,
                                                              QDate to) {
  const std::optional<Item> item = Find(name);
  if (!item) return std::nullopt;
  std::vector<DayFigures> days;
  if (!item->counted || !item->nic->HasTables()) return days;
  const QDate today = Today();
  std::map<QDate, DayFigures> byDay;
  // An older file may hold several rows of one day.
  for (const DayRow& row : DayTable(db_, item->table).Rows(from, to)) {
    DayFigures& day = byDay[row.day];
    day.day = row.day;
    day.received += row.received;
    day.sent += row.sent;
  }
  if (from <= today && today <= to) {
    // Stored and unsaved in one read, so no saved amount is counted twice.
    const TNic::DayBytes bytes = item->nic->GetDayBytes(0, DateFromQDate(today));
    // Today's entry replaces any stored row for today instead of adding to it.
    byDay[today] = DayFigures{today, bytes.received, bytes.sent};
  }
  for (const auto& [date, day] : byDay) days.push_back(day);
  return days;
}

std::optional<std::vector<MonthFigures>> RecordHttpSource::Months(const QString& name) {
  const std::optional<Item> item = Find(name);
  if (!item) return std::nullopt;
  std::vector<MonthFigures> months;
  if (!item->counted || !item->nic->HasTables()) return months;
  const QDate today = Today();
  std::map<int, MonthFigures> byMonth;
  for (const DayRow& row : DayTable(db_, item->table).Rows()) {
    if (row.day.year() == today.year() && row.day.month() == today.month()) continue;
    // The key year*12+month-1 makes map order chronological; for example, month 3 of year Y gives
    // Y*12+2.
    MonthFigures& month = byMonth[row.day.year() * 12 + row.day.month() - 1];
    month.year = row.day.year();
    month.month = row.day.month();
    month.received += row.received;
    month.sent += row.sent;
  }
  // The current month always appears, taken from the record's own month figures, even when no row
  // is stored.
  byMonth[today.year() * 12 + today.month() - 1] = MonthFigures{
      today.year(), today.month(), item->nic->GetMonth_Received(), item->nic->GetMonth_Sent()};
  for (const auto& [key, month] : byMonth) months.push_back(month);
  return months;
}
