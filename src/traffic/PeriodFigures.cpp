/*
 * Turns a record's billing settings and period byte counts into quota figures and a one-line text.
 * QuotaBytes scales the quota amount by the unit base. FiguresOfPeriod picks the counted
 * direction, compares it with that quota and sets a warning level. PeriodLine fills a text
 * template from those figures, and PeriodLines builds one such line per counted record with a
 * quota.
 */
#include "traffic/PeriodFigures.h"

#include <cmath>

#include "base/TextSource.h"
#include "storage/Connection.h"
#include "traffic/FormatQuantity.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// Any base other than 1000 is treated as 1024, so unit 3 gives 1000^3 or 1024^3 = 1073741824
// bytes.
long double UnitBytes(int unit, int base) {
  return std::pow(static_cast<long double>(base == 1000 ? 1000 : 1024), unit);
}

}  // namespace

long double QuotaBytes(const NicBilling& billing, int base) {
  // The negated comparison also rejects NaN, and an infinite amount also yields 0, so 0 is the one
  // value meaning no quota.
  if (!(billing.quotaamount > 0) || !std::isfinite(billing.quotaamount)) return 0;
  return std::round(static_cast<long double>(billing.quotaamount) *
                    UnitBytes(billing.quotaunit, base));
}

PeriodFigures FiguresOfPeriod(const NicBilling& billing, const BillingPeriod& period,
                              long double received, long double sent, const QDateTime& now,
                              int base) {
  PeriodFigures f;
  f.period = period;
  f.received = received;
  f.sent = sent;
  // A quotacount value outside these three cases leaves used at 0.
  switch (billing.quotacount) {
    case QuotaCount::Received:
      f.used = received;
      break;
    case QuotaCount::Sent:
      f.used = sent;
      break;
    case QuotaCount::Both:
      f.used = received + sent;
      break;
  }
  f.quota = QuotaBytes(billing, base);
  f.estimate = EstimateForPeriod(f.used, period, now);
  if (f.quota > 0) {
    f.percent = static_cast<double>(f.used / f.quota * 100);
    // The second level is tested first, so crossing both thresholds at once gives level 2; e.g.
    // 38.2 of 50 units is 76.4 %, which is level 1 with thresholds 75 and 90.
    if (f.percent >= billing.quotawarn2) {
      f.level = 2;
    } else if (f.percent >= billing.quotawarn1) {
      f.level = 1;
    }
  }
  return f;
}

PeriodFigures FiguresOfPeriod(TNic& nic, const QDateTime& now, int base) {
  const TNic::DayBytes bytes = nic.GetPeriodBytes();
  return FiguresOfPeriod(nic.Prefs().billing, nic.CurrentPeriod(), bytes.received, bytes.sent, now,
                         base);
}

QString PeriodLine(const PeriodFigures& figures, const NicBilling& billing, int base,
                   const QuantityUnits& units, const TextSource* texts, const QLocale& locale) {
  if (figures.quota <= 0) return {};
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  const QString unit = names.value(billing.quotaunit);
  const long double scale = UnitBytes(billing.quotaunit, base);
  // Figures as the program writes them elsewhere: without digit grouping.
  QLocale numbers = locale;
  numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
  const QString amount = numbers.toString(billing.quotaamount, 'f', QLocale::FloatingPointShortest);
  const QString used = numbers.toString(static_cast<double>(figures.used / scale), 'f', 1);
  // Floored, not rounded: 89.9 shows as 89.
  const QString percent = QString::number(std::floor(figures.percent), 'f', 0);
  // Without an estimate a separate template is chosen, and the two placeholders below are filled
  // only when an estimate exists.
  QString line =
      TextOrKey(texts, u"Billing"_s, figures.estimate ? u"PeriodLine"_s : u"PeriodLineFirstDay"_s);
  if (figures.estimate) {
    line.replace(
        u"%estimate%"_s,
        numbers.toString(static_cast<double>(std::round(*figures.estimate / scale)), 'f', 0));
    line.replace(u"%end%"_s, locale.toString(figures.period.last,
                                             TextOrKey(texts, u"Billing"_s, u"DayFormat"_s)));
  }
  return line.replace(u"%used%"_s, used)
      .replace(u"%quota%"_s, amount)
      .replace(u"%unit%"_s, unit)
      .replace(u"%percent%"_s, percent);
}

QStringList PeriodLines(const NicVector& records, const QDateTime& now, int base,
                        const QuantityUnits& units, const TextSource* texts,
                        const QLocale& locale) {
  QStringList lines;
  for (const auto& nic : records) {
    // Records without a quota are skipped here, so PeriodLine's empty result never ends up after a
    // name in the list.
    if (!nic || !nic->IsCounted() || QuotaBytes(nic->Prefs().billing, base) <= 0) continue;
    // A DbError from reading the period's days drops only this record; the others still get their
    // lines.
    try {
      const PeriodFigures figures = FiguresOfPeriod(*nic, now, base);
      lines << nic->GetName() + u": "_s +
                   PeriodLine(figures, nic->Prefs().billing, base, units, texts, locale);
    } catch (const DbError&) {
    }
  }
  return lines;
}
