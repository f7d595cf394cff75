/*
 * Tests the tray helpers, which all read the same records. ShortInfoText writes one tab-separated
 * line per record chosen with Show_BalloonInfo. When no record is chosen it uses the records shown
 * in the live grid instead, and it stops before the text grows past kShortInfoMaxLength.
 * ShortInfoTitle and TrayToolTip wrap that text and any billing period lines for display.
 * ActivityOf reduces the same records to a single TrayActivity, and ActivityIcon gives each state
 * its own icon. MakeRecord takes the name, table, sent and received values in that order, and
 * Units() supplies the unit names.
 */
#include "gui/tray/TrayInfo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSet>

#include "base/TVerInfo.h"
#include "support/DisplayTestSupport.h"

using namespace Qt::StringLiterals;
using namespace display_test;

namespace {

// Builds the line the tests expect ShortInfoText to produce for one record: the given name, then
// tab "DL:" with the received total, then tab "UL:" with the sent total, then a newline, both
// formatted at base 1024.
QString Line(const TNic& nic, const QString& name) {
  const QuantityUnits units = Units();
  return name + u"\tDL:"_s + FormatDisplayQuantity(nic.GetTotal_Received(), 1024, units, true) +
         u"\tUL:"_s + FormatDisplayQuantity(nic.GetTotal_Sent(), 1024, units, true) + u'\n';
}

// Loopback is not chosen, so it is skipped, and a short name length of 3 cuts "Ethernet adapter"
// to "Eth".
TEST(ShortInfoTextTest, OneShortLinePerChosenRecord) {
  NicVector v;
  v.push_back(MakeRecord(u"Ethernet adapter"_s, u"0002"_s, 5000, 7000));
  v.push_back(MakeRecord(u"Loopback"_s, u"0001"_s, 1, 1));
  v.push_back(MakeRecord(u"Wireless"_s, u"0003"_s, 300, 2000000));
  v[0]->Prefs().Show_BalloonInfo = true;
  v[0]->Prefs().shortnamelength = 3;
  v[2]->Prefs().Show_BalloonInfo = true;
  v[2]->Prefs().shortnamelength = 50;  // longer than the name: the whole name

  // Chosen lines keep the vector's order, so the result is the two expected lines joined.
  EXPECT_EQ(ShortInfoText(v, 1024, Units()), Line(*v[0], u"Eth"_s) + Line(*v[2], u"Wireless"_s));
}

// With a short name length of zero the name part is empty, so each line starts directly with the
// tab before "DL:".
TEST(ShortInfoTextTest, NameLengthZeroStartsEveryLineWithTheTab) {
  NicVector v;
  for (const QString& name : {u"eth0"_s, u"wlan0"_s}) {
    v.push_back(MakeRecord(name, u"0002"_s, 1, 2));
    v.back()->Prefs().Show_BalloonInfo = true;
    v.back()->Prefs().shortnamelength = 0;
  }
  const QStringList lines = ShortInfoText(v, 1024, Units()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  for (const QString& line : lines) EXPECT_TRUE(line.startsWith(u"\tDL:"_s)) << line.toStdString();
}

TEST(ShortInfoTextTest, StopsBeforeTheLineThatWouldPassTheLimit) {
  NicVector v;
  QString unlimited;
  // All ten records share their counters and a 10-character short name, so every line has the same
  // length and any cut falls between whole lines.
  for (int i = 0; i < 10; ++i) {
    v.push_back(MakeRecord(u"A rather long interface name number "_s + QString::number(i),
                           u"0002"_s, 123456789, 987654321));
    v.back()->Prefs().Show_BalloonInfo = true;
    v.back()->Prefs().shortnamelength = 10;
    unlimited += Line(*v.back(), v.back()->GetName().left(10));
  }
  const QString text = ShortInfoText(v, 1024, Units());
  const QString next = Line(*v[0], v[0]->GetName().left(10));  // every line has this length
  // Guards the test itself: without passing the limit, the later checks would prove nothing.
  ASSERT_LT(text.size(), unlimited.size()) << "the fixture must pass the limit";
  EXPECT_LE(text.size(), kShortInfoMaxLength);
  // Adding one more line would pass the limit, so the text stops at the last line that still fits
  // and never cuts a line in half.
  EXPECT_GT(text.size() + next.size(), kShortInfoMaxLength);
  // Being a prefix shows the lines that are kept stay in their original order.
  EXPECT_TRUE(unlimited.startsWith(text));
  EXPECT_TRUE(text.endsWith(u'\n'));
}

// Out of the box nothing is chosen: the records of the live grid stand in.
TEST(ShortInfoTextTest, NoChosenRecordListsTheLiveGridRecords) {
  NicVector v;
  v.push_back(MakeRecord(u"enp0s31f6"_s, u"0002"_s, 1, 2));
  v.push_back(MakeRecord(u"lo"_s, u"0001"_s, 5, 5));
  v.push_back(MakeRecord(u"enp2s0"_s, u"0003"_s, 512, 3 * 1024));
  // No record is chosen and none is in the live grid, so no record qualifies and the text is
  // empty.
  EXPECT_TRUE(ShortInfoText(v, 1024, Units()).isEmpty()) << "nothing shown, nothing listed";

  v[0]->Prefs().ShowLivedata = v[2]->Prefs().ShowLivedata = true;
  for (auto& nic : v) nic->Prefs().shortnamelength = 10;
  // enp2s0 received 3*1024 = 3072 bytes, shown as 3.00KiB, while its 512 bytes sent stay below
  // 1024 and show as 512B; lo is skipped because it is not in the live grid.
  EXPECT_EQ(ShortInfoText(v, 1024, Units()),
            u"enp0s31f6\tDL:2B\tUL:1B\nenp2s0\tDL:3.00KiB\tUL:512B\n"_s);

  v[1]->Prefs().Show_BalloonInfo = true;  // once one is chosen, only the chosen ones
  EXPECT_EQ(ShortInfoText(v, 1024, Units()), u"lo\tDL:5B\tUL:5B\n"_s);
}

TEST(TrayTextsTest, TitleAndToolTip) {
  TVerInfo ver;
  ver.ProductName = u"Quorvel"_s;
  ver.FileVersion = u"3.0.1.608"_s;
  EXPECT_EQ(ShortInfoTitle(u"Traffic today"_s, ver), u"Traffic today (Quorvel 3.0.1.608)"_s);

  EXPECT_EQ(TrayToolTip(u"Quorvel"_s, QString()), u"Quorvel"_s);
  // Tabs become spaces and the trailing newline is dropped, each short info line going below the
  // title.
  EXPECT_EQ(TrayToolTip(u"Quorvel"_s, u"eth\tDL:1B\tUL:2B\n"_s), u"Quorvel\neth DL:1B UL:2B"_s);
  // The billing period lines follow the short information, also without it.
  const QStringList periods{u"wwan0: this period: 1.0 of 2 GiB (50 %), not enough data"_s};
  EXPECT_EQ(
      TrayToolTip(u"Quorvel"_s, u"eth\tDL:1B\tUL:2B\n"_s, periods),
      u"Quorvel\neth DL:1B UL:2B\nwwan0: this period: 1.0 of 2 GiB (50 %), not enough data"_s);
  // With no short info the period lines follow the title directly.
  EXPECT_EQ(TrayToolTip(u"Quorvel"_s, QString(), periods),
            u"Quorvel\nwwan0: this period: 1.0 of 2 GiB (50 %), not enough data"_s);
}

TEST(TrayTextsTest, IconHasTraySizes) {
  // The icon must render at 22x22 pixels, not just exist.
  const QIcon icon = QuorvelIcon();
  EXPECT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

// The tray's activity speaks of the short info's interfaces, each direction on its own.
TEST(TrayActivityTest, StateFollowsTheRatesOfTheShortInfoRecords) {
  struct Case {
    const char* what;
    std::uint64_t sent0, received0, sent1, received1;
    // For the left-out case, eth0 carries 500 each way but only wlan0 is chosen, so the result is
    // Idle.
    bool chooseSecond;  // marked for the short info: only it counts
    TrayActivity expected;
  };
  const Case cases[] = {
      {"no traffic", 0, 0, 0, 0, false, TrayActivity::Idle},
      {"received only", 0, 900, 0, 0, false, TrayActivity::Receiving},
      {"sent only", 0, 0, 40, 0, false, TrayActivity::Transmitting},
      {"one each way on two interfaces", 0, 900, 40, 0, false, TrayActivity::Both},
      {"traffic on an interface left out", 500, 500, 0, 0, true, TrayActivity::Idle},
      {"only the chosen one counts", 500, 500, 0, 7, true, TrayActivity::Receiving},
  };
  for (const Case& c : cases) {
    NicVector v;
    v.push_back(MakeRecord(u"eth0"_s, u"0002"_s, c.sent0, c.received0));
    v.push_back(MakeRecord(u"wlan0"_s, u"0003"_s, c.sent1, c.received1));
    // Both records are in the live grid, so when none is chosen both count toward the state.
    for (auto& nic : v) nic->Prefs().ShowLivedata = true;
    v[1]->Prefs().Show_BalloonInfo = c.chooseSecond;
    EXPECT_EQ(ActivityOf(v), c.expected) << c.what;
  }
  // An interface not in the live grid tells nothing while none is chosen.
  NicVector hidden;
  hidden.push_back(MakeRecord(u"lo"_s, u"0001"_s, 100, 100));
  // lo is neither chosen nor in the live grid, so its traffic is ignored.
  EXPECT_EQ(ActivityOf(hidden), TrayActivity::Idle);
}

TEST(TrayActivityTest, EveryStateHasItsOwnShippedIcon) {
  const QString dir = QCoreApplication::applicationDirPath();
  // Icons are looked up next to the test binary, where the shipped images must be.
  for (int i = 0; i < kTrayActivityCount; ++i)
    ASSERT_FALSE(ActivityIcon(static_cast<TrayActivity>(i), dir).isNull()) << i;
  // Without the shipped images the program's own icon still shows something.
  EXPECT_FALSE(ActivityIcon(TrayActivity::Both, u"/nonexistent"_s).isNull());
  QSet<QByteArray> images;
  for (int i = 0; i < kTrayActivityCount; ++i) {
    // Each state's 22x22 pixels go into the set as raw bytes, so two states that render
    // identically collapse into one entry.
    const QImage image = ActivityIcon(static_cast<TrayActivity>(i), dir).pixmap(22, 22).toImage();
    images.insert(
        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  EXPECT_EQ(images.size(), kTrayActivityCount) << "the states look alike";
}

}  // namespace
