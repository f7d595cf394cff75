#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests of the core get an application object without widgets, so that
// anything in the core that reached for a widget would fail to link or run.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
