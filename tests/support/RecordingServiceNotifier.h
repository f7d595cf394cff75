/*
 * Stands in for the service notifier: each state message is appended to a list the test owns, and
 * every Notify reports success.
 */
#pragma once

#include <QByteArrayList>
#include <chrono>

#include "os/linux/ServiceNotifier.h"

// Keeps every message the program sent to the service manager.
class RecordingServiceNotifier final : public ServiceNotifier {
 public:
  // The list is held by raw pointer and written on every Notify, so it must outlive the notifier;
  // the watchdog interval defaults to zero.
  explicit RecordingServiceNotifier(
      QByteArrayList* sent, std::chrono::microseconds watchdog = std::chrono::microseconds(0))
      : sent_(sent), watchdog_(watchdog) {}
  bool Notify(const QByteArray& state) override {
    sent_->append(state);
    return true;
  }
  std::chrono::microseconds WatchdogInterval() const override { return watchdog_; }

 private:
  QByteArrayList* sent_;
  std::chrono::microseconds watchdog_;
};
