/*
 * Decides for each counted record with a quota whether its current warning level is new for the
 * period. It records that level in the record's billing preferences and sends one notice through
 * the stored callback. The told level is keyed by the period's first day, so a new period starts
 * again from level 0.
 */
#include "traffic/QuotaWatch.h"

#include <algorithm>

#include "base/TextSource.h"
#include "storage/Connection.h"
#include "traffic/PeriodFigures.h"

using namespace Qt::StringLiterals;

namespace {

// Packs a date into one integer as yyyymmdd, which is compared with the stored quotanoticed mark.
int DayKey(QDate day) { return day.year() * 10000 + day.month() * 100 + day.day(); }

bool Watched(const TNic* nic, int base) {
  return nic != nullptr && nic->IsCounted() && QuotaBytes(nic->Prefs().billing, base) > 0;
}

}  // namespace

bool QuotaWatch::Watches(const NicVector& records, int base) {
  return std::any_of(records.begin(), records.end(),
                     [base](const auto& nic) { return Watched(nic.get(), base); });
}

int QuotaWatch::Check(const NicVector& records, const QDateTime& now, const Display& display) {
  int notices = 0;
  for (const auto& nic : records) {
    if (!Watched(nic.get(), display.base)) continue;
    PeriodFigures figures;
    try {
      figures = FiguresOfPeriod(*nic, now, display.base);
    } catch (const DbError&) {
      continue;
    }
    NicBilling& billing = nic->Prefs().billing;
    const int period = DayKey(figures.period.first);
    // A mark from another period counts as nothing told; a lower level after a higher one, or the
    // same level again, is skipped below.
    const int told = billing.quotanoticed == period ? billing.quotanoticedlevel : 0;
    if (figures.level <= told) continue;

    billing.quotanoticed = period;
    billing.quotanoticedlevel = figures.level;
    // Kept before it is shown: a notice whose mark could not be stored may
    // come again after a restart, but never twice in one run.
    nic->SaveQuotaNotice();
    // The notice names the threshold of the level reached, not the current percentage.
    const int percent = figures.level == 2 ? billing.quotawarn2 : billing.quotawarn1;
    const QString text =
        TextOrKey(display.texts, u"Billing"_s, u"Notice"_s)
            .replace(u"%name%"_s, nic->GetName())
            .replace(u"%level%"_s, QString::number(percent)) +
        u'\n' +
        PeriodLine(figures, billing, display.base, display.units, display.texts, display.locale);
    notify_(TextOrKey(display.texts, u"Billing"_s, u"NoticeTitle"_s), text);
    ++notices;
  }
  return notices;
}
