#pragma once

#include <QByteArray>
#include <QString>

#include "reports/ReportInput.h"

// The XML report (root element quorvelreport) with the raw byte counts of
// the daily, monthly and yearly lists the settings choose. UTF-8, lines end
// with CR LF; names are escaped.
QByteArray MakeXMLReportUtf8(const ReportInput& input, const ReportProgress& progress = {});
// The same document as text.
QString MakeXMLReport(const ReportInput& input, const ReportProgress& progress = {});
