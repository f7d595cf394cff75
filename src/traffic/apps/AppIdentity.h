#pragma once

#include <QString>
#include <QStringList>

// What a socket's cgroup says about the program that made it.
struct AppKey {
  enum class Kind { Desktop, Flatpak, Service, Container, User, Unknown };
  Kind kind = Kind::Unknown;
  // Desktop and Flatpak: the application id; Service: the unit name without
  // ".service"; Container: the runtime and the first 12 characters of its id;
  // User: the user name (or uid).
  QString name;
  bool operator==(const AppKey&) const = default;

  // The stable id of the application table: desktop ids as they are, the
  // others with a prefix of their kind so that they never meet an app id.
  QString Id() const;
};

// The application of a cgroup path as the cgroup2 tree has it (e.g.
// "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4711.scope"):
// the deepest desktop scope or service, Flatpak scope, container scope or
// system service. Anything else (sessions, slices, the user's manager) gives
// Kind::Unknown, and the caller falls back to the socket's user.
AppKey AppOfCgroupPath(const QString& path);

// Reverses systemd's unit-name escaping ("\x2d" for a '-' in a name).
QString UnescapeUnitName(const QString& name);

// The mount point of the cgroup2 file system in the text of
// /proc/self/mountinfo; empty when there is none.
QString Cgroup2MountPoint(const QString& mountinfo);

// Name and icon of an application from its .desktop file.
struct DesktopEntry {
  QString name, icon;
};

// Looks up "applications/<id>.desktop" in `dataDirs` (first hit wins) and reads
// its Name (the one of `language`, e.g. "de", when present) and Icon. Empty
// when there is no such file or it has no name.
DesktopEntry FindDesktopEntry(const QString& id, const QStringList& dataDirs,
                              const QString& language);

// The XDG data directories of this user, the Flatpak export folders included.
QStringList DesktopDataDirs();
