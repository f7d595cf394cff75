#include "storage/TableMaintenance.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "base/AtomicFile.h"
#include "base/ErrorReporter.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"

using namespace Qt::StringLiterals;
using jet::QuoteIdentifier;
using jet::SqlValue;

namespace {

// Days written per transaction: short enough that a poll or a query waits
// only a moment for the connection, long enough that the disk is not synced
// for every day.
constexpr std::size_t kBatch = 1024;
void SyncFolder(const QString& path) {
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool TableMaintenance::IsAcceptableName(const QString& name) {
  if (name.isEmpty() || name.size() > 64) return false;
  for (const QChar c : name) {
    if (!(c.isLetterOrNumber() || c == u'_')) return false;
  }
  return true;
}

bool TableMaintenance::IsInternalTable(const QString& name) {
  return name.startsWith(u"quorvel_"_s, Qt::CaseInsensitive) ||
         name.startsWith(u"sqlite_"_s, Qt::CaseInsensitive);
}

bool TableMaintenance::Fail(const QString& message) {
  error_ = message;
  return false;
}

bool TableMaintenance::CheckName(const QString& name) {
  if (!IsAcceptableName(name)) {
    return Fail(u"'%1' is no table name (letters, digits and _ only)"_s.arg(name.left(80)));
  }
  if (IsInternalTable(name)) return Fail(u"Table %1 belongs to the program"_s.arg(name));
  if (name.compare(u"db"_s, Qt::CaseInsensitive) == 0) {
    return Fail(u"Table db holds the database version"_s);
  }
  return true;
}

bool TableMaintenance::TableExists(const QString& name) {
  for (const QString& t : conn_.ListTables()) {
    if (t.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool TableMaintenance::IsTrafficTable(const QString& name) {
  return DayTable::HasDayColumns(conn_, name);
}

void TableMaintenance::Report(int position, int maximum) const {
  // Inside a move the lock is held throughout: the caller must not let the
  // program's own saves run in between, so progress is told only at the end.
  if (progress_ && !atomic_) progress_(position, maximum);
}

bool TableMaintenance::Table_Drop(const QString& table) {
  error_.clear();
  if (!CheckName(table)) return false;
  try {
    if (!TableExists(table)) return Fail(u"There is no table %1"_s.arg(table));
    Connection::Transaction transaction(conn_);
    DoSQL(conn_, u"DROP TABLE "_s + QuoteIdentifier(table));
    if (liveTables_.contains(table, Qt::CaseInsensitive)) {
      if (!CreateTrafficTable(conn_, QuoteIdentifier(table))) {
        return Fail(u"Table %1 could not be made anew"_s.arg(table));
      }
      EnsureDayIndex(conn_, table);
    }
    transaction.Commit();
    return true;
  } catch (const DbError& e) {
    return Fail(e.message());
  }
}

bool TableMaintenance::AddDays(const QString& destination, const std::vector<DayAmount>& input) {
  if (!TableExists(destination)) {
    const QString table = QuoteIdentifier(destination);
    if (!CreateTrafficTable(conn_, table)) {
      return Fail(u"Table %1 could not be created"_s.arg(destination));
    }
  }
  EnsureDayIndex(conn_, destination);

  // In day order, one entry per day, so that a batch covers a range of days
  // no other batch touches.
  std::vector<DayAmount> days = input;
  for (DayAmount& d : days) d.day = std::floor(d.day);
  std::stable_sort(days.begin(), days.end(),
                   [](const DayAmount& x, const DayAmount& y) { return x.day < y.day; });
  std::vector<DayAmount> merged;
  for (const DayAmount& d : days) {
    if (!merged.empty() && merged.back().day == d.day) {
      merged.back().received += d.received;
      merged.back().sent += d.sent;
    } else {
      merged.push_back(d);
    }
  }

  const int total = int(merged.size());
  const std::span<const DayAmount> all(merged);
  Report(0, total);
  for (std::size_t next = 0; next < merged.size();) {
    const std::size_t end = std::min(merged.size(), next + kBatch);
    try {
      WriteDays(destination, all.subspan(next, end - next));
    } catch (const DbError&) {
      // Day by day, so that the days before a failing one stay written.
      for (std::size_t k = next; k < end; ++k) {
        try {
          WriteDays(destination, all.subspan(k, 1));
        } catch (const DbError& e) {
          Report(int(k), total);
          return Fail(e.message());
        }
      }
    }
    next = end;
    Report(int(next), total);
  }
  return true;
}

// Adds a range of days in one transaction: the destination's rows of those
// days are read, summed with the new amounts, and replaced by one row per day.
// Each batch reads and writes under the connection's lock, so a save of the
// program between two batches is added to, never lost. DbError (and nothing
// changed) on any failure.
void TableMaintenance::WriteDays(const QString& destination, std::span<const DayAmount> days) {
  Connection::Transaction batch(conn_);
  DayTable(conn_, destination, DayTable::Name::Quoted).AddDays(days);
  batch.Commit();
}

bool TableMaintenance::Table_Merge(const QString& source, const QString& destination) {
  error_.clear();
  if (!CheckName(source) || !CheckName(destination)) return false;
  if (!prefsSuffix_.isEmpty() && (source.contains(prefsSuffix_, Qt::CaseInsensitive) ||
                                  destination.contains(prefsSuffix_, Qt::CaseInsensitive))) {
    return Fail(u"Preferences tables cannot be added into other tables"_s);
  }
  if (source.compare(destination, Qt::CaseInsensitive) == 0) {
    return Fail(u"Table %1 cannot be added into itself"_s.arg(source));
  }
  try {
    if (!TableExists(source)) return Fail(u"There is no table %1"_s.arg(source));
    if (!IsTrafficTable(source)) return Fail(u"Table %1 is no traffic table"_s.arg(source));
    if (TableExists(destination) && !IsTrafficTable(destination)) {
      return Fail(u"Table %1 is no traffic table"_s.arg(destination));
    }
    return AddDays(destination, DayTable(conn_, source, DayTable::Name::Quoted).AllDays());
  } catch (const DbError& e) {
    return Fail(e.message());
  }
}

bool TableMaintenance::Table_Move(const QString& source, const QString& destination) {
  // One transaction: nothing can be saved into the source between the copy
  // and the drop (it would be dropped unseen), and a failure leaves both
  // tables as they were instead of the days counted twice.
  try {
    Connection::Transaction transaction(conn_);
    atomic_ = true;
    const bool done = Table_Merge(source, destination) && Table_Drop(source);
    atomic_ = false;
    if (!done) return false;
    transaction.Commit();
    return true;
  } catch (const DbError& e) {
    atomic_ = false;
    return Fail(e.message());
  }
}

bool TableMaintenance::Table_Export(const QString& source, const QString& file,
                                    QString* writtenTo) {
  error_.clear();
  if (!CheckName(source)) return false;
  if (!prefsSuffix_.isEmpty() && source.contains(prefsSuffix_, Qt::CaseInsensitive)) {
    return Fail(u"Preferences tables cannot be exported"_s);
  }
  try {
    if (!TableExists(source)) return Fail(u"There is no table %1"_s.arg(source));
    if (!IsTrafficTable(source)) return Fail(u"Table %1 is no traffic table"_s.arg(source));
    const std::vector<DayAmount> days = DayTable(conn_, source, DayTable::Name::Quoted).AllDays();
    Report(0, int(days.size()));
    const QString target = ExportTargetName(file, source);
    QString reason;
    if (!WriteFileAtomically(target, WriteTabFile(days), &reason)) {
      return Fail(u"%1 could not be written: %2"_s.arg(target, reason));
    }
    if (writtenTo) *writtenTo = target;
    Report(int(days.size()), int(days.size()));
    return true;
  } catch (const DbError& e) {
    return Fail(e.message());
  }
}

bool TableMaintenance::Table_Import(const QString& destination, const QString& file) {
  error_.clear();
  if (!CheckName(destination)) return false;
  if (!prefsSuffix_.isEmpty() && destination.contains(prefsSuffix_, Qt::CaseInsensitive)) {
    return Fail(u"Nothing can be imported into a preferences table"_s);
  }
  QFile in(file);
  if (QFileInfo(file).size() > kMaxImportBytes) {
    return Fail(u"%1 is larger than %2 MiB; it is no table export file"_s.arg(
        file, QString::number(kMaxImportBytes / (1024 * 1024))));
  }
  if (!in.open(QIODevice::ReadOnly)) {
    return Fail(u"%1 could not be read: %2"_s.arg(file, in.errorString()));
  }
  const QByteArray data = in.read(kMaxImportBytes + 1);
  if (data.size() > kMaxImportBytes) return Fail(u"%1 is too large"_s.arg(file));
  in.close();
  try {
    if (TableExists(destination) && !IsTrafficTable(destination)) {
      return Fail(u"Table %1 is no traffic table"_s.arg(destination));
    }
    const TabFileContents contents = ParseTabFile(data);
    // Each bad record is logged, up to a limit: a file that is no export at
    // all must not flood the error file.
    constexpr std::size_t kLoggedRecords = 20;
    for (std::size_t k = 0; errors_ && k < contents.skipped.size(); ++k) {
      const TabRecordError& e = contents.skipped[k];
      QString detail = u"%1, record %2 (line %3): %4"_s.arg(file, QString::number(e.record),
                                                            QString::number(e.line), e.reason);
      if (k + 1 == kLoggedRecords && contents.skipped.size() > kLoggedRecords) {
        detail += u"; %1 more records could not be read either"_s.arg(
            QString::number(contents.skipped.size() - kLoggedRecords));
      }
      errors_->WriteExceptionToErrorFile(
          detail +
              u"| Error occured in function \"SQLFunctions_Unit->Table_Import(232)\" , strctur "
              u"EncodeDate (StringDatum -> TDate)"_s,
          u"Exception"_s);
      if (k + 1 == kLoggedRecords) break;
    }
    return AddDays(destination, contents.days);
  } catch (const DbError& e) {
    return Fail(e.message());
  }
}

bool TableMaintenance::Table_Compress() {
  error_.clear();
  const auto step = [this](CompressStep s) {
    if (compressHook_) compressHook_(s);
  };
  try {
    conn_.WhileClosed([&](const QString& path) {
      step(CompressStep::Closed);
      const QString temp = path + u".temp"_s;
      // A copy left by a compaction that was stopped midway; the file itself
      // was never touched by it.
      const QFileInfo left(temp);
      if (left.exists() && (!left.isFile() || !QFile::remove(temp))) {
        throw DbError(
            u"Error in SQLFunctions_Unit->Table_Compress (270) - %1 is in the way"_s.arg(temp));
      }
      const int rc = Connection::Compact(u"Data Source="_s + path,
                                         u"Data Source="_s + temp + u";Jet OLEDB:Engine Type=5"_s);
      if ((rc & 0xff) == SQLITE_BUSY) {
        throw DbError(
            u"Error in SQLFunctions_Unit->Table_Compress (260) - Database is open, cannot "
            u"campacting it!"_s);
      }
      if (rc != SQLITE_OK) {
        throw DbError(
            u"Error in SQLFunctions_Unit->Table_Compress (282) - Failed to run "
            u"JE->CompactDatabase, Errorcode: "_s +
            QString::number(rc));
      }
      // The copy is made with the default mode; the file keeps its own.
      const QFileDevice::Permissions mode = QFileInfo(path).permissions();
      if (!QFile::setPermissions(temp, mode)) {
        QFile::remove(temp);
        throw DbError(
            u"Error in SQLFunctions_Unit->Table_Compress (286) - %1 could not get the "
            u"permissions of %2"_s.arg(temp, path));
      }
      step(CompressStep::Copied);
      if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        throw DbError(
            u"Error in SQLFunctions_Unit->Table_Compress (290) - %1 could not replace "
            u"%2: %3"_s.arg(temp, path, reason));
      }
      SyncFolder(path);
      step(CompressStep::Replaced);
    });
    return true;
  } catch (const DbError& e) {
    return Fail(e.message());
  }
}
