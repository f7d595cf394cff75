#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "reports/ReportInput.h"

class Connection;

// The day rows of a traffic table in date order, all of them or those from
// `from` to `to` (both days included) when both are valid. DbError when the
// table cannot be read (no such table, no database).
QList<DayRow> ReadDayRows(Connection& db, const QString& table, QDate from = {}, QDate to = {});
