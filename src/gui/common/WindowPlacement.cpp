#include "gui/common/WindowPlacement.h"

#include <algorithm>
#include <optional>

namespace {

// The part of the window a user grabs to move it.
QRect TitleBar(const QRect& r) { return QRect(r.left(), r.top(), r.width(), 30); }

QRect Centred(QSize size, const QRect& screen) {
  size = size.boundedTo(screen.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(screen.center());
  return r;
}

bool CoversAny(const QRect& r, const QList<QRect>& others) {
  return std::any_of(others.begin(), others.end(),
                     [&r](const QRect& o) { return r.intersects(o); });
}

// The rectangle moved the least distance needed to lie inside `area`.
QRect MovedInto(QRect r, const QRect& area) {
  r.moveLeft(
      std::clamp(r.left(), area.left(), std::max(area.left(), area.right() + 1 - r.width())));
  r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height())));
  return r;
}

qint64 Distance2(const QPoint& a, const QPoint& b) {
  const qint64 dx = a.x() - b.x(), dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

}  // namespace

QRect PlaceNewWindow(QSize size, const QRect& workArea, const QList<QRect>& keepClear,
                     QSize minimum) {
  const QRect centred = Centred(size, workArea);
  QList<QRect> others;
  for (const QRect& o : keepClear)
    if (o.intersects(workArea)) others << o.intersected(workArea);
  if (!CoversAny(centred, others)) return centred;

  // At full size: right beside or above or below one of the others, the
  // spot nearest the centre.
  std::optional<QRect> best;
  for (const QRect& o : others) {
    const QRect spots[] = {
        centred.translated(o.left() - centred.right() - 1, 0),
        centred.translated(o.right() + 1 - centred.left(), 0),
        centred.translated(0, o.top() - centred.bottom() - 1),
        centred.translated(0, o.bottom() + 1 - centred.top()),
    };
    for (const QRect& s : spots) {
      const QRect inside = MovedInto(s, workArea);
      if (!workArea.contains(inside) || CoversAny(inside, others)) continue;
      if (!best || Distance2(inside.center(), centred.center()) <
                       Distance2(best->center(), centred.center()))
        best = inside;
    }
  }
  if (best) return *best;

  // Shrunk into the largest strip of the work area the others leave free.
  QRect taken;
  for (const QRect& o : others) taken |= o;
  const QRect strips[] = {
      QRect(workArea.topLeft(), QPoint(taken.left() - 1, workArea.bottom())),
      QRect(QPoint(taken.right() + 1, workArea.top()), workArea.bottomRight()),
      QRect(workArea.topLeft(), QPoint(workArea.right(), taken.top() - 1)),
      QRect(QPoint(workArea.left(), taken.bottom() + 1), workArea.bottomRight()),
  };
  qint64 bestArea = 0;
  for (const QRect& strip : strips) {
    if (!strip.isValid()) continue;
    const QSize fitted = size.boundedTo(strip.size());
    if (fitted.width() < minimum.width() || fitted.height() < minimum.height()) continue;
    const qint64 area = qint64(fitted.width()) * fitted.height();
    if (area > bestArea) {
      bestArea = area;
      best = Centred(fitted, strip);
    }
  }
  return best ? *best : centred;
}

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
