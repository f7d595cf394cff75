#pragma once

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns process signals (by default the termination requests SIGTERM, SIGINT
// and SIGHUP) into a Qt signal delivered by the event loop. The handler only
// writes the signal number into a socket pair, which is all a signal handler
// may safely do; the event loop reads it and emits signalReceived.
//
// One watcher can be active in a process at a time; a second one installs
// nothing and IsWatching() is false for it. Destroying the active watcher puts
// back the handlers that were in place before it.
class SignalWatcher final : public QObject {
  Q_OBJECT

 public:
  explicit SignalWatcher(QObject* parent = nullptr);
  SignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
  ~SignalWatcher() override;

  // False when the handlers could not be installed (another watcher is active,
  // or no socket pair could be made).
  bool IsWatching() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void signalReceived(int signalNumber);

 private:
  void ReadPending();

  struct Previous;
  std::vector<Previous> previous_;
  QSocketNotifier* notifier_ = nullptr;
};
