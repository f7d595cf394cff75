#pragma once

#include <QList>
#include <QRect>

// Where the main window opens. `saved` is the stored geometry; `neverPlaced`
// says there is none yet. `screens` are the available areas (without panels)
// of the current screens, the primary one first.
// A window never placed opens centred on the primary screen. A stored place
// whose title bar is on no current screen (a screen unplugged, a smaller
// resolution) moves to the centre of the primary screen; one whose title bar
// sits above a screen's top edge moves down onto it. The size never exceeds the
// screen it opens on.
QRect PlaceMainWindow(const QRect& saved, bool neverPlaced, const QList<QRect>& screens);

// Where a window opened for the first time goes, all rectangles being frames
// (the window with the window manager's frame). `size` is shrunk to fit
// `workArea` and centred on it. When that would cover one of `keepClear`
// (other windows already shown, such as the graph windows in a corner) it
// moves aside at full size if the work area has room, else it takes the
// largest strip of the work area beside those windows, no smaller than
// `minimum`. Where no strip is large enough it stays centred.
QRect PlaceNewWindow(QSize size, const QRect& workArea, const QList<QRect>& keepClear,
                     QSize minimum);
