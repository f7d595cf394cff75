#pragma once

#include <QString>
#include <atomic>
#include <optional>

#include "base/DateTime.h"
#include "base/TVerInfo.h"
#include "update/HttpFetch.h"

// What one update check works with, taken on the user-interface thread when
// the operation starts.
struct UpdateCheckInput {
  QString versionUrl;  // variables file, "Update"
  VersionNumbers ownVersion{};
  TDateTime lastUpdate = 0;  // the date of the last check
  TDateTime today = 0;       // a whole day
  FetchOptions fetch;
  FetchProgress progress;
  const std::atomic<bool>* cancel = nullptr;
};

// The check's result and what the program must change because of it.
struct UpdateCheckOutcome {
  // 0 failed, 1 own version newer, 2 same version, 3 server newer, 4 already
  // checked today.
  int result = 0;
  std::optional<TDateTime> lastUpdate;  // the new date of the last check, when it changes
  bool switchOff = false;               // the server redirects: automatic updates off for good
  QString serverText;                   // the version file as fetched
  QString logMessage;                   // for the error file, when not empty
};

// Reads the version file and compares it with the own version. Runs on the
// update thread; it touches nothing shared, the caller applies the outcome.
// A redirect (3xx) switches updates off and counts as today's check; a client
// or server error (400..505) makes the next automatic check due tomorrow; other
// failures leave the date alone. A version file without four items fails.
UpdateCheckOutcome CheckForUpdates(const UpdateCheckInput& input);

// Fetch options for the version and URL files: a few KiB at most.
inline constexpr qint64 kMaxSmallFileBytes = 16 * 1024;
