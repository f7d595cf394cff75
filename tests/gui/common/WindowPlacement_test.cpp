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
  bool neverPlaced;
  QList<QRect> screens;
  QRect expected;
};

TEST(PlaceMainWindow, KeepsTheWindowWithinReach) {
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

}  // namespace
