#pragma once

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <vector>

// Figures the load benchmarks report.

// The process's resident memory in KiB, -1 when it cannot be read.
inline long RssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
  }
  return -1;
}

// The value below which the share `p` (0..1) of `values` lies; reorders them.
inline double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}
