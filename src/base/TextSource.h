#pragma once

#include <QString>

// Translated texts by section and key; every lookup of the core goes through it
// (the language implements it; settings and traffic only look texts up).
//
// The one rule for a key: a key the loaded texts do not have gives the source's
// not-found text followed by the section and key, "Languagestring not found!
// [Errors/Error99]", so the message still says which text is missing; a source
// with no texts loaded yet, and no source at all (TextOrKey), give the key
// itself. text() never throws.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual QString text(const QString& section, const QString& key) const = 0;
};

inline QString TextOrKey(const TextSource* source, const QString& section, const QString& key) {
  return source != nullptr ? source->text(section, key) : key;
}
