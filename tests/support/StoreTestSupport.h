#pragma once

// Helpers shared by the tests of the record store, the schema functions and
// the upgrades: a database in a temporary folder, the program's locale for one
// test.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "base/DateTime.h"
#include "storage/Connection.h"
#include "support/FixedClock.h"
#include "support/QtPrinters.h"

namespace store_test {

inline const QLocale kGerman(QLocale::German, QLocale::Germany);
inline const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// Sets the program's locale for one test and puts the previous one back.
class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(saved_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QLocale saved_;
};

std::string LocaleName(const ::testing::TestParamInfo<QLocale>& info);

using ::FixedClock;

QDateTime At(int year, int month, int day, int hour = 12);

QString ConnectionString(const QString& path);

// The rows as SQLite keeps them, each as its values' texts joined by '|'
// (DATE columns as ISO text, numbers in C notation, NULL as "NULL").
QStringList RawRows(Connection& c, const QString& sql);

// Runs SQL on the file through a connection of its own, past the Jet
// translation (for triggers and other things the program never writes).
void RawExec(const QString& path, const char* sql);

// Schema and contents of every table, to show that nothing changed.
QStringList Dump(Connection& c);

// A fresh database file (with table db at the current version) in a temporary
// folder.
class TempDatabase {
 public:
  TempDatabase() : conn(ConnectionString(Path())) { conn.Open(); }
  QString Path() const { return dir.filePath(QStringLiteral("Datenbank.db")); }

  QTemporaryDir dir;
  Connection conn;
};

}  // namespace store_test
