#pragma once

#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

// Runs `f` on the thread `worker` lives on and waits for it; its result, if
// any. The caller's thread must not be that thread.
template <typename F>
auto OnThread(QObject* worker, F&& f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(
        worker, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}
