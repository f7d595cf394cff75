// Entry point of Quorvel.
#include <unistd.h>

#include <climits>
#include <string>

#include "app/QuorvelProgram.h"
#include "service/ConsoleFrontEnd.h"
#include "service/CoreProgram.h"
#include "service/RunMode.h"

namespace {

// The program without windows is also built as an executable of its own,
// beside this one, that loads no GUI library at all: much less memory for a
// run that shows nothing. Returns only when it cannot be started.
void ExecProgramWithoutWindows(char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + "quorvel-core";
  if (::access(path.c_str(), X_OK) == 0) ::execv(path.c_str(), argv);
}

int RunWithWindows(int argc, char** argv) {
  TApplication app(argc, argv);
  TApplication::setApplicationName(QStringLiteral("quorvel"));
  // No display name: Qt would append it to every window title, which already
  // names the program and its version.
  TApplication::setQuitOnLastWindowClosed(false);
  // Destroyed before the application object, so timers and windows go first;
  // the program before its desktop, which it asks to drop the windows.
  QuorvelProgram desktop(WindowsSeenOn(TApplication::platformName()));
  const QStringList arguments = TApplication::arguments().mid(1);
  ProgramPlatform platform = SystemPlatform(DoubledTrafficGuardAsked(arguments));
  platform.httpListen = HttpListenArgument(arguments);
  CoreProgram program(app, app, desktop, std::move(platform));
  int exitCode = 0;
  if (!program.Start(exitCode)) return exitCode;
  return TApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (ChooseRunMode(argc, argv) == RunMode::NoWindows) {
    ExecProgramWithoutWindows(argv);
    return RunWithoutWindows(argc, argv);  // the same, in this process
  }
  return RunWithWindows(argc, argv);
}
