#pragma once

#include <QString>

// Whether a file can serve as the options file before anything is taken from
// it. The ini reader takes any text (unknown lines are ignored and missing
// keys give their defaults), so a damaged or foreign file would silently turn
// every option back to its default; this check tells such a file apart.
struct OptionsFileCheck {
  enum class Problem {
    None,
    Missing,     // there is no such file
    Unreadable,  // it cannot be opened for reading (`detail` says why)
    Binary,      // it holds zero bytes: no text at all
    NotText,     // it is no UTF-8 text
    NoSection,   // it has text, but not one "[section]" line
  };
  Problem problem = Problem::None;
  QString detail;

  bool ok() const { return problem == Problem::None; }
};

OptionsFileCheck CheckOptionsFile(const QString& path);
