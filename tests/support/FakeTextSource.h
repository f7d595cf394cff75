#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/TextSource.h"

// Texts computed from section and key, so a test sees which key was asked for.
class FakeTextSource final : public TextSource {
 public:
  using Lookup = std::function<QString(const QString& section, const QString& key)>;
  explicit FakeTextSource(Lookup lookup) : lookup_(std::move(lookup)) {}
  QString text(const QString& section, const QString& key) const override {
    return lookup_(section, key);
  }
  std::uint64_t Revision() const override { return revision_; }

  // Other texts, as when another language is loaded.
  void Load(Lookup lookup) {
    lookup_ = std::move(lookup);
    ++revision_;
  }

 private:
  Lookup lookup_;
  std::uint64_t revision_ = 0;
};
