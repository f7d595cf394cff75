#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <optional>

// Holds a systemd-logind delay inhibitor for shutdown and sleep, so that what
// has been counted is stored before the machine goes down or to sleep. When
// logind announces a shutdown or sleep, the matching signal is emitted (its
// receivers store, directly connected) and the lock is released afterwards;
// after a resume the lock is taken again. Without logind on the bus (a
// container, no system bus) nothing happens and nothing is reported.
class LogindInhibitor : public QObject {
  Q_OBJECT

 public:
  // The bus logind answers on; without one the system bus.
  explicit LogindInhibitor(std::optional<QDBusConnection> bus = std::nullopt,
                           QObject* parent = nullptr);
  ~LogindInhibitor() override;

  // Listens to logind and asks for the lock; the answer arrives later.
  void Start();
  // The lock is held now.
  bool Holding() const { return lock_.isValid(); }
  // Lets the shutdown or sleep go on.
  void Release();

 Q_SIGNALS:
  void prepareForShutdown();
  void prepareForSleep();
  void resumed();

 private Q_SLOTS:
  void OnPrepareForShutdown(bool start);
  void OnPrepareForSleep(bool start);

 private:
  void Take();
  QDBusConnection Bus() const;

  std::optional<QDBusConnection> bus_;
  QDBusUnixFileDescriptor lock_;
  bool asking_ = false;
  bool goingDown_ = false;  // a shutdown is under way: no new lock
};
