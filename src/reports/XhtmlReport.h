#pragma once

#include <QString>

#include "reports/ReportInput.h"

// The XHTML 1.1 report over the given interfaces: daily, monthly, own-range
// and yearly tables as the settings choose, and a summary per interface.
// Lines are joined with CR LF. Names and texts are escaped, so the document
// is well-formed whatever an interface is called.
QString MakeXHTMLReport(const ReportInput& input, const ReportProgress& progress = {});
