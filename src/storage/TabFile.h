#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <vector>

#include "base/DateTime.h"

// One day of a traffic table: bytes received and sent.
struct DayAmount {
  TDateTime day = 0;
  double received = 0;
  double sent = 0;
};

// The table export file (".tab"): no header, CR LF line ends, three lines per
// day in day order: the day as MM/DD/YYYY, the received bytes, the sent bytes
// (shortest form, the locale's decimal separator).
QByteArray WriteTabFile(const std::vector<DayAmount>& days, const QLocale& locale = QLocale());

// A record of the file that could not be read.
struct TabRecordError {
  int record = 0;  // from 1
  int line = 0;    // line of its date, from 1
  QString reason;
};

struct TabFileContents {
  std::vector<DayAmount> days;
  std::vector<TabRecordError> skipped;
};

// Reads the records of an export file. Line ends may be CR LF, LF or CR. A
// record whose date is no MM/DD/YYYY day, whose amounts are no numbers of
// bytes (negative, not finite), or that is cut short at the end is skipped and
// listed; the other records are kept in file order.
TabFileContents ParseTabFile(const QByteArray& data, const QLocale& locale = QLocale());

// The file an export of `table` to the chosen `file` writes: the extension
// (".tab" when the name has none) moves behind "_" + table, so traffic.tab
// with table 0003 gives traffic_0003.tab.
QString ExportTargetName(const QString& file, const QString& table);
