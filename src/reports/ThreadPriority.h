#pragma once

#include <QThread>

// A worker thread's priority as the tweaks keys store it: 0..6 = idle, lowest,
// low, normal, high, highest, time-critical; other values leave the priority a
// new thread gets.
inline QThread::Priority WorkerPriority(int stored) {
  return stored >= 0 && stored <= 6 ? static_cast<QThread::Priority>(stored)
                                    : QThread::InheritPriority;
}
