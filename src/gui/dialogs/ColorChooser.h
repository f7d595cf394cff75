#pragma once

#include <cstdint>
#include <optional>

class QWidget;

// The colour dialog behind a small interface, so that windows can be tested
// without a modal dialog. Colours are 0x00BBGGRR values.
class ColorChooser {
 public:
  virtual ~ColorChooser() = default;
  // The chosen colour, or nothing when the dialog was cancelled.
  virtual std::optional<std::uint32_t> Choose(std::uint32_t initial, QWidget* parent) = 0;
};

// The program's colour dialog, with its custom colours.
class QtColorChooser final : public ColorChooser {
 public:
  QtColorChooser();
  std::optional<std::uint32_t> Choose(std::uint32_t initial, QWidget* parent) override;
};
