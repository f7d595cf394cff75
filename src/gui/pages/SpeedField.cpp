/*
 * Converts between a speed stored in bytes per second and the number-and-unit pair shown in an
 * edit and a unit box. SpeedForDisplay chooses the largest unit the value reaches, and
 * SpeedFromText parses typed text back, capping overflow at the 32-bit maximum. SpeedField
 * remembers what Show displayed, so Value returns the exact stored bytes while the user leaves the
 * edit and the box untouched, and parses the text once either changes. Relabel reads the current
 * value first and then shows it again in the new base.
 */
#include "gui/pages/SpeedField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Returns base to the power of unit; for example, unit 2 in base 1024 gives 1048576.
long double UnitFactor(int unit, int base) {
  long double factor = 1;
  for (int i = 0; i < unit; ++i) factor *= base;
  return factor;
}

}  // namespace

SpeedText SpeedForDisplay(std::uint32_t bytesPerSecond, int base, const QLocale& locale) {
  int unit = 0;
  while (unit < kLargestSpeedUnit && bytesPerSecond >= UnitFactor(unit + 1, base)) ++unit;
  const double value = double(bytesPerSecond / UnitFactor(unit, base));
  QString number = locale.toString(value, 'f', unit == 0 ? 0 : 2);
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(u'0')) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  // Example: 1000 bytes in base 1024 stays in bytes, and an English "1,000" becomes "1000".
  number.remove(locale.groupSeparator());
  return {number, unit};
}

std::optional<std::uint32_t> SpeedFromText(const QString& text, int unit, int base,
                                           const QLocale& locale, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0u;
  // Thousands separators would make "1.5" read as fifteen in German.
  QLocale strict = locale;
  strict.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  double value = strict.toDouble(t, &ok);
  // A number in the other notation is retried in the C locale with the comma made a point, so
  // "1,5" is still read in an English locale.
  if (!ok) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    value = c.toDouble(QString(t).replace(u',', u'.'), &ok);
  }
  if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
  const long double bytes =
      std::round(static_cast<long double>(value) * UnitFactor(std::clamp(unit, 0, 3), base));
  if (bytes > std::numeric_limits<std::uint32_t>::max()) {
    if (tooLarge) *tooLarge = true;
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(bytes);
}

SpeedField::SpeedField(QLineEdit& edit, QComboBox& unitBox) : edit_(edit), unitBox_(unitBox) {
  // Up to ten whole digits, then an optional point or comma with up to three decimals.
  edit_.setValidator(new QRegularExpressionValidator(
      QRegularExpression(u"[0-9]{0,10}([.,][0-9]{0,3})?"_s), &edit_));
  edit_.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void SpeedField::FillUnits(int base, const QuantityUnits& units) {
  base_ = base;
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  // Signals are blocked so that clearing and refilling the box does not report an index change;
  // the previous index is restored afterwards.
  const QSignalBlocker block(&unitBox_);
  const int current = unitBox_.currentIndex();
  unitBox_.clear();
  for (int unit = 0; unit <= kLargestSpeedUnit; ++unit) {
    const QString name = unit < names.size() ? names[unit].trimmed() : QString();
    unitBox_.addItem((name.isEmpty() ? u"?"_s : name) + u"/s"_s);
  }
  unitBox_.setCurrentIndex(current);
}

void SpeedField::Show(std::uint32_t bytesPerSecond, int base, const QuantityUnits& units) {
  FillUnits(base, units);
  const SpeedText shown = SpeedForDisplay(bytesPerSecond, base, locale_);
  shownBytes_ = bytesPerSecond;
  shownText_ = shown.number;
  shownUnit_ = shown.unit;
  {
    const QSignalBlocker block(&unitBox_);
    unitBox_.setCurrentIndex(shown.unit);
  }
  edit_.setText(shown.number);
}

void SpeedField::Relabel(int base, const QuantityUnits& units) {
  const std::optional<std::uint32_t> value = Value();
  if (!value) {
    FillUnits(base, units);
    return;
  }
  Show(*value, base, units);
}

void SpeedField::Clear() {
  shownText_.clear();
  shownUnit_ = -1;
  shownBytes_ = 0;
  edit_.clear();
}

// Example: 1500 bytes in base 1024 is shown as "1.46" KB/s, which would parse back to 1495; while
// untouched, the field returns 1500.
std::optional<std::uint32_t> SpeedField::Value() const {
  if (shownUnit_ >= 0 && edit_.text() == shownText_ && unitBox_.currentIndex() == shownUnit_)
    return shownBytes_;
  return SpeedFromText(edit_.text(), std::max(unitBox_.currentIndex(), 0), base_, locale_);
}

// An untouched field holds a stored value, so it is never too large.
bool SpeedField::TooLarge() const {
  if (shownUnit_ >= 0 && edit_.text() == shownText_ && unitBox_.currentIndex() == shownUnit_)
    return false;
  bool tooLarge = false;
  SpeedFromText(edit_.text(), std::max(unitBox_.currentIndex(), 0), base_, locale_, &tooLarge);
  return tooLarge;
}
