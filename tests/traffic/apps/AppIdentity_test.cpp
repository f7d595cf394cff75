/*
 * Checks how a socket's owner is named. AppOfCgroupPath turns a cgroup path into a kind and a
 * name, and AppKey::Id keeps the kinds' ids apart. Cgroup2MountPoint finds the unified tree in
 * mountinfo text, and FindDesktopEntry reads a display name and an icon. The last test joins these
 * through AppDirectory. It maps a socket's cgroup id to the inode of a directory under a given
 * root, names that directory's path, and looks up its desktop entry, using a cgroup tree and a
 * data dir faked in temporary directories.
 */
#include "traffic/apps/AppIdentity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "traffic/apps/AppDirectory.h"

using namespace Qt::Literals::StringLiterals;
using Kind = AppKey::Kind;

namespace {

// Each row gives a path and the key expected from it: launcher prefixes, an escaped dash, services
// with and without an instance part, flatpak, containers, and paths that yield nothing. A
// container name keeps its prefix and the first 12 characters of the id, so
// docker-0123456789abcdef… gives docker-0123456789ab.
TEST(AppOfCgroupPath, Table) {
  struct Case {
    const char* path;
    Kind kind;
    const char* name;
  };
  const Case cases[] = {
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-org.gnome.Terminal-4711.scope",
       Kind::Desktop, "org.gnome.Terminal"},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.test.App-1234.scope",
       Kind::Desktop, "org.test.App"},
      // systemd escapes a '-' of the id
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox\\x2desr-99.scope",
       Kind::Desktop, "firefox-esr"},
      // a service started by the launcher, with and without the random part
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.konsole@a1b2.service",
       Kind::Desktop, "org.kde.konsole"},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Evolution.service",
       Kind::Desktop, "org.gnome.Evolution"},
      // no launcher
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.mozilla.Thunderbird-3.scope",
       Kind::Desktop, "org.mozilla.Thunderbird"},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.mozilla.firefox-777.scope",
       Kind::Flatpak, "org.mozilla.firefox"},
      // the deepest unit wins: a service inside a desktop scope's parent slice
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.a.B-1.scope/sub",
       Kind::Desktop, "org.a.B"},
      {"/system.slice/NetworkManager.service", Kind::Service, "NetworkManager"},
      {"/system.slice/system-getty.slice/getty@tty1.service", Kind::Service, "getty@tty1"},
      {"/system.slice/docker-0123456789abcdef0123456789abcdef.scope", Kind::Container,
       "docker-0123456789ab"},
      {"/machine.slice/libpod-fedcba9876543210.scope/container", Kind::Container,
       "libpod-fedcba987654"},
      // a user's programs outside an application scope: the user
      {"/user.slice/user-1000.slice/session-2.scope", Kind::Unknown, ""},
      {"/user.slice/user-1000.slice/user@1000.service/init.scope", Kind::Unknown, ""},
      {"/", Kind::Unknown, ""},
      {"", Kind::Unknown, ""},
      // odd names
      {"/user.slice/app-.scope", Kind::Unknown, ""},
      {"/user.slice/app-gnome--1.scope", Kind::Unknown, ""},
      {"/odd path/with spaces/app-gnome-org.x.Y-1.scope", Kind::Desktop, "org.x.Y"},
      {"/x/app-a-b-c-d-e.scope", Kind::Unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The trace names the row's path, since all rows share one loop and a failure would otherwise
    // not say which one.
    const AppKey key = AppOfCgroupPath(QString::fromUtf8(c.path));
    EXPECT_EQ(key.kind, c.kind);
    EXPECT_EQ(key.name, QString::fromUtf8(c.name));
  }
}

// Desktop ids stand bare while every other kind takes a prefix, so a service and a user both
// called sshd get different ids; a default-built key is the unknown kind.
TEST(AppKeyId, KindsNeverMeet) {
  EXPECT_EQ((AppKey{Kind::Desktop, u"org.a.B"_s}).Id(), u"org.a.B"_s);
  EXPECT_EQ((AppKey{Kind::Service, u"sshd"_s}).Id(), u"service:sshd"_s);
  EXPECT_EQ((AppKey{Kind::User, u"sshd"_s}).Id(), u"user:sshd"_s);
  EXPECT_EQ((AppKey{Kind::Container, u"docker-1"_s}).Id(), u"container:docker-1"_s);
  EXPECT_EQ(AppKey{}.Id(), u"unknown"_s);
}

// Rows are mountinfo text, where the fourth field is the root within the mounted filesystem, the
// fifth the mount point, and the filesystem type follows the dash. Only a cgroup2 mount whose root
// is / counts, and the \040 escape in a mount point is decoded to a space. Empty, non-cgroup2 and
// unparsable input all give an empty string.
TEST(Cgroup2MountPoint, Table) {
  struct Case {
    const char* mountinfo;
    const char* mountPoint;
  };
  const Case cases[] = {
      {"29 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
       "/sys/fs/cgroup"},
      // hybrid layout: cgroup v1 controllers and the unified tree elsewhere
      {"30 24 0:27 / /sys/fs/cgroup ro - tmpfs tmpfs ro\n"
       "31 30 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
       "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       "/sys/fs/cgroup/unified"},
      {"50 1 0:40 / /mnt/my\\040cgroups rw - cgroup2 none rw\n", "/mnt/my cgroups"},
      // only a subtree bound somewhere: its inodes' paths are not the tree's
      {"60 1 0:41 /user.slice /mnt/part rw - cgroup2 cgroup2 rw\n", ""},
      {"22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", ""},
      {"", ""},
      {"garbage without fields\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cgroup2MountPoint(QString::fromUtf8(c.mountinfo)), QString::fromUtf8(c.mountPoint))
        << c.mountinfo;
  }
}

// The user dir comes first in the list. For org.test.Nameless the user file has no Name, so the
// system file's entry is used, and its icon (none) comes with it rather than the user file's x. An
// id with a path part gives an empty entry instead of reaching the file through ../, and the Name
// under the action section is never taken.
TEST(DesktopEntry, NameAndIconFromTheFirstDataDirWithTheFile) {
  QTemporaryDir user, system;
  QDir().mkpath(user.filePath(u"applications"_s));
  QDir().mkpath(system.filePath(u"applications"_s));
  WriteBytes(system.filePath(u"applications/org.test.App.desktop"_s),
             "[Desktop Entry]\nType=Application\nName=Test App\nName[de]=Test-Anwendung\n"
             "Icon=org.test.App\n[Desktop Action new]\nName=New Window\n");
  WriteBytes(user.filePath(u"applications/org.test.Nameless.desktop"_s),
             "[Desktop Entry]\nIcon=x\n");
  WriteBytes(system.filePath(u"applications/org.test.Nameless.desktop"_s),
             "[Desktop Entry]\nName=Found Later\n");
  const QStringList dirs{user.path(), system.path()};
  struct Case {
    const char* id;
    const char* language;
    const char* name;
    const char* icon;
  };
  for (const Case& c : {Case{"org.test.App", "", "Test App", "org.test.App"},
                        Case{"org.test.App", "de", "Test-Anwendung", "org.test.App"},
                        Case{"org.test.Nameless", "", "Found Later", ""},
                        Case{"org.test.Missing", "", "", ""},
                        Case{"../applications/org.test.App", "", "", ""}}) {
    // A non-empty language picks the localized key when present, so de gives Name[de]; an empty
    // language uses plain Name.
    const DesktopEntry e = FindDesktopEntry(QString::fromUtf8(c.id), dirs, QString::fromUtf8(c.language));
    EXPECT_EQ(e.name, QString::fromUtf8(c.name)) << c.id << c.language;
    EXPECT_EQ(e.icon, QString::fromUtf8(c.icon)) << c.id;
  }
}

// The temporary root stands in for the cgroup2 mount: a directory's inode is the cgroup id a
// socket reading carries, and Resolve maps it back to the relative path, then to a key and a
// desktop entry.
TEST(AppDirectory, CgroupIdIsTheInodeOfItsDirectory) {
  QTemporaryDir root, data;
  const QString scope = u"/user.slice/app.slice/app-gnome-org.test.App-1234.scope"_s;
  const QString service = u"/system.slice/cups.service"_s;
  ASSERT_TRUE(QDir().mkpath(root.path() + scope));
  ASSERT_TRUE(QDir().mkpath(root.path() + service));
  QDir().mkpath(data.filePath(u"applications"_s));
  WriteBytes(data.filePath(u"applications/org.test.App.desktop"_s),
             "[Desktop Entry]\nName=Test App\nIcon=test-icon\n");
  // stat on the directory gives the inode that the real mount would report as the cgroup id.
  const auto inode = [&](const QString& path) {
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(root.path() + path).constData(), &st), 0);
    return static_cast<std::uint64_t>(st.st_ino);
  };
  // The arguments are the tree's root, the data dirs searched for desktop files, and an empty
  // language.
  AppDirectory directory(root.path(), {data.path()}, QString());
  SockReading r;
  r.hasCgroup = true;
  r.uid = 0;
  r.cgroupId = inode(scope);
  AppInfo app = directory.Resolve(r);
  EXPECT_EQ(app.id, u"org.test.App"_s);
  EXPECT_EQ(app.name, u"Test App"_s);
  EXPECT_EQ(app.icon, u"test-icon"_s);

  // A system service has no desktop entry here, so its id is the prefixed service key.
  r.cgroupId = inode(service);
  EXPECT_EQ(directory.Resolve(r).id, u"service:cups"_s);

  // A cgroup made after the first scan is found by a new one.
  const QString later = u"/user.slice/app.slice/app-gnome-org.test.Later-1.scope"_s;
  ASSERT_TRUE(QDir().mkpath(root.path() + later));
  // This inode did not exist at the first scan, so Resolve has to scan the tree again to find it.
  r.cgroupId = inode(later);
  EXPECT_EQ(directory.Resolve(r).id, u"org.test.Later"_s);  // no .desktop file: the id

  // An id not in the tree, no cgroup at all, no cgroup2 mount: the user.
  r.cgroupId = 0xFFFFFFFFFFull;
  EXPECT_EQ(directory.Resolve(r).id, u"user:"_s + UserName(0));
  r.hasCgroup = false;
  EXPECT_EQ(directory.Resolve(r).id, u"user:"_s + UserName(0));
  AppDirectory none(QString(), {}, QString());
  r.hasCgroup = true;
  r.cgroupId = inode(scope);
  EXPECT_EQ(none.Resolve(r).id, u"user:"_s + UserName(0));
}

}  // namespace
