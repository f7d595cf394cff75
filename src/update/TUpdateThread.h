#pragma once

#include <QThread>
#include <atomic>
#include <functional>

#include "update/CheckForUpdates.h"
#include "update/PatchDownload.h"

// One update operation's network work on a thread of its own: the check, then
// (when asked and the server is newer) the download; or the download alone.
// Everything it finds is handed to the callbacks, which it posts to the
// `receiver`'s thread (the user-interface thread) without waiting.
class TUpdateThread final : public QThread {
 public:
  struct Job {
    bool check = true;               // false: download only (the dialog's button)
    bool downloadWhenNewer = false;  // after a check with result 3
    UpdateCheckInput checkInput;
    PatchDownloadInput downloadInput;
  };
  struct Callbacks {
    std::function<void(const UpdateCheckOutcome&)> checked;
    std::function<void()> downloadStarting;
    std::function<void(qint64 received, qint64 total)> progress;
    std::function<void(const PatchDownloadOutcome&)> downloaded;
  };

  TUpdateThread(Job job, Callbacks callbacks, QObject* receiver);
  ~TUpdateThread() override;

  // Aborts a running transfer; the operation then ends as failed.
  void Cancel() { cancel_ = true; }

 protected:
  void run() override;

 private:
  void Post(std::function<void()> call);

  Job job_;
  Callbacks callbacks_;
  QObject* receiver_;
  std::atomic<bool> cancel_{false};
};
