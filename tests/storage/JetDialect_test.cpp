/*
 * Tests jet::Translate, which rewrites Jet-style SQL into statements for SQLite, along with the
 * helpers that classify declared column types and read and write ISO date text. Translate gets the
 * SQL, a lookup of each table's declared columns and a locale; the test lookup knows only 0003 and
 * 0003_prefs. The cases cover #date# literals and the quoting of names that begin with a digit.
 * They also cover ALTER TABLE and SELECT INTO rewrites, quoted values converted by column type and
 * locale, splitting at semicolons, and errors thrown as DbError.
 */
#include "storage/JetDialect.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QLocale>

#include "support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// German reads '12,5' and dotted day.month.year text; US reads '12.5' and month/day/year text.
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// The traffic and preferences tables as the program creates them.
QList<jet::ColumnDef> Lookup(const QString& table) {
  // Built once; Translate asks it for a table's declared columns, and any other table gets an
  // empty list, whose values pass through as written.
  static const QHash<QString, QList<jet::ColumnDef>> tables = {
      {u"0003"_s,
       {{u"Datum"_s, u"DATE"_s}, {u"received"_s, u"DOUBLE"_s}, {u"send"_s, u"DOUBLE"_s}}},
      {u"0003_prefs"_s,
       {{u"showoptions"_s, u"CHAR(6)"_s},
        {u"window_left"_s, u"SMALLINT"_s},
        {u"gridcolor"_s, u"LONG"_s},
        {u"maxspeeddown"_s, u"DOUBLE"_s}}},
  };
  return tables.value(table);
}

// Expects one plain SQL statement; value(0) yields a default Statement when there is none, so a
// mismatch fails the checks instead of crashing.
QString One(const QString& sql, const QLocale& locale = kUs) {
  const QList<jet::Statement> out = jet::Translate(sql, Lookup, locale);
  EXPECT_EQ(out.size(), 1) << sql.toStdString();
  EXPECT_EQ(out.value(0).kind, jet::Statement::Kind::Sql);
  return out.value(0).sql;
}

struct TextCase {
  const char* jet;
  const char* sqlite;
};

TEST(JetDialect, DateLiteralsBecomeIsoText) {
  // Month first, then day, then a four-digit year; one-digit parts are padded, so #3/3/2024# and
  // #03/03/2024# give the same text.
  const std::vector<TextCase> cases = {
      {"SELECT * FROM t WHERE datum=#03/03/2024#", "SELECT * FROM t WHERE datum='2024-03-03'"},
      {"SELECT * FROM t WHERE datum=#3/3/2024#", "SELECT * FROM t WHERE datum='2024-03-03'"},
      {"WHERE datum>=#2/1/2024# AND datum<=#3/28/2024#",
       "WHERE datum>='2024-02-01' AND datum<='2024-03-28'"},
      {"WHERE datum = #12/31/1999#", "WHERE datum = '1999-12-31'"},
      {"WHERE datum = #02/29/2024#", "WHERE datum = '2024-02-29'"},
      // Inside quoted text a # is just a character.
      {"UPDATE t SET c='#3/3/2024#'", "UPDATE t SET c='#3/3/2024#'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(One(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite)) << c.jet;
  }
}

TEST(JetDialect, BadDateLiteralsAreErrors) {
  // Rejected: month 13, an impossible day, a two-digit year, the dotted form, an empty literal, a
  // missing closing #, and a time of day.
  for (const char* sql : {"WHERE datum=#13/1/2024#", "WHERE datum=#2/30/2024#",
                          "WHERE datum=#3/3/24#", "WHERE datum=#27.03.2006#", "WHERE datum=##",
                          "WHERE datum=#3/3/2024", "WHERE datum=#3/3/2024 10:00#"}) {
    EXPECT_THROW(jet::Translate(QString::fromUtf8(sql), Lookup, kUs), DbError) << sql;
  }
}

TEST(JetDialect, TableNamesBeginningWithDigitsAreQuoted) {
  // A table name starting with a digit is quoted even when it holds letters or reads as a number,
  // like 1e10; numbers in expressions, such as 1200 and 1.5e3, and bracketed names stay as
  // written.
  const std::vector<TextCase> cases = {
      {"SELECT * FROM 0003 ORDER BY datum", R"(SELECT * FROM "0003" ORDER BY datum)"},
      {"Select * From 0003_prefs", R"(Select * From "0003_prefs")"},
      {"SELECT datum FROM 000a", R"(SELECT datum FROM "000a")"},
      {"SELECT * FROM 1e10", R"(SELECT * FROM "1e10")"},
      {"DROP TABLE 0007", R"(DROP TABLE "0007")"},
      {"CREATE TABLE 0007 (Datum DATE, received DOUBLE, send DOUBLE)",
       R"(CREATE TABLE "0007" (Datum DATE, received DOUBLE, send DOUBLE))"},
      {"UPDATE 0003 SET received=5", R"(UPDATE "0003" SET received=5)"},
      {"SELECT * FROM dfu WHERE received >= 1200", "SELECT * FROM dfu WHERE received >= 1200"},
      {"SELECT * FROM t WHERE x = 1.5e3", "SELECT * FROM t WHERE x = 1.5e3"},
      {"SELECT * FROM [0003]", "SELECT * FROM [0003]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(One(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite)) << c.jet;
  }
}

TEST(JetDialect, AlterTableShapes) {
  // A bare DROP is written as DROP COLUMN; one that already says COLUMN is kept.
  EXPECT_EQ(One(u"ALTER TABLE 0003_einstellungen DROP maxspeed"_s),
            uR"(ALTER TABLE "0003_einstellungen" DROP COLUMN maxspeed)"_s);
  EXPECT_EQ(One(u"ALTER TABLE t DROP COLUMN c"_s), u"ALTER TABLE t DROP COLUMN c"_s);
  EXPECT_EQ(One(u"ALTER TABLE 0003_prefs ADD COLUMN shortnamelength SMALLINT"_s),
            uR"(ALTER TABLE "0003_prefs" ADD COLUMN shortnamelength SMALLINT)"_s);

  // ALTER COLUMN comes back as an AlterColumn statement with table, column and new type split out;
  // without a type it throws.
  const auto alter = jet::Translate(
      u"ALTER TABLE 0003_einstellungen ALTER COLUMN anzeigen CHAR(2)"_s, Lookup, kUs);
  ASSERT_EQ(alter.size(), 1);
  EXPECT_EQ(alter[0].kind, jet::Statement::Kind::AlterColumn);
  EXPECT_EQ(alter[0].table, u"0003_einstellungen"_s);
  EXPECT_EQ(alter[0].column, u"anzeigen"_s);
  EXPECT_EQ(alter[0].type, u"CHAR(2)"_s);

  EXPECT_THROW(jet::Translate(u"ALTER TABLE t ALTER COLUMN c"_s, Lookup, kUs), DbError);
}

TEST(JetDialect, SelectIntoBecomesCreateAndCopy) {
  // The SelectInto kind names target and source, and its sql is the copying step, an INSERT ...
  // SELECT with both names quoted.
  const auto out =
      jet::Translate(u"SELECT * INTO 0003_prefs FROM 0003_einstellungen"_s, Lookup, kUs);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].kind, jet::Statement::Kind::SelectInto);
  EXPECT_EQ(out[0].target, u"0003_prefs"_s);
  EXPECT_EQ(out[0].table, u"0003_einstellungen"_s);
  EXPECT_EQ(out[0].sql, uR"(INSERT INTO "0003_prefs" SELECT * FROM "0003_einstellungen")"_s);
}

struct LocaleCase {
  const char* jet;
  const char* german;  // translation under German/Germany
  const char* us;      // and under English/US
};

TEST(JetDialect, QuotedValuesFollowTheColumnTypeAndLocale) {
  // A null translation skips that locale. DATE values in the locale's form become ISO, quoted
  // numbers in number columns lose their quotes after the locale's decimal mark is read, and an
  // empty string becomes NULL.
  const std::vector<LocaleCase> cases = {
      {"INSERT INTO 0003 VALUES ('03.03.2024', 1200, 300)",
       R"(INSERT INTO "0003" VALUES ('2024-03-03', 1200, 300))", nullptr},
      {"INSERT INTO 0003 VALUES ('3/3/2024', 1200, 300)", nullptr,
       R"(INSERT INTO "0003" VALUES ('2024-03-03', 1200, 300))"},
      {"INSERT INTO 0003 VALUES ('2024-03-03', '12,5', '7')",
       R"(INSERT INTO "0003" VALUES ('2024-03-03', 12.5, 7))", nullptr},
      {"INSERT INTO 0003 VALUES ('2024-03-03', '12.5', '')", nullptr,
       R"(INSERT INTO "0003" VALUES ('2024-03-03', 12.5, NULL))"},
      {"INSERT INTO 0003 (send, Datum) VALUES ('1', '2024-03-03')",
       R"(INSERT INTO "0003" (send, Datum) VALUES (1, '2024-03-03'))",
       R"(INSERT INTO "0003" (send, Datum) VALUES (1, '2024-03-03'))"},
      {"UPDATE 0003 SET received='2400,25', send='600' WHERE datum=#03/03/2024#",
       R"(UPDATE "0003" SET received=2400.25, send=600 WHERE datum='2024-03-03')", nullptr},
      {"UPDATE 0003 SET received='2400.25', send='600' WHERE datum=#03/03/2024#", nullptr,
       R"(UPDATE "0003" SET received=2400.25, send=600 WHERE datum='2024-03-03')"},
      // Text columns keep their text; integer columns take whole numbers.
      {"INSERT INTO 0003_prefs VALUES('111000', '0', '16150899', '12500000')",
       R"(INSERT INTO "0003_prefs" VALUES('111000', 0, 16150899, 12500000))",
       R"(INSERT INTO "0003_prefs" VALUES('111000', 0, 16150899, 12500000))"},
      {"UPDATE 0003_prefs SET showoptions = :showoptions ,maxspeeddown = :maxspeeddown",
       R"(UPDATE "0003_prefs" SET showoptions = :showoptions ,maxspeeddown = :maxspeeddown)",
       R"(UPDATE "0003_prefs" SET showoptions = :showoptions ,maxspeeddown = :maxspeeddown)"},
      // Unknown tables and columns are left to the engine to report.
      {"INSERT INTO 0009 VALUES ('x')", R"(INSERT INTO "0009" VALUES ('x'))",
       R"(INSERT INTO "0009" VALUES ('x'))"},
  };
  // With a column list, each value takes the type of the column named at its place, so '1' becomes
  // a number for send while the date stays text; named parameters are left alone.
  for (const auto& c : cases) {
    const QString sql = QString::fromUtf8(c.jet);
    if (c.german) {
      EXPECT_EQ(One(sql, kGerman), QString::fromUtf8(c.german)) << c.jet;
    }
    if (c.us) {
      EXPECT_EQ(One(sql, kUs), QString::fromUtf8(c.us)) << c.jet;
    }
  }
}

TEST(JetDialect, TextThatDoesNotConvertIsAnError) {
  // Each value is wrong for its column or locale: a word as a number, the other locale's decimal
  // mark, an impossible date, a two-digit year, a number too large for a double, and a word for an
  // integer column.
  const std::vector<std::pair<const char*, QLocale>> cases = {
      {"INSERT INTO 0003 VALUES ('2024-03-03', 'abc', '1')", kUs},
      {"INSERT INTO 0003 VALUES ('2024-03-03', '12.5', '1')", kGerman},
      {"INSERT INTO 0003 VALUES ('2024-03-03', '12,5', '1')", kUs},
      {"INSERT INTO 0003 VALUES ('31.02.2024', '1', '1')", kGerman},
      {"INSERT INTO 0003 VALUES ('3/3/24', '1', '1')", kUs},
      {"UPDATE 0003 SET send='1e999'", kUs},
      {"UPDATE 0003_prefs SET gridcolor='blue'", kUs},
  };
  for (const auto& [sql, locale] : cases) {
    try {
      jet::Translate(QString::fromUtf8(sql), Lookup, locale);
      ADD_FAILURE() << "no error for " << sql;
    } catch (const DbError& e) {
      // The message mentions a column, so the bad value can be traced.
      EXPECT_TRUE(e.message().contains(u"column"_s)) << e.message().toStdString();
    }
  }
}

TEST(JetDialect, SeveralStatementsAndMalformedText) {
  // Semicolons split the text into statements, each translated alone; spaces around them and an
  // empty last part are dropped.
  const auto out = jet::Translate(u"DROP TABLE 0003; DROP TABLE 0004 ;"_s, Lookup, kUs);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0].sql, uR"(DROP TABLE "0003")"_s);
  EXPECT_EQ(out[1].sql, uR"(DROP TABLE "0004")"_s);
  EXPECT_TRUE(jet::Translate(u"  ;  "_s, Lookup, kUs).isEmpty());
  // A doubled quote stays inside the string, so its semicolon does not split; an unclosed quote
  // throws.
  EXPECT_EQ(One(u"UPDATE t SET c='it''s; fine'"_s), u"UPDATE t SET c='it''s; fine'"_s);
  EXPECT_THROW(jet::Translate(u"UPDATE t SET c='open"_s, Lookup, kUs), DbError);
}

TEST(JetDialect, DeclaredTypes) {
  // Case does not matter. LONGTEXT counts as text although it starts with LONG, and an empty type
  // is text too.
  const std::vector<std::pair<const char*, jet::ColumnKind>> cases = {
      {"DATE", jet::ColumnKind::Date},     {"DOUBLE", jet::ColumnKind::Double},
      {"CHAR(6)", jet::ColumnKind::Text},  {"SMALLINT", jet::ColumnKind::Integer},
      {"LONG", jet::ColumnKind::Integer},  {"long", jet::ColumnKind::Integer},
      {"LONGTEXT", jet::ColumnKind::Text}, {"", jet::ColumnKind::Text},
      {"DATETIME", jet::ColumnKind::Date}, {"REAL", jet::ColumnKind::Double},
      {"TEXT(50)", jet::ColumnKind::Text}, {"INTEGER", jet::ColumnKind::Integer},
  };
  for (const auto& [type, kind] : cases) {
    EXPECT_EQ(jet::KindOfDeclaredType(QString::fromUtf8(type)), kind) << type;
  }
}

TEST(JetDialect, IsoDatesRoundTrip) {
  // A whole day prints as the date alone; half a day adds 12:00:00. Year 1 keeps four digits.
  const std::vector<std::pair<TDateTime, const char*>> cases = {
      {EncodeDate(2024, 3, 3), "2024-03-03"},
      {EncodeDate(1899, 12, 30), "1899-12-30"},
      {EncodeDate(2006, 3, 27) + 0.5, "2006-03-27 12:00:00"},
      {EncodeDate(1, 1, 1), "0001-01-01"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(jet::IsoDateText(value), QString::fromUtf8(text));
    // Starts at -1, so a parse that sets nothing fails the comparison.
    TDateTime back = -1;
    ASSERT_TRUE(jet::ParseIsoDate(QString::fromUtf8(text), back)) << text;
    EXPECT_DOUBLE_EQ(back, value);
  }
  TDateTime untouched = 7;
  // An impossible day, unpadded parts, the US form, empty text and hour 25 all fail, and the
  // output must keep its 7.
  for (const char* bad : {"2024-02-30", "2024-3-3", "03/03/2024", "", "2024-03-03 25:00:00"}) {
    EXPECT_FALSE(jet::ParseIsoDate(QString::fromUtf8(bad), untouched)) << bad;
  }
  EXPECT_EQ(untouched, 7);
}

}  // namespace
