#pragma once

#include <QString>
#include <QStringList>

#include "storage/Connection.h"

// Runs one statement without a result set. On failure throws DbError whose
// message is "Error in SQLFunctions_Unit->DoSQL (420) - Errormessage: " + the
// engine's message (the engine's result code is kept).
void DoSQL(Connection& conn, const QString& sql);

// Create a preferences table (the caller joins name and suffix); false when
// the statement fails.
bool CreatePrefsTable(Connection& conn, const QString& name);

// The columns of a preferences table that hold the interface's billing
// period and quota (name, declared type). Tables made before them get them
// through AddBillingColumns; their empty values read as the defaults.
struct PrefsColumn {
  const char16_t* name;
  const char16_t* type;
};
extern const PrefsColumn kBillingColumns[8];
// Adds the billing columns a preferences table lacks; returns how many were
// added. DbError when the table cannot be read or changed.
int AddBillingColumns(Connection& conn, const QString& table);

// Whether a table of that name can be read.
bool TableOpens(Connection& conn, const QString& name);

// What EnsurePrefsTable and EnsureTrafficTable found or did.
enum class EnsureResult { Created = 0, Existed = 1, Failed = 2 };

// Makes sure an interface's preferences table exists: Existed leaves its
// contents untouched, Created adds the default row, Failed creates nothing.
// `maxSpeed` is the link speed in bytes per second, `interfaceType` the IANA
// interface type number; the dial-up record is always shown and has no speed.
// `shownByKind` 0 or 1 decides shown and reported instead of the type (the
// caller knows the kind of link); -1 leaves it to the type.
EnsureResult EnsurePrefsTable(Connection& conn, const QString& table, bool isDialup,
                              long double maxSpeed, int interfaceType, int shownByKind = -1);
// Replaces the rows of an existing preferences table that holds no usable row
// by the default row (as EnsurePrefsTable writes it); the rows it replaced go
// to `replaced` as "column=value, ..." texts. False, and nothing changed, when
// that fails (no such table, another layout).
bool WriteDefaultPrefsRow(Connection& conn, const QString& table, bool isDialup,
                          long double maxSpeed, int interfaceType, QStringList* replaced = nullptr,
                          int shownByKind = -1);

// Names of all user tables. DbError when the file cannot be read.
QStringList ListTables(Connection& conn);
