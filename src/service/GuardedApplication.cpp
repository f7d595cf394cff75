/*
 * Every event delivery of the application without windows goes through DeliverGuarded, so an
 * exception thrown by a receiver reaches the fatal error handler set on EventGuard instead of
 * unwinding through the event loop.
 */
#include "service/GuardedApplication.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

bool DeliverGuarded(QObject* receiver, const std::function<bool()>& deliver,
                    const std::function<void(QObject*, const QString&, const QString&)>& handler) {
  try {
    return deliver();
  } catch (const std::exception& e) {
    // With no handler set, the error is dropped and false is returned.
    if (handler) handler(receiver, QString::fromLocal8Bit(e.what()), u"std::exception"_s);
  } catch (...) {
    if (handler) handler(receiver, u"Unknown error"_s, u"unknown"_s);
  }
  return false;
}

TCoreApplication::TCoreApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

bool TCoreApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded(
      receiver, [&] { return QCoreApplication::notify(receiver, event); }, FatalHandler());
}
