#pragma once

#include <QByteArray>
#include <QString>

#include "reports/ReportInput.h"

// The XHTML 1.1 report over the given interfaces: daily, monthly, own-range
// and yearly tables as the settings choose, and a summary per interface.
// UTF-8, lines end with CR LF. Names and texts are escaped, so the document
// is well-formed whatever an interface is called.
QByteArray MakeXHTMLReportUtf8(const ReportInput& input, const ReportProgress& progress = {});
// The same document as text.
QString MakeXHTMLReport(const ReportInput& input, const ReportProgress& progress = {});
