#pragma once

#include <vector>

#include "os/linux/ProcessPriority.h"

// Records the positions asked for; touches no process.
class RecordingProcessPriority final : public ProcessPriority {
 public:
  bool SetProcessPriority(int position) override {
    positions.push_back(position);
    return succeed && NiceValueForPosition(position).has_value();
  }
  std::vector<int> positions;
  bool succeed = true;  // whether a valid position is accepted
};
