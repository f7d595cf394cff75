#include "gui/graphwindow/GraphWindows.h"

#include <QAction>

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
  for (std::size_t i = g_.size(); i < v.size(); ++i) {
    const auto& nic = v[i];
    auto window = std::make_unique<TGraphsform>(options_, language_, messages_, colors_);
    window->SetNicRecord(nic.get());
    window->ShowChart(*models_.Chart(i));
    window->SetMainWindowHidden(mainHidden_);
    TGraphsform* self = window.get();
    window->SetOtherWindows([this, self] {
      QList<QRect> frames;
      for (const auto& w : g_)
        if (w.get() != self && w->isVisible()) frames << w->frameGeometry();
      return frames;
    });
    connect(self, &TGraphsform::oneClickDisabled, this, &GraphWindows::oneClickDisabled);
    g_.push_back(std::move(window));
    self->ConfigureFromRecord();
  }
}

TGraphsform* GraphWindows::ForRecord(const TNic* nic) const {
  for (const auto& w : g_)
    if (w->NicRecord() == nic) return w.get();
  return nullptr;
}

void GraphWindows::StoreInto(TNic& nic) const {
  if (TGraphsform* w = ForRecord(&nic)) w->StoreToRecord();
}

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
  mainHidden_ = std::move(hidden);
  for (const auto& w : g_) w->SetMainWindowHidden(mainHidden_);
}
