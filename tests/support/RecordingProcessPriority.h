#pragma once

#include <optional>
#include <vector>

#include "os/linux/ProcessPriority.h"

// Records the positions asked for; touches no process.
class RecordingProcessPriority final : public ProcessPriority {
 public:
  bool SetProcessPriority(int position) override {
    positions.push_back(position);
    const bool ok = succeed && NiceValueForPosition(position).has_value();
    if (ok && current) current = position;
    return ok;
  }
  std::optional<int> CurrentPosition() const override { return current; }
  std::vector<int> positions;
  bool succeed = true;         // whether a valid position is accepted
  std::optional<int> current;  // the process's position; unknown when empty
};
