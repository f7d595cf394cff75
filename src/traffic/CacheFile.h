#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "base/DateTime.h"
#include "base/TextSource.h"
#include "traffic/TNic.h"

class ErrorFile;
class MessageService;

// The cache file keeps a snapshot of the unsaved day totals so that a crash loses
// at most one snapshot interval. Text, one value per line, CR LF line ends:
// the snapshot's day number, then per record its position, sent total and
// received total, all numbers in shortest form.

// Writes the snapshot of `today` atomically (a crash while writing keeps the old
// snapshot). False when the file cannot be written.
bool WriteCacheToHDD(const QString& path, const NicVector& v, TDateTime today);

// The bytes WriteCacheToHDD writes.
QByteArray CacheFileContent(const NicVector& v, TDateTime today);
// Whether the file exists and holds exactly `content`.
bool CacheFileHolds(const QString& path, const QByteArray& content);

// The periodic snapshot: like WriteCacheToHDD, but nothing is written when the
// snapshot equals `lastWritten` (the bytes of the caller's last successful
// write) and the file still holds them. `lastWritten` is set after a successful
// write and cleared after a failed one. False when the file cannot be written.
bool UpdateCacheFile(const QString& path, const NicVector& v, TDateTime today,
                     QByteArray& lastWritten);

// Result of ReadCacheFromHDD.
enum CacheReadResult {
  kCacheApplied = 0,      // read and applied
  kCacheMissing = 1,      // no such file; nothing changed
  kCacheWrongLength = 2,  // the line count does not fit the records; nothing changed
  kCacheFailed = -1,      // reading or parsing failed part-way; earlier triples applied
};

// A parsed snapshot: its day and, per record in order, the sent and received
// totals read before any failure.
struct CacheSnapshot {
  TDateTime day = 0;
  std::vector<std::pair<long double, long double>> totals;
};

// Reads a snapshot without applying it; the result codes of ReadCacheFromHDD
// (with -1, `snapshot` holds the triples before the failure).
int ParseCacheFile(const QString& path, std::size_t records, CacheSnapshot& snapshot);

// Whether restoring the snapshot can be right: its day no more than one day
// ahead of today, and no total above what the record's interface could carry
// in a day (its maximum speed, or 10 Gbit/s when unknown, for 86400 seconds).
bool CacheSnapshotPlausible(const CacheSnapshot& snapshot, const NicVector& v, TDateTime today);

// Applies a snapshot: the totals replace the records' totals; when the snapshot
// is of an earlier day, each record's totals are added to that day's row and
// cleared. A snapshot day after today (the clock was set back) is taken as today.
// Numbers that are not finite, negative or beyond 2^64 count as parse failures.
int ReadCacheFromHDD(const QString& path, const NicVector& v, TDateTime today);

// Splits file content into lines at CR LF, LF or CR; a final line break adds no line.
QStringList SplitLines(const QByteArray& content);

// Name of the copy of an unusable cache file: "backup_" + time of day in the
// user's time format + "_" + cache file name, with characters a file name
// cannot hold replaced by "-".
QString CacheBackupName(const QString& cacheFileName, const QDateTime& now);

// What start-up does with the result of reading the cache file: a copy of an
// unusable file (wrong length or unreadable), the entry in the error file, and
// the warning. `language` gives the texts; without one the messages show the keys.
struct CacheStartupContext {
  QString programDir;
  QString cacheFileName;
  const Clock* clock = nullptr;
  ErrorFile* errorFile = nullptr;
  MessageService* messages = nullptr;
  const TextSource* language = nullptr;
};
void ReactToCacheResult(int result, const CacheStartupContext& context);
