/*
 * Gives googletest PrintTo overloads, found next to the Qt types, so failed comparisons print
 * strings quoted, lists in braces with each element quoted, rectangles in geometry notation and
 * locales by name.
 */
#pragma once

// Readable failure output for the Qt types the tests compare (found by
// argument-dependent lookup).

#include <QByteArray>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// A 200 by 100 rectangle at x 10, y 20 prints as 200x100+10+20.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << 'x' << r.height() << '+' << r.x() << '+' << r.y();
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i > 0) *os << ", ";
    PrintTo(list[i], os);
  }
  *os << '}';
}

// Bytes outside printable ASCII as \xHH.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  static const char hex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char c : bytes) {
    // The cast keeps bytes above 0x7F from going negative, so byte 0xE9 prints as \xE9; DEL (0x7F)
    // is escaped too.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      *os << "\\x" << hex[u >> 4] << hex[u & 15];
    } else {
      *os << c;
    }
  }
  *os << '"';
}

inline void PrintTo(const QLocale& locale, std::ostream* os) { *os << locale.name().toStdString(); }
