/*
 * Table-driven checks of window placement. PlaceMainWindow fits a stored main-window rectangle
 * onto the known screen work areas, and PlaceNewWindow places a first-start window in one work
 * area, clear of rectangles already shown. Each case carries its inputs and the exact rectangle
 * expected, and the case name is streamed with any failure.
 */
#include "gui/common/WindowPlacement.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

// A 1920x1080 primary screen with a 30-pixel panel on top, and a second
// 1280x1024 screen to its right.
const QRect kPrimary(0, 30, 1920, 1050);
const QRect kSecond(1920, 0, 1280, 1024);

struct PlacementCase {
  const char* name;
  QRect saved;
  // True when no place was stored; the case then expects the window centred on kPrimary.
  bool neverPlaced;
  QList<QRect> screens;
  QRect expected;
};

TEST(PlaceMainWindow, KeepsTheWindowWithinReach) {
  // Centring on kPrimary: x = (1920 - 780) / 2 = 570 and y = 30 + (1050 - 520) / 2 = 295; a title
  // bar above y 30 is moved down to 30 with x kept.
  const PlacementCase cases[] = {
      {"new window centred on the primary screen",
       QRect(0, 0, 780, 520),
       true,
       {kPrimary, kSecond},
       QRect(570, 295, 780, 520)},
      {"stored place on the primary screen kept",
       QRect(100, 200, 780, 520),
       false,
       {kPrimary},
       QRect(100, 200, 780, 520)},
      {"stored place on the second screen kept",
       QRect(2000, 100, 780, 520),
       false,
       {kPrimary, kSecond},
       QRect(2000, 100, 780, 520)},
      {"second screen gone: centred on the primary",
       QRect(2000, 100, 780, 520),
       false,
       {kPrimary},
       QRect(570, 295, 780, 520)},
      {"title bar under the panel moved down",
       QRect(100, 0, 780, 520),
       false,
       {kPrimary},
       QRect(100, 30, 780, 520)},
      {"title bar above the top edge moved down",
       QRect(100, -200, 780, 520),
       false,
       {kPrimary},
       QRect(100, 30, 780, 520)},
      {"far off every screen",
       QRect(-5000, -5000, 780, 520),
       false,
       {kPrimary},
       QRect(570, 295, 780, 520)},
      {"larger than the screen shrunk to it",
       QRect(0, 0, 4000, 3000),
       true,
       {kPrimary},
       QRect(0, 30, 1920, 1050)},
      {"no screens known: as stored", QRect(5, 6, 700, 500), false, {}, QRect(5, 6, 700, 500)},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(PlaceMainWindow(c.saved, c.neverPlaced, c.screens), c.expected) << c.name;
  }
}

// A first start: centred, unless that covers a window already shown (the
// graph windows in the bottom-right corner); then beside it at full size, or
// shrunk into the largest free strip, never below the minimum.
TEST(PlaceNewWindow, CentredAndClearOfTheWindowsShown) {
  // A strip narrower than 528 or lower than 412 is not used: in the 700x500 case the free strips
  // are only 350 wide or 250 high, so the window is just shrunk to the area.
  const QSize minimum(528, 412);
  // 1366x768 and 1920x1080 at scale 2, each with a 30-pixel panel at the bottom.
  const QRect small(0, 0, 1366, 738), scaled(0, 0, 960, 510);
  const QRect graphSmall(1146, 598, 220, 140), graphScaled(730, 370, 230, 140);
  // Worked numbers: centring 848x560 in the small area gives (1366 - 848) / 2 = 259 and (738 -
  // 560) / 2 = 89; left of graphScaled leaves a strip 730 wide; 600x300 fits above it at y 370 -
  // 300 = 70; the block at x 600 to 700 leaves 600 pixels to the left and 666 to the right, and
  // the wider strip wins.
  const struct {
    const char* name;
    QSize size;
    QRect area;
    QList<QRect> keepClear;
    QRect expected;
  } cases[] = {
      {"nothing shown: centred", QSize(848, 560), small, {}, QRect(259, 89, 848, 560)},
      {"centred clears the corner: kept",
       QSize(848, 560),
       small,
       {graphSmall},
       QRect(259, 89, 848, 560)},
      {"larger than the screen: shrunk to it", QSize(1200, 800), scaled, {}, scaled},
      {"covering the corner on a small screen: the strip left of it",
       QSize(848, 560),
       scaled,
       {graphScaled},
       QRect(0, 0, 730, 510)},
      {"room to move at full size: moved up beside it",
       QSize(600, 300),
       scaled,
       {graphScaled},
       QRect(180, 70, 600, 300)},
      {"a window elsewhere on the screen is avoided too",
       QSize(848, 560),
       small,
       {QRect(600, 300, 100, 100)},
       QRect(700, 89, 666, 560)},
      {"no strip holds the minimum: centred as before",
       QSize(848, 560),
       QRect(0, 0, 700, 500),
       {QRect(350, 250, 350, 250)},
       QRect(0, 0, 700, 500)},
      {"windows off the work area are ignored",
       QSize(848, 560),
       small,
       {QRect(2000, 0, 200, 200)},
       QRect(259, 89, 848, 560)},
  };
  for (const auto& c : cases) {
    const QRect placed = PlaceNewWindow(c.size, c.area, c.keepClear, minimum);
    EXPECT_EQ(placed, c.expected) << c.name;
    // Whatever the case, the result must lie inside the work area.
    EXPECT_TRUE(c.area.contains(placed)) << c.name;
  }
}

}  // namespace
