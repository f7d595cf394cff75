/*
 * Maps the six track bar positions to nice values and applies them on Linux. Positions 1..6 index
 * kNice, and PositionForNiceValue goes the other way by nearest distance, so CurrentPosition reads
 * the nice value with getpriority and rounds it to a position. SetProcessPriority sets the value
 * on each thread listed under /proc/<pid>/task.
 */
#include "os/linux/ProcessPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

using namespace Qt::StringLiterals;

std::optional<int> NiceValueForPosition(int position) {
  static constexpr int kNice[] = {-20, -10, -5, 0, 10, 19};
  if (position < 1 || position > 6) return std::nullopt;
  return kNice[position - 1];
}

int OfferedPriorityPosition(int position) {
  // Example: a stored 2 gives 4, a stored 5 stays 5, a stored 9 gives 6.
  return std::clamp(position, kNormalPriorityPosition, kLowestPriorityPosition);
}

int PositionForNiceValue(int nice) {
  int best = 1;
  for (int position = 2; position <= 6; ++position) {
    // With <= a later, higher position wins a tie: nice 5 is 5 away from both 0 (position 4) and
    // 10 (position 5), so it gives 5.
    if (std::abs(*NiceValueForPosition(position) - nice) <=
        std::abs(*NiceValueForPosition(best) - nice))
      best = position;
  }
  return best;
}

std::optional<int> LinuxProcessPriority::CurrentPosition() const {
  const pid_t pid = pid_ != 0 ? pid_ : ::getpid();
  errno = 0;  // -1 is a valid nice value; only errno tells a failure
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  if (nice == -1 && errno != 0) return std::nullopt;
  return PositionForNiceValue(nice);
}

bool LinuxProcessPriority::SetProcessPriority(int position) {
  const std::optional<int> nice = NiceValueForPosition(position);
  if (!nice) return false;

  const pid_t pid = pid_ != 0 ? pid_ : ::getpid();
  const QStringList tasks =
      QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  if (tasks.isEmpty()) {
    // Without /proc at least the process's main thread is set.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), *nice) == 0;
  }
  bool ok = true;
  for (const QString& task : tasks) {
    bool isNumber = false;
    const uint tid = task.toUInt(&isNumber);
    if (!isNumber) continue;
    // A thread that ended since the listing needs no priority any more.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), *nice) != 0 && errno != ESRCH) {
      ok = false;
    }
  }
  return ok;
}
