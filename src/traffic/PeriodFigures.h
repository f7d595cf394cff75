#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

#include "base/BillingPeriod.h"
#include "base/QuantityUnits.h"
#include "traffic/NicDisplayPrefs.h"
#include "traffic/TNic.h"

class TextSource;

// What one interface has carried in its current billing period, measured
// against its quota: what the live page, the tray, the quota notice and the
// program's other interfaces show of the period.
struct PeriodFigures {
  BillingPeriod period;
  long double received = 0, sent = 0;  // stored and unsaved bytes of the period
  long double used = 0;                // what the quota counts of them
  long double quota = 0;               // bytes; 0 when the interface has no quota
  // `used` over the whole period at the pace so far; none on the period's first day.
  std::optional<long double> estimate;
  double percent = 0;  // used / quota x 100, 0 without a quota
  // The highest warning level reached: 0 none, 1 the first, 2 the second.
  int level = 0;
};

// The quota in bytes: the amount times the options' base to the power of its
// unit; 0 without a quota.
long double QuotaBytes(const NicBilling& billing, int base);

// The figures of one record's current billing period. `now` is the time the
// estimate is made for; `base` the options' unit base (1000 or 1024). Reads
// the stored days (DbError when they cannot be read).
PeriodFigures FiguresOfPeriod(TNic& nic, const QDateTime& now, int base);

// The same from figures already read: how `used` compares with the quota.
PeriodFigures FiguresOfPeriod(const NicBilling& billing, const BillingPeriod& period,
                              long double received, long double sent, const QDateTime& now,
                              int base);

// One line about the period for an interface with a quota, in the quota's
// unit: "this period: 38.2 of 50 GiB (76 %), about 47 GiB by 3 Jan", or with
// "not enough data" on the period's first day. Texts of the section
// "Billing". Empty without a quota.
QString PeriodLine(const PeriodFigures& figures, const NicBilling& billing, int base,
                   const QuantityUnits& units, const TextSource* texts,
                   const QLocale& locale = QLocale());

// One line per counted record with a quota, in record order:
// "<name>: <PeriodLine>". A record whose days cannot be read is left out.
QStringList PeriodLines(const NicVector& records, const QDateTime& now, int base,
                        const QuantityUnits& units, const TextSource* texts,
                        const QLocale& locale = QLocale());
