#include "update/TUpdateThread.h"

#include <QMetaObject>

TUpdateThread::TUpdateThread(Job job, Callbacks callbacks, QObject* receiver)
    : job_(std::move(job)), callbacks_(std::move(callbacks)), receiver_(receiver) {}

TUpdateThread::~TUpdateThread() {
  Cancel();
  wait();
}

void TUpdateThread::Post(std::function<void()> call) {
  // Dropped when the receiver is gone.
  QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void TUpdateThread::run() {
  // The posted calls hold copies of the callbacks: this object may be gone
  // by the time they run.
  const Callbacks c = callbacks_;
  const FetchProgress progress = [this, c](qint64 received, qint64 total) {
    if (c.progress) Post([c, received, total] { c.progress(received, total); });
  };
  if (job_.check) {
    UpdateCheckInput input = job_.checkInput;
    input.progress = progress;
    input.cancel = &cancel_;
    const UpdateCheckOutcome outcome = CheckForUpdates(input);
    Post([c, outcome] { c.checked(outcome); });
    if (outcome.result != 3 || !job_.downloadWhenNewer) return;
  }
  Post([c] { c.downloadStarting(); });
  PatchDownloadInput input = job_.downloadInput;
  input.progress = progress;
  input.cancel = &cancel_;
  const PatchDownloadOutcome outcome = DownloadPatch(input);
  Post([c, outcome] { c.downloaded(outcome); });
}
