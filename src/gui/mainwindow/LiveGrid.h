#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "traffic/CacheFile.h"
#include "traffic/FormatQuantity.h"
#include "traffic/TrafficMonitor.h"

class QTableWidget;
class TLanguage_Base;

// Column sizing of the live and statistics grids, as the options store it.
enum class GridSizingMode { AsNeeded = 0, DoNothing = 1, Consistent = 2 };

inline constexpr int kLiveGridColumns = 5;

// The live grid's fixed settings: five read-only columns, whole-row selection,
// both grid lines, columns sizable by the user, default width 100.
void SetupLiveGrid(QTableWidget& grid);

// Header texts from the language file ("Livedata_StringGrid->Cells[n][0]").
void SetLiveGridHeaders(QTableWidget& grid, const TLanguage_Base& language);

// The five cell texts of one record: name, send and receive rate (per
// second), today's sent and received bytes (stored and not yet stored). The
// table name is the interfaces page's business, not the live figures'.
QStringList LiveRowTexts(TNic& nic, int base, const QuantityUnits& units,
                         const QLocale& locale = QLocale());

// Whether the record has a row: its ShowLivedata, and the dial-up record only
// while it is connected or carried traffic today.
bool InLiveGrid(TNic& nic);

// Number of records shown in the grid.
int LivedataRowCount(const NicVector& v);

// One data row per record in the grid (the header is not a row here).
void RecountRows(QTableWidget& grid, const NicVector& v);

// Sizes the columns by mode (an int as stored in the options; values outside
// the three modes change nothing):
// AsNeeded: widest text of the column, header included, at least 10, plus 5;
// DoNothing: unchanged; Consistent: (grid width - 40) / column count each,
// but never narrower than the column's header text.
void SizeColumns(QTableWidget& grid, int mode);

struct LiveRefreshContext {
  bool gridShowing = false;  // the main window is visible: only then is the grid written
  int base = 1024;
  QuantityUnits units;
  QLocale locale;
};

// The live refresh after a poll (the graphs are fed by the graph models).
// AllRecords: every record in the grid, rows written in record order.
// LastRecord: only the last record, when it is the dial-up record; its row is
// the grid's last row. An exception while refreshing one record ends only
// that record's refresh.
void LiveRefresh(QTableWidget& grid, const NicVector& v, TrafficMonitor::RefreshMode mode,
                 const LiveRefreshContext& context);
