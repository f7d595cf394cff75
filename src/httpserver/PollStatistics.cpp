/*
 * Each poll increments every bucket whose bound it fits under, which keeps the counts cumulative;
 * Get copies the snapshot under the same mutex.
 */
#include "httpserver/PollStatistics.h"

void PollStatistics::Add(double durationSeconds, double finishedAtSeconds) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (durationSeconds <= kBounds[i]) ++figures_.buckets[i];
  ++figures_.count;
  figures_.sumSeconds += durationSeconds;
  figures_.lastPollSeconds = finishedAtSeconds;
}

PollStatistics::Snapshot PollStatistics::Get() const {
  std::lock_guard lock(mutex_);
  return figures_;
}
