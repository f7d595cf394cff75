/*
 * Pure rectangle arithmetic for graph windows, with no widgets involved. It restores a stored
 * rectangle onto the current screens, snaps a resting frame to nearby edges, and finds a free spot
 * for a window that has no stored place. Callers gather the work areas and the other windows'
 * frames from Qt and pass them in as plain rectangles. Qt's inclusive right() and bottom() are
 * used throughout, which is why an edge gets +1 when it becomes a position.
 */
#include "gui/graphwindow/GraphWindowPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

QRect PlaceOnScreens(const QRect& stored, const QList<QRect>& screens, const QSize& minimum) {
  int maxW = 4096, maxH = 4096;
  if (!screens.isEmpty()) {
    maxW = maxH = 0;
    for (const QRect& s : screens) {
      maxW = std::max(maxW, s.width());
      maxH = std::max(maxH, s.height());
    }
  }
  // The upper bound is raised to the minimum when every screen is smaller than it, so std::clamp
  // never gets lo > hi. For example, a stored 5000x30 on one 1920x1080 screen with minimum 80x60
  // becomes 1920x60.
  const QSize size(std::clamp(stored.width(), minimum.width(), std::max(minimum.width(), maxW)),
                   std::clamp(stored.height(), minimum.height(), std::max(minimum.height(), maxH)));
  QRect r(stored.topLeft(), size);
  if (screens.isEmpty()) return r;
  // Enough of the top edge on some screen to grab it: left where it is.
  const QRect grip(r.x(), r.y(), std::min(r.width(), 40), 20);
  // The grip is the window's top-left 40x20 pixels, or narrower for a narrow window. It counts as
  // reachable when one screen covers at least 20 pixels of its width (all of it if it is under 20)
  // and 10 pixels of its height.
  for (const QRect& s : screens) {
    if (s.intersected(grip).width() >= std::min(grip.width(), 20) &&
        s.intersected(grip).height() >= 10)
      return r;
  }
  const QPoint centre = r.center();
  // Each screen's distance is measured from the window's centre to the nearest point of that
  // screen, so a centre inside the screen gives 0. It is squared in 64 bits so large coordinates
  // cannot overflow, and ties keep the earlier screen because of the strict <.
  const QRect* nearest = &screens.front();
  long long best = std::numeric_limits<long long>::max();
  for (const QRect& s : screens) {
    const long long dx = centre.x() - std::clamp(centre.x(), s.left(), s.right());
    const long long dy = centre.y() - std::clamp(centre.y(), s.top(), s.bottom());
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = &s;
    }
  }
  const QRect& s = *nearest;
  // The rectangle moves as little as needed to fit wholly inside the screen. When it is larger
  // than the screen, max() pins its top-left to the screen's top-left instead.
  r.moveLeft(std::clamp(r.left(), s.left(), std::max(s.left(), s.right() - r.width() + 1)));
  r.moveTop(std::clamp(r.top(), s.top(), std::max(s.top(), s.bottom() - r.height() + 1)));
  return r;
}

QPoint SnapToEdges(const QRect& frame, const QList<QRect>& workAreas, const QList<QRect>& others,
                   int distance) {
  // A distance of zero or less turns snapping off, and the frame stays where it is.
  if (distance <= 0) return frame.topLeft();
  int x = frame.x(), y = frame.y();
  // Both bests start one past the distance, so only targets within distance pixels are taken. Each
  // axis keeps its closest target independently, and the first one found wins a tie. For example,
  // frame x 105, width 200, area 100..1919, distance 10: 100 is 5 away and taken, while 1720 is
  // 1615 away and rejected.
  int bestX = distance + 1, bestY = distance + 1;
  const auto tryX = [&](int target) {
    if (std::abs(target - frame.x()) < bestX) {
      bestX = std::abs(target - frame.x());
      x = target;
    }
  };
  const auto tryY = [&](int target) {
    if (std::abs(target - frame.y()) < bestY) {
      bestY = std::abs(target - frame.y());
      y = target;
    }
  };
  for (const QRect& a : workAreas) {
    tryX(a.left());
    tryX(a.right() + 1 - frame.width());
    tryY(a.top());
    tryY(a.bottom() + 1 - frame.height());
  }
  for (const QRect& o : others) {
    // Another window's side edges only count when the two windows share some rows, and its top and
    // bottom edges only when they share columns. The targets put the frame just outside the other
    // window, touching it.
    const bool rowsOverlap = frame.top() <= o.bottom() && o.top() <= frame.bottom();
    const bool columnsOverlap = frame.left() <= o.right() && o.left() <= frame.right();
    if (rowsOverlap) {
      tryX(o.right() + 1);
      tryX(o.left() - frame.width());
    }
    if (columnsOverlap) {
      tryY(o.bottom() + 1);
      tryY(o.top() - frame.height());
    }
  }
  return {x, y};
}

QRect PlaceBesideOthers(const QRect& workArea, const QSize& frameSize,
                        const QList<QRect>& occupied) {
  const int w = frameSize.width(), h = frameSize.height();
  // The corner is the fallback when no free spot exists. max() keeps its top-left inside the work
  // area for a frame larger than the area.
  const QRect corner(std::max(workArea.left(), workArea.right() + 1 - w),
                     std::max(workArea.top(), workArea.bottom() + 1 - h), w, h);
  // Candidate columns: the right edge, and left of every window; rows: the
  // bottom edge, and above every window. Rightmost and lowest first.
  std::vector<int> xs{workArea.right() + 1 - w}, ys{workArea.bottom() + 1 - h};
  for (const QRect& o : occupied) {
    xs.push_back(o.left() - w);
    ys.push_back(o.top() - h);
  }
  // The values are sorted in descending order and deduplicated, so the bottom row is tried first
  // and, within a row, the rightmost column first.
  const auto descending = [](std::vector<int>& v) {
    std::sort(v.begin(), v.end(), std::greater<>());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  descending(xs);
  descending(ys);
  for (const int y : ys) {
    // For example, an area of 1920x1040 at 0,0, a frame of 200x100, and one window at 1720,940: xs
    // is {1720,1520} and ys is {940,840}. At y 940, x 1720 overlaps that window and x 1520 is
    // free, so the result is (1520,940,200,100).
    if (y < workArea.top() || y + h - 1 > workArea.bottom()) continue;
    for (const int x : xs) {
      if (x < workArea.left() || x + w - 1 > workArea.right()) continue;
      const QRect spot(x, y, w, h);
      if (std::none_of(occupied.begin(), occupied.end(),
                       [&spot](const QRect& o) { return o.intersects(spot); }))
        return spot;
    }
  }
  return corner;
}
