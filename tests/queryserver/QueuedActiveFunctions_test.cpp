/*
 * Tests QueuedActiveFunctions: DoReport and DoUpdate, called from another thread, only queue their
 * callbacks onto the context object's thread. They run once that thread processes events.
 */
#include "queryserver/QueuedActiveFunctions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

TEST(QueuedActiveFunctions, StartsRunOnTheContextThreadWithoutTheCallerWaiting) {
  QObject context;
  std::thread::id reportThread, updateThread;
  int reports = 0;
  QueuedActiveFunctions functions(context, {[&] { updateThread = std::this_thread::get_id(); },
                                            [&] {
                                              ++reports;
                                              reportThread = std::this_thread::get_id();
                                            }});
  std::thread caller([&] {
    functions.DoReport();
    functions.DoUpdate();
    // Nothing has run yet: the context's thread is busy with this test.
    EXPECT_EQ(reports, 0);
  });
  caller.join();
  // The queued calls run here, on the thread that owns `context`.
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(reportThread, std::this_thread::get_id());
  EXPECT_EQ(updateThread, std::this_thread::get_id());
}
