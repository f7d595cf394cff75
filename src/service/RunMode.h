#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Whether the program shows windows or runs its job without any.
enum class RunMode { Windows, NoWindows };

// The mode for the command line `arguments` (without the program name) and
// the environment: "--no-gui" and "--service" ask for no windows; an explicitly chosen Qt
// platform (QT_QPA_PLATFORM) gets windows on it; otherwise windows only when a
// display can be reached: a Wayland socket in the runtime directory, or the
// socket of a local X display (a remote one, "host:0", is taken as reachable).
// `env` reads a variable ("" when unset), `exists` tells whether a path exists.
RunMode ChooseRunMode(const QStringList& arguments, const std::function<QString(const char*)>& env,
                      const std::function<bool(const QString&)>& exists);

// The same for this process.
RunMode ChooseRunMode(int argc, char** argv);

// Whether windows on the Qt platform `platformName` can be seen: not on the
// offscreen and minimal platforms (tests, or a run asked for it), where no
// dialog may wait for an answer and messages go to standard error.
bool WindowsSeenOn(const QString& platformName);

// "-n" among the command line `arguments` (without the program name): the
// guard against doubled traffic is on for this run.
bool DoubledTrafficGuardAsked(const QStringList& arguments);

// "--service" among the command line `arguments`: run as the system service,
// with the state directory and the system's options file (never windows).
bool ServiceModeAsked(const QStringList& arguments);
// Whether the program's standard error (`fd`) goes to the journal, so that
// each line should carry its syslog priority: JOURNAL_STREAM names the device
// and inode ("dev:inode") of the stream the service manager connected, and
// they are this descriptor's; or the program runs as a service (NOTIFY_SOCKET
// set), whose standard error the manager collects.
bool StderrGoesToJournal(const std::function<QString(const char*)>& env, int fd);
// The value of "--http=ADDR:PORT" among the command line `arguments` (without
// the program name): where the HTTP listener listens for this run, whatever
// the options say. Empty when not given.
QString HttpListenArgument(const QStringList& arguments);
