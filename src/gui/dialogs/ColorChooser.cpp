/*
 * Wraps QColorDialog: it sets the dialog's custom colours when a chooser is built and converts
 * between the program's colour values and QColor.
 */
#include "gui/dialogs/ColorChooser.h"

#include <QColorDialog>

QtColorChooser::QtColorChooser() {
  // The custom colours the dialog offers first; the rest are white.
  const QRgb custom[] = {0xF67173, 0xFF8179, 0xFF0000, 0x0000FF};
  for (int i = 0; i < QColorDialog::customCount(); ++i)
    QColorDialog::setCustomColor(i, QColor(i < 4 ? custom[i] : 0xFFFFFF));
}

std::optional<std::uint32_t> QtColorChooser::Choose(std::uint32_t initial, QWidget* parent) {
  // The low byte is red, the next green, and the third blue; for example 0x00123456 starts at red
  // 0x56, green 0x34, blue 0x12.
  const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
  const QColor chosen = QColorDialog::getColor(start, parent);
  if (!chosen.isValid()) return std::nullopt;
  // Packs the chosen colour back into the same byte order, leaving the top byte zero.
  return std::uint32_t(chosen.red()) | std::uint32_t(chosen.green()) << 8 |
         std::uint32_t(chosen.blue()) << 16;
}
