#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// The polls' own duration as a histogram, and when the last one ran. Fed on
// the user-interface thread after each poll, read by the HTTP listener.
class PollStatistics {
 public:
  // Upper bounds of the buckets, in seconds; +Inf follows.
  static constexpr std::array<double, 11> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   0.5,   1.0};

  struct Snapshot {
    // Cumulative counts per bound of kBounds.
    std::array<std::uint64_t, kBounds.size()> buckets{};
    std::uint64_t count = 0;
    double sumSeconds = 0;
    // Seconds since the epoch of the last poll; 0 before the first.
    double lastPollSeconds = 0;
  };

  void Add(double durationSeconds, double finishedAtSeconds);
  Snapshot Get() const;

 private:
  mutable std::mutex mutex_;
  Snapshot figures_;
};
