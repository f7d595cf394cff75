#include "storage/SQLFunctions.h"

#include <algorithm>
#include <cmath>

#include "base/FloatFormat.h"

using namespace Qt::StringLiterals;

void DoSQL(Connection& conn, const QString& sql) {
  try {
    Query query(conn);
    query.SetSQL(sql);
    query.ExecSQL();
  } catch (const DbError& e) {
    throw DbError(u"Error in SQLFunctions_Unit->DoSQL (420) - Errormessage: "_s + e.message(),
                  e.code());
  }
}

bool CreatePrefsTable(Connection& conn, const QString& name) {
  try {
    DoSQL(conn, u"CREATE TABLE "_s + name +
                    u" (showoptions CHAR(6), window_left SMALLINT, window_top SMALLINT, "
                    u"window_height SMALLINT, window_width SMALLINT, ontop SMALLINT, trans "
                    u"SMALLINT, transvalue SMALLINT, report SMALLINT, gridcolor LONG, backcolor "
                    u"LONG, sendgraph LONG, recvgraph LONG, clickthrough SMALLINT, maxspeeddown "
                    u"DOUBLE, maxspeedup DOUBLE, shortnamelength SMALLINT)"_s);
    return true;
  } catch (const DbError&) {
    return false;
  }
}

const PrefsColumn kBillingColumns[8] = {
    {u"billingday", u"SMALLINT"}, {u"quotaamount", u"DOUBLE"},         {u"quotaunit", u"SMALLINT"},
    {u"quotacount", u"SMALLINT"}, {u"quotawarn1", u"SMALLINT"},        {u"quotawarn2", u"SMALLINT"},
    {u"quotanoticed", u"LONG"},   {u"quotanoticedlevel", u"SMALLINT"},
};

int AddBillingColumns(Connection& conn, const QString& table) {
  Query query(conn);
  query.SetSQL(u"SELECT * FROM "_s + table);
  query.Open();
  int added = 0;
  for (const PrefsColumn& column : kBillingColumns) {
    const QString name = QString::fromUtf16(column.name);
    if (query.FieldIndex(name) >= 0) continue;
    DoSQL(conn, u"ALTER TABLE "_s + table + u" ADD COLUMN "_s + name + u' ' +
                    QString::fromUtf16(column.type));
    ++added;
  }
  return added;
}

bool TableOpens(Connection& conn, const QString& name) {
  try {
    Query query(conn);
    query.SetSQL(u"Select * From "_s + name);
    query.Open();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

namespace {

void InsertDefaultPrefsRow(Connection& conn, const QString& table, bool isDialup,
                           long double maxSpeed, int interfaceType, int shownByKind) {
  // An unknown link speed (negative, NaN) is stored as 0, "no limit known".
  const long double speed = std::isfinite(maxSpeed) && maxSpeed > 0 ? std::floor(maxSpeed) : 0;
  const QString maxSpeedText = isDialup ? u"0"_s : FloatToStrShortest(speed);
  static const int kShownTypes[] = {1, 6, 9, 71, 144};
  const bool shown =
      isDialup || (shownByKind >= 0 ? shownByKind == 1
                                    : std::find(std::begin(kShownTypes), std::end(kShownTypes),
                                                interfaceType) != std::end(kShownTypes));
  // Live data, statistics and reports, but no graph window: a first start
  // gives one window to the link that carries the traffic, and the user
  // switches on any other.
  const QString showoptions = shown ? u"101000"_s : u"000000"_s;
  const QString report = shown ? u"1"_s : u"0"_s;
  // The columns are named: a table may also have the billing columns, which
  // stay empty (their defaults). The window has no size yet: the graph window
  // sizes and places itself when it is first shown.
  DoSQL(conn, u"INSERT INTO "_s + table +
                  u" (showoptions, window_left, window_top, window_height, window_width, ontop, "
                  u"trans, transvalue, report, gridcolor, backcolor, sendgraph, recvgraph, "
                  u"clickthrough, maxspeeddown, maxspeedup, shortnamelength) VALUES('"_s +
                  showoptions + u"', '0', '0', '0', '0', '0', '0', '0', '"_s + report +
                  u"', '16150899', '16744825', '255', '16711680', '0', '"_s + maxSpeedText +
                  u"', '"_s + maxSpeedText + u"', '10')"_s);
}

}  // namespace

EnsureResult EnsurePrefsTable(Connection& conn, const QString& table, bool isDialup,
                              long double maxSpeed, int interfaceType, int shownByKind) {
  if (TableOpens(conn, table)) return EnsureResult::Existed;
  try {
    // Table and default row together: a table left without its row would never
    // load, as an existing table is not touched again.
    Connection::Transaction transaction(conn);
    if (!CreatePrefsTable(conn, table)) return EnsureResult::Failed;
    InsertDefaultPrefsRow(conn, table, isDialup, maxSpeed, interfaceType, shownByKind);
    AddBillingColumns(conn, table);
    transaction.Commit();
    return EnsureResult::Created;
  } catch (const DbError&) {
    return EnsureResult::Failed;
  }
}

bool WriteDefaultPrefsRow(Connection& conn, const QString& table, bool isDialup,
                          long double maxSpeed, int interfaceType, QStringList* replaced,
                          int shownByKind) {
  try {
    Connection::Transaction transaction(conn);
    Query query(conn);
    query.SetSQL(u"SELECT * FROM "_s + table);
    query.Open();
    for (; !query.Eof(); query.Next()) {
      QStringList fields;
      for (int i = 0; i < query.FieldCount(); ++i)
        fields.append(query.FieldName(i) + u'=' + query.AsString(i));
      if (replaced) replaced->append(fields.join(u", "_s));
    }
    DoSQL(conn, u"DELETE FROM "_s + table);
    InsertDefaultPrefsRow(conn, table, isDialup, maxSpeed, interfaceType, shownByKind);
    transaction.Commit();
    return true;
  } catch (const DbError&) {
    return false;
  }
}

QStringList ListTables(Connection& conn) { return conn.ListTables(); }
