#include "traffic/CatchUp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

CatchUpKind Classify(const CatchUpInput& in) {
  // Without the guard every first reading counts, as it always has; the guard
  // is what keeps a reading of unknown origin a baseline.
  const CatchUpKind unknown = in.guard ? CatchUpKind::Baseline : CatchUpKind::WholeReading;
  if (in.bootId.isEmpty() || !in.ledgerExists) return unknown;

  const LinkMemory* m = in.memory ? &*in.memory : nullptr;
  if (m == nullptr || !m->hasReadings || m->bootId.isEmpty()) {
    // Never read before: after another boot its counter started after the
    // last run, in the same boot nothing tells when its traffic flowed.
    const bool otherBoot = !in.ledgerBootId.isEmpty() && in.ledgerBootId != in.bootId;
    return otherBoot ? CatchUpKind::WholeReading : unknown;
  }

  const bool sameBoot = m->bootId == in.bootId;
  const bool sameMac = m->mac == in.reading.mac;
  if (!sameBoot) {
    // Another boot: every counter started at boot. Another adapter (or a
    // ledger brought from another machine) tells nothing about this one.
    return sameMac ? CatchUpKind::WholeReading : unknown;
  }
  // Within a boot an index belongs to one link for good: the same index is the
  // same link (renamed or given another address perhaps), a new one a link
  // made after the last reading.
  if (m->ifIndex == in.reading.ifIndex) return CatchUpKind::SinceLastReading;
  if (sameMac || (!m->name.isEmpty() && m->name == in.reading.name))
    return CatchUpKind::WholeReading;
  return unknown;
}

// Seconds the link can have carried traffic in since the remembered reading;
// empty when nothing bounds it.
std::optional<double> ElapsedSeconds(const CatchUpInput& in, CatchUpKind kind) {
  std::optional<double> elapsed;
  if (in.memory && in.memory->readAt.isValid() && in.now.isValid() && in.memory->readAt < in.now) {
    elapsed = static_cast<double>(in.memory->readAt.msecsTo(in.now)) / 1000.0;
  }
  // A clock that stood still or was set back while the program was stopped
  // tells nothing about the time that passed: only the uptime bounds it then.
  if (in.secondsSinceBoot && *in.secondsSinceBoot >= 0) {
    // No counter holds more than what flowed since boot; after another boot
    // that is all the time there is.
    if (!elapsed || kind == CatchUpKind::WholeReading || *in.secondsSinceBoot < *elapsed)
      elapsed = *in.secondsSinceBoot;
  }
  return elapsed;
}

std::uint64_t Amount(std::uint64_t now, std::uint64_t last, CatchUpKind kind) {
  if (kind == CatchUpKind::WholeReading) return now;
  // A counter that went down was reset: all it holds came after the reset.
  return now >= last ? now - last : now;
}

}  // namespace

CatchUp DecideCatchUp(const CatchUpInput& in) {
  CatchUp out;
  out.kind = Classify(in);
  if (out.kind == CatchUpKind::Baseline) return out;

  const std::uint64_t lastReceived = in.memory ? in.memory->lastReceived : 0;
  const std::uint64_t lastSent = in.memory ? in.memory->lastSent : 0;
  out.received = Amount(in.reading.received, lastReceived, out.kind);
  out.sent = Amount(in.reading.sent, lastSent, out.kind);
  if (!in.guard) return out;

  const std::optional<double> elapsed = ElapsedSeconds(in, out.kind);
  if (!elapsed) return out;
  const double speed = in.maxBytesPerSecond > 0 ? in.maxBytesPerSecond : kUnknownLinkBytesPerSecond;
  const double bound = std::ceil(*elapsed * speed);
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t limit =
      bound >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bound);
  if (out.received > limit || out.sent > limit) {
    out.capped = true;
    out.boundBytes = limit;
    out.received = std::min(out.received, limit);
    out.sent = std::min(out.sent, limit);
  }
  return out;
}
