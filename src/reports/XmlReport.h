#pragma once

#include <QString>

#include "reports/ReportInput.h"

// The XML report (root element quorvelreport) with the raw byte counts of
// the daily, monthly and yearly lists the settings choose. Lines are joined
// with CR LF; names are escaped.
QString MakeXMLReport(const ReportInput& input, const ReportProgress& progress = {});
