/*
 * Implements the strip chart on an off-screen QImage in RGB32 whose size is the widget's size
 * times a whole-number device ratio. Init clears the image and lays the grid. ScrollStep shifts
 * every image row left and clears the strip at the right edge. DrawNewestColumn then paints the
 * history's newest column there, or rebuilds the whole picture through Reorder, which is Init
 * followed by ReorderData. paintEvent only copies the image to the screen. FollowSize catches size
 * and ratio changes, and most setters end in a full Reorder.
 */
#include "gui/graphwindow/TPellixPGraph.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Byte width of one pixel, which turns pixel offsets into byte offsets for ScrollStep's memmove.
constexpr int kPixelBytes = 4;  // QImage::Format_RGB32

// Colours are given as 0x00BBGGRR.
QColor ToQColor(std::uint32_t c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Splits channels as ToQColor does, but yields a packed opaque QRgb that can be written straight
// into scan lines.
QRgb ToQRgb(std::uint32_t c) {
  return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

// The own history gets the position count that RedistributeHistory would set for the initial
// 100-pixel width at step 1: that width's band count plus two.
TPellixPGraph::TPellixPGraph(QWidget* parent)
    : QWidget(parent),
      ownHistory_(std::make_unique<GraphHistory>(GraphHistory::CountBands(100, 1) + 2,
                                                 GraphHistory::kKeptColumns)),
      history_(ownHistory_.get()) {
  // paintEvent covers the whole widget with the image, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  historyWidth_ = 100;
  shownSize_ = size();
  ratio_ = DeviceRatio();
  // With the default grid size of 25, the first vertical line falls at x = 24.
  Init(gridSize_ - 1);
}

TPellixPGraph::~TPellixPGraph() = default;

void TPellixPGraph::ShowHistory(GraphHistory& history) {
  history_ = &history;
  // history_ already points elsewhere, so freeing the own history leaves no dangling pointer.
  ownHistory_.reset();
  RedistributeHistory();
  Reorder();
}

// Fractional ratios are rounded to whole numbers, at least 1: 1.5 gives 2, 1.25 gives 1.
int TPellixPGraph::DeviceRatio() const { return std::max(1, qRound(devicePixelRatioF())); }

int TPellixPGraph::CountBands() const { return GraphHistory::CountBands(width(), stepSize_); }

// Value 0 maps to the bottom edge and the scale to row 0. With height 100 and scale 1000, a value
// of 250 gives row 75; values above the scale give negative rows.
int TPellixPGraph::Row(double value) const {
  const double h = graphRect_.height();
  return static_cast<int>(std::trunc(graphRect_.height() - value / scale_ * h));
}

// Scales the logical rectangle to device pixels and clips it to the image; with ratio 2,
// QRect(3,0,1,10) fills device pixels (6,0) to (7,19).
void TPellixPGraph::FillLogical(const QRect& r, std::uint32_t color) {
  const QRect area = QRect(r.x() * ratio_, r.y() * ratio_, r.width() * ratio_, r.height() * ratio_)
                         .intersected(image_.rect());
  if (area.isEmpty()) return;
  const QRgb px = ToQRgb(color);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* p = reinterpret_cast<QRgb*>(image_.scanLine(y)) + area.left();
    std::fill(p, p + area.width(), px);
  }
}

void TPellixPGraph::VerticalGridLine(int x) {
  FillLogical(QRect(x, 0, 1, graphRect_.height()), gridColor_);
}

void TPellixPGraph::HorizontalGridLines(int left, int right) {
  for (int y = gridSize_; y < graphRect_.height(); y += gridSize_)
    FillLogical(QRect(left, y, right - left, 1), gridColor_);
}

void TPellixPGraph::Init(int firstGridX) {
  // The history always fits the width the picture is built for.
  if (historyWidth_ != width()) RedistributeHistory();
  ratio_ = DeviceRatio();
  const QSize device = size() * ratio_;
  // The screen's own pixel format: painting it needs no conversion.
  if (image_.size() != device) image_ = QImage(device, QImage::Format_RGB32);
  graphRect_ = QRect(0, 0, width(), height());
  FillLogical(graphRect_, backColor_);
  if (gridlines_) {
    int x = firstGridX;
    for (; x < graphRect_.width(); x += gridSize_) VerticalGridLine(x);
    gridOffset_ = x - graphRect_.width();
    HorizontalGridLines(0, graphRect_.width());
  }
  // The strip that ScrollStep exposes: the rightmost stepSize_ logical columns.
  newStripRect_ = QRect(QPoint(graphRect_.width() - stepSize_, 0),
                        QPoint(graphRect_.width() - 1, graphRect_.height() - 1));
}

void TPellixPGraph::DrawDataPoint(std::uint32_t color, std::int32_t value, bool redraw) {
  // The bits above 24 are dropped so stored colours compare equal in ReColor and the line lookups.
  history_->AddPoint(color & 0xFFFFFF, value);
  if (redraw) Update();
}

// The order matters: a size change is rebuilt first, the old picture is scrolled before the
// history opens its new column, and a larger value raises the scale, which redraws everything.
void TPellixPGraph::Update() {
  FollowSize();
  ScrollStep();
  history_->Advance(calculateAverage_);
  const std::int32_t largest = history_->LargestValue();
  if (scaleByAutomatic_ && largest < scale_) SetScale(largest);
  if (largest > scale_)
    SetScale(largest);
  else
    DrawNewestColumn();
  Q_EMIT updated(this);
}

void TPellixPGraph::ShowNewColumn(int scale) {
  // The history advanced already: a picture rebuilt for a new size shows the
  // new column in place, without a scroll.
  const bool rebuilt = FollowSize();
  // A rebuild already placed the new column, so scrolling as well would shift it one step too far.
  if (!rebuilt) ScrollStep();
  if (scale != scale_)
    SetScale(scale);
  else if (!rebuilt)
    DrawNewestColumn();
  Q_EMIT updated(this);
}

void TPellixPGraph::ScrollStep() {
  // Scroll: one block move per row of the image.
  const int shift = std::min(stepSize_, graphRect_.width()) * ratio_ * kPixelBytes;
  const int rowBytes = image_.width() * kPixelBytes;
  for (int y = 0; y < image_.height() && shift < rowBytes; ++y) {
    std::uint8_t* row = image_.scanLine(y);
    std::memmove(row, row + shift, static_cast<std::size_t>(rowBytes - shift));
  }
  FillLogical(newStripRect_, backColor_);
  if (gridlines_) {
    HorizontalGridLines(newStripRect_.left(), newStripRect_.left() + stepSize_);
    // Continuing the Init example with step 1, the offset falls by one per step and reaches -1
    // after 25 steps. A line is then drawn at x = 99 and the offset returns to 24.
    gridOffset_ -= gridSize_ < stepSize_ ? gridSize_ : stepSize_;
    if (gridOffset_ < 0) {
      VerticalGridLine(graphRect_.width() + gridOffset_);
      gridOffset_ += gridSize_;
    }
  }
}

void TPellixPGraph::DrawNewestColumn() {
  if (CountBands() == 0) return;
  DisplayPointsForThisIndex(history_->GetBeforeThis(history_->ActualY()));
  // ScrollStep adds at most one vertical grid line per step, so a step wider than the grid needs a
  // full rebuild.
  if (stepSize_ > gridSize_)
    Reorder();
  else if (kind_ == GraphKind::Line && antiAliasing_)
    Reorder();  // blending the same lines again would darken their soft edges
  else if (kind_ == GraphKind::Line)
    ReorderData();
  else
    update();
}

void TPellixPGraph::DisplayPointsForThisIndex(int c) {
  const DataPoint& column = history_->Column(c);
  // In Bar kind, each point is stacked on the one before it. With values 300 and 500, the second
  // colour fills only the band from 300 to 500.
  for (int i = 0; i < column.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (kind_ == GraphKind::Bar) {
      if (column.value[at] == 0) continue;
      if (i == 0)
        DrawABar(column.color[0], 0, column.value[0]);
      else
        DrawABar(column.color[at], column.value[at - 1], column.value[at] - column.value[at - 1]);
      continue;
    }
    // A line starts at the previous column's value of the same colour, or at 0 if that colour is
    // missing there.
    const DataPoint& before = history_->Column(history_->GetBeforeThis(c));
    std::int32_t from = 0;
    for (int j = 0; j < before.count; ++j) {
      if (before.color[static_cast<std::size_t>(j)] == column.color[at]) {
        from = before.value[static_cast<std::size_t>(j)];
        break;
      }
    }
    DrawALine(column.color[at], from, column.value[at]);
  }
}

void TPellixPGraph::DrawABar(std::uint32_t color, std::int32_t base, std::int32_t height) {
  if (height == 0) return;
  const double h = graphRect_.height();
  // At scale 1000 and height 100, a height of 200 on base 300 gives a 20-pixel bar whose rectangle
  // spans rows 49 to 69.
  const int bar = static_cast<int>(std::trunc(double(height) / scale_ * h));
  if (bar == 0) return;
  const int b = static_cast<int>(std::trunc(double(base) / scale_ * h));
  const int bottom = graphRect_.height() - b;
  const int top = bottom - bar - 1;
  if (top >= bottom) return;  // a point lower than the one before it
  FillLogical(QRect(newStripRect_.left(), top, stepSize_, bottom - top), color);
}

void TPellixPGraph::DrawALine(std::uint32_t color, std::int32_t from, std::int32_t to) {
  // Each segment runs across one step, from the strip's left edge to the left edge of the next
  // strip.
  const QPoint p1(newStripRect_.left(), Row(from));
  const QPoint p2(newStripRect_.left() + stepSize_, Row(to));
  if (!antiAliasing_) {
    PlainLine(color, p1, p2);
    return;
  }
  DrawWuLine(color, p1, p2);
}

void TPellixPGraph::PlainLine(std::uint32_t color, QPoint p1, QPoint p2) {
  std::optional<QPainter> own;
  // During a rebuild in plain Line kind, ReorderData's shared painter is used. Otherwise a
  // temporary painter is opened, scaled so that logical coordinates land on device pixels.
  QPainter* painter = linePainter_;
  if (!painter) {
    own.emplace(&image_);
    own->scale(ratio_, ratio_);
    painter = &*own;
  }
  QPen pen(ToQColor(color));
  pen.setWidth(penWidth_);
  pen.setCapStyle(Qt::RoundCap);
  painter->setPen(pen);
  painter->drawLine(p1, p2);
}

void TPellixPGraph::DrawWuLine(std::uint32_t color, QPoint p1, QPoint p2) {
  const auto dx = static_cast<std::uint16_t>(std::abs(p2.x() - p1.x()));
  const auto dy = static_cast<std::uint16_t>(std::abs(p2.y() - p1.y()));
  // A horizontal or vertical segment needs no blending, so it is drawn plainly.
  if (dx == 0 || dy == 0) {
    PlainLine(color, p1, p2);
    return;
  }
  const RGB rgb{std::uint8_t((color >> 16) & 0xFF), std::uint8_t((color >> 8) & 0xFF),
                std::uint8_t(color & 0xFF)};
  // Shallow segments step along x, splitting each pixel between two rows by the fractional part of
  // y. The sign of g makes y move from the start row toward the other end.
  if (dy < dx) {
    float g = float(dy) / float(dx);
    if (p2.y() > p1.y()) g = -g;
    std::uint16_t xs, xe;
    float y;
    if (p2.x() < p1.x()) {
      xs = static_cast<std::uint16_t>(p2.x()), xe = static_cast<std::uint16_t>(p1.x());
      y = float(p2.y());
    } else {
      xs = static_cast<std::uint16_t>(p1.x()), xe = static_cast<std::uint16_t>(p2.x());
      y = float(p1.y());
      g = -g;
    }
    for (std::uint16_t x = xs; x < xe; ++x) {
      const float fy = std::floor(y);
      const int iy = static_cast<int>(fy);
      for (int j = 0; j < penWidth_; ++j) {
        AlphaBlendPixel(QPoint(x + j, iy), rgb, 1.0 - double(y - fy));
        AlphaBlendPixel(QPoint(x, iy + 1), rgb, double(y - fy));
      }
      y += g;
    }
    return;
  }
  // Example: from (10,50) to (11,40), g is -0.1 and rows 40 to 49 start at x = 11. Row 41 has x =
  // 10.9, giving weight 0.1 to column 10 and 0.9 to column 11. The end row ye itself is not drawn.
  float g = float(dx) / float(dy);
  if (p2.x() > p1.x()) g = -g;
  std::uint16_t ys, ye;
  float x;
  if (p2.y() < p1.y()) {
    ys = static_cast<std::uint16_t>(p2.y()), ye = static_cast<std::uint16_t>(p1.y());
    x = float(p2.x());
  } else {
    ys = static_cast<std::uint16_t>(p1.y()), ye = static_cast<std::uint16_t>(p2.y());
    x = float(p1.x());
    g = -g;
  }
  for (std::uint16_t y = ys; y < ye; ++y) {
    const float fx = std::floor(x);
    const int ix = static_cast<int>(fx);
    // Wider pens repeat the pair of pixels to the right.
    for (int j = 0; j < penWidth_; ++j) {
      AlphaBlendPixel(QPoint(ix + j, y), rgb, 1.0 - double(x - fx));
      AlphaBlendPixel(QPoint(ix + 1 + j, y), rgb, double(x - fx));
    }
    x += g;
  }
}

void TPellixPGraph::AlphaBlendPixel(QPoint p, RGB rgb, double alpha) {
  if (p.x() < 0 || p.y() < 0 || p.x() > graphRect_.width() - 1 || p.y() > graphRect_.height() - 1)
    return;
  const auto blend = [alpha](std::uint8_t src, std::uint8_t old) {
    // With alpha 0.25, a source channel of 255 over 0 gives trunc(63.75) = 63.
    return static_cast<std::uint8_t>(std::trunc(alpha * src + (1 - alpha) * old));
  };
  for (int dy = 0; dy < ratio_; ++dy) {
    QRgb* px = reinterpret_cast<QRgb*>(image_.scanLine(p.y() * ratio_ + dy)) + p.x() * ratio_;
    for (int dx = 0; dx < ratio_; ++dx, ++px) {
      *px = qRgb(blend(rgb.r, std::uint8_t(qRed(*px))), blend(rgb.g, std::uint8_t(qGreen(*px))),
                 blend(rgb.b, std::uint8_t(qBlue(*px))));
    }
  }
}

void TPellixPGraph::Reorder() {
  // Keeps the grid's phase. With offset 24 and width 100, the first line stays at 24; ten steps
  // later, the offset is 14 and the lines fall at 14, 39, 64 and 89.
  Init((width() + gridOffset_) % gridSize_);
  ReorderData();
}

void TPellixPGraph::ReorderData() {
  const int bands = CountBands();
  if (bands == 0) {  // narrower than one step: no strip fits
    update();
    return;
  }
  // Each column below is drawn through newStripRect_, which ScrollStep and DrawNewestColumn later
  // need back at the right edge.
  const QRect saved = newStripRect_;
  // Plain lines of a whole rebuild share one painter; anti-aliased ones write
  // the pixels themselves, which must not happen under an open painter.
  std::optional<QPainter> painter;
  if (kind_ == GraphKind::Line && !antiAliasing_) {
    painter.emplace(&image_);
    painter->scale(ratio_, ratio_);
    linePainter_ = &*painter;
  }
  // A chart wider than the kept history starts its columns further right.
  int x = width() % bands + (bands + 2 - history_->PositionCount()) * stepSize_;
  // Walks the history from its oldest column to the newest, placing each one step further right.
  for (int c = history_->GetAfterThis(history_->FirstY()); c != -1; c = history_->GetAfterThis(c)) {
    newStripRect_ = QRect(x, 0, stepSize_, graphRect_.height());
    x += stepSize_;
    DisplayPointsForThisIndex(c);
  }
  linePainter_ = nullptr;
  painter.reset();
  update();
  newStripRect_ = saved;
}

void TPellixPGraph::RedistributeHistory() {
  historyWidth_ = width();
  // Two positions more than the chart has bands.
  history_->SetPositionCount(CountBands() + 2);
}

bool TPellixPGraph::FollowSize() {
  // A change of screen ratio also counts, since the image is sized in device pixels.
  if (shownSize_ == size() && ratio_ == DeviceRatio()) return false;
  shownSize_ = size();
  Reorder();
  Q_EMIT resized(this);
  return true;
}

void TPellixPGraph::paintEvent(QPaintEvent*) {
  // A size change not yet seen is rebuilt first; drawImage then scales the device-sized image into
  // the logical rectangle.
  FollowSize();
  QPainter painter(this);
  painter.drawImage(rect(), image_);
}

void TPellixPGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FollowSize();
}

void TPellixPGraph::ReColor(std::uint32_t oldColor, std::uint32_t newColor) {
  // Masked like DrawDataPoint, so the values match the colours stored in the history.
  history_->ReColor(oldColor & 0xFFFFFF, newColor & 0xFFFFFF);
  Reorder();
}

bool TPellixPGraph::ClearHistory() {
  // Any exception from the history is reported as false; the picture is not redrawn here.
  try {
    history_->ClearHistory();
    return true;
  } catch (...) {
    return false;
  }
}

void TPellixPGraph::SetKind(GraphKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Reorder();
}

void TPellixPGraph::SetGridColor(std::uint32_t color) {
  color &= 0xFFFFFF;
  if (color == gridColor_) return;
  gridColor_ = color;
  Reorder();
}

void TPellixPGraph::SetBackColor(std::uint32_t color) {
  color &= 0xFFFFFF;
  if (color != backColor_) {
    backColor_ = color;
    Reorder();
  }
  // Emitted even when the colour is unchanged.
  Q_EMIT backgroundColorChanged(this);
}

void TPellixPGraph::SetGridSize(int size) {
  if (size == gridSize_) return;
  // Sizes below 2 become 2.
  gridSize_ = std::max(size, 2);
  Reorder();
}

void TPellixPGraph::SetStepSize(int size) {
  // The band count depends on the step, so the history's position count is always reset, even for
  // an unchanged step.
  stepSize_ = std::max(size, 1);
  RedistributeHistory();
  Reorder();
}

void TPellixPGraph::SetScale(int scale) {
  // Non-positive scales become 1, so Row and DrawABar never divide by zero.
  if (scale <= 0) scale = 1;
  if (scale == scale_) return;
  scale_ = scale;
  Q_EMIT scaleChanged(this);
  Reorder();
}

void TPellixPGraph::SetGridlines(bool on) {
  if (on == gridlines_) return;
  gridlines_ = on;
  Reorder();
}

void TPellixPGraph::SetPenWidth(int width) {
  if (width == penWidth_) return;
  penWidth_ = width;
  Reorder();
}
