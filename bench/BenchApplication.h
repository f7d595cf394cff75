#pragma once

#include <QApplication>
#include <QCoreApplication>

// The application object the benchmarks need, made once for the whole run.

// Event loops (transfers, the query server) need a core application.
inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "quorvel_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// Widgets need a widget application (offscreen unless a platform is chosen).
// False when a core application came first.
inline bool EnsureWidgetApplication() {
  if (QCoreApplication::instance())
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "quorvel_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return true;
}
