#pragma once

#include <QString>
#include <QUrlQuery>

#include "httpserver/HttpRoutes.h"

class HttpSource;

// The JSON interface: bytes as integers, dates as ISO 8601 (YYYY-MM-DD).
// Every link with its identity, today's and this month's figures and rates.
HttpReply JsonInterfaces(HttpSource& source);
// The stored days of "interface" from "from" to "to" (default: the 30 days up
// to today); 400 for a missing interface or a bad date, 404 for an unknown one.
HttpReply JsonDays(HttpSource& source, const QUrlQuery& query);
// The months of "interface" with stored traffic.
HttpReply JsonMonths(HttpSource& source, const QUrlQuery& query);
// The traffic by application of the days from "from" to "to" (default:
// today), with "Other" and the counted interfaces' total; 400 for a bad date,
// 404 when the traffic per application is not counted.
HttpReply JsonApplications(HttpSource& source, const QUrlQuery& query);
// {"error": message} with the status.
HttpReply JsonError(int status, const QString& message);
