#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "traffic/GraphModels.h"
#include "traffic/TNic.h"

class ColorChooser;
class MessageService;
class TGraphsform;
class TLanguage;
class TOptions;

// The graph windows of all records, index-aligned with the records (g[i]
// shows v[i]): created and configured at start-up, each drawing its record's
// chart of the graph models as they are fed, stored into the records at the end.
class GraphWindows : public QObject {
  Q_OBJECT

 public:
  GraphWindows(TOptions& options, TLanguage& language, MessageService& messages,
               ColorChooser& colors, GraphModels& models, QObject* parent = nullptr);
  ~GraphWindows() override;

  // One window per record that has none yet (records are only appended),
  // each configured from its record.
  void CreateAll(const NicVector& v);
  std::size_t Count() const { return g_.size(); }
  ColorChooser& Colors() const { return colors_; }
  TGraphsform* At(std::size_t i) const { return i < g_.size() ? g_[i].get() : nullptr; }
  TGraphsform* ForRecord(const TNic* nic) const;
  // Gives a window without a place of its own one: at the bottom-right of the
  // primary screen's work area, beside the windows shown there.
  void Place(TGraphsform& window) const;

  // Copies the window's state into its record (the caller saves it).
  void StoreInto(TNic& nic) const;
  // Hides every window and frees them all (the end of the program).
  void CloseAll();

  void MinimizeAll();
  void RestoreAll();
  // The tray's temporary switch: true suspends click-through of every window
  // that has it (and disables their menu item), false brings it back.
  void SetClickthroughSuspended(bool suspended);
  // A tray menu opens or closes: the on-top leader stays below it meanwhile.
  void TrayMenuOpened();
  void TrayMenuClosed();
  void TranslateAll();
  void UpdateMaxLabels();
  void SetMainWindowHidden(std::function<bool()> hidden);

 Q_SIGNALS:
  void oneClickDisabled(TGraphsform* window);

 private:
  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  ColorChooser& colors_;
  GraphModels& models_;
  std::function<bool()> mainHidden_;
  std::vector<std::unique_ptr<TGraphsform>> g_;
};
