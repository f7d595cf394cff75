#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "traffic/GraphHistory.h"

// The program's scrolling strip chart. It keeps an off-screen 24-bit image of
// the chart; each Update moves the picture left by StepSize with one block
// move inside the image and draws only the newly exposed strip, unless the
// scale changed, the kind is Line or a step is wider than the grid.
//
// Coordinates and every rule of the chart are in logical pixels; on a scaled
// screen the image has device pixels (a whole-number ratio), so the chart
// stays sharp. The history lives in a GraphHistory: its own, or one that is
// kept and fed elsewhere (ShowHistory); the chart's width decides how many
// of its columns are measured and drawn.
//
// Colours are 0x00BBGGRR values (red in the low byte); bits above 24 are ignored.
class QPainter;

class TPellixPGraph : public QWidget {
  Q_OBJECT

 public:
  enum class GraphKind { Bar = 0, Line = 1 };
  struct RGB {
    std::uint8_t b, g, r;
  };
  static inline const QString kVersion = QStringLiteral("0.4.2.31 (Beta)");

  explicit TPellixPGraph(QWidget* parent = nullptr);
  ~TPellixPGraph() override;

  // Draws `history` from now on instead of its own (which is freed); the
  // history must outlive the chart.
  void ShowHistory(GraphHistory& history);
  // The shown history advanced by one column elsewhere: scrolls and draws it,
  // at `scale` (a changed scale redraws everything).
  void ShowNewColumn(int scale);

  // Appends a point to the newest column; with redraw, Update follows.
  // GraphColumnFull for a 17th point of one column (nothing is stored then).
  void DrawDataPoint(std::uint32_t color, std::int32_t value, bool redraw);
  // Scrolls, starts a new column, rescales and draws.
  void Update();
  void ReColor(std::uint32_t oldColor, std::uint32_t newColor);
  bool ClearHistory();
  std::int32_t GetLargestValue() const { return history_->LargestValue(); }
  double GetAverageValue() const { return history_->AverageValue(); }
  std::optional<double> FindAverageValueByColor(std::uint32_t color) const {
    return history_->FindAverageValueByColor(color);
  }
  double GetAverageValueByColor(std::uint32_t color) const {
    return history_->GetAverageValueByColor(color);
  }
  const GraphHistory& History() const { return *history_; }

  GraphKind Kind() const { return kind_; }
  void SetKind(GraphKind kind);
  std::uint32_t GridColor() const { return gridColor_; }
  void SetGridColor(std::uint32_t color);
  std::uint32_t BackColor() const { return backColor_; }
  void SetBackColor(std::uint32_t color);
  int GridSize() const { return gridSize_; }
  void SetGridSize(int size);
  int StepSize() const { return stepSize_; }
  void SetStepSize(int size);
  int Scale() const { return scale_; }
  void SetScale(int scale);
  bool Gridlines() const { return gridlines_; }
  void SetGridlines(bool on);
  int PenWidth() const { return penWidth_; }
  void SetPenWidth(int width);
  QString Version() const { return kVersion; }
  bool CalculateAverageValue() const { return calculateAverage_; }
  void SetCalculateAverageValue(bool on) { calculateAverage_ = on; }
  bool ScaleByAutomatic() const { return scaleByAutomatic_; }
  void SetScaleByAutomatic(bool on) { scaleByAutomatic_ = on; }
  bool AntiAliasingForLines() const { return antiAliasing_; }
  void SetFAntiAliasing(bool on) { antiAliasing_ = on; }

  // The chart as drawn, in device pixels (24 bits per pixel).
  const QImage& Image() const { return image_; }
  int GridOffset() const { return gridOffset_; }

  // Blends one pixel (logical coordinates; all device pixels it covers) with
  // the colour; points outside the chart are ignored.
  void AlphaBlendPixel(QPoint p, RGB rgb, double alpha);
  // Rebuilds the picture from the history, keeping the grid's phase.
  void Reorder();

 Q_SIGNALS:
  void scaleChanged(TPellixPGraph* sender);
  void updated(TPellixPGraph* sender);
  void resized(TPellixPGraph* sender);
  void backgroundColorChanged(TPellixPGraph* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Init(int firstGridX);
  void ReorderData();
  void RedistributeHistory();
  // True when the picture was rebuilt for a new size.
  bool FollowSize();
  // Moves the picture one step left and prepares the new strip.
  void ScrollStep();
  // Draws the column just completed into the new strip.
  void DrawNewestColumn();
  int DeviceRatio() const;
  int CountBands() const;
  void DisplayPointsForThisIndex(int column);
  void DrawABar(std::uint32_t color, std::int32_t base, std::int32_t height);
  void DrawALine(std::uint32_t color, std::int32_t from, std::int32_t to);
  void DrawWuLine(std::uint32_t color, QPoint p1, QPoint p2);
  void FillLogical(const QRect& r, std::uint32_t color);
  void PlainLine(std::uint32_t color, QPoint p1, QPoint p2);
  void VerticalGridLine(int x);
  void HorizontalGridLines(int left, int right);
  int Row(double value) const;

  std::unique_ptr<GraphHistory> ownHistory_;
  GraphHistory* history_ = nullptr;
  QImage image_;
  int ratio_ = 1;
  QPainter* linePainter_ = nullptr;  // open during a rebuild in plain Line kind
  int historyWidth_ = 0;             // the width the history's measured columns were set for
  QSize shownSize_;                  // the size the last resized() was announced for
  QRect graphRect_, newStripRect_;
  int gridOffset_ = 0;

  GraphKind kind_ = GraphKind::Bar;
  std::uint32_t gridColor_ = 16150899;
  std::uint32_t backColor_ = 16744825;
  int gridSize_ = 25;
  int stepSize_ = 1;
  int scale_ = 1000;
  bool gridlines_ = true;
  int penWidth_ = 2;
  bool calculateAverage_ = false;
  bool scaleByAutomatic_ = false;
  bool antiAliasing_ = false;
};
