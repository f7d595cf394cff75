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
#include "storage/SQLFunctions.h"

using namespace Qt::StringLiterals;
using jet::QuoteIdentifier;
using jet::SqlValue;

namespace {

// Days written per transaction: short enough that a poll or a query waits
// only a moment for the connection, long enough that the disk is not synced
// for every day.
constexpr std::size_t kBatch = 1024;
// Rows per INSERT statement.
constexpr qsizetype kRowsPerInsert = 256;

double AmountOf(const SqlValue& value, const QString& column, const QString& table) {
  if (value.type == SqlValue::Type::Null) return 0;
  SqlValue out;
  if (!jet::ConvertValue(value, jet::ColumnKind::Double, QLocale(), out) ||
      !std::isfinite(out.real)) {
    throw DbError(
        u"Table %1: the %2 value '%3' is no number"_s.arg(table, column, jet::SqlLiteral(value)));
  }
  return out.real;
}

TDateTime DayOf(const SqlValue& value, const QString& table) {
  TDateTime day = 0;
  if (value.type != SqlValue::Type::Text || !jet::ParseIsoDate(value.text, day)) {
    throw DbError(
        u"Table %1 has a row without a valid day (%2)"_s.arg(table, jet::SqlLiteral(value)));
  }
  return std::floor(day);
}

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
  try {
    const ResultSet r =
        conn_.Select(u"SELECT * FROM "_s + QuoteIdentifier(name) + u" WHERE 0 = 1"_s);
    QStringList names;
    for (const QString& n : r.names) names.append(n.toLower());
    return names == QStringList{u"datum"_s, u"received"_s, u"send"_s};
  } catch (const DbError&) {
    return false;
  }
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

bool TableMaintenance::ReadDays(const QString& table, std::vector<DayAmount>& days) {
  const ResultSet r = conn_.Select(u"SELECT Datum, received, send FROM "_s +
                                   QuoteIdentifier(table) + u" ORDER BY Datum"_s);
  days.clear();
  days.reserve(std::size_t(r.rows.size()));
  for (const auto& row : r.rows) {
    days.push_back({DayOf(row[0], table), AmountOf(row[1], u"received"_s, table),
                    AmountOf(row[2], u"send"_s, table)});
  }
  return true;
}

bool TableMaintenance::AddDays(const QString& destination, const std::vector<DayAmount>& input) {
  const QString table = QuoteIdentifier(destination);
  if (!TableExists(destination)) {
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
  Report(0, total);
  for (std::size_t next = 0; next < merged.size();) {
    const std::size_t end = std::min(merged.size(), next + kBatch);
    if (!WriteBatch(table, destination, merged, next, end)) {
      // Day by day, so that the days before a failing one stay written.
      for (std::size_t k = next; k < end; ++k) {
        try {
          AddDay(table, destination, merged[k]);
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

// Adds the days [first, end) in one transaction: the destination's rows of
// that range of days are read, summed with the new amounts, and replaced by
// one row per day. Each batch reads and writes under the connection's lock,
// so a save of the program between two batches is added to, never lost.
// False (and nothing changed) on any failure.
bool TableMaintenance::WriteBatch(const QString& table, const QString& destination,
                                  const std::vector<DayAmount>& days, std::size_t first,
                                  std::size_t end) {
  try {
    Connection::Transaction batch(conn_);
    const Params range{{u"d"_s, SqlValue::Text(jet::IsoDateText(days[first].day))},
                       {u"next"_s, SqlValue::Text(jet::IsoDateText(days[end - 1].day + 1))}};
    const ResultSet existing = conn_.Select(
        u"SELECT Datum, received, send FROM "_s + table + u" WHERE Datum >= :d AND Datum < :next"_s,
        range);
    std::map<TDateTime, std::pair<double, double>> sums;
    for (const auto& row : existing.rows) {
      auto& sum = sums[DayOf(row[0], destination)];
      sum.first += AmountOf(row[1], u"received"_s, destination);
      sum.second += AmountOf(row[2], u"send"_s, destination);
    }
    for (std::size_t k = first; k < end; ++k) {
      auto& sum = sums[days[k].day];
      sum.first += days[k].received;
      sum.second += days[k].sent;
    }
    conn_.Execute(u"DELETE FROM "_s + table + u" WHERE Datum >= :d AND Datum < :next"_s, range);
    QStringList values;
    Params params;
    int n = 0;
    const auto flush = [&] {
      if (values.isEmpty()) return;
      conn_.Execute(
          u"INSERT INTO "_s + table + u" (Datum, received, send) VALUES "_s + values.join(u", "_s),
          params);
      values.clear();
      params.clear();
    };
    for (const auto& [day, sum] : sums) {
      const QString i = QString::number(n++);
      values.append(u"(:d"_s + i + u", :r"_s + i + u", :s"_s + i + u')');
      params.insert(u"d"_s + i, SqlValue::Text(jet::IsoDateText(day)));
      params.insert(u"r"_s + i, SqlValue::Real(sum.first));
      params.insert(u"s"_s + i, SqlValue::Real(sum.second));
      if (values.size() == kRowsPerInsert) flush();
    }
    flush();
    batch.Commit();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

void TableMaintenance::AddDay(const QString& table, const QString& destination,
                              const DayAmount& d) {
  Connection::Transaction row(conn_);
  const Params range{{u"d"_s, SqlValue::Text(jet::IsoDateText(d.day))},
                     {u"next"_s, SqlValue::Text(jet::IsoDateText(d.day + 1))}};
  const ResultSet existing = conn_.Select(
      u"SELECT Datum, received, send FROM "_s + table + u" WHERE Datum >= :d AND Datum < :next"_s,
      range);
  double received = d.received, sent = d.sent;
  for (const auto& r : existing.rows) {
    received += AmountOf(r[1], u"received"_s, destination);
    sent += AmountOf(r[2], u"send"_s, destination);
  }
  if (!existing.rows.isEmpty()) {
    conn_.Execute(u"DELETE FROM "_s + table + u" WHERE Datum >= :d AND Datum < :next"_s, range);
  }
  conn_.Execute(u"INSERT INTO "_s + table + u" (Datum, received, send) VALUES (:d, :r, :s)"_s,
                {{u"d"_s, range[u"d"_s]},
                 {u"r"_s, SqlValue::Real(received)},
                 {u"s"_s, SqlValue::Real(sent)}});
  row.Commit();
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
    std::vector<DayAmount> days;
    ReadDays(source, days);
    return AddDays(destination, days);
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
    std::vector<DayAmount> days;
    ReadDays(source, days);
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
