// Entry point of Quorvel.
#include <cstdlib>

#include "app/QuorvelProgram.h"

int main(int argc, char** argv) {
  // Without a display the program still does its whole job, on the offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  TApplication::setApplicationName(QStringLiteral("quorvel"));
  // No display name: Qt would append it to every window title, which already
  // names the program and its version.
  TApplication::setQuitOnLastWindowClosed(false);
  // Destroyed before the application object, so timers and windows go first.
  QuorvelProgram program(app);
  int exitCode = 0;
  if (!program.Start(exitCode)) return exitCode;
  return TApplication::exec();
}
