#pragma once

#include <sys/types.h>

#include <optional>

// The program's base priority, chosen on the six-step Basisprio_TrackBar:
// 1 real-time, 2 high, 3 above normal, 4 normal, 5 below normal, 6 idle.
class ProcessPriority {
 public:
  virtual ~ProcessPriority() = default;
  // False for a position outside 1..6 (nothing changes then) or when the
  // system refuses the change.
  virtual bool SetProcessPriority(int position) = 0;
  // The position nearest to the priority the process really has; none when
  // it cannot be read.
  virtual std::optional<int> CurrentPosition() const = 0;
};

// The levels the options page offers, as Linux users know them: normal
// (nice 0), lower (nice 10) and lowest (nice 19). They are the stored
// positions 4, 5 and 6, so an options file keeps its meaning both ways. The
// positions above normal (1..3) of an older file are taken as normal: an
// unprivileged desktop program cannot raise itself, and a traffic logger has
// no business doing so.
inline constexpr int kNormalPriorityPosition = 4;
inline constexpr int kLowestPriorityPosition = 6;
// The offered position of a stored one: 4 for 1..4 and below, 6 for 6 and above.
int OfferedPriorityPosition(int position);

// Nice value of a track bar position: -20, -10, -5, 0, 10, 19; none outside 1..6.
std::optional<int> NiceValueForPosition(int position);
// The track bar position whose nice value is nearest to `nice` (the higher
// position, the lower priority, on a tie).
int PositionForNiceValue(int nice);

// Sets the nice value of every thread of a process. Linux keeps the nice value
// per thread, so setting it for the process id alone would leave the threads
// already running (timers, database, server) at the old value.
// Raising the priority above the current one needs CAP_SYS_NICE or a
// suitable RLIMIT_NICE; without them the call fails and returns false.
class LinuxProcessPriority final : public ProcessPriority {
 public:
  // 0 means the running process.
  explicit LinuxProcessPriority(pid_t pid = 0) : pid_(pid) {}
  bool SetProcessPriority(int position) override;
  std::optional<int> CurrentPosition() const override;

 private:
  pid_t pid_;
};
