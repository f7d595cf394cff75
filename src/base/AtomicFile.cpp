/*
 * Writes and appends files with POSIX calls, so that each step (open, write, fsync, close, rename)
 * is checked and reported with its errno text. WriteFileAtomically writes a temporary file beside
 * the target and renames it over the target. AppendToFile opens the file in append mode. Both use
 * WriteAll, which repeats write until every byte is out.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

QString ErrnoText(const char* what, const QString& path) {
  return QString::fromLatin1(what) + u' ' + path + u": " +
         QString::fromLocal8Bit(std::strerror(errno));
}

// A write may store fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is retried, and a write of zero bytes is turned into ENOSPC so the error text
// names a full disk.
bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error) {
  const QByteArray target = QFile::encodeName(path);
  // The process id in the temporary name keeps two processes that write the same file from sharing
  // one temporary file.
  const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid());
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, ErrnoText("Cannot create", QFile::decodeName(temp)));
    return false;
  }
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    SetError(error, ErrnoText("Cannot write", QFile::decodeName(temp)));
    ::close(fd);
    ::unlink(temp.constData());
    return false;
  }
  // close can report a failed write, so it is checked before the rename. On any failure the
  // temporary file is removed and the target keeps its old content.
  if (::close(fd) != 0 || ::rename(temp.constData(), target.constData()) != 0) {
    SetError(error, ErrnoText("Cannot replace", path));
    ::unlink(temp.constData());
    return false;
  }
  // Make the rename itself durable.
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  // A directory that cannot be opened or synced is not reported as an error: the new content is
  // already in place.
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool AppendToFile(const QString& path, const QByteArray& data, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, ErrnoText("Cannot open", path));
    return false;
  }
  const bool ok = WriteAll(fd, data);
  if (!ok) SetError(error, ErrnoText("Cannot write", path));
  // A close error is reported only when the write succeeded, so the write's own error text is not
  // overwritten.
  if (::close(fd) != 0 && ok) {
    SetError(error, ErrnoText("Cannot close", path));
    return false;
  }
  return ok;
}
