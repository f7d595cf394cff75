#pragma once

#include <QString>
#include <cstdint>

class Connection;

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
};

// Reads the row of a preferences table into `prefs`. False when the table has
// no row or its first flags are no digits (fields read before stay changed).
// DbError when the table cannot be read.
bool LoadDisplayPrefs(Connection& db, const QString& table, NicDisplayPrefs& prefs);
// Writes `prefs` into the row of a preferences table, or makes the row when
// there is none, in one transaction. DbError on failure.
void SaveDisplayPrefs(Connection& db, const QString& table, const NicDisplayPrefs& prefs);
