/*
 * Reads and writes whole files through QFile for tests.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& data) {
  QFile f(path);
  // Only true when the open, a write of every byte and the flush all succeed; a short write counts
  // as failure.
  const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       f.write(data) == data.size() && f.flush();
  if (!written) ADD_FAILURE() << "cannot write " << path.toStdString();
  return written;
}
