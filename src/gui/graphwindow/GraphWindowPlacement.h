#pragma once

#include <QList>
#include <QRect>

// Where a graph window may appear: a stored size clamped to what a screen can
// hold (at least `minimum`), and a position off every screen (a monitor
// unplugged since) moved onto the nearest one. `screens` are the screens'
// work areas; without any the rectangle only gets its size clamped.
QRect PlaceOnScreens(const QRect& stored, const QList<QRect>& screens,
                     const QSize& minimum = QSize(80, 60));

// Snapping: the frame's edges that lie within `distance` pixels of an edge
// of a work area (inside it) or of another window (outside it, the two
// overlapping along that edge) move onto it. Returns the new top-left corner.
QPoint SnapToEdges(const QRect& frame, const QList<QRect>& workAreas, const QList<QRect>& others,
                   int distance);

// Where a graph window that has no place of its own goes: its frame
// (`frameSize`) in the bottom-right corner of `workArea` when that is free,
// otherwise in the free spot nearest to it: left of the windows already
// there along the bottom, then a row higher. Spots are the corner and the
// places right beside or above the `occupied` frames, so the windows line up
// edge to edge and never overlap while the work area has room; when it has
// none, the corner. A frame larger than the work area keeps its top-left
// corner inside.
QRect PlaceBesideOthers(const QRect& workArea, const QSize& frameSize,
                        const QList<QRect>& occupied);
