#pragma once

// A fake systemd-logind on a private message bus the test starts itself, so
// that nothing reaches the machine's own system bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Answers the manager's and one session's methods and records the requests.
// A lock it hands out is the write end of a pipe; the read end kept here sees
// its end once every copy of the lock is closed.
class FakeLogind final : public QDBusVirtualObject {
 public:
  ~FakeLogind() override;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  static inline const QString kSession = QStringLiteral("/org/freedesktop/login1/session/_31");
  QString answer = QStringLiteral("yes");  // of CanPowerOff and CanReboot
  bool refuse = false;                     // every request fails
  std::mutex mutex;                        // guards what follows
  std::vector<QString> calls;              // "path member first-argument"
  QVariantList inhibitArguments;           // of the last Inhibit
  std::vector<int> lockEnds;               // read ends of the locks handed out
};

// A dbus-daemon of the test's own with the fake registered as logind on it;
// the fake answers on a thread of its own, so a caller may block on it.
class PrivateLogind {
 public:
  PrivateLogind() = default;
  ~PrivateLogind();
  PrivateLogind(const PrivateLogind&) = delete;
  PrivateLogind& operator=(const PrivateLogind&) = delete;

  static bool DaemonInstalled();
  // Starts the bus and registers the fake; the reason when that failed.
  QString Start();
  // A connection of the program's side to the bus (closed with the bus).
  QDBusConnection Client();

  FakeLogind& Fake() { return fake_; }
  std::vector<QString> Calls();
  // The read end of the n-th lock handed out, -1 while there is none.
  int LockEnd(std::size_t n);
  // Emits logind's PrepareForShutdown or PrepareForSleep.
  bool Announce(const QString& signal, bool start);

 private:
  QProcess bus_;
  QString address_;
  std::unique_ptr<QDBusConnection> server_;
  bool client_ = false;
  QThread thread_;
  FakeLogind fake_;
};

// Whether some copy of the lock whose read end this is is still open.
bool LockOpen(int readEnd);

// Runs the event loop until `done` holds; bounded, so a fault fails the test.
bool SpinUntil(const std::function<bool()>& done);
