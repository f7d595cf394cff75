#pragma once

#include <QString>
#include <cstdint>

class Connection;

// What a quota counts.
enum class QuotaCount { Both = 0, Received = 1, Sent = 2 };

// The interface's billing period and quota, kept in the same row. A quota
// amount of 0 means none; the amount is in the unit `quotaunit` of the
// options' base (0 bytes, 1 kilo, 2 mega, 3 giga, 4 tera). The two warning
// levels are percentages of the quota. `quotanoticed` (yyyymmdd of the first
// day of a period) and `quotanoticedlevel` (1 or 2) say which level was last
// told for which period, so a notice is given once per period and level.
struct NicBilling {
  int billingday = 1;
  double quotaamount = 0;
  int quotaunit = 3;
  QuotaCount quotacount = QuotaCount::Both;
  int quotawarn1 = 80;
  int quotawarn2 = 100;
  int quotanoticed = 0;
  int quotanoticedlevel = 0;
  bool operator==(const NicBilling&) const = default;
};
inline constexpr int kMaxQuotaUnit = 4;
inline constexpr int kMaxQuotaLevel = 999;

// How the user wants one interface shown: the live row, the graph window and
// its place and colours, the statistics and reports it takes part in, and the
// link speeds the utilisation is measured against. Kept in the interface's
// preferences table, one row; the names follow its columns.
struct NicDisplayPrefs {
  bool ShowLivedata = false;
  bool ShowGraphform = false;
  bool report = false;
  bool ShowIn_Statistics = false;
  bool UtilizationInsteadBytes = false;
  bool Show_BalloonInfo = false;
  std::uint32_t maxspeeddown = 0;
  std::uint32_t maxspeedup = 0;
  int window_left = 0, window_top = 0, window_height = 100, window_width = 100;
  bool ontop = false;
  bool trans = false;
  std::uint32_t transvalue = 255;
  std::uint32_t gridcolor = 16150899, backcolor = 16744825, sendgraph = 255, recvgraph = 16711680;
  bool clickthrough = false;
  bool BorderlessMode = false;
  std::uint32_t shortnamelength = 3;
  // The graph's scale: false follows the largest value in view (automatic),
  // true rests at the maximum download speed. A seventh flag of showoptions,
  // written only when set, so a row stays as it was for automatic.
  bool scaleByMaxSpeed = false;
  NicBilling billing;

  // A graph window gets a size and place of its own until the user gives it
  // one: new rows carry no size.
  bool GraphWindowPlaced() const { return window_width > 0 && window_height > 0; }
};

// Reads the row of a preferences table into `prefs`; a table without the
// billing columns, or with empty or odd values in them, gives their defaults. False when the table
// has no row or its first flags are no digits (fields read before stay changed). DbError when the
// table cannot be read.
bool LoadDisplayPrefs(Connection& db, const QString& table, NicDisplayPrefs& prefs);
// Writes `prefs` into the row of a preferences table, or makes the row when
// there is none, in one transaction. DbError on failure.
void SaveDisplayPrefs(Connection& db, const QString& table, const NicDisplayPrefs& prefs);

// Writes only the quota notice columns of a preferences table. DbError on failure.
void SaveQuotaNotice(Connection& db, const QString& table, const NicBilling& billing);
