/*
 * Tests the upgrade of a stored database from each older layout to version 2.37, and the column
 * rename it relies on. Each case writes old-style preferences tables by hand through the Upgrade
 * fixture, sets the stored version and runs Check_and_Do_DBUpdate. It then compares every column
 * as a "TYPE|value" string against what UpgradedRow expects. OldLayout, OldTableName and
 * UpgradedRow all decide by Rank, so the order of kChain drives every expectation. The cases
 * expect 2 after changes, 1 when nothing ran, 3 for an unrecognised version and 0 on failure.
 */
#include "storage/DBUpdates.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/RecordingErrorReporter.h"
#include "support/StoreTestSupport.h"
#include "traffic/InterfaceMap.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

// Every version the upgrade chain starts from, oldest first; UpgradeFrom runs once per entry, and
// this order is what Rank compares.
const QStringList kChain = {u"2 RC2"_s, u"2"_s,    u"2.1"_s,  u"2.2"_s,  u"2.3"_s, u"2.31"_s,
                            u"2.32"_s,  u"2.33"_s, u"2.34"_s, u"2.35"_s, u"2.36"_s};

// Position in the chain; "2 RC2" and "2" both sit before "2.1".
int Rank(const QString& version) {
  // A version not in the list gets -1 from indexOf and so ranks below every entry.
  return version == u"2 RC2"_s ? 0 : int(kChain.indexOf(version));
}

// One column of a hand-made old table: name and type go into CREATE TABLE, value into its single
// INSERT.
struct Column {
  QString name;
  QString type;
  QString value;  // SQL literal of the fixture row
};

// The preferences table as a file of that version holds it, with one row of
// values a user might have set. Written out by hand from the old layouts.
QList<Column> OldLayout(const QString& version) {
  const int r = Rank(version);
  const int atLeast21 = Rank(u"2.1"_s);
  // showoptions widens by one character at 2.1, 2.3, 2.32, 2.35 and 2.36; a 2.32 file, for
  // example, holds CHAR(4) '1101'.
  QString optionsType = u"CHAR(1)"_s;
  QString options = u"'1'"_s;
  if (r >= atLeast21) optionsType = u"CHAR(2)"_s, options = u"'11'"_s;
  if (r >= Rank(u"2.3"_s)) optionsType = u"CHAR(3)"_s, options = u"'110'"_s;
  if (r >= Rank(u"2.32"_s)) optionsType = u"CHAR(4)"_s, options = u"'1101'"_s;
  if (r >= Rank(u"2.35"_s)) optionsType = u"CHAR(5)"_s, options = u"'11011'"_s;
  if (r >= Rank(u"2.36"_s)) optionsType = u"CHAR(6)"_s, options = u"'110110'"_s;

  // From 2.33 on the German column names appear as the English ones; ontop and the columns
  // appended later keep one name throughout.
  const bool renamed = r >= Rank(u"2.33"_s);
  auto name = [renamed](const char* oldName, const char* newName) {
    return QString::fromUtf8(renamed ? newName : oldName);
  };
  QList<Column> columns = {
      {name("anzeigen", "showoptions"), optionsType, options},
      {name("links", "window_left"), u"SMALLINT"_s, u"-10"_s},
      {name("oben", "window_top"), u"SMALLINT"_s, u"20"_s},
      {name("höhe", "window_height"), u"SMALLINT"_s, u"300"_s},
      {name("breite", "window_width"), u"SMALLINT"_s, u"400"_s},
      {u"ontop"_s, u"SMALLINT"_s, u"1"_s},
      {name("tranz", "trans"), u"SMALLINT"_s, u"1"_s},
      {name("tranz_wert", "transvalue"), u"SMALLINT"_s, u"128"_s},
      {name("bericht", "report"), u"SMALLINT"_s, u"1"_s},
  };
  // Before 2.31 a single maxspeed column exists, LONG only for "2 RC2" (rank 0); from 2.31 it
  // gives way to maxspeeddown and maxspeedup at the end of the table.
  const bool maxspeedRenamed = r >= Rank(u"2.31"_s);
  if (!maxspeedRenamed) {
    columns.append({u"maxspeed"_s, r == 0 ? u"LONG"_s : u"DOUBLE"_s, u"12500000"_s});
  }
  if (r >= Rank(u"2.2"_s)) {
    columns.append({name("forecolor", "gridcolor"), u"LONG"_s, u"111"_s});
    columns.append({u"backcolor"_s, u"LONG"_s, u"222"_s});
    columns.append({u"sendgraph"_s, u"LONG"_s, u"333"_s});
    columns.append({u"recvgraph"_s, u"LONG"_s, u"444"_s});
  }
  if (r >= Rank(u"2.3"_s)) columns.append({u"clickthrough"_s, u"SMALLINT"_s, u"1"_s});
  if (maxspeedRenamed) {
    columns.append({u"maxspeeddown"_s, u"DOUBLE"_s, u"12500000"_s});
    columns.append({u"maxspeedup"_s, u"DOUBLE"_s, u"6250000"_s});
  }
  return columns;
}

// ("2.33", "0003") gives 0003_einstellungen; ("2.34", "0003") gives 0003_prefs.
QString OldTableName(const QString& version, const QString& index) {
  return index + (Rank(version) >= Rank(u"2.34"_s) ? u"_prefs"_s : u"_einstellungen"_s);
}

// name -> "TYPE|value" of the preferences table after the upgrade.
QMap<QString, QString> UpgradedRow(const QString& fromVersion) {
  const int r = Rank(fromVersion);
  // The old showoptions literal without its quotes, so "'1101'" becomes 1101: the type widens to
  // CHAR(6) but the stored characters stay as they were.
  const QString options = OldLayout(fromVersion).front().value.mid(1).chopped(1);
  // maxspeeddown expects 12500000 from every version, so for files before 2.31 it must carry the
  // old maxspeed value.
  QMap<QString, QString> row = {
      {u"showoptions"_s, u"CHAR(6)|"_s + options},
      {u"window_left"_s, u"SMALLINT|-10"_s},
      {u"window_top"_s, u"SMALLINT|20"_s},
      {u"window_height"_s, u"SMALLINT|300"_s},
      {u"window_width"_s, u"SMALLINT|400"_s},
      {u"ontop"_s, u"SMALLINT|1"_s},
      {u"trans"_s, u"SMALLINT|1"_s},
      {u"transvalue"_s, u"SMALLINT|128"_s},
      {u"report"_s, u"SMALLINT|1"_s},
      {u"maxspeeddown"_s, u"DOUBLE|12500000"_s},
      {u"shortnamelength"_s, u"SMALLINT|NULL"_s},
  };
  // Files before 2.2 had no colour columns, so these fixed defaults are expected instead of the
  // fixture's 111 to 444.
  const bool colours = r >= Rank(u"2.2"_s);
  row[u"gridcolor"_s] = colours ? u"LONG|111"_s : u"LONG|16150899"_s;
  row[u"backcolor"_s] = colours ? u"LONG|222"_s : u"LONG|16744825"_s;
  row[u"sendgraph"_s] = colours ? u"LONG|333"_s : u"LONG|255"_s;
  row[u"recvgraph"_s] = colours ? u"LONG|444"_s : u"LONG|16711680"_s;
  // Columns the old version lacked come out NULL.
  row[u"clickthrough"_s] = r >= Rank(u"2.3"_s) ? u"SMALLINT|1"_s : u"SMALLINT|NULL"_s;
  row[u"maxspeedup"_s] = r >= Rank(u"2.31"_s) ? u"DOUBLE|6250000"_s : u"DOUBLE|NULL"_s;
  // The billing columns come empty: their defaults.
  for (const PrefsColumn& column : kBillingColumns)
    row[QString::fromUtf16(column.name)] = QString::fromUtf16(column.type) + u"|NULL"_s;
  return row;
}

// Fixture over a fresh TempDatabase; reporter_ collects what Check_and_Do_DBUpdate reports, so
// cases can check that no error was logged.
class Upgrade : public ::testing::Test {
 protected:
  void SetVersion(const QString& version) {
    // Overwrites the version the upgrade reads; cases that skip this keep what TempDatabase
    // stored, which CurrentVersionExecutesNothing shows to be current.
    db_.conn.Execute(u"UPDATE db SET DBVersion='"_s + version + u"'"_s);
  }

  void MakeOldPrefs(const QString& version, const QString& index) {
    const QList<Column> columns = OldLayout(version);
    QStringList defs, values;
    for (const Column& c : columns) {
      defs.append(c.name + u' ' + c.type);
      values.append(c.value);
    }
    const QString table = jet::QuoteIdentifier(OldTableName(version, index));
    db_.conn.Execute(u"CREATE TABLE "_s + table + u" ("_s + defs.join(u", "_s) + u')');
    // Values go in the same order as the definitions, so OldLayout's list order fixes which value
    // lands in which column.
    db_.conn.Execute(u"INSERT INTO "_s + table + u" VALUES ("_s + values.join(u", "_s) + u')');
  }

  // Each column as "TYPE|value" of the table's first row.
  QMap<QString, QString> Row(const QString& table) {
    QMap<QString, QString> row;
    const ResultSet info =
        db_.conn.Select(u"SELECT name, type FROM pragma_table_info('"_s + table + u"')"_s);
    for (const auto& column : info.rows) {
      const QStringList value =
          RawRows(db_.conn, u"SELECT "_s + jet::QuoteIdentifier(column[0].text) + u" FROM "_s +
                                jet::QuoteIdentifier(table) + u" LIMIT 1"_s);
      // value(0) is an empty string when the table has no rows, giving "TYPE|"; keys of the QMap
      // are sorted, so column order is never compared.
      row[column[0].text] = column[1].text + u'|' + value.value(0);
    }
    return row;
  }

  // Empty when the db table has no row.
  QString StoredVersion() { return RawRows(db_.conn, u"SELECT DBVersion FROM db"_s).value(0); }

  TempDatabase db_;
  RecordingErrorReporter reporter_;
};

// Runs the full-chain case once for each kChain entry.
class UpgradeFrom : public Upgrade, public ::testing::WithParamInterface<QString> {};

TEST_P(UpgradeFrom, EndsWithTheCurrentLayoutAndTheOldValues) {
  const QString version = GetParam();
  SetVersion(version);
  MakeOldPrefs(version, u"0003"_s);
  MakeOldPrefs(version, u"0007"_s);
  // A traffic table next to the preferences tables; its single row must survive the upgrade
  // unchanged.
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0003"_s));
  db_.conn.Execute(u"INSERT INTO 0003 VALUES ('2006-03-27', 1500, 250)"_s);
  const QStringList traffic = RawRows(db_.conn, u"SELECT * FROM 0003"_s);

  QString reported;
  // 2 because tables were changed; reported receives the version reached.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 2);
  EXPECT_EQ(reported, u"2.37"_s);
  EXPECT_EQ(StoredVersion(), u"2.37"_s);
  EXPECT_TRUE(reporter_.Entries().isEmpty());

  // Whatever the start, only _prefs names remain for the preferences tables and no other table
  // appears.
  EXPECT_EQ(ListTables(db_.conn),
            (QStringList{u"0003"_s, u"0003_prefs"_s, u"0007_prefs"_s, u"db"_s}));
  EXPECT_EQ(RawRows(db_.conn, u"SELECT * FROM 0003"_s), traffic);  // traffic untouched

  // The same columns and types a new preferences table has.
  ASSERT_EQ(EnsurePrefsTable(db_.conn, u"fresh"_s, false, 0, 6), EnsureResult::Created);
  // fresh serves as the reference for the column names; the comparison with UpgradedRow below then
  // checks the types and values as well.
  const QMap<QString, QString> fresh = Row(u"fresh"_s);
  for (const QString& table : {u"0003_prefs"_s, u"0007_prefs"_s}) {
    SCOPED_TRACE(table.toStdString());
    const QMap<QString, QString> row = Row(table);
    EXPECT_EQ(row.keys(), fresh.keys());
    EXPECT_EQ(row, UpgradedRow(version));
  }

  // After the chain, the mapping of tables to interfaces, from the tables the
  // file holds; the interfaces' names are learnt at the next start.
  ASSERT_TRUE(InterfaceMap::EnsureTable(db_.conn, u"_prefs"_s));
  InterfaceMap map(db_.conn);
  ASSERT_TRUE(map.Load(u"_prefs"_s));
  QStringList entries;
  // Each entry reads table=ifIndex/name: 0007 gives 7 and the name is still empty.
  for (const InterfaceEntry& e : map.Entries())
    entries << e.table + u'=' + QString::number(e.ifIndex) + u'/' + e.name;
  // Sorted so the check does not depend on the order Entries returns.
  entries.sort();
  EXPECT_EQ(entries, (QStringList{u"0003=3/"_s, u"0007=7/"_s}));
  // Building the map leaves the traffic rows alone too.
  EXPECT_EQ(RawRows(db_.conn, u"SELECT * FROM 0003"_s), traffic);

  // The record reads the upgraded table (showoptions of one character cannot load).
  NicSettings nicSettings{1000, false, u"_prefs"_s};
  TNic nic(db_.conn, nicSettings);
  nic.SetIndex(u"0003"_s);
  // LoadPrefs must fail exactly for "2 RC2" and "2"; the values checked next come from the fixture
  // row, height 300 and speed 12500000.
  ASSERT_EQ(nic.LoadPrefs(), version != u"2 RC2"_s && version != u"2"_s);
  if (version != u"2 RC2"_s && version != u"2"_s) {
    EXPECT_EQ(nic.Prefs().window_height, 300);
    EXPECT_EQ(nic.Prefs().maxspeeddown, 12500000u);
    EXPECT_TRUE(nic.Prefs().ShowGraphform);
  }
}

INSTANTIATE_TEST_SUITE_P(Chain, UpgradeFrom, ::testing::ValuesIn(kChain), [](const auto& info) {
  // Test names allow only letters, digits and underscores: "2.31" becomes 2_31 and "2 RC2" becomes
  // 2RC2.
  return QString(info.param).replace(u'.', u'_').remove(u' ').toStdString();
});

TEST_F(Upgrade, CurrentVersionExecutesNothing) {
  MakeOldPrefs(u"2.32"_s, u"0003"_s);  // would be upgraded if anything ran
  const QStringList before = Dump(db_.conn);
  QString reported;
  // Nothing to do, so 1, and Dump shows every table unchanged, the old-layout one included.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 1);
  EXPECT_EQ(reported, u"2.37"_s);
  EXPECT_EQ(Dump(db_.conn), before);
}

TEST_F(Upgrade, BillingColumnsJoinTheTablesOfACurrentFileOnce) {
  // A preferences table as the program made it before the billing columns.
  ASSERT_TRUE(CreatePrefsTable(db_.conn, u"0003_prefs"_s));
  // Seventeen values; the fifteenth, 125, is read back below as maxspeeddown, showing existing
  // values stay in their columns.
  db_.conn.Execute(
      u"INSERT INTO 0003_prefs VALUES('111000', '0', '0', '100', '100', '0', '0', "
      u"'0', '1', '16150899', '16744825', '255', '16711680', '0', '125', '0', '10')"_s);
  ASSERT_TRUE(CreateTrafficTable(db_.conn, u"0003"_s));
  QString reported;
  // 2 even though the version already is 2.37, because the billing columns were added.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 2);
  EXPECT_EQ(reported, u"2.37"_s);
  EXPECT_EQ(StoredVersion(), u"2.37"_s);  // the version stays
  const QMap<QString, QString> row = Row(u"0003_prefs"_s);
  EXPECT_EQ(row.value(u"maxspeeddown"_s), u"DOUBLE|125"_s);
  EXPECT_EQ(row.value(u"billingday"_s), u"SMALLINT|NULL"_s);
  EXPECT_EQ(row.value(u"quotaamount"_s), u"DOUBLE|NULL"_s);
  EXPECT_FALSE(Row(u"0003"_s).contains(u"billingday"_s));  // traffic tables untouched

  const QStringList before = Dump(db_.conn);
  // A second run finds the billing columns present and returns 1 without touching anything.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_), 1);
  EXPECT_EQ(Dump(db_.conn), before);
  EXPECT_TRUE(reporter_.Entries().isEmpty());
}

TEST_F(Upgrade, UnknownVersionChangesNothing) {
  SetVersion(u"3.0"_s);
  MakeOldPrefs(u"2.32"_s, u"0003"_s);
  const QStringList before = Dump(db_.conn);
  QString reported;
  // A version beyond the chain is reported back as is with 3, and nothing is logged.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 3);
  EXPECT_EQ(reported, u"3.0"_s);
  EXPECT_EQ(Dump(db_.conn), before);
  EXPECT_TRUE(reporter_.Entries().isEmpty());
}

TEST_F(Upgrade, MissingVersionTableIsAnError) {
  db_.conn.Execute(u"DROP TABLE db"_s);
  // Without the db table the result is 0 and exactly one exception is reported.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_), 0);
  ASSERT_EQ(reporter_.Entries().size(), 1);
  EXPECT_EQ(reporter_.Entries()[0].message,
            u"Exception in function 'DBUpdates_Unit->Check_and_Do_DBUpdate(332) | Message:"
            u"no such table: db"_s);

  db_.conn.Execute(u"CREATE TABLE db (DBVersion CHAR(50))"_s);  // no row
  // A version table without a row fails the same way, adding a second entry.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_), 0);
  EXPECT_EQ(reporter_.Entries().size(), 2);
}

TEST_F(Upgrade, EveryTableNamedPrefsCountsAfter234) {
  SetVersion(u"2.34"_s);
  MakeOldPrefs(u"2.34"_s, u"0003"_s);
  // Moves the first table aside so a second 0003_prefs can be made; both must come out as a 2.34
  // upgrade.
  db_.conn.Execute(u"ALTER TABLE 0003_prefs RENAME TO 0003_prefs_old"_s);
  MakeOldPrefs(u"2.34"_s, u"0003"_s);
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_), 2);
  EXPECT_EQ(Row(u"0003_prefs_old"_s), UpgradedRow(u"2.34"_s));
  EXPECT_EQ(Row(u"0003_prefs"_s), UpgradedRow(u"2.34"_s));
}

// A table 0003_prefs already present when the old 0003_einstellungen is copied
// to that name makes the step 2.33 -> 2.34 fail after it has already moved
// 0001_einstellungen.
TEST_F(Upgrade, FailingStepIsUndoneAndTheNextStartGoesOn) {
  SetVersion(u"2.1"_s);
  MakeOldPrefs(u"2.1"_s, u"0001"_s);
  MakeOldPrefs(u"2.1"_s, u"0003"_s);
  ASSERT_TRUE(CreatePrefsTable(db_.conn, u"0003_prefs"_s));

  QString reported;
  // The run stops with 0 and keeps 2.33, the version of the last step that completed.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 0);
  EXPECT_EQ(reported, u"2.33"_s);
  EXPECT_EQ(StoredVersion(), u"2.33"_s);
  ASSERT_EQ(reporter_.Entries().size(), 1);
  EXPECT_TRUE(reporter_.Entries()[0].message.startsWith(
      u"Exception in function 'DBUpdates_Unit->Check_and_Do_DBUpdate(332) | Message:Error in "
      u"SQLFunctions_Unit->DoSQL (420) - Errormessage: "_s));
  // Steps up to 2.33 stayed done, the failed one left nothing behind.
  EXPECT_EQ(ListTables(db_.conn), (QStringList{u"0001_einstellungen"_s, u"0003_einstellungen"_s,
                                               u"0003_prefs"_s, u"db"_s}));
  // 0001_einstellungen kept its 2.33 state, renamed to showoptions and widened to CHAR(4) with the
  // value 11, so only the failed step was undone.
  EXPECT_EQ(Row(u"0001_einstellungen"_s).value(u"showoptions"_s), u"CHAR(4)|11"_s);

  db_.conn.Execute(u"DROP TABLE 0003_prefs"_s);
  // With the blocking table gone, the next run resumes at 2.33 and both tables end as a direct
  // upgrade from 2.1 would leave them.
  EXPECT_EQ(Check_and_Do_DBUpdate(db_.conn, &reporter_, &reported), 2);
  EXPECT_EQ(reported, u"2.37"_s);
  EXPECT_EQ(Row(u"0001_prefs"_s), UpgradedRow(u"2.1"_s));
  EXPECT_EQ(Row(u"0003_prefs"_s), UpgradedRow(u"2.1"_s));
}

TEST_F(Upgrade, RenameColumnKeepsTheValueOrNothingChanges) {
  MakeOldPrefs(u"2.3"_s, u"0003"_s);
  // The value 300 moves to the new name and höhe disappears.
  EXPECT_TRUE(RenameColumn(db_.conn, u"0003_einstellungen"_s, u"höhe"_s, u"window_height"_s,
                           u"SMALLINT"_s));
  EXPECT_EQ(Row(u"0003_einstellungen"_s).value(u"window_height"_s), u"SMALLINT|300"_s);
  EXPECT_FALSE(Row(u"0003_einstellungen"_s).contains(u"höhe"_s));

  const QStringList before = Dump(db_.conn);
  // A column that does not exist gives false.
  EXPECT_FALSE(RenameColumn(db_.conn, u"0003_einstellungen"_s, u"nosuch"_s, u"x"_s, u"LONG"_s));
  // The drop succeeds, the add fails: the old column must come back.
  EXPECT_FALSE(
      RenameColumn(db_.conn, u"0003_einstellungen"_s, u"links"_s, u"oben"_s, u"SMALLINT"_s));
  EXPECT_EQ(Dump(db_.conn), before);

  // A table without rows renames too.
  db_.conn.Execute(u"DELETE FROM 0003_einstellungen"_s);
  EXPECT_TRUE(
      RenameColumn(db_.conn, u"0003_einstellungen"_s, u"links"_s, u"window_left"_s, u"SMALLINT"_s));
}

}  // namespace
