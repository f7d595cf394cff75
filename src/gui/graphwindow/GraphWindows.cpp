/*
 * Owns one graph window per traffic record and passes application-wide requests out to all of
 * them. These cover creation, placement, storing, minimise and restore, click-through suspension,
 * tray-menu on-top handling, translation and label refresh. Windows sit in g_ in record order:
 * window i is made for v[i] and shown on chart i of the shared graph models. Each window gets
 * callbacks that reach back into g_, one for the other windows' frames and one for its placement.
 * CloseAll destroys every window, so pointers obtained earlier from At or ForRecord must not be
 * used after it.
 */
#include "gui/graphwindow/GraphWindows.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include "gui/graphwindow/GraphWindowPlacement.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"

GraphWindows::GraphWindows(TOptions& options, TLanguage& language, MessageService& messages,
                           ColorChooser& colors, GraphModels& models, QObject* parent)
    : QObject(parent),
      options_(options),
      language_(language),
      messages_(messages),
      colors_(colors),
      models_(models) {}

GraphWindows::~GraphWindows() = default;

void GraphWindows::CreateAll(const NicVector& v) {
  // Records are only ever appended: windows already made keep their places.
  models_.Follow(v);
  // Starting at g_.size() means windows are created only for records added since the last call. A
  // vector that has not grown creates nothing.
  for (std::size_t i = g_.size(); i < v.size(); ++i) {
    const auto& nic = v[i];
    auto window = std::make_unique<TGraphsform>(options_, language_, messages_, colors_);
    window->SetNicRecord(nic.get());
    window->ShowChart(*models_.Chart(i));
    // mainHidden_ may still be empty here. SetMainWindowHidden hands its function to every
    // existing window later.
    window->SetMainWindowHidden(mainHidden_);
    TGraphsform* self = window.get();
    // The callback lists the frames of the other visible windows at the time it is called, so
    // closing or moving one needs no bookkeeping. self is captured so that the window leaves
    // itself out.
    window->SetOtherWindows([this, self] {
      QList<QRect> frames;
      for (const auto& w : g_)
        if (w.get() != self && w->isVisible()) frames << w->frameGeometry();
      return frames;
    });
    window->SetPlacer([this](TGraphsform& w) { Place(w); });
    connect(self, &TGraphsform::oneClickDisabled, this, &GraphWindows::oneClickDisabled);
    // ConfigureFromRecord may show the window, and the show event calls the placer. It therefore
    // runs only after the window is in g_ and its callbacks are set.
    g_.push_back(std::move(window));
    self->ConfigureFromRecord();
  }
}

void GraphWindows::Place(TGraphsform& window) const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QList<QRect> occupied;
  // The frame the window manager puts round the window: the window's own once
  // it has one, else that of another window, else none yet.
  QMargins frame;
  // The margins are the frame minus the client geometry on each side. For a window the window
  // manager has not yet framed, the two rectangles coincide and the margins are null.
  const auto marginsOf = [](const QWidget& w) {
    const QRect outer = w.frameGeometry(), inner = w.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  };
  for (const auto& w : g_) {
    if (w.get() == &window || !w->isVisible()) continue;
    occupied << w->frameGeometry();
    // The first visible other window's margins stand in until this window has its own.
    if (frame.isNull()) frame = marginsOf(*w);
  }
  if (!marginsOf(window).isNull()) frame = marginsOf(window);
  // The client size is grown by the margins so that PlaceBesideOthers compares outer frames with
  // the outer frames in occupied.
  const QRect spot =
      PlaceBesideOthers(screen->availableGeometry(), window.size().grownBy(frame), occupied);
  window.move(spot.topLeft());  // a window's position is that of its frame
}

// A linear search by record pointer, returning nullptr when no window shows that record.
TGraphsform* GraphWindows::ForRecord(const TNic* nic) const {
  for (const auto& w : g_)
    if (w->NicRecord() == nic) return w.get();
  return nullptr;
}

void GraphWindows::StoreInto(TNic& nic) const {
  if (TGraphsform* w = ForRecord(&nic)) w->StoreToRecord();
}

// Closing first hides each window, and clearing g_ then destroys it. Its destructor releases the
// on-top leader and chart watcher if they point at it.
void GraphWindows::CloseAll() {
  for (const auto& w : g_) w->close();
  g_.clear();
}

void GraphWindows::MinimizeAll() {
  for (const auto& w : g_)
    if (w->isVisible()) w->showMinimized();
}

void GraphWindows::RestoreAll() {
  for (const auto& w : g_) {
    if (w->isMinimized()) w->showNormal();
    // A window at "100%" transparency cannot be reached with the mouse: restoring brings it back.
    if (w->AlphaBlend() && w->AlphaBlendValue() == 0) w->SetTransparency(255);
  }
}

void GraphWindows::SetClickthroughSuspended(bool suspended) {
  for (const auto& w : g_) {
    TNic* nic = w->NicRecord();
    // Only windows whose record asks for click-through are switched. Resuming passes false, so the
    // record is not written again. The menu item's state changes on every window, including those
    // without click-through.
    if (nic && nic->Prefs().clickthrough) {
      if (suspended)
        w->DisableClickthrough();
      else
        w->EnableClickthrough(false);
    }
    w->SetClickthroughItemEnabled(!suspended);
  }
}

void GraphWindows::TrayMenuOpened() {
  // Insert-after 0 keeps every window's on-top timer from raising itself. The leader's temporary
  // disable stops its timer but keeps its on-top choice, and TrayMenuClosed undoes both.
  options_.SetOnTopInsertAfter(0);
  if (auto* leader = qobject_cast<TGraphsform*>(options_.GetOnTopLeader()))
    leader->DisableOnTop(true);
}

void GraphWindows::TrayMenuClosed() {
  options_.SetOnTopInsertAfter(-1);
  if (auto* leader = qobject_cast<TGraphsform*>(options_.GetOnTopLeader())) leader->EnableOnTop();
}

void GraphWindows::TranslateAll() {
  for (const auto& w : g_) TranslateGraphWindow(*w, language_);
}

void GraphWindows::UpdateMaxLabels() {
  for (const auto& w : g_) w->UpdateMaxLabel();
}

void GraphWindows::SetMainWindowHidden(std::function<bool()> hidden) {
  // The function is kept so that windows created later by CreateAll receive it too.
  mainHidden_ = std::move(hidden);
  for (const auto& w : g_) w->SetMainWindowHidden(mainHidden_);
}
