/*
 * Captures a window, or the whole primary screen, as an image and saves it as a screenshot file.
 * GrabScreenshot first reads the window's frame from its screen through GrabFrameFromScreen and
 * falls back to the widget's own rendering when that yields nothing. SaveScreenshot converts the
 * result to 24-bit RGB, copies it row by row into a packed buffer and hands it to WriteBmp or
 * WriteProgressiveJpeg with the extension appended. ErrorScreenshotName builds the base name from
 * a timestamp.
 */
#include "gui/os/Screenshot.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/DateTime.h"
#include "gui/os/ImageWriters.h"

namespace {

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}

// Reads the window's frame rectangle from its screen. Null when the platform
// cannot read the screen (Wayland, some offscreen setups) or gives back
// something other than the requested area.
QImage GrabFrameFromScreen(QWidget* window) {
  // A hidden or minimised window has nothing on screen to read, so these cases go straight to the
  // fallback.
  if (!window->isWindow() || !window->isVisible() || window->isMinimized()) return {};
  QScreen* screen = window->screen();
  if (screen == nullptr) return {};
  const QRect frame = window->frameGeometry();
  if (frame.isEmpty()) return {};
  // grabWindow(0, ...) takes coordinates relative to the screen, so the frame's global position is
  // shifted by the screen's origin; a frame at (2000, 100) on a screen starting at (1920, 0) is
  // read from (80, 100).
  const QPoint origin = frame.topLeft() - screen->geometry().topLeft();
  const QPixmap pixmap =
      screen->grabWindow(0, origin.x(), origin.y(), frame.width(), frame.height());
  // Sizes are compared in device-independent pixels, so a high-DPI grab with more physical pixels
  // still matches; any other size counts as a failed read.
  if (pixmap.isNull() || pixmap.deviceIndependentSize().toSize() != frame.size()) return {};
  return pixmap.toImage();
}

}  // namespace

QImage GrabScreenshot(QWidget* window) {
  if (window == nullptr) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return screen->grabWindow(0).toImage();
  }
  QImage image = GrabFrameFromScreen(window);
  // The widget's own rendering lacks the frame but works where the screen cannot be read.
  if (image.isNull()) image = window->grab().toImage();
  return image;
}

bool SaveScreenshot(QWidget* window, const QString& fileName, bool asBitmap, int quality,
                    QString* error) {
  const QImage grabbed = GrabScreenshot(window);
  if (grabbed.isNull() || grabbed.width() <= 0 || grabbed.height() <= 0) {
    SetError(error, QStringLiteral("Nothing could be captured for the screenshot"));
    return false;
  }
  // The writers take tightly packed rows; QImage pads each row to four bytes.
  const QImage image = grabbed.convertToFormat(QImage::Format_RGB888);
  const int width = image.width();
  const int height = image.height();
  // Three bytes per pixel with no padding, as the writers require; the copy drops QImage's per-row
  // padding.
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(rgb.data() + static_cast<std::size_t>(y) * stride, image.constScanLine(y), stride);

  if (asBitmap) return WriteBmp(fileName + u".bmp", width, height, rgb.data(), error);
  return WriteProgressiveJpeg(fileName + u".jpg", width, height, rgb.data(), quality, error);
}

QString ErrorScreenshotName(const QDateTime& when) {
  // The C locale keeps the name independent of the user's locale settings.
  return u"error_" + FormatDateTime(QStringLiteral("dd.mm.yyyy 'at' hh.mm"),
                                    DateTimeFromQDateTime(when), QLocale::c());
}
