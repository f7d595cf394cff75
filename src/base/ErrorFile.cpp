/*
 * Appends UTF-8 text lines to the error file in the program directory, or to another named file,
 * and builds exception entries from a header and the version fields. The version and database
 * version are set separately and read back under the same mutex that also serializes appends.
 * Exception entries are dropped until SetVersion has been called.
 */
#include "base/ErrorFile.h"

#include <QDir>

#include "base/AtomicFile.h"

using namespace Qt::Literals::StringLiterals;

ErrorFile::ErrorFile(QString programDir, QString errorFileName, const Clock& clock)
    : programDir_(std::move(programDir)), errorFileName_(std::move(errorFileName)), clock_(clock) {}

QString ErrorFile::Path() const { return QDir(programDir_).filePath(errorFileName_); }

bool ErrorFile::AppendLine(const QString& line, const QString& fileName) const {
  return AppendLines(QStringList{line}, fileName);
}

bool ErrorFile::AppendLines(const QStringList& lines, const QString& fileName) const {
  // Lines are encoded outside the lock, so only the write itself is serialized. Each line ends
  // with a bare "\n" on every platform.
  QByteArray data;
  for (const QString& line : lines) {
    data += line.toUtf8();
    data += '\n';
  }
  // Holding the lock across the append keeps concurrent calls through this object from
  // interleaving their blocks.
  std::lock_guard lock(mutex_);
  return AppendToFile(fileName.isEmpty() ? Path() : fileName, data);
}

QStringList ErrorFile::EntryHeader() const {
  // The clock's time goes through TDateTime before formatting. "mm" after "hh" reads as minutes,
  // while the first "mm" is the month.
  return {
      QStringLiteral(" "), QString(64, u'#'),
      FormatDateTime(QStringLiteral("dd.mm.yyyy hh:mm:ss"), DateTimeFromQDateTime(clock_.Now()))};
}

void ErrorFile::WriteExceptionToErrorFile(const QString& message, const QString& className) {
  // Version() and DbVersion() each lock on their own, and AppendLines locks again. The mutex is
  // therefore not held here, since std::mutex is not recursive and nested locking would deadlock.
  const std::optional<ErrorFileVersion> version = Version();
  if (!version) return;  // nothing is written before the version fields exist
  QStringList lines = EntryHeader();
  // The single blank line at the end closes the block.
  lines << u"file_version:"_s + version->fileVersion
        << u"product_version:"_s + version->productVersion << u"file_comment:"_s + version->comments
        << u"db_version:"_s + DbVersion() << u"Fehlermeldung:"_s + message
        << u"E->ClassName():"_s + className << QStringLiteral(" ");
  AppendLines(lines);
}

void ErrorFile::SetVersion(const ErrorFileVersion& version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

std::optional<ErrorFileVersion> ErrorFile::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void ErrorFile::SetDbVersion(const QString& version) {
  std::lock_guard lock(mutex_);
  dbVersion_ = version;
}

QString ErrorFile::DbVersion() const {
  std::lock_guard lock(mutex_);
  return dbVersion_;
}
