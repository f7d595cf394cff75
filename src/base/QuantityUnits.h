#pragma once

#include <QStringList>

// The unit names of the language file: nine names each for base 1000 and base
// 1024, index 0 being the unit of single bytes.
struct QuantityUnits {
  QStringList names1000;
  QStringList names1024;
};
