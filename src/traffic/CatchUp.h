#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// What the counter ledger remembers of one link: the boot and identity it was
// read under, and the counter readings of that last reading.
struct LinkMemory {
  QString bootId;
  std::uint32_t ifIndex = 0;
  QString name;  // empty when the ledger predates names
  QString mac;
  bool hasReadings = false;
  std::uint64_t lastReceived = 0, lastSent = 0;
  QDateTime readAt;  // invalid when the ledger predates reading times
};

// A link as the first reading of this run finds it.
struct LinkReading {
  std::uint32_t ifIndex = 0;
  QString name;
  QString mac;
  std::uint64_t received = 0, sent = 0;
};

// Everything the first reading of a link is judged by.
struct CatchUpInput {
  QString bootId;                    // the running boot; empty when it cannot be read
  bool ledgerExists = false;         // an earlier run left counter state in the database
  QString ledgerBootId;              // the boot that state was written in
  std::optional<LinkMemory> memory;  // this link's row of the ledger
  LinkReading reading;
  bool guard = true;
  QDateTime now;
  std::optional<double> secondsSinceBoot;  // unknown when /proc/uptime cannot be read
  double maxBytesPerSecond = 0;  // the link's speed; 0 when neither user nor kernel knows it
};

enum class CatchUpKind {
  Baseline,          // the reading only sets the starting point
  SinceLastReading,  // the difference to the remembered reading
  WholeReading,      // the whole counter: it started after the last reading
};

// How much of the first reading is traffic of this run's first day.
struct CatchUp {
  CatchUpKind kind = CatchUpKind::Baseline;
  std::uint64_t received = 0, sent = 0;
  bool capped = false;           // the guard cut at least one direction down
  std::uint64_t boundBytes = 0;  // the guard's bound when capped
};

// Links of unknown speed are assumed to carry at most 10 Gbit/s.
inline constexpr double kUnknownLinkBytesPerSecond = 10e9 / 8;

// Decides what the first reading of a link counts, given what the ledger
// remembers. The same boot and the same link continue from the remembered
// readings; a link made while the program was stopped (a new index in the same
// boot) and any link after another boot count their whole counter; nothing
// known (no ledger, an unknown boot, another machine's ledger) is a baseline
// with the guard on. With the guard on an amount above what the link could
// carry since the last reading is capped at that bound.
CatchUp DecideCatchUp(const CatchUpInput& in);
