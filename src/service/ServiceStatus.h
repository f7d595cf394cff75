#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "traffic/TNic.h"

class ServiceNotifier;
class TextSource;

// What the service manager hears of the program: "READY=1" with the first
// poll, "WATCHDOG=1" from every poll, and a "STATUS=" line naming the counted
// links whenever that list changes. The poll is the watchdog's heartbeat; only
// when the poll interval is longer than half the watchdog time does a timer of
// its own keep the watchdog fed in between.
class ServiceStatus : public QObject {
 public:
  ServiceStatus(ServiceNotifier& notifier, const NicVector& records, const TextSource* texts,
                QObject* parent = nullptr);
  ~ServiceStatus() override;

  // After each poll; `pollIntervalMs` is the poll's current interval.
  void Polled(int pollIntervalMs);
  // The counted links may have changed (new records, another language).
  void RecordsChanged();
  // Around a reload of the options.
  void Reloading();
  void Reloaded();
  // The close procedure begins.
  void Stopping();

  bool Ready() const { return ready_; }
  const QTimer& WatchdogTimer() const { return watchdogTimer_; }
  // The "STATUS=" text for the records as they are now.
  QString StatusText() const;

 private:
  // The "STATUS=" assignment for the records as they are now, remembered.
  QByteArray StatusLine();
  void FollowPollInterval(int pollIntervalMs);

  ServiceNotifier& notifier_;
  const NicVector& records_;
  const TextSource* texts_;
  bool ready_ = false;
  bool stopping_ = false;
  QString lastStatus_;
  // Fed only while the poll is too slow for the watchdog.
  QTimer watchdogTimer_;
};
