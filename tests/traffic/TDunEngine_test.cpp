/*
 * Tests the dial-up engine: each DoDUNEngine call reads the scripted interface table, takes the
 * first operational row of type 23, updates the record's status, rates and totals, and returns a
 * label built from the language texts. Without such a row the status is 3; a read that returns
 * failure gives status 2 and the no-connection label without a message. A read that throws shows
 * one error message, and shows it again only after a good pass. guard aliases
 * nicSettings.doubleTraffic, which is true in the fixture; under it the first reading is only a
 * baseline.
 */
#include "traffic/TDunEngine.h"

#include <gtest/gtest.h>

#include "support/FakeTextSource.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"

namespace {

// Builds one interface row; the name defaults to "ppp0" and the speed to 0.
IfRow Link(std::uint32_t index, std::int32_t type, std::uint32_t oper, std::uint64_t in,
           std::uint64_t out, const char* name = "ppp0", std::uint64_t speed = 0) {
  IfRow r;
  r.index = index;
  r.type = type;
  r.operStatus = oper;
  r.inOctets = in;
  r.outOctets = out;
  r.description = name;
  r.speed = speed;
  return r;
}

class DialupTest : public ::testing::Test {
 protected:
  // Replaces the scripted rows, then runs one engine pass on the fixture's record and returns its
  // label.
  QString Tick(std::vector<IfRow> rows) {
    table.Set(std::move(rows));
    return engine.DoDUNEngine(record);
  }

  ScriptedInterfaceTable table;
  RecordingMessageService messages;
  // Echoes "section/key:" so a label shows which key was used.
  FakeTextSource texts{[](const QString& section, const QString& key) -> QString {
    return section + u'/' + key + u':';
  }};
  TDunEngine engine{table, &texts, messages};
  NicSettings nicSettings{1000, true, QStringLiteral("_prefs")};
  bool& guard = nicSettings.doubleTraffic;
  TNic record{nicSettings};
};

// Rows of type 23 that are connecting or down count as inactive, like having no such row. The
// connected label is description@speed. The rate is 0 in each case because every case is a single
// reading.
TEST_F(DialupTest, StatesAndLabels) {
  struct Case {
    const char* name;
    std::vector<IfRow> rows;
    int status;
    const char* label;
  };
  const Case cases[] = {
      {"no PPP link", {Link(1, 24, kOperOperational, 5, 5, "lo")}, 3, "Strings/dfu_inactive:"},
      {"dialling", {Link(7, 23, kOperConnecting, 5, 5)}, 3, "Strings/dfu_inactive:"},
      {"down", {Link(7, 23, kOperNonOperational, 5, 5)}, 3, "Strings/dfu_inactive:"},
      {"connected",
       {Link(1, 6, kOperOperational, 9, 9, "eth0"),
        Link(7, 23, kOperOperational, 0, 0, "ppp0", 56000)},
       0,
       "Strings/dfu_active:ppp0@56000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tick(c.rows).toStdString(), c.label) << c.name;
    EXPECT_EQ(record.GetStatus(), c.status) << c.name;
    EXPECT_EQ(record.GetRate_Received(), 0) << c.name;
  }
  // A read that returns failure, without throwing, sets status 2 and shows no message.
  table.SetFailing(true);
  EXPECT_EQ(engine.DoDUNEngine(record), QStringLiteral("Strings/dfu_noconnection:"));
  EXPECT_EQ(record.GetStatus(), 2);
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DialupTest, LabelsFollowTheLanguageLoadedLater) {
  const std::vector<IfRow> connected{Link(7, 23, kOperOperational, 0, 0, "ppp0", 56000)};
  EXPECT_EQ(Tick({}), QStringLiteral("Strings/dfu_inactive:"));
  // The texts are loaded after the engine is built, and the following labels use them, so labels
  // are looked up on each pass.
  texts.Load([](const QString&, const QString& key) -> QString {
    return QStringLiteral("de:") + key + u' ';
  });
  EXPECT_EQ(Tick({}), QStringLiteral("de:dfu_inactive "));
  EXPECT_EQ(Tick(connected), QStringLiteral("de:dfu_active ppp0@56000"));
  table.SetFailing(true);
  EXPECT_EQ(engine.DoDUNEngine(record), QStringLiteral("de:dfu_noconnection "));
}

// With the guard off, the first reading counts in full. The second row, ppp1, is ignored: the
// rates are the row-7 differences 5000 − 4000 = 1000 and 700 − 600 = 100.
TEST_F(DialupTest, CountsOnlyTheFirstConnection) {
  guard = false;
  Tick({Link(7, 23, kOperOperational, 4000, 600), Link(8, 23, kOperOperational, 1, 1, "ppp1")});
  Tick({Link(7, 23, kOperOperational, 5000, 700), Link(8, 23, kOperOperational, 9, 9, "ppp1")});
  EXPECT_EQ(record.GetRate_Received(), 1000);
  EXPECT_EQ(record.GetRate_Send(), 100);
  EXPECT_EQ(record.GetTotal_Received(), 5000);
  EXPECT_EQ(record.GetTotal_Sent(), 700);
}

// The first reading after the start is a baseline under the guard. A hang-up
// keeps the last readings; the next connection's counters start below them and
// are counted from 0.
TEST_F(DialupTest, FirstReadingIsABaselineAndLaterConnectionsCount) {
  // Trace: 123456/7890 is the baseline. +1000/+100 are counted. The hang-up keeps the totals at
  // 1000/100. The new link's 300/30 lies below the last readings, so it is counted from 0, giving
  // 1300/130.
  Tick({});
  Tick({Link(7, 23, kOperOperational, 123456, 7890)});
  EXPECT_EQ(record.GetTotal_Received(), 0);
  EXPECT_EQ(record.GetTotal_Sent(), 0);
  Tick({Link(7, 23, kOperOperational, 124456, 7990)});
  EXPECT_EQ(record.GetTotal_Received(), 1000);
  Tick({});  // hung up
  EXPECT_EQ(record.GetStatus(), 3);
  EXPECT_EQ(record.GetRate_Received(), 0);
  EXPECT_EQ(record.GetTotal_Received(), 1000);
  Tick({Link(9, 23, kOperOperational, 300, 30)});  // dialled again
  EXPECT_EQ(record.GetTotal_Received(), 1300);
  EXPECT_EQ(record.GetTotal_Sent(), 130);
}

// Throws on every Read while fail is set; otherwise it reports success with no rows.
class ThrowingTable final : public InterfaceTable {
 public:
  bool Read(std::vector<IfRow>&) override {
    if (fail) throw std::runtime_error("socket gone");
    return true;
  }
  bool fail = true;
};

// Without texts, the label for each failing pass is empty and the caption is the fixed "Error".
// Three failures show one message; a good pass in between lets the next failure show again.
TEST(DialupFailure, ErrorIsShownOnceWhilePersisting) {
  ThrowingTable table;
  RecordingMessageService messages;
  TDunEngine engine(table, nullptr, messages);
  NicSettings nicSettings{1000, true, QString()};
  TNic record(nicSettings);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine.DoDUNEngine(record).isEmpty());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            QStringLiteral("Error in Engine->DoDUNEngine (209) - Errormessage: socket gone"));
  EXPECT_EQ(messages.messages[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(messages.messages[0].icon, MessageIcon::Error);
  table.fail = false;
  engine.DoDUNEngine(record);
  table.fail = true;
  engine.DoDUNEngine(record);
  EXPECT_EQ(messages.messages.size(), 2u);  // shown again after a good tick
}

}  // namespace
