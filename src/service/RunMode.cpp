/*
 * Decides from the arguments and the environment whether the program shows windows, and reads the
 * other command-line switches and whether standard error reaches the journal. The environment and
 * file-existence lookups are passed in as functions, so the same checks can run on scripted data.
 * The argc/argv overload plugs in qEnvironmentVariable and QFileInfo::exists. Every switch is
 * matched without regard to case.
 */
#include "service/RunMode.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

bool X11Reachable(const QString& display, const std::function<bool(const QString&)>& exists) {
  // ":1", ":1.0", "unix:1": a local server listens on its socket.
  static const QRegularExpression local(u"^(?:unix)?:(\\d+)(?:\\.\\d+)?$"_s);
  const QRegularExpressionMatch m = local.match(display);
  // A display that does not match the local pattern, such as "host:0", counts as reachable
  // whenever it is non-empty. An unset DISPLAY gives false.
  if (!m.hasMatch()) return !display.isEmpty();
  // For ":1.0", capture 1 is "1", so the socket checked is /tmp/.X11-unix/X1.
  return exists(u"/tmp/.X11-unix/X"_s + m.captured(1));
}

bool WaylandReachable(const QString& display, const QString& runtimeDir,
                      const std::function<bool(const QString&)>& exists) {
  if (display.isEmpty()) return false;
  if (QDir::isAbsolutePath(display)) return exists(display);
  // A relative name such as "wayland-0" is looked up under XDG_RUNTIME_DIR. Without that directory
  // it is never found.
  return !runtimeDir.isEmpty() && exists(QDir(runtimeDir).filePath(display));
}

}  // namespace

RunMode ChooseRunMode(const QStringList& arguments, const std::function<QString(const char*)>& env,
                      const std::function<bool(const QString&)>& exists) {
  // The order matters. The no-window switches beat any display, an explicit Qt platform beats
  // probing, and Wayland is tried before X11.
  if (arguments.contains(u"--no-gui"_s, Qt::CaseInsensitive) || ServiceModeAsked(arguments))
    return RunMode::NoWindows;
  if (!env("QT_QPA_PLATFORM").isEmpty()) return RunMode::Windows;
  if (WaylandReachable(env("WAYLAND_DISPLAY"), env("XDG_RUNTIME_DIR"), exists))
    return RunMode::Windows;
  return X11Reachable(env("DISPLAY"), exists) ? RunMode::Windows : RunMode::NoWindows;
}

RunMode ChooseRunMode(int argc, char** argv) {
  QStringList arguments;
  // The loop starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return ChooseRunMode(
      arguments, [](const char* name) { return qEnvironmentVariable(name); },
      [](const QString& path) { return QFileInfo::exists(path); });
}

bool WindowsSeenOn(const QString& platformName) {
  return platformName != u"offscreen"_s && platformName != u"minimal"_s;
}

bool DoubledTrafficGuardAsked(const QStringList& arguments) {
  for (const QString& argument : arguments)
    if (argument.toLower() == u"-n"_s) return true;
  return false;
}

bool ServiceModeAsked(const QStringList& arguments) {
  return arguments.contains(u"--service"_s, Qt::CaseInsensitive);
}

bool StderrGoesToJournal(const std::function<QString(const char*)>& env, int fd) {
  if (!env("NOTIFY_SOCKET").isEmpty()) return true;
  const QStringList stream = env("JOURNAL_STREAM").split(u':');
  // The variable must be exactly "dev:inode". An unset variable splits into one empty element, so
  // the result is false.
  if (stream.size() != 2) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bool devOk = false, inodeOk = false;
  const qulonglong dev = stream[0].toULongLong(&devOk);
  const qulonglong inode = stream[1].toULongLong(&inodeOk);
  // Both numbers must parse and equal the device and inode that fstat reports for fd. A
  // JOURNAL_STREAM that names another stream gives false.
  return devOk && inodeOk && dev == static_cast<qulonglong>(st.st_dev) &&
         inode == static_cast<qulonglong>(st.st_ino);
}

QString HttpListenArgument(const QStringList& arguments) {
  static const QString prefix = u"--http="_s;
  QString value;
  for (const QString& argument : arguments)
    if (argument.startsWith(prefix, Qt::CaseInsensitive)) value = argument.mid(prefix.size());
  return value;
}
