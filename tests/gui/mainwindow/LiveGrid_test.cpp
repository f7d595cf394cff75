#include "gui/mainwindow/LiveGrid.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>

#include "support/DisplayTestSupport.h"

using namespace Qt::StringLiterals;
using namespace display_test;
using Mode = TrafficMonitor::RefreshMode;

namespace {

QStringList RowTexts(const QTableWidget& grid, int row) {
  QStringList texts;
  for (int c = 0; c < grid.columnCount(); ++c) {
    const QTableWidgetItem* item = grid.item(row, c);
    texts.append(item ? item->text() : QString());
  }
  return texts;
}

class LiveGridTest : public testing::Test {
 protected:
  void SetUp() override {
    SetupLiveGrid(grid_);
    v_.push_back(MakeRecord(u"eth0"_s, u"0002"_s, 2048, 1536000));
    v_.push_back(MakeRecord(u"wlan0"_s, u"0003"_s, 10, 20));
    v_.push_back(MakeRecord(u"ppp0"_s, u"dfu"_s, 3000000, 4000000000ULL));
    v_[2]->SetIsDialup(true);
    for (auto& nic : v_) nic->Prefs().ShowLivedata = true;
    context_.gridShowing = true;
    context_.base = 1024;
    context_.units = Units();
  }

  QStringList Expected(std::size_t i) const {
    return LiveRowTexts(*v_[i], 1024, Units(), context_.locale);
  }

  QTableWidget grid_;
  NicVector v_;
  LiveRefreshContext context_;
};

TEST_F(LiveGridTest, RowTextsAreNameRatesAndTodaysBytesWithoutTheTable) {
  TNic& eth = *v_[0];
  const QuantityUnits units = Units();
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  // Rates per second; a plain byte count without decimals.
  EXPECT_EQ(
      LiveRowTexts(eth, 1024, units, us),
      (QStringList{u"eth0"_s, u"2.00 KiB/s"_s, u"1.46 MiB/s"_s, u"2.00 KiB"_s, u"1.46 MiB"_s}));
  EXPECT_EQ(LiveRowTexts(*v_[1], 1024, units, us)[3], u"10 B"_s);
  // Base 1000 takes the other unit list; numbers follow the locale.
  EXPECT_EQ(LiveRowTexts(eth, 1000, units, QLocale(QLocale::German, QLocale::Germany))[4],
            u"1,54 MB"_s);
  // The table ("0002", "dfu") belongs on the interfaces page: no cell says it.
  for (std::size_t i = 0; i < v_.size(); ++i)
    EXPECT_FALSE(LiveRowTexts(*v_[i], 1024, units).contains(v_[i]->GetIndex())) << i;
}

TEST_F(LiveGridTest, NoTableColumn) {
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  EXPECT_EQ(grid_.columnCount(), 5);
  for (int r = 0; r < grid_.rowCount(); ++r)
    EXPECT_FALSE(RowTexts(grid_, r).contains(v_[std::size_t(r)]->GetIndex())) << r;
}

TEST_F(LiveGridTest, NumberColumnsAreRightAligned) {
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  for (int c = 0; c < kLiveGridColumns; ++c) {
    const bool number = c >= 1 && c <= 4;
    EXPECT_EQ(grid_.item(0, c)->textAlignment() & Qt::AlignRight ? true : false, number) << c;
  }
}

TEST_F(LiveGridTest, HiddenRecordsLeaveNoGap) {
  v_[1]->Prefs().ShowLivedata = false;
  v_[1]->Prefs().ShowGraphform = true;

  LiveRefresh(grid_, v_, Mode::AllRecords, context_);

  ASSERT_EQ(grid_.rowCount(), 2);
  EXPECT_EQ(RowTexts(grid_, 0), Expected(0));
  EXPECT_EQ(RowTexts(grid_, 1), Expected(2));  // the third record moved up
}

TEST_F(LiveGridTest, NoShownRecordLeavesOnlyTheHeader) {
  for (auto& nic : v_) nic->Prefs().ShowLivedata = false;
  grid_.setRowCount(3);
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  EXPECT_EQ(grid_.rowCount(), 0);
  EXPECT_EQ(grid_.horizontalHeader()->count(), kLiveGridColumns);
}

TEST_F(LiveGridTest, HiddenWindowLeavesTheGridAlone) {
  context_.gridShowing = false;
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  EXPECT_EQ(grid_.rowCount(), 0);
}

TEST_F(LiveGridTest, RowsFollowChangedPreferences) {
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  ASSERT_EQ(grid_.rowCount(), 3);
  v_[0]->Prefs().ShowLivedata = false;
  LiveRefresh(grid_, v_, Mode::AllRecords, context_);
  ASSERT_EQ(grid_.rowCount(), 2);
  EXPECT_EQ(RowTexts(grid_, 0), Expected(1));
}

TEST_F(LiveGridTest, LastRecordModeWritesTheDialupRowOnly) {
  v_[2]->Prefs().ShowGraphform = true;
  grid_.setRowCount(3);
  LiveRefresh(grid_, v_, Mode::LastRecord, context_);
  ASSERT_EQ(grid_.rowCount(), 3);
  EXPECT_EQ(RowTexts(grid_, 2), Expected(2));
  EXPECT_EQ(RowTexts(grid_, 0), QStringList(kLiveGridColumns, QString()));
}

TEST_F(LiveGridTest, LastRecordModeIgnoresAnInterfaceRecord) {
  v_[2]->SetIsDialup(false);
  v_[2]->Prefs().ShowGraphform = true;
  grid_.setRowCount(3);
  LiveRefresh(grid_, v_, Mode::LastRecord, context_);
  EXPECT_EQ(RowTexts(grid_, 2), QStringList(kLiveGridColumns, QString()));
}

// A dial-up record has a row while its connection is up or when it carried
// traffic today; a machine without a PPP link sees no row of zeros.
TEST_F(LiveGridTest, DialupRowOnlyWithAConnectionOrTrafficToday) {
  struct Case {
    int status;
    std::uint64_t bytes;
    bool row;
  };
  const Case cases[] = {
      {-1, 0, false},  // not yet polled
      {3, 0, false},   // no PPP link
      {2, 0, false},   // links cannot be read
      {0, 0, true},    // connected, nothing sent yet
      {3, 500, true},  // connection gone, traffic of today stays visible
  };
  for (const Case& c : cases) {
    NicVector v;
    v.push_back(MakeRecord(u"eth0"_s, u"0002"_s, 10, 20));
    v.push_back(MakeRecord(u"Dial-up connection"_s, u"dfu"_s, c.bytes, c.bytes));
    v[1]->SetIsDialup(true);
    v[1]->SetStatus(c.status);
    for (auto& nic : v) nic->Prefs().ShowLivedata = true;
    QTableWidget grid;
    SetupLiveGrid(grid);
    LiveRefresh(grid, v, Mode::AllRecords, context_);
    EXPECT_EQ(grid.rowCount(), c.row ? 2 : 1) << c.status << ' ' << c.bytes;
    EXPECT_EQ(InLiveGrid(*v[1]), c.row);
    EXPECT_TRUE(InLiveGrid(*v[0]));  // network records whatever their status
  }
}

// The dial-up record connects between two interface polls: its row appears
// in the middle (interfaces that appeared later follow it), so the rows
// after it are written again, not left one row off.
TEST_F(LiveGridTest, DialupConnectingInLastRecordModeRewritesTheRowsAfterIt) {
  NicVector v;
  v.push_back(MakeRecord(u"eth0"_s, u"0002"_s, 10, 20));
  v.push_back(MakeRecord(u"Dial-up connection"_s, u"dfu"_s, 0, 0));
  v.push_back(MakeRecord(u"usb0"_s, u"0009"_s, 30, 40));  // appeared while running
  v[1]->SetIsDialup(true);
  v[1]->SetStatus(3);
  for (auto& nic : v) nic->Prefs().ShowLivedata = true;
  LiveRefresh(grid_, v, Mode::AllRecords, context_);
  ASSERT_EQ(grid_.rowCount(), 2);
  EXPECT_EQ(RowTexts(grid_, 1)[0], u"usb0"_s);

  v[1]->SetStatus(0);
  LiveRefresh(grid_, v, Mode::LastRecord, context_);
  ASSERT_EQ(grid_.rowCount(), 3);
  EXPECT_EQ(RowTexts(grid_, 1)[0], u"Dial-up connection"_s);
  EXPECT_EQ(RowTexts(grid_, 2)[0], u"usb0"_s);
}

TEST_F(LiveGridTest, RecountRowsCountsShownRecords) {
  v_[1]->Prefs().ShowLivedata = false;
  RecountRows(grid_, v_);
  EXPECT_EQ(grid_.rowCount(), 2);
  EXPECT_EQ(LivedataRowCount(v_), 2);
  EXPECT_EQ(LivedataRowCount(NicVector{}), 0);
}

TEST(SizeColumnsTest, AsNeededFitsTheWidestTextWithAMinimum) {
  QTableWidget grid(2, 3);
  grid.setHorizontalHeaderLabels({QString(), u"x"_s, u"Header"_s});
  grid.setItem(1, 2, new QTableWidgetItem(u"a much longer cell text"_s));
  SizeColumns(grid, static_cast<int>(GridSizingMode::AsNeeded));
  const QFontMetrics metrics(grid.font());
  QHeaderView& header = *grid.horizontalHeader();
  const int margins = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  EXPECT_EQ(grid.columnWidth(0), 15);  // empty column: minimum 10 + 5
  EXPECT_EQ(grid.columnWidth(1),
            std::max(10, QFontMetrics(header.font()).horizontalAdvance(u"x"_s) + margins) + 5);
  EXPECT_EQ(grid.columnWidth(2), metrics.horizontalAdvance(u"a much longer cell text"_s) + 5);
}

// A header wider than its cells, in a header font larger than the grid's (as
// at a high scale or under a style with bold headers), is shown whole.
TEST(SizeColumnsTest, AsNeededFitsTheHeaderInItsOwnFont) {
  QTableWidget grid(1, 1);
  grid.setHorizontalHeaderLabels({u"Heute empfangen"_s});
  grid.setItem(0, 0, new QTableWidgetItem(u"1,5 MiB"_s));
  QFont big = grid.font();
  big.setPointSizeF(big.pointSizeF() * 2);
  big.setBold(true);
  grid.horizontalHeader()->setFont(big);
  SizeColumns(grid, static_cast<int>(GridSizingMode::AsNeeded));
  EXPECT_GE(grid.columnWidth(0), QFontMetrics(big).horizontalAdvance(u"Heute empfangen"_s));
}

TEST(SizeColumnsTest, ConsistentSharesTheWidthMinusTheMargin) {
  QTableWidget grid(1, 6);
  grid.resize(640, 200);
  SizeColumns(grid, static_cast<int>(GridSizingMode::Consistent));
  for (int c = 0; c < 6; ++c) EXPECT_EQ(grid.columnWidth(c), 100) << "column " << c;
}

// In a narrow grid the equal share is less than a long header needs: that
// column keeps its header whole, the others take the share.
TEST(SizeColumnsTest, ConsistentNeverCutsAHeader) {
  QTableWidget grid(1, 3);
  grid.setHorizontalHeaderLabels({u"a"_s, u"Heute empfangen (ein langer Kopf)"_s, u"b"_s});
  grid.resize(190, 200);  // (190 - 40) / 3 = 50 each
  SizeColumns(grid, static_cast<int>(GridSizingMode::Consistent));
  EXPECT_EQ(grid.columnWidth(0), 50);
  EXPECT_GE(grid.columnWidth(1),
            QFontMetrics(grid.horizontalHeader()->font())
                .horizontalAdvance(u"Heute empfangen (ein langer Kopf)"_s));
  EXPECT_EQ(grid.columnWidth(2), 50);
}

TEST(SizeColumnsTest, DoNothingAndUnknownModesKeepTheWidths) {
  for (const int mode : {static_cast<int>(GridSizingMode::DoNothing), -1, 7}) {
    QTableWidget grid(1, 2);
    grid.resize(640, 200);
    grid.setColumnWidth(0, 33);
    grid.setColumnWidth(1, 77);
    SizeColumns(grid, mode);
    EXPECT_EQ(grid.columnWidth(0), 33) << "mode " << mode;
    EXPECT_EQ(grid.columnWidth(1), 77) << "mode " << mode;
  }
}

}  // namespace
