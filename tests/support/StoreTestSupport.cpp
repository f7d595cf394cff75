/*
 * Implements the store tests' helpers: test names for locale parameters, date-times on the hour,
 * the connection string, and raw views of a database file that let a test compare schema and rows.
 */
#include "support/StoreTestSupport.h"

namespace store_test {

std::string LocaleName(const ::testing::TestParamInfo<QLocale>& info) {
  // A parameter of de_DE gives the test name deDE.
  return info.param.name().remove(u'_').toStdString();
}

QDateTime At(int year, int month, int day, int hour) {
  return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

QString ConnectionString(const QString& path) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
         QStringLiteral(";Persist Security Info=False");
}

QStringList RawRows(Connection& c, const QString& sql) {
  const ResultSet result = c.Select(sql);
  QStringList rows;
  for (const auto& row : result.rows) {
    QStringList fields;
    for (const jet::SqlValue& v : row) {
      switch (v.type) {
        case jet::SqlValue::Type::Null:
          fields.append(QStringLiteral("NULL"));
          break;
        case jet::SqlValue::Type::Integer:
          fields.append(QString::number(v.integer));
          break;
        case jet::SqlValue::Type::Real:
          // 17 significant digits print a double so that it reads back as the same value: 0.1
          // shows as 0.10000000000000001.
          fields.append(QString::number(v.real, 'g', 17));
          break;
        case jet::SqlValue::Type::Text:
          fields.append(v.text);
          break;
      }
    }
    rows.append(fields.join(u'|'));
  }
  return rows;
}

void RawExec(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases it, and the handle is closed before the
  // assertion, which returns from the function when it fails.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

QStringList Dump(Connection& c) {
  QStringList out =
      RawRows(c, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
  // After the sqlite_master rows, each table follows as its name and its rows in rowid order, so
  // two dumps of unchanged data compare equal.
  for (const QString& table : c.ListTables()) {
    out.append(table + QStringLiteral(":"));
    out.append(RawRows(c, QStringLiteral("SELECT * FROM ") + jet::QuoteIdentifier(table) +
                              QStringLiteral(" ORDER BY rowid")));
  }
  return out;
}

}  // namespace store_test
