#include "settings/Settings.h"

namespace Settings {

SnapshotInterval SnapshotInterval::Parse(const QString& text) {
  const QString trimmed = text.trimmed();
  SnapshotInterval result;
  trimmed.toUInt(&result.wellFormed, 10);
  bool ok = false;
  const int minutes = trimmed.toInt(&ok, 10);
  if (ok && minutes > 0 && minutes <= kMaxMinutes) result.timerMs = minutes * 60000;
  return result;
}

}  // namespace Settings
