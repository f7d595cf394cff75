#include "gui/common/WindowPlacement.h"

#include <algorithm>

namespace {

// The part of the window a user grabs to move it.
QRect TitleBar(const QRect& r) { return QRect(r.left(), r.top(), r.width(), 30); }

QRect Centred(QSize size, const QRect& screen) {
  size = size.boundedTo(screen.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(screen.center());
  return r;
}

}  // namespace

QRect PlaceMainWindow(const QRect& saved, bool neverPlaced, const QList<QRect>& screens) {
  if (screens.isEmpty()) return saved;
  const QRect& primary = screens.front();
  if (neverPlaced) return Centred(saved.size(), primary);

  // The screen holding most of the title bar; a sliver is not enough to grab.
  const QRect* best = nullptr;
  int bestArea = 0;
  for (const QRect& screen : screens) {
    const QRect part = TitleBar(saved).intersected(screen);
    const int area = part.width() * part.height();
    if (part.width() >= 40 && area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  if (!best) {
    // Above the top edge of a screen it still overlaps: moved down onto it.
    for (const QRect& screen : screens) {
      if (saved.intersects(screen) && saved.top() < screen.top()) {
        QRect r = saved;
        r.setSize(r.size().boundedTo(screen.size()));
        r.moveTop(screen.top());
        return r;
      }
    }
    return Centred(saved.size(), primary);
  }
  QRect r = saved;
  r.setSize(r.size().boundedTo(best->size()));
  if (r.top() < best->top()) r.moveTop(best->top());
  return r;
}
