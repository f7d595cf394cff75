#include "gui/mainwindow/LiveGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>

#include "language/TLanguage_Base.h"

using namespace Qt::StringLiterals;

void SetupLiveGrid(QTableWidget& grid) {
  grid.setColumnCount(kLiveGridColumns);
  grid.setRowCount(0);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.setShowGrid(true);
  grid.verticalHeader()->setVisible(false);
  grid.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid.horizontalHeader()->setDefaultSectionSize(100);
  grid.horizontalHeader()->setStretchLastSection(false);
  grid.setWordWrap(false);
}

void SetLiveGridHeaders(QTableWidget& grid, const TLanguage_Base& language) {
  QStringList headers;
  for (int n = 0; n < grid.columnCount(); ++n) {
    headers.append(language.GetString(
        u"TMainform"_s, u"Livedata_StringGrid->Cells["_s + QString::number(n) + u"][0]"_s));
  }
  grid.setHorizontalHeaderLabels(headers);
}

QStringList LiveRowTexts(TNic& nic, int base, const QuantityUnits& units, const QLocale& locale) {
  const auto rate = [&](long double value) -> QString {
    return FormatDisplayRate(value, base, units, false, locale);
  };
  const auto bytes = [&](long double value) -> QString {
    return FormatDisplayQuantity(value, base, units, false, locale);
  };
  const TNic::DayBytes today = nic.GetTodayShown();
  return {nic.GetName(), rate(nic.GetRate_Send()), rate(nic.GetRate_Received()), bytes(today.sent),
          bytes(today.received)};
}

bool InLiveGrid(TNic& nic) { return nic.Prefs().ShowLivedata && ShowsAsLink(nic); }

int LivedataRowCount(const NicVector& v) {
  return static_cast<int>(
      std::count_if(v.begin(), v.end(), [](const auto& nic) { return nic && InLiveGrid(*nic); }));
}

void RecountRows(QTableWidget& grid, const NicVector& v) {
  const int rows = LivedataRowCount(v);
  if (grid.rowCount() != rows) grid.setRowCount(rows);
}

void SizeColumns(QTableWidget& grid, int mode) {
  const int columns = grid.columnCount();
  QHeaderView& header = *grid.horizontalHeader();
  // The header draws in its own font (bold under some styles) between the
  // style's margins: measured so, a header text is never cut.
  const QFontMetrics headerMetrics(header.font());
  const int headerMargins =
      2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  const auto headerWidth = [&](int c) {
    const QTableWidgetItem* h = grid.horizontalHeaderItem(c);
    return h && !h->text().isEmpty() ? headerMetrics.horizontalAdvance(h->text()) + headerMargins
                                     : 0;
  };
  switch (static_cast<GridSizingMode>(mode)) {
    case GridSizingMode::AsNeeded: {
      const QFontMetrics metrics(grid.font());
      // The style's minimum section size would widen narrow columns.
      header.setMinimumSectionSize(std::min(header.minimumSectionSize(), 15));
      for (int c = 0; c < columns; ++c) {
        int widest = headerWidth(c);
        for (int r = 0; r < grid.rowCount(); ++r) {
          if (const QTableWidgetItem* item = grid.item(r, c))
            widest = std::max(widest, metrics.horizontalAdvance(item->text()));
        }
        header.resizeSection(c, std::max(10, widest) + 5);
      }
      break;
    }
    case GridSizingMode::Consistent: {
      if (columns <= 0) return;
      // A grid narrower than the margin would give negative widths.
      const int width = std::max(10, (grid.width() - 40) / columns);
      header.setDefaultSectionSize(width);
      // A share narrower than a header would cut its text (a narrow window,
      // a long translation): that column takes what its header needs and the
      // grid scrolls instead.
      for (int c = 0; c < columns; ++c) header.resizeSection(c, std::max(width, headerWidth(c)));
      break;
    }
    case GridSizingMode::DoNothing:
    default:
      return;
  }
  grid.viewport()->update();
}

namespace {

// Rates and totals line up on their units.
bool IsNumberColumn(int column) { return column >= 1 && column <= 4; }

void WriteRow(QTableWidget& grid, int row, const QStringList& texts) {
  for (int c = 0; c < texts.size() && c < grid.columnCount(); ++c) {
    if (QTableWidgetItem* item = grid.item(row, c)) {
      if (item->text() != texts[c]) item->setText(texts[c]);
    } else {
      auto* created = new QTableWidgetItem(texts[c]);
      if (IsNumberColumn(c)) created->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid.setItem(row, c, created);
    }
  }
}

}  // namespace

void LiveRefresh(QTableWidget& grid, const NicVector& v, TrafficMonitor::RefreshMode mode,
                 const LiveRefreshContext& context) {
  if (v.empty()) {
    if (context.gridShowing) grid.setRowCount(0);
    return;
  }
  // Rows follow the records' current ShowLivedata (and the dial-up record's
  // connection), so a change never leaves rows stale or invisible. When the
  // number of rows changed, the rows after the changed one moved: all are
  // written again.
  if (context.gridShowing) {
    const int before = grid.rowCount();
    RecountRows(grid, v);
    if (grid.rowCount() != before) mode = TrafficMonitor::RefreshMode::AllRecords;
  }

  if (mode == TrafficMonitor::RefreshMode::LastRecord) {
    // The dial-up record; interfaces that appeared while running follow it.
    std::size_t at = 0;
    int gridRow = 0;
    while (at < v.size() && !(v[at] && v[at]->GetIsDialup())) {
      if (v[at] && InLiveGrid(*v[at])) ++gridRow;
      ++at;
    }
    if (at == v.size()) return;
    TNic* nic = v[at].get();
    try {
      if (context.gridShowing && InLiveGrid(*nic) && gridRow < grid.rowCount())
        WriteRow(grid, gridRow, LiveRowTexts(*nic, context.base, context.units, context.locale));
    } catch (...) {
      // A failing record must not stop the display.
    }
    return;
  }

  int row = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    TNic* nic = v[i].get();
    if (!nic || !InLiveGrid(*nic)) continue;
    try {
      if (context.gridShowing)
        WriteRow(grid, row++, LiveRowTexts(*nic, context.base, context.units, context.locale));
    } catch (...) {
      // As above: the other records are still refreshed.
    }
  }
}
