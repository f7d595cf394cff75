#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <functional>

// Runs `deliver` (the delivery of one event) and hands any error escaping it to
// `handler` instead of letting it pass through the event loop. Returns what the
// delivery returned, false after an error.
bool DeliverGuarded(QObject* receiver, const std::function<bool()>& deliver,
                    const std::function<void(QObject*, const QString&, const QString&)>& handler);

// The part of an application object that keeps errors escaping an event
// handler from passing through the event loop: they go to the program's fatal
// error handler.
class EventGuard {
 public:
  using Handler = std::function<void(QObject*, const QString&, const QString&)>;
  virtual ~EventGuard() = default;
  void SetFatalErrorHandler(Handler h) { fatal_ = std::move(h); }

 protected:
  const Handler& FatalHandler() const { return fatal_; }

 private:
  Handler fatal_;
};

// The application object of the program without windows.
class TCoreApplication : public QCoreApplication, public EventGuard {
  Q_OBJECT

 public:
  TCoreApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
