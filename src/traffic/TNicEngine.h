#pragma once

#include <memory>
#include <vector>

#include "base/QuorvelError.h"
#include "traffic/InterfaceTable.h"
#include "traffic/TNic.h"

// An error raised out of a poll tick; the application's error handler records it.
class EngineError : public QuorvelError {
 public:
  using QuorvelError::QuorvelError;
};

// Record status for an operational status of the interface table; -2 for a value
// outside 0..5 (the caller then leaves the status unchanged).
int StatusFromOperStatus(std::uint32_t operStatus);

// "%2.2x:%2.2x:..." form of a hardware address.
QString FormatMac(const std::array<std::uint8_t, 6>& mac);

// Gives a new record the identity of its table row (start-up).
void InitNicFromRow(TNic& nic, const IfRow& row);

// The interface poller: reads the table once per tick and feeds every network
// record its counters and status.
class TNicEngine {
 public:
  explicit TNicEngine(InterfaceTable& table) : table_(table) {}

  // Reads the table; false when it cannot be read (start-up treats that as empty).
  bool ReadTable(std::vector<IfRow>& rows) { return table_.Read(rows); }

  // One tick. Records are matched to rows by their full interface index wherever
  // the row now stands; a record whose index has left the table is marked
  // vanished (status 1) and fed the reading 0. The dial-up record is not touched.
  // Throws EngineError when anything inside the tick fails.
  void DoNicEngine(const std::vector<std::unique_ptr<TNic>>& v);

  // The rows of the last tick that no record was matched to (interfaces that
  // appeared, or that have no record), as positions in Rows().
  const std::vector<std::size_t>& UnmatchedRows() const { return unmatched_; }
  const std::vector<IfRow>& Rows() const { return rows_; }
  // Whether the last tick read the table (Rows() then holds every link).
  bool ReadOk() const { return readOk_; }
  // Records of the last tick whose interface now bears another name, as
  // (record position, row position) pairs.
  const std::vector<std::pair<std::size_t, std::size_t>>& RenamedRecords() const {
    return renamed_;
  }

 private:
  InterfaceTable& table_;
  std::vector<IfRow> rows_;
  bool readOk_ = false;
  std::vector<std::pair<std::uint32_t, std::size_t>> byIndex_;
  std::vector<char> matched_;
  std::vector<std::size_t> unmatched_;
  std::vector<IfRow> removed_;  // links gone since the last read, with their last counters
  std::vector<std::pair<std::size_t, std::size_t>> renamed_;
};
