#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "traffic/GraphFeed.h"
#include "traffic/GraphModels.h"

class ColorChooser;
class MessageService;
class QAction;
class QActionGroup;
class QLabel;
class QStatusBar;
class TLanguage;
class TMyPopupMenu;
class TNic;
class TOptions;
class TPellixPGraph;

// The floating graph window of one interface record: the record's recent
// download and upload rates as a strip chart, the current rates and today's
// totals in two status lines, the chart's scale in the corner. It can stay
// on top, be partly transparent, let clicks through, go without a frame and
// be recoloured; those settings live in the record's preferences.
//
// The chart draws the record's history as the graph models keep and feed it
// (ShowChart); the window follows each feed with its picture and status lines.
//
// On the platform: on top is the window manager's stay-on-top hint (Wayland
// ignores it), transparency the window opacity, click-through the window's
// transparency for input, borderless the frameless hint with moves handed
// to the window manager. Where the platform cannot do a thing the setting is
// still kept and stored.
class TGraphsform : public QWidget, private GraphWatcher {
  Q_OBJECT

 public:
  // Alpha of the transparency menu's items "0%" .. "100%".
  static constexpr std::array<int, 11> kTransparencyAlpha{255, 225, 200, 175, 150, 127,
                                                          100, 75,  50,  25,  0};

  TGraphsform(TOptions& options, TLanguage& language, MessageService& messages,
              ColorChooser& colors, QWidget* parent = nullptr);
  ~TGraphsform() override;

  void SetNicRecord(TNic* nic) { nic_ = nic; }
  // The record's chart in the graph models: drawn from now on, followed at
  // every feed. It must outlive the window.
  void ShowChart(GraphChart& chart);
  TNic* NicRecord() const { return nic_; }
  // Whether the main window is hidden (only then does the leader raise itself).
  void SetMainWindowHidden(std::function<bool()> hidden) { mainHidden_ = std::move(hidden); }
  // Frames of the other graph windows, to snap to.
  void SetOtherWindows(std::function<QList<QRect>()> others) { others_ = std::move(others); }
  // Who finds a place for the window when it is shown without one of its own.
  void SetPlacer(std::function<void(TGraphsform&)> placer) { placer_ = std::move(placer); }
  // Whether the window still waits for its first place (its record has none).
  bool AwaitsPlace() const { return awaitsPlace_; }
  // Shows the window (on top if so chosen) or hides it, as the user wants it.
  // The dial-up record's window waits hidden while no connection is up and
  // appears with the next one.
  void SetShown(bool shown);
  // Wanted, but hidden until a dial-up connection is up.
  bool WaitsForConnection() const { return waitsForConnection_; }
  // The size that shows the status lines and the scale uncut at the current
  // font, with a chart of some lines' height.
  QSize TextFitSize() const;
  // Scale at the maximum speed (true) or automatic (false), as the menu sets it.
  void SetScaleByMaxSpeed(bool byMaxSpeed);

  // Caption, scale, placement, transparency, colours, click-through, frame,
  // visibility and on top, from the record.
  void ConfigureFromRecord();
  // The caption: the dial-up record's name, otherwise name (MAC).
  void ApplyCaption();
  // The window's state into the record (the close procedure saves it).
  void StoreToRecord();
  // The scale label, in percent or in the current units; false on error.
  bool UpdateMaxLabel();

  void EnableOnTop();
  // Stops staying on top; `temporary` (a menu is open) keeps the choice.
  void DisableOnTop(bool temporary);
  bool OnTopChecked() const;
  bool OnTopTimerActive() const { return onTopTimer_.isActive(); }
  // Sets alpha blending (on unless 255) and the alpha, and stores both.
  void SetTransparency(int alpha);
  void SetAlphaBlend(bool on);
  void SetAlphaBlendValue(int alpha);
  bool AlphaBlend() const { return alphaBlend_; }
  int AlphaBlendValue() const { return alphaValue_; }
  void EnableClickthrough(bool store);
  void DisableClickthrough();
  bool Clickthrough() const { return clickthrough_; }
  // Whether clicks pass through now: click-through, or an invisible window.
  bool TransparentForInput() const;
  bool SetBorderless(bool borderless);
  bool Borderless() const { return borderless_; }
  // Stops all use of the record's interface, saves its preferences and hides the window.
  void OneClickDisable();
  void SetClickthroughItemEnabled(bool enabled);
  bool MoveTransparencyActive() const { return moveTransparencyActive_; }

  TPellixPGraph* PGraph() const { return pgraph_; }
  TMyPopupMenu* PopupMenu() const { return menu_; }
  QStatusBar* RateStatusBar() const { return rateBar_; }
  QStatusBar* TotalStatusBar() const { return totalBar_; }
  QLabel* MaxLabel() const { return maxLabel_; }

 Q_SIGNALS:
  // OneClickDisable from the window's menu: the main window updates its pages.
  void oneClickDisabled(TGraphsform* window);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenu();
  void OnTopTimerTimer();
  void PopupClosed();
  void ChooseChartColor(bool grid);
  void ChooseCurveColor(bool sent);
  void ApplyOpacity();
  void ApplyInputTransparency();
  void FitBarsToFont();
  void RunPlacer();
  void ShowScaleChoice();
  void SetFlag(Qt::WindowType flag, bool on);
  bool StartDrag();
  void MoveEnded();
  bool ConnectionDown() const;
  GraphFeedOptions FeedOptions() const;
  // The graph models' feed of the shown chart.
  void ScaleSet(int scale) override;
  void ColumnAdded(int scale) override;
  void Fed() override;

  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  ColorChooser& colors_;
  TNic* nic_ = nullptr;
  GraphChart* chart_ = nullptr;
  std::function<bool()> mainHidden_;
  std::function<QList<QRect>()> others_;
  std::function<void(TGraphsform&)> placer_;

  TPellixPGraph* pgraph_ = nullptr;
  QStatusBar* rateBar_ = nullptr;
  QStatusBar* totalBar_ = nullptr;
  QLabel* maxLabel_ = nullptr;
  TMyPopupMenu* menu_ = nullptr;
  QAction* onTop1_ = nullptr;
  QAction* clickthrough1_ = nullptr;
  QAction* scaleAutomatic1_ = nullptr;
  QAction* scaleMaxSpeed1_ = nullptr;
  QActionGroup* transparencyGroup_ = nullptr;
  QTimer onTopTimer_;
  QTimer moveEndTimer_;

  bool alphaBlend_ = false;
  int alphaValue_ = 255;
  bool clickthrough_ = false;
  bool borderless_ = false;
  bool moveTransparencyActive_ = false;
  bool placed_ = false;  // shown and settled: later moves are the user's
  bool snapping_ = false;
  bool awaitsPlace_ = false;  // no place of its own yet: the placer gives one when shown
  bool waitsForConnection_ = false;
  bool autoPlaced_ = false;  // at the placer's spot, not moved by the user since
};

// The language file's texts on the window, then its scale label in the
// current unit names; the window keeps its interface caption. False on error.
bool TranslateGraphWindow(TGraphsform& window, const TLanguage& language);
