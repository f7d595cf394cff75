#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

#include "base/QuantityUnits.h"
#include "traffic/TNic.h"

class TextSource;

// Tells the user once per billing period and warning level when an
// interface's traffic reaches a level of its quota. The level told is kept
// in the interface's preferences, so a level reached while the program was
// stopped is told at the next start, and nothing is told twice: not after a
// restart, nor when the quota is changed within the period. Levels reached
// together are told as one notice of the higher one.
class QuotaWatch {
 public:
  using Notify = std::function<void(const QString& title, const QString& text)>;
  struct Display {
    int base = 1024;
    QuantityUnits units;
    const TextSource* texts = nullptr;
    QLocale locale;
  };

  explicit QuotaWatch(Notify notify) : notify_(std::move(notify)) {}

  // Looks at every counted record with a quota; returns how many notices
  // were given. A record whose days cannot be read is left for the next time.
  int Check(const NicVector& records, const QDateTime& now, const Display& display);
  // Whether any counted record has a quota, i.e. whether Check has anything to look at.
  static bool Watches(const NicVector& records, int base);

 private:
  Notify notify_;
};
