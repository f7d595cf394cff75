#pragma once

#include <QObject>
#include <functional>

#include "queryserver/QuerySource.h"

// Hands "DoUpdate" and "DoReport" to the thread of `context` (the user-interface
// thread) without waiting: the update check and the report are started and
// recorded there. An unset function starts nothing. The context outlives this.
class QueuedActiveFunctions : public ActiveFunctions {
 public:
  struct Starts {
    std::function<void()> update;  // an update check, as the menu command starts it
    std::function<void()> report;  // StartReport: nothing while a report runs
  };
  QueuedActiveFunctions(QObject& context, Starts starts)
      : context_(&context), starts_(std::move(starts)) {}

  void DoUpdate() override { Post(starts_.update); }
  void DoReport() override { Post(starts_.report); }

 private:
  void Post(const std::function<void()>& start) {
    if (start) QMetaObject::invokeMethod(context_, start, Qt::QueuedConnection);
  }

  QObject* context_;
  Starts starts_;
};
