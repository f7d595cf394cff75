/*
 * Reads and writes the single row of an interface's preferences table through Query.
 * LoadDisplayPrefs decodes the showoptions digit string into flags and squeezes every numeric
 * column into its field's range. LoadBilling treats a missing, empty or non-numeric billing value
 * as its default, so one odd field does not discard the rest. SaveDisplayPrefs, in one
 * transaction, updates the row or inserts it, then writes the billing columns in a second
 * statement. SaveQuotaNotice writes only the two notice columns. None of the statements has a
 * WHERE clause, so each one reads or changes the table as a whole.
 */
#include "traffic/NicDisplayPrefs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "base/BillingPeriod.h"
#include "storage/Connection.h"
#include "storage/SQLFunctions.h"

using namespace Qt::StringLiterals;

namespace {

// Saturates instead of truncating: -5 gives 0 and 5000000000 gives 4294967295.
std::uint32_t ClampU32(qint64 value) {
  return static_cast<std::uint32_t>(
      std::clamp<qint64>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Saturates to the int range, so 3000000000 gives 2147483647 rather than a negative number.
int ClampInt(qint64 value) {
  return static_cast<int>(
      std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Accepts only 1..999; the 0 that LoadBilling substitutes for an empty field falls back, as 1000
// does.
int LevelOr(qint64 value, int fallback) {
  return value >= 1 && value <= kMaxQuotaLevel ? static_cast<int>(value) : fallback;
}

// A billing field, or nothing when it is empty or no number (one odd field
// must not cost the interface its other preferences).
template <typename T>
std::optional<T> Field(const Query& query, const QString& name) {
  try {
    // A NULL is checked first, so an empty field yields nothing rather than a converted 0.
    if (query.IsNull(name)) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
      return query.AsFloat(name);
    } else {
      return query.AsInteger(name);
    }
  } catch (const DbError&) {
    return std::nullopt;
  }
}

NicBilling LoadBilling(const Query& query) {
  NicBilling b;
  // The billingday column stands for all billing columns: a table without it gets the defaults as
  // a whole.
  if (query.FieldIndex(u"billingday"_s) < 0) return b;
  // An empty billingday counts as day 1; ValidBillingDay then corrects any out-of-range day.
  b.billingday = ValidBillingDay(ClampInt(Field<qint64>(query, u"billingday"_s).value_or(1)));
  const double amount = Field<double>(query, u"quotaamount"_s).value_or(0);
  // NaN, infinity, zero and negative amounts all become 0, which means no quota.
  b.quotaamount = std::isfinite(amount) && amount > 0 ? amount : 0;
  const qint64 unit = Field<qint64>(query, u"quotaunit"_s).value_or(b.quotaunit);
  // A unit outside 0..4 keeps the default 3, giga.
  if (unit >= 0 && unit <= kMaxQuotaUnit) b.quotaunit = static_cast<int>(unit);
  const qint64 count = Field<qint64>(query, u"quotacount"_s).value_or(0);
  // Only 0..2 map onto QuotaCount; any other value keeps Both.
  if (count >= 0 && count <= 2) b.quotacount = static_cast<QuotaCount>(count);
  b.quotawarn1 = LevelOr(Field<qint64>(query, u"quotawarn1"_s).value_or(0), b.quotawarn1);
  b.quotawarn2 = LevelOr(Field<qint64>(query, u"quotawarn2"_s).value_or(0), b.quotawarn2);
  b.quotanoticed =
      ClampInt(std::max<qint64>(0, Field<qint64>(query, u"quotanoticed"_s).value_or(0)));
  // Clamped to the two levels: a stored 5 reads as 2 and -1 reads as 0.
  b.quotanoticedlevel = static_cast<int>(
      std::clamp<qint64>(Field<qint64>(query, u"quotanoticedlevel"_s).value_or(0), 0, 2));
  return b;
}

void BindBilling(Query& q, const NicBilling& b) {
  // The day is validated on the way out too, so the column never receives a day ValidBillingDay
  // would reject.
  q.BindInteger(u"billingday"_s, ValidBillingDay(b.billingday));
  q.BindFloat(u"quotaamount"_s, b.quotaamount);
  q.BindInteger(u"quotaunit"_s, b.quotaunit);
  q.BindInteger(u"quotacount"_s, static_cast<int>(b.quotacount));
  q.BindInteger(u"quotawarn1"_s, b.quotawarn1);
  q.BindInteger(u"quotawarn2"_s, b.quotawarn2);
}

// Bound apart from the billing settings so that SaveQuotaNotice can write these two columns alone.
void BindNotice(Query& q, const NicBilling& b) {
  q.BindInteger(u"quotanoticed"_s, b.quotanoticed);
  q.BindInteger(u"quotanoticedlevel"_s, b.quotanoticedlevel);
}

}  // namespace

bool LoadDisplayPrefs(Connection& db, const QString& table, NicDisplayPrefs& prefs) {
  Query query(db);
  query.SetSQL(u"SELECT * FROM "_s + table);
  query.Open();
  if (query.Eof()) return false;

  const QString options = query.AsString(u"showoptions"_s);
  // -1: the character is missing or no digit.
  auto flag = [&options](int i) {
    // Any character other than '0'..'9' counts as missing, and any digit except '0' counts as set,
    // so "17" turns both first flags on.
    if (i >= options.size() || options[i] < u'0' || options[i] > u'9') return -1;
    return options[i] != u'0' ? 1 : 0;
  };
  // Only the first two flags are required; every later one may be absent.
  if (flag(0) < 0) return false;
  prefs.ShowLivedata = flag(0) == 1;
  if (flag(1) < 0) return false;
  prefs.ShowGraphform = flag(1) == 1;
  // For an older six-less string such as "10", the missing third flag follows the first two:
  // ShowIn_Statistics becomes true.
  prefs.ShowIn_Statistics =
      flag(2) < 0 ? (prefs.ShowLivedata || prefs.ShowGraphform) : flag(2) == 1;
  // Flags past the string's end read as -1 and thus as false.
  prefs.UtilizationInsteadBytes = flag(3) == 1;
  prefs.Show_BalloonInfo = flag(4) == 1;
  prefs.BorderlessMode = flag(5) == 1;
  prefs.scaleByMaxSpeed = flag(6) == 1;

  // The fields are 32 bits wide; a stored speed beyond that (links over
  // 34 Gbit/s) is capped rather than wrapped to a small number.
  prefs.maxspeeddown = ClampU32(query.AsInteger(u"maxspeeddown"_s));
  prefs.maxspeedup = ClampU32(query.AsInteger(u"maxspeedup"_s));
  prefs.window_left = ClampInt(query.AsInteger(u"window_left"_s));
  prefs.window_top = ClampInt(query.AsInteger(u"window_top"_s));
  prefs.window_height = ClampInt(query.AsInteger(u"window_height"_s));
  prefs.window_width = ClampInt(query.AsInteger(u"window_width"_s));
  prefs.transvalue = ClampU32(query.AsInteger(u"transvalue"_s));
  prefs.gridcolor = ClampU32(query.AsInteger(u"gridcolor"_s));
  prefs.backcolor = ClampU32(query.AsInteger(u"backcolor"_s));
  prefs.sendgraph = ClampU32(query.AsInteger(u"sendgraph"_s));
  prefs.recvgraph = ClampU32(query.AsInteger(u"recvgraph"_s));
  prefs.shortnamelength = ClampU32(query.AsInteger(u"shortnamelength"_s));

  // Any nonzero value counts as true; the save side writes these columns as the text "1" or "0".
  prefs.ontop = query.AsInteger(u"ontop"_s) != 0;
  prefs.trans = query.AsInteger(u"trans"_s) != 0;
  prefs.report = query.AsInteger(u"report"_s) != 0;
  prefs.clickthrough = query.AsInteger(u"clickthrough"_s) != 0;
  prefs.billing = LoadBilling(query);
  return true;
}

void SaveDisplayPrefs(Connection& db, const QString& table, const NicDisplayPrefs& prefs) {
  auto bit = [](bool b) { return b ? u"1"_s : u"0"_s; };
  auto bind = [&](Query& q) {
    // The scale flag is appended only when set, so a row with the automatic scale keeps six
    // digits, and the loader reads the missing seventh digit as false.
    q.BindText(u"showoptions"_s,
               bit(prefs.ShowLivedata) + bit(prefs.ShowGraphform) + bit(prefs.ShowIn_Statistics) +
                   bit(prefs.UtilizationInsteadBytes) + bit(prefs.Show_BalloonInfo) +
                   bit(prefs.BorderlessMode) + (prefs.scaleByMaxSpeed ? u"1"_s : QString()));
    q.BindInteger(u"window_left"_s, prefs.window_left);
    q.BindInteger(u"window_top"_s, prefs.window_top);
    q.BindInteger(u"window_height"_s, prefs.window_height);
    q.BindInteger(u"window_width"_s, prefs.window_width);
    q.BindText(u"ontop"_s, bit(prefs.ontop));
    q.BindText(u"trans"_s, bit(prefs.trans));
    q.BindInteger(u"transvalue"_s, prefs.transvalue);
    q.BindText(u"report"_s, bit(prefs.report));
    q.BindInteger(u"gridcolor"_s, prefs.gridcolor);
    q.BindInteger(u"backcolor"_s, prefs.backcolor);
    q.BindInteger(u"sendgraph"_s, prefs.sendgraph);
    q.BindInteger(u"recvgraph"_s, prefs.recvgraph);
    q.BindText(u"clickthrough"_s, bit(prefs.clickthrough));
    q.BindInteger(u"maxspeeddown"_s, prefs.maxspeeddown);
    q.BindInteger(u"maxspeedup"_s, prefs.maxspeedup);
    q.BindInteger(u"shortnamelength"_s, prefs.shortnamelength);
  };

  Connection::Transaction transaction(db);
  Query query(db);
  query.SetSQL(u"SELECT * FROM "_s + table);
  query.Open();
  // An empty table gets an INSERT, since the UPDATE would match nothing.
  if (query.Eof()) {
    // An update without a row would change nothing and still succeed; the
    // row is written instead, so the preferences are kept and load next time.
    query.SetSQL(u"INSERT INTO "_s + table +
                 u" (showoptions, window_left, window_top, window_height, window_width, "
                 u"ontop, trans, transvalue, report, gridcolor, backcolor, sendgraph, "
                 u"recvgraph, clickthrough, maxspeeddown, maxspeedup, shortnamelength) VALUES "
                 u"(:showoptions, :window_left, :window_top, :window_height, :window_width, "
                 u":ontop, :trans, :transvalue, :report, :gridcolor, :backcolor, :sendgraph, "
                 u":recvgraph, :clickthrough, :maxspeeddown, :maxspeedup, :shortnamelength)"_s);
  } else {
    // With no WHERE clause this rewrites every row; the table is expected to hold just one.
    query.SetSQL(
        u"UPDATE "_s + table +
        u" SET showoptions = :showoptions ,window_left = :window_left ,window_top = "
        u":window_top ,window_height = :window_height ,window_width = :window_width ,ontop = "
        u":ontop ,trans = :trans ,transvalue = :transvalue ,report = :report ,gridcolor = "
        u":gridcolor ,backcolor = :backcolor ,sendgraph = :sendgraph ,recvgraph = :recvgraph "
        u",clickthrough = :clickthrough ,maxspeeddown = :maxspeeddown ,maxspeedup = "
        u":maxspeedup ,shortnamelength = :shortnamelength"_s);
  }
  bind(query);
  query.ExecSQL();

  // A table copied in from an older file may lack the billing columns.
  AddBillingColumns(db, table);
  // The columns have to exist before this UPDATE, because SQL rejects a statement that names an
  // unknown column.
  Query billing(db);
  billing.SetSQL(u"UPDATE "_s + table +
                 u" SET billingday = :billingday ,quotaamount = :quotaamount ,quotaunit = "
                 u":quotaunit ,quotacount = :quotacount ,quotawarn1 = :quotawarn1 ,quotawarn2 = "
                 u":quotawarn2 ,quotanoticed = :quotanoticed ,quotanoticedlevel = "
                 u":quotanoticedlevel"_s);
  // The settings and the notice state are bound into one statement, so both are saved together.
  BindBilling(billing, prefs.billing);
  BindNotice(billing, prefs.billing);
  billing.ExecSQL();
  transaction.Commit();
}

void SaveQuotaNotice(Connection& db, const QString& table, const NicBilling& billing) {
  Connection::Transaction transaction(db);
  // Adds the columns as SaveDisplayPrefs does, so a notice can be recorded even in a table copied
  // in without them.
  AddBillingColumns(db, table);
  Query query(db);
  query.SetSQL(u"UPDATE "_s + table +
               u" SET quotanoticed = :quotanoticed ,quotanoticedlevel = :quotanoticedlevel"_s);
  BindNotice(query, billing);
  query.ExecSQL();
  transaction.Commit();
}
