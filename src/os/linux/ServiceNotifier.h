#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// Tells the service manager how the program is doing: "READY=1" once it
// counts, "WATCHDOG=1" while it polls, "STATUS=..." for `systemctl status`,
// "RELOADING=1" and "STOPPING=1". A program not started by the service
// manager has no one to tell, and every call does nothing.
class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;
  // Sends one message of "KEY=value" lines; false when it could not be sent.
  virtual bool Notify(const QByteArray& state) = 0;
  // The watchdog time the service manager expects a "WATCHDOG=1" within;
  // zero when it watches nothing.
  virtual std::chrono::microseconds WatchdogInterval() const = 0;
};

// The service manager's datagram protocol: each message is one datagram on
// the Unix socket named by NOTIFY_SOCKET, a path or, with a leading '@', an
// abstract name. Without the variable, or with a socket nobody listens on,
// messages go nowhere and the program runs on as it would without it.
class DatagramServiceNotifier final : public ServiceNotifier {
 public:
  // The socket and the watchdog as the environment gives them
  // (NOTIFY_SOCKET, WATCHDOG_USEC with WATCHDOG_PID).
  static DatagramServiceNotifier FromEnvironment();
  DatagramServiceNotifier(QString socketName, std::chrono::microseconds watchdog);
  ~DatagramServiceNotifier() override;
  DatagramServiceNotifier(DatagramServiceNotifier&& other) noexcept;
  DatagramServiceNotifier& operator=(DatagramServiceNotifier&&) = delete;
  DatagramServiceNotifier(const DatagramServiceNotifier&) = delete;
  DatagramServiceNotifier& operator=(const DatagramServiceNotifier&) = delete;

  bool Notify(const QByteArray& state) override;
  std::chrono::microseconds WatchdogInterval() const override { return watchdog_; }
  // Whether a socket name was given at all.
  bool Active() const { return !socketName_.isEmpty(); }

 private:
  QString socketName_;
  std::chrono::microseconds watchdog_;
  int fd_ = -1;
};
