/*
 * Derives an application identity from a cgroup path and reads the data that names it.
 * AppOfCgroupPath walks the path's components from the deepest one. It hands each component to
 * ComponentApp, which recognises app- units (split by DesktopUnit), docker and libpod container
 * scopes, and services. The first component recognised wins. AppKey::Id turns the result into the
 * table key. Cgroup2MountPoint finds the root that cgroup paths are relative to. FindDesktopEntry
 * and DesktopDataDirs supply the display name and icon.
 */
#include "traffic/apps/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

QString AppKey::Id() const {
  switch (kind) {
    case Kind::Desktop:
    case Kind::Flatpak:
      // Desktop and Flatpak share the bare id, so one id gives one key whichever kind found it.
      return name;
    case Kind::Service:
      return u"service:"_s + name;
    case Kind::Container:
      return u"container:"_s + name;
    case Kind::User:
      return u"user:"_s + name;
    case Kind::Unknown:
      break;
  }
  return u"unknown"_s;
}

QString UnescapeUnitName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    // The condition i + 3 < size makes sure both hex digits exist. A code of 0 or digits that do
    // not parse leave the backslash as plain text; e.g. "a\x2db" becomes "a-b".
    if (name[i] == u'\\' && i + 3 < name.size() && name[i + 1] == u'x') {
      bool ok = false;
      const int code = name.mid(i + 2, 2).toInt(&ok, 16);
      if (ok && code > 0) {
        out += QChar(code);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

namespace {

// "app[-<launcher>]-<id>-<random>.scope" or "app[-<launcher>]-<id>[@<random>].service".
// Ids and launchers have no '-' of their own (systemd escapes it).
AppKey DesktopUnit(const QString& unit) {
  const bool scope = unit.endsWith(u".scope"_s);
  // For "app-gnome-org.gnome.Terminal-4711.scope", base is "app-gnome-org.gnome.Terminal-4711".
  // Its parts, after "app" and the random part go, are "gnome" and "org.gnome.Terminal", giving
  // launcher "gnome" and a Desktop id.
  QString base = unit.left(unit.lastIndexOf(u'.'));
  // For a service, the instance after '@' is dropped.
  if (!scope) base = base.section(u'@', 0, 0);
  QStringList parts = base.split(u'-');
  parts.removeFirst();  // "app"
  if (scope) {
    // A scope needs at least an id and the random part.
    if (parts.size() < 2) return {};
    parts.removeLast();  // the random part
  }
  // More than a launcher and an id fits neither pattern, so the result is Unknown.
  if (parts.isEmpty() || parts.size() > 2) return {};
  const QString launcher = parts.size() == 2 ? parts.front() : QString();
  const QString id = UnescapeUnitName(parts.back());
  if (id.isEmpty()) return {};
  return {launcher == u"flatpak"_s ? AppKey::Kind::Flatpak : AppKey::Kind::Desktop, id};
}

AppKey ComponentApp(const QString& c) {
  if (c.startsWith(u"app-"_s) && (c.endsWith(u".scope"_s) || c.endsWith(u".service"_s)))
    return DesktopUnit(c);
  for (const QString& prefix : {u"docker-"_s, u"libpod-"_s}) {
    if (c.startsWith(prefix) && c.endsWith(u".scope"_s)) {
      // The 6 is the length of ".scope". The key keeps the runtime prefix and at most 12
      // characters of the id.
      const QString id = c.mid(prefix.size(), c.size() - prefix.size() - 6);
      if (!id.isEmpty()) return {AppKey::Kind::Container, prefix + id.left(12)};
    }
  }
  if (c.endsWith(u".service"_s)) {
    // chopped(8) strips ".service".
    const QString unit = c.chopped(8);
    // The user's service manager holds the sessions' programs: not a service.
    if (unit.startsWith(u"user@"_s) || unit.startsWith(u"user-runtime-dir@"_s)) return {};
    if (unit.isEmpty()) return {};
    return {AppKey::Kind::Service, UnescapeUnitName(unit)};
  }
  return {};
}

}  // namespace

AppKey AppOfCgroupPath(const QString& path) {
  const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
  // Deepest first, so a scope nested under slices or the user's manager wins; a path with no
  // recognised component gives Unknown.
  for (auto it = components.crbegin(); it != components.crend(); ++it) {
    const AppKey key = ComponentApp(*it);
    if (key.kind != AppKey::Kind::Unknown) return key;
  }
  return {};
}

namespace {

// Mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
QString UnescapeMountField(const QString& field) {
  QString out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    // The condition i + 3 < size requires three octal digits after the backslash. An escape that
    // does not parse is copied as written.
    if (field[i] == u'\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out += QChar(code);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

QString Cgroup2MountPoint(const QString& mountinfo) {
  const QStringList lines = mountinfo.split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    // "<id> <parent> <major:minor> <root> <mount point> <options> [tags] - <type> ..."
    const qsizetype dash = line.indexOf(u" - "_s);
    if (dash < 0) continue;
    const QStringList before = line.left(dash).split(u' ', Qt::SkipEmptyParts);
    const QStringList after = line.mid(dash + 3).split(u' ', Qt::SkipEmptyParts);
    // At least five fields are needed because index 4 is the mount point; optional tags past index
    // 5 are ignored.
    if (before.size() < 5 || after.isEmpty() || after.front() != u"cgroup2"_s) continue;
    if (before[3] != u"/"_s) continue;  // a bind mount of a subtree names no ids' paths
    return UnescapeMountField(before[4]);
  }
  return {};
}

DesktopEntry FindDesktopEntry(const QString& id, const QStringList& dataDirs,
                              const QString& language) {
  // Empty ids, ids with a '/' and ids starting with '.' are refused, so the built name stays
  // directly in each applications directory.
  if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.')) return {};
  for (const QString& dir : dataDirs) {
    QFile file(dir + u"/applications/"_s + id + u".desktop"_s);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    DesktopEntry entry;
    QString localName;
    bool inEntry = false;
    QTextStream in(&file);
    int lines = 0;
    // At most 1999 lines are read per file.
    while (!in.atEnd() && ++lines < 2000) {
      const QString line = in.readLine().trimmed();
      if (line.startsWith(u'[')) {
        // Only keys under [Desktop Entry] count; keys in action or other groups are ignored.
        inEntry = line == u"[Desktop Entry]"_s;
        continue;
      }
      if (!inEntry) continue;
      const qsizetype eq = line.indexOf(u'=');
      // This skips lines without '=' or with an empty key.
      if (eq <= 0) continue;
      const QString key = line.left(eq).trimmed();
      const QString value = line.mid(eq + 1).trimmed();
      if (key == u"Name"_s) entry.name = value;
      else if (key == u"Icon"_s) entry.icon = value;
      else if (!language.isEmpty() && key == u"Name["_s + language + u']') localName = value;
    }
    if (!localName.isEmpty()) entry.name = localName;
    // A file with no name at all does not end the search; the next directory is tried.
    if (!entry.name.isEmpty()) return entry;
  }
  return {};
}

QStringList DesktopDataDirs() {
  QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  dirs << QDir::homePath() + u"/.local/share/flatpak/exports/share"_s
       << u"/var/lib/flatpak/exports/share"_s;
  // Duplicates are removed keeping first occurrences, and the order is the search priority because
  // the first hit wins.
  dirs.removeDuplicates();
  return dirs;
}
