/*
 * Maps a socket reading to an AppInfo. Resolve looks up the reading's cgroup id in paths_, an
 * inode-to-path table that Rescan rebuilds from scratch on each call. A hit goes to OfPath, which
 * classifies the path with AppOfCgroupPath and reads the .desktop file of a desktop or Flatpak id
 * once, caching the result in desktop_. A reading without a cgroup, an empty root or an id still
 * missing after a scan falls back to OfUser, which caches user names by uid.
 */
#include "traffic/apps/AppDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {
// A tree of more cgroups than this is not walked further (bounded memory).
constexpr qsizetype kMaxCgroups = 100000;
}  // namespace

QString UserName(std::uint32_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // Any lookup error or missing entry gives the uid as decimal text, e.g. "1000".
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

AppDirectory::AppDirectory(QString cgroupRoot, QStringList dataDirs, QString language)
    : root_(std::move(cgroupRoot)), dataDirs_(std::move(dataDirs)), language_(std::move(language)) {
  while (root_.size() > 1 && root_.endsWith(u'/')) root_.chop(1);
}

void AppDirectory::Rescan() {
  paths_.clear();
  if (root_.isEmpty()) return;
  struct stat st{};
  if (::stat(QFile::encodeName(root_).constData(), &st) == 0)
    paths_.insert(static_cast<std::uint64_t>(st.st_ino), QString());
  QDirIterator it(root_, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext() && paths_.size() < kMaxCgroups) {
    const QString path = it.next();
    // Links are skipped and lstat is used, so each inode stored is that of a real directory of the
    // tree.
    if (it.fileInfo().isSymLink()) continue;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
    // With root "/sys/fs/cgroup", the directory "/sys/fs/cgroup/system.slice" is stored as
    // "/system.slice".
    paths_.insert(static_cast<std::uint64_t>(st.st_ino), path.mid(root_.size()));
  }
}

AppInfo AppDirectory::OfUser(std::uint32_t uid) {
  auto it = users_.find(uid);
  if (it == users_.end()) {
    // Past 10000 users the whole cache is dropped, bounding memory; names are then looked up
    // again.
    if (users_.size() > 10000) users_.clear();
    it = users_.insert(uid, UserName(uid));
  }
  const AppKey key{AppKey::Kind::User, *it};
  return {key.Id(), *it, QString()};
}

AppInfo AppDirectory::OfPath(const QString& path, std::uint32_t uid) {
  const AppKey key = AppOfCgroupPath(path);
  switch (key.kind) {
    case AppKey::Kind::Unknown:
    case AppKey::Kind::User:
      return OfUser(uid);
    case AppKey::Kind::Desktop:
    case AppKey::Kind::Flatpak: {
      auto it = desktop_.find(key.name);
      if (it == desktop_.end()) {
        if (desktop_.size() > 10000) desktop_.clear();
        const DesktopEntry entry = FindDesktopEntry(key.name, dataDirs_, language_);
        // A missing name falls back to the id. The result is cached even when no file was found,
        // so a file installed later is read only after the cache is cleared.
        it = desktop_.insert(key.name, {key.Id(), entry.name.isEmpty() ? key.name : entry.name,
                                        entry.icon});
      }
      return *it;
    }
    case AppKey::Kind::Service:
    case AppKey::Kind::Container:
      break;
  }
  return {key.Id(), key.name, QString()};
}

AppInfo AppDirectory::Resolve(const SockReading& reading) {
  if (!reading.hasCgroup || root_.isEmpty()) return OfUser(reading.uid);
  auto it = paths_.constFind(reading.cgroupId);
  if (it == paths_.constEnd()) {
    // A cgroup made since the last scan. Sockets of one unknown id (a cgroup
    // outside the mount's view) must not walk the tree every time: after a
    // scan that did not find it, only every 64th miss scans again.
    if (scansWithoutHit_ % 64 == 0) Rescan();
    it = paths_.constFind(reading.cgroupId);
    if (it == paths_.constEnd()) {
      ++scansWithoutHit_;
      return OfUser(reading.uid);
    }
    scansWithoutHit_ = 0;
  }
  return OfPath(*it, reading.uid);
}
