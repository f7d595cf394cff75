#pragma once

#include <QString>
#include <atomic>

#include "update/HttpFetch.h"

// What the download works with, taken on the user-interface thread.
struct PatchDownloadInput {
  QString urlsUrl;     // variables file, "urls"
  QString programDir;  // where the patch file goes
  FetchOptions fetch;
  qint64 maxPatchBytes = 256LL * 1024 * 1024;
  FetchProgress progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct PatchDownloadOutcome {
  enum class Kind {
    Downloaded,     // the patch file is there (and matched its checksum, when one was given)
    UrlFileFailed,  // the URL file was not fetched or holds fewer than two items
    NoPatch,        // the server offers no patch ("-")
    PatchFailed,    // fetch, write or checksum failed; no patch file is left
  };
  Kind kind = Kind::UrlFileFailed;
  QString patchUrl;    // item 0 of the URL file
  QString secondItem;  // item 1 of the URL file
  QString patchFile;   // full path of the patch file
  QString message;     // the reason shown to the user
  QString logMessage;  // for the error file
  bool cancelled = false;
};

// Fetches the URL file, then the patch it names into the program directory.
// When the URL file's second item is a SHA-256 (64 hex digits) the patch must
// match it. Any failure removes what was written of the patch.
PatchDownloadOutcome DownloadPatch(const PatchDownloadInput& input);
