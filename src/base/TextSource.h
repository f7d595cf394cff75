#pragma once

#include <QString>
#include <cstdint>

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
  // Changes whenever other texts are loaded, so that a caller may keep texts it
  // looked up for as long as it stays the same. A source whose texts never
  // change may keep the default.
  virtual std::uint64_t Revision() const { return 0; }
};

inline QString TextOrKey(const TextSource* source, const QString& section, const QString& key) {
  return source != nullptr ? source->text(section, key) : key;
}
