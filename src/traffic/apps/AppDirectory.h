#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "traffic/apps/AppCollector.h"
#include "traffic/apps/AppIdentity.h"

// Names the application of a socket: its cgroup id is the inode number of a
// directory under the cgroup2 mount, whose path says the application
// (AppOfCgroupPath); the .desktop file of a desktop id gives name and icon;
// without a cgroup (no cgroup2 mount, an old kernel) or without an
// application in its path, the socket's user is the application.
class AppDirectory {
 public:
  // `cgroupRoot` empty: no cgroup2 mount, applications by user only.
  AppDirectory(QString cgroupRoot, QStringList dataDirs, QString language);

  AppInfo Resolve(const SockReading& reading);
  // The application of a cgroup path below the root ("" for the root).
  AppInfo OfPath(const QString& path, std::uint32_t uid);
  AppInfo OfUser(std::uint32_t uid);

  const QString& CgroupRoot() const { return root_; }
  // Paths of the directories under the root, by inode, as the last scan found them.
  std::size_t KnownCgroups() const { return paths_.size(); }

 private:
  void Rescan();

  QString root_;
  QStringList dataDirs_;
  QString language_;
  QHash<std::uint64_t, QString> paths_;  // cgroup id -> path below the root
  QHash<QString, AppInfo> desktop_;      // app id -> its info, looked up once
  QHash<std::uint32_t, QString> users_;
  std::uint64_t scansWithoutHit_ = 0;
};

// The user name of a uid, or the number as text.
QString UserName(std::uint32_t uid);
