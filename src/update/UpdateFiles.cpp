/*
 * Helpers for the update. They parse the URL file into items, derive the patch file name from the
 * patch URL, recognise a SHA-256 in hex, and back up files before installing. The backup copies
 * each file under a stamped name. Files named as databases go through BackupDatabase; all others
 * go through QFile::copy after any older copy is removed.
 */
#include "update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "storage/DatabaseBackup.h"

using namespace Qt::Literals::StringLiterals;

QStringList SplitUrlFile(const QString& text) {
  QStringList items;
  QString item;
  bool quoted = false;
  bool pending = false;  // an item has begun (it may be empty: "" or ",,")
  // Appends only when an item began, so runs of blanks add nothing, while "" or an empty item
  // ended by a comma is kept.
  const auto finish = [&] {
    if (pending) items.append(item);
    item.clear();
    pending = false;
  };
  for (const QChar c : text) {
    if (quoted) {
      if (c == u'"')
        quoted = false;
      else
        item += c;
    } else if (c == u'"') {
      // A quote neither starts nor ends an item. For example, a"b c"d gives the single item "ab
      // cd".
      quoted = true;
      pending = true;
    } else if (c == u',') {
      // A comma ends the item even when it is empty, so "a,,b" gives a, "", b. For "a, b" the
      // blank after the comma finds nothing pending, which gives a and b.
      pending = true;
      finish();
    } else if (c.isSpace()) {
      finish();
    } else {
      item += c;
      pending = true;
    }
  }
  finish();
  return items;
}

QString PatchExtension(const QString& patchUrl) {
  // Only the path counts: a query or fragment is no part of a file name.
  const QString path = QUrl(patchUrl).path();
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0) return QString();
  const QString ext = path.mid(dot + 1);
  if (ext.isEmpty()) return QString();
  for (const QChar c : ext) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
      return QString();
  }
  return u'.' + ext;
}

QString PatchFileName(const QString& patchUrl) {
  return u"quorvel_patch"_s + PatchExtension(patchUrl);
}

bool IsSha256Hex(const QString& text) {
  if (text.size() != 64) return false;
  for (const QChar c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
      return false;
  }
  return true;
}

QString BackupStamp(TDateTime now) { return FormatDateTime(u"dd.mm.yyyy_hhnnss"_s, now); }

bool BackupFiles(const QString& folder, const QString& stamp, const QStringList& files,
                 QString* error, const QStringList& databases) {
  if (!QDir().mkpath(folder)) {
    if (error) *error = u"Cannot create the backup folder "_s + folder;
    return false;
  }
  for (const QString& file : files) {
    const QString target = QDir(folder).filePath(stamp + u'_' + QFileInfo(file).fileName());
    // Matched by exact string, so a database must be passed with the same path in both lists.
    if (databases.contains(file)) {
      if (!BackupDatabase(file, target, error)) return false;
      continue;
    }
    // QFile::copy does not overwrite an existing target, so an older copy is removed first.
    QFile::remove(target);
    QFile source(file);
    if (!source.copy(target)) {
      if (error)
        *error = u"Cannot copy "_s + file + u" to "_s + target + u": "_s + source.errorString();
      return false;
    }
  }
  return true;
}
