#include "traffic/TNic.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// Whole bytes for a stored total: NaN, negative and infinite values become 0.
std::uint64_t WholeBytes(long double value) {
  if (!(value > 0)) return 0;  // also catches NaN
  constexpr long double kMax = 18446744073709551615.0L;
  if (value >= kMax) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::nearbyintl(value));
}

}  // namespace

TNic::TNic(const NicSettings& settings) : settings_(settings) {}

bool TNic::Feed(Channel& ch, std::atomic<double>& rate, std::uint64_t counter) {
  const std::uint64_t last = ch.last.load(std::memory_order_relaxed);
  ch.latest.store(counter, std::memory_order_relaxed);
  const bool first = !ch.hasReading.load(std::memory_order_relaxed);
  ch.last.store(counter, std::memory_order_relaxed);
  ch.hasReading.store(true, std::memory_order_relaxed);

  // The first reading of a record that does not continue an earlier run: with
  // the guard on it only sets the starting point, as the counter holds traffic
  // of a time nobody watched (before the start, an earlier boot or day).
  if (first && settings_.doubleTraffic) {
    rate.store(0, std::memory_order_relaxed);
    return true;
  }

  // A counter that went down was reset (interface re-created, driver reloaded,
  // new dial-up connection): everything it shows is traffic since the reset.
  // 64-bit counters do not wrap in practice.
  const std::uint64_t traffic = counter >= last ? counter - last : counter;

  // Whole seconds of the polling interval; an interval below one second would
  // divide by zero, so it counts as one second.
  const unsigned interval = settings_.interval > 0 ? static_cast<unsigned>(settings_.interval) : 0U;
  const unsigned seconds = interval / 1000U > 0 ? interval / 1000U : 1U;
  double r = static_cast<double>(static_cast<long double>(traffic) / seconds);
  r = std::nearbyint(r);  // default rounding mode: halves go to the even neighbour
  rate.store(r > 0 ? r : 0, std::memory_order_relaxed);

  // The day total grows by the exact counter difference, whatever the interval.
  AddSaturating(ch.total, traffic);
  return true;
}

void TNic::AddSaturating(std::atomic<std::uint64_t>& total, std::uint64_t amount) {
  std::uint64_t now = total.load(std::memory_order_relaxed);
  std::uint64_t sum = 0;
  do {
    if (__builtin_add_overflow(now, amount, &sum)) sum = std::numeric_limits<std::uint64_t>::max();
  } while (!total.compare_exchange_weak(now, sum, std::memory_order_relaxed));
}

void TNic::SetVanished() {
  rateSent_.store(0, std::memory_order_relaxed);
  rateReceived_.store(0, std::memory_order_relaxed);
}

bool TNic::HasReadings() const {
  return sent_.hasReading.load(std::memory_order_relaxed) &&
         received_.hasReading.load(std::memory_order_relaxed);
}

bool TNic::SetNewValue_Sent(std::uint64_t counter) { return Feed(sent_, rateSent_, counter); }

bool TNic::SetNewValue_Received(std::uint64_t counter) {
  return Feed(received_, rateReceived_, counter);
}

void TNic::GetOldValues(long double& sent, long double& received) const {
  sent = static_cast<long double>(sent_.last.load(std::memory_order_relaxed));
  received = static_cast<long double>(received_.last.load(std::memory_order_relaxed));
}

void TNic::SetOldValues(long double sent, long double received) {
  sent_.last.store(WholeBytes(sent), std::memory_order_relaxed);
  received_.last.store(WholeBytes(received), std::memory_order_relaxed);
  sent_.hasReading.store(true, std::memory_order_relaxed);
  received_.hasReading.store(true, std::memory_order_relaxed);
}

long double TNic::GetTotal_Sent() const {
  return static_cast<long double>(sent_.total.load(std::memory_order_relaxed));
}

long double TNic::GetTotal_Received() const {
  return static_cast<long double>(received_.total.load(std::memory_order_relaxed));
}

bool TNic::SetTotal_Sent(long double value) {
  sent_.total.store(WholeBytes(value), std::memory_order_relaxed);
  return true;
}

bool TNic::SetTotal_Received(long double value) {
  received_.total.store(WholeBytes(value), std::memory_order_relaxed);
  return true;
}

int TNic::SetStatus(int code) {
  if (status_.load(std::memory_order_relaxed) != code)
    status_.store(code, std::memory_order_relaxed);
  return code;
}

bool TNic::SetIndex(const QString& value) {
  index_ = value.size() > 4 ? value.mid(4) : value;
  return true;
}
