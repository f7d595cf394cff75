#pragma once

// Lets QString go into a test's failure message (EXPECT_...() << text).

#include <QString>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& text) {
  return os << text.toStdString();
}
