/*
 * Tests the quota watch: period figures built from stored day rows plus today's unsaved counts,
 * the one-line period summary, notices raised once per warning level per period with the told
 * level kept in the preferences, and how billing settings load, including out-of-range or missing
 * values. The fixture makes one record over a temporary database with billing day 15 and a 50 GiB
 * quota, and a fixed clock at noon on 20 Dec 2024. Check() runs the watch with English texts and a
 * UK locale, and every notice the watch raises is appended to notices. Tests steer the data
 * through Store (day rows), SetTotal_Received (today's unsaved counts) and edits to the
 * preferences.
 */
#include "traffic/QuotaWatch.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FakeTextSource.h"
#include "support/RecordingErrorReporter.h"
#include "support/StoreTestSupport.h"
#include "traffic/PeriodFigures.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// A long double, so whole multiples such as 7 * kGiB stay exact and can be compared with EXPECT_EQ
// against the figures.
constexpr long double kGiB = 1024.0L * 1024 * 1024;

// Gives one name list per base. The tests expect quotaunit 3 to read as GiB with base 1024 and
// quotaunit 2 as MB with base 1000, which are the entries at those indexes.
QuantityUnits Units() {
  QuantityUnits u;
  u.names1000 = {u"B"_s, u"kB"_s, u"MB"_s, u"GB"_s, u"TB"_s};
  u.names1024 = {u"B"_s, u"KiB"_s, u"MiB"_s, u"GiB"_s, u"TiB"_s};
  return u;
}

// The English texts of the section, as the language file has them.
QString EnglishBilling(const QString& section, const QString& key) {
  // Any section or key not listed returns "?", so a wrong lookup shows up in the compared text.
  if (section != u"Billing"_s) return u"?"_s;
  if (key == u"PeriodLine"_s)
    return u"this period: %used% of %quota% %unit% (%percent% %), about %estimate% %unit% by %end%"_s;
  if (key == u"PeriodLineFirstDay"_s)
    return u"this period: %used% of %quota% %unit% (%percent% %), not enough data"_s;
  if (key == u"DayFormat"_s) return u"d MMM"_s;
  if (key == u"NoticeTitle"_s) return u"Quota"_s;
  if (key == u"Notice"_s) return u"%name% has used %level% % of its quota"_s;
  return u"?"_s;
}

// Holds what the watch passed to its callback for one notice.
struct Notice {
  QString title, text;
};

// One counted interface, tables 0003 and 0003_prefs, billing day 15 and a
// quota of 50 GiB of received and sent traffic; the clock is local time.
class Quota : public ::testing::Test {
 protected:
  // Both tables must be newly created. The billing values are saved, so every later MakeNic reads
  // them back.
  Quota() {
    EXPECT_EQ(EnsurePrefsTable(db.conn, u"0003_prefs"_s, false, 0, 6), EnsureResult::Created);
    EXPECT_EQ(EnsureTrafficTable(db.conn, u"0003"_s), EnsureResult::Created);
    records.push_back(MakeNic());
    Nic().Prefs().billing.billingday = 15;
    Nic().Prefs().billing.quotaamount = 50;
    Nic().Prefs().billing.quotaunit = 3;
    EXPECT_TRUE(Nic().SavePrefs());
  }

  // Each call gives a fresh record that loads its preferences from the table; the tests use this
  // to stand for a restart of the program.
  std::unique_ptr<TNic> MakeNic() {
    auto n = std::make_unique<TNic>(db.conn, nicSettings);
    n->SetName(u"wwan0"_s);
    n->SetTableName(u"0003"_s);
    n->SetClock(&clock);
    n->SetErrorReporter(&reporter);
    EXPECT_TRUE(n->LoadPrefs());
    return n;
  }
  // The caller must first make sure records is not empty.
  TNic& Nic() { return *records.front(); }

  // Adds to the day row for the given date. The long double amounts are truncated to whole bytes.
  void Store(int y, int m, int d, long double received, long double sent) {
    DayTable(db.conn, u"0003"_s)
        .AddToDay(EncodeDate(y, m, d), static_cast<std::uint64_t>(received),
                  static_cast<std::uint64_t>(sent));
  }

  // Returns what watch.Check returns; the tests compare it with the number of notices raised by
  // that call.
  int Check() {
    QuotaWatch::Display display;
    display.units = Units();
    display.texts = &texts;
    display.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    return watch.Check(records, clock.Now(), display);
  }

  TempDatabase db;
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  // With billing day 15, noon on 20 Dec puts "now" in the period from 15 Dec to 14 Jan.
  FixedClock clock{QDateTime(QDate(2024, 12, 20), QTime(12, 0))};
  RecordingErrorReporter reporter;
  FakeTextSource texts{EnglishBilling};
  NicVector records;
  std::vector<Notice> notices;
  QuotaWatch watch{[this](const QString& title, const QString& text) {
    notices.push_back({title, text});
  }};
};

// 14 Dec lies before the period and is left out. Received is 10 + 5 + 1 (today) = 16 GiB and sent
// is 2 + 1 = 3 GiB, so 19 of 50 GiB is 38 %, below any level.
TEST_F(Quota, FiguresCountThePeriodFromTheBillingDayOnly) {
  Store(2024, 12, 14, 7 * kGiB, 0);  // the period before
  Store(2024, 12, 15, 10 * kGiB, 2 * kGiB);
  Store(2024, 12, 19, 5 * kGiB, 1 * kGiB);
  Nic().SetTotal_Received(1 * kGiB);  // today, not yet stored
  const PeriodFigures f = FiguresOfPeriod(Nic(), clock.Now(), 1024);
  EXPECT_EQ(f.period.first, QDate(2024, 12, 15));
  EXPECT_EQ(f.period.last, QDate(2025, 1, 14));
  EXPECT_EQ(f.received, 16 * kGiB);
  EXPECT_EQ(f.sent, 3 * kGiB);
  EXPECT_EQ(f.used, 19 * kGiB);
  EXPECT_EQ(f.quota, 50 * kGiB);
  EXPECT_DOUBLE_EQ(f.percent, 38.0);
  EXPECT_EQ(f.level, 0);
  // The month figures of the cases are the period's too.
  EXPECT_EQ(Nic().GetMonth_Total(), 19 * kGiB);
}

// 30 + 12 = 42 GiB is 84 % and reaches level 1. Received alone is 60 % and sent alone is 24 %, so
// both stay at level 0.
TEST_F(Quota, WhatTheQuotaCounts) {
  Store(2024, 12, 16, 30 * kGiB, 12 * kGiB);
  const struct {
    QuotaCount count;
    long double used;
    int level;
  } cases[] = {
      {QuotaCount::Both, 42 * kGiB, 1},
      {QuotaCount::Received, 30 * kGiB, 0},
      {QuotaCount::Sent, 12 * kGiB, 0},
  };
  for (const auto& c : cases) {
    Nic().Prefs().billing.quotacount = c.count;
    const PeriodFigures f = FiguresOfPeriod(Nic(), clock.Now(), 1024);
    EXPECT_EQ(f.used, c.used) << static_cast<int>(c.count);
    EXPECT_EQ(f.level, c.level) << static_cast<int>(c.count);
  }
}

TEST_F(Quota, PeriodLineInTheQuotasUnit) {
  const NicBilling billing = Nic().Prefs().billing;
  // Uses billing day 4, so the period runs from 4 Dec through 3 Jan.
  const BillingPeriod dec = PeriodOf(QDate(2024, 12, 20), 4);  // 4 Dec to 3 Jan
  const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
  const QLocale german(QLocale::German, QLocale::Germany);
  // 38.2 GiB after 23 of 31 days: about 51.5 GiB by the end.
  const QDateTime day24(QDate(2024, 12, 27), QTime(0, 0));
  // 30 + 8.2 = 38.2 GiB of 50 is 76.4 %, shown as 76. The used amount keeps one decimal while the
  // estimate is rounded to a whole number. The German locale changes the decimal sign and the date
  // form.
  const PeriodFigures f = FiguresOfPeriod(billing, dec, 30 * kGiB, 8.2L * kGiB, day24, 1024);
  EXPECT_EQ(PeriodLine(f, billing, 1024, Units(), &texts, uk),
            u"this period: 38.2 of 50 GiB (76 %), about 51 GiB by 3 Jan"_s);
  EXPECT_EQ(PeriodLine(f, billing, 1024, Units(), &texts, german),
            u"this period: 38,2 of 50 GiB (76 %), about 51 GiB by 3 Jan."_s);
  // On the period's first day the line gives "not enough data" instead of an estimate; 1 GiB of 50
  // is 2 %.
  const PeriodFigures first =
      FiguresOfPeriod(billing, dec, 1 * kGiB, 0, QDateTime(QDate(2024, 12, 4), QTime(9, 0)), 1024);
  EXPECT_EQ(PeriodLine(first, billing, 1024, Units(), &texts, uk),
            u"this period: 1.0 of 50 GiB (2 %), not enough data"_s);
  // Base 1000 takes its own units; no quota, no line.
  NicBilling mb = billing;
  mb.quotaamount = 500;
  mb.quotaunit = 2;
  // 250 MB of 500 MB is 50 %. Spread over 23 of 31 days, 250 / 23 * 31 ≈ 336.96, which prints as
  // 337.
  const PeriodFigures decimal = FiguresOfPeriod(mb, dec, 250e6L, 0, day24, 1000);
  EXPECT_EQ(PeriodLine(decimal, mb, 1000, Units(), &texts, uk),
            u"this period: 250.0 of 500 MB (50 %), about 337 MB by 3 Jan"_s);
  // A quota amount of 0 gives an empty line.
  NicBilling none = billing;
  none.quotaamount = 0;
  EXPECT_TRUE(
      PeriodLine(FiguresOfPeriod(none, dec, 1, 1, day24, 1024), none, 1024, Units(), &texts, uk)
          .isEmpty());
}

// 39 GiB is 78 %, so nothing is told. One more GiB makes 40 of 50 = 80 % and raises the first
// notice. A repeated Check at that level stays silent.
TEST_F(Quota, EachLevelIsToldOncePerPeriodAndSurvivesARestart) {
  Store(2024, 12, 16, 39 * kGiB, 0);
  EXPECT_EQ(Check(), 0);              // 78 %
  Nic().SetTotal_Received(1 * kGiB);  // 80 %
  EXPECT_EQ(Check(), 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, u"Quota"_s);
  EXPECT_TRUE(notices[0].text.startsWith(
      u"wwan0 has used 80 % of its quota\nthis period: 40.0 of 50 GiB (80 %)"_s))
      << notices[0].text.toStdString();
  EXPECT_EQ(Check(), 0);

  // Started again: the level told is read back with the preferences.
  records.clear();
  // The new record reads the told level back from the preferences, so 80 % is not told again.
  records.push_back(MakeNic());
  Nic().SetTotal_Received(1 * kGiB);
  EXPECT_EQ(Check(), 0);

  // The second level, once.
  Nic().SetTotal_Received(11 * kGiB);
  EXPECT_EQ(Check(), 1);
  EXPECT_TRUE(notices.back().text.startsWith(u"wwan0 has used 100 % of its quota"_s));
  EXPECT_EQ(Check(), 0);

  // The next period starts untold.
  clock.Set(QDateTime(QDate(2025, 1, 16), QTime(12, 0)));
  // Stores today's counts under 20 Dec and clears them, so they no longer count into the new
  // period.
  ASSERT_TRUE(Nic().SaveToDbAndClear(EncodeDate(2024, 12, 20)));
  // 45 GiB in the period starting 15 Jan is 90 %. The notice names the level reached (80), not the
  // exact share.
  Store(2025, 1, 15, 45 * kGiB, 0);
  EXPECT_EQ(Check(), 1);
  EXPECT_TRUE(notices.back().text.startsWith(u"wwan0 has used 80 %"_s));
  EXPECT_TRUE(reporter.Entries().isEmpty());
}

// 60 GiB is 120 %. Only one notice comes, for the higher level, and none for 80 %.
TEST_F(Quota, LevelsReachedWhileStoppedAreToldAtOnceAsTheHigherOne) {
  Store(2024, 12, 16, 60 * kGiB, 0);
  EXPECT_EQ(Check(), 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].text.startsWith(u"wwan0 has used 100 %"_s));
  EXPECT_EQ(Check(), 0);
}

// 41 GiB is 82 % of 50, 41 % of 100, 91 % of 45 (level 1, already told) and 102.5 % of 40 (level
// 2, not yet told).
TEST_F(Quota, AChangedQuotaAppliesAtOnceWithoutRepeatingATold) {
  Store(2024, 12, 16, 41 * kGiB, 0);
  EXPECT_EQ(Check(), 1);  // 82 % of 50 GiB
  // A larger quota: below the first level now; a smaller one back to the
  // first level tells nothing again.
  Nic().Prefs().billing.quotaamount = 100;
  EXPECT_EQ(Check(), 0);
  Nic().Prefs().billing.quotaamount = 45;
  EXPECT_EQ(Check(), 0);  // 91 %
  // Smaller still: the second level was not told yet.
  Nic().Prefs().billing.quotaamount = 40;
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(notices.size(), 2u);
}

// Watches is false with a zero quota, and also when both ShowLivedata and ShowGraphform are off.
// In both cases Check raises nothing and PeriodLines gives nothing.
TEST_F(Quota, RecordsWithoutQuotaOrNotCountedAreLeftAlone) {
  Store(2024, 12, 16, 100 * kGiB, 0);
  Nic().Prefs().billing.quotaamount = 0;
  EXPECT_FALSE(QuotaWatch::Watches(records, 1024));
  EXPECT_EQ(Check(), 0);
  Nic().Prefs().billing.quotaamount = 50;
  EXPECT_TRUE(QuotaWatch::Watches(records, 1024));
  Nic().Prefs().ShowLivedata = Nic().Prefs().ShowGraphform = false;
  EXPECT_FALSE(QuotaWatch::Watches(records, 1024));
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(PeriodLines(records, clock.Now(), 1024, Units(), &texts).isEmpty());
}

TEST_F(Quota, ADaysTableThatCannotBeReadTellsNothing) {
  // Without its day table the record gives neither a notice nor a period line.
  db.conn.Execute(u"DROP TABLE 0003"_s);
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(PeriodLines(records, clock.Now(), 1024, Units(), &texts).isEmpty());
}

// Each billing field is checked on its own. Out-of-range values fall back, or are clamped as
// quotanoticedlevel 9 becomes 2, and NULL or text gives the default. A readable column such as
// quotaunit = 2 is kept even when others in the same row are bad.
TEST_F(Quota, BillingSettingsRoundTripAndOddValuesReadAsDefaults) {
  NicBilling b;
  b.billingday = 31;
  b.quotaamount = 1.5;
  b.quotaunit = 4;
  b.quotacount = QuotaCount::Sent;
  b.quotawarn1 = 50;
  b.quotawarn2 = 120;
  b.quotanoticed = 20241215;
  b.quotanoticedlevel = 2;
  Nic().Prefs().billing = b;
  ASSERT_TRUE(Nic().SavePrefs());
  EXPECT_EQ(MakeNic()->Prefs().billing, b);

  const struct {
    const char* set;
    NicBilling expected;
  } cases[] = {
      {"billingday = 0, quotaamount = -3, quotaunit = 9, quotacount = 7, quotawarn1 = 0, "
       "quotawarn2 = 5000, quotanoticed = -1, quotanoticedlevel = 9",
       {1, 0, 3, QuotaCount::Both, 80, 100, 0, 2}},
      {"billingday = NULL, quotaamount = NULL, quotaunit = NULL, quotacount = NULL, "
       "quotawarn1 = NULL, quotawarn2 = NULL, quotanoticed = NULL, quotanoticedlevel = NULL",
       NicBilling{}},
      {"billingday = 'x', quotaamount = 'lots', quotaunit = 2",
       {1, 0, 2, QuotaCount::Both, 80, 100, 0, 0}},
  };
  for (const auto& c : cases) {
    // Resets every billing column before each case, so values from one case do not carry into the
    // next.
    db.conn.Execute(
        u"UPDATE 0003_prefs SET billingday = 1, quotaamount = 0, quotaunit = 3, "
        u"quotacount = 0, quotawarn1 = 80, quotawarn2 = 100, quotanoticed = 0, "
        u"quotanoticedlevel = 0"_s);
    // Writes the odd values straight into the database file.
    RawExec(db.Path(), (std::string("UPDATE \"0003_prefs\" SET ") + c.set).c_str());
    auto loaded = MakeNic();
    EXPECT_EQ(loaded->Prefs().billing, c.expected) << c.set;
    EXPECT_TRUE(loaded->Prefs().ShowLivedata) << c.set;  // the rest of the row still loads
  }
}

// The prefs table is recreated in the older layout, without billing columns. Loading gives
// NicBilling defaults, and after a save a new record reads billingday 15 back.
TEST_F(Quota, APrefsTableWithoutBillingColumnsLoadsDefaultsAndGetsThemOnSave) {
  db.conn.Execute(u"DROP TABLE 0003_prefs"_s);
  ASSERT_TRUE(CreatePrefsTable(db.conn, u"0003_prefs"_s));
  db.conn.Execute(
      u"INSERT INTO 0003_prefs VALUES('111000', '0', '0', '100', '100', '0', '0', "
      u"'0', '1', '16150899', '16744825', '255', '16711680', '0', '0', '0', '10')"_s);
  auto nic = MakeNic();
  EXPECT_EQ(nic->Prefs().billing, NicBilling{});
  nic->Prefs().billing.billingday = 15;
  ASSERT_TRUE(nic->SavePrefs());
  EXPECT_EQ(MakeNic()->Prefs().billing.billingday, 15);
}

}  // namespace
