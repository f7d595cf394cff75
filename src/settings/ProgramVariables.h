#pragma once

#include <QString>
#include <QStringList>

// The installation-wide names the program cannot run without (section names
// of the options file, the preferences table suffix, the names of its files).
// Returns the keys of the variables file that are missing or empty, or the
// file's own name when it cannot be read at all; empty when all are there.
QStringList MissingProgramVariables(const QString& variablesFile);

// The plain message for an installation whose variables file is incomplete.
QString MissingVariablesMessage(const QString& variablesFile, const QStringList& missing);
