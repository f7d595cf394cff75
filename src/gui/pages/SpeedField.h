#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

#include "base/QuantityUnits.h"

class QComboBox;
class QLineEdit;

// The largest unit (0 = bytes, 1 = kilo, 2 = mega, 3 = giga) a speed is shown in.
inline constexpr int kLargestSpeedUnit = 3;

// A speed as it is shown: the number in the largest unit it reaches, with at
// most two decimals and no trailing zeros ("125", "1,5").
struct SpeedText {
  QString number;
  int unit = 0;
};
SpeedText SpeedForDisplay(std::uint32_t bytesPerSecond, int base, const QLocale& locale);

// Bytes per second from a number typed in a unit. Either decimal separator is
// taken ("1,5" and "1.5"); no text is 0; values past the field's range become
// its largest value, and `tooLarge` (if given) says so. Nothing when the text
// is not a number.
std::optional<std::uint32_t> SpeedFromText(const QString& text, int unit, int base,
                                           const QLocale& locale, bool* tooLarge = nullptr);

// An edit and its unit box that together show and take a speed stored in bytes
// per second. A value shown and left untouched reads back exactly as it came,
// even where the shown number is rounded.
class SpeedField {
 public:
  SpeedField(QLineEdit& edit, QComboBox& unitBox);

  // Shows a stored speed in the units of the given base.
  void Show(std::uint32_t bytesPerSecond, int base, const QuantityUnits& units);
  // Puts the unit names of another base (or language) on the box, keeping the speed.
  void Relabel(int base, const QuantityUnits& units);
  void Clear();
  // The speed the controls hold; nothing when the edit holds no number.
  std::optional<std::uint32_t> Value() const;
  // Whether the typed speed is more than the field can store.
  bool TooLarge() const;

 private:
  void FillUnits(int base, const QuantityUnits& units);

  QLineEdit& edit_;
  QComboBox& unitBox_;
  QLocale locale_;
  int base_ = 1024;
  // What Show put there, so an untouched field keeps its exact value.
  std::uint32_t shownBytes_ = 0;
  QString shownText_;
  int shownUnit_ = -1;
};
